// What the checker's tests read back from the test VOB.
#ifndef VOBSTORLIB_TESTS_CK_CK_TEST_UTL_H
#define VOBSTORLIB_TESTS_CK_CK_TEST_UTL_H

#include <cstdio>
#include <string>

#include "dbwirelib/db_directory_procs.h"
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

// Takes the server's tag off a stored container's name, in the pool directory and in the
// database (write runs one database call in a write transaction), leaving a name the checker
// takes as malformed; the untagged name.
template <class Write>
std::string untag_container(const std::string &pool_dir, const std::string &container, Write write) {
    const std::string untagged = container.substr(0, container.rfind('-'));
    const auto host = [&](std::string name) {
        for (char &c : name) {
            if (c == '\\') c = '/';
        }
        return pool_dir + "/" + name;
    };
    if (std::rename(host(container).c_str(), host(untagged).c_str()) != 0) return "";
    write([&](db_db_h_t dbh) {
        db_dbid_t row = 0;
        const db_status_t found = db_container_lookup(dbh, container.c_str(), &row);
        return found != DB_OK ? found : db_container_set_pname(dbh, row, untagged.c_str());
    });
    return untagged;
}

}  // namespace cktest

#endif
