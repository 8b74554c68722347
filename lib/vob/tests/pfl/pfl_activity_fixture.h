// A replicated project VOB at feature level 7 with its predefined "activity" type and states,
// handles on both replicas and a relay of the original's log entries, for the writes of
// change-set activities and of what hangs on them.
#ifndef VOBSTORLIB_TESTS_PFL_ACTIVITY_FIXTURE_H
#define VOBSTORLIB_TESTS_PFL_ACTIVITY_FIXTURE_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_pfl_procs.h"
#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_version_procs.h"
#include "pfl/pfl_write_test.h"
#include "tbssvclib/tbs_ids.h"
#include "actype/actype_records.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_pfl_activity.h"

namespace pfltest {

constexpr int kWkActivityType = 34;
constexpr int kWkReady = 47;
constexpr int kWkActive = 48;
constexpr int kWkChange = 25;
constexpr int kWkMainBranchType = 3;
constexpr const char *kVariable = "ACT_VOB_MODCNT";
constexpr vob_cset_ent_kind_t kAdd = VOB_CSET_ENT_ADD_VER_ARROW;
constexpr vob_cset_ent_kind_t kRemove = VOB_CSET_ENT_REMOVE_VER_ARROW;

inline std::string text_of(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_oid_to_str(&oid, text);
}

// The test VOB of vob_type at feature_level, one replica, unreplicated.
inline vobtest::VobOptions single_vob(int vob_type, int feature_level) {
    vobtest::VobOptions options;
    options.vob_type = vob_type;
    options.feature_level = feature_level;
    return options;
}

class PflActivityWrites : public PflWriteTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.other_vob = true;
        options.vob_type = 2;
        options.feature_level = 7;
        return options;
    }

    void SetUp() override {
        PflWriteTest::SetUp();
        // Every VOB has its predefined "activity" type with the default naming template, and
        // its "Change" hyperlink type is flagged predefined, as VOB creation leaves them.
        for (const vobtest::TestReplica &each : replicas_) {
            ASSERT_NO_FATAL_FAILURE(in_database(each, [&](db_db_h_t token) {
                vobtest::make_actype(token, "activity", "%n%Nd", 0, kWkActivityType);
                db_dbid_t change = 0;
                ASSERT_EQ(db_get_wk_obj(token, kWkChange, &change), DB_OK);
                ASSERT_EQ(db_obj_set_info(token, change, OBJ_FLAG_PREDEFINED), DB_OK);
            }));
        }
        if (vob_options().two_replicas) {
            // The predefined states are one object family-wide, as at VOB creation.
            for (const int state : {kWkReady, kWkActive}) {
                tbs_oid_t oid{};
                ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t token) {
                    db_dbid_t dbid = 0;
                    ASSERT_EQ(db_get_wk_obj(token, static_cast<ks_uint32_t>(state), &dbid), DB_OK);
                    ASSERT_EQ(db_obj_get_oid(token, dbid, &oid), DB_OK);
                }));
                ASSERT_NO_FATAL_FAILURE(in_database(replica(1), [&](db_db_h_t token) {
                    db_dbid_t dbid = 0;
                    ASSERT_EQ(db_get_wk_obj(token, static_cast<ks_uint32_t>(state), &dbid), DB_OK);
                    ASSERT_EQ(db_obj_set_oid(token, dbid, &oid), DB_OK);
                }));
            }
        }
        ASSERT_NO_FATAL_FAILURE(open_replicas());
        ASSERT_EQ(map_get_vob_oid(original_, &vob_oid_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(original_, MAP_WKOBJ_ROOT_DIR, &root_), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(original_, root_, &root_oid_), TBS_ST_OK);
        control().reset_calls();
    }

    // A new activity made live at the original replica.
    tbs_dbid_t make_activity(const char *name, const char *headline = "fix it", tbs_dbid_t stream = 0) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(vob_pfl_activity_create(original_, name, headline, stream, &event_, &made), TBS_ST_OK);
        return made;
    }
    // A change-set activity stored at the original without a write of its own (where the
    // writes refuse to make one).
    tbs_dbid_t stored_activity(const char *name) {
        tbs_dbid_t activity = 0;
        in_database(replica(0), [&](db_db_h_t token) {
            db_dbid_t local = 0;
            ASSERT_EQ(db_get_wk_obj(token, MAP_WKOBJ_LOCAL_REPLICA, &local), DB_OK);
            ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_CSET_ACTIVITY, name, 0, local, nullptr, &activity),
                      DB_OK);
        });
        return activity;
    }
    // The activity made at the original and replayed at the second: its dbid there.
    tbs_dbid_t replicated_activity(tbs_dbid_t *at_original, const char *name = "A") {
        *at_original = make_activity(name);
        std::vector<oplogtest::ReceivedEntry> sent;
        relay_->next(&sent);
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return 0;
        replay_from(sent[0].oplog_id - 1);
        tbs_dbid_t copy = 0;
        EXPECT_EQ(pfl_activity_create(second_, nullptr, nullptr, 0, nullptr, sent[0].entry(), &copy), TBS_ST_OK);
        return copy;
    }

    // A Change hyperlink from the activity to an object of to_vob (object, or a fresh
    // identifier), homed in the test VOB, the same hyperlink at the first count replicas: its
    // arrow at each.
    std::vector<tbs_dbid_t> change_link(tbs_dbid_t activity, const tbs_oid_t &to_vob, size_t count = 1,
                                        const tbs_oid_t &object = TBS_OID_NULL) {
        tbs_oid_t from{};
        EXPECT_EQ(map_obj_get_oid(original_, activity, &from), TBS_ST_OK);
        const tbs_oid_t to = tbs_oid_eq(&object, &TBS_OID_NULL) ? new_oid() : object;
        tbs_oid_t hlink = new_oid();
        std::vector<tbs_dbid_t> arrows;
        for (size_t i = 0; i < count; ++i) {
            in_database(replica(i), [&](db_db_h_t token) {
                db_dbid_t hltype = 0;
                ASSERT_EQ(db_get_wk_obj(token, kWkChange, &hltype), DB_OK);
                db_dbid_t object = 0;
                ASSERT_EQ(db_obj_create(token, &hlink, VOB_MTYPE_HLINK, nullptr, hltype, 0, nullptr, &object), DB_OK);
                db_dbid_t arrow = 0;
                ASSERT_EQ(db_arrow_create(token, hltype, &vob_oid_, &hlink, &vob_oid_, &from, &to_vob, &to, &arrow),
                          DB_OK);
                arrows.push_back(arrow);
            });
        }
        return arrows;
    }

    // A version of a new file element in the component of the VOB's root directory (or, with
    // in_component clear, in none), made under one oid at the first count replicas: its dbid at
    // each.
    std::vector<tbs_dbid_t> component_version(bool in_component = true, size_t count = 1) {
        const tbs_oid_t oid = new_oid();
        std::vector<tbs_dbid_t> versions;
        for (size_t i = 0; i < count; ++i) {
            in_database(replica(i), [&](db_db_h_t token) {
                db_dbid_t main_type = 0;
                ASSERT_EQ(db_get_wk_obj(token, kWkMainBranchType, &main_type), DB_OK);
                db_dbid_t element = 0;
                db_dbid_t branch = 0;
                db_dbid_t version = 0;
                ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_FILE_ELEM, "f", 0, 0, nullptr, &element), DB_OK);
                ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_BRANCH, "", main_type, 0, nullptr, &branch), DB_OK);
                ASSERT_EQ(db_elem_sprout_main_branch(token, element, branch), DB_OK);
                tbs_oid_t made = oid;
                ASSERT_EQ(db_obj_create(token, &made, VOB_MTYPE_VERSION, nullptr, 0, 0, nullptr, &version), DB_OK);
                ASSERT_EQ(db_branch_add_ver(token, branch, version, nullptr), DB_OK);
                ASSERT_EQ(db_ver_set_ver_num(token, version, 1), DB_OK);
                db_dbid_t root = 0;
                ASSERT_EQ(db_get_wk_obj(token, MAP_WKOBJ_ROOT_DIR, &root), DB_OK);
                if (in_component) {
                    ASSERT_EQ(db_elem_set_crde(token, element, root), DB_OK);
                }
                versions.push_back(version);
            });
        }
        return versions;
    }

    struct State {
        std::vector<vob_timeline_t> entries;
        uint32_t mod_count = 0;
        std::string modcnt;  // ACT_VOB_MODCNT, "" when absent
        bool operator==(const State &other) const {
            if (entries.size() != other.entries.size()) return false;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].time != other.entries[i].time || entries[i].kind != other.entries[i].kind ||
                    entries[i].dbid != other.entries[i].dbid) {
                    return false;
                }
            }
            return mod_count == other.mod_count && modcnt == other.modcnt;
        }
    };
    State state_of(vob_vob_h_t vobh, tbs_dbid_t activity) {
        State state;
        vob_timeline_t *entries = nullptr;
        u_int count = 0;
        EXPECT_EQ(pfl_activity_get_changeset(vobh, activity, STG_AREA_HEAP, &entries, &count), TBS_ST_OK);
        if (entries != nullptr) state.entries.assign(entries, entries + count);
        EXPECT_EQ(pfl_activity_free_changeset(vobh, entries, count), TBS_ST_OK);
        EXPECT_EQ(pfl_activity_get_mod_count(vobh, activity, &state.mod_count), TBS_ST_OK);
        char *text = nullptr;
        if (obj_get_process_var(vobh, activity, kVariable, STG_AREA_HEAP, &text) == TBS_ST_OK) {
            state.modcnt = text;
            obj_free_process_var(vobh, text);
        }
        return state;
    }
    void set_modcnt(tbs_dbid_t activity, const std::string &value) {
        ASSERT_EQ(obj_set_process_var(original_, activity, kVariable, value.c_str(), &event_, nullptr, 0), TBS_ST_OK);
    }

    tbs_status_t add(tbs_dbid_t activity, vob_cset_ent_kind_t kind, tbs_dbid_t hlink, tbs_boolean_t checkout,
                     vob_vob_h_t ver_vobh = nullptr, tbs_dbid_t crde = 0) {
        if (ver_vobh == nullptr) {
            ver_vobh = original_;
            crde = root_;
        }
        return pfl_activity_cset_add_ent(original_, activity, kind, hlink, ver_vobh, crde, checkout, &event_,
                                         nullptr);
    }
    int64_t hash_of(const tbs_oid_t &root) const {
        return static_cast<int64_t>(static_cast<int32_t>(tbs_oid_to_hash32(&root)));
    }
    std::string line(const tbs_oid_t &root, const tbs_oid_t &vob, unsigned count) const {
        return text_of(root) + ";" + text_of(vob) + "=" + std::to_string(count) + "\n";
    }

    tbs_oid_t vob_oid_{};
    tbs_dbid_t root_ = 0;
    tbs_oid_t root_oid_{};
};

}  // namespace pfltest

#endif
