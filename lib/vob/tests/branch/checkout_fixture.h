// Checkouts on the version tree of VersionTree: a caller's event, checkouts from a view at
// "h1:/p1", and the activity Change hyperlinks of checked-out versions.
#ifndef VOBSTORLIB_TESTS_BRANCH_CHECKOUT_FIXTURE_H
#define VOBSTORLIB_TESTS_BRANCH_CHECKOUT_FIXTURE_H

#include <gtest/gtest.h>

#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/credutl.h"
#include "stored_object.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/version_tree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/obj_rel.h"

namespace branchtest {

// The caller's event of the branch writes: alice of staff on viewhost, at seconds.
inline vob_event_info_t caller_event(time_t seconds = 5000) {
    vob_event_info_t event{};
    event.area = STG_AREA_HEAP;
    event.time.tv_sec = seconds;
    event.login_name = const_cast<char *>("alice");
    event.group_name = const_cast<char *>("staff");
    event.full_name = const_cast<char *>("Alice");
    event.host_name = const_cast<char *>("viewhost");
    event.comment = const_cast<char *>("");
    return event;
}

class CheckoutTest : public vobtest::VersionTree {
protected:
    void SetUp() override {
        vobtest::VersionTree::SetUp();
        credutl_set_privileged_override(1);
        event_ = caller_event();
        tbs_uuid_gen(&fresh_uuid_);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        vobtest::VersionTree::TearDown();
    }

    tbs_status_t checkout(tbs_dbid_t branch, const tbs_uuid_t &view, tbs_dbid_t from, bool reserved,
                          tbs_dbid_t *version) {
        return branch_checkout(vobh_, branch, "h1", "/p1", &view, from, reserved ? 1 : 0, nullptr, 0, &event_, 0,
                               nullptr, version);
    }

    // Gives element the element type text_file.
    void typed(tbs_dbid_t element) {
        constexpr int kWkTextFile = 8;
        tbs_dbid_t text_file = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkTextFile, &text_file), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element, text_file); });
        ASSERT_EQ(map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // Whether the object is in the database, asked of the database itself past the caches.
    bool exists_dbid(tbs_dbid_t object) { return vobtest::stored_in_db(vobh_, object); }

    // The number of checkout records of the element.
    int checkouts() {
        int count = 0;
        write([&](db_db_h_t dbh) {
            db_rcursor_h_t cursor = 0;
            db_dbid_t found[16];
            return db_next_ckouts(dbh, element_, 0, &cursor, 16, found, &count);
        });
        return count;
    }

    // A Change hyperlink from a new activity to version (in a process VOB, where activities
    // live): the activity, mastered here and with its information record, and the
    // hyperlink's oid in *oid.
    tbs_dbid_t change_hlink(tbs_dbid_t version, tbs_oid_t *oid) {
        tbs_dbid_t change = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkChange, &change), TBS_ST_OK);
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        tbs_dbid_t activity = 0;
        write([&](db_db_h_t dbh) {
            db_status_t status =
                db_obj_create(dbh, nullptr, VOB_MTYPE_ACTIVITY, "fix_crash", 0, local, nullptr, &activity);
            vob_activity_info_t info{};
            info.title = const_cast<char *>("fix_crash");
            if (status == DB_OK) status = db_activity_set_info(dbh, activity, 0xffffffffu, &info);
            return status;
        });
        const tbs_dbid_t hlink = hyperlink(change, activity, version);
        EXPECT_EQ(map_obj_get_oid(vobh_, hlink, oid), TBS_ST_OK);
        return activity;
    }
    // The Change hyperlinks that point to version, and the from-end of the first in *from.
    int change_hlinks(tbs_dbid_t version, tbs_dbid_t *from) {
        tbs_dbid_t change = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkChange, &change), TBS_ST_OK);
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t handles[4] = {};
        int count = 0;
        EXPECT_EQ(obj_next_hlinks(vobh_, version, change, OBJ_HLINK_TO_OBJ, &cursor, 4, handles, &count), TBS_ST_OK);
        ob_cursor_close(vobh_, &cursor);
        *from = 0;
        if (count > 0) {
            vob_vob_h_t end = nullptr;
            EXPECT_EQ(hlink_hlinkh_get_one_obj(vobh_, handles[0], 0, 0, 1, &end, from, nullptr), TBS_ST_OK);
        }
        return count;
    }
    bool exists(const tbs_oid_t &oid) {
        tbs_dbid_t dbid = 0;
        return map_obj_oid_to_dbid(vobh_, &oid, &dbid) == TBS_ST_OK;
    }

    static constexpr int kWkChange = 25;
    vob_event_info_t event_{};
    tbs_uuid_t fresh_uuid_{};
};

}  // namespace branchtest

#endif
