// A file element on the test VOB with a version tree: \main\0 and \main\1, a branch dev
// sprouted from \main\1 with \main\dev\0 and a checked-out version, a source container for
// \main\1, stored file statuses, and a view that holds the checkout.
#ifndef VOBSTORLIB_TESTS_VERSION_TREE_H
#define VOBSTORLIB_TESTS_VERSION_TREE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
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
        ASSERT_NO_FATAL_FAILURE(build());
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
    template <class Call>
    void write(Call call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
    // A version numbered number on branch (VER_NUM_CHECKEDOUT: the checked-out one).
    tbs_dbid_t add_version(tbs_dbid_t branch, vob_ver_num_t number, vob_mtype_t mtype = VOB_MTYPE_VERSION) {
        const tbs_dbid_t version = create(mtype);
        write([&](db_db_h_t dbh) { return db_branch_add_ver(dbh, branch, version, nullptr); });
        write([&](db_db_h_t dbh) { return db_ver_set_ver_num(dbh, version, number); });
        return version;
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
    tbs_dbid_t view_ = 0;
    tbs_uuid_t view_uuid_{};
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
        v0_ = add_version(main_, 0);
        v1_ = add_version(main_, 1);
        dev_type_ = create(VOB_MTYPE_BRANCH_TYPE, "dev");
        dev_ = create(VOB_MTYPE_BRANCH, "", dev_type_);
        write([&](db_db_h_t dbh) { return db_ver_sprout_branch(dbh, v1_, dev_); });
        dev0_ = add_version(dev_, 0);
        checkedout_ = add_version(dev_, VER_NUM_CHECKEDOUT);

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
        for (const tbs_dbid_t branch : {main_, dev_}) {
            write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, branch, local); });
        }
        tbs_dbid_t checkout = 0;
        write([&](db_db_h_t dbh) {
            return db_ckout_create(dbh, checkedout_, dev_, 0, view_, 1, 0, &checkout);
        });
        tbs_dbid_t container = 0;
        write([&](db_db_h_t dbh) { return db_container_create(dbh, "a\\hello.c.1", &container); });
        write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, v1_, container); });
    }
};

}  // namespace vobtest

#endif
