// Activities of the process model below feature level 7 on a replicated VOB with its second
// replica: activities under one oid at both replicas, their change sets, counts, ACT_VOB_MODCNT
// and timelines read back, for the change-set, timeline and checkpoint writes.
#ifndef VOBSTORLIB_TESTS_ACT_LEGACY_ACTIVITY_FIXTURE_H
#define VOBSTORLIB_TESTS_ACT_LEGACY_ACTIVITY_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_process_model_procs.h"
#include "pfl/pfl_activity_fixture.h"
#include "vobstorlib/act.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/act_timeline.h"

namespace acttest {

// A replicated VOB of vob_type with its second replica at feature_level: 6 to 9 kept by the
// databases, a lower one through the stand-in's switch.
class LegacyActivityTest : public pfltest::PflActivityWrites {
protected:
    virtual int vob_type() const { return 2; }
    virtual int feature_level() const { return 3; }
    // The VOB "other", administrative VOB of the test VOB. A process-engine session's guard
    // search opens it and keeps the handle past the test: only the tests that need it have it.
    virtual bool other_vob() const { return false; }
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = PflActivityWrites::vob_options();
        options.other_vob = other_vob();
        options.vob_type = vob_type();
        options.feature_level = feature_level() >= 6 ? feature_level() : 0;
        return options;
    }
    std::map<std::string, std::string> switches() const override {
        if (feature_level() >= 6) return {};
        return {{"db.feature_level", std::to_string(feature_level())}};
    }

    // An activity (meta type 28) named name under one oid at the first count replicas, mastered
    // by the original, with flags and parent (dbids at the original; a child is made there
    // only): its dbid at each.
    std::vector<tbs_dbid_t> legacy_activity(const char *name, uint32_t flags = 0, size_t count = 2,
                                            tbs_dbid_t parent = 0) {
        const tbs_oid_t oid = pfltest::new_oid();
        std::vector<tbs_dbid_t> made;
        for (size_t i = 0; i < count; ++i) {
            in_database(replica(i), [&](db_db_h_t token) {
                db_dbid_t master = 0;
                ASSERT_EQ(db_obj_oid_to_dbid(token, &replica(0).replica_oid, &master), DB_OK);
                tbs_oid_t copy = oid;
                db_dbid_t activity = 0;
                ASSERT_EQ(db_obj_create(token, &copy, VOB_MTYPE_ACTIVITY, name, 0, master, nullptr, &activity), DB_OK);
                vob_activity_info_t info{};
                info.title = const_cast<char *>(name);
                info.flags = flags;
                info.parent = parent;
                ASSERT_EQ(db_activity_set_info(token, activity, 0xffffffffu, &info), DB_OK);
                made.push_back(activity);
            });
        }
        return made;
    }

    struct CsetState {
        std::vector<vob_timeline_t> entries;
        u_int mod_count = 0;
        std::string modcnt;  // ACT_VOB_MODCNT, "" when absent
    };
    CsetState cset_of(vob_vob_h_t vobh, tbs_dbid_t activity) {
        CsetState state;
        vob_timeline_t *entries = nullptr;
        u_int count = 0;
        EXPECT_EQ(act_get_cset_list(vobh, activity, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
        if (entries != nullptr) state.entries.assign(entries, entries + count);
        EXPECT_EQ(act_free_cset_list(vobh, entries, count), TBS_ST_OK);
        EXPECT_EQ(act_get_info(vobh, activity, ACT_FETCH_CSET_COUNT, STG_AREA_NULL, nullptr, nullptr, &state.mod_count),
                  TBS_ST_OK);
        char *text = nullptr;
        if (act_get_process_var(vobh, activity, pfltest::kVariable, STG_AREA_HEAP, &text) == TBS_ST_OK) {
            state.modcnt = text;
            act_free_process_var(vobh, text);
        }
        return state;
    }
    u_int mod_count(vob_vob_h_t vobh, tbs_dbid_t activity) {
        u_int count = 0;
        EXPECT_EQ(act_get_info(vobh, activity, ACT_FETCH_CSET_COUNT, STG_AREA_NULL, nullptr, nullptr, &count),
                  TBS_ST_OK);
        return count;
    }
    std::vector<vob_timeline_t> timeline_of(vob_vob_h_t vobh, tbs_dbid_t activity) {
        vob_timeline_t *entries = nullptr;
        u_int count = 0;
        EXPECT_EQ(act_get_timeline(vobh, activity, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
        std::vector<vob_timeline_t> read(entries, entries + (entries != nullptr ? count : 0));
        EXPECT_EQ(act_free_timeline(vobh, entries, count), TBS_ST_OK);
        return read;
    }
    // The objects of the timeline, in order.
    std::vector<tbs_dbid_t> objects_of(vob_vob_h_t vobh, tbs_dbid_t activity) {
        std::vector<tbs_dbid_t> objects;
        for (const vob_timeline_t &entry : timeline_of(vobh, activity)) objects.push_back(entry.dbid);
        return objects;
    }
    uint32_t flags_of(vob_vob_h_t vobh, tbs_dbid_t activity) {
        vob_activity_info_t info{};
        EXPECT_EQ(act_get_info(vobh, activity, ACT_FETCH_FLAGS, STG_AREA_HEAP, &info, nullptr, nullptr), TBS_ST_OK);
        const uint32_t flags = info.flags;
        act_free_info(vobh, &info);
        return flags;
    }
    // The timeline stored as it stands at replica i, without a write of the library.
    void set_timeline(size_t i, tbs_dbid_t activity, const std::vector<vob_timeline_t> &entries) {
        ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t token) {
            ASSERT_EQ(db_activity_set_timeline(token, activity, static_cast<u_int>(entries.size()), entries.data()),
                      DB_OK);
        }));
    }
};

}  // namespace acttest

#endif
