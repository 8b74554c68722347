// A file element ready for checkout and checkin: a file type kept by the stand-in manager
// that is no text type (no view is asked for a text mode), version 0 stored, its main branch
// mastered here; the caller is privileged and works in one view.
#ifndef VOBSTORLIB_TESTS_BRANCH_CHECKIN_FIXTURE_H
#define VOBSTORLIB_TESTS_BRANCH_CHECKIN_FIXTURE_H

#include "branch/checkout_fixture.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/map.h"

namespace branchtest {

class CheckinElementTest : public vobtest::VerDataTest {
protected:
    void SetUp() override {
        VerDataTest::SetUp();
        credutl_set_privileged_override(1);
        event_ = caller_event();
        tbs_uuid_gen(&view_);
        const tbs_dbid_t eltype = create(VOB_MTYPE_ELEM_TYPE, "delta_file");
        write([&](db_db_h_t dbh) { return db_type_set_info(dbh, eltype, 0, VOB_MTYPE_FILE_ELEM, "text_file_delta"); });
        element_ = make_element(kWkFileType, "hello.c");
        element_.eltype = eltype;
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element_.element, eltype); });
        add_version(element_);
        store_and_record(element_, "");
        mastered_here(element_.main);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        VerDataTest::TearDown();
    }

    // Branches made by hand get the local replica as master, as created ones have.
    void mastered_here(tbs_dbid_t branch) {
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, branch, local); });
    }

    Element element_;
    tbs_uuid_t view_{};
    vob_event_info_t event_{};
};

}  // namespace branchtest

#endif
