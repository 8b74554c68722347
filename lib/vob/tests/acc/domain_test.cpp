// Domain objects: the identifier in the caller's area, the lookups by identifier and of this
// host's domain with its per-handle memory, the public calls, and the logged writes made at
// one replica and replayed at another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_replica_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "live_write_test.h"
#include "map/vob_session_fixture.h"
#include "oplog/received_entry.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/replica.h"

namespace {

using ::testing::HasSubstr;

// Procedure numbers given to db_calls. A test compares these counts to tell whether a call reached
// the database at all.
constexpr u_int kDomainGetInfo = 270;
constexpr u_int kNextObjs = 76;
constexpr u_int kStartTrans = 322;

// Fixture on one open VOB session. The host domain is set to "corp.example", and ten domain
// objects d0..d9 are made with identifiers id0..id9, so domains_[i] holds the object whose
// identifier is "id" followed by i.
class Domain : public vobtest::VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        // Set before the domains are made. None of d0..d9 carries "corp.example", so a
        // current-domain lookup finds nothing until a test adds that object.
        host_domain("corp.example");
        for (int i = 0; i < 10; ++i) {
            domains_.push_back(add_domain(("d" + std::to_string(i)).c_str(), ("id" + std::to_string(i)).c_str()));
        }
        // Clears the counters after setup's own transactions, so each test's db_calls counts only
        // the calls that test makes.
        control().reset_calls();
    }

    // This host's domain, as the host settings name it.
    void host_domain(const std::string &domain) {
        // The config folder is made if missing. The ofstream truncates the host file, so a later
        // call replaces the domain instead of adding a second line.
        std::filesystem::create_directories(standins().home() + "/config");
        std::ofstream(standins().home() + "/config/host") << "domain=" << domain << "\n";
    }
    // Calls of the procedures a lookup makes: transactions, listings, identifier reads.
    std::uint32_t lookup_calls() { return db_calls(kStartTrans) + db_calls(kNextObjs) + db_calls(kDomainGetInfo); }

    // A domain object made through the database.
    tbs_dbid_t add_domain(const char *name, const char *id) {
        // Each domain is made in its own write transaction, which is ended before returning, so
        // later reads through vobh_ see the object.
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        db_dbid_t dbid = 0;
        EXPECT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_DOMAIN, name, 0, 0, nullptr, &dbid), DB_OK);
        const vob_domain_info_t info{const_cast<char *>(id)};
        // The identifier is written as a separate step after the object exists, inside the same
        // transaction.
        EXPECT_EQ(db_domain_set_info(token, dbid, &info), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return dbid;
    }

    // Filled in creation order by SetUp: index i has identifier "id" followed by i.
    std::vector<tbs_dbid_t> domains_;
};

