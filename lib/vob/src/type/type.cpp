// Generic type reads: lookup by name, occurrence rule, instances, attached attribute types and
// the supertype chain up and down.
#include <cstring>
#include <vector>

#include "../ob/ob_cursor_internal.h"
#include "../read_batch.h"
#include "../read_frame.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/stg.h"
#include "type_internal.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"

namespace {

using type_read::ChainWalk;
using type_read::is_type_kind;
using type_read::kModule;
using type_read::kTypeKinds;
// Size of the scratch buffer for the manager name that db_type_get_info fills and this file
// ignores.
constexpr int kManagerSize = 256;
// Two slots are asked for, so a second supertype can be seen and reported as an internal error.
constexpr int kSupertypeBatch = 2;
// Number of objects fetched per batch while scanning every object of a meta type.
constexpr int kObjectBatch = 8;
// Minimum number of entries allocated for the subtype array, so a successful call still allocates
// memory when no subtypes are found.
constexpr std::size_t kSubtypesCapacity = 3;

// The meta type of the type, which must be a type meta type whatever the tracing (else the
// "vob" catalog's unsupported-operation error naming routine, and 1001).
tbs_status_t own_type_kind(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t type, vob_mtype_t *mtype) {
    return vob_read::check_mtype(vobh, kModule, routine, line, type, kTypeKinds, mtype);
}

// Walks every object of the meta type, kObjectBatch at a time, until visit(object, &found)
// sets found; a walk left early is closed.
template <class Visit>
tbs_status_t search_kind(vob_vob_h_t vobh, vob_mtype_t mtype, Visit visit, bool *found) {
    // The cursor, batching and early close are handled by ob_cursor_search; this supplies only the
    // batch fetch of objects of mtype.
    return ob_cursor_search<tbs_dbid_t, kObjectBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *objects, int *count) {
            return ob_next_objs(vobh, mtype, cursor, kObjectBatch, objects, count);
        },
        visit, found);
}

}  // namespace

extern "C" tbs_status_t type_lookup(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int refuse_obsolete,
                                    tbs_dbid_t *type) {
    constexpr const char *routine = "type_lookup";
    vob_read::trace_called(kModule, routine);
    // vobh, name and the output must be non-null; the output is zeroed only after that check.
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, vobh, name, type);
        status != TBS_ST_OK) {
        return status;
    }
    *type = 0;
    // A meta type outside kTypeKinds logs the not-supported error naming the meta type and fails
    // before a level is opened.
    if (!is_type_kind(mtype)) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__, 0,
                          routine, utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t found = 0;
    if (const tbs_status_t status = map_obj_resolve_name(vobh, mtype, name, &found); status != TBS_ST_OK) {
        // A missing name goes through frame.not_found, so it stays distinct from other failures.
        return status == TBS_ST_NOT_FOUND ? frame.not_found() : frame.fail(status, __LINE__);
    }
    // When refuse_obsolete is set, an obsolete type prints a message naming it and fails;
    // otherwise obsolete types are returned like any other.
    if (refuse_obsolete) {
        int obsolete = 0;
        if (const tbs_status_t status = obj_get_obsolete(vobh, found, &obsolete); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        if (obsolete) {
            imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_OBSOLETE, name);
            return frame.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    return frame.end_with(type, found);
}

extern "C" tbs_status_t type_get_occurs(vob_vob_h_t vobh, tbs_dbid_t type, int *occurs) {
    constexpr const char *routine = "type_get_occurs";
    // enter checks the output pointer; start_checked then refuses any object whose meta type is
    // not a type kind.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, occurs); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, type, kTypeKinds); status != TBS_ST_OK) {
        return status;
    }
    vob_occurs_t answer = 0;
    char manager[kManagerSize];
    if (const db_status_t db_status = db_type_get_info(frame.dbh(), type, &answer, nullptr, kManagerSize, manager);
        db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    // The stored occurs value is narrowed to int and written only after the level ends.
    return frame.end_with(occurs, static_cast<int>(answer));
}

extern "C" tbs_status_t type_next_objs(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                       tbs_dbid_t *objects, int *count) {
    // Shared cursor reader: it checks the type kind and fetches up to max instances through
    // db_type_next_objs.
    return type_read::next_list(vobh, kModule, "type_next_objs", __LINE__, type, kTypeKinds, cursor, max, objects,
                                count, db_type_next_objs);
}

extern "C" tbs_status_t type_next_supertypes(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *supertypes, int *count) {
    return type_read::next_list(vobh, kModule, "type_next_supertypes", __LINE__, type, kTypeKinds, cursor, max,
                                supertypes, count, db_type_next_supertypes);
}

extern "C" tbs_status_t type_next_attr_types(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *attr_types, int *count) {
    return type_read::next_list(vobh, kModule, "type_next_attr_types", __LINE__, type, kTypeKinds, cursor, max,
                                attr_types, count, db_type_next_attr_types);
}

extern "C" tbs_status_t type_objs_exist(vob_vob_h_t vobh, tbs_dbid_t type, int *flag) {
    constexpr const char *routine = "type_objs_exist";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    // Fetches batches of one instance; flag reports whether at least one exists.
    return type_read::any_item(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *objects, int *count) {
            return type_next_objs(vobh, type, cursor, 1, objects, count);
        },
        flag);
}

