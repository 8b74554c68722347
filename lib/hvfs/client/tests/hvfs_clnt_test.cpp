// The file-server client against the stand-in: handles through the broker and at a known
// address, the unshared request, the failures of a connect and the handle's accessors.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "hvtest/messages.h"
#include "standin/fixture.h"
#include "tbssvclib/tbs_ids.h"
#include "hvtest/dead_address.h"
#include "xdrlib/locd.h"

namespace {

// The storage path registered with the broker for the replica. open always asks for it.
constexpr const char *kStorage = "/vobs/fs.vbs";

class FileServer : public standin::StandinTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options;
        options.programs = {"hvfs", "hvfs_unshared"};
        return options;
    }

    void SetUp() override {
        standin::StandinTest::SetUp();
        tbs_uuid_gen(&replica_);
        control().register_server(HVFS_PROGRAM_SHARED, replica_, kStorage, "hvfs_server");
        // Re-reads the settings so that nothing from an earlier test's environment or parameters
        // applies.
        hvfs_internal::reload_settings_for_tests();
    }
    void TearDown() override {
        // Clears the server-type variable that some tests set, then reloads, so the next test
        // starts from the defaults.
        unsetenv("HELVANE_HVFS_SERVER_TYPE");
        hvfs_internal::reload_settings_for_tests();
        standin::StandinTest::TearDown();
    }

    void set_param(int number, int value) {
        std::filesystem::create_directories(standins().home() + "/config");
        // The parameters file is appended to, so settings pile up within a test until the file is
        // removed.
        std::ofstream(standins().home() + "/config/params", std::ios::app) << number << "=" << value << "\n";
        hvfs_internal::reload_settings_for_tests();
    }

    tbs_status_t open(int flags, int quiet, hvfs_h_t **handle) {
        return hvfs_get_handle_flags("hvhost1", &replica_, kStorage, flags, quiet, handle);
    }
    std::uint32_t contacts(u_int program = HVFS_PROGRAM_SHARED) { return control().calls(program, HVFS_PROC_contact); }

    tbs_uuid_t replica_{};
};

using hvtest::dead_address;

// The texts of the error lines, without the "<program>: Error: " before each.
std::string error_texts(const std::string &printed) {
    std::istringstream lines(printed);
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("Error: ");
        // Seven is the length of "Error: ". For example, "hvfs: Error: Unable to contact hvfs
        // svr:hvhost1" becomes "Unable to contact hvfs svr:hvhost1\n". Lines without the marker
        // are kept whole, and empty input gives "".
        result += (at == std::string::npos ? line : line.substr(at + 7)) + "\n";
    }
    return result;
}

TEST_F(FileServer, AHandleThroughTheBrokerKeepsWhatTheContactGave) {
    hvfs_h_t *handle = nullptr;
    ASSERT_EQ(open(0, 0, &handle), TBS_ST_OK);
    EXPECT_EQ(handle->timeout_seconds, 300u);
    EXPECT_EQ(handle->server_version, 3u);
    EXPECT_EQ(handle->counter, 1u);
    EXPECT_TRUE(tbs_uuid_eq(&handle->replica_uuid, &replica_));
    EXPECT_STREQ(handle->host, "hvhost1");
    u_int attributes = 0;
    EXPECT_EQ(hvfs_get_attribute(handle, &attributes), TBS_ST_OK);
    EXPECT_EQ(attributes, static_cast<u_int>(HVFS_ATTR_UNSHARED_OFFERED));
    ks_sockaddr_storage_t address{};
    ASSERT_EQ(hvfs_get_addr(handle, &address), TBS_ST_OK);
    EXPECT_EQ(ks_sockaddr_port(&address), standins().port());
    EXPECT_EQ(hvfs_geterror(handle), TBS_ST_OK);
    hvfs_free_handle(handle);

    // The kept address reaches the same server without the broker.
    ASSERT_EQ(hvfs_get_handle_addr(&address, "hvhost1", &replica_, 0, &handle), TBS_ST_OK);
    EXPECT_EQ(hvfs_get_attribute(handle, &attributes), TBS_ST_OK);
    hvfs_free_handle(handle);
    // Two contacts, one for each handle. The second handle came from the kept address, and the
    // gauge agrees with the call count.
    EXPECT_EQ(contacts(), 2u);
    EXPECT_EQ(control().gauge(HVFS_PROGRAM_SHARED, "contacts"), 2u);
}

