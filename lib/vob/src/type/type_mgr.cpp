// Manager names of types: a type's own, and the one it inherits up its supertypes.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "../read_frame.h"
#include "type_internal.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/strutl.h"
#include "vobstorlib/type.h"

namespace {

constexpr const vob_read::Module &kType = type_read::kModule;
constexpr int kNameSize = 256;
constexpr int kSupertypeBatch = 32;

using ManagerName = char[kNameSize];

// Reads the type's own manager name with dbh; empty when the type names none.
db_status_t read_own(db_db_h_t dbh, tbs_dbid_t type, ManagerName &name) {
    name[0] = '\0';
    return db_type_get_info(dbh, type, nullptr, nullptr, kNameSize, name);
}

// One type on the path of the search: its supertypes as the database hands them out.
struct SearchStep {
    tbs_dbid_t type = 0;
    db_rcursor_h_t cursor = 0;
    bool started = false;
    std::vector<db_dbid_t> batch;
    std::size_t next = 0;
};

// Depth-first search from type for a manager name, on dbh, along a path kept in a list of its
// own rather than on the call stack. 0 with the name and the type that names it; 1002 when
// none does; 1001 with *db_failure set when a read failed; 1001 after an internal error when
// a type comes round again on the path or the search passes more links than a chain can have.
// Types already searched without a name (reached again through another supertype) are
// skipped. Every cursor left open is closed.
tbs_status_t search(db_db_h_t dbh, tbs_dbid_t type, ManagerName &name, tbs_dbid_t *carrier,
                    db_status_t *db_failure) {
    if (const db_status_t db_status = read_own(dbh, type, name); db_status != DB_OK) {
        *db_failure = db_status;
        return TBS_ST_FAILED;
    }
    if (name[0] != '\0') {
        *carrier = type;
        return TBS_ST_OK;
    }
    std::vector<SearchStep> path(1);
    path[0].type = type;
    std::set<tbs_dbid_t> searched;
    std::size_t links = 0;
    tbs_status_t result = TBS_ST_NOT_FOUND;
    while (result == TBS_ST_NOT_FOUND && !path.empty()) {
        SearchStep &step = path.back();
        if (step.next < step.batch.size()) {
            const tbs_dbid_t supertype = step.batch[step.next++];
            const bool on_path = std::any_of(path.begin(), path.end(),
                                             [&](const SearchStep &passed) { return passed.type == supertype; });
            if (on_path || ++links > type_read::kMostLinks) {
                result = vob_read::internal_error(kType, __LINE__);
            } else if (searched.count(supertype) == 0) {
                if (const db_status_t db_status = read_own(dbh, supertype, name); db_status != DB_OK) {
                    *db_failure = db_status;
                    result = TBS_ST_FAILED;
                } else if (name[0] != '\0') {
                    *carrier = supertype;
                    result = TBS_ST_OK;
                } else {
                    path.emplace_back().type = supertype;
                }
            }
        } else if (step.started && step.cursor == 0) {
            searched.insert(step.type);
            path.pop_back();
        } else {
            db_dbid_t supertypes[kSupertypeBatch];
            int count = 0;
            step.started = true;
            if (const db_status_t db_status =
                    db_type_next_supertypes(dbh, step.type, &step.cursor, kSupertypeBatch, supertypes, &count);
                db_status != DB_OK) {
                *db_failure = db_status;
                result = TBS_ST_FAILED;
            } else {
                step.batch.assign(supertypes, supertypes + std::max(count, 0));
                step.next = 0;
            }
        }
    }
    for (SearchStep &step : path) {
        if (step.cursor != 0 && db_cursor_close(dbh, &step.cursor) != DB_OK) {
            vob_read::internal_error(kType, __LINE__);
        }
    }
    if (result != TBS_ST_OK) {
        name[0] = '\0';
    }
    return result;
}

// The end of a read whose answer is the name found (or 1002 for none): a missing name is
// an answer, not a failure, so the level is ended and an enclosing transaction goes on.
tbs_status_t answer(vob_read::Level &level, const char *routine, int line, tbs_status_t found, const char *name,
                    size_t size, char *buffer) {
    if (found == TBS_ST_NOT_FOUND) {
        vob_read::trace_failure(kType, routine, line, true);
        const tbs_status_t ended = level.end();
        return ended != TBS_ST_OK ? ended : TBS_ST_NOT_FOUND;
    }
    if (buffer == nullptr || strutl_cpy_buf(size, buffer, name) != 0) {
        return level.fail(vob_read::too_long(kType, line), line);
    }
    return level.end();
}

}  // namespace

extern "C" tbs_status_t type_get_mgr_name(vob_vob_h_t vobh, tbs_dbid_t type, size_t size, char *buffer) {
    vob_read::trace_called(kType, "type_get_mgr_name");
    if (vobh == nullptr || type == 0 || buffer == nullptr) {
        return vob_read::invalid_arg(kType, "type_get_mgr_name", __LINE__);
    }
    vob_read::Level level(vobh, kType, "type_get_mgr_name");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    ManagerName name;
    if (const db_status_t db_status = read_own(level.dbh(), type, name); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return answer(level, "type_get_mgr_name", __LINE__, name[0] == '\0' ? TBS_ST_NOT_FOUND : TBS_ST_OK, name, size,
                  buffer);
}

extern "C" tbs_status_t type_find_mgr_name(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *carrier, size_t size,
                                           char *buffer) {
    vob_read::trace_called(kType, "type_find_mgr_name");
    if (carrier != nullptr) {
        *carrier = 0;
    }
    if (const tbs_status_t status = type_read::check_vob_object(vobh, kType, "type_find_mgr_name", __LINE__, type,
                                                                type_read::kTypeKinds);
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kType, "type_find_mgr_name");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        return status;
    }
    ManagerName name;
    tbs_dbid_t found_in = 0;
    db_status_t db_failure = DB_OK;
    const tbs_status_t found = search(level.dbh(), type, name, &found_in, &db_failure);
    if (db_failure != DB_OK) {
        return level.fail_db(db_failure, __LINE__);
    }
    if (found != TBS_ST_OK && found != TBS_ST_NOT_FOUND) {
        return level.fail(found, __LINE__);
    }
    const tbs_status_t status = answer(level, "type_find_mgr_name", __LINE__, found, name, size, buffer);
    if (status == TBS_ST_OK && carrier != nullptr) {
        *carrier = found_in;
    }
    return status;
}