extern "C" tbs_status_t type_get_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *supertype) {
    constexpr const char *routine = "type_get_supertype";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, supertype); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t found[kSupertypeBatch] = {};
    int count = 0;
    // One supertype at most is expected; with the cursor still open and two returned, the type's
    // chain is treated as corrupt.
    tbs_status_t status = type_next_supertypes(vobh, type, &cursor, kSupertypeBatch, found, &count);
    if (status == TBS_ST_OK && cursor != nullptr && count > 1) {
        status = vob_read::internal_error(kModule, __LINE__);
    }
    // A null cursor after the call gives 0, meaning no supertype; for example a type with one
    // supertype S gives S.
    const tbs_dbid_t answer = status == TBS_ST_OK && cursor != nullptr ? found[0] : 0;
    // The cursor is always closed; the close status replaces the result only when everything
    // before it succeeded.
    if (const tbs_status_t closed = ob_cursor_close(vobh, &cursor); status == TBS_ST_OK) status = closed;
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end_with(supertype, answer);
}

extern "C" tbs_status_t type_get_root_type(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *root) {
    constexpr const char *routine = "type_get_root_type";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, root); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || type == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, type, kTypeKinds); status != TBS_ST_OK) {
        return status;
    }
    // Climbs from the type until a supertype of 0 is met, and ChainWalk.step may end the walk with
    // an error. For example, T under S under R gives R, and a type with no supertype gives itself.
    ChainWalk walk(kModule, type);
    tbs_dbid_t at = type;
    for (;;) {
        tbs_dbid_t next = 0;
        tbs_status_t status = type_get_supertype(vobh, at, &next);
        if (status == TBS_ST_OK && next != 0) status = walk.step(next, __LINE__);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        if (next == 0) break;
        at = next;
    }
    return frame.end_with(root, at);
}

extern "C" tbs_status_t type_has_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t candidate, int *flag) {
    constexpr const char *routine = "type_has_supertype";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    // Type 0 returns success at once, before vobh is checked and without opening a level, leaving
    // flag as enter left it.
    if (type == 0) return TBS_ST_OK;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    ChainWalk walk(kModule, type);
    int found = 0;
    // Each supertype is compared with candidate before the step, so the type itself, or a
    // candidate of 0, never matches. For example, with T under S under R and candidate R, S is
    // stepped past and R sets found.
    for (tbs_dbid_t at = type; at != 0 && !found;) {
        tbs_dbid_t next = 0;
        tbs_status_t status = type_get_supertype(vobh, at, &next);
        if (status == TBS_ST_OK && next != 0 && next == candidate) {
            found = 1;
        } else if (status == TBS_ST_OK && next != 0) {
            status = walk.step(next, __LINE__);
        }
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
        at = next;
    }
    return frame.end_with(flag, found);
}

// Finds only direct subtypes: it scans every object of the type's own meta type and stops at the
// first whose supertype is type.
extern "C" tbs_status_t type_has_subtype(vob_vob_h_t vobh, tbs_dbid_t type, int *flag) {
    constexpr const char *routine = "type_has_subtype";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || type == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    // The meta type read here decides which objects are scanned.
    if (const tbs_status_t status = own_type_kind(vobh, routine, __LINE__, type, &mtype); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    bool found = false;
    const tbs_status_t status = search_kind(
        vobh, mtype,
        [&](tbs_dbid_t object, bool *hit) {
            tbs_dbid_t supertype = 0;
            const tbs_status_t read = type_get_supertype(vobh, object, &supertype);
            *hit = read == TBS_ST_OK && supertype == type;
            return read;
        },
        &found);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end_with(flag, found ? 1 : 0);
}

extern "C" tbs_status_t type_get_subtypes(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area, int *count,
                                          tbs_dbid_t **subtypes) {
    constexpr const char *routine = "type_get_subtypes";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, vobh, count, subtypes);
        status != TBS_ST_OK) {
        return status;
    }
    *count = 0;
    *subtypes = nullptr;
    if (type == 0 || area == STG_AREA_NULL) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = own_type_kind(vobh, routine, __LINE__, type, &mtype); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // Every object whose chain of supertypes reaches the type; the object itself is not
    // compared, so the type is never its own subtype.
    std::vector<tbs_dbid_t> found;
    bool stopped = false;
    // The visitor never sets the stop flag, so every object of the meta type is checked. With T
    // under S under R, asking for R's subtypes gives S and T.
    const tbs_status_t status = search_kind(
        vobh, mtype,
        [&](tbs_dbid_t object, bool *) -> tbs_status_t {
            ChainWalk walk(kModule, object);
            for (tbs_dbid_t at = object;;) {
                tbs_dbid_t next = 0;
                tbs_status_t read = type_get_supertype(vobh, at, &next);
                // Reaching type is tested before the step, so the chain walk never steps onto type
                // itself.
                if (read == TBS_ST_OK && next != 0 && next != type) read = walk.step(next, __LINE__);
                if (read != TBS_ST_OK) return read;
                if (next == 0) return TBS_ST_OK;
                if (next == type) {
                    found.push_back(object);
                    return TBS_ST_OK;
                }
                at = next;
            }
        },
        &stopped);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    // For example, 5 subtypes allocate 5 entries, and none allocate 3 entries with count 0.
    const std::size_t capacity = std::max(kSubtypesCapacity, found.size());
    auto *array = static_cast<tbs_dbid_t *>(stg_alloc(area, capacity * sizeof(tbs_dbid_t)));
    if (array == nullptr) return frame.fail(TBS_ST_NO_MEMORY, __LINE__);
    if (!found.empty()) std::memcpy(array, found.data(), found.size() * sizeof(tbs_dbid_t));
    // If the level fails to end, a heap array is freed here; arrays from any other area are left
    // to that area.
    if (const tbs_status_t ended = frame.end(); ended != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) stg_free(array);
        return ended;
    }
    *count = static_cast<int>(found.size());
    *subtypes = array;
    return TBS_ST_OK;
}
