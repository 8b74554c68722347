// View handles by tag, by uuid and as copies against the view-server stand-in: sharing of
// connections (view, transport, user), the idle list and its close timer, broken connections,
// the contact's retries, view properties with the automatic-view cache, and the handle-level
// calls (config spec, containers).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kssvclib/clock.h"
#include "kssvclib/credutl.h"
#include "kssvclib/rt.h"
#include "standin/journal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_call.h"
#include "view_handle_cache.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"
#include "viewclilib/view_ws.h"
#include "view_standin_test.h"
#include "xdrlib/rgy.h"

namespace {

// Host name written into every registry entry; the tests compare view_get_host against it and find
// it inside the expected timeout messages.
constexpr const char *kHost = "hvhost1";

// One view as SetUp registers it: the tag serves the tag lookups, the uuid serves the server
// registration and the uuid lookups, and host_path is both the server's host path and the storage
// path in the object entry.
struct View {
    const char *tag;
    tbs_uuid_t uuid;
    const char *host_path;
};

// Three views with distinct uuids and tags, so that tests can ask for connections that must not be
// shared; they are indexed 0 to 2 throughout.
const View kViews[] = {
    {"alpha", {{0x7a, 0x11, 0x7e, 0x0a, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x0a}}, "/views/alpha.vws"},
    {"beta", {{0x7a, 0x11, 0x7e, 0x0b, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x0b}}, "/views/beta.vws"},
    {"gamma", {{0x7a, 0x11, 0x7e, 0x0c, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x0c}}, "/views/gamma.vws"},
};

// The text is formatted into a stack buffer and copied into the returned string before that buffer
// goes out of scope; it builds personality keys and expected message text.
std::string uuid_text(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
}

// Fixture in which every view of kViews has a server and two registry entries, so lookups by tag
// and by uuid both succeed.
class ViewConn : public ViewStandinTest {
protected:
    void SetUp() override {
        ViewStandinTest::SetUp();
        for (const View &view : kViews) {
            // Without this registration a uuid lookup finds the registry entry but no server to
            // contact.
            control().register_server(VIEW_PROGRAM, view.uuid, view.host_path, "view_server");
            // The tag entry is what a lookup by tag searches for.
            add_entry(RGY_CLASS_VIEW_TAG, view, true);
            add_entry(RGY_CLASS_VIEW_OBJECT, view, false);
        }
    }

    // An ASSERT failing here returns only from this helper, not from the test, so a failed region
    // or entry creation shows as a failure while SetUp goes on.
    static void add_entry(int rgy_class, const View &view, bool tag) {
        char region[RGY_REGION_LEN];
        ASSERT_EQ(rgy_get_default_region(sizeof region, region), TBS_ST_OK);
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(rgy_class, &entry), TBS_ST_OK);
        rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &view.uuid);
        rgy_setstring_in_entry(entry, RGY_ITEM_HOST, kHost);
        if (tag) {
            rgy_setstring_in_entry(entry, RGY_ITEM_TAG, view.tag);
            // The C literal "\\\\net" is two backslashes and "net", so alpha gets
            // \\net/views/alpha.vws, the path the first test expects from view_get_path.
            rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, (std::string("\\\\net") + view.host_path).c_str());
        } else {
            rgy_setstring_in_entry(entry, RGY_ITEM_HOST_PATH, view.host_path);
        }
        EXPECT_EQ(rgy_add_entry(entry, region), TBS_ST_OK);
        // The in-memory entry is released whatever the add returned; the registry keeps its copy,
        // as the later tag and uuid lookups show.
        rgy_delete_entry(entry);
    }

    // "lasthost" and "lastpath" are passed as the view's last known location; they show up in the
    // not-found message checked in UnknownViewsAndRefusedLookups. The status is checked with
    // EXPECT so the test goes on, and the handle comes back null when the lookup fails.
    view_clnt_h_t *by_uuid(const View &view, int transport = 1, tbs_status_t expected = TBS_ST_OK) {
        view_clnt_h_t *handle = nullptr;
        EXPECT_EQ(view_get_handle_by_uuid(&view.uuid, "lasthost", "lastpath", transport, &handle), expected)
            << view.tag;
        return handle;
    }
    // Same as by_uuid, but the lookup goes through the registry's tag entries and then the tag
    // table.
    view_clnt_h_t *by_tag(const char *tag, int transport = 1, tbs_status_t expected = TBS_ST_OK) {
        view_clnt_h_t *handle = nullptr;
        EXPECT_EQ(view_get_handle_by_tag(tag, transport, &handle), expected) << tag;
        return handle;
    }
    // The call counter of the last request the server received.
    std::uint32_t last_xid() { return control().gauge(VIEW_PROGRAM, "xid"); }
    // count starts at -1 so that a count the cache never wrote shows up as a mismatch; sockets is
    // filled only when a pointer is given.
    static int cached(int *sockets = nullptr) {
        int count = -1;
        view_handle_cache::counts(&count, sockets);
        return count;
    }
};

