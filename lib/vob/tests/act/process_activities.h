// A process VOB for tests of the legacy process model: the predefined state types and states,
// the activity type "task" taking its process from the test element, and helpers that make
// process definitions and activities through the database.
#ifndef VOBSTORLIB_TESTS_ACT_PROCESS_ACTIVITIES_H
#define VOBSTORLIB_TESTS_ACT_PROCESS_ACTIVITIES_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbwirelib/db_procdef_procs.h"
#include "event_comments.h"
#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/credutl.h"
#include "ver/version_tree.h"
#include "vobstorlib/act.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/role.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"
#include "vobstorlib/user.h"

namespace vobtest {

// state_ holds the predefined states by well-known index (46 Waiting, 47 Ready, 48 Active,
// 49 Complete).
class ProcessActivities : public vobtest::VersionTree {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VersionTree::vob_options();
        options.vob_type = 1;
        options.predefined_states = false;
        return options;
    }
    void SetUp() override {
        VersionTree::SetUp();
        credutl_set_privileged_override(1);
        event_info_.area = STG_AREA_HEAP;
        event_info_.time.tv_sec = 1'800'000'000;
        event_info_.login_name = const_cast<char *>("ann");
        event_info_.group_name = const_cast<char *>("dev");
        event_info_.host_name = const_cast<char *>("hvhost1");
        ASSERT_EQ(sttype_define_default(vobh_, -1, 1, event_), TBS_ST_OK);
        ASSERT_EQ(state_define_default(vobh_, -1, 1, event_), TBS_ST_OK);
        for (const int kind : {46, 47, 48, 49}) ASSERT_EQ(map_get_wk_obj(vobh_, kind, &state_[kind]), TBS_ST_OK);
        actype_ = create(VOB_MTYPE_ACTIVITY_TYPE, "task");
        set_process_element(element_);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        stg_delete_area(area_);
        VersionTree::TearDown();
    }

