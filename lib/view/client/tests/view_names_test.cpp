// The calls on objects and names of a dynamic view against the view-server stand-in: the form
// each call sends for the server's version and the view's kind, outputs written on success
// (and the lookup's value whatever the status), texts decoded into the caller's buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "credmaplib/credmap.h"
#include "kssvclib/credutl.h"
#include "kssvclib/ks_home.h"
#include "standin/journal.h"
#include "tbssvclib/tbs_ids.h"
#include "view_standin_test.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_obj.h"
#include "vobstorlib/vob_ob.h"

namespace {

constexpr const char *kHost = "hvhost1";

// The std::string is built from the returned pointer while the stack buffer is still in scope.
std::string uuid_text(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
}

class ViewNames : public ViewStandinTest {
protected:
    // Each test opens its views under distinct last bytes (1 to 12), so a personality set on one
    // view is keyed to that view's uuid alone.
    static constexpr unsigned char kFamily = 0x1d;
    view_clnt_h_t *view_at(unsigned char last, const char *protocol, int transport = 1) {
        return ViewStandinTest::view_at(kFamily, last, protocol, transport);
    }
    static view_fhandle_t fhandle(unsigned int first) {
        view_fhandle_t handle{};
        handle.uuid.bytes[0] = 0xd1;
        handle.words[0] = first;
        return handle;
    }
};

TEST_F(ViewNames, GetattrSendsTheFormOfTheServersVersionAndTheViewsKind) {
    struct Case {
        unsigned char view;
        const char *protocol;
        bool automatic;  // view property 14
        u_int sent;
        bool has_version;  // the selected version and its time come through
    } cases[] = {{1, "8", false, 22, false}, {2, "10", false, 108, true}, {3, "10", true, 131, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        // Setting property 14 to "1" for this view's uuid makes it automatic.
        if (c.automatic) control().set_personality("view.prop.14." + uuid_text(view_uuid(kFamily, c.view)), "1");
        control().reset_calls();
        view_clnt_h_t *view = view_at(c.view, c.protocol);
        ASSERT_NE(view, nullptr);
        const view_fhandle_t object = fhandle(77);
        view_fhandle_t out{};
        view_vstat_t vstat{};
        // ver_oid, uuid and value are preset to non-zero values. With protocol "8" ver_oid ends at
        // 0, so the call zeroes a version it does not receive rather than leaving 0xff.
        vstat.ver_oid.bytes[0] = 0xff;
        struct timeval time{};
        tbs_uuid_t uuid{};
        uuid.bytes[0] = 0xee;
        u_int value = 99;
        ASSERT_EQ(view_getattr(view, &object, &out, &vstat, &time, &uuid, &value), TBS_ST_OK);
        EXPECT_EQ(calls(c.sent), 1u);
        // Exactly one of the three getattr procedures is sent per call.
        EXPECT_EQ(calls(22) + calls(108) + calls(131), 1u);
        EXPECT_EQ(out.words[0], 77u);
        EXPECT_EQ(vstat.fstat.size, 42u);
        EXPECT_EQ(time.tv_sec, 300);
        EXPECT_EQ(vstat.ver_oid.bytes[0], c.has_version ? 0x5e : 0);
        EXPECT_EQ(vstat.ver_time.tv_sec, c.has_version ? 200 : 0);
        // Only the automatic view fills uuid and value (14). The others leave the presets 0xee and
        // 99.
        if (c.automatic) {
            const tbs_uuid_t expected = view_uuid(kFamily, c.view);
            EXPECT_TRUE(tbs_uuid_eq(&uuid, &expected)) << uuid_text(uuid);
            EXPECT_EQ(value, 14u);
        } else {
            EXPECT_EQ(uuid.bytes[0], 0xee);
            EXPECT_EQ(value, 99u);
        }
        // The optional outputs may be left out.
        EXPECT_EQ(view_getattr(view, &object, &out, &vstat, &time, nullptr, nullptr), TBS_ST_OK);
        view_free_handle(view);
    }
}

TEST_F(ViewNames, LookupAndFindOidLeadToTheObjectAndLookupKeepsItsValueOnFailure) {
    for (const char *protocol : {"8", "10"}) {
        SCOPED_TRACE(protocol);
        const bool old = protocol == std::string("8");
        control().reset_calls();
        view_clnt_h_t *view = view_at(old ? 4 : 5, protocol);
        ASSERT_NE(view, nullptr);
        const view_fhandle_t directory = fhandle(1);
        view_fhandle_t out{};
        view_vstat_t vstat{};
        u_int second = 0;
        int flag = 0;
        u_int value = 0;
        struct timeval time{};
        ASSERT_EQ(view_lookup(view, &directory, "main.c", 5, nullptr, &out, &vstat, &second, &flag, &value, &time),
                  TBS_ST_OK);
        // Protocol "8" uses procedure 100 and "10" uses 107.
        EXPECT_EQ(calls(old ? 100 : 107), 1u);
        // 6 is strlen("main.c").
        EXPECT_EQ(out.words[0], 6u);  // the name's length
        EXPECT_EQ(out.uuid.bytes[0], 0xd1);
        EXPECT_EQ(vstat.fstat.size, 42u);
        EXPECT_EQ(second, 5u);  // the flags as sent
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(time.tv_sec, 400);

        // Not found: the value comes through, the other outputs are left as they were.
        out = fhandle(55);
        value = 0;
        second = 0;
        EXPECT_EQ(view_lookup(view, &directory, "missing", 0, "\\src", &out, &vstat, &second, &flag, &value, &time),
                  TBS_ST_NOT_FOUND);
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(out.words[0], 55u);
        EXPECT_EQ(second, 0u);

        // A caller wanting only the handle passes null for the other outputs.
        out = view_fhandle_t{};
        // Every output but the handle is null, and the call still succeeds.
        ASSERT_EQ(view_lookup(view, &directory, "main.c", 0, nullptr, &out, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
                  TBS_ST_OK);
        EXPECT_EQ(out.words[0], 6u);

        tbs_oid_t oid{};
        oid.bytes[0] = 0x2c;
        out = view_fhandle_t{};
        vstat = view_vstat_t{};
        ASSERT_EQ(view_find_oid(view, &directory, &oid, &out, &vstat), TBS_ST_OK);
        // find_oid is procedure 34 under "8" and 120 under "10". The handle's first word is the
        // oid's first byte, 0x2c.
        EXPECT_EQ(calls(old ? 34 : 120), 1u);
        EXPECT_EQ(out.words[0], 0x2cu);
        EXPECT_EQ(vstat.obj_oid.bytes[0], 0x0b);
        view_free_handle(view);
    }
}

TEST_F(ViewNames, WinkInFindsTheObjectFirstAndStopsAtItsFailure) {
    for (const char *protocol : {"8", "10"}) {
        SCOPED_TRACE(protocol);
        const bool old = protocol == std::string("8");
        view_clnt_h_t *view = view_at(old ? 7 : 8, protocol);
        ASSERT_NE(view, nullptr);
        // The procedure numbers that calls() and the fault injection refer to for each protocol.
        const u_int find = old ? 34 : 120;
        const u_int wink = old ? 28 : 123;
        const view_fhandle_t directory = fhandle(1);
        tbs_oid_t oid{};
        oid.bytes[0] = 0x2c;
        control().reset_calls();
        EXPECT_EQ(view_wink_in(view, &directory, "prog.o", &oid), TBS_ST_OK);
        EXPECT_EQ(calls(find), 1u);
        EXPECT_EQ(calls(wink), 1u);

        control().reset_calls();
        // When the find fails, its status is returned and the wink procedure is never sent.
        control().inject(standin::Fault::status(VIEW_PROGRAM, find, TBS_ST_NOT_FOUND));
        EXPECT_EQ(view_wink_in(view, &directory, "prog.o", &oid), TBS_ST_NOT_FOUND);
        EXPECT_EQ(calls(wink), 0u);
        control().clear_faults();

        // The directory's status and its modified flag come back from the wink itself.
        const view_fhandle_t object = fhandle(0x2c);
        view_vstat_t dir_vstat{};
        int modified = 0;
        // view_wink itself returns the directory's status and the modified flag.
        ASSERT_EQ(view_wink(view, &object, &directory, "prog.o", &dir_vstat, nullptr, &modified), TBS_ST_OK);
        EXPECT_EQ(dir_vstat.fstat.type, TBS_FTYPE_DIR);
        EXPECT_EQ(modified, 1);
        view_free_handle(view);
    }
}

TEST_F(ViewNames, ReplicaRootSendsTheVobTagOnlyToAnAutomaticView) {
    struct Case {
        unsigned char view;
        const char *protocol;
        bool automatic;
        u_int sent;
    } cases[] = {{9, "8", false, 23}, {10, "10", false, 105}, {11, "10", true, 124}};
    tbs_oid_t vob_oid{};
    vob_oid.bytes[0] = 0x40;
    tbs_uuid_t vob{};
    // The root handle's uuid is expected to equal this uuid, derived from the VOB oid.
    tbs_oid_to_uuid(&vob_oid, &vob);
    tbs_uuid_t replica{};
    replica.bytes[0] = 0x41;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        if (c.automatic) control().set_personality("view.prop.14." + uuid_text(view_uuid(kFamily, c.view)), "1");
        view_clnt_h_t *view = view_at(c.view, c.protocol);
        ASSERT_NE(view, nullptr);
        control().reset_calls();
        view_fhandle_t root{};
        view_vstat_t vstat{};
        int flag = 0;
        struct timeval time{};
        // view_replica_root on an automatic view first registers the replica from the registry.
        // That registration fails here, and the call returns the registry's status without sending
        // anything.
        if (c.automatic) {
            // The replica is not registered: the registry's failure, and nothing sent.
            vob_vob_h_t vobh = nullptr;
            const tbs_status_t registry = vob_ob_register_replica_from_rgy(&replica, 0, nullptr, 0, 0, &vobh);
            ASSERT_NE(registry, TBS_ST_OK);
            EXPECT_EQ(view_replica_root(view, &vob_oid, &replica, kHost, "\\\\net\\vobs\\src.vbs", "/vobs/src.vbs",
                                        1, &root, &vstat, &flag, &time),
                      registry);
            EXPECT_EQ(calls(23) + calls(105) + calls(124), 0u);
            u_int value = 0;
            ASSERT_EQ(view_replica_root_ext(view, &vob, &replica, kHost, "", "/vobs/src.vbs", "\\src", 1, &root,
                                            &vstat, &value, &flag, &time),
                      TBS_ST_OK);
            EXPECT_EQ(standin::read_journal("view_server", "replica_root_tag"), "\\src");
        } else {
            ASSERT_EQ(view_replica_root(view, &vob_oid, &replica, kHost, "", "/vobs/src.vbs", 1, &root, &vstat, &flag,
                                        &time),
                      TBS_ST_OK);
        }
        // For the automatic case, the one call counted under 124 comes from the _ext call.
        EXPECT_EQ(calls(c.sent), 1u);
        EXPECT_TRUE(tbs_uuid_eq(&root.uuid, &vob));
        EXPECT_EQ(vstat.fstat.type, TBS_FTYPE_DIR);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(time.tv_sec, 500);
        view_free_handle(view);
    }
}

// The server's owner of the fixture object and what it is on this host.
constexpr const char *kServerOwner = "S-1-5-21-9-1000";
constexpr const char *kLocalOwner = "S-1-22-1-1000";

TEST_F(ViewNames, OnlyTheMappingCallsGiveThisHostsIdentities) {
    char rules[4096] = "";
    // Writes a credential-mapping rule under the home: host, local owner, then server owner.
    ASSERT_EQ(ks_home_path(rules, sizeof rules, "config/credmap"), 0);
    std::filesystem::create_directories(std::filesystem::path(rules).parent_path());
    std::ofstream(rules) << kHost << " " << kLocalOwner << " " << kServerOwner << "\n";
    view_clnt_h_t *view = view_at(12, "10");
    ASSERT_NE(view, nullptr);
    const view_fhandle_t directory = fhandle(1);
    tbs_oid_t oid{};
    oid.bytes[0] = 0x2c;
    view_fhandle_t out{};
    int flag = 0;
    u_int value = 0;
    struct timeval time{};
    // find_oid, revalidate and wink map the owner to this host's identity. getattr, lookup and
    // replica_root_ext return the server's identity unchanged.
    struct Case {
        const char *name;
        bool mapped;
        std::function<tbs_status_t(view_vstat_t *)> run;
    } cases[] = {
        {"find_oid", true, [&](view_vstat_t *vstat) { return view_find_oid(view, &directory, &oid, &out, vstat); }},
        {"revalidate", true, [&](view_vstat_t *vstat) { return view_revalidate(view, &directory, &out, vstat); }},
        {"wink", true,
         [&](view_vstat_t *vstat) { return view_wink(view, &directory, &directory, "a.o", vstat, nullptr, &flag); }},
        {"getattr", false,
         [&](view_vstat_t *vstat) {
             return view_getattr(view, &directory, &out, vstat, &time, nullptr, nullptr);
         }},
        {"lookup", false,
         [&](view_vstat_t *vstat) {
             return view_lookup(view, &directory, "a", 0, nullptr, &out, vstat, &value, &flag, &value, &time);
         }},
        {"replica_root_ext", false,
         [&](view_vstat_t *vstat) {
             const tbs_uuid_t vob{};
             return view_replica_root_ext(view, &vob, &vob, kHost, "", "", "", 1, &out, vstat, nullptr, &flag, &time);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view_vstat_t vstat{};
        ASSERT_EQ(c.run(&vstat), TBS_ST_OK);
        char owner[256] = "";
        ASSERT_EQ(credutl_sid_to_str(&vstat.fstat.owner, owner, sizeof owner), TBS_ST_OK);
        EXPECT_STREQ(owner, c.mapped ? kLocalOwner : kServerOwner);
    }
    view_free_handle(view);
    // The rule file is removed after the handle is freed.
    std::filesystem::remove(rules);
}

// The calls that decode a text into the caller's buffer, driven alike.
struct TextCall {
    const char *name;
    u_int procedure;
    const char *text;  // what the stand-in answers into a large enough buffer
    tbs_status_t (*run)(view_clnt_h_t *view, const view_fhandle_t *object, size_t size, char *buffer);
};

// view_cltxt and view_cltxt_pname: the value is the handle's first word, the flag set.
template <tbs_status_t (*Call)(view_clnt_h_t *, const view_fhandle_t *, size_t, u_int *, char *, int *)>
tbs_status_t run_cleartext(view_clnt_h_t *view, const view_fhandle_t *object, size_t size, char *buffer) {
    u_int value = 0;
    int flag = 0;
    const tbs_status_t status = Call(view, object, size, &value, buffer, &flag);
    if (status == TBS_ST_OK) {
        EXPECT_EQ(value, object->words[0]);
        EXPECT_EQ(flag, 1);
    }
    return status;
}

const TextCall kTextCalls[] = {
    {"readlink", 29, "..\\target",
     [](view_clnt_h_t *view, const view_fhandle_t *object, size_t size, char *buffer) {
         u_int value = 0;
         const tbs_status_t status = view_readlink(view, object, size, &value, buffer);
         if (status == TBS_ST_OK) {
             EXPECT_EQ(value, 1u);
         }
         return status;
     }},
    {"cltxt", 12, "/vobstore/fixture.vbs/c/cdft/2a/1f/main.c", run_cleartext<view_cltxt>},
    {"cltxt_pname", 17, "/vobstore/fixture.vbs/c/cdft/2a/1f/main.c", run_cleartext<view_cltxt_pname>},
    {"gpath", 15, "\\src\\main.c",
     [](view_clnt_h_t *view, const view_fhandle_t *object, size_t size, char *buffer) {
         char ext[1024] = "";
         const tbs_status_t status = view_gpath(view, object, 1, size, buffer, sizeof ext, ext);
         if (status == TBS_ST_OK) {
             EXPECT_STREQ(ext, "@@\\main\\3");
         }
         return status;
     }},
};

TEST_F(ViewNames, TextsDecodeIntoTheCallersBufferAndNeverPastIt) {
    view_clnt_h_t *view = view_at(6, "10");
    ASSERT_NE(view, nullptr);
    const view_fhandle_t object = fhandle(9);
    for (const TextCall &call : kTextCalls) {
        SCOPED_TRACE(call.name);
        control().reset_calls();
        char buffer[1024];
        // Filling with 'x' shows which bytes a call writes.
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_EQ(call.run(view, &object, sizeof buffer, buffer), TBS_ST_OK);
        EXPECT_STREQ(buffer, call.text);

        // A reply longer than the buffer fails to decode: nothing is written past the buffer.
        char small[48];
        std::memset(small, 'x', sizeof small);
        // The next reply for this procedure is made too long to decode into the buffer.
        control().inject(standin::Fault::oversize(VIEW_PROGRAM, call.procedure, 1));
        EXPECT_NE(call.run(view, &object, 32, small), TBS_ST_OK);
        EXPECT_EQ(std::string(small + 32, 16), std::string(16, 'x'));
        control().clear_faults();

        // No room even for the empty text: refused before anything is sent.
        EXPECT_EQ(call.run(view, &object, 0, small), TBS_ST_INVALID_ARG);
        // Two sends, the good one and the oversized one; the size-0 call is not sent.
        EXPECT_EQ(calls(call.procedure), 2u);
        // If the oversized reply marked the shared connection broken, a new handle is opened for
        // the next call.
        if (view->shared->broken.load()) {
            view_free_handle(view);
            view = view_at(6, "10");
            ASSERT_NE(view, nullptr);
        }
    }
    view_free_handle(view);
}

}  // namespace
