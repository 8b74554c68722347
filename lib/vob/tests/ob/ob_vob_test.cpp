// Reads about a VOB as a whole, through the public calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_task_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "kssvclib/fileutl_du.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/vob_ob_vob.h"

namespace {

using vobtest::VobSessionTest;

// The texts of the warning lines of err, without their "<app>: Warning: " prefix.
std::string warning_texts(const std::string &err) {
    // Lines are gathered in order with their newline kept, and lines without "Warning: " are
    // dropped. For example, "app: Warning: X\napp: error\n" gives "X\n".
    std::string texts;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        // The end is placed past the newline so it stays with the line. A last line without a
        // newline still runs to the end of err.
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        const std::size_t at = line.find("Warning: ");
        // 9 is the length of "Warning: ", so only the text after it is kept.
        if (at != std::string::npos) texts += line.substr(at + 9);
        start = end;
    }
    return texts;
}

// These are the call numbers that db_calls counts for the reads under test.
constexpr u_int kGenNum = 84;
constexpr u_int kEvilTwin = 472;
constexpr u_int kMinClient = 386;
constexpr u_int kOwner = 415;
constexpr u_int kViewFind = 160;

class ObVob : public VobSessionTest {
protected:
    // Runs change in a write transaction on the area of the test VOB's database, through a
    // session of its own.
    void write_db(db_area_t area, const std::function<db_status_t(db_db_h_t, db_dbid_t)> &change) {
        // This opens the replica's db directory in a database session separate from vobh_'s, so
        // the change goes past vobh_ and its caches.
        const std::string db_path = replica().stg + "\\db";
        db_db_h_t dbh = nullptr;
        ASSERT_EQ(db_open_db(host_.c_str(), db_path.c_str(), DB_INTENT_WRITE, 9, &dbh), DB_OK);
        db_dbid_t vob_object = 0;
        db_status_t status = db_set_intent(dbh, DB_INTENT_WRITE);
        if (status == DB_OK) {
            // The transaction start hands back the VOB object's dbid, which is passed to change.
            status = db_start_trans_get_info(dbh, DB_INTENT_WRITE, area, nullptr, &vob_object, nullptr, nullptr,
                                             nullptr, nullptr, nullptr);
        }
        if (status == DB_OK) status = change(dbh, vob_object);
        if (status == DB_OK) status = db_end_trans(dbh);
        // The database is closed whether or not a step failed, and only then is the status
        // asserted, so a failure leaves no open handle.
        db_close_db(dbh);
        ASSERT_EQ(status, DB_OK);
    }
    void set_vob_flags(vob_object_flags_t flags) {
        write_db(DB_AREA_MAIN, [&](db_db_h_t dbh, db_dbid_t vob) { return db_obj_set_info(dbh, vob, flags); });
        // The flags cache is flushed so that vobh_ rereads the flags written past it.
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    void use_feature_level(int level) {
        // The level is set through the personality. The session is then closed and the cache
        // flushed, so the next read asks for the new level.
        control().set_personality("db.feature_level", std::to_string(level));
        ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
        ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
};

TEST_F(ObVob, GenerationNumberAndServerTime) {
    int gen_num = -1;
    ASSERT_EQ(vob_ob_get_gen_num(vobh_, &gen_num), TBS_ST_OK);
    EXPECT_GE(gen_num, 0);
    // Reading the generation number costs one database call and leaves no transaction open.
    EXPECT_EQ(db_calls(kGenNum), 1u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // The personality's time text is returned split into seconds and microseconds, as the two
    // checks show.
    control().set_personality("vobsvr.time", "1700000123.250000");
    struct timeval time {};
    ASSERT_EQ(vob_ob_get_time(vobh_, &time), TBS_ST_OK);
    EXPECT_EQ(time.tv_sec, 1700000123);
    EXPECT_EQ(time.tv_usec, 250000);
    EXPECT_EQ(vobsvr_calls(3), 1u);

    hvtest::Messages messages;
    // A failure is injected into the vobsvr call counted as 3. The zeroed time shows the output is
    // not written when the call fails.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, 3, TBS_ST_FAILED, 1));
    time = {};
    EXPECT_EQ(vob_ob_get_time(vobh_, &time), TBS_ST_FAILED);
    EXPECT_EQ(time.tv_sec, 0) << "set only on success";
    EXPECT_NE(messages.err.find("Vob server operation \"Get Time\" failed."), std::string::npos) << messages.err;
}

TEST_F(ObVob, RegisteredViews) {
    tbs_uuid_t view_uuid;
    tbs_uuid_gen(&view_uuid);
    const std::string view_host = "viewhost.example";
    const std::string view_path = "/views/alice.vws";
    db_dbid_t view = 0;
    write_db(DB_AREA_MAIN, [&](db_db_h_t dbh, db_dbid_t) {
        tbs_boolean_t created = 0;
        return db_view_create(dbh, &view_uuid, view_host.c_str(), view_path.c_str(), &view, &created);
    });
    ASSERT_NE(view, 0u);

    char host[64] = "";
    char path[64] = "";
    tbs_uuid_t uuid{};
    ASSERT_EQ(vob_ob_view_get_info(vobh_, view, sizeof host, host, sizeof path, path, &uuid), TBS_ST_OK);
    EXPECT_EQ(host, view_host);
    EXPECT_EQ(path, view_path);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &view_uuid));

    uuid = {};
    ASSERT_EQ(vob_ob_view_to_uuid(vobh_, view, &uuid), TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &view_uuid));

