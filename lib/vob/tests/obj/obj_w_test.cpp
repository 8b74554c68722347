// The writes every object kind shares: creation under a given oid with its events and the
// caches seeded, the refusals of creation and deletion, events in both record forms, and
// the one-field writes with their caches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/sysutl.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"

namespace {

using ::testing::HasSubstr;
using vobtest::ObjRelTest;

// Call numbers read through db_calls. Most tests expect zero of them when an answer must come from
// a cache.
constexpr u_int kGetOid = 19;
constexpr u_int kGetInfo = 328;
constexpr u_int kGetInfoQuick = 475;
constexpr u_int kGetFstat = 332;
constexpr u_int kGetMtype = 43;
// SetUp gives the server clock this second with 500000 microseconds, so the server reads
// kServerTime.5.
constexpr long kServerTime = 1'700'100'000;
// The op expected on the creation event of a label type.
constexpr vob_op_t kOpMktype = 5;

// The fixture runs at feature level 7 with all caches enabled. It creates objects under fresh oids
// with the prepared event_.
class ObjWrite : public ObjRelTest {
protected:
    // Level 7 keeps event microseconds. ObjWriteLegacy drops to 6 to show them lost.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "7"}}; }

    void SetUp() override {
        ObjRelTest::SetUp();
        // Caches are on so the tests can show reads answered without database calls.
        ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_ENABLE, 0), TBS_ST_OK);
        control().set_personality("vobsvr.time", std::to_string(kServerTime) + ".500000");
        event_.area = STG_AREA_HEAP;
        // An hour behind the server clock, inside the one-day window that would add an import
        // event.
        event_.time.tv_sec = kServerTime - 3600;
        event_.time.tv_usec = 250;
        event_.login_name = const_cast<char *>("ann");
        event_.group_name = const_cast<char *>("dev");
        event_.host_name = const_cast<char *>("hvhost1");
        event_.comment = const_cast<char *>("made");
        // Counts are zeroed so the setup's own calls are not counted.
        control().reset_calls();
    }

    static bool same(const tbs_oid_t &a, const tbs_oid_t &b) { return tbs_oid_eq(&a, &b) != 0; }
    // A newly generated uuid turned into an oid, so each call gives an oid that nothing in the
    // database holds yet.
    static tbs_oid_t fresh_oid() {
        tbs_uuid_t uuid;
        tbs_uuid_gen(&uuid);
        tbs_oid_t oid{};
        tbs_uuid_to_oid(&uuid, &oid);
        return oid;
    }

    // The events of object, newest first.
    std::vector<vob_event_info_t> events_of(tbs_dbid_t object) {
        // Only the first batch of up to eight events is read. If a cursor is left open it is
        // closed, so later events are dropped. Strings land in area_.
        ob_cursor_t *cursor = nullptr;
        vob_event_info_t events[8] = {};
        int count = 0;
        EXPECT_EQ(obj_next_events(vobh_, object, 1, area_, &cursor, 8, events, &count), TBS_ST_OK);
        if (cursor != nullptr) ob_cursor_close(vobh_, &cursor);
        return {events, events + count};
    }

    tbs_dbid_t create(vob_mtype_t mtype, const char *name, const tbs_fstat_db_t *fstat = nullptr,
                      tbs_dbid_t master = 0) {
        const tbs_oid_t oid = fresh_oid();
        tbs_dbid_t dbid = 0;
        // The creation must succeed. No event dbid is asked for.
        EXPECT_EQ(obj_create_with_oid(vobh_, &oid, name, mtype, 0, master, &event_, fstat, &dbid, nullptr), TBS_ST_OK);
        return dbid;
    }

    void TearDown() override {
        // area_ holds the strings of events read back, so it is deleted before the fixture goes.
        stg_delete_area(area_);
        ObjRelTest::TearDown();
    }

    vob_event_info_t event_{};
    // Made with the fixture and deleted in TearDown.
    stg_area_t area_ = stg_create_area(1024);
};

