/*
 * Tests for Host, which keeps the programs it serves and their personality values. add accepts a
 * program number once. It also refuses a program built with the control program's number, even
 * though hosts() reports that number as not hosted. set_personality hands each key and value to
 * the hosted programs, and a refusal from any of them leaves the earlier value in place, as
 * personality() then shows.
 */
#include <memory>

#include <gtest/gtest.h>

#include "standin/host.h"
#include "standin/protocol.h"
#include "standin/sample.h"

namespace standin {
namespace {

/* A program that refuses one personality value. */
class PickyProgram : public Program {
public:
    PickyProgram() : Program(390598, 1, "picky") {}
    tbs_status_t personality_changed(const std::string &key, const std::string &value) override {
        // Only the key "picky.level" is checked, and it takes "1" or "2". Every other key,
        // including an empty one, is accepted.
        return key == "picky.level" && value != "1" && value != "2" ? TBS_ST_INVALID_ARG : TBS_ST_OK;
    }
};

TEST(HostTest, AddRefusesTheControlProgramAndDuplicates) {
    Host host({"hvhost1"});
    EXPECT_EQ(host.add(make_sample_program()), TBS_ST_OK);
    EXPECT_EQ(host.add(make_sample_program()), TBS_ST_EXISTS);
    class Impostor : public Program {
    public:
        Impostor() : Program(CONTROL_PROGRAM, CONTROL_VERSION, "impostor") {}
    };
    // Refused with TBS_ST_EXISTS, the same status as the duplicate above, because the control
    // program's number counts as taken.
    EXPECT_EQ(host.add(std::make_unique<Impostor>()), TBS_ST_EXISTS);
    EXPECT_TRUE(host.hosts(SAMPLE_PROGRAM));
    EXPECT_FALSE(host.hosts(CONTROL_PROGRAM));
}

TEST(HostTest, ProgramsMayRefuseAPersonalityValue) {
    Host host({"hvhost1"});
    ASSERT_EQ(host.add(std::make_unique<PickyProgram>()), TBS_ST_OK);
    EXPECT_EQ(host.set_personality("picky.level", "2"), TBS_ST_OK);
    // PickyProgram refuses "9", so the stored value stays "2", as the next check shows.
    EXPECT_EQ(host.set_personality("picky.level", "9"), TBS_ST_INVALID_ARG);
    EXPECT_EQ(host.personality("picky.level"), "2");
    // PickyProgram would accept an empty key, so this refusal comes from the host itself.
    EXPECT_EQ(host.set_personality("", "1"), TBS_ST_INVALID_ARG);
    EXPECT_FALSE(host.personality("unset").has_value());
}

}  // namespace
}  // namespace standin