TEST_F(ViewConn, HandlesShareAConnectionPerViewTransportAndUser) {
    view_clnt_h_t *first = by_uuid(kViews[0]);
    ASSERT_NE(first, nullptr);
    // The host and host path come from the registry entries written in SetUp.
    EXPECT_STREQ(view_get_host(first), kHost);
    EXPECT_STREQ(view_get_host_path(first), kViews[0].host_path);
    EXPECT_STREQ(view_get_path(first), "\\\\net/views/alpha.vws") << "the tag's global path: the host is not this one";
    EXPECT_EQ(view_is_restricted_handle(first), 0);
    const tbs_uuid_t uuid = view_get_uuid(first);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &kViews[0].uuid));
    ks_sockaddr_storage_t addr{};
    view_get_addr(first, &addr);
    // A non-zero port shows the handle holds the resolved address of the server it contacted.
    EXPECT_NE(ks_sockaddr_port(&addr), 0);

    // By tag: the registry once, then the tag table; both find the uuid's connection.
    const std::uint32_t accepted = control().accepted_connections();
    view_clnt_h_t *tagged = by_tag("alpha");
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(tagged->shared, first->shared);
    view_free_handle(tagged);
    // Counted after the first tag lookup, so the second must be answered from the tag table
    // without another registry search.
    const unsigned searches = rgy_test_lookups();
    tagged = by_tag("alpha");
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(rgy_test_lookups(), searches) << "found in the tag table";
    EXPECT_EQ(tagged->shared, first->shared);
    EXPECT_EQ(control().accepted_connections(), accepted);

    // Transport 0 never shares the connection of transport 1.
    view_clnt_h_t *datagram = by_uuid(kViews[0], 0);
    ASSERT_NE(datagram, nullptr);
    EXPECT_NE(datagram->shared, first->shared);
    // The per-call timeout depends on the transport: 65 seconds over datagrams, 305 over the
    // stream transport.
    EXPECT_EQ(datagram->timeout_seconds, 65u);
    EXPECT_EQ(first->timeout_seconds, 305u);

    // A copy shares the connection but not the build session.
    const view_bhandle_t session{7, 9};
    view_set_bhandle(first, &session);
    view_clnt_h_t *copy = nullptr;
    ASSERT_EQ(view_dup_handle(first, &copy), TBS_ST_OK);
    EXPECT_EQ(copy->shared, first->shared);
    // Preset to {1, 1} so that the zeros read back prove the copy's session was written, not left
    // alone.
    view_bhandle_t read{1, 1};
    view_get_bhandle(copy, &read);
    EXPECT_EQ(read.session, 0u);
    EXPECT_EQ(read.word, 0u);
    view_get_bhandle(first, &read);
    EXPECT_EQ(read.session, 7u);
    // Three holders of the alpha stream connection: first, the tag handle taken again and the
    // copy; the datagram handle has a connection of its own.
    EXPECT_EQ(first->shared->ref_count, 3);

    // Another user of the process gets a connection of its own, by uuid and by tag.
    credutl_sid_t other{};
    ASSERT_EQ(credutl_str_to_sid("S-1-22-1-424242", &other), TBS_ST_OK);
    // Changing the user of the existing shared record makes it belong to someone else; lookups by
    // this process's user must then skip it, and the two new handles share one new record between
    // them.
    view_shared_h_t *theirs = first->shared;
    theirs->user_sid = other;
    view_clnt_h_t *mine = by_tag("alpha");
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine->shared, theirs) << "by tag";
    view_clnt_h_t *mine_by_uuid = by_uuid(kViews[0]);
    ASSERT_NE(mine_by_uuid, nullptr);
    EXPECT_NE(mine_by_uuid->shared, theirs) << "by uuid";
    EXPECT_EQ(mine_by_uuid->shared, mine->shared);

    // All six handles are released; the shared records stay in the idle cache.
    for (view_clnt_h_t *handle : {first, tagged, datagram, copy, mine, mine_by_uuid}) view_free_handle(handle);
}

