// Writes of the process layer on a VOB with (optionally) a second replica: handles on both,
// the relay of the original's log entries, and replay mode at the second.
#ifndef VOBSTORLIB_TESTS_PFL_PFL_WRITE_TEST_H
#define VOBSTORLIB_TESTS_PFL_PFL_WRITE_TEST_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "live_write_test.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "oplog/received_entry.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/pfl_folder.h"
#include "vobstorlib/replica.h"

namespace pfltest {

inline tbs_oid_t new_oid() {
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_oid_t oid{};
    tbs_uuid_to_oid(&uuid, &oid);
    return oid;
}

// The codes of entries, in order.
inline std::vector<vob_oplog_op_t> codes(const std::vector<oplogtest::ReceivedEntry> &entries) {
    std::vector<vob_oplog_op_t> found;
    for (const oplogtest::ReceivedEntry &entry : entries) found.push_back(entry.op);
    return found;
}

// A received body decoded, released when the object goes.
class Decoded {
public:
    explicit Decoded(const std::string &bytes) {
        EXPECT_EQ(oplog_decode_data(bytes.data(), static_cast<u_int>(bytes.size()), &data_, &out_), TBS_ST_OK);
    }
    ~Decoded() { oplog_decode_free(&out_); }
    Decoded(const Decoded &) = delete;
    Decoded &operator=(const Decoded &) = delete;
    const vob_oplog_data_t &data() const { return data_; }

private:
    vob_oplog_data_t data_{};
    vob_oplog_data_t *out_ = nullptr;
};

class PflWriteTest : public vobtest::LiveWriteTest {
protected:
    // The handles on "/vobs/test" and, with two replicas, on "/vobs/test2" with the relay of
    // the original's entries; called by a fixture's SetUp once its database setup is done.
    void open_replicas() {
        original_ = open("/vobs/test");
        if (!vob_options().two_replicas) return;
        second_ = open("/vobs/test2");
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        relay_.emplace(host_, replica(0));
    }
    // Replay mode at the second replica for the original's entries after last.
    void replay_from(vob_oplog_id_t last) {
        const vob_epoch_row_entry_t entry{origin_, last};
        EXPECT_EQ(replica_set_epoch_row_entry(second_, local_, &entry, 0), TBS_ST_OK);
        EXPECT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    }
    // "RootFolder" (64) a folder, as a VOB created at feature level 7 has it, in place of the
    // older form's activity (renamed), at every replica; its creation's entry is consumed.
    void make_root_folder() {
        for (const vobtest::TestReplica &each : replicas_) {
            ASSERT_NO_FATAL_FAILURE(in_database(each, [&](db_db_h_t token) {
                db_dbid_t activity = 0;
                ASSERT_EQ(db_get_wk_obj(token, PFL_FOLDER_WK_ROOT, &activity), DB_OK);
                ASSERT_EQ(db_obj_set_name(token, activity, "RootFolderActivity"), DB_OK);
            }));
        }
        ASSERT_EQ(pfl_folder_define_default(original_, -1, vob_options().feature_level, &event_), TBS_ST_OK);
        if (!relay_) return;
        // The second replica's copy under the same oid, as a new replica receives it.
        std::vector<oplogtest::ReceivedEntry> made = sent();
        ASSERT_EQ(made.size(), 1u);
        replay_from(made[0].oplog_id - 1);
        tbs_dbid_t copy = 0;
        ASSERT_EQ(pfl_folder_create(second_, nullptr, 0, nullptr, made[0].entry(), &copy), TBS_ST_OK);
        ASSERT_EQ(ob_set_wk_obj(second_, PFL_FOLDER_WK_ROOT, copy, 0, nullptr), TBS_ST_OK);
        ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    }
    // One object of mtype under one oid at both replicas: its dbid at each.
    std::vector<tbs_dbid_t> shared_object(vob_mtype_t mtype, const char *name) {
        const tbs_oid_t oid = new_oid();
        std::vector<tbs_dbid_t> made;
        for (size_t i = 0; i < replicas_.size(); ++i) {
            in_database(replica(i), [&](db_db_h_t token) {
                tbs_oid_t copy = oid;
                db_dbid_t dbid = 0;
                ASSERT_EQ(db_obj_create(token, &copy, mtype, name, 0, 0, nullptr, &dbid), DB_OK);
                made.push_back(dbid);
            });
        }
        return made;
    }
    bool exists(vob_vob_h_t vobh, tbs_dbid_t object) {
        vob_mtype_t mtype = 0;
        return map_obj_get_mtype(vobh, object, &mtype) == TBS_ST_OK && mtype != 0;
    }
    // The original's entries since the last call.
    std::vector<oplogtest::ReceivedEntry> sent() {
        std::vector<oplogtest::ReceivedEntry> entries;
        relay_->next(&entries);
        return entries;
    }

    vob_vob_h_t original_ = nullptr;
    vob_vob_h_t second_ = nullptr;
    tbs_dbid_t origin_ = 0;
    tbs_dbid_t local_ = 0;
    std::optional<oplogtest::Relay> relay_;
};

}  // namespace pfltest

#endif
