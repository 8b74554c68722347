// Object-selector resolution on the stand-ins: selectors of every family, the wanted kind and
// VOB checks, lazy resolution, universal selectors in batches and sibling replicas' VOBs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_replica_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/vob_resolve_sel.h"
#include "xdrlib/locd.h"

namespace {

using ::testing::HasSubstr;

// The key handed to db_calls, which counts the calls made under it since the last reset_calls; the
// batch test expects 3 of them for 250 selectors of one VOB, and 0 when one selector names another
// VOB.
constexpr u_int kOidsToDbids = 348;

// Runs each test against a VOB session whose database feature level is Level, with two replicas
// and a second VOB available. SetUp creates the label type REL1 and an activity A, and looks up
// replica2. It then adds a replica object named sib, whose oid is made from the uuid of replica(1)
// and which is served from the fixture's host. The activity's meta type depends on Level, so the
// level-6 and level-7 aliases below search different object families and print different
// availability messages.
template <int Level>
class ResolveSel : public vobtest::VobSessionTest {
protected:
    // Two replicas give replica2 and replica(1) for the sibling tests; other_vob is what lets
    // open_other_vob give a second handle for the wanted-VOB and batch tests.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.two_replicas = true;
        options.other_vob = true;
        return options;
    }
    std::map<std::string, std::string> switches() const override {
        return {{"db.feature_level", std::to_string(Level)}};
    }
    void SetUp() override {
        VobSessionTest::SetUp();
        rel1_ = make(VOB_MTYPE_LABEL_TYPE, "REL1");
        // At level 7 and above the activity is made as a change-set activity; below that it uses
        // the older activity type, which the level-6 test expects resolution to search.
        activity_ = make(Level >= 7 ? VOB_MTYPE_CSET_ACTIVITY : VOB_MTYPE_ACTIVITY, "A");
        ASSERT_EQ(map_obj_resolve_name(vobh_, VOB_MTYPE_REPLICA, "replica2", &replica2_), TBS_ST_OK);
        // The sibling as the replicas of a family know each other: its object's oid is its uuid.
        tbs_oid_t sibling_oid{};
        // Deriving the oid from replica(1)'s uuid is what lets vob_resolve_remote_replica reach
        // that replica: the handle it returns reports this same uuid.
        tbs_uuid_to_oid(&replica(1).uuid, &sibling_oid);
        in_trans([&](db_db_h_t token) {
            EXPECT_EQ(db_obj_create(token, &sibling_oid, VOB_MTYPE_REPLICA, "sib", 0, 0, nullptr, &sibling_), DB_OK);
        });
        // The sibling starts out reachable; the unreachable-replica test changes its host and puts
        // this value back after each case.
        set_replica_host(host_.c_str());
        // Clears the database call counts so that setup's own calls do not show up in a test's
        // db_calls.
        control().reset_calls();
    }

    // A named object made through the database.
    tbs_dbid_t make(vob_mtype_t mtype, const char *name) {
        // Stays 0 if the create fails, because EXPECT lets the test go on with that value.
        tbs_dbid_t dbid = 0;
        in_trans([&](db_db_h_t token) {
            EXPECT_EQ(db_obj_create(token, nullptr, mtype, name, 0, 0, nullptr, &dbid), DB_OK);
        });
        return dbid;
    }
    // Runs body inside one write transaction on the main area. An ASSERT failure returns only from
    // in_trans: if the start fails, the body and the end are skipped and the calling test goes on.
    template <class F>
    void in_trans(F &&body) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        body(token);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
    // Sets the sibling replica's host and leaves the second field 0; the cast is needed because
    // the info struct holds a non-const char pointer.
    void set_replica_host(const char *host) {
        in_trans([&](db_db_h_t token) {
            vob_replica_info_t info{const_cast<char *>(host), 0};
            EXPECT_EQ(db_replica_set_info(token, sibling_, &info), DB_OK);
        });
    }
    // The text of an object's oid, for "oid:" selectors. The std::string is built in the return
    // statement, while the local buffer still exists.
    std::string oid_text(tbs_dbid_t dbid) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh_, dbid, &oid), TBS_ST_OK);
        char text[TBS_ID_STR_SIZE];
        return tbs_oid_to_str(&oid, text);
    }
    // The VOB family uuid, taken from the VOB's oid, as text for "vobuuid:" selectors and
    // "@vobuuid:" VOB parts.
    std::string family_uuid_text() {
        tbs_uuid_t family{};
        tbs_oid_to_uuid(&vob_oid_, &family);
        char text[TBS_ID_STR_SIZE];
        return tbs_uuid_to_str(&family, text);
    }

    tbs_dbid_t rel1_ = 0;
    tbs_dbid_t activity_ = 0;
    tbs_dbid_t replica2_ = 0;
    tbs_dbid_t sibling_ = 0;  // replica2 under its uuid, served from the fixture's host
};
using ResolveSelLevel7 = ResolveSel<7>;
using ResolveSelLevel6 = ResolveSel<6>;