TEST_F(ViewConn, UnknownViewsAndRefusedLookups) {
    // Both failed lookups write to stderr; the text is checked below.
    testing::internal::CaptureStderr();
    EXPECT_EQ(by_tag("nosuch", 1, TBS_ST_FAILED), nullptr);
    // Only two bytes of this uuid are set; no server or entry was registered for it.
    const View unknown{"", {{0xee, 0xee}}, ""};
    EXPECT_EQ(by_uuid(unknown, 1, TBS_ST_NOT_FOUND), nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("View tag \"nosuch\": "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Unable to find view by uuid:" + uuid_text(unknown.uuid) +
                           ", last known at \"lasthost:lastpath\"."),
              std::string::npos)
        << printed;
    view_clnt_h_t *handle = nullptr;
    // A null tag is refused with a plain failure and a definition file that does not exist gives
    // not-found; the handle stays null through both.
    EXPECT_EQ(view_get_handle_by_tag(nullptr, 1, &handle), TBS_ST_FAILED);
    EXPECT_EQ(view_get_handle("/no/definition/file", 1, &handle), TBS_ST_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    // None of the failed lookups above reached procedure 1 of the server.
    EXPECT_EQ(calls(1), 0u);

    // A server of another protocol version or of another view: nothing is cached.
    struct Case {
        const char *key, *value;
        tbs_status_t expected;
        const char *message;
    } cases[] = {{"view.protocol", "7", TBS_ST_VERSION_MISMATCH, "Error trying to contact view_server"},
                 {"view.protocol", "11", TBS_ST_VERSION_MISMATCH, "Error trying to contact view_server"},
                 {"view.wrong_view", "1", TBS_ST_FAILED, "Connected to wrong view_server '0e1e2e3e-"}};
    // Each case changes the server's personality, expects the lookup to fail with its status and
    // message, then puts the value back ("10" for the protocol, "0" for the wrong-view switch) so
    // the next case starts from a working server.
    for (const Case &c : cases) {
        control().set_personality(c.key, c.value);
        testing::internal::CaptureStderr();
        EXPECT_EQ(by_uuid(kViews[1], 1, c.expected), nullptr) << c.key << "=" << c.value;
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        control().set_personality(c.key, c.key == std::string("view.protocol") ? "10" : "0");
        // A failed contact must leave no shared record behind.
        EXPECT_EQ(cached(), 0);
    }
}

TEST_F(ViewConn, AServerThatNeverAnswersIsContacted36TimesThenGivenUp) {
    // Each contact waits a tenth of a second, while the server holds procedure 1 for 150
    // milliseconds, so every contact times out.
    view_call::timeouts().contact = {0, 100000};
    control().inject(standin::Fault::delay(VIEW_PROGRAM, 1, 150));
    // Over the datagram transport each contact is a datagram of its own, which the server
    // takes whether or not the client is still waiting.
    testing::internal::CaptureStderr();
    EXPECT_EQ(by_uuid(kViews[0], 0, TBS_ST_FAILED), nullptr);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Timed out trying to start view_server for view hvhost1:/views/alpha.vws"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("See view server error log and/or look for view_server problem on host hvhost1"),
              std::string::npos);
    // The server works through the delayed calls after the client has given up.
    for (int wait = 0; wait < 400 && calls(1) < 36; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls(1), 36u);
    // Giving up caches nothing.
    EXPECT_EQ(cached(), 0);
}

