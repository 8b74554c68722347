// The session test VOB with the records of its predefined pools (their kinds) and element
// types (element meta types, managers, supertypes), a product tree of its own for type
// managers, and helpers to name and add objects.
#ifndef VOBSTORLIB_TESTS_VOB_RECORDS_FIXTURE_H
#define VOBSTORLIB_TESTS_VOB_RECORDS_FIXTURE_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"

namespace vobtest {

class VobRecordsTest : public VobSessionTest {
protected:
    VobOptions vob_options() const override {
        VobOptions options;
        options.pool_records = true;
        options.type_records = true;
        return options;
    }
    void SetUp() override {
        VobSessionTest::SetUp();
        product_ = standins().home() + "/product";
        setenv("HELVANE_PRODUCT_HOME", product_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HELVANE_PRODUCT_HOME");
        VobSessionTest::TearDown();
    }

    // The dbid of a well-known object.
    tbs_dbid_t wk(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_OK);
        return dbid;
    }
    // A new element type with its record ("" for no manager) and supertypes.
    tbs_dbid_t make_eltype(const char *name, vob_mtype_t elem_mtype, const char *manager,
                           const std::vector<db_dbid_t> &supertypes) {
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        db_dbid_t dbid = 0;
        EXPECT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ELEM_TYPE, name, 0, 0, nullptr, &dbid), DB_OK);
        EXPECT_EQ(db_type_set_info(token, dbid, 0, elem_mtype, manager), DB_OK);
        EXPECT_EQ(db_type_set_supertypes(token, dbid, supertypes.data(), static_cast<int>(supertypes.size())), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return dbid;
    }
    // Marks the type manager as supporting large versions.
    void mark_large_versions(const std::string &manager) {
        std::filesystem::create_directories(product_ + "/mgrs/" + manager);
        std::ofstream(product_ + "/mgrs/" + manager + "/large_versions");
    }

    std::string product_;
};

}  // namespace vobtest

#endif