// Every output of one vob_resolve_general call except the element, plus whatever was printed as
// errors during that call.
struct Outcome {
    tbs_status_t status = TBS_ST_OK;
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t dbid = 0;
    int mtype = -1;
    int kind = -1;
    std::string name;
    std::string err;
};

// The printed errors are exactly the one expected (none for an empty text).
void expect_error(const std::string &err, const std::string &message, const std::string &label) {
    // An empty expected message means nothing may be printed. Otherwise the whole captured text
    // must equal the one prefixed message, so an extra message also fails.
    if (message.empty()) {
        EXPECT_EQ(err, "") << label;
    } else {
        EXPECT_EQ(err, "vobstorlib_tests: Error: " + message) << label;
    }
}

// Captures printed errors only for this one call, so each Outcome holds just its own messages. The
// element output is passed as null, so it is never asked for.
Outcome resolve(const std::string &text, int wanted_kind, vob_vob_h_t wanted, int flags) {
    hvtest::Messages messages;
    Outcome out;
    char name[1024] = "";
    out.status = vob_resolve_general(text.c_str(), wanted_kind, wanted, flags, &out.vobh, &out.dbid, nullptr,
                                     &out.mtype, &out.kind, sizeof name, name);
    out.name = name;
    out.err = messages.err;
    return out;
}

