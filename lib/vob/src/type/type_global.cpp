// Globalness and mastership kind of types, and the global definition of a local copy.
#include <cstdio>

#include "../read_frame.h"
#include "type_internal.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_msg.h"

namespace {

constexpr vob_read::Module kType{"vob/type", "lib/vob/type"};
constexpr int kWkGlobalDefinition = 24;
constexpr int kNameSize = 256;
// Two definitions are enough to tell one from too many.
constexpr int kMostDefinitions = 2;

// The global flag is tested first, so an object carrying both flags counts as global; with neither
// flag the type is ordinary.
int globalness_of(vob_object_flags_t flags) {
    if ((flags & OBJ_FLAG_GLOBAL) != 0) return TYPE_GLOBAL;
    return (flags & OBJ_FLAG_LOCAL) != 0 ? TYPE_LOCAL_COPY : TYPE_ORDINARY;
}

// A type message naming the type, "???" when its name cannot be read.
void print_about(int kind, int index, vob_vob_h_t vobh, tbs_dbid_t type) {
    char name[kNameSize] = "???";
    // A failed name read falls back to the placeholder rather than printing whatever the buffer
    // holds.
    if (map_obj_get_name(vobh, type, sizeof name, name) != TBS_ST_OK) std::snprintf(name, sizeof name, "???");
    imsg_print(kind, _type_vob_msg_table_adr(), index, name);
}

// The far ends of the type's outgoing GlobalDefinition hyperlinks (at most two); *reachable
// false when one of them lies in a VOB that does not open.
tbs_status_t read_definitions(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *vobhs, tbs_dbid_t *dbids, int *count,
                              bool *reachable) {
    tbs_dbid_t hltype = 0;
    // The hyperlink type is looked up as a well-known object of vobh; if that lookup fails, its
    // status is returned before any cursor is opened.
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkGlobalDefinition, &hltype); status != TBS_ST_OK) {
        return status;
    }
    ob_cursor_t *cursor = nullptr;
    int unavailable[kMostDefinitions] = {};
    // A single batch of at most kMostDefinitions far ends is read. unavailable[i] flags each end
    // that the reachability loop below must treat as unreachable.
    tbs_status_t status = obj_next_hlink_objs(vobh, type, hltype, OBJ_HLINK_FROM_OBJ, &cursor, kMostDefinitions, vobhs,
                                              dbids, unavailable, count);
    // The cursor is closed even after a failed read. A close failure is reported only when the
    // read itself succeeded, so the first error is the one returned.
    if (cursor != nullptr) {
        const tbs_status_t closed = ob_cursor_close(vobh, &cursor);
        if (status == TBS_ST_OK) status = closed;
    }
    *reachable = true;
    // Reachability is judged only after a successful read, and one bad end is enough. For example,
    // count 2 with unavailable {0, 1} gives *reachable false.
    for (int i = 0; status == TBS_ST_OK && i < *count; ++i) {
        if (unavailable[i] != 0 || vobhs[i] == nullptr) *reachable = false;
    }
    return status;
}

}  // namespace

// Classifies a type as global, local copy or ordinary from its object flags, once the read level
// has accepted its meta type.
extern "C" tbs_status_t type_get_globalness(vob_vob_h_t vobh, tbs_dbid_t type, int *globalness) {
    if (const tbs_status_t status = vob_read::enter(kType, "type_get_globalness", __LINE__, globalness);
        status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr) return vob_read::invalid_arg(kType, "type_get_globalness", __LINE__);
    vob_read::Level level(vobh, kType, "type_get_globalness");
    // The level starts with the object's meta type checked against type_read::kTypeKinds.
    if (const tbs_status_t status = level.start_checked(__LINE__, type, type_read::kTypeKinds); status != TBS_ST_OK) {
        return status;
    }
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, type, &flags); status != TBS_ST_OK) {
        // From this point on, failures go through level.fail so that the started level is ended.
        return level.fail(status, __LINE__);
    }
    *globalness = globalness_of(flags);
    return level.end();
}

// The shared-mastership flag chooses between shared and unshared, but only for the five meta types
// listed below. No read level is started here, so the map reads run on their own.
extern "C" tbs_status_t type_get_master_kind(vob_vob_h_t vobh, tbs_dbid_t type, int *kind) {
    if (const tbs_status_t status = vob_read::enter(kType, "type_get_master_kind", __LINE__, kind);
        status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || type == 0) return vob_read::invalid_arg(kType, "type_get_master_kind", __LINE__);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) return status;
    if (mtype != 15 && mtype != 16 && mtype != 20 && mtype != 27 && mtype != 29) return TBS_ST_OK;
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, type, &flags); status != TBS_ST_OK) return status;
    *kind = (flags & OBJ_FLAG_SHARED_MASTERSHIP) != 0 ? TYPE_MASTER_SHARED : TYPE_MASTER_UNSHARED;
    return TBS_ST_OK;
}

// Finds the global definition behind a local copy. Both outputs stay null and 0 when the type
// cannot be a copy or is not one.
extern "C" tbs_status_t type_find_gtype(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh,
                                        tbs_dbid_t *global_type) {
    vob_read::trace_called(kType, "type_find_gtype");
    *global_vobh = nullptr;
    *global_type = 0;
    vob_read::Level level(vobh, kType, "type_find_gtype");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // Each read failure prints the global-trouble error naming the type, then fails the level.
    const auto trouble = [&](tbs_status_t status) {
        print_about(IMSG_ERROR, TYPE_MSG_GLOBAL_TROUBLE, vobh, type);
        return level.fail(status, __LINE__);
    };
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) return trouble(status);
    // Meta types that can never be local copies are answered with success and empty outputs.
    if (!type_read::has_global_definition(mtype)) return level.end();
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, type, &flags); status != TBS_ST_OK) return trouble(status);
    // Global and ordinary types have no separate definition to report.
    if (globalness_of(flags) != TYPE_LOCAL_COPY) return level.end();

    vob_vob_h_t vobhs[kMostDefinitions] = {};
    tbs_dbid_t dbids[kMostDefinitions] = {};
    int count = 0;
    bool reachable = true;
    if (const tbs_status_t status = read_definitions(vobh, type, vobhs, dbids, &count, &reachable);
        status != TBS_ST_OK) {
        return trouble(status);
    }
    if (count == 0 || !reachable) {
        // A local copy whose definition cannot be found: the lock test must not take it as
        // unlocked, so the caller learns 1002 after the warning.
        print_about(IMSG_WARNING, TYPE_MSG_GLOBAL_TROUBLE, vobh, type);
        const tbs_status_t ended = level.end();
        return ended != TBS_ST_OK ? ended : TBS_ST_NOT_FOUND;
    }
    // Two links reaching the same handle and dbid are a harmless duplicate: a warning is printed
    // and the first is used. Two different ends are too many, and the call fails.
    if (count == kMostDefinitions) {
        if (vobhs[0] != vobhs[1] || dbids[0] != dbids[1]) {
            print_about(IMSG_ERROR, TYPE_MSG_GLOBAL_TOO_MANY, vobh, type);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        print_about(IMSG_WARNING, TYPE_MSG_GLOBAL_DUPLICATE, vobh, type);
    }
    *global_vobh = vobhs[0];
    *global_type = dbids[0];
    // The definition is handed out only after the level ends, and the level's end status is what
    // the caller receives.
    return level.end();
}