    {
        hvtest::Messages messages;
        char small[8] = "";
        // An 8-byte host buffer cannot hold view_host. The call gives TBS_ST_NAME_TOO_LONG with a
        // message and ends its transaction.
        EXPECT_EQ(vob_ob_view_get_info(vobh_, view, sizeof small, small, 0, nullptr, nullptr), TBS_ST_NAME_TOO_LONG);
        EXPECT_FALSE(messages.err.empty()) << "an internal error names the source";
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }

    tbs_dbid_t found = 0;
    ASSERT_EQ(vob_ob_view_uuid_to_view(vobh_, &view_uuid, &found), TBS_ST_OK);
    EXPECT_EQ(found, view);

    hvtest::Messages messages;
    tbs_uuid_t unknown;
    tbs_uuid_gen(&unknown);
    // found is preset to 77 to show that a failed lookup zeroes it. An unknown uuid is silent and
    // costs one lookup.
    found = 77;
    control().reset_calls();
    EXPECT_EQ(vob_ob_view_uuid_to_view(vobh_, &unknown, &found), TBS_ST_NOT_FOUND);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(db_calls(kViewFind), 1u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObVob, LockStates) {
    constexpr const char *kHeader = "VOB is not locked consistently:\n";
    constexpr const char *kHint = "If this state persists, unlock VOB (and reset lock if desired).\n";
    // none means no lock on the VOB object, all a lock for all users, and some a lock that excepts
    // a list of one user.
    enum Object { none, all, some };
    const struct {
        const char *name;
        Object object;
        bool main_area;
        bool do_area;
        int inconsistent;
        int locked;
        std::vector<std::string> warnings;
    } cases[] = {
        {"all unlocked", none, false, false, 0, 0, {}},
        {"all locked", all, true, true, 0, 1, {}},
        {"locked for all, area 2 unlocked", all, true, false, 1, 0,
         {kHeader, "VOB object is locked.\n", "Main database area is locked.\n",
          "DO link count database area is unlocked.\n", kHint}},
        {"locked for all but some, areas unlocked", some, false, false, 0, 1, {}},
        {"locked for all but some, areas locked", some, true, true, 0, 1, {}},
        {"locked for all but some, areas differ", some, false, true, 1, 0,
         {kHeader, "VOB object is locked for some users.\n", "Main database area is unlocked.\n",
          "DO link count database area is locked.\n", kHint}},
        {"unlocked object, main area locked", none, true, false, 1, 0,
         {kHeader, "VOB object is unlocked.\n", "Main database area is locked.\n",
          "DO link count database area is unlocked.\n", kHint}},
    };
    // Each case first clears the main area lock and the object lock, treating DB_NOT_FOUND as
    // nothing to clear, then sets its own state. The DO link count area is set in its own
    // transaction.
    for (const auto &c : cases) {
        write_db(DB_AREA_MAIN, [&](db_db_h_t dbh, db_dbid_t vob) {
            db_status_t status = db_area_unlock(dbh);
            if (status == DB_NOT_FOUND) status = DB_OK;
            if (status == DB_OK) status = db_obj_delete_lock(dbh, vob);
            if (status == DB_NOT_FOUND) status = DB_OK;
            if (status == DB_OK && c.object != none) {
                char name[] = "alice";
                char *names[] = {name};
                const vob_lock_info_t lock{c.object == some ? 1u : 0u, c.object == some ? names : nullptr, 0};
                status = db_obj_set_lock(dbh, vob, &lock, 0);
            }
            if (status == DB_OK && c.main_area) status = db_area_lock(dbh);
            return status;
        });
        write_db(DB_AREA_DO_LINKS, [&](db_db_h_t dbh, db_dbid_t) {
            db_status_t status = db_area_unlock(dbh);
            if (status == DB_NOT_FOUND) status = DB_OK;
            return status == DB_OK && c.do_area ? db_area_lock(dbh) : status;
        });
        // Both report settings must give the same results; only report 1 prints the warning lines.
        for (const int report : {0, 1}) {
            hvtest::Messages messages;
            int inconsistent = -1;
            int locked = -1;
            ASSERT_EQ(vob_ob_is_locked(vobh_, report, &inconsistent, &locked), TBS_ST_OK) << c.name;
            // Across the cases, a full lock is consistent only with both areas locked, and no lock
            // only with both unlocked. A lock for some users is consistent when the areas agree,
            // either way. locked is 1 only for a consistent state with an object lock.
            EXPECT_EQ(inconsistent, c.inconsistent) << c.name;
            EXPECT_EQ(locked, c.locked) << c.name;
            std::string expected;
            for (const std::string &line : c.warnings) expected += line;
            if (report) {
                EXPECT_EQ(warning_texts(messages.err), expected) << c.name;
            } else {
                EXPECT_EQ(messages.err, "") << c.name;
            }
            EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << c.name;
        }
        int partial = -1;
        // Any object lock counts as partial, whether it is for all users or for some.
        ASSERT_EQ(vob_ob_is_partially_locked(vobh_, &partial), TBS_ST_OK) << c.name;
        EXPECT_EQ(partial, c.object != none ? 1 : 0) << c.name;
    }
}

TEST_F(ObVob, ALockRecordIsFreedThroughTheSessionOpenedOnDemand) {
    write_db(DB_AREA_MAIN, [&](db_db_h_t dbh, db_dbid_t vob) {
        char name[] = "alice";
        char *names[] = {name};
        const vob_lock_info_t lock{1, names, 0};
        return db_obj_set_lock(dbh, vob, &lock, 0);
    });
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    vob_lock_info_t lock{};
    ASSERT_EQ(obj_get_lock(vobh_, vob_object, STG_AREA_HEAP, &lock), TBS_ST_OK);
    ASSERT_EQ(lock.nusers_count, 1u);
    // The session is closed after the lock is read. Freeing the lock must then open a session on
    // demand and null nusers.
    ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
    ASSERT_EQ(vobh_->db_session, nullptr);
    EXPECT_EQ(vob_ob_free_lock_info(vobh_, &lock), TBS_ST_OK);
    EXPECT_NE(vobh_->db_session, nullptr);
    EXPECT_EQ(lock.nusers, nullptr);
}

TEST_F(ObVob, FeatureSwitchesOfTheVobObject) {
    const struct {
        const char *name;
        vob_object_flags_t flags;
        int atomic, srfm, mod_master, remote;
    } cases[] = {
        {"none", 0, 0, 0, 0, 1},
        {"atomic checkin", 0x4000000, 1, 0, 0, 1},
        {"srfm", 0x8000000, 0, 1, 0, 1},
        {"modmaster", 0x2000000, 0, 0, 1, 1},
        {"remote privileged users refused", 0x800000, 0, 0, 0, 0},
        {"all", 0xE800000, 1, 1, 1, 0},
    };
    // The last case sets all four flags together: three switches are on and remote privileged
    // users are refused.
    for (const auto &c : cases) {
        set_vob_flags(c.flags);
        EXPECT_EQ(vob_ob_atomic_checkin_enabled(vobh_), c.atomic) << c.name;
        EXPECT_EQ(vob_ob_srfm_enabled(vobh_), c.srfm) << c.name;
        EXPECT_EQ(vob_ob_remote_privileged_allowed(vobh_), c.remote) << c.name;
        int enabled = -1;
        ASSERT_EQ(vob_ob_is_mod_master_enabled(vobh_, &enabled), TBS_ST_OK) << c.name;
        EXPECT_EQ(enabled, c.mod_master) << c.name;
    }
    // A null handle reads as 0 for both switches.
    EXPECT_EQ(vob_ob_atomic_checkin_enabled(nullptr), 0) << "an unreadable VOB object";
    EXPECT_EQ(vob_ob_srfm_enabled(nullptr), 0);
}

TEST_F(ObVob, FeatureLevelSettingsNeedLevelSeven) {
    credutl_sid_credentials_t owner{};
    credutl_uid_to_sid(4242, &owner.user);
    credutl_gid_to_sid(4343, &owner.group);
    write_db(DB_AREA_MAIN, [&](db_db_h_t dbh, db_dbid_t) {
        const vob_evil_twin_info_t settings{2, 1};
        db_status_t status = db_vob_evil_twin_set_info(dbh, &settings);
        if (status == DB_OK) status = db_vob_set_min_client_fl(dbh, 6);
        if (status == DB_OK) status = db_vob_set_vob_owner(dbh, &owner);
        return status;
    });

    // At level 6 all three reads return TBS_ST_OK without a database call. The preset values 9, 99
    // and 77 show that the outputs are left as they were.
    use_feature_level(6);
    control().reset_calls();
    vob_evil_twin_info_t info{9, 9};
    int level = 99;
    credutl_sid_credentials_t read{};
    read.group_count = 77;
    EXPECT_EQ(vob_ob_evil_twin_get_info(vobh_, &info), TBS_ST_OK);
    EXPECT_EQ(vob_ob_get_min_client_flevel(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(vob_ob_get_vob_owner_db(vobh_, &read), TBS_ST_OK);
    EXPECT_EQ(info.enforcement, 9u) << "left as it was";
    EXPECT_EQ(level, 99);
    EXPECT_EQ(read.group_count, 77u);
    EXPECT_EQ(db_calls(kEvilTwin) + db_calls(kMinClient) + db_calls(kOwner), 0u);

    // At level 7 the same reads return what write_db stored: enforcement 2, case_sensitive 1,
    // level 6 and the owner's SIDs.
    use_feature_level(7);
    EXPECT_EQ(vob_ob_evil_twin_get_info(vobh_, &info), TBS_ST_OK);
    EXPECT_EQ(info.enforcement, 2u);
    EXPECT_EQ(info.case_sensitive, 1);
    EXPECT_EQ(vob_ob_get_min_client_flevel(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 6);
    EXPECT_EQ(vob_ob_get_vob_owner_db(vobh_, &read), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&read.user, &owner.user));
    EXPECT_TRUE(credutl_sid_eq(&read.group, &owner.group));

    hvtest::Messages messages;
    // A failed minimum-client-level read leaves level as it was and its transaction aborted.
    control().inject(standin::Fault::status(DB_PROGRAM, kMinClient, DB_ERROR, 1));
    level = 99;
    EXPECT_NE(vob_ob_get_min_client_flevel(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 99);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0) << "the failed read is aborted";
}

TEST_F(ObVob, SchemaMetaTypesAndMaximumFeatureLevel) {
    long schema = 0;
    long second = -1;
    ASSERT_EQ(vob_ob_get_schema_version(vobh_, &schema, &second), TBS_ST_OK);
    EXPECT_EQ(schema, 80);
    EXPECT_EQ(second, 0);
    int level = 0;
    ASSERT_EQ(vob_ob_get_max_feature_level(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 9);
    int count = 0;
    ASSERT_EQ(vob_ob_get_num_mtypes(vobh_, &count), TBS_ST_OK);
    EXPECT_EQ(count, 45);

    // The same VOB storage with a database of schema 54.
    const std::string db_path = replica().stg + "\\db";
    // The session is closed first so the database can be deleted and re-created. The maximum
    // feature level is then read from the new schema, giving 5.
    ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
    ASSERT_EQ(db_delete_db(host_.c_str(), db_path.c_str()), DB_OK);
    ASSERT_EQ(db_create_db_schema(host_.c_str(), db_path.c_str(), 1, 54), DB_OK);
    ASSERT_EQ(vob_ob_get_max_feature_level(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 5);
}

TEST_F(ObVob, DatabaseSize) {
    namespace fs = std::filesystem;
    const fs::path stg = replica().stg;
    const fs::path db = stg / "db";
    fs::create_directories(db / "shadow" / "deep");
    // The files are 5000, 3000 and 700 bytes, so the shadow tree counts 3700. The reported size is
    // the whole db tree minus that shadow tree.
    std::ofstream(db / "data.bin") << std::string(5000, 'd');
    std::ofstream(db / "shadow" / "copy.bin") << std::string(3000, 's');
    std::ofstream(db / "shadow" / "deep" / "more.bin") << std::string(700, 's');
    double whole = 0;
    double shadow = 0;
    ASSERT_EQ(fileutl_du(db.c_str(), FILEUTL_DU_TREE | FILEUTL_DU_DIRS, &whole), 0);
    ASSERT_EQ(fileutl_du((db / "shadow").c_str(), FILEUTL_DU_TREE, &shadow), 0);
    EXPECT_EQ(shadow, 3700);
    double size = -1;
    ASSERT_EQ(vob_ob_get_db_size(vobh_, &size), TBS_ST_OK);
    EXPECT_EQ(size, whole - shadow);
    EXPECT_GE(size, 5000);

    fs::remove_all(db / "shadow");
    ASSERT_EQ(fileutl_du(db.c_str(), FILEUTL_DU_TREE | FILEUTL_DU_DIRS, &whole), 0);
    ASSERT_EQ(vob_ob_get_db_size(vobh_, &size), TBS_ST_OK);
    EXPECT_EQ(size, whole) << "no shadow: the usage as it is";

    ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
    // With db renamed to db.reformat, the size is read from db.reformat instead.
    fs::rename(db, stg / "db.reformat");
    double reformat = 0;
    ASSERT_EQ(fileutl_du((stg / "db.reformat").c_str(), FILEUTL_DU_TREE | FILEUTL_DU_DIRS, &reformat), 0);
    ASSERT_EQ(vob_ob_get_db_size(vobh_, &size), TBS_ST_OK);
    EXPECT_EQ(size, reformat) << "only db.reformat exists";

    // With neither directory present the call fails and sets size to 0.
    fs::rename(stg / "db.reformat", stg / "elsewhere");
    size = -1;
    EXPECT_EQ(vob_ob_get_db_size(vobh_, &size), TBS_ST_FAILED);
    EXPECT_EQ(size, 0);
    fs::rename(stg / "elsewhere", db);
}

TEST_F(ObVob, SyncModeFromRegistryAttributes) {
    const struct {
        const char *text;
        int mode;
    } cases[] = {
        {"", VOB_OB_SYNC_UNKNOWN},
        {"other", VOB_OB_SYNC_UNKNOWN},
        {"replicated", VOB_OB_SYNC_REPLICATED},
        {"replicated=false,other", VOB_OB_SYNC_NOT_REPLICATED},
        {"other replicated=0", VOB_OB_SYNC_NOT_REPLICATED},
    };
    // Worked examples: "replicated" alone gives REPLICATED. "replicated=false" or "replicated=0"
    // anywhere in the text gives NOT_REPLICATED. Empty or other text gives UNKNOWN.
    for (const auto &c : cases) {
        int mode = -1;
        ASSERT_EQ(vob_ob_get_sync_mode_from_string(c.text, &mode), TBS_ST_OK) << c.text;
        EXPECT_EQ(mode, c.mode) << c.text;
    }

    int mode = -1;
    ASSERT_EQ(vob_ob_get_vob_obj_rep_rgy_attr(vobh_, &mode), TBS_ST_OK);
    EXPECT_EQ(mode, VOB_OB_SYNC_UNKNOWN) << "the entry of an unreplicated VOB carries no attributes";

    rgy_entry_t entry = nullptr;
    ASSERT_EQ(rgy_create_entry(RGY_CLASS_VOB_OBJECT, &entry), TBS_ST_OK);
    mode = -1;
    // A fresh entry with no attribute text reads as UNKNOWN and still returns TBS_ST_OK.
    EXPECT_EQ(vob_ob_get_sync_mode_from_entry(entry, &mode), TBS_ST_OK) << "no attribute text";
    EXPECT_EQ(mode, VOB_OB_SYNC_UNKNOWN);
    rgy_setstring_in_entry(entry, RGY_ITEM_ATTRIBUTES, "replicated");
    EXPECT_EQ(vob_ob_get_sync_mode_from_entry(entry, &mode), TBS_ST_OK);
    EXPECT_EQ(mode, VOB_OB_SYNC_REPLICATED);
    rgy_delete_entry(entry);

    tbs_uuid_t unknown;
    tbs_uuid_gen(&unknown);
    char attributes[OB_RGY_ATTRS_SIZE] = "";
    // A uuid with no registry entry gives TBS_ST_NOT_FOUND.
    EXPECT_EQ(ob_get_vob_obj_rgy_attrs(&unknown, attributes), TBS_ST_NOT_FOUND);
}

class ObVobReplicated : public ObVob {
protected:
    // replicated makes the fixture build a VOB whose registry attributes read as replicated in the
    // test below.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        return options;
    }
};

TEST_F(ObVobReplicated, SyncModeOfAReplicatedVob) {
    int mode = -1;
    ASSERT_EQ(vob_ob_get_vob_obj_rep_rgy_attr(vobh_, &mode), TBS_ST_OK);
    EXPECT_EQ(mode, VOB_OB_SYNC_REPLICATED);
}

}  // namespace
