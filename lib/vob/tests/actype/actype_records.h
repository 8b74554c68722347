// Activity types made through the database, with their information records.
#ifndef VOBSTORLIB_TESTS_ACTYPE_RECORDS_H
#define VOBSTORLIB_TESTS_ACTYPE_RECORDS_H

#include <gtest/gtest.h>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "vob_types.h"

namespace vobtest {

// In the write transaction of token: an activity type named name, mastered by the local
// replica, whose naming rule is rule, naming template format (null: none) and sequence number
// seq, recorded as well-known object wk_index unless that is 0. Its dbid.
inline tbs_dbid_t make_actype(db_db_h_t token, const char *name, const char *format, uint32_t seq = 0,
                              int wk_index = 0, vob_namegen_rule_t rule = VOB_NAMEGEN_GENERATED_IF_NONE) {
    db_dbid_t replica = 0;
    EXPECT_EQ(db_get_wk_obj(token, 21, &replica), DB_OK);
    db_dbid_t type = 0;
    EXPECT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ACTIVITY_TYPE, name, 0, replica, nullptr, &type), DB_OK);
    vob_actype_info_t info{rule, const_cast<char *>(format), seq, 0, const_cast<char *>("/main/0")};
    EXPECT_EQ(db_actype_set_info(token, type, &info), DB_OK);
    if (wk_index != 0) {
        EXPECT_EQ(db_set_wk_obj(token, static_cast<ks_uint32_t>(wk_index), type), DB_OK);
    }
    return type;
}

}  // namespace vobtest

#endif