// Walks one table through vob_resolve_general with the fixture's VOB wanted. QUIET turns a
// not-found failure into TBS_ST_NOT_FOUND with no message. SILENT drops messages, giving
// TBS_ST_NOT_FOUND for a missing dbid but keeping TBS_ST_FAILED for a wrong kind. ANY_KIND accepts
// a kind other than the wanted one. "felem" still prints its message under SILENT. The kind is
// checked on every case, so it must be reported even when resolution fails.
TEST_F(ResolveSelLevel7, SelectorsOfEveryFamilyInTheWantedVob) {
    // The objects that the "wko:9" and "vobuuid:" cases must give, read through the map layer
    // rather than through a selector.
    tbs_dbid_t latest = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 9, &latest), TBS_ST_OK);
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 1, &vob_object), TBS_ST_OK);
    tbs_dbid_t pool = 0;
    ASSERT_EQ(map_obj_resolve_name(vobh_, VOB_MTYPE_POOL, "sdft", &pool), TBS_ST_OK);
    // A dbid of 0, an mtype of -1 and a null name leave that output unchecked; an empty message
    // means nothing may be printed.
    struct Case {
        std::string text;
        int wanted_kind;
        int flags;
        tbs_status_t status;
        tbs_dbid_t dbid;  // 0: not checked
        int mtype;        // -1: not checked
        int kind;
        const char *name;  // null: not checked
        const char *message;
    };
    // "dbid:0x10" is read as hexadecimal and gives dbid 16; "dbid:99999" parses but names no
    // object, so it fails as not a vob object.
    const Case cases[] = {
        {"lbtype:REL1", 0, 0, TBS_ST_OK, rel1_, 20, 11, "REL1", ""},
        {"REL1", 11, 0, TBS_ST_OK, rel1_, 20, 11, "REL1", ""},
        {"lbtype:REL1", 9, 0, TBS_ST_FAILED, 0, -1, 11, nullptr, "Unexpected object selector kind: \"lbtype:REL1\".\n"},
        {"lbtype:REL1", 9, VOB_RESOLVE_SILENT, TBS_ST_FAILED, 0, -1, 11, nullptr, ""},
        {"lbtype:REL1", 9, VOB_RESOLVE_ANY_KIND, TBS_ST_OK, rel1_, 20, 11, nullptr, ""},
        {"lbtype:NOPE", 0, 0, TBS_ST_FAILED, 0, -1, 11, nullptr, "Label type not found: \"NOPE\".\n"},
        {"lbtype:NOPE", 0, VOB_RESOLVE_QUIET, TBS_ST_NOT_FOUND, 0, -1, 11, nullptr, ""},
        {"dbid:0x10", 0, 0, TBS_ST_OK, 16, -1, 3, nullptr, ""},
        {"dbid:abc", 0, 0, TBS_ST_FAILED, 0, -1, 3, nullptr, "Invalid dbid: \"abc\".\n"},
        {"dbid:99999", 0, 0, TBS_ST_FAILED, 0, -1, 3, nullptr, "Not a vob object: \"99999\".\n"},
        {"dbid:99999", 0, VOB_RESOLVE_SILENT, TBS_ST_NOT_FOUND, 0, -1, 3, nullptr, ""},
        {"wko:9", 0, 0, TBS_ST_OK, latest, 20, 40, "LATEST", ""},
        {"wko:x", 0, 0, TBS_ST_FAILED, 0, -1, 40, nullptr, "Invalid well-known object id: \"x\".\n"},
        {"oid:" + oid_text(rel1_), 0, 0, TBS_ST_OK, rel1_, 20, 2, "REL1", ""},
        {"oid:junk", 0, 0, TBS_ST_FAILED, 0, -1, 2, nullptr, "Invalid object id: \"junk\".\n"},
        {"felem:x", 0, VOB_RESOLVE_SILENT, TBS_ST_FAILED, 0, -1, 27, nullptr,
         "Object selectors with kind \"felem\" are not yet supported\n"},
        {"policy:P", 0, 0, TBS_ST_FAILED, 0, -1, 44, nullptr,
         "\"policy\" objects are not available at VOB feature level 7.\n"},
        {"activity:A", 0, 0, TBS_ST_OK, activity_, 38, 18, "A", ""},
        {"stream:A", 0, 0, TBS_ST_FAILED, 0, -1, 36, nullptr, "Stream not found: \"A\".\n"},
        {"replica:replica2", 0, 0, TBS_ST_OK, replica2_, 24, 14, nullptr, ""},
        {"replica:nowhere", 0, 0, TBS_ST_FAILED, 0, -1, 14, nullptr, "Replica not found: \"nowhere\".\n"},
        {"pool:sdft", 0, 0, TBS_ST_OK, pool, 12, 6, nullptr, ""},
        {"pool:none", 0, VOB_RESOLVE_QUIET, TBS_ST_NOT_FOUND, 0, -1, 6, nullptr, ""},
        {"hlink:Merge@99999", 0, 0, TBS_ST_FAILED, 0, -1, 5, nullptr, "Hyperlink not found: \"Merge@99999\".\n"},
        {"hlink:Merge", 0, 0, TBS_ST_FAILED, 0, -1, 5, nullptr, "Invalid hyperlink identifier: \"Merge\".\n"},
        {"vobuuid:" + family_uuid_text(), 4, 0, TBS_ST_OK, vob_object, 1, 42, nullptr, ""},
        {"vobuuid:junk", 4, 0, TBS_ST_FAILED, 0, -1, 42, nullptr, "Invalid uuid: \"junk\".\n"},
    };
    for (const Case &c : cases) {
        const Outcome out = resolve(c.text, c.wanted_kind, vobh_, c.flags);
        EXPECT_EQ(out.status, c.status) << c.text;
        EXPECT_EQ(out.kind, c.kind) << c.text;
        expect_error(out.err, c.message, c.text);
        // Each case, failing or not, must leave no transaction open on the VOB.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.text;
        // A failed resolution must leave the VOB handle null; the other outputs are not checked in
        // that case.
        if (c.status != TBS_ST_OK) {
            EXPECT_EQ(out.vobh, nullptr) << c.text;
            continue;
        }
        EXPECT_EQ(out.vobh, vobh_) << c.text;
        if (c.dbid != 0) {
            EXPECT_EQ(out.dbid, c.dbid) << c.text;
        }
        if (c.mtype >= 0) {
            EXPECT_EQ(out.mtype, c.mtype) << c.text;
        }
        if (c.name != nullptr) {
            EXPECT_EQ(out.name, c.name) << c.text;
        }
    }
}

