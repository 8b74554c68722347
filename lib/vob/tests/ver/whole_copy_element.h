// Makes an element of a test VOB without type records an element of type "file" kept by the
// whole-copy manager, whose data path name is its source container.
#ifndef VOBSTORLIB_TESTS_WHOLE_COPY_ELEMENT_H
#define VOBSTORLIB_TESTS_WHOLE_COPY_ELEMENT_H

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/map.h"

namespace vobtest {

// In the write transaction dbh: the "file" type's record and the element's type.
inline db_status_t make_whole_copy_element(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t element) {
    constexpr int kWkFileType = 7;
    tbs_dbid_t file_type = 0;
    if (map_get_wk_obj(vobh, kWkFileType, &file_type) != TBS_ST_OK) return DB_ERROR;
    db_status_t status = db_type_set_info(dbh, file_type, 0, VOB_MTYPE_FILE_ELEM, "whole_copy");
    if (status == DB_OK) status = db_obj_set_type(dbh, element, file_type);
    return status;
}

}  // namespace vobtest

#endif
