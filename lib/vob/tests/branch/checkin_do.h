// A derived object a build left in a VOB, with its config record, for checkin tests.
#ifndef VOBSTORLIB_TESTS_BRANCH_CHECKIN_DO_H
#define VOBSTORLIB_TESTS_BRANCH_CHECKIN_DO_H

#include <gtest/gtest.h>

#include "dbwirelib/db_derived_procs.h"
#include "do/cataloged_do.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"

namespace branchtest {

// A derived object named hello.o in a directory, with a config record whose content the VOB
// holds.
struct Built {
    tbs_dbid_t object = 0;
    tbs_oid_t oid{};
    tbs_dbid_t record = 0;
};

inline Built built_do(vob_vob_h_t vobh, tbs_dbid_t directory) {
    Built built;
    built.object = vobtest::cataloged_do(vobh, {{directory, "hello.o"}});
    EXPECT_EQ(map_obj_get_oid(vobh, built.object, &built.oid), TBS_ST_OK);
    char bytes[] = "cc -c hello.c";
    const tbs_cr_compressed_t content{1, sizeof bytes, bytes};
    EXPECT_EQ(cr_create(vobh, nullptr, nullptr, nullptr, &content, &built.oid, 1, nullptr, 0, 7, 9, nullptr, 0,
                        &built.record),
              TBS_ST_OK);
    // The object names its record, as a build leaves it.
    db_dbid_t dirs[] = {directory};
    char name[] = "hello.o";
    ks_canon_pname_p_t names[] = {name};
    db_db_h_t token = nullptr;
    EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    EXPECT_EQ(db_do_set_info(token, built.object, dirs, names, 1, 0, 0, 0, built.record), DB_OK);
    EXPECT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    return built;
}

}  // namespace branchtest

#endif