// At feature level 6, "activity:" finds the object made as VOB_MTYPE_ACTIVITY, and the policy
// message names level 6.
TEST_F(ResolveSelLevel6, ActivitiesAreLookedUpAmongTheOlderMetaType) {
    const Outcome out = resolve("activity:A", 0, vobh_, 0);
    ASSERT_EQ(out.status, TBS_ST_OK) << out.err;
    EXPECT_EQ(out.dbid, activity_);
    EXPECT_EQ(out.mtype, VOB_MTYPE_ACTIVITY);
    EXPECT_THAT(resolve("policy:P", 0, vobh_, 0).err,
                HasSubstr("\"policy\" objects are not available at VOB feature level 6."));
}

// With no VOB wanted, the "@/vobs/test" part picks the fixture's VOB. When another VOB is wanted,
// the same text fails unless VOB_RESOLVE_ANY_VOB lifts the check.
TEST_F(ResolveSelLevel7, TheVobPartNamesTheVobAndAnotherWantedVobIsRefused) {
    const Outcome tagged = resolve("lbtype:REL1@/vobs/test", 0, nullptr, 0);
    ASSERT_EQ(tagged.status, TBS_ST_OK) << tagged.err;
    EXPECT_EQ(tagged.vobh, vobh_);
    EXPECT_EQ(tagged.dbid, rel1_);
    EXPECT_EQ(tagged.mtype, VOB_MTYPE_LABEL_TYPE);
    EXPECT_EQ(tagged.kind, 11);

    const vob_vob_h_t other = open_other_vob();
    const Outcome refused = resolve("lbtype:REL1@/vobs/test", 0, other, 0);
    EXPECT_EQ(refused.status, TBS_ST_FAILED);
    expect_error(refused.err, "Object is in unexpected VOB: \"lbtype:REL1@/vobs/test\".\n", "wanted other");
    EXPECT_EQ(resolve("lbtype:REL1@/vobs/test", 0, other, VOB_RESOLVE_ANY_VOB).status, TBS_ST_OK);
}

// With the dbid, meta-type and element outputs all null, a selector for a missing label type still
// succeeds: its VOB, kind and name come from the text alone, and a text without a VOB part reports
// "." as that part. Asking for the element makes the object be looked up, so the same text then
// fails.
TEST_F(ResolveSelLevel7, OnlyTheOutputsAskedForAreResolved) {
    hvtest::Messages messages;
    vob_vob_h_t found = nullptr;
    int kind = 0;
    char name[64];
    char vob_part[64];
    // The label type does not exist: without dbid, meta type or element nothing looks it up.
    ASSERT_EQ(vob_resolve_general_parsed("lbtype:NOPE", 0, vobh_, 0, 0, &found, nullptr, nullptr, nullptr, &kind,
                                         sizeof name, name, sizeof vob_part, vob_part),
              TBS_ST_OK);
    EXPECT_EQ(found, vobh_);
    EXPECT_EQ(kind, 11);
    EXPECT_STREQ(name, "NOPE");
    EXPECT_STREQ(vob_part, ".");
    EXPECT_EQ(messages.err, "");
    tbs_dbid_t element = 77;
    EXPECT_EQ(vob_resolve_general("lbtype:NOPE", 0, vobh_, VOB_RESOLVE_QUIET, nullptr, nullptr, &element, nullptr,
                                  nullptr, 0, nullptr),
              TBS_ST_NOT_FOUND)
        << "an element asked for needs the object";
    // "REL1" with its terminator needs 5 bytes, more than the 3 given, so the name output is
    // refused as too long.
    char small[3];
    EXPECT_EQ(vob_resolve_general("lbtype:REL1", 0, vobh_, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  sizeof small, small),
              TBS_ST_NAME_TOO_LONG);
}

