#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "adm_protocol_internal.h"
#include "adm_test_support.h"
#include "hvtest/dead_address.h"
#include "xdrlib/locd.h"

namespace {

using AdmHandleTest = AdmStandinTest;

using hvtest::dead_address;

// The contact call echoes the level back, and exactly one call reaches procedure 1; freeing sets
// the caller's pointer to null.
TEST_F(AdmHandleTest, BindsToTheServerAndCallsIt) {
    adm_handle_t *handle = bind();
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(handle->host, "hvhost1");
    EXPECT_GE(handle->address_count, 1u);
    unsigned long level = 0;
    EXPECT_EQ(admin_contact_call_V1(handle, 5, &level), TBS_ST_OK);
    EXPECT_EQ(level, 5u);
    EXPECT_EQ(control().calls(ADM_PROGRAM, 1), 1u);
    EXPECT_EQ(adm_free_handle(&handle), TBS_ST_OK);
    EXPECT_EQ(handle, nullptr);
}

// The server is found in locd but its only address is dead_address(), so client creation fails;
// the handle starts at 0x1 to show that failure resets it to null.
TEST_F(AdmHandleTest, AServerWhoseAddressesDoNotConnectGives1001AfterTheCreationMessage) {
    locd_server_entry_t entry{};
    std::snprintf(entry.host, sizeof entry.host, "hvhost2");
    entry.program = ADM_SERVER_PROGRAM;
    entry.version = ADM_SERVER_VERSION;
    entry.transport = LOCD_TRANSPORT_TCP;
    entry.addr_count = 1;
    entry.addrs[0] = dead_address();
    entry.pid = getpid();
    ASSERT_EQ(locd_register_server(&entry), TBS_ST_OK);
    Messages messages;
    adm_handle_t *handle = reinterpret_cast<adm_handle_t *>(0x1);
    EXPECT_EQ(adm_get_handle("hvhost2", &handle), TBS_ST_FAILED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(messages.err().find("ks_clnttcp_create_sockaddr"), std::string::npos) << messages.err();
    // Removing the entry keeps the dead server from reaching later tests.
    locd_unregister_server(&entry);
}

// All three hosts give NOT_FOUND: "hvdown" has no running broker and "hvnowhere" is unknown, both
// silently, while "hvhost2" prints an error plus a hint on stdout.
TEST_F(AdmHandleTest, BrokerProblemsAreReportedAsTheirKind) {
    locd_host_info_t down{};
    std::snprintf(down.host, sizeof down.host, "hvdown");
    down.reachable = 1;
    down.broker_running = 0;
    ASSERT_EQ(locd_set_host(&down), TBS_ST_OK);
    struct Case {
        const char *host;
        tbs_status_t status;
        bool printed;
    };
    for (const Case &c : {Case{"hvdown", TBS_ST_NOT_FOUND, false}, Case{"hvnowhere", TBS_ST_NOT_FOUND, false},
                          Case{"hvhost2", TBS_ST_NOT_FOUND, true}}) {
        Messages messages;
        adm_handle_t *handle = nullptr;
        EXPECT_EQ(adm_get_handle(c.host, &handle), c.status) << c.host;
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(!messages.empty(), c.printed) << c.host << ": " << messages.err();
        if (c.printed) {
            EXPECT_NE(messages.err().find("Problem starting admin_server for host hvhost2"), std::string::npos);
            EXPECT_NE(messages.out().find("See locd_log or admin_log on host hvhost2"), std::string::npos);
        }
    }
}

// An empty host gives an in-process service handle with no RPC handle or host and makes no remote
// calls; the outputs are preset to non-default values to show they are overwritten. Only
// "localhost" matches its hostname.
TEST_F(AdmHandleTest, ServiceHandles) {
    adm_svch_t *svch = nullptr;
    int unreachable = 7;
    ASSERT_EQ(adm_get_svch("", &svch, &unreachable), TBS_ST_OK);
    ASSERT_NE(svch, nullptr);
    EXPECT_EQ(unreachable, 0);
    int kind = -1;
    adm_handle_t *handle = reinterpret_cast<adm_handle_t *>(0x1);
    const char *host = "x";
    EXPECT_EQ(adm_get_svch_info(svch, &kind, &handle, &host), TBS_ST_OK);
    EXPECT_EQ(kind, ADM_SVCH_INPROC);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(host, nullptr);
    int mismatch = -1;
    EXPECT_EQ(adm_vrfy_hostname(svch, "hvelsewhere", &mismatch), TBS_ST_OK);
    EXPECT_EQ(mismatch, 1);
    EXPECT_EQ(adm_vrfy_hostname(svch, "localhost", &mismatch), TBS_ST_OK);
    EXPECT_EQ(mismatch, 0);
    EXPECT_EQ(adm_free_svch(&svch), TBS_ST_OK);
    EXPECT_EQ(svch, nullptr);
    EXPECT_EQ(all_calls(), 0u);

    // For an unknown host the direct variant still returns OK, sets unreachable to 1 and leaves
    // the output pointer as it was.
    adm_svch_t *untouched = reinterpret_cast<adm_svch_t *>(0x2);
    unreachable = 0;
    EXPECT_EQ(adm_get_direct_svch("hvnowhere", &untouched, &unreachable), TBS_ST_OK);
    EXPECT_EQ(unreachable, 1);
    EXPECT_EQ(untouched, reinterpret_cast<adm_svch_t *>(0x2));

    ASSERT_EQ(adm_get_svch("hvhost1", &svch, &unreachable), TBS_ST_OK);
    EXPECT_EQ(unreachable, 0);
    EXPECT_EQ(svch->kind, ADM_SVCH_DIRECT);
    EXPECT_STREQ(svch->host, "hvhost1");
    EXPECT_EQ(adm_vrfy_hostname(svch, "hvhost1", &mismatch), TBS_ST_OK);
    EXPECT_EQ(mismatch, 0);
    EXPECT_EQ(adm_vrfy_hostname(svch, "hvother", &mismatch), TBS_ST_OK);
    EXPECT_EQ(mismatch, 1);
    // Each hostname check on a direct handle is one call to procedure 25, so the two checks above
    // count 2.
    EXPECT_EQ(control().calls(ADM_PROGRAM, 25), 2u);
    // A withheld reply becomes VERSION_MISMATCH with nothing printed, while an injected NOT_FOUND
    // passes through with a message; faults are cleared in between so only one is active at a
    // time.
    control().inject(standin::Fault::withhold(ADM_PROGRAM, 25));
    {
        Messages messages;
        EXPECT_EQ(adm_vrfy_hostname(svch, "hvhost1", &mismatch), TBS_ST_VERSION_MISMATCH);
        EXPECT_TRUE(messages.empty()) << messages.err();
    }
    control().clear_faults();
    control().inject(standin::Fault::status(ADM_PROGRAM, 25, TBS_ST_NOT_FOUND));
    {
        Messages messages;
        EXPECT_EQ(adm_vrfy_hostname(svch, "hvhost1", &mismatch), TBS_ST_NOT_FOUND);
        EXPECT_NE(messages.err().find("Unable to verify hostname \"hvhost1\" on host \"hvhost1\""), std::string::npos)
            << messages.err();
    }
    EXPECT_EQ(adm_free_svch(&svch), TBS_ST_OK);

    // Freeing accepts both a null pointer and a pointer to null.
    adm_svch_t *none = nullptr;
    adm_handle_t *no_handle = nullptr;
    EXPECT_EQ(adm_free_svch(&none), TBS_ST_OK);
    EXPECT_EQ(adm_free_svch(nullptr), TBS_ST_OK);
    EXPECT_EQ(adm_free_handle(&no_handle), TBS_ST_OK);
    EXPECT_EQ(adm_free_handle(nullptr), TBS_ST_OK);
}

// strings[0] of a list element is the key for lookup and strings[1] the host; the lookup returns
// its own copies (the pointers differ), so each result is freed with its own function.
TEST_F(AdmHandleTest, ClientListsAreDeepCopies) {
    uint32_t count = 0;
    locd_clnt_list_elem_t *list = nullptr;
    ASSERT_EQ(adm_clnt_list_get("hvhost1", ADM_SERVER_PROGRAM, &count, &list), TBS_ST_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0].program, static_cast<uint32_t>(ADM_SERVER_PROGRAM));
    EXPECT_STREQ(list[0].strings[1], "hvhost1");
    const std::string key = list[0].strings[0];
    locd_clnt_list_elem_t element{};
    EXPECT_EQ(adm_clnt_list_lookup("hvhost1", key.c_str(), &element), TBS_ST_OK);
    EXPECT_EQ(element.pid, list[0].pid);
    EXPECT_NE(element.strings[0], list[0].strings[0]);
    adm_clnt_list_lookup_free(&element);
    adm_clnt_list_free(count, &list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(adm_clnt_list_lookup("hvhost1", "no.such.key", &element), TBS_ST_NOT_FOUND);
    EXPECT_EQ(adm_clnt_list_get("hvnowhere", 0, &count, &list), TBS_ST_NOT_FOUND);
    EXPECT_EQ(count, 0u);
}

TEST_F(AdmHandleTest, ConfigurationChangesReachTheBroker) {
    EXPECT_EQ(adm_rgy_svr_conf_change("hvhost1", 12), TBS_ST_OK);
    EXPECT_EQ(adm_rgy_clnt_conf_change("hvhost1", 13, "region2"), TBS_ST_OK);
    EXPECT_EQ(adm_rgy_svr_conf_change("hvnowhere", 12), TBS_ST_NOT_FOUND);
    std::ifstream file(standins().home() + "/locd/conf_changes");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("host=hvhost1 kind=server level=3 code=12 value="), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("kind=client level=3 code=13 value=region2"), std::string::npos) << text.str();
}

// A null server name returns null with an exact stderr line; a real client can be wrapped by
// filling adm_handle_t.client; the _err variant reports failure through status -1 and a text
// starting with "ADMIN".
TEST_F(AdmHandleTest, TransportOpener) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(admin_open_transport(nullptr, 0, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "admin_open_transport(): servername (nil)!\n");

    CLIENT *client = admin_open_transport("hvhost1", 0, 0);
    ASSERT_NE(client, nullptr);
    adm_handle_t handle{};
    handle.client = client;
    unsigned long level = 0;
    EXPECT_EQ(admin_contact_call_V1(&handle, 3, &level), TBS_ST_OK);
    EXPECT_EQ(level, 3u);
    admin_destroy_client(client);

    char text[64] = "";
    int status = 0;
    EXPECT_EQ(admin_open_transport_err("hvnowhere", 0, 0, text, sizeof text, &status), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(std::string(text).rfind("ADMIN", 0), 0u) << text;
}

// A zero-initialised handle has a null client, so the call fails before any transport use and
// names itself in the message.
TEST_F(AdmHandleTest, AHandleWithoutAClientFailsWithTheProcedureName) {
    adm_handle_t empty{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(adm_rgy_undo_prep(&empty, 1), TBS_ST_COMM_FAILURE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("adm_rgy_undo_prep:Client Handle=(nil)!"), std::string::npos);
}

// Indexes 56 and 8 are gaps whose number is 0; printing a gap gives the catalog's generic
// "<module> message N." text on stdout rather than an error.
TEST(AdmCatalogTest, IndexesKeepTheirPlacesAndGaps) {
    const imsg_msg_table_t *adm = _adm_adm_msg_table_adr();
    ASSERT_EQ(adm->count, ADM_MSG_COUNT);
    EXPECT_STREQ(adm->module, "adm");
    EXPECT_STREQ(adm->texts[ADM_MSG_ENTERING], "Entering: %s\n");
    EXPECT_EQ(adm->numbers[ADM_MSG_ENTERING], 21);
    EXPECT_EQ(adm->numbers[56], 0);
    EXPECT_EQ(adm->numbers[76], 221);
    const imsg_msg_table_t *stgloc = _stgloc_adm_msg_table_adr();
    ASSERT_EQ(stgloc->count, STGLOC_MSG_COUNT);
    EXPECT_EQ(stgloc->numbers[8], 0);
    EXPECT_EQ(stgloc->numbers[15], 16);

    // The gaps print a text of their own.
    Messages messages;
    imsg_print(IMSG_PLAIN, adm, 56);
    imsg_print(IMSG_PLAIN, stgloc, 8);
    EXPECT_EQ(messages.out(), "Administration message 56.\nServer Storage Location message 8.\n");
    EXPECT_EQ(messages.err(), "");
}

// The version line starts with the library name padded with spaces.
TEST(AdmVersionTest, PrintsTheVersionLine) {
    Messages messages;
    admproplib_print_verid();
    EXPECT_EQ(messages.out().rfind("admproplib                        ", 0), 0u) << messages.out();
}

}  // namespace