TEST_F(FileServer, AnUnsharedServerOnlyWhenTheSettingAllowsAndOneIsRegistered) {
    control().register_server(HVFS_PROGRAM_UNSHARED, replica_, kStorage, "hvfs_server");
    hvfs_h_t *handle = nullptr;
    // The setting is off: the shared program answers.
    ASSERT_EQ(open(HVFS_FLAG_UNSHARED, 0, &handle), TBS_ST_OK);
    hvfs_free_handle(handle);
    EXPECT_EQ(contacts(HVFS_PROGRAM_SHARED), 1u);
    EXPECT_EQ(contacts(HVFS_PROGRAM_UNSHARED), 0u);

    // Parameter 43 set to 1 is the setting that lets HVFS_FLAG_UNSHARED reach the unshared
    // program.
    set_param(43, 1);
    ASSERT_EQ(open(HVFS_FLAG_UNSHARED, 0, &handle), TBS_ST_OK);
    EXPECT_EQ(contacts(HVFS_PROGRAM_UNSHARED), 1u);
    u_int attributes = 0;
    EXPECT_EQ(hvfs_get_attribute(handle, &attributes), TBS_ST_OK);
    EXPECT_EQ(attributes, static_cast<u_int>(HVFS_ATTR_UNSHARED_OFFERED | HVFS_ATTR_UNSHARED));
    ks_sockaddr_storage_t address{};
    // A nonzero port is preset so the test shows that refusing the address of an unshared handle
    // also clears it: the port reads back as 0.
    address.in.sin_port = 1;
    EXPECT_EQ(hvfs_get_addr(handle, &address), TBS_ST_INVALID_ARG);
    EXPECT_EQ(ks_sockaddr_port(&address), 0);
    hvfs_free_handle(handle);

    // No unshared server registered: the shared one, without a message.
    control().unregister_server(HVFS_PROGRAM_UNSHARED, replica_, kStorage);
    hvtest::Messages messages;
    ASSERT_EQ(open(HVFS_FLAG_UNSHARED, 0, &handle), TBS_ST_OK);
    EXPECT_EQ(handle->attributes, static_cast<u_int>(HVFS_ATTR_UNSHARED_OFFERED));
    hvfs_free_handle(handle);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(contacts(HVFS_PROGRAM_SHARED), 2u);
}

TEST_F(FileServer, ConnectFailuresAndTheirMessages) {
    struct Case {
        const char *what;
        const char *key;
        const char *value;
        int quiet;
        tbs_status_t status;
        std::string messages;
    };
    const std::string unable = "Unable to contact hvfs svr:hvhost1\n";
    const std::string not_found = "Problem starting hvfs_server:hvhost1\nSee locd or hvfs error logs on host hvhost1\n";
    // The quiet cases print nothing. A missing registration adds two lines before the "Unable to
    // contact" line, while a refusal or an old version prints that line alone.
    const Case cases[] = {
        {"not registered, quiet", "hvfs.registered", "0", 1, TBS_ST_NOT_FOUND, ""},
        {"not registered", "hvfs.registered", "0", 0, TBS_ST_NOT_FOUND, not_found + unable},
        {"refused, quiet", "hvfs.refuse", "1", 1, TBS_ST_NOT_FOUND, ""},
        {"refused", "hvfs.refuse", "1", 0, TBS_ST_NOT_FOUND, unable},
        {"level 2, quiet", "hvfs.version", "2", 1, TBS_ST_VERSION_MISMATCH, ""},
        {"level 1", "hvfs.version", "1", 0, TBS_ST_VERSION_MISMATCH, unable},
    };
    // The value that each personality key is reset to after its case.
    const std::map<std::string, std::string> defaults = {
        {"hvfs.registered", "1"}, {"hvfs.refuse", "0"}, {"hvfs.version", "3"}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        control().set_personality(test.key, test.value);
        hvtest::Messages messages;
        // Preset to a non-null value so the check below proves that a failure stores nullptr.
        hvfs_h_t *handle = reinterpret_cast<hvfs_h_t *>(1);
        EXPECT_EQ(open(0, test.quiet, &handle), test.status);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(messages.err.empty() ? "" : error_texts(messages.err), test.messages);
        // Resets the personality and registers the server again, so each case starts from the same
        // state as the first.
        control().set_personality(test.key, defaults.at(test.key));
        control().register_server(HVFS_PROGRAM_SHARED, replica_, kStorage, "hvfs_server");
    }
}