// A "login:" name is matched among the user objects' per-domain entries for the domain named in
// the host configuration file. Here the domain object's info carries that same domain name, and
// the user's one entry ties login "jd" to that domain object. A missing login fails with a
// message, or is quietly not found under QUIET.
TEST_F(ResolveSelLevel7, LoginNamesAreUsersOfTheCurrentDomain) {
    std::filesystem::create_directories(standins().home() + "/config");
    std::ofstream(standins().home() + "/config/host") << "domain=corp.example\n";
    const tbs_dbid_t domain = make(VOB_MTYPE_DOMAIN, "corp");
    const tbs_dbid_t user = make(VOB_MTYPE_USER, "jdoe");
    in_trans([&](db_db_h_t token) {
        const vob_domain_info_t domain_info{const_cast<char *>("corp.example")};
        EXPECT_EQ(db_domain_set_info(token, domain, &domain_info), DB_OK);
        vob_user_domain_entry_t entry{domain, const_cast<char *>("jd"), const_cast<char *>("S-1-22-1-1000")};
        vob_user_info_t info{const_cast<char *>("J. Doe"), const_cast<char *>(""), 1, &entry};
        EXPECT_EQ(db_user_set_info(token, user, &info), DB_OK);
    });
    const Outcome found = resolve("login:jd", 0, vobh_, 0);
    ASSERT_EQ(found.status, TBS_ST_OK) << found.err;
    EXPECT_EQ(found.dbid, user);
    EXPECT_EQ(found.mtype, VOB_MTYPE_USER);

    const Outcome missing = resolve("login:nobody", 0, vobh_, 0);
    EXPECT_EQ(missing.status, TBS_ST_FAILED);
    expect_error(missing.err, "User object for login name \"nobody\" not found.\n", "login");
    const Outcome quiet = resolve("login:nobody", 0, vobh_, VOB_RESOLVE_QUIET);
    EXPECT_EQ(quiet.status, TBS_ST_NOT_FOUND);
    EXPECT_EQ(quiet.err, "");
}

// The 250 oid selectors share one "@vobuuid:" part and cycle through three objects, so selector i
// must give objects[i % 3], and the whole batch is converted in 3 database calls. A count of 0
// succeeds and sets the found handle to null. When one selector names another VOB, the call fails
// before converting anything, prints that selector unless SILENT is given, and leaves the handle
// null.
TEST_F(ResolveSelLevel7, UniversalSelectorsAreConvertedInBatchesOfOneVob) {
    const std::string vob_part = "@vobuuid:" + family_uuid_text();
    const tbs_dbid_t objects[] = {rel1_, activity_, replica2_};
    std::vector<std::string> texts;
    for (int i = 0; i < 250; ++i) texts.push_back("oid:" + oid_text(objects[i % 3]) + vob_part);
    std::vector<const char *> selectors;
    for (const std::string &text : texts) selectors.push_back(text.c_str());
    // Resets the counts after the oid_text lookups, so that only the calls of
    // vob_resolve_univ_selectors are counted.
    control().reset_calls();

    vob_vob_h_t found = nullptr;
    std::vector<tbs_dbid_t> dbids(250);
    ASSERT_EQ(vob_resolve_univ_selectors(selectors.data(), 0, 250, &found, dbids.data()), TBS_ST_OK);
    EXPECT_EQ(found, vobh_);
    EXPECT_EQ(db_calls(kOidsToDbids), 3u);
    for (int i = 0; i < 250; ++i) {
        ASSERT_EQ(dbids[static_cast<size_t>(i)], objects[i % 3]) << i;
    }

    // Preset to a non-null handle so the check shows that a zero count clears it.
    found = vobh_;
    EXPECT_EQ(vob_resolve_univ_selectors(selectors.data(), 0, 0, &found, dbids.data()), TBS_ST_OK);
    EXPECT_EQ(found, nullptr);

    // A selector of another VOB (kept open, to be closed with the others): nothing is converted.
    open_other_vob();
    tbs_uuid_t other_family{};
    tbs_oid_to_uuid(&other_vob_oid_, &other_family);
    char other_text[TBS_ID_STR_SIZE];
    const std::string stranger =
        "oid:" + oid_text(rel1_) + "@vobuuid:" + tbs_uuid_to_str(&other_family, other_text);
    // Only the second selector changes. stranger lives to the end of the test, so this pointer
    // stays valid for both calls below.
    selectors[1] = stranger.c_str();
    control().reset_calls();
    struct Case {
        int flags;
        const char *message;
    };
    for (const Case c : {Case{0, "Object is in unexpected VOB: \""}, Case{VOB_RESOLVE_SILENT, ""}}) {
        hvtest::Messages messages;
        EXPECT_EQ(vob_resolve_univ_selectors(selectors.data(), c.flags, 250, &found, dbids.data()), TBS_ST_FAILED);
        EXPECT_EQ(found, nullptr);
        expect_error(messages.err, c.message[0] == '\0' ? "" : c.message + stranger + "\".\n", "univ");
    }
    EXPECT_EQ(db_calls(kOidsToDbids), 0u);
}

