/*
 * Checks the text format of the operations channel. It covers how requests and replies are built,
 * how a value is cut out between two tags, which decimal texts are read as numbers, and where the
 * process-identifier file and the request channel go under the environment.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dmxop/dmx_op.h"

namespace {

using dmxop::parse_decimal;
using dmxop::tag_value;

TEST(DmxOp, RequestTextHoldsItsFieldsInOrder) {
    EXPECT_EQ(dmxop::construct_request(5, "-a b", "/w"),
              "<request_start><op_id_start>5<op_id_end><args_start>-a b<args_end><cwd_start>/w<cwd_end>"
              "<request_end>");
    // A null working directory leaves out the whole cwd pair, while an empty argument text still
    // yields an empty args pair.
    EXPECT_EQ(dmxop::construct_request(-1, "", nullptr),
              "<request_start><op_id_start>-1<op_id_end><args_start><args_end><request_end>");
    EXPECT_EQ(dmxop::construct_response(1), "<response_start>1<response_end>");
}

// The cases show that the value starts after the first start tag and ends at the first end tag
// after it. A repeated start tag stays inside the value, and an end tag before any start tag finds
// nothing.
TEST(DmxOp, TagValuesAreBetweenTheFirstStartAndTheFirstEnd) {
    struct Case {
        const char *message;
        std::optional<std::string> value;
    } cases[] = {
        {"<a>x<b>", "x"},
        {"<a><b>", ""},
        {"<a>x<b>y<b>", "x"},
        {"<a>x<a>y<b>", "x<a>y"},
        {"<a>x", std::nullopt},
        {"x<b>", std::nullopt},
        {"<b>x<a>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto value = tag_value(c.message, "<a>", "<b>");
        EXPECT_EQ(value ? std::optional<std::string>(*value) : std::nullopt, c.value) << c.message;
    }
}

// Only the plain form printf's %d writes is accepted: an optional minus and digits within int
// range.
TEST(DmxOp, DecimalsAsPrintfWritesThem) {
    EXPECT_EQ(parse_decimal("0"), 0);
    EXPECT_EQ(parse_decimal("-1"), -1);
    EXPECT_EQ(parse_decimal("2147483647"), 2147483647);
    // Written as -2147483647 - 1 so the smallest int needs no out-of-range literal.
    EXPECT_EQ(parse_decimal("-2147483648"), -2147483647 - 1);
    for (const char *bad : {"", "+1", " 1", "1 ", "2147483648", "1x", "0x1", "-"}) {
        EXPECT_EQ(parse_decimal(bad), std::nullopt) << bad;
    }
}

// For example, with euid 1000 the channel must start with /t/opsvcd-1000/opsvcd_pipe_request.
TEST(DmxOp, PidFileAndChannelFollowTheEnvironment) {
    setenv("TMPDIR", "/t", 1);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(dmxop::pid_file_path(), "/t/opsvcd.pid");
    std::string channel;
    ASSERT_EQ(dmxop::request_channel_path(channel), 0);
    // rfind at position 0 tests for a prefix, so anything may follow it.
    EXPECT_EQ(channel.rfind("/t/opsvcd-" + std::to_string(geteuid()) + "/opsvcd_pipe_request", 0), 0u) << channel;
    unsetenv("TMPDIR");
}

}  // namespace