TEST_F(ObjWrite, ACreatedObjectHasItsIdentityMasterStatusAndCreationEventAndIsCached) {
    const tbs_oid_t oid = fresh_oid();
    tbs_fstat_db_t fstat{};
    fstat.mode = 0644;
    fstat.owner = CREDUTL_SID_NOBODY;
    fstat.group = CREDUTL_SID_NOBODY;
    // These three words are nonzero so that the stored fstat can show they are written as 0.
    fstat.first_time_word = 7;
    fstat.spare3 = 8;
    fstat.spare4 = 9;
    // The local replica is passed as master and read back through map_get_master.
    const tbs_dbid_t local = wk(MAP_WKOBJ_LOCAL_REPLICA);
    tbs_dbid_t dbid = 0;
    tbs_dbid_t event = 0;
    ASSERT_EQ(obj_create_with_oid(vobh_, &oid, "d1", VOB_MTYPE_LABEL_TYPE, 0, local, &event_, &fstat, &dbid, &event),
              TBS_ST_OK);
    ASSERT_NE(dbid, 0u);
    EXPECT_NE(event, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    // Counts are zeroed so only the cache reads below are counted.
    control().reset_calls();

    tbs_oid_t cached_oid{};
    vob_mtype_t cached_mtype = 0;
    ASSERT_EQ(map_obj_get_oid(vobh_, dbid, &cached_oid), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_mtype(vobh_, dbid, &cached_mtype), TBS_ST_OK);
    EXPECT_TRUE(same(cached_oid, oid));
    EXPECT_EQ(cached_mtype, VOB_MTYPE_LABEL_TYPE);
    EXPECT_EQ(db_calls(kGetOid) + db_calls(kGetMtype) + db_calls(kGetInfo) + db_calls(kGetInfoQuick), 0u)
        << "a new object's oid and meta type are seeded in the caches";

    tbs_dbid_t found = 0;
    tbs_dbid_t master = 0;
    ASSERT_EQ(map_obj_oid_to_dbid(vobh_, &oid, &found), TBS_ST_OK);
    EXPECT_EQ(found, dbid);
    ASSERT_EQ(map_get_master(vobh_, dbid, &master), TBS_ST_OK);
    EXPECT_EQ(master, local);
    tbs_fstat_db_t stored{};
    // Read straight from the database, past the cache.
    write([&](db_db_h_t dbh) { ASSERT_EQ(db_obj_get_fstat_db(dbh, dbid, &stored), DB_OK); });
    EXPECT_EQ(stored.mode, 0644u);
    EXPECT_EQ(stored.first_time_word | stored.spare3 | stored.spare4, 0u) << "the server's own words go as 0";

    const auto events = events_of(dbid);
    ASSERT_EQ(events.size(), 1u) << "an event an hour old is no import";
    EXPECT_EQ(events[0].kind, VOB_EVKIND_CREATE);
    EXPECT_EQ(events[0].op, kOpMktype);
    EXPECT_STREQ(events[0].comment, "made");
    // At level 7 the event keeps its microseconds.
    EXPECT_EQ(events[0].time.tv_usec, 250);
}

// The server reads kServerTime.500000. An event exactly 86400.500000 seconds earlier is a day old
// and gets no import. 86400.499999 back is one microsecond more, so it does get one, as does
// 86401. An import comes first with op 0 and the current login, ahead of the creation.
TEST_F(ObjWrite, AnEventMoreThanADayOlderThanTheServerClockAddsAnImport) {
    struct Case {
        long age_sec;
        long usec;
        bool import;
    };
    const Case cases[] = {
        {86400, 500000, false},  // exactly a day
        {86400, 499999, true},   // a little more
        {86401, 500000, true},
    };
    int made = 0;
    for (const Case &c : cases) {
        event_.time.tv_sec = kServerTime - c.age_sec;
        event_.time.tv_usec = c.usec;
        // The names L1, L2 and L3 keep each creation distinct.
        const tbs_dbid_t dbid = create(VOB_MTYPE_LABEL_TYPE, ("L" + std::to_string(++made)).c_str());
        const auto events = events_of(dbid);
        ASSERT_EQ(events.size(), c.import ? 2u : 1u) << c.age_sec << "." << c.usec;
        if (c.import) {
            // Newest first, so the import is at index 0.
            EXPECT_EQ(events[0].kind, VOB_EVKIND_IMPORT);
            EXPECT_EQ(events[0].op, 0);
            EXPECT_STREQ(events[0].login_name, sysutl_myloginname());
            EXPECT_EQ(events[1].kind, VOB_EVKIND_CREATE);
        }
    }
}

TEST_F(ObjWrite, CreationRefusesBadArgumentsTakenOidsAndProcessObjectsOutsideAProcessVob) {
    const tbs_dbid_t existing = create(VOB_MTYPE_LABEL_TYPE, "taken");
    const tbs_oid_t taken = oid_of(existing);
    const tbs_oid_t fresh = fresh_oid();
    struct Case {
        const char *what;
        const tbs_oid_t *oid;
        vob_mtype_t mtype;
        bool with_event;
        tbs_status_t status;
        const char *message;  // null: nothing printed
    };
    // A missing oid or event, a derived object with an event, a taken oid, and a stream outside a
    // process VOB are each refused. A taken oid with a derived object returns TBS_ST_EXISTS
    // silently; the other cases print their message.
    const Case cases[] = {
        {"no oid", nullptr, VOB_MTYPE_LABEL_TYPE, true, TBS_ST_INVALID_ARG, "Invalid argument"},
        {"no event", &fresh, VOB_MTYPE_LABEL_TYPE, false, TBS_ST_INVALID_ARG, "Invalid argument"},
        {"derived object with an event", &fresh, VOB_MTYPE_DERIVED_OBJECT, true, TBS_ST_INVALID_ARG,
         "Invalid argument"},
        {"taken oid", &taken, VOB_MTYPE_LABEL_TYPE, true, TBS_ST_FAILED, "-- already exists."},
        {"derived object under a taken oid", &taken, VOB_MTYPE_DERIVED_OBJECT, false, TBS_ST_EXISTS, nullptr},
        {"stream outside a process VOB", &fresh, VOB_MTYPE_STREAM, true, TBS_ST_FAILED,
         "Unable to create stream in VOB \"/vobs/test\" because it is not a project VOB."},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        db_db_h_t token = nullptr;
        // A write transaction is opened around the call so the test can show that a failed
        // creation aborts it too.
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        // Preset to 99 so that the reset to 0 on failure can be seen.
        tbs_dbid_t dbid = 99;
        EXPECT_EQ(obj_create_with_oid(vobh_, c.oid, "x", c.mtype, 0, 0, c.with_event ? &event_ : nullptr, nullptr,
                                      &dbid, nullptr),
                  c.status)
            << c.what;
        EXPECT_EQ(dbid, 0u) << c.what;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.what << ": the caller's transaction is aborted too";
        // The test's token is then aborted as well.
        map_db_abort_trans(vobh_, &token);
        if (c.message != nullptr) {
            EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.what;
        } else {
            EXPECT_EQ(messages.err, "") << c.what;
        }
    }
    tbs_dbid_t found = 0;
    // Several cases used fresh, and none of them left an object under it.
    EXPECT_EQ(map_obj_oid_to_dbid(vobh_, &fresh, &found), TBS_ST_NOT_FOUND) << "nothing was made";
}

// The write fixture at feature level 6.
class ObjWriteLegacy : public ObjWrite {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "6"}}; }
};

