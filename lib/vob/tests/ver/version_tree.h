// A file element on the test VOB with a version tree: \main\0 and \main\1 (made at 1000 and
// 2000 seconds), a branch dev sprouted from \main\1 with \main\dev\0 and a checked-out
// version, a branch fix two levels down sprouted from \main\dev\0 with \main\dev\fix\0 and a
// checked-out version, a source container for \main\1, stored file statuses, the label REL1 on
// \main\1 and REL2 on \main\dev\0, three events, and two views: view_ holds the checkout on
// dev, view2_ the one on fix.
#ifndef VOBSTORLIB_TESTS_VERSION_TREE_H
#define VOBSTORLIB_TESTS_VERSION_TREE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/credutl.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ver.h"

namespace vobtest {

class VersionTree : public VobSessionTest {
protected:
    static constexpr int kWkMainBranchType = 3;
    static constexpr int kWkSourcePool = 14;

    VobOptions vob_options() const override {
        VobOptions options;
        options.pool_records = true;  // the predefined pools know their kinds
        return options;
    }
    void SetUp() override {
        VobSessionTest::SetUp();
        // One write transaction around the tree: its writes nest in it instead of each
        // starting and ending a transaction of its own (three round trips fewer per write).
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        build();
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        ASSERT_FALSE(HasFatalFailure());
        control().reset_calls();
    }

