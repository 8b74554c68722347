// The version tree of version_tree.h for the object, directory and link writes: the caller
// privileged, an event record to write with, the VOB's log and objects read back.
#ifndef VOBSTORLIB_TESTS_OBJECT_WRITE_FIXTURE_H
#define VOBSTORLIB_TESTS_OBJECT_WRITE_FIXTURE_H

#include <vector>

#include "dbwirelib/db_replica_procs.h"
#include "kssvclib/credutl.h"
#include "ver/version_tree.h"

namespace vobtest {

class ObjectWriteTest : public VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        credutl_set_privileged_override(1);
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 1'800'000'000;
        event_.login_name = const_cast<char *>("ann");
        event_.group_name = const_cast<char *>("dev");
        event_.host_name = const_cast<char *>("hvhost1");
        event_.comment = const_cast<char *>("");
    }

    // The operation codes of the VOB's log, oldest first.
    std::vector<int> logged() {
        std::vector<int> ops;
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        std::vector<db_oplog_entry_t> stored(64);
        int count = 0;
        EXPECT_EQ(db_oplog_next_entries(token, 0, 0, 64, stored.data(), &count), DB_OK);
        for (int i = 0; i < count; ++i) ops.push_back(static_cast<int>(stored[static_cast<std::size_t>(i)].op_code));
        db_oplog_free_entries(token, stored.data(), count);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return ops;
    }
    // Whether the object is still in the database (the caches flushed first).
    bool exists(tbs_dbid_t object) {
        vob_mtype_t mtype = 0;
        EXPECT_EQ(map_all_cache_action(vobh_, MAP_CACHE_FLUSH, 0), TBS_ST_OK);
        return map_obj_get_mtype(vobh_, object, &mtype) == TBS_ST_OK;
    }

    vob_event_info_t event_{};
};

}  // namespace vobtest

#endif
