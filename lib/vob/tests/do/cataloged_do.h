// A derived object cataloged under names in directories, and the id strings that name it.
#ifndef VOBSTORLIB_TESTS_DO_CATALOGED_DO_H
#define VOBSTORLIB_TESTS_DO_CATALOGED_DO_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "vobstorlib/do.h"
#include "vobstorlib/map_db.h"

namespace vobtest {

// Made at modification time 0x6543210f, unshared and without data.
inline tbs_dbid_t cataloged_do(vob_vob_h_t vobh, const std::vector<std::pair<tbs_dbid_t, std::string>> &names) {
    // `directories` and `texts` are parallel arrays; the texts point into the strings held in
    // `names`, which must outlive the call, and the `const_cast` fits the API's non-const pointer
    // type.
    std::vector<db_dbid_t> directories;
    std::vector<ks_canon_pname_p_t> texts;
    for (const auto &entry : names) {
        directories.push_back(entry.first);
        texts.push_back(const_cast<char *>(entry.second.c_str()));
    }
    tbs_dbid_t object = 0;
    db_db_h_t token = nullptr;
    EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    EXPECT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_DERIVED_OBJECT, "", 0, 0, nullptr, &object), DB_OK);
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_FILE;
    fstat.mtime.tv_sec = 0x6543210f;
    EXPECT_EQ(db_obj_set_fstat_db(token, object, &fstat), DB_OK);
    // All names go in one call, with their count given as an `int`; the remaining arguments are
    // zero.
    EXPECT_EQ(db_do_set_info(token, object, directories.data(), texts.data(), static_cast<int>(texts.size()), 0, 0,
                             0, 0),
              DB_OK);
    EXPECT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    return object;
}

// "<name>@@" + the derived object's id string.
inline std::string do_pname(vob_vob_h_t vobh, tbs_dbid_t object, const std::string &name) {
    // The id string is written into a 1024-byte buffer and appended after `@@`; for example, `f.o`
    // gives `f.o@@` followed by the id.
    char idstr[1024] = "";
    EXPECT_EQ(do_get_idstr(vobh, object, sizeof idstr, idstr), TBS_ST_OK);
    return name + "@@" + idstr;
}

}  // namespace vobtest

#endif
