// An ACL of the tbs services library built from (identity, mask) entries for a test, freed
// with the object.
#ifndef HVTEST_SID_ACL_H
#define HVTEST_SID_ACL_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "tbssvclib/tbs_acl.h"

namespace hvtest {

struct Acl {
    Acl(std::initializer_list<std::pair<tbs_sid_acl_id_t, tbs_acl_permission_set_t>> entries) {
        EXPECT_EQ(tbs_sid_acl_create(&handle), TBS_ST_OK);
        for (const auto &[id, mask] : entries) {
            const tbs_sid_acl_entry_t entry{id, mask};
            EXPECT_EQ(tbs_sid_acl_set_entry(handle, &entry), TBS_ST_OK);
        }
    }
    ~Acl() { tbs_sid_acl_free(handle); }
    Acl(const Acl &) = delete;
    Acl &operator=(const Acl &) = delete;
    tbs_sid_acl_h_t handle = nullptr;
};

}  // namespace hvtest

#endif