TEST_F(FileServer, AnAddressThatRefusesEndsThePassAndFourPassesTimeOut) {
    // Registrations of the server's addresses in slot order: a refusing address ends a pass
    // even when a later one would answer; one that answers first is used.
    control().unregister_server(HVFS_PROGRAM_SHARED, replica_, kStorage);
    struct Case {
        const char *what;
        std::vector<ks_sockaddr_storage_t> addresses;
        tbs_status_t status;
    };
    const Case cases[] = {
        {"dead", {dead_address()}, TBS_ST_FAILED},
        {"dead, live", {dead_address(), standins().address()}, TBS_ST_FAILED},
        {"live, dead", {standins().address(), dead_address()}, TBS_ST_OK},
    };
    const locd_server_spec_t spec{HVFS_PROGRAM_SHARED, HVFS_VERSION, LOCD_TRANSPORT_TCP};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        locd_sockvec_t vector{};
        vector.count = static_cast<u_int>(test.addresses.size());
        // Addresses are copied in table order, which is the slot order the client tries them in.
        for (std::size_t i = 0; i < test.addresses.size(); ++i) vector.addrs[i] = test.addresses[i];
        locd_server_entry_t registered{};
        ASSERT_EQ(locd_register_server_sockvec(&vector, &spec, "hvhost1", &registered, &replica_, kStorage),
                  TBS_ST_OK);
        hvtest::Messages messages;
        hvfs_h_t *handle = nullptr;
        // Opened quietly, yet the failing cases still print the time-out lines checked below.
        EXPECT_EQ(open(0, 1, &handle), test.status);
        const std::string errors = error_texts(messages.err);
        if (test.status == TBS_ST_OK) {
            // The first slot answered, so the handle records index 0.
            EXPECT_EQ(handle->addr_index, 0u);
            EXPECT_EQ(messages.err, "");
        } else {
            EXPECT_EQ(handle, nullptr);
            EXPECT_NE(errors.find("Timed out trying to start hvfs_server:hvhost1\n"
                                  "See locd or hvfs error logs on host hvhost1\n"),
                      std::string::npos);
            // Failures here report only the time-out lines, never the "Unable to contact" line.
            EXPECT_EQ(errors.find("Unable to contact hvfs svr"), std::string::npos);
        }
        // Freeing a null handle is accepted, as the null checks in
        // AHandleWithAFailedCallAnswersFailed also show, so this line serves both outcomes.
        hvfs_free_handle(handle);
        locd_unregister_server(&registered);
    }
}