TEST_F(ViewConn, IdleConnectionsAreCappedReconnectedAndClosedByTheTimer) {
    // A fake clock, advanced one second after each lookup, so that the idle times are ordered with
    // kViews[0] idle longest.
    ks_clock_use_fake(1'800'000'000);
    std::vector<view_clnt_h_t *> handles;
    for (const View &view : kViews) {
        handles.push_back(by_uuid(view));
        ASSERT_NE(handles.back(), nullptr);
        ks_clock_advance(1, 0);
    }
    view_shared_h_t *oldest = handles[0]->shared;
    // With all three released, all three records stay cached but only two keep a socket.
    for (view_clnt_h_t *handle : handles) view_free_handle(handle);
    int sockets = -1;
    EXPECT_EQ(cached(&sockets), 3);
    EXPECT_EQ(sockets, 2);
    EXPECT_EQ(oldest->connection.client, nullptr) << "the one idle longest gave up its connection";

    const std::uint32_t accepted = control().accepted_connections();
    // The same record comes back for alpha, but its connection has to be opened again, hence one
    // more accepted connection.
    view_clnt_h_t *again = by_uuid(kViews[0]);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->shared, oldest);
    EXPECT_EQ(control().accepted_connections(), accepted + 1);
    view_free_handle(again);

    // The timer armed by the first release closes what has been idle for more than a minute.
    EXPECT_EQ(rt_advance(58), 0);
    EXPECT_EQ(cached(), 3);
    EXPECT_GE(rt_advance(61), 1);
    EXPECT_EQ(cached(&sockets), 0);
    EXPECT_EQ(sockets, 0);
}

TEST_F(ViewConn, ABrokenConnectionAnswers1004UntilANewLookup) {
    view_clnt_h_t *view = by_uuid(kViews[0]);
    ASSERT_NE(view, nullptr);
    u_int value = 0;
    // A first successful call shows the connection works before the drop.
    ASSERT_EQ(view_getprop(view, VIEW_PROP_WEBVIEW, &value), TBS_ST_OK);
    // The server drops one call of procedure 54, the procedure the getprop calls of these tests go
    // to; the failure marks the shared record broken.
    control().inject(standin::Fault::drop(VIEW_PROGRAM, 54, 1));
    testing::internal::CaptureStderr();
    EXPECT_EQ(view_getprop(view, VIEW_PROP_WEBVIEW, &value), TBS_ST_COMM_FAILURE);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("view_getprop call failed: "), std::string::npos) << printed;
    EXPECT_TRUE(view->shared->broken.load());

    // Counter and call count taken after the break: further calls on the broken record fail at
    // once, take no counter value and send nothing, the reload included.
    const xid_t counter = view->shared->xid.load();
    const std::uint32_t sent = calls(54);
    EXPECT_EQ(view_getprop(view, VIEW_PROP_WEBVIEW, &value), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(view_reload_spec(view), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(view->shared->xid.load(), counter);
    EXPECT_EQ(calls(54), sent);
    EXPECT_EQ(calls(30), 0u);

    const std::uint32_t accepted = control().accepted_connections();
    // A new lookup skips the broken record and opens a new connection.
    view_clnt_h_t *fresh = by_uuid(kViews[0]);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->shared, view->shared);
    EXPECT_EQ(control().accepted_connections(), accepted + 1);
    EXPECT_EQ(view_getprop(fresh, VIEW_PROP_WEBVIEW, &value), TBS_ST_OK);
    view_free_handle(view);

    // After the server's exit the view is looked up anew, on a new connection.
    EXPECT_EQ(view_server_exit(fresh), TBS_ST_OK);
    EXPECT_EQ(calls(2), 1u);
    control().register_server(VIEW_PROGRAM, kViews[0].uuid, kViews[0].host_path, "view_server");
    view_clnt_h_t *after = by_uuid(kViews[0]);
    ASSERT_NE(after, nullptr);
    // After the exit the lookup gets a new record and a second new connection.
    EXPECT_NE(after->shared, fresh->shared);
    EXPECT_EQ(control().accepted_connections(), accepted + 2);
    view_free_handle(fresh);
    view_free_handle(after);
}

