// What the checker's tests read back from the test VOB.
#ifndef VOBSTORLIB_TESTS_CK_CK_TEST_UTL_H
#define VOBSTORLIB_TESTS_CK_CK_TEST_UTL_H

#include <string>

#include "vobstorlib/ck.h"
#include "vobstorlib/event.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/ver.h"

namespace cktest {

// What an element check session answered.
struct Result {
    tbs_status_t status = TBS_ST_FAILED;
    ck_cont_state_t initial = 0xdead;
    ck_cont_state_t final_mask = 0xdead;
    int ndata = -1;
    int unreferenced = -1;
};

// The comment of the object's first unlock event ("" when none).
inline std::string unlock_comment(vob_vob_h_t vobh, tbs_dbid_t object) {
    vob_event_info_t event{};
    if (obj_find_event(vobh, object, VOB_EVKIND_UNLOCK, STG_AREA_HEAP, nullptr, &event) != TBS_ST_OK) return "";
    std::string comment = event.comment != nullptr ? event.comment : "";
    event_info_free(vobh, &event);
    return comment;
}

// The pool-relative container the database names for the version ("" for none).
inline std::string container_of(vob_vob_h_t vobh, tbs_dbid_t version) {
    char name[POOL_PNAME_SIZE] = "";
    if (ver_get_container_pname(vobh, version, 1, sizeof name, name) != TBS_ST_OK) return "";
    return name;
}

}  // namespace cktest

#endif