// vob_resolve_remote_replica opens the VOB of the sibling replica object. A "sibrep:" selector
// with wanted kind 4 gives that same handle when only the VOB and kind are asked for. Asking for
// the object as well fails with the unsupported-kind message, even under SILENT.
TEST_F(ResolveSelLevel7, ASiblingReplicaGivesTheHandleOfItsOwnVob) {
    vob_vob_h_t remote = nullptr;
    ASSERT_EQ(vob_resolve_remote_replica(vobh_, sibling_, 0, &remote), TBS_ST_OK);
    ASSERT_NE(remote, nullptr);
    keep(remote);
    tbs_uuid_t uuid{};
    ASSERT_EQ(map_get_replica_uuid(remote, &uuid), TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &replica(1).uuid));

    // Where a VOB is wanted the selector names the sibling's VOB; it names no object.
    vob_vob_h_t found = nullptr;
    int kind = 0;
    ASSERT_EQ(vob_resolve_general("sibrep:sib@/vobs/test", 4, nullptr, 0, &found, nullptr, nullptr, nullptr, &kind, 0,
                                  nullptr),
              TBS_ST_OK);
    EXPECT_EQ(found, remote);
    EXPECT_EQ(kind, 43);
    const Outcome object = resolve("sibrep:sib@/vobs/test", 4, nullptr, VOB_RESOLVE_SILENT);
    EXPECT_EQ(object.status, TBS_ST_FAILED);
    expect_error(object.err, "Object selectors with kind \"sibrep\" are not yet supported\n", "sibrep object");
}

// Each case breaks the sibling in one way, then calls vob_resolve_remote_replica both quietly and
// not. The status is the same either way, the handle is cleared, and only the non-quiet call
// prints. After each case the sibling's info and host are set back, so the next case starts from a
// reachable replica.
TEST_F(ResolveSelLevel7, ASiblingReplicaThatCannotBeReachedIsReported) {
    struct Case {
        const char *what;
        std::function<void()> arrange;
        tbs_status_t status;
        std::string message;
    };
    const std::string reason = tbs_strerror(TBS_ST_REPLICA_NOT_CONNECTED);
    const Case cases[] = {
        {"not connected",
         [&] { in_trans([&](db_db_h_t token) { EXPECT_EQ(db_obj_set_info(token, sibling_, 0x1000), DB_OK); }); },
         TBS_ST_REPLICA_NOT_CONNECTED, "Replica \"sib\" is not connected: " + reason + "\n"},
        {"unknown host", [&] { set_replica_host("nohost"); }, TBS_ST_NOT_FOUND,
         "Unable to find host \"nohost\" (server host for replica \"sib\"), please check hostname for replica\n"},
        {"broker down",
         [&] {
             // Marks the broker as not running in the locd host record for the fixture's host,
             // which is where the sibling is served from.
             locd_host_info_t info{};
             ASSERT_EQ(locd_hostinfo(host_.c_str(), &info), TBS_ST_OK);
             info.broker_running = 0;
             ASSERT_EQ(locd_set_host(&info), TBS_ST_OK);
         },
         TBS_ST_COMM_FAILURE,
         "Helvane not running on host \"" + host_ + "\" (server host for replica \"sib\")\n"},
    };
    for (const Case &c : cases) {
        c.arrange();
        for (const int quiet : {0, 1}) {
            hvtest::Messages messages;
            // Preset to a live handle so the check proves that the failure clears it.
            vob_vob_h_t remote = vobh_;
            EXPECT_EQ(vob_resolve_remote_replica(vobh_, sibling_, quiet, &remote), c.status) << c.what;
            EXPECT_EQ(remote, nullptr) << c.what;
            expect_error(messages.err, quiet ? "" : c.message, c.what);
        }
        // Back to a reachable replica for the next case.
        in_trans([&](db_db_h_t token) { EXPECT_EQ(db_obj_set_info(token, sibling_, 0), DB_OK); });
        set_replica_host(host_.c_str());
    }
}

}  // namespace