// Covers two entry points. domain_get_info fills from the heap area, which domain_free_info
// releases. vob_domain_get_info fills into an area the caller creates and deletes itself.
TEST_F(Domain, TheIdentifierIsHandedOutAsReceivedOrCopiedIntoTheCallersArea) {
    vob_domain_info_t info{};
    ASSERT_EQ(domain_get_info(vobh_, domains_[3], STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_STREQ(info.domain_id, "id3");
    EXPECT_EQ(domain_free_info(vobh_, &info), TBS_ST_OK);

    // 256 bytes holds the three-character identifier with room to spare.
    const stg_area_t area = stg_create_area(256);
    ASSERT_EQ(vob_domain_get_info(vobh_, domains_[4], area, &info), TBS_ST_OK);
    EXPECT_STREQ(info.domain_id, "id4");
    stg_delete_area(area);
    // Neither read leaves a transaction open on the session.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    hvtest::Messages messages;
    // Three refusals follow: a null area, dbid 0, and a null info pointer.
    EXPECT_EQ(domain_get_info(vobh_, domains_[0], STG_AREA_NULL, &info), TBS_ST_INVALID_ARG);
    EXPECT_EQ(domain_get_info(vobh_, 0, STG_AREA_HEAP, &info), TBS_ST_INVALID_ARG);
    EXPECT_EQ(domain_free_info(vobh_, nullptr), TBS_ST_INVALID_ARG);
    // Only the reads of domains_[3] and domains_[4] reached the database, giving 2. The refused
    // calls therefore return before asking anything.
    EXPECT_EQ(db_calls(kDomainGetInfo), 2u) << "refused arguments ask nothing";

    tbs_dbid_t root = 0;
    // The root directory is a real object of another type, so the read is refused with
    // TBS_ST_FAILED and a message naming the unsupported type.
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
    // Tracing is turned on just around the call and reset right after, so it does not carry over
    // into later tests.
    imsg_set_trace("vob/domain", 1);
    EXPECT_EQ(domain_get_info(vobh_, root, STG_AREA_HEAP, &info), TBS_ST_FAILED) << "not a domain, while traced";
    imsg_reset_trace();
    EXPECT_THAT(messages.err, HasSubstr("not supported for object of type"));
}

TEST_F(Domain, LookupByIdentifierWalksEveryDomainAndReportsAMissOnlyWhenNotQuiet) {
    // Each row gives the identifier, the quiet flag, the expected status, the expected index and a
    // message fragment. An empty message means no error output at all.
    struct Case {
        const char *id;
        int quiet;
        tbs_status_t status;
        std::size_t index;  // into domains_ when found
        const char *message;
    };
    // With quiet set, a miss gives TBS_ST_NOT_FOUND silently. With quiet 0, the same miss gives
    // TBS_ST_FAILED and a message. An empty identifier is refused as an invalid argument.
    const Case cases[] = {
        {"id9", 0, TBS_ST_OK, 9, ""},  // beyond the first batch of 8
        {"id0", 1, TBS_ST_OK, 0, ""},
        {"ID0", 1, TBS_ST_NOT_FOUND, 0, ""},  // case matters
        {"x", 1, TBS_ST_NOT_FOUND, 0, ""},
        {"x", 0, TBS_ST_FAILED, 0, "Domain with id \"x\" not found.\n"},
        {"", 0, TBS_ST_INVALID_ARG, 0, "Invalid argument passed to \"domain_lookup_id\""},
    };
    // Taken once before the loop. Every case, whether found, missed or refused, must leave the
    // count as it was.
    const int open_cursors = vobh_->open_cursors;
    for (const Case &c : cases) {
        hvtest::Messages messages;
        // 77 is a marker that each case must overwrite: with the domain's dbid on success and 0
        // otherwise.
        tbs_dbid_t found = 77;
        EXPECT_EQ(domain_lookup_id(vobh_, c.id, c.quiet, &found), c.status) << c.id << " quiet " << c.quiet;
        // For example, "id9" expects domains_[9] and "x" expects 0.
        EXPECT_EQ(found, c.status == TBS_ST_OK ? domains_[c.index] : 0u) << c.id;
        if (c.message[0] == '\0') {
            EXPECT_EQ(messages.err, "") << c.id;
        } else {
            EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.id;
        }
        EXPECT_EQ(vobh_->open_cursors, open_cursors) << c.id << ": the cursor is closed on every way out";
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.id;
    }
}

// The first lookup lists objects to find the domain whose identifier matches the host domain. A
// second lookup on the same session returns it without any database call. With a transaction open,
// the lookup is refused outright.
TEST_F(Domain, TheCurrentDomainIsFoundOnceAndRememberedButNeverInsideATransaction) {
    // Added after setup, with the identifier that SetUp wrote as the host domain.
    const tbs_dbid_t current = add_domain("corp", "corp.example");
    control().reset_calls();
    tbs_dbid_t found = 0;
    ASSERT_EQ(vob_domain_lookup_curr(vobh_, &found), TBS_ST_OK);
    EXPECT_EQ(found, current);
    // Listing procedures were called, showing the first lookup walked the objects.
    EXPECT_GT(db_calls(kNextObjs), 0u);
    control().reset_calls();
    found = 0;
    ASSERT_EQ(domain_lookup_curr(vobh_, 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, current);
    EXPECT_EQ(lookup_calls(), 0u) << "the second lookup asks nothing";

    hvtest::Messages messages;
    db_db_h_t token = nullptr;
    // A read transaction is now open. Even though the answer is already remembered, the lookup
    // fails, makes no calls, zeroes found and reports the reason despite quiet 1.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    control().reset_calls();
    EXPECT_EQ(domain_lookup_curr(vobh_, 1, &found), TBS_ST_FAILED);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(lookup_calls(), 0u);
    EXPECT_THAT(messages.err, HasSubstr("Can't perform operation \"domain_lookup_curr\" while transaction in progress."));
    // Aborted so nothing is left in progress when the test ends.
    map_db_abort_trans(vobh_, &token);
}

// The host names a domain that has no object. Quiet lookup gives TBS_ST_NOT_FOUND with no output.
// vob_domain_lookup_curr fails, zeroes found from 5, and prints both the miss and the
// current-domain failure.
TEST_F(Domain, AHostDomainWithoutItsObjectIsReportedUnlessQuiet) {
    // Rewrites the host file before any current-domain lookup in this test, so only the new name
    // is in play.
    host_domain("elsewhere.example");
    tbs_dbid_t found = 5;
    {
        hvtest::Messages messages;
        EXPECT_EQ(domain_lookup_curr(vobh_, 1, &found), TBS_ST_NOT_FOUND);
        EXPECT_EQ(messages.err, "");
    }
    hvtest::Messages messages;
    EXPECT_EQ(vob_domain_lookup_curr(vobh_, &found), TBS_ST_FAILED);
    EXPECT_EQ(found, 0u);
    EXPECT_THAT(messages.err, HasSubstr("Domain with id \"elsewhere.example\" not found.\n"));
    EXPECT_THAT(messages.err, HasSubstr("Unable to get domain object for current domain.\n"));
}

// The writes: a process VOB (where domain objects live) in three replicas, the test VOB
// "original" writing and the second replica replaying what the third one exports.
class DomainWrite : public vobtest::LiveWriteTest {
protected:
    // Three replicas of the test VOB. replicated() decides whether the VOB is replicated, so the
    // unreplicated subclass reuses the same setup.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = replicated();
        options.two_replicas = true;
        options.third_replica = true;
        return options;
    }
    // Feature level 2 for every test. The refusal test changes it per case.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "2"}}; }
    virtual bool replicated() const { return true; }

    void SetUp() override {
        LiveWriteTest::SetUp();
        // Every replica's VOB object gets its flag before any handle below is opened.
        for (std::size_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(make_process_vob(replica(i)));
        original_ = open("/vobs/test");
        second_ = open("/vobs/test2");
        // origin_ and exporter_ are the dbids that the second replica uses for replicas 0 and 2,
        // resolved from their replica oids.
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin_), TBS_ST_OK);
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(2).replica_oid, &exporter_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(original_, MAP_WKOBJ_LOCAL_REPLICA, &original_local_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(original_, MAP_WKOBJ_VOB, &vob_object_), TBS_ST_OK);
        // Reset so appends() counts only the test's own writes.
        control().reset_calls();
    }

    // Runs body on the replica's database in a write transaction of its own; body gets the
    // VOB object.
    void in_db(const vobtest::TestReplica &replica, const std::function<void(db_db_h_t, db_dbid_t)> &body) {
        db_db_h_t dbh = nullptr;
        // Opens the replica's database directly through its storage path plus "\\db", outside any
        // VOB handle.
        ASSERT_EQ(db_open_db(host_.c_str(), (replica.stg + "\\db").c_str(), DB_INTENT_WRITE, 9, &dbh), DB_OK);
        db_dbid_t vob_object = 0;
        ASSERT_EQ(db_set_intent(dbh, DB_INTENT_WRITE), DB_OK);
        // The transaction start also reports the VOB object's dbid, which is handed to body.
        ASSERT_EQ(db_start_trans_get_info(dbh, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, &vob_object, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
                  DB_OK);
        body(dbh, vob_object);
        EXPECT_EQ(db_end_trans(dbh), DB_OK);
        db_close_db(dbh);
    }
    void make_process_vob(const vobtest::TestReplica &replica) {
        in_db(replica, [](db_db_h_t dbh, db_dbid_t vob_object) {
            vob_object_flags_t flags = 0;
            vob_mtype_t mtype = 0;
            db_dbid_t type = 0;
            tbs_oid_t oid{};
            ASSERT_EQ(db_obj_get_info(dbh, vob_object, &flags, &mtype, &type, &oid), DB_OK);
            // The current flags are read first and the bit is ORed in, so every other flag is
            // kept.
            ASSERT_EQ(db_obj_set_info(dbh, vob_object, flags | 0x20000u), DB_OK);
        });
    }
    // The id the second replica records for the original one in row's epoch row.
    vob_oplog_id_t recorded(tbs_dbid_t row) { return oplogtest::recorded_id(host_, replica(1), row, origin_); }
    // Counts calls of procedure 230 on DB_PROGRAM since the last reset. Tests expect one per write
    // that is logged.
    std::uint32_t appends() { return control().calls(DB_PROGRAM, 230); }

    // The last entry of the original replica's log.
    oplogtest::ReceivedEntry last_sent() {
        std::vector<oplogtest::ReceivedEntry> log;
        // Reads the whole log of replica 0. An empty log fails the test but still returns a
        // default entry, so the caller can go on.
        read_log(host_, replica(0), &log);
        EXPECT_FALSE(log.empty());
        return log.empty() ? oplogtest::ReceivedEntry{} : log.back();
    }
    // The entry's body, decoded into the fixture (the one decoded before is released).
    const vob_oplog_data_t &decoded(const oplogtest::ReceivedEntry &sent) {
        // The fixture holds at most one decoded body. Each call frees the previous one, and body_
        // is overwritten by the next call.
        oplog_decode_free(&decoded_);
        EXPECT_EQ(oplog_decode_data(sent.body.data(), static_cast<u_int>(sent.body.size()), &body_, &decoded_),
                  TBS_ST_OK);
        return body_;
    }
    // The second replica replays the third one's packet, the original's ids up to recorded_id
    // already applied.
    void replay_at_second(vob_oplog_id_t recorded_id) {
        // Marks the original's entries up to recorded_id as applied at the second replica. For
        // example, recorded_id 4 makes 5 the next id accepted from the original.
        const vob_epoch_row_entry_t entry{origin_, recorded_id};
        ASSERT_EQ(replica_set_epoch_row_entry(second_, second_local_, &entry, 0), TBS_ST_OK);
        // Puts the second handle into replay mode on behalf of the third replica, so entries
        // arrive as if exported by it.
        ASSERT_EQ(map_set_replay(second_, 1, &replica(2).replica_oid), TBS_ST_OK);
        control().reset_calls();
    }
    // The events of object, newest first.
    std::vector<vob_event_info_t> events_of(vob_vob_h_t vobh, tbs_dbid_t object) {
        ob_cursor_t *cursor = nullptr;
        vob_event_info_t events[16] = {};
        int count = 0;
        // At most 16 events are fetched. A returned cursor is closed so none stays open after the
        // call.
        EXPECT_EQ(obj_next_events(vobh, object, 1, area_, &cursor, 16, events, &count), TBS_ST_OK);
        if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
        return {events, events + count};
    }
    std::string id_of(vob_vob_h_t vobh, tbs_dbid_t domain) {
        vob_domain_info_t info{};
        EXPECT_EQ(domain_get_info(vobh, domain, area_, &info), TBS_ST_OK);
        // A null identifier becomes "" so the string is never built from a null pointer.
        return info.domain_id != nullptr ? info.domain_id : "";
    }

    // Releases the body decoded last, if any.
    ~DomainWrite() override { oplog_decode_free(&decoded_); }

    vob_vob_h_t original_ = nullptr;
    vob_vob_h_t second_ = nullptr;
    tbs_dbid_t origin_ = 0;          // the original replica, at the second one
    tbs_dbid_t exporter_ = 0;        // the third replica, at the second one
    tbs_dbid_t second_local_ = 0;    // the second replica itself
    tbs_dbid_t original_local_ = 0;  // the original replica itself
    tbs_dbid_t vob_object_ = 0;      // the original's VOB object
    // body_ is the last decoded entry body. decoded_ is what oplog_decode_data allocated and
    // oplog_decode_free releases.
    vob_oplog_data_t body_{};
    vob_oplog_data_t *decoded_ = nullptr;
};

// One creation at the original appends exactly one entry and leaves no transaction open. The
// object is mastered by the local replica and owned by the caller.
TEST_F(DomainWrite, CreationMakesTheObjectAndAppendsOneEntryFromTheLocalReplica) {
    tbs_dbid_t domain = 0;
    ASSERT_EQ(domain_create(original_, "d1", "x", &event_, nullptr, &domain), TBS_ST_OK);
    EXPECT_EQ(appends(), 1u);
    EXPECT_EQ(map_db_trans_in_progress(original_), 0);
    EXPECT_EQ(id_of(original_, domain), "x");
    tbs_dbid_t master = 0;
    ASSERT_EQ(map_get_master(original_, domain, &master), TBS_ST_OK);
    EXPECT_EQ(master, original_local_);
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(map_obj_get_fstat_db_no_perm(original_, domain, &fstat), TBS_ST_OK);
    credutl_sid_credentials_t caller{};
    ASSERT_EQ(credutl_get_sid_credentials(&caller), TBS_ST_OK);
    EXPECT_EQ(std::memcmp(&fstat.owner, &caller.user, sizeof fstat.owner), 0) << "the caller owns it";

    oplogtest::ReceivedEntry sent = last_sent();
    EXPECT_EQ(sent.op, VOB_OPLOG_OP_MKDOMAIN);
    EXPECT_TRUE(tbs_oid_eq(&sent.replica_oid, &replica(0).replica_oid));
    EXPECT_EQ(sent.oplog_id, 1u) << "the server numbers an entry appended with id 0";
    ASSERT_TRUE(sent.has_event);
    EXPECT_EQ(sent.event_kind, VOB_EVKIND_CREATE);
    EXPECT_EQ(sent.event_op, 64);
    // The decoded body carries the new object's oid, its name and its identifier.
    const vob_oplog_data_t &body = decoded(sent);
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(original_, domain, &oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&body.body.mkdomain.domain_oid, &oid));
    EXPECT_STREQ(body.body.mkdomain.name_p, "d1");
    EXPECT_STREQ(body.body.mkdomain.domain_id_p, "x");
    EXPECT_EQ(std::memcmp(&body.body.mkdomain.obj_fstat.owner, &CREDUTL_SID_NOBODY, sizeof oid), 0)
        << "a replica that does not preserve identities sends none";
}

// The entry's id is set to 5 and 4 is recorded as applied, so the entry is next in sequence. The
// replayed object takes the sender's oid, the origin as master, and the name, identifier and event
// from the entry.
TEST_F(DomainWrite, ReplayCreatesTheDomainUnderTheEntrysOidMasteredByTheOriginOnce) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(domain_create(original_, "d1", "x", &event_, nullptr, &made), TBS_ST_OK);
    oplogtest::ReceivedEntry sent = last_sent();
    sent.oplog_id = 5;
    ASSERT_NO_FATAL_FAILURE(replay_at_second(4));
    tbs_dbid_t domain = 0;
    // Name, identifier and event are null. A replay takes all of them from the entry.
    ASSERT_EQ(domain_create(second_, nullptr, nullptr, nullptr, sent.entry(), &domain), TBS_ST_OK);
    // The replay itself appends one entry at the second replica, counted from the reset in
    // replay_at_second.
    EXPECT_EQ(appends(), 1u);
    tbs_oid_t sent_oid{};
    tbs_oid_t replayed_oid{};
    ASSERT_EQ(map_obj_get_oid(original_, made, &sent_oid), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(second_, domain, &replayed_oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&sent_oid, &replayed_oid));
    tbs_dbid_t master = 0;
    ASSERT_EQ(map_get_master(second_, domain, &master), TBS_ST_OK);
    EXPECT_EQ(master, origin_);
    EXPECT_EQ(id_of(second_, domain), "x");
    char name[256] = "";
    ASSERT_EQ(map_obj_get_name(second_, domain, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "d1");
    const auto events = events_of(second_, domain);
    ASSERT_FALSE(events.empty());
    EXPECT_STREQ(events.back().login_name, "ann") << "the entry's event";
    // After the replay, the rows for the second replica, the exporter and the origin all record id
    // 5.
    for (const tbs_dbid_t row : {second_local_, exporter_, origin_}) EXPECT_EQ(recorded(row), 5u) << row;

    control().reset_calls();
    tbs_dbid_t again = 9;
    // Replaying id 5 again is reported as already applied, zeroes again from 9, appends nothing
    // and makes no second domain.
    EXPECT_EQ(domain_create(second_, nullptr, nullptr, nullptr, sent.entry(), &again), TBS_ST_OPLOG_APPLIED);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(appends(), 0u);
    tbs_dbid_t found = 0;
    EXPECT_EQ(domain_lookup_id(second_, "x", 1, &found), TBS_ST_OK);
    EXPECT_EQ(found, domain) << "still the one domain";
}

// 5 is recorded, so the next id accepted from the original is 6. The cases are: id 7 (a gap), an
// unknown origin, a null origin with id 0, and id 6 at feature level 1, which is in sequence but
// refused by level.
TEST_F(DomainWrite, ReplayRefusesGapsUnknownOriginsLowFeatureLevelsAndAMissingMaster) {
    tbs_dbid_t made = 0;
    ASSERT_EQ(domain_create(original_, "d1", "x", &event_, nullptr, &made), TBS_ST_OK);
    oplogtest::ReceivedEntry sent = last_sent();
    ASSERT_NO_FATAL_FAILURE(replay_at_second(5));
    struct Case {
        const char *what;
        vob_oplog_id_t id;
        tbs_oid_t origin;
        const char *feature_level;
        tbs_status_t status;
        std::vector<std::string> messages;
    };
    tbs_oid_t unknown{};
    // Only the first byte is set. The cases expect this oid to match no replica at the second one.
    unknown.bytes[0] = 0x99;
    const Case cases[] = {
        {"gap", 7, replica(0).replica_oid, "2", TBS_ST_FAILED,
         {"Nonsequential oplog ids detected: expected this oplog id to be 6.",
          "The previous oplog id from the replica is 5."}},
        {"unknown origin", 6, unknown, "2", TBS_ST_OPLOG_NO_REPLICA, {}},
        {"no origin", 0, TBS_OID_NULL, "2", TBS_ST_FAILED, {"Internal error"}},
        {"feature level 1", 6, replica(0).replica_oid, "1", TBS_ST_FEATURE_LEVEL_LOW,
         {"Operation \"v4 domain create\" not valid while VOB feature level is less than 2."}},
    };
    for (const Case &c : cases) {
        // The personality changes the level the database reports. The flush then drops the
        // session's cached level, so each case sees its own level.
        control().set_personality("db.feature_level", c.feature_level);
        ASSERT_EQ(map_feature_level_cache_action(second_, MAP_CACHE_FLUSH), TBS_ST_OK);
        hvtest::Messages messages;
        sent.oplog_id = c.id;
        sent.replica_oid = c.origin;
        tbs_dbid_t domain = 9;
        // sent is reused; its id and origin are overwritten per case. Every refusal must leave
        // domain at 0.
        EXPECT_EQ(domain_create(second_, nullptr, nullptr, nullptr, sent.entry(), &domain), c.status) << c.what;
        EXPECT_EQ(domain, 0u) << c.what;
        for (const std::string &message : c.messages) EXPECT_THAT(messages.err, HasSubstr(message)) << c.what;
        if (c.messages.empty()) {
            EXPECT_EQ(messages.err, "") << c.what;
        }
    }
    tbs_dbid_t found = 0;
    // After all four refusals: no object, no appended entry, and the recorded id still 5.
    EXPECT_EQ(domain_lookup_id(second_, "x", 1, &found), TBS_ST_NOT_FOUND) << "nothing was made";
    EXPECT_EQ(appends(), 0u);
    EXPECT_EQ(recorded(second_local_), 5u);
}

// Writes at the original: one identifier may belong to only one domain. An update and a delete
// each record an event and append an entry.
TEST_F(DomainWrite, DeletionAndANewIdentifierRecordTheirEventsAndAppendTheirEntries) {
    tbs_dbid_t domain = 0;
    ASSERT_EQ(domain_create(original_, "d1", "x", &event_, nullptr, &domain), TBS_ST_OK);
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(original_, domain, &oid), TBS_ST_OK);
    tbs_dbid_t other = 0;
    ASSERT_EQ(domain_create(original_, "d2", "y", &event_, nullptr, &other), TBS_ST_OK);
    {
        hvtest::Messages messages;
        tbs_dbid_t refused = 9;
        // "x" already belongs to d1, so a third domain with it is refused. Giving "x" to d2, or to
        // d1 again, is refused as well, and the message names d1.
        EXPECT_EQ(domain_create(original_, "d3", "x", &event_, nullptr, &refused), TBS_ST_FAILED);
        EXPECT_EQ(refused, 0u);
        EXPECT_EQ(domain_update(original_, other, "x", &event_, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(domain_update(original_, domain, "x", &event_, nullptr), TBS_ST_FAILED)
            << "its own identifier again";
        EXPECT_THAT(messages.err, HasSubstr("Domain \"d1\" already has domain id \"x\".\n"));
    }
    control().reset_calls();
    // Reset so the later appends() expects 2: this update and the delete.
    ASSERT_EQ(domain_update(original_, domain, "z", &event_, nullptr), TBS_ST_OK);
    EXPECT_EQ(id_of(original_, domain), "z");
    auto events = events_of(original_, domain);
    ASSERT_FALSE(events.empty());
    // events_of returns newest first, so events[0] is the update's event.
    EXPECT_EQ(events[0].kind, VOB_EVKIND_MODIFY);
    EXPECT_EQ(events[0].op, 67);
    EXPECT_STREQ(events[0].comment, "Changed properties of domain.");
    oplogtest::ReceivedEntry sent = last_sent();
    EXPECT_EQ(sent.op, VOB_OPLOG_OP_MODDOMAIN);
    const vob_oplog_data_t *body = &decoded(sent);
    EXPECT_TRUE(tbs_oid_eq(&body->body.moddomain.domain_oid, &oid));
    EXPECT_STREQ(body->body.moddomain.domain_id_p, "z");

    ASSERT_EQ(domain_delete(original_, domain, &event_, nullptr), TBS_ST_OK);
    EXPECT_EQ(appends(), 2u);
    tbs_dbid_t found = 0;
    EXPECT_EQ(domain_lookup_id(original_, "z", 1, &found), TBS_ST_NOT_FOUND);
    // The deletion records its event on the VOB object, since the domain is gone.
    events = events_of(original_, vob_object_);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, VOB_EVKIND_DESTROY_SUBOBJ);
    EXPECT_EQ(events[0].op, 82);
    EXPECT_THAT(std::string(events[0].comment != nullptr ? events[0].comment : ""),
                HasSubstr("Destroyed domain \"domain:d1@"));
    sent = last_sent();
    EXPECT_EQ(sent.op, VOB_OPLOG_OP_RMDOMAIN);
    EXPECT_EQ(sent.event_kind, VOB_EVKIND_DESTROY_SUBOBJ);
    body = &decoded(sent);
    EXPECT_TRUE(tbs_oid_eq(&body->body.rmdomain.domain_oid, &oid));
}

// Three writes at the original are replayed in log order at the second replica. The creation goes
// through domain_create, and the update and delete go through the replay driver.
TEST_F(DomainWrite, TheChangesOfOneReplicaReplayAtAnotherInTheirOrder) {
    tbs_dbid_t domain = 0;
    ASSERT_EQ(domain_create(original_, "d1", "x", &event_, nullptr, &domain), TBS_ST_OK);
    ASSERT_EQ(domain_update(original_, domain, "z", &event_, nullptr), TBS_ST_OK);
    ASSERT_EQ(domain_delete(original_, domain, &event_, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> log;
    read_log(host_, replica(0), &log);
    ASSERT_EQ(log.size(), 3u);
    // The original's first entry has id 1, so recording 0 makes log[0] next in sequence.
    ASSERT_NO_FATAL_FAILURE(replay_at_second(0));
    tbs_dbid_t replayed = 0;
    ASSERT_EQ(domain_create(second_, nullptr, nullptr, nullptr, log[0].entry(), &replayed), TBS_ST_OK);
    // The change and the deletion through the replay driver, as synchronisation replays them.
    const auto through_driver = [&](oplogtest::ReceivedEntry &entry) {
        // The driver takes a non-const entry pointer, hence the const_cast.
        return vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr, nullptr);
    };
    ASSERT_EQ(through_driver(log[1]), TBS_ST_OK);
    EXPECT_EQ(id_of(second_, replayed), "z");
    const auto events = events_of(second_, replayed);
    ASSERT_FALSE(events.empty());
    EXPECT_STREQ(events[0].comment, "Changed properties of domain.") << "the comment travels in the entry's event";
    ASSERT_EQ(through_driver(log[2]), TBS_ST_OK);
    tbs_dbid_t found = 0;
    EXPECT_EQ(domain_lookup_id(second_, "z", 1, &found), TBS_ST_NOT_FOUND);
    // log[1] is older than the deletion already applied. It still returns TBS_ST_OK but appends
    // nothing.
    EXPECT_EQ(through_driver(log[1]), TBS_ST_OK) << "applied once";
    // Three replays gave three appends; the repeat of log[1] added none.
    EXPECT_EQ(appends(), 3u);
    EXPECT_EQ(recorded(second_local_), 3u);
}

// Same three-replica setup with an unreplicated VOB.
class DomainWriteUnreplicated : public DomainWrite {
protected:
    bool replicated() const override { return false; }
};

TEST_F(DomainWriteUnreplicated, WritesAppendNothing) {
    tbs_dbid_t domain = 0;
    ASSERT_EQ(domain_create(original_, "d1", "x", &event_, nullptr, &domain), TBS_ST_OK);
    ASSERT_EQ(domain_update(original_, domain, "y", &event_, nullptr), TBS_ST_OK);
    ASSERT_EQ(domain_delete(original_, domain, &event_, nullptr), TBS_ST_OK);
    // Create, update and delete all succeed, but none of them appends an entry.
    EXPECT_EQ(appends(), 0u);
}

}  // namespace