TEST_F(ViewConn, PropertiesAndTheAutomaticViewCache) {
    // The personality sets two properties of alpha to 1; the WEBVIEW and AUTOMATIC reads below
    // return 1.
    control().set_personality("view.prop.11." + uuid_text(kViews[0].uuid), "1");
    control().set_personality("view.prop.14." + uuid_text(kViews[0].uuid), "1");
    view_clnt_h_t *view = by_uuid(kViews[0]);
    ASSERT_NE(view, nullptr);
    u_int value = 0;
    ASSERT_EQ(view_getprop(view, VIEW_PROP_WEBVIEW, &value), TBS_ST_OK);
    EXPECT_EQ(value, 1u);
    const std::uint32_t first = last_xid();
    ASSERT_EQ(view_getprop(view, VIEW_PROP_WEBVIEW, &value), TBS_ST_OK);
    // Each call takes the next counter value, so two calls in a row arrive one apart.
    EXPECT_EQ(last_xid(), first + 1) << "consecutive counters";

    int automatic = 0;
    ASSERT_EQ(view_ws_is_automatic_view(view, &automatic), TBS_ST_OK);
    EXPECT_EQ(automatic, 1);
    const xid_t counter = view->shared->xid.load();
    ASSERT_EQ(view_getprop(view, VIEW_PROP_AUTOMATIC, &value), TBS_ST_OK);
    EXPECT_EQ(value, 1u);
    // Three calls of procedure 54 in all: the two WEBVIEW reads and one automatic query; the
    // AUTOMATIC read after view_ws_is_automatic_view is answered from the cache.
    EXPECT_EQ(calls(54), 3u) << "property 14 asked once";
    // Even the answer from the cache advances the counter by one.
    EXPECT_EQ(view->shared->xid.load(), counter + 1) << "the cached answer still takes a counter value";

    // A server without the procedure: 1007 once, then "not automatic" from the cache.
    view_clnt_h_t *other = by_uuid(kViews[1]);
    ASSERT_NE(other, nullptr);
    // kViews[1] has no property set, so any property it is asked for reads 0.
    EXPECT_EQ(view_getprop(other, VIEW_PROP_WS, &value), TBS_ST_OK);
    EXPECT_EQ(value, 0u) << "an unset property reads 0";
    // From here on the server does not offer procedure 54; the first AUTOMATIC read fails with a
    // version mismatch and its stderr text is discarded.
    control().inject(standin::Fault::withhold(VIEW_PROGRAM, 54));
    testing::internal::CaptureStderr();
    EXPECT_EQ(view_getprop(other, VIEW_PROP_AUTOMATIC, &value), TBS_ST_VERSION_MISMATCH);
    testing::internal::GetCapturedStderr();
    const std::uint32_t sent = calls(54);
    // Preset to 7 so that the 0 read back proves the cache wrote the value.
    value = 7;
    EXPECT_EQ(view_getprop(other, VIEW_PROP_AUTOMATIC, &value), TBS_ST_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(view_ws_is_automatic_view(other, &automatic), TBS_ST_OK);
    EXPECT_EQ(automatic, 0);
    // The cached "not automatic" answers send nothing, and the refusal does not mark the
    // connection broken.
    EXPECT_EQ(calls(54), sent);
    EXPECT_FALSE(other->shared->broken.load());
    view_free_handle(view);
    view_free_handle(other);
}

// Property 2 tells a snapshot view; a server answering 1072 knows none, another failure is
// passed on. No snapshot view can be opened from a view handle yet.
TEST_F(ViewConn, TheSnapshotTestReadsPropertyTwo) {
    // Property 2 set to 1 makes alpha the snapshot view; beta keeps it unset.
    control().set_personality("view.prop.2." + uuid_text(kViews[0].uuid), "1");
    view_clnt_h_t *snapshot = by_uuid(kViews[0]);
    view_clnt_h_t *dynamic = by_uuid(kViews[1]);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_NE(dynamic, nullptr);
    struct Case {
        view_clnt_h_t *view;
        tbs_status_t fault;  // answer of the server, 0: none
        tbs_status_t status;
        int is_snapshot;
    };
    // Four cases: the snapshot view; the dynamic one; a server answering INVALID_ARG, which reads
    // as "not a snapshot" with success; and a FAILED answer, passed on with is_snapshot still set
    // to 0.
    for (const Case &c : {Case{snapshot, 0, TBS_ST_OK, 1}, Case{dynamic, 0, TBS_ST_OK, 0},
                          Case{snapshot, TBS_ST_INVALID_ARG, TBS_ST_OK, 0},
                          Case{snapshot, TBS_ST_FAILED, TBS_ST_FAILED, 0}}) {
        // The fault is cleared after each case, so only its own case sees it.
        if (c.fault != 0) control().inject(standin::Fault::status(VIEW_PROGRAM, 54, c.fault));
        int is_snapshot = -1;
        EXPECT_EQ(view_ws_is_ws_view(c.view, &is_snapshot), c.status) << c.fault;
        EXPECT_EQ(is_snapshot, c.is_snapshot) << c.fault;
        control().clear_faults(VIEW_PROGRAM, 54);
    }
    // A snapshot view this process has not opened by pathname.
    ws_h_t *ws = reinterpret_cast<ws_h_t *>(this);
    EXPECT_EQ(ws_get_handle_by_viewh_silent(snapshot, &ws), TBS_ST_NOT_FOUND);
    EXPECT_EQ(ws, nullptr);
    // Both calls are given the null handle that the lookup left.
    EXPECT_EQ(ws_get_pname(ws), nullptr);
    EXPECT_EQ(ws_free_handle(&ws), TBS_ST_OK);
    view_free_handle(snapshot);
    view_free_handle(dynamic);
}

TEST_F(ViewConn, ConfigSpecAndContainersThroughTheHandle) {
    view_clnt_h_t *view = by_uuid(kViews[0]);
    ASSERT_NE(view, nullptr);
    const std::filesystem::path dir = std::filesystem::path(standins().home()) / "work";
    std::filesystem::create_directories(dir);
    // CRLF and a tab in the text, and control bytes plus 3000 characters in the compiled form, so
    // the round trip must be byte-exact and longer than a small buffer.
    const std::string text = "element * CHECKEDOUT\r\nelement * /main/LATEST\n\ttabbed line\n";
    const std::string compiled = std::string("compiled\x01\x7f form ") + std::string(3000, 'x');
    std::ofstream(dir / "cs") << text;
    std::ofstream(dir / "cs.compiled") << compiled;
    // Both files are sent, then fetched into new files; the lambda reads in binary mode so line
    // ends are compared as written.
    ASSERT_EQ(view_set_config_spec(view, (dir / "cs").c_str(), (dir / "cs.compiled").c_str(), 1), TBS_ST_OK);
    ASSERT_EQ(view_get_config_spec(view, (dir / "back").c_str(), (dir / "back.compiled").c_str()), TBS_ST_OK);
    auto read = [](const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    EXPECT_EQ(read(dir / "back"), text);
    EXPECT_EQ(read(dir / "back.compiled"), compiled);
    // A text file that does not exist fails with the status for ENOENT, with no compiled file
    // given.
    EXPECT_EQ(view_set_config_spec(view, (dir / "missing").c_str(), nullptr, 0), tbs_errno2status(ENOENT));
    EXPECT_EQ(view_reload_spec(view), TBS_ST_OK);
    EXPECT_EQ(view_reload_spec_ext(view, 3), TBS_ST_OK);
    // The reload flag reaches the server unchanged.
    EXPECT_EQ(standin::read_journal("view_server", "reload_flag"), "3");
    const tbs_oid_t oid = {{1, 2, 3}};
    // The oid {1, 2, 3} travels as a uuid; the two null arguments come out as the null uuid and an
    // empty last field, hence the trailing space.
    EXPECT_EQ(view_invalidate(view, 4, &oid, nullptr, nullptr), TBS_ST_OK);
    tbs_uuid_t oid_uuid{};
    tbs_oid_to_uuid(&oid, &oid_uuid);
    EXPECT_EQ(standin::read_journal("view_server", "invalidate"),
              "4 " + uuid_text(oid_uuid) + " " + uuid_text(TBS_UUID_NULL) + " ");

    // The owner travels in the server host's form and comes back in this host's.
    credutl_sid_credentials_t owner{};
    ASSERT_EQ(credutl_get_sid_credentials(&owner), TBS_ST_OK);
    char user[CREDUTL_SID_STR_SIZE];
    ASSERT_EQ(credutl_sid_to_str(&owner.user, user, sizeof user), TBS_ST_OK);
    std::filesystem::create_directories(std::filesystem::path(standins().home()) / "config");
    // Maps this user on hvhost1 to S-1-22-1-777 and the group S-1-22-2 to itself; the created
    // container's owner is journalled in the mapped form while the fstat reply gives this host's
    // user back.
    std::ofstream(std::filesystem::path(standins().home()) / "config" / "credmap")
        << "hvhost1 " << user << " S-1-22-1-777\nhvhost1 S-1-22-2 S-1-22-2\n";
    char *created = nullptr;
    ASSERT_EQ(view_create_container(view, "ct\\c1", 0, &owner, 1, 2, &created), TBS_ST_OK);
    EXPECT_STREQ(created, "ct\\c1");
    // The caller owns the returned name and frees it with free.
    free(created);
    EXPECT_EQ(standin::read_journal("view_server", "container_owner"), "S-1-22-1-777");
    ASSERT_EQ(view_protect_container(view, "ct\\c1", &owner, 0640), TBS_ST_OK);
    tbs_fstat_db_t status{};
    ASSERT_EQ(view_fstat_container(view, "ct\\c1", &status), TBS_ST_OK);
    EXPECT_EQ(status.mode, 0640u);
    EXPECT_TRUE(credutl_sid_eq(&status.owner, &owner.user));
    EXPECT_EQ(view_rename_container(view, "ct\\c1", "ct\\c2"), TBS_ST_OK);
    // After the rename the old name is gone, and removing a name twice gives ENOENT the second
    // time.
    EXPECT_EQ(view_fstat_container(view, "ct\\c1", &status), tbs_errno2status(ENOENT));
    EXPECT_EQ(view_remove_container(view, "ct\\c2"), TBS_ST_OK);
    EXPECT_EQ(view_remove_container(view, "ct\\c2"), tbs_errno2status(ENOENT));
    // A leading backslash, a leading slash and a ".." climbing above the root are each refused
    // locally as invalid arguments.
    for (const char *outside : {"\\abs", "/abs", "ct\\..\\..\\x"}) {
        EXPECT_EQ(view_remove_container(view, outside), TBS_ST_INVALID_ARG) << outside;
    }

    // Without procedure 94 on the server, fetching the config spec fails with a version mismatch
    // and prints the call's name.
    control().inject(standin::Fault::withhold(VIEW_PROGRAM, 94));
    testing::internal::CaptureStderr();
    EXPECT_EQ(view_get_config_spec(view, (dir / "back").c_str(), nullptr), TBS_ST_VERSION_MISMATCH);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("view_get_config_spec call failed"), std::string::npos);
    view_free_handle(view);
}

TEST_F(ViewConn, ThreadsTakeAndReleaseHandlesWhileTheCloseTimerRuns) {
    // Fake clock, so rt_advance drives the close timer while the workers run.
    ks_clock_use_fake(1'800'000'000);
    std::atomic<int> failures{0};
    // Each worker takes, copies and releases a handle 25 times; only a failed lookup counts as a
    // failure, and the count is atomic since two threads write it.
    auto worker = [&](const View &view) {
        for (int i = 0; i < 25; ++i) {
            view_clnt_h_t *handle = nullptr;
            if (view_get_handle_by_uuid(&view.uuid, "", "", 1, &handle) != TBS_ST_OK) {
                ++failures;
                continue;
            }
            view_clnt_h_t *copy = nullptr;
            if (view_dup_handle(handle, &copy) == TBS_ST_OK) view_free_handle(copy);
            view_free_handle(handle);
        }
    };
    std::thread first(worker, std::cref(kViews[0]));
    std::thread second(worker, std::cref(kViews[1]));
    // Meanwhile the main thread steps the timer 31 seconds at a time and flushes the cached
    // handles, 40 times, racing the workers.
    for (int i = 0; i < 40; ++i) {
        rt_advance(31);
        view_free_cached_handles();
    }
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // After both threads have ended, two timer steps of 61 seconds leave no cached record and no
    // socket.
    rt_advance(61);
    rt_advance(61);
    int sockets = -1;
    EXPECT_EQ(cached(&sockets), 0);
    EXPECT_EQ(sockets, 0);
}

}  // namespace

namespace {

// The common call frame: the form a server's version asks for, its conversion, and the
// refusals that send nothing.
TEST_F(ViewConn, TheCallFrameSendsTheFormTheServersVersionTakes) {
    // protocol is the server's version personality; sent is the procedure number that must arrive;
    // has_version tells whether the version fields are filled.
    struct Case {
        const char *protocol;
        u_int sent;          // the procedure the server answers
        bool has_version;    // the selected version and its time come through
    } cases[] = {{"8", 16, false}, {"9", 106, true}, {"10", 106, true}};
    for (const Case &c : cases) {
        control().set_personality("view.protocol", c.protocol);
        // Counts reset per case so that each case checks only its own calls.
        control().reset_calls();
        view_clnt_h_t *view = by_uuid(kViews[2]);
        ASSERT_NE(view, nullptr);
        view_getattr_req_t request{};
        // The file handle must come back unchanged in the reply.
        request.fhandle.words[0] = 77;
        view_root_reply_t reply{};
        reply.vstat.ver_oid.bytes[0] = 0xff;  // what version 8 lacks is cleared, not kept
        ASSERT_EQ(view_call::call_current<106>(view, request, reply).status(reply), TBS_ST_OK) << c.protocol;
        EXPECT_EQ(calls(c.sent), 1u) << c.protocol;
        // Only one of the two procedures is called for each version.
        EXPECT_EQ(calls(c.sent == 16 ? 106 : 16), 0u) << c.protocol;
        // These fields have the same expected values under every version, so the conversion from
        // the older form keeps them.
        EXPECT_EQ(reply.vstat.fstat.size, 42u);
        EXPECT_EQ(reply.vstat.obj_oid.bytes[0], 0x0b);
        EXPECT_EQ(reply.vstat.event_time.tv_sec, 100);
        EXPECT_EQ(reply.fhandle.words[0], 77u);
        EXPECT_EQ(reply.flag, 1);
        EXPECT_EQ(reply.vstat.ver_oid.bytes[0], c.has_version ? 0x5e : 0) << c.protocol;
        EXPECT_EQ(reply.vstat.ver_time.tv_sec, c.has_version ? 200 : 0) << c.protocol;
        EXPECT_EQ(reply.vstat.ver_time.tv_usec, c.has_version ? 2 : 0) << c.protocol;

        // A procedure of version 10 is refused by older servers without a counter value.
        const xid_t counter = view->shared->xid.load();
        view_readdir_ext_req_t plus{};
        plus.name = const_cast<char *>("");
        view_readdir_plus_reply_t plus_reply{};
        // For versions 8 and 9 the call is refused locally; for version 10 its outcome is not
        // checked.
        const view_call::Outcome outcome = view_call::call<135>(view, plus, plus_reply);
        if (c.protocol != std::string("10")) {
            EXPECT_EQ(outcome.local, TBS_ST_VERSION_MISMATCH) << c.protocol;
            EXPECT_EQ(view->shared->xid.load(), counter);
            EXPECT_EQ(calls(135), 0u);
        }
        // A stream-only call over a datagram connection: the version is refused first, then
        // the transport, neither taking a counter value.
        view_clnt_h_t *datagram = by_uuid(kViews[2], 0);
        ASSERT_NE(datagram, nullptr);
        const xid_t before = datagram->shared->xid.load();
        EXPECT_EQ(view_call::call<135>(datagram, plus, plus_reply, nullptr, view_call::Transport::stream_only).local,
                  c.protocol != std::string("10") ? TBS_ST_VERSION_MISMATCH : TBS_ST_NOT_SUPPORTED_ON_TRANSPORT);
        EXPECT_EQ(datagram->shared->xid.load(), before);
        view_free_handle(datagram);
        // The server's exit and new registration make the next case's lookup open a new
        // connection, so that connection sees the next protocol value.
        view_server_exit(view);
        view_free_handle(view);
        control().register_server(VIEW_PROGRAM, kViews[2].uuid, kViews[2].host_path, "view_server");
    }
}

TEST(ViewCallTimeouts, TheCleartextWaitComesFromTheEnvironmentWithinItsBounds) {
    struct Case {
        const char *value;  // null: unset
        time_t seconds;
    } cases[] = {{nullptr, 600}, {"0", 600}, {"abc", 600}, {"12x", 600}, {"900", 900}, {"5000", 1200}, {"1", 1}};
    for (const Case &c : cases) {
        if (c.value == nullptr) {
            unsetenv("HELVANE_VIEW_CLTXT_TIMEOUT");
        } else {
            setenv("HELVANE_VIEW_CLTXT_TIMEOUT", c.value, 1);
        }
        const struct timeval wait = view_call::cltxt_timeout();
        EXPECT_EQ(wait.tv_sec, c.seconds) << (c.value != nullptr ? c.value : "unset");
        EXPECT_EQ(wait.tv_usec, 0);
    }
    // Unset again so that no later test sees the last value.
    unsetenv("HELVANE_VIEW_CLTXT_TIMEOUT");
}

}  // namespace