    // A new object, in a write transaction of its own.
    tbs_dbid_t create(vob_mtype_t mtype, const char *name = "", tbs_dbid_t type = 0) {
        tbs_dbid_t object = 0;
        write([&](db_db_h_t dbh) { return db_obj_create(dbh, nullptr, mtype, name, type, 0, nullptr, &object); });
        return object;
    }
    void set_fstat(tbs_dbid_t object, const tbs_fstat_db_t &fstat) {
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, object, &fstat); });
    }
    // A branch of a new branch type sprouted from version.
    tbs_dbid_t sprout(tbs_dbid_t version, tbs_dbid_t branch_type) {
        const tbs_dbid_t branch = create(VOB_MTYPE_BRANCH, "", branch_type);
        write([&](db_db_h_t dbh) { return db_ver_sprout_branch(dbh, version, branch); });
        return branch;
    }
    tbs_dbid_t branch_type(const char *name, vob_occurs_t occurs = 2) {
        const tbs_dbid_t type = create(VOB_MTYPE_BRANCH_TYPE, name);
        write([&](db_db_h_t dbh) { return db_type_set_info(dbh, type, occurs, 0, ""); });
        return type;
    }
    // A checkout of version on branch in view, governed by the local replica.
    tbs_dbid_t check_out(tbs_dbid_t version, tbs_dbid_t branch, tbs_dbid_t view) {
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, version, local); });
        tbs_dbid_t checkout = 0;
        write([&](db_db_h_t dbh) { return db_ckout_create(dbh, version, branch, 0, view, 1, 0, &checkout); });
        return checkout;
    }
    // An event of kind on object, recorded for the element, at seconds and micros.
    tbs_dbid_t add_event(tbs_dbid_t object, vob_evkind_t kind, time_t seconds, long micros) {
        vob_event_info_t event{};
        event.kind = kind;
        event.time.tv_sec = seconds;
        event.time.tv_usec = micros;
        event.login_name = const_cast<char *>("alice");
        event.group_name = const_cast<char *>("staff");
        event.full_name = const_cast<char *>("Alice");
        event.host_name = const_cast<char *>("viewhost");
        event.comment = const_cast<char *>("");
        tbs_dbid_t made = 0;
        write([&](db_db_h_t dbh) { return db_event_create(dbh, object, element_, &event, &made); });
        return made;
    }
    template <class Call>
    void write(Call call) {
        write_at(vobh_, call);
    }
    // The same on another VOB or replica.
    template <class Call>
    void write_at(vob_vob_h_t vobh, Call call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }
    // A version numbered number on branch (VER_NUM_CHECKEDOUT: the checked-out one), made at
    // seconds (0: now).
    tbs_dbid_t add_version(tbs_dbid_t branch, vob_ver_num_t number, vob_mtype_t mtype = VOB_MTYPE_VERSION,
                           time_t seconds = 0) {
        const tbs_dbid_t version = create(mtype);
        struct timeval made {};
        made.tv_sec = seconds;
        write([&](db_db_h_t dbh) { return db_branch_add_ver(dbh, branch, version, seconds != 0 ? &made : nullptr); });
        write([&](db_db_h_t dbh) { return db_ver_set_ver_num(dbh, version, number); });
        return version;
    }
    // A new directory element with its main branch and version 0 on it: that version, and the
    // element in *element.
    tbs_dbid_t directory(tbs_dbid_t *element) {
        *element = create(VOB_MTYPE_DIR_ELEM);
        return directory_main_zero(*element);
    }
    // A main branch for the directory element with version 0 on it: that version.
    tbs_dbid_t directory_main_zero(tbs_dbid_t element) {
        tbs_dbid_t main_type = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
        const tbs_dbid_t main = create(VOB_MTYPE_BRANCH, "", main_type);
        write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, element, main); });
        return add_version(main, 0, VOB_MTYPE_DIR_VERSION);
    }
    // A new file element named name with its main branch: the branch, and the element in
    // *element. Versions go on with add_version, branches with sprout.
    tbs_dbid_t file_element(const char *name, tbs_dbid_t *element) {
        tbs_dbid_t main_type = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
        *element = create(VOB_MTYPE_FILE_ELEM, name);
        const tbs_dbid_t main = create(VOB_MTYPE_BRANCH, "", main_type);
        write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, *element, main); });
        return main;
    }
    // A hyperlink of hltype from one object of the test VOB to another; its dbid.
    tbs_dbid_t hyperlink(tbs_dbid_t hltype, tbs_dbid_t from, tbs_dbid_t to) {
        tbs_oid_t vob{};
        tbs_oid_t from_oid{};
        tbs_oid_t to_oid{};
        EXPECT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
        EXPECT_EQ(map_obj_get_oid(vobh_, from, &from_oid), TBS_ST_OK);
        EXPECT_EQ(map_obj_get_oid(vobh_, to, &to_oid), TBS_ST_OK);
        return hyperlink_oids(hltype, vob, from_oid, vob, to_oid);
    }
    // A hyperlink of hltype, homed in the test VOB, between objects given by their VOBs' and
    // their own oids (either may lie in another VOB): its dbid, and its arrow in the test VOB
    // into *arrow when given.
    tbs_dbid_t hyperlink_oids(tbs_dbid_t hltype, const tbs_oid_t &from_vob, const tbs_oid_t &from,
                              const tbs_oid_t &to_vob, const tbs_oid_t &to, tbs_dbid_t *arrow = nullptr) {
        tbs_oid_t vob{};
        EXPECT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
        tbs_dbid_t hlink = 0;
        write([&](db_db_h_t dbh) {
            tbs_dbid_t made = 0;
            tbs_oid_t hlink_oid{};
            db_status_t status = db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK, nullptr, hltype, 0, nullptr, &hlink);
            if (status == DB_OK) status = db_obj_get_oid(dbh, hlink, &hlink_oid);
            if (status == DB_OK) {
                status = db_arrow_create(dbh, hltype, &vob, &hlink_oid, &from_vob, &from, &to_vob, &to, &made);
            }
            if (arrow != nullptr) *arrow = made;
            return status;
        });
        return hlink;
    }
    static credutl_sid_t user_sid(uid_t uid) {
        credutl_sid_t sid{};
        credutl_uid_to_sid(uid, &sid);
        return sid;
    }
    static credutl_sid_t group_sid(gid_t gid) {
        credutl_sid_t sid{};
        credutl_gid_to_sid(gid, &sid);
        return sid;
    }

    tbs_dbid_t element_ = 0;
    tbs_dbid_t main_ = 0;
    tbs_dbid_t dev_type_ = 0;
    tbs_dbid_t dev_ = 0;
    tbs_dbid_t v0_ = 0;
    tbs_dbid_t v1_ = 0;
    tbs_dbid_t dev0_ = 0;
    tbs_dbid_t checkedout_ = 0;
    tbs_dbid_t fix_type_ = 0;
    tbs_dbid_t fix_ = 0;
    tbs_dbid_t fix0_ = 0;
    tbs_dbid_t fix_checkedout_ = 0;
    tbs_dbid_t rel1_ = 0;
    tbs_dbid_t rel2_ = 0;
    tbs_dbid_t view_ = 0;
    tbs_uuid_t view_uuid_{};
    tbs_dbid_t view2_ = 0;
    tbs_uuid_t view2_uuid_{};
    tbs_fstat_db_t element_fstat_{};
    tbs_fstat_db_t v1_fstat_{};