TEST_F(FileServer, AKnownAddressThatRefusesGivesNotFound) {
    const ks_sockaddr_storage_t address = dead_address();
    hvfs_h_t *handle = reinterpret_cast<hvfs_h_t *>(1);
    hvtest::Messages messages;
    EXPECT_EQ(hvfs_get_handle_addr(&address, "hvhost1", &replica_, 1, &handle), TBS_ST_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(messages.err.find("Unable to contact hvfs svr"), std::string::npos);
    EXPECT_EQ(contacts(), 0u);
}

TEST_F(FileServer, AHandleWithAFailedCallAnswersFailed) {
    hvfs_h_t *handle = nullptr;
    ASSERT_EQ(open(0, 0, &handle), TBS_ST_OK);
    handle->last_rpc_error = 5; /* as a timed-out call leaves it */
    u_int attributes = 0;
    ks_sockaddr_storage_t address{};
    // While a failed call is recorded, the accessors answer FAILED instead of giving the handle's
    // values.
    EXPECT_EQ(hvfs_get_attribute(handle, &attributes), TBS_ST_FAILED);
    EXPECT_EQ(hvfs_get_addr(handle, &address), TBS_ST_FAILED);
    // Each recorded code maps to a status: 5 to COMM_FAILURE, 7 to NO_PERMISSION, and 4 to plain
    // FAILED.
    EXPECT_EQ(hvfs_geterror(handle), TBS_ST_COMM_FAILURE);
    handle->last_rpc_error = 7;
    EXPECT_EQ(hvfs_geterror(handle), TBS_ST_NO_PERMISSION);
    handle->last_rpc_error = 4;
    EXPECT_EQ(hvfs_geterror(handle), TBS_ST_FAILED);
    hvfs_free_handle(handle);

    EXPECT_EQ(hvfs_get_attribute(nullptr, &attributes), TBS_ST_INVALID_ARG);
    EXPECT_EQ(hvfs_get_addr(nullptr, &address), TBS_ST_INVALID_ARG);
    EXPECT_EQ(hvfs_geterror(nullptr), TBS_ST_INVALID_ARG);
    hvfs_free_handle(nullptr);
}

TEST_F(FileServer, ADisabledClientContactsNoServer) {
    // A server type of "0" in the environment makes the client return NOT_FOUND without contacting
    // a server or printing anything.
    setenv("HELVANE_HVFS_SERVER_TYPE", "0", 1);
    hvfs_internal::reload_settings_for_tests();
    hvtest::Messages messages;
    hvfs_h_t *handle = nullptr;
    EXPECT_EQ(open(0, 0, &handle), TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(contacts(), 0u);
}

TEST_F(FileServer, TheAllowedTypesAgainstTheHostsSystem) {
    struct Case {
        const char *os_name;
        const char *env;   /* HELVANE_HVFS_SERVER_TYPE; null: unset */
        int disable_param; /* parameter 30; -1: absent */
        int enabled;
    };
    // The rows pin the outcome for each pairing of host system, environment value and parameter
    // 30. In the two Linux rows with parameter 30 set to 1, setting the variable to "1" gives
    // enabled, while leaving it unset gives disabled.
    const Case cases[] = {
        {"Linux", nullptr, -1, 1},     {"Windows NT", nullptr, -1, 0}, {"Windows NT", "3", -1, 1},
        {"Windows 95", "4", -1, 1},    {"Windows 95", "0x2", -1, 0},   {"", "7", -1, 0},
        {"Linux", "0", -1, 0},         {"Linux", nullptr, 1, 0},       {"Linux", "1", 1, 1},
        {"Windows NT", "-1", -1, 1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(std::string(test.os_name) + " " + (test.env ? test.env : "unset") + " " +
                     std::to_string(test.disable_param));
        // Removes the parameters file so that parameter 30 from an earlier case does not carry
        // over.
        std::filesystem::remove(standins().home() + "/config/params");
        if (test.disable_param >= 0) {
            set_param(30, test.disable_param);
        }
        if (test.env != nullptr) {
            setenv("HELVANE_HVFS_SERVER_TYPE", test.env, 1);
        } else {
            unsetenv("HELVANE_HVFS_SERVER_TYPE");
        }
        hvfs_internal::reload_settings_for_tests();
        locd_host_info_t info{};
        std::snprintf(info.host, sizeof info.host, "%s", "typehost");
        std::snprintf(info.os_name, sizeof info.os_name, "%s", test.os_name);
        info.reachable = 1;
        info.broker_running = 1;
        // Records the host in the broker with the case's system name, which hvfs_access_enabled
        // then looks up.
        ASSERT_EQ(locd_set_host(&info), TBS_ST_OK);
        int enabled = -1;
        EXPECT_EQ(hvfs_access_enabled("typehost", &replica_, &enabled), TBS_ST_OK);
        EXPECT_EQ(enabled, test.enabled);
    }
    unsetenv("HELVANE_HVFS_SERVER_TYPE");
    hvfs_internal::reload_settings_for_tests();
    int enabled = -1;
    // With the default types, an unknown host needs a broker answer, so the result is NOT_FOUND.
    EXPECT_EQ(hvfs_access_enabled("nosuchhost", &replica_, &enabled), TBS_ST_NOT_FOUND);
    // Every server allowed: the broker is not asked.
    setenv("HELVANE_HVFS_SERVER_TYPE", "0xffffffff", 1);
    hvfs_internal::reload_settings_for_tests();
    EXPECT_EQ(hvfs_access_enabled("nosuchhost", &replica_, &enabled), TBS_ST_OK);
    EXPECT_EQ(enabled, 1);
}

}  // namespace