// At level 6 both the creation and the modify event read back with 0 microseconds. The 90 set in
// event_.op wins over the 67 passed.
TEST_F(ObjWriteLegacy, BelowLevelSevenEventsLoseTheirMicrosecondsAndCallerOperationsStay) {
    const tbs_dbid_t dbid = create(VOB_MTYPE_LABEL_TYPE, "old");
    event_.op = 90;  // the caller's own operation, kept over the one passed
    ASSERT_EQ(obj_add_event(vobh_, dbid, VOB_EVKIND_MODIFY, 67, 0, &event_, nullptr), TBS_ST_OK);
    const auto events = events_of(dbid);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].op, 90);
    EXPECT_EQ(events[0].kind, VOB_EVKIND_MODIFY);
    EXPECT_EQ(events[1].op, kOpMktype);
    for (const auto &event : events) EXPECT_EQ(event.time.tv_usec, 0);
}

// EVENT_COMMENT_APPEND joins event_'s comment "made" and the given text with a newline, giving
// "made\nDestroyed.". The passed op 82 is kept.
TEST_F(ObjWrite, CommentsCombineInTheEventsAreaAndAMissingEventInfoIsRefused) {
    const tbs_dbid_t domain = create(VOB_MTYPE_LABEL_TYPE, "commented");
    ASSERT_EQ(obj_add_event_com(vobh_, domain, VOB_EVKIND_DESTROY_SUBOBJ, 82, 0, &event_, "Destroyed.",
                                EVENT_COMMENT_APPEND, nullptr),
              TBS_ST_OK);
    const auto events = events_of(domain);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_STREQ(events[0].comment, "made\nDestroyed.");
    EXPECT_EQ(events[0].op, 82);

    // A copy whose area is STG_AREA_NULL is refused when a comment is given.
    vob_event_info_t database_owned = event_;
    database_owned.area = STG_AREA_NULL;
    EXPECT_EQ(obj_add_event_com(vobh_, domain, VOB_EVKIND_MODIFY, 0, 0, &database_owned, "x", 1, nullptr),
              TBS_ST_INVALID_ARG);
    // A null event info is refused as well.
    EXPECT_EQ(obj_add_event_elem(vobh_, domain, 0, VOB_EVKIND_MODIFY, 0, 0, nullptr, nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(ObjWrite, DeletionRefusesPredefinedObjectsAndObjectsWithContents) {
    const tbs_dbid_t plain = create(VOB_MTYPE_LABEL_TYPE, "gone");
    // A plain label type deletes, and obj_exists then reports 0.
    ASSERT_EQ(obj_delete(vobh_, plain, &event_), TBS_ST_OK);
    int exists = 1;
    ASSERT_EQ(obj_exists(vobh_, plain, &exists), TBS_ST_OK);
    EXPECT_EQ(exists, 0);

    const tbs_dbid_t predefined = wk(9);  // LATEST
    // Flagged predefined so that deletion must refuse it.
    ASSERT_EQ(obj_set_flag(vobh_, predefined, OBJ_FLAG_PREDEFINED, 1), TBS_ST_OK);
    // An element whose main branch is sprouted straight in the database, so it has contents.
    const tbs_dbid_t element = add_object(VOB_MTYPE_FILE_ELEM);
    const tbs_dbid_t branch = add_object(VOB_MTYPE_BRANCH, nullptr, wk(3));
    write([&](db_db_h_t dbh) { ASSERT_EQ(db_elem_sprout_main_branch(dbh, element, branch), DB_OK); });
    struct Case {
        const char *what;
        tbs_dbid_t object;
        const char *message;
    };
    const Case cases[] = {
        {"predefined label type", predefined, "Cannot delete a predefined object."},
        {"element with a main branch", element, "Internal error"},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        // Each refusal fails, prints its message and leaves the object in place.
        EXPECT_EQ(obj_delete(vobh_, c.object, &event_), TBS_ST_FAILED) << c.what;
        EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.what;
        ASSERT_EQ(obj_exists(vobh_, c.object, &exists), TBS_ST_OK);
        EXPECT_EQ(exists, 1) << c.what;
    }
}

TEST_F(ObjWrite, FieldWritesKeepTheCachesInStep) {
    const tbs_dbid_t dbid = create(VOB_MTYPE_LABEL_TYPE, "fields");
    // Sets the bits 0x43, then clears the mask 0x3, which leaves 0x40.
    ASSERT_EQ(obj_set_flag(vobh_, dbid, 0x3u | 0x40u, 1), TBS_ST_OK);
    ASSERT_EQ(obj_set_flag(vobh_, dbid, 0x3u, 0), TBS_ST_OK);
    control().reset_calls();
    vob_object_flags_t flags = 0;
    ASSERT_EQ(map_obj_get_flags(vobh_, dbid, &flags), TBS_ST_OK);
    EXPECT_EQ(flags, 0x40u) << "mask 0x3 cleared, the other bit kept";
    EXPECT_EQ(db_calls(kGetInfo) + db_calls(kGetInfoQuick), 0u) << "the new word comes from the cache";

    tbs_fstat_db_t fstat{};
    fstat.mode = 0600;
    // spare3 is written as 5 but reads back 0 from the cache, as at creation.
    fstat.spare3 = 5;
    fstat.owner = CREDUTL_SID_NOBODY;
    fstat.group = CREDUTL_SID_NOBODY;
    ASSERT_EQ(obj_set_fstat_db(vobh_, dbid, &fstat), TBS_ST_OK);
    control().reset_calls();
    tbs_fstat_db_t cached{};
    ASSERT_EQ(map_obj_get_fstat_db_no_perm(vobh_, dbid, &cached), TBS_ST_OK);
    EXPECT_EQ(cached.mode, 0600u);
    EXPECT_EQ(cached.spare3, 0u);
    EXPECT_EQ(db_calls(kGetFstat), 0u);

    vob_mtype_t mtype = 0;
    // The first read fills the meta-type cache. The read after obj_set_mtype must then show the
    // new type, not the cached one.
    ASSERT_EQ(map_obj_get_mtype(vobh_, dbid, &mtype), TBS_ST_OK);
    ASSERT_EQ(obj_set_mtype(vobh_, dbid, VOB_MTYPE_USER), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_mtype(vobh_, dbid, &mtype), TBS_ST_OK);
    EXPECT_EQ(mtype, VOB_MTYPE_USER) << "the meta-type cache was flushed";
}

TEST_F(ObjWrite, ANewOidMustBeFreeAndTheOidCacheFollows) {
    const tbs_dbid_t dbid = create(VOB_MTYPE_LABEL_TYPE, "moved");
    const tbs_dbid_t other = create(VOB_MTYPE_LABEL_TYPE, "other");
    const tbs_oid_t old_oid = oid_of(dbid);
    const tbs_oid_t new_oid = fresh_oid();
    // After the move the old oid no longer maps to any dbid.
    ASSERT_EQ(obj_set_oid(vobh_, dbid, &new_oid), TBS_ST_OK);
    EXPECT_TRUE(same(new_oid, oid_of(dbid)));
    tbs_dbid_t found = 0;
    EXPECT_EQ(map_obj_oid_to_dbid(vobh_, &old_oid, &found), TBS_ST_NOT_FOUND);

    const tbs_oid_t taken = oid_of(other);
    struct Case {
        const char *what;
        tbs_dbid_t object;
        const tbs_oid_t *oid;
    };
    // A null or a taken oid fails with a message. Both objects keep their oids.
    const Case cases[] = {
        {"null oid", dbid, nullptr},
        {"taken oid", dbid, &taken},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(obj_set_oid(vobh_, c.object, c.oid), TBS_ST_FAILED) << c.what;
        EXPECT_NE(messages.err, "") << c.what;
    }
    EXPECT_TRUE(same(new_oid, oid_of(dbid)));
    EXPECT_TRUE(same(taken, oid_of(other)));
}

TEST_F(ObjWrite, ANewOidRepointsEveryHyperlinkAtTheObject) {
    const tbs_dbid_t moved = create(VOB_MTYPE_LABEL_TYPE, "moved");
    const tbs_dbid_t peer = create(VOB_MTYPE_LABEL_TYPE, "peer");
    // Twenty-five links run from moved to peer and twenty-five from peer to moved.
    const std::vector<Hlink> out = add_hlinks(wk(13), moved, peer, 25);
    const std::vector<Hlink> in = add_hlinks(wk(13), peer, moved, 25);
    const tbs_oid_t new_oid = fresh_oid();
    ASSERT_EQ(obj_set_oid(vobh_, moved, &new_oid), TBS_ST_OK);
    int repointed = 0;
    // On the out links moved is the from end; on the in links it is the to end. Each end at moved
    // must carry the new oid, and peer's end is unchanged. 50 arrows are checked in all.
    for (const bool from_end : {true, false}) {
        for (const Hlink &link : from_end ? out : in) {
            const tbs_oid_t hlink_oid = oid_of(link.hlink);
            hlink_arrow_t arrow{};
            ASSERT_EQ(hlink_oid_get_arrow(vobh_, &hlink_oid, &arrow), TBS_ST_OK);
            EXPECT_TRUE(same(from_end ? arrow.from_obj : arrow.to_obj, new_oid));
            EXPECT_TRUE(same(from_end ? arrow.to_obj : arrow.from_obj, oid_of(peer)));
            ++repointed;
        }
    }
    EXPECT_EQ(repointed, 50);
}

}  // namespace
