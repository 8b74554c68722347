// A replicated test VOB (three replicas, ThreeReplicas) whose original and second replica hold
// the same objects under the same oids: an element "e" of the element type "file" with its main
// branch and versions \main\0 to \main\4, and the label type "REL1" (one version per element).
// The caller is privileged; trigger types run recorder copies; the view caches' invalidations
// are recorded (view "mine").
#ifndef VOBSTORLIB_TESTS_VER_REPLICATED_TREE_FIXTURE_H
#define VOBSTORLIB_TESTS_VER_REPLICATED_TREE_FIXTURE_H

#include <array>
#include <string>
#include <vector>

#include "branch/checkout_fixture.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "event_comments.h"
#include "kssvclib/credutl.h"
#include "obj/snapshot_fixture.h"
#include "ob/three_replicas_fixture.h"
#include "trig/trig_recorder.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/oplog.h"

namespace vobtest {

// An object made in the original and the second replica under one oid.
struct Shared {
    tbs_oid_t oid{};
    std::array<tbs_dbid_t, 2> at{};  // its dbid in the original [0] and the second [1]
};

class ReplicatedTree : public ThreeReplicas {
protected:
    static constexpr int kVersions = 5;
    static constexpr uint32_t kPre = 1;
    static constexpr uint32_t kPost = 2;
    static constexpr uint32_t kElementClass = 2;

    void SetUp() override {
        ThreeReplicas::SetUp();
        credutl_set_privileged_override(1);
        snapshot_view = SnapshotDouble{};
        snapshot_view.inval_status = TBS_ST_OK;
        recorders_.open(standins().home() + "/bin");
        event_ = branchtest::caller_event();
        eltype_ = shared(VOB_MTYPE_ELEM_TYPE, "file");
        element_ = element("e", kVersions, &versions_);
        rel1_ = shared(VOB_MTYPE_LABEL_TYPE, "REL1");
        type_info(rel1_, 1);
        control().reset_calls();
    }
    void TearDown() override {
        snapshot_view = SnapshotDouble{};
        credutl_set_privileged_override(-1);
        ThreeReplicas::TearDown();
    }

    // A new object of mtype named name (type: its type object) in both replicas.
    Shared shared(vob_mtype_t mtype, const char *name, const Shared *type = nullptr) {
        Shared made;
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &made.oid);
        for (std::size_t i = 0; i < 2; ++i) {
            in_database(replica(i), [&](db_db_h_t dbh) {
                ASSERT_EQ(db_obj_create(dbh, &made.oid, mtype, name, type != nullptr ? type->at[i] : 0, 0, nullptr,
                                        &made.at[i]),
                          DB_OK);
                ASSERT_NO_FATAL_FAILURE(mastered_by_original(dbh, made.at[i]));
            });
        }
        return made;
    }
    // In the database of a replica: object mastered by the original replica.
    void mastered_by_original(db_db_h_t dbh, tbs_dbid_t object) {
        db_dbid_t original = 0;
        ASSERT_EQ(db_obj_oid_to_dbid(dbh, &replica(0).replica_oid, &original), DB_OK);
        ASSERT_EQ(db_obj_set_master(dbh, object, original), DB_OK);
    }
    // The occurrence rule of a type in both replicas.
    void type_info(const Shared &type, vob_occurs_t occurs) {
        for (std::size_t i = 0; i < 2; ++i) {
            in_database(replica(i), [&](db_db_h_t dbh) {
                ASSERT_EQ(db_type_set_info(dbh, type.at[i], occurs, 0, ""), DB_OK);
            });
        }
    }
    // A file element named name with its main branch and versions \main\0 up to count - 1 in
    // both replicas; the branch into *branch when given.
    Shared element(const char *name, int count, std::vector<Shared> *versions, Shared *branch = nullptr) {
        const Shared made = shared(VOB_MTYPE_FILE_ELEM, name, &eltype_);
        Shared main;
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &main.oid);
        versions->assign(static_cast<std::size_t>(count), Shared{});
        for (Shared &version : *versions) {
            tbs_uuid_gen(&uuid);
            tbs_uuid_to_oid(&uuid, &version.oid);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            in_database(replica(i), [&](db_db_h_t dbh) {
                db_dbid_t main_type = 0;
                ASSERT_EQ(db_get_wk_obj(dbh, 3, &main_type), DB_OK);
                ASSERT_EQ(db_obj_create(dbh, &main.oid, VOB_MTYPE_BRANCH, "", main_type, 0, nullptr, &main.at[i]),
                          DB_OK);
                ASSERT_EQ(db_elem_sprout_main_branch(dbh, made.at[i], main.at[i]), DB_OK);
                ASSERT_NO_FATAL_FAILURE(mastered_by_original(dbh, main.at[i]));
                for (std::size_t n = 0; n < versions->size(); ++n) {
                    Shared &version = (*versions)[n];
                    ASSERT_EQ(db_obj_create(dbh, &version.oid, VOB_MTYPE_VERSION, nullptr, 0, 0, nullptr,
                                            &version.at[i]),
                              DB_OK);
                    ASSERT_EQ(db_branch_add_ver(dbh, main.at[i], version.at[i], nullptr), DB_OK);
                    ASSERT_EQ(db_ver_set_ver_num(dbh, version.at[i], static_cast<vob_ver_num_t>(n)), DB_OK);
                    ASSERT_NO_FATAL_FAILURE(mastered_by_original(dbh, version.at[i]));
                }
            });
        }
        if (branch != nullptr) *branch = main;
        return made;
    }
    // A database write on the original replica through its handle.
    template <class Call>
    void write(Call call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(original_, &token), TBS_ST_OK);
    }
    // A trigger type of the original replica running a recorder copy of its own name, run
    // before (kPre) or after (kPost) ops, attached to attach_to.
    tbs_dbid_t trigger(const char *name, uint32_t kind, std::vector<vob_op_t> ops, tbs_dbid_t attach_to,
                       int exit_status = 0) {
        trigtest::TriggerType type{name, kind, kElementClass, std::move(ops), {}, {}};
        type.program = recorders_.recorder(name, exit_status);
        return trigtest::make_trigger_type([this](auto call) { write(call); }, type, attach_to);
    }
    // The oid of an object of the original replica, as text.
    std::string oid_text(tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(original_, object, &oid), TBS_ST_OK);
        char text[TBS_ID_STR_SIZE];
        return tbs_oid_to_str(&oid, text);
    }
    // The comment of the object's newest event at the replica of vobh.
    static std::string last_comment(vob_vob_h_t vobh, tbs_dbid_t object) {
        const std::vector<std::string> comments = event_comments(vobh, object);
        return comments.empty() ? std::string() : comments.front();
    }
    std::uint32_t appends() { return db_calls(230); }
    // The original replica's log entries of code op.
    std::vector<oplogtest::ReceivedEntry> logged(vob_oplog_op_t op) {
        std::vector<oplogtest::ReceivedEntry> found;
        for (const oplogtest::ReceivedEntry &entry : log()) {
            if (entry.op == op) found.push_back(entry);
        }
        return found;
    }

    trigtest::Recorders recorders_;
    vob_event_info_t event_{};
    Shared eltype_;
    Shared element_;
    std::vector<Shared> versions_;  // \main\0 to \main\4
    Shared rel1_;
};

}  // namespace vobtest

#endif
