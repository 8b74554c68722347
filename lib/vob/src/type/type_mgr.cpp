// Manager names of types: a type's own, and the one it inherits up its supertypes.
#include <cstring>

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

// Depth-first search from type for a manager name, on dbh. 0 with the name and the type
// that names it; 1002 when none does; 1001 with *db_failure set when a read failed.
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
    tbs_status_t result = TBS_ST_NOT_FOUND;
    db_rcursor_h_t cursor = 0;
    do {
        db_dbid_t supertypes[kSupertypeBatch];
        int count = 0;
        if (const db_status_t db_status =
                db_type_next_supertypes(dbh, type, &cursor, kSupertypeBatch, supertypes, &count);
            db_status != DB_OK) {
            *db_failure = db_status;
            result = TBS_ST_FAILED;
            break;
        }
        for (int i = 0; i < count && result == TBS_ST_NOT_FOUND; ++i) {
            result = search(dbh, supertypes[i], name, carrier, db_failure);
        }
    } while (result == TBS_ST_NOT_FOUND && cursor != 0);
    if (cursor != 0 && db_cursor_close(dbh, &cursor) != DB_OK) {
        tbs_log_int_error(kType.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, kType.source, __LINE__, 0);
    }
    if (result == TBS_ST_NOT_FOUND) {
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
    if (const tbs_status_t status = vob_read::check_object(
            vobh, kType, "type_find_mgr_name", __LINE__, type, type_read::kTypeKinds);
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
    const tbs_status_t status = answer(level, "type_find_mgr_name", __LINE__, found, name, size, buffer);
    if (status == TBS_ST_OK && carrier != nullptr) {
        *carrier = found_in;
    }
    return status;
}
