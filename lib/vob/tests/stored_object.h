// Whether an object is in a VOB's database, asked of the database itself past the caches.
#ifndef VOBSTORLIB_TESTS_STORED_OBJECT_H
#define VOBSTORLIB_TESTS_STORED_OBJECT_H

#include <gtest/gtest.h>

#include "dbwirelib/db_object_procs.h"
#include "vobstorlib/map_db.h"

namespace vobtest {

inline bool stored_in_db(vob_vob_h_t vobh, tbs_dbid_t object) {
    db_db_h_t token = nullptr;
    EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    tbs_oid_t oid{};
    const db_status_t status = db_obj_get_oid(token, object, &oid);
    EXPECT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    return status == DB_OK;
}

}  // namespace vobtest

#endif