    void set_process_element(tbs_dbid_t element) {
        vob_actype_info_t info{};
        info.process_elem = element;
        info.process_ver_selector = const_cast<char *>("\\main\\LATEST");
        write([&](db_db_h_t dbh) { return db_actype_set_info(dbh, actype_, &info); });
    }
    // The VOB object's flags and the handle say project VOB.
    void make_project_vob() {
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        write([&](db_db_h_t dbh) {
            return db_obj_set_info(dbh, vob_object, VOB_OBJ_FLAG_PROCESS_VOB | VOB_OBJ_FLAG_PROJECT_VOB);
        });
        ASSERT_EQ(map_set_vob_type(vobh_, 2), TBS_ST_OK);
    }
    tbs_oid_t oid(tbs_dbid_t dbid) {
        tbs_oid_t made{};
        EXPECT_EQ(map_obj_get_oid(vobh_, dbid, &made), TBS_ST_OK);
        return made;
    }
    // A definition bound to version: the predefined states of the well-known indexes, the first
    // leading to the others, and the variables with their initial values (null: none).
    tbs_uuid_t definition(tbs_dbid_t version, const std::vector<int> &states,
                          const std::vector<std::pair<const char *, const char *>> &variables, uint32_t flags) {
        std::vector<tbs_dbid_t> dbids;
        for (const int kind : states) dbids.push_back(state_[kind]);
        const std::vector<tbs_dbid_t> rest(dbids.begin() + 1, dbids.end());
        return process_of(version, dbids, {{dbids[0], rest}}, variables, flags);
    }
    // A definition bound to version with the states given, each leading to the states that
    // transitions lists for it, and the variables (required ones: without initial value).
    tbs_uuid_t process_of(tbs_dbid_t version, const std::vector<tbs_dbid_t> &states,
                          const std::map<tbs_dbid_t, std::vector<tbs_dbid_t>> &transitions,
                          const std::vector<std::pair<const char *, const char *>> &variables, uint32_t flags = 0) {
        tbs_uuid_t id{};
        tbs_uuid_gen(&id);
        std::vector<vob_procdef_state_t> records(states.size());
        std::vector<std::vector<tbs_oid_t>> successors(states.size());
        for (size_t i = 0; i < states.size(); ++i) {
            records[i].state_oid = oid(states[i]);
            const auto found = transitions.find(states[i]);
            if (found == transitions.end()) continue;
            for (const tbs_dbid_t to : found->second) successors[i].push_back(oid(to));
            records[i].successor_count = static_cast<u_int>(successors[i].size());
            records[i].successors = successors[i].data();
        }
        std::vector<vob_procdef_pvar_t> pvars(variables.size());
        for (size_t i = 0; i < variables.size(); ++i) {
            pvars[i].type = 1;
            pvars[i].name = const_cast<char *>(variables[i].first);
            pvars[i].initial_value = const_cast<char *>(variables[i].second);
        }
        vob_procdef_rec_t record{};
        record.id = id;
        record.format_version = 2;
        record.state_count = static_cast<u_int>(records.size());
        record.states = records.data();
        record.pvar_count = static_cast<u_int>(pvars.size());
        record.pvars = pvars.data();
        record.process_flags = flags;
        write([&](db_db_h_t dbh) { return db_process_set_procdef(dbh, &id, version, &record); });
        return id;
    }
    // Whether a history comment of the object holds text.
    ::testing::AssertionResult has_comment(tbs_dbid_t object, const std::string &text) {
        std::string seen;
        for (const std::string &comment : vobtest::event_comments(vobh_, object)) {
            if (comment.find(text) != std::string::npos) return ::testing::AssertionSuccess();
            seen += "[" + comment + "]";
        }
        return ::testing::AssertionFailure() << "comments: " << seen;
    }
    // Objects made through the database have no master: new objects of a type need one here.
    void mastered_here(tbs_dbid_t object) {
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
    }
    // The predefined users and roles, marked as a created VOB marks them, with nouser_,
    // anyuser_, norole_ and anyrole_.
    void predefined_users_and_roles() {
        tbs_dbid_t known = 0;
        if (map_get_wk_obj(vobh_, kWkNoUser, &known) != TBS_ST_OK || known == 0) {
            ASSERT_EQ(user_define_default(vobh_, -1, 1, event_), TBS_ST_OK);
        }
        if (map_get_wk_obj(vobh_, kWkNoRole, &known) != TBS_ST_OK || known == 0) {
            ASSERT_EQ(role_define_default(vobh_, -1, 1, event_), TBS_ST_OK);
        }
        ASSERT_EQ(map_wkobj_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkNoUser, &nouser_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkAnyUser, &anyuser_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkNoRole, &norole_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkAnyRole, &anyrole_), TBS_ST_OK);
        for (const tbs_dbid_t object : {nouser_, anyuser_, norole_, anyrole_}) {
            write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, object, VOB_OBJ_FLAG_PREDEFINED); });
        }
        ASSERT_EQ(map_wkobj_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // An activity of the type following the definition (one reference to it), mastered here.
    tbs_dbid_t activity(const char *name, const tbs_uuid_t &procdef, tbs_dbid_t state, uint32_t flags) {
        const tbs_dbid_t made = create(VOB_MTYPE_ACTIVITY, name, actype_);
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        vob_activity_info_t info{};
        info.title = const_cast<char *>(name);
        info.procdef_uuid = procdef;
        info.state = state;
        info.flags = flags;
        write([&](db_db_h_t dbh) {
            db_status_t status = db_obj_set_master(dbh, made, local);
            if (status == DB_OK) status = db_activity_set_info(dbh, made, 0xffffffffu, &info);
            if (status == DB_OK) status = db_process_add_procdef_ref(dbh, &procdef);
            return status;
        });
        return made;
    }
    vob_activity_info_t info_of(tbs_dbid_t activity) {
        vob_activity_info_t info{};
        EXPECT_EQ(act_get_info(vobh_, activity, ACT_FETCH_PROCDEF | ACT_FETCH_STATE | ACT_FETCH_FLAGS, area_, &info,
                               nullptr, nullptr),
                  TBS_ST_OK);
        return info;
    }

    static constexpr int kWkAnyUser = 41;
    static constexpr int kWkNoUser = 42;
    static constexpr int kWkAnyRole = 43;
    static constexpr int kWkNoRole = 44;

    std::map<int, tbs_dbid_t> state_;
    tbs_dbid_t nouser_ = 0;
    tbs_dbid_t anyuser_ = 0;
    tbs_dbid_t norole_ = 0;
    tbs_dbid_t anyrole_ = 0;
    tbs_dbid_t actype_ = 0;
    stg_area_t area_ = stg_create_area(512);
    vob_event_info_t event_info_{};
    const vob_event_info_t *event_ = &event_info_;
};

}  // namespace vobtest

#endif
