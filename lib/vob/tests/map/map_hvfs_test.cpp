// The file-server decision of a VOB handle against the file-server stand-in: local and
// remote VOBs, the host's platform family, the probe kept 55 seconds on the fake clock, the
// kept server address, and handles for an unshared server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fsrvclilib/hvfs.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/vob_ob_hvfs.h"
#include "xdrlib/locd.h"

namespace hvfs_internal {
void reload_settings_for_tests(); /* the file-server client reads its settings once per process */
}

namespace {

class FileServerDecision : public vobtest::VobSessionTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VobSessionTest::standin_options();
        options.programs.push_back("hvfs");
        options.programs.push_back("hvfs_unshared");
        return options;
    }

    void SetUp() override {
        VobSessionTest::SetUp();
        register_file_server();
    }

    // The program is registered under the replica's uuid and storage, which is where the decision
    // looks for it.
    void register_file_server(u_int program = HVFS_PROGRAM_SHARED) {
        control().register_server(program, replica().uuid, replica().stg, "hvfs_server");
    }
    std::uint32_t contacts(u_int program = HVFS_PROGRAM_SHARED) { return control().calls(program, HVFS_PROC_contact); }

    // This rewrites the host entry with heterogeneous set or cleared, marking this host as
    // belonging to the same platform family as the VOB or to another one.
    void set_hetero(bool hetero) {
        locd_host_info_t info{};
        ASSERT_EQ(locd_hostinfo(host_.c_str(), &info), TBS_ST_OK);
        info.heterogeneous = hetero ? 1 : 0;
        ASSERT_EQ(locd_set_host(&info), TBS_ST_OK);
    }
    // The line is appended rather than written over, so the file has to be removed to reset it, as
    // each row does at 604.
    void write_config(const std::string &file, const std::string &line) {
        std::filesystem::create_directories(standins().home() + "/config");
        std::ofstream(standins().home() + "/" + file, std::ios::app) << line << "\n";
    }

    // The message of a VOB whose storage cannot be reached without the file server.
    std::string unable() const { return "Unable to contact HVFS server for VOB \"" + host_ + ":" + replica().stg + "\"."; }
};