private:
    void build() {
        tbs_dbid_t main_type = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
        tbs_dbid_t pool = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &pool), TBS_ST_OK);
        element_ = create(VOB_MTYPE_FILE_ELEM, "hello.c");
        write([&](db_db_h_t dbh) { return db_elem_set_info(dbh, element_, std::vector<db_dbid_t>{0, pool}.data(), 2); });
        main_ = create(VOB_MTYPE_BRANCH, "", main_type);
        write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, element_, main_); });
        v0_ = add_version(main_, 0, VOB_MTYPE_VERSION, 1000);
        v1_ = add_version(main_, 1, VOB_MTYPE_VERSION, 2000);
        dev_type_ = branch_type("dev");
        dev_ = sprout(v1_, dev_type_);
        dev0_ = add_version(dev_, 0);
        checkedout_ = add_version(dev_, VER_NUM_CHECKEDOUT);
        fix_type_ = branch_type("fix");
        fix_ = sprout(dev0_, fix_type_);
        fix0_ = add_version(fix_, 0);
        fix_checkedout_ = add_version(fix_, VER_NUM_CHECKEDOUT);
        rel1_ = create(VOB_MTYPE_LABEL_TYPE, "REL1");
        rel2_ = create(VOB_MTYPE_LABEL_TYPE, "REL2");
        write([&](db_db_h_t dbh) { return db_label_apply(dbh, rel1_, v1_); });
        write([&](db_db_h_t dbh) { return db_label_apply(dbh, rel2_, dev0_); });
        add_event(element_, VOB_EVKIND_CREATE, 1000, 250000);
        add_event(v1_, VOB_EVKIND_CREATE, 2000, 500000);
        add_event(checkedout_, VOB_EVKIND_CHECKOUT, 3000, 750000);

        element_fstat_.type = TBS_FTYPE_FILE;
        element_fstat_.mode = 0640;
        element_fstat_.nlink = 3;
        element_fstat_.owner = user_sid(getuid());
        element_fstat_.group = group_sid(getgid());
        element_fstat_.ctime.tv_sec = 1000;
        set_fstat(element_, element_fstat_);
        v1_fstat_.type = TBS_FTYPE_FILE;
        v1_fstat_.mode = 11;  // line count plus one, low half
        v1_fstat_.size = 500;
        v1_fstat_.owner = user_sid(4242);
        v1_fstat_.group = group_sid(4242);
        v1_fstat_.mtime.tv_sec = 2000;
        v1_fstat_.mtime.tv_usec = 7;
        v1_fstat_.ctime.tv_sec = 900;
        set_fstat(v1_, v1_fstat_);

        tbs_uuid_gen(&view_uuid_);
        tbs_boolean_t created = 0;
        write([&](db_db_h_t dbh) {
            return db_view_create(dbh, &view_uuid_, "viewhost", "/views/mine.vws", &view_, &created);
        });
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        for (const tbs_dbid_t branch : {main_, dev_, fix_}) {
            write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, branch, local); });
        }
        check_out(checkedout_, dev_, view_);
        tbs_uuid_gen(&view2_uuid_);
        write([&](db_db_h_t dbh) {
            return db_view_create(dbh, &view2_uuid_, "otherhost", "/views/other.vws", &view2_, &created);
        });
        check_out(fix_checkedout_, fix_, view2_);
        tbs_dbid_t container = 0;
        write([&](db_db_h_t dbh) { return db_container_create(dbh, "a\\hello.c.1", &container); });
        write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, v1_, container); });
    }
};

}  // namespace vobtest

#endif