TEST_F(FileServerDecision, TheStandInsSwitchesAndTheHostsFamilyDecide) {
    struct Case {
        const char *what;
        const char *key; /* a switch of the file-server stand-in, or null */
        const char *value;
        bool hetero;
        const char *platform; /* this host's platform; null: the default */
        tbs_status_t status;
        int use;
        std::uint32_t contacts;
    };
    // Only on a host of another family does an unregistered server turn into FAILED, with the
    // unable() message. A refusal or a different protocol level still counts one contact and
    // returns OK with use 0.
    const Case cases[] = {
        {"a server answers", nullptr, nullptr, false, nullptr, TBS_ST_OK, 1, 1},
        {"a server answers a host of another family", nullptr, nullptr, true, nullptr, TBS_ST_OK, 1, 1},
        {"not registered", "hvfs.registered", "0", false, nullptr, TBS_ST_OK, 0, 0},
        {"refuses", "hvfs.refuse", "1", false, nullptr, TBS_ST_OK, 0, 1},
        {"another protocol level", "hvfs.version", "2", false, nullptr, TBS_ST_OK, 0, 1},
        {"not registered on a host of another family", "hvfs.registered", "0", true, nullptr, TBS_ST_FAILED, 0, 0},
        {"refuses a Windows client", "hvfs.refuse", "1", true, "Windows NT", TBS_ST_OK, 0, 1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        ks_clock_advance(60, 0); /* nothing kept from the row before */
        // The file is removed for every row, so a platform set by an earlier row does not carry
        // over.
        std::filesystem::remove(standins().home() + "/config/host");
        if (test.platform != nullptr) {
            write_config("config/host", std::string("platform=") + test.platform);
        }
        set_hetero(test.hetero);
        if (test.key != nullptr) {
            control().set_personality(test.key, test.value);
        }
        control().reset_calls();
        hvtest::Messages messages;
        int use = -1;
        EXPECT_EQ(map_use_hvfs(vobh_, &use), test.status);
        EXPECT_EQ(use, test.use);
        EXPECT_EQ(contacts(), test.contacts);
        EXPECT_EQ(messages.err.find(unable()) != std::string::npos, test.status != TBS_ST_OK) << messages.err;
        // After each row the switches are restored: refusal off, protocol level 3, and the server
        // registered again. The next row therefore starts from a server that answers.
        control().set_personality("hvfs.refuse", "0");
        control().set_personality("hvfs.version", "3");
        register_file_server();
    }
}

TEST_F(FileServerDecision, NoLocalStoragePathnameWithoutAServerIsAFailure) {
    control().set_personality("hvfs.registered", "0");
    // A storage pathname of <no-gpath> leaves no local path. Without a registered server, the
    // decision then fails and prints the unable() message.
    ASSERT_EQ(map_set_rgy_strings(vobh_, nullptr, "<no-gpath>", nullptr, nullptr), TBS_ST_OK);
    hvtest::Messages messages;
    int use = -1;
    EXPECT_EQ(map_use_hvfs(vobh_, &use), TBS_ST_FAILED);
    EXPECT_EQ(use, 0);
    EXPECT_NE(messages.err.find(unable()), std::string::npos);
}

TEST_F(FileServerDecision, AnAnswerIsKeptFiftyFiveSeconds) {
    int use = 0;
    // vob_ob_use_hvfs and map_use_hvfs share the kept answer. At 54 seconds it is reused, and at
    // 56 seconds the server is contacted again.
    ASSERT_EQ(vob_ob_use_hvfs(vobh_, &use), TBS_ST_OK);
    EXPECT_EQ(use, 1);
    EXPECT_EQ(contacts(), 1u);
    ks_clock_advance(54, 0);
    ASSERT_EQ(vob_ob_use_hvfs(vobh_, &use), TBS_ST_OK);
    EXPECT_EQ(use, 1);
    EXPECT_EQ(contacts(), 1u);
    ks_clock_advance(2, 0);
    ASSERT_EQ(map_use_hvfs(vobh_, &use), TBS_ST_OK);
    EXPECT_EQ(use, 1);
    EXPECT_EQ(contacts(), 2u);

    // A failed probe is kept as long.
    control().set_personality("hvfs.refuse", "1");
    // After 56 seconds the kept success is stale, so the refusal is read and kept. 54 seconds
    // later that kept refusal still answers use 0, with no contact, even though the server now
    // accepts.
    ks_clock_advance(56, 0);
    ASSERT_EQ(map_use_hvfs(vobh_, &use), TBS_ST_OK);
    EXPECT_EQ(use, 0);
    EXPECT_EQ(contacts(), 3u);
    control().set_personality("hvfs.refuse", "0");
    ks_clock_advance(54, 0);
    ASSERT_EQ(map_use_hvfs(vobh_, &use), TBS_ST_OK);
    EXPECT_EQ(use, 0);
    EXPECT_EQ(contacts(), 3u);
}

TEST_F(FileServerDecision, HandlesReachTheKeptAddressWhileItIsFresh) {
    int use = 0;
    ASSERT_EQ(map_use_hvfs(vobh_, &use), TBS_ST_OK);
    ASSERT_EQ(use, 1);
    // Gone from the broker, the server is still reached at the address the probe kept.
    control().set_personality("hvfs.registered", "0");
    hvfs_h_t *hvfsh = nullptr;
    // The probe kept the server's address, and while that probe is fresh map_get_hvfsh reaches the
    // address directly, taking contacts from 1 to 2 despite the missing registration.
    ASSERT_EQ(map_get_hvfsh(vobh_, 0, &hvfsh), TBS_ST_OK);
    ASSERT_NE(hvfsh, nullptr);
    hvfs_free_handle(hvfsh);
    EXPECT_EQ(contacts(), 2u);

    // Once the probe is stale the broker is asked again, and finds nothing.
    ks_clock_advance(56, 0);
    hvtest::Messages messages;
    // With a stale probe and no registration, the result is NOT_FOUND, with no contact and no
    // message.
    EXPECT_EQ(map_get_hvfsh(vobh_, 0, &hvfsh), TBS_ST_NOT_FOUND);
    EXPECT_EQ(hvfsh, nullptr);
    EXPECT_EQ(contacts(), 2u);
    EXPECT_EQ(messages.err, "");
}

TEST_F(FileServerDecision, AnUnsharedServerOnlyWhenTheServerOffersThem) {
    // With the params line written and the settings reloaded, an unshared handle (second argument
    // 1) reaches the unshared program only when the server reports hvfs.attributes 1.
    write_config("config/params", "43=1");
    hvfs_internal::reload_settings_for_tests();
    register_file_server(HVFS_PROGRAM_UNSHARED);
    control().set_personality("hvfs.attributes", "0");
    hvfs_h_t *hvfsh = nullptr;
    ASSERT_EQ(map_get_hvfsh(vobh_, 1, &hvfsh), TBS_ST_OK);
    hvfs_free_handle(hvfsh);
    EXPECT_EQ(contacts(HVFS_PROGRAM_UNSHARED), 0u);

    control().set_personality("hvfs.attributes", "1");
    // The clock moves past 55 seconds, so the new attributes are read instead of the kept probe.
    ks_clock_advance(56, 0);
    ASSERT_EQ(map_get_hvfsh(vobh_, 1, &hvfsh), TBS_ST_OK);
    u_int attributes = 0;
    EXPECT_EQ(hvfs_get_attribute(hvfsh, &attributes), TBS_ST_OK);
    EXPECT_EQ(attributes, static_cast<u_int>(HVFS_ATTR_UNSHARED_OFFERED | HVFS_ATTR_UNSHARED));
    hvfs_free_handle(hvfsh);
    EXPECT_EQ(contacts(HVFS_PROGRAM_UNSHARED), 1u);
    // The file is removed and the settings reloaded, so this setting does not leak into later
    // tests in the same process.
    std::filesystem::remove(standins().home() + "/config/params");
    hvfs_internal::reload_settings_for_tests();
}

TEST_F(FileServerDecision, BadHandles) {
    int use = -1;
    hvtest::Messages messages;
    EXPECT_EQ(map_use_hvfs(nullptr, &use), TBS_ST_FAILED);
    EXPECT_EQ(vob_ob_use_hvfs(nullptr, &use), TBS_ST_FAILED);
    hvfs_h_t *hvfsh = nullptr;
    EXPECT_EQ(map_get_hvfsh(nullptr, 0, &hvfsh), TBS_ST_FAILED);
    // Every entry point rejects a null handle and prints the null-handle message.
    EXPECT_NE(messages.err.find("Null VOB handle passed to libvob routine."), std::string::npos);
}

// The decision is run again for a VOB made local.
class LocalFileServerDecision : public FileServerDecision {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.local = true;
        return options;
    }
};

TEST_F(LocalFileServerDecision, ALocalVobNeedsNoServerAndNoProbe) {
    int use = -1;
    // A local VOB answers use 0 without contacting the server.
    ASSERT_EQ(map_use_hvfs(vobh_, &use), TBS_ST_OK);
    EXPECT_EQ(use, 0);
    EXPECT_EQ(contacts(), 0u);
}

}  // namespace
