// Object-selector resolution: selector texts and path names to VOB handles and objects, the
// resolvers of named objects by kind, universal selectors and the VOB of a sibling replica.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "../read_frame.h"
#include "../vob_call.h"
#include "vob_resolve_internal.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/type.h"
#include "vobstorlib/user.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_replica.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_resolve_sel.h"
#include "xdrlib/locd.h"
#include "xdrlib/rgy.h"

namespace {

constexpr const char *kTag = "vob";
constexpr const char *kSource = "vob_resolve";
constexpr vob_read::Module kModule{kTag, kSource};
// Capacity of the name and VOB-part buffers in Split and of the scratch buffers in
// vob_resolve_univ_selectors; a part longer than this fails with 1084 where strutl_cpy_buf is
// used.
constexpr size_t kPartSize = 1024;
constexpr size_t kReplicaNameSize = 256;
// Number of oids given to one vob_obj_oids_to_dbids call. For example, 250 selectors are converted
// in three calls of 100, 100 and 50.
constexpr int kUnivBatch = 100;
constexpr int kProcessFeatureLevel = 7;  // the process layer's own meta types
constexpr int kPolicyFeatureLevel = 8;   // policies and role maps
// Well-known object number passed to map_get_wk_obj when a vob selector asks for its object.
constexpr int kWkVobObject = 1;

// Selector kinds the resolution treats apart.
enum Kind {
    // Values are compared with the kind that utl_parse_objsel writes and with the caller's wanted
    // kind. Kinds without a name here are handled by their number in resolve_by_kind.
    kPname = 0,
    kOid = 2,
    kDbid = 3,
    kVob = 4,
    kHlink = 5,
    kPool = 6,
    kReplica = 14,
    kActivity = 18,
    kState = 20,
    kRole = 21,
    kUser = 22,
    kCheckpoint = 23,
    kDomain = 24,
    kLogin = 25,
    // Kinds from kFirstUnsupported through kLastUnsupported are refused by resolve_by_kind with a
    // "kind not supported" message rather than an internal error.
    kFirstUnsupported = 26,
    kLastUnsupported = 33,
    kFolder = 34,
    kProject = 35,
    kStream = 36,
    kAnyActivity = 37,
    kComponent = 38,
    kBaseline = 39,
    kWko = 40,
    kReplicaUuid = 41,
    kVobUuid = 42,
    kSibRep = 43
};

// Prints an error from the VOB message table. index selects the message, and the variadic
// arguments fill its fields in order.
void error(int index, ...) {
    va_list args;
    va_start(args, index);
    imsg_vprint(IMSG_ERROR, _vob_vob_msg_table_adr(), index, args);
    va_end(args);
}

// "Not found" of a named resolver: 1002 when quiet, else the message with the name and 1001.
tbs_status_t not_found(int quiet, int message, const char *name) {
    if (quiet) return TBS_ST_NOT_FOUND;
    error(message, name);
    return TBS_ST_FAILED;
}

// Copies text into a caller's buffer: 1084 when it does not fit.
tbs_status_t copy_out(size_t size, char *buffer, const char *text) {
    return strutl_cpy_buf(size, buffer, text) != 0 ? TBS_ST_NAME_TOO_LONG : TBS_ST_OK;
}

// *out is cleared first, so it stays 0 on every failure. Only a not-found status is turned into
// the quiet/message handling; any other status from map_obj_resolve_name passes through unchanged.
tbs_status_t resolve_name(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int quiet, int message,
                          tbs_dbid_t *out) {
    *out = 0;
    tbs_dbid_t found = 0;
    const tbs_status_t status = map_obj_resolve_name(vobh, mtype, name, &found);
    if (status == TBS_ST_NOT_FOUND) return not_found(quiet, message, name);
    if (status != TBS_ST_OK) return status;
    *out = found;
    return TBS_ST_OK;
}

// Maps each type meta type to its not-found message. -1 marks a meta type with no message, which
// vob_resolve_type reports as an internal error.
int type_not_found_message(vob_mtype_t mtype) {
    switch (mtype) {
    case VOB_MTYPE_ELEM_TYPE: return VOB_MSG_ELTYPE_NOT_FOUND;
    case VOB_MTYPE_BRANCH_TYPE: return VOB_MSG_BRTYPE_NOT_FOUND;
    case VOB_MTYPE_ATTR_TYPE: return VOB_MSG_ATTYPE_NOT_FOUND;
    case VOB_MTYPE_HLINK_TYPE: return VOB_MSG_HLTYPE_NOT_FOUND;
    case VOB_MTYPE_TRIGGER_TYPE: return VOB_MSG_TRTYPE_NOT_FOUND;
    case VOB_MTYPE_REPLICA_TYPE: return VOB_MSG_RPTYPE_NOT_FOUND;
    case VOB_MTYPE_LABEL_TYPE: return VOB_MSG_LBTYPE_NOT_FOUND;
    case VOB_MTYPE_ACTIVITY_TYPE: return VOB_MSG_ACTYPE_NOT_FOUND;
    case VOB_MTYPE_STATE_TYPE: return VOB_MSG_STTYPE_NOT_FOUND;
    case VOB_MTYPE_POLICY: return VOB_MSG_POLICY_NOT_FOUND;
    case VOB_MTYPE_ROLEMAP: return VOB_MSG_ROLEMAP_NOT_FOUND;
    default: return -1;
    }
}

// Same mapping for the process-layer meta types. -1 makes vob_resolve_pfl_object report an
// internal error instead of resolving.
int pfl_not_found_message(vob_mtype_t mtype) {
    switch (mtype) {
    case VOB_MTYPE_COMPONENT: return VOB_MSG_COMPONENT_NOT_FOUND;
    case VOB_MTYPE_FOLDER: return VOB_MSG_FOLDER_NOT_FOUND;
    case VOB_MTYPE_PROJECT: return VOB_MSG_PROJECT_NOT_FOUND;
    case VOB_MTYPE_CSET_ACTIVITY: return VOB_MSG_ACTIVITY_NOT_FOUND;
    case VOB_MTYPE_STREAM: return VOB_MSG_STREAM_NOT_FOUND;
    case VOB_MTYPE_TIMELINE: return VOB_MSG_TIMELINE_NOT_FOUND;
    case VOB_MTYPE_BASELINE: return VOB_MSG_BASELINE_NOT_FOUND;
    default: return -1;
    }
}

}  // namespace

extern "C" tbs_status_t vob_resolve_pfl_object(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int quiet,
                                               tbs_dbid_t *out) {
    *out = 0;
    // *out is already 0 here, so an unexpected meta type also leaves no stale result.
    const int message = pfl_not_found_message(mtype);
    if (message < 0) return vob_read::internal_error(kModule, __LINE__);
    return resolve_name(vobh, mtype, name, quiet, message, out);
}

namespace {

tbs_status_t feature_level(vob_vob_h_t vobh, int *level) { return map_get_feature_level(vobh, level); }

// Meta types whose objects carry a name that check_identified returns instead of testing
// readability. The ranges rely on the order of the vob_mtype_t enumerators.
bool is_named_mtype(vob_mtype_t mtype) {
    return (mtype >= VOB_MTYPE_POOL && mtype <= VOB_MTYPE_REPLICA_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE ||
           mtype == VOB_MTYPE_REPLICA || (mtype >= VOB_MTYPE_ACTIVITY_TYPE && mtype <= VOB_MTYPE_ROLEMAP);
}

// Either flag makes a not-found result quiet, giving 1002 without a message. Only the silent flag
// also suppresses messages about invalid text, wrong kind or VOB, and missing permission.
bool quiet_of(int flags) { return (flags & (VOB_RESOLVE_QUIET | VOB_RESOLVE_SILENT)) != 0; }
bool silent_of(int flags) { return (flags & VOB_RESOLVE_SILENT) != 0; }

// What a general resolution was asked for.
struct Request {
    // Selector or path text as the caller gave it.
    const char *text;
    // Kind the caller expects. VOB_RESOLVE_KIND_PNAME skips parsing and treats the whole text as a
    // path name.
    int wanted_kind;
    // VOB the result must lie in, or nullptr for any VOB. For an empty VOB part it is also used
    // directly as the handle.
    vob_vob_h_t wanted_vobh;
    int flags;
    // Passed unchanged to vob_resolve_vob_obj for path names. vob_resolve_general always passes 0.
    int follow;
    bool want_handle;  // a path name is resolved when its handle is asked for
};

// A parsed selector and the VOB it names.
struct Split {
    // Kind found by split_objsel; kPname for path names.
    int kind = 0;
    char name[kPartSize] = "";
    // VOB part of the selector, or the whole text for a path name; "." stands for an empty part.
    char vob[kPartSize] = "";
    // Stays nullptr for a path name until resolve_pname_obj resolves the object.
    vob_vob_h_t vobh = nullptr;
};

// Declared ahead because vob_of_part resolves a VOB part by calling general recursively.
tbs_status_t general(const Request &request, vob_vob_h_t *found, tbs_dbid_t *dbid, tbs_dbid_t *element, int *mtype,
                     int *kind, size_t name_size, char *name, size_t vob_size, char *vob_part);

// The handle of a VOB part: the wanted handle for an empty part when one is given, else the
// part (an empty one is the current directory) as a VOB, a vobuuid or replicauuid selector.
tbs_status_t vob_of_part(const Request &request, Split &split) {
    // An empty part is written as "." so that the copy to the caller's VOB-part buffer and the
    // recursive resolution both see the current directory.
    if (split.vob[0] == '\0') {
        std::strcpy(split.vob, ".");
        if (request.wanted_vobh != nullptr) {
            split.vobh = request.wanted_vobh;
            return TBS_ST_OK;
        }
    }
    // The part is resolved as a vob selector with any kind accepted. There is no VOB restriction
    // and no object is asked for, but want_handle is true, so a path-name part is still resolved
    // to get its handle.
    const Request part{split.vob, kVob, nullptr, request.flags | VOB_RESOLVE_ANY_KIND, 0, true};
    return general(part, &split.vobh, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
}

// Parses the text into split and finds its VOB (none yet for a path name). *kind is written
// as soon as the text is parsed.
tbs_status_t split_objsel(const Request &request, Split &split, int *kind) {
    // With the path-name kind the text is never parsed: it is copied whole into both name and vob.
    // A text of 1024 characters or more fails with 1084.
    if (request.wanted_kind == VOB_RESOLVE_KIND_PNAME) {
        split.kind = kPname;
        if (kind != nullptr) *kind = kPname;
        if (strutl_cpy_buf(sizeof split.name, split.name, request.text) != 0 ||
            strutl_cpy_buf(sizeof split.vob, split.vob, request.text) != 0) {
            return TBS_ST_NAME_TOO_LONG;
        }
        return TBS_ST_OK;
    }
    if (const tbs_status_t status = utl_parse_objsel(request.text, request.wanted_kind, &split.kind,
                                                     sizeof split.name, split.name, sizeof split.vob, split.vob);
        status != TBS_ST_OK) {
        return status;
    }
    // The kind is reported before any VOB lookup, so the caller learns it even when that lookup
    // fails.
    if (kind != nullptr) *kind = split.kind;
    const bool silent = silent_of(request.flags);
    switch (split.kind) {
    // A parsed path name keeps the whole text as its VOB part. Its handle comes later from
    // resolve_pname_obj.
    case kPname:
        return strutl_cpy_buf(sizeof split.vob, split.vob, request.text) != 0 ? TBS_ST_NAME_TOO_LONG : TBS_ST_OK;
    case kVob:
        // For a vob selector the name is the VOB itself and is mirrored into the VOB part. Only
        // the VOB_RESOLVE_QUIET bit is passed to vob_resolve_vob.
        std::strcpy(split.vob, split.name);
        return vob_resolve_vob(split.name, request.flags & VOB_RESOLVE_QUIET, &split.vobh);
    case kVobUuid:
    // The name is the uuid text. A replica uuid registers the replica's VOB through
    // map_register_replica; a VOB uuid is turned into the VOB's oid and looked up.
    case kReplicaUuid: {
        std::strcpy(split.vob, split.name);
        tbs_uuid_t uuid{};
        if (tbs_str_to_uuid(split.name, &uuid) != TBS_ST_OK) {
            if (!silent) error(VOB_MSG_INVALID_UUID, split.name);
            return TBS_ST_FAILED;
        }
        if (split.kind == kReplicaUuid) {
            return map_register_replica(&uuid, nullptr, nullptr, request.flags & VOB_RESOLVE_QUIET, &split.vobh);
        }
        tbs_oid_t vob_oid{};
        tbs_uuid_to_oid(&uuid, &vob_oid);
        return map_vob_oid_to_vobh(&vob_oid, &split.vobh, nullptr);
    }
    // The VOB part names the family VOB and the name is a replica in it. The selector's handle
    // becomes that replica's own VOB, not the family. A copy of split is resolved so that split
    // keeps its name and kind, while split.vob takes the resolved part text, such as ".".
    case kSibRep: {
        vob_vob_h_t family = nullptr;
        Split part = split;
        if (const tbs_status_t status = vob_of_part(request, part); status != TBS_ST_OK) return status;
        family = part.vobh;
        std::strcpy(split.vob, part.vob);
        const int quiet = quiet_of(request.flags) ? 1 : 0;
        tbs_dbid_t replica = 0;
        if (const tbs_status_t status = vob_resolve_replica(family, split.name, quiet, &replica); status != TBS_ST_OK) {
            return status;
        }
        return vob_resolve_remote_replica(family, replica, quiet, &split.vobh);
    }
    // All other kinds name an object inside the VOB given by their VOB part.
    default:
        return vob_of_part(request, split);
    }
}

// A path name inside the general resolution.
tbs_status_t resolve_pname_obj(const Request &request, Split &split, tbs_dbid_t *dbid, tbs_dbid_t *element,
                               vob_mtype_t *mtype, size_t name_size, char *name) {
    *dbid = 0;
    *element = 0;
    // Cleared so that a failed path lookup hands no earlier handle back through general.
    split.vobh = nullptr;
    // general may already have copied the raw text into name. It is emptied here and, on success,
    // replaced by the display name.
    if (name != nullptr && name_size > 0) name[0] = '\0';
    // Finds the VOB handle and the object's dbid in one step from the path.
    if (const tbs_status_t status = vob_resolve_vob_obj(request.text, quiet_of(request.flags) ? 1 : 0,
                                                        request.follow, &split.vobh, dbid);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_mtype(split.vobh, *dbid, mtype); status != TBS_ST_OK) return status;
    int readable = 0;
    if (const tbs_status_t status = obj_is_readable(split.vobh, *dbid, *mtype, &readable); status != TBS_ST_OK) {
        return status;
    }
    // The object is found but not readable: the caller gets the no-permission status, with a
    // message unless silent.
    if (!readable) {
        if (!silent_of(request.flags)) error(VOB_MSG_NO_PERMISSION_TO_RESOLVE, request.text);
        return TBS_ST_NO_PERMISSION;
    }
    if (const tbs_status_t status = vob_resolve_get_elem(split.vobh, *dbid, static_cast<int>(*mtype), element);
        status != TBS_ST_OK) {
        return status;
    }
    // Without a name buffer the display name is not computed.
    if (name == nullptr || name_size == 0) return TBS_ST_OK;
    return vob_resolve_pname_display(static_cast<int>(*mtype), request.text, name, split.vobh, *element, name_size);
}

// Objects named by identifier (oid, dbid, wko, replicauuid, vobuuid): a named object's name
// goes to the name buffer, any other object must be readable.
tbs_status_t check_identified(const Request &request, const Split &split, tbs_dbid_t dbid, size_t name_size,
                              char *name) {
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(split.vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    // A uuid selector must name an object of its own meta type. Otherwise the "not a <kind>"
    // message is printed and the call fails.
    if ((split.kind == kReplicaUuid && mtype != VOB_MTYPE_REPLICA) ||
        (split.kind == kVobUuid && mtype != VOB_MTYPE_VOB)) {
        error(VOB_MSG_NOT_A_KIND, utl_objsel_kind_to_str(split.kind), split.name);
        return TBS_ST_FAILED;
    }
    // Named objects need no readability test. A no-permission or not-found result when reading the
    // name is reported as "not visible" and 1001.
    if (is_named_mtype(mtype)) {
        char object_name[kPartSize];
        const tbs_status_t status = map_obj_get_name(split.vobh, dbid, sizeof object_name, object_name);
        if (status == TBS_ST_NO_PERMISSION || status == TBS_ST_NOT_FOUND) {
            error(VOB_MSG_NOT_VISIBLE, split.name);
            return TBS_ST_FAILED;
        }
        if (status != TBS_ST_OK) return status;
        // The object's name replaces the parsed text that general copied into the buffer.
        return name != nullptr ? copy_out(name_size, name, object_name) : TBS_ST_OK;
    }
    int readable = 0;
    if (const tbs_status_t status = obj_is_readable(split.vobh, dbid, mtype, &readable); status != TBS_ST_OK) {
        return status;
    }
    if (readable) return TBS_ST_OK;
    if (!silent_of(request.flags)) error(VOB_MSG_NO_PERMISSION_TO_RESOLVE, request.text);
    return TBS_ST_NO_PERMISSION;
}

// A missing object named by identifier: 1002 when quiet or silent, else message 7 and 1001.
tbs_status_t identified_not_found(const Request &request, const Split &split) {
    if (quiet_of(request.flags)) return TBS_ST_NOT_FOUND;
    error(VOB_MSG_NOT_A_VOB_OBJECT, split.name);
    return TBS_ST_FAILED;
}

// Parses the oid text and converts it to a dbid within the selector's VOB. A missing object goes
// through identified_not_found; other statuses pass through.
tbs_status_t resolve_by_oid(const Request &request, const Split &split, tbs_dbid_t *dbid) {
    tbs_oid_t oid{};
    if (tbs_str_to_oid(split.name, &oid) != TBS_ST_OK) {
        if (!silent_of(request.flags)) error(VOB_MSG_INVALID_OID, split.name);
        return TBS_ST_FAILED;
    }
    const tbs_status_t status = map_obj_oid_to_dbid(split.vobh, &oid, dbid);
    if (status == TBS_ST_NOT_FOUND) return identified_not_found(request, split);
    return status;
}

// Parses the name as a number with base argument 0. Invalid text gives the dbid or wko message,
// chosen by kind.
tbs_status_t resolve_by_number(const Request &request, const Split &split, tbs_dbid_t *dbid) {
    long number = 0;
    if (strutl_strtol(split.name, 0, &number) != 0) {
        if (!silent_of(request.flags)) {
            error(split.kind == kDbid ? VOB_MSG_INVALID_DBID : VOB_MSG_INVALID_WKO, split.name);
        }
        return TBS_ST_FAILED;
    }
    // A dbid selector uses the number directly. A wko selector looks up the well-known object with
    // that number, narrowed to int.
    if (split.kind == kDbid) {
        *dbid = static_cast<tbs_dbid_t>(number);
    } else if (const tbs_status_t status = map_get_wk_obj(split.vobh, static_cast<int>(number), dbid);
               status != TBS_ST_OK) {
        return status;
    }
    // A dbid of 0 is never passed to obj_exists: exists stays 0 and the object counts as missing,
    // so "dbid:0" reports not found.
    int exists = 0;
    if (*dbid != 0) {
        if (const tbs_status_t status = obj_exists(split.vobh, *dbid, &exists); status != TBS_ST_OK) return status;
    }
    return exists ? TBS_ST_OK : identified_not_found(request, split);
}

// Process-layer kinds (activity, folder, project, stream, anyactivity, component).
tbs_status_t resolve_process(const Split &split, int quiet, tbs_dbid_t *dbid) {
    int level = 0;
    if (const tbs_status_t status = feature_level(split.vobh, &level); status != TBS_ST_OK) return status;
    // At feature level 7 and above, each kind maps to its process-layer meta type. The default
    // case can only be kComponent, the one remaining kind resolve_by_kind sends here. An
    // anyactivity is resolved with kAnyActivity so that any selector kind matches.
    if (level >= kProcessFeatureLevel) {
        switch (split.kind) {
        case kAnyActivity: return vob_resolve_sum_activity(split.vobh, split.name, kAnyActivity, quiet, dbid);
        case kActivity: return vob_resolve_pfl_object(split.vobh, VOB_MTYPE_CSET_ACTIVITY, split.name, quiet, dbid);
        case kFolder: return vob_resolve_pfl_object(split.vobh, VOB_MTYPE_FOLDER, split.name, quiet, dbid);
        case kProject: return vob_resolve_pfl_object(split.vobh, VOB_MTYPE_PROJECT, split.name, quiet, dbid);
        case kStream: return vob_resolve_pfl_object(split.vobh, VOB_MTYPE_STREAM, split.name, quiet, dbid);
        default: return vob_resolve_pfl_object(split.vobh, VOB_MTYPE_COMPONENT, split.name, quiet, dbid);
        }
    }
    // Below level 7, an activity in a VOB whose type is not 2 is resolved as a plain activity,
    // without checking its selector kind.
    if (split.kind == kActivity) {
        int vob_type = 0;
        if (const tbs_status_t status = map_get_vob_type(split.vobh, &vob_type); status != TBS_ST_OK) return status;
        if (vob_type != 2) return vob_resolve_activity(split.vobh, split.name, quiet, dbid);
    }
    // All remaining kinds below level 7 are looked up as activities whose selector kind must equal
    // split.kind, except for anyactivity.
    return vob_resolve_sum_activity(split.vobh, split.name, split.kind, quiet, dbid);
}

tbs_status_t resolve_by_kind(const Request &request, const Split &split, tbs_dbid_t *dbid, size_t name_size,
                             char *name) {
    // quiet is set by either flag. refuse_obsolete applies only to the pool and type lookups.
    const int quiet = quiet_of(request.flags) ? 1 : 0;
    const int refuse_obsolete = (request.flags & VOB_RESOLVE_NO_OBSOLETE) != 0 ? 1 : 0;
    const int kind = split.kind;
    switch (kind) {
    case kOid:
    case kReplicaUuid:
    case kVobUuid:
    case kDbid:
    // Identifier kinds first find the dbid, then check_identified validates the object and may
    // write its name.
    case kWko: {
        const bool numbered = kind == kDbid || kind == kWko;
        const tbs_status_t found =
            numbered ? resolve_by_number(request, split, dbid) : resolve_by_oid(request, split, dbid);
        if (found != TBS_ST_OK) return found;
        return check_identified(request, split, *dbid, name_size, name);
    }
    // The VOB's handle is already known from split_objsel; its object is the well-known VOB
    // object.
    case kVob: return map_get_wk_obj(split.vobh, kWkVobObject, dbid);
    case kHlink: return vob_resolve_short_hlink(split.vobh, split.name, quiet, dbid);
    case kPool: return vob_resolve_pool(split.vobh, split.name, refuse_obsolete, quiet, dbid);
    // These kinds map to a type meta type through vob_utl_objsel_kind_to_mtype and are resolved by
    // vob_resolve_type.
    case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 17: case 19: case 44: case 45:
        return vob_resolve_type(split.vobh, vob_utl_objsel_kind_to_mtype(kind), split.name, refuse_obsolete, quiet,
                                dbid);
    case kReplica: return vob_resolve_replica(split.vobh, split.name, quiet, dbid);
    case kActivity: case kFolder: case kProject: case kStream: case kAnyActivity: case kComponent:
        return resolve_process(split, quiet, dbid);
    case kState: return vob_resolve_state(split.vobh, split.name, quiet, dbid);
    case kRole: return vob_resolve_role(split.vobh, split.name, quiet, dbid);
    case kUser: return vob_resolve_user(split.vobh, split.name, quiet, dbid);
    case kCheckpoint: return vob_resolve_checkpoint(split.vobh, split.name, quiet, dbid);
    case kDomain: return vob_resolve_domain(split.vobh, split.name, quiet, dbid);
    case kLogin: return vob_resolve_login(split.vobh, split.name, quiet, dbid);
    // Same split by feature level as resolve_process: a process-layer baseline from level 7, below
    // that a checkpoint by name.
    case kBaseline: {
        int level = 0;
        if (const tbs_status_t status = feature_level(split.vobh, &level); status != TBS_ST_OK) return status;
        if (level >= kProcessFeatureLevel) {
            return vob_resolve_pfl_object(split.vobh, VOB_MTYPE_BASELINE, split.name, quiet, dbid);
        }
        return vob_resolve_sum_baseline(split.vobh, split.name, quiet, dbid);
    }
    default:
        // A sibrep selector yields only a handle, so asking for its object is refused like an
        // unsupported kind. Any other unhandled kind is an internal error.
        if ((kind >= kFirstUnsupported && kind <= kLastUnsupported) || kind == kSibRep) {
            error(VOB_MSG_KIND_NOT_SUPPORTED, utl_objsel_kind_to_str(kind));
            return TBS_ST_FAILED;
        }
        return vob_read::internal_error(kModule, __LINE__);
    }
}

// A wanted path-name kind accepts anything. A wanted vob also accepts the uuid and sibrep kinds,
// since they yield a VOB handle too. For example, wanted kVob with kind kReplicaUuid is accepted,
// while wanted kStream with kind kActivity is not.
bool kind_accepted(int wanted, int kind) {
    if (wanted == kPname || wanted == kind) return true;
    return wanted == kVob && (kind == kReplicaUuid || kind == kVobUuid || kind == kSibRep);
}

tbs_status_t general(const Request &request, vob_vob_h_t *found, tbs_dbid_t *dbid, tbs_dbid_t *element, int *mtype,
                     int *kind, size_t name_size, char *name, size_t vob_size, char *vob_part) {
    Split split;
    // *found is written before the status is checked, so a handle reached before a failure is
    // still handed back.
    const tbs_status_t split_status = split_objsel(request, split, kind);
    *found = split.vobh;
    if (split_status != TBS_ST_OK) return split_status;
    const bool silent = silent_of(request.flags);
    // Shared by the VOB check before resolution and the path-name check after it.
    const auto wrong_vob = [&]() -> tbs_status_t {
        if (!silent) error(VOB_MSG_UNEXPECTED_VOB, request.text);
        return TBS_ST_FAILED;
    };
    // A path name's VOB is known only after its object is resolved, so its VOB check comes later.
    // The kind check is never applied to it.
    if (split.kind != kPname) {
        if ((request.flags & VOB_RESOLVE_ANY_VOB) == 0 && request.wanted_vobh != nullptr &&
            request.wanted_vobh != split.vobh) {
            return wrong_vob();
        }
        if ((request.flags & VOB_RESOLVE_ANY_KIND) == 0 && !kind_accepted(request.wanted_kind, split.kind)) {
            if (!silent) error(VOB_MSG_UNEXPECTED_KIND, request.text);
            return TBS_ST_FAILED;
        }
    }
    if (name != nullptr) {
        // For a vob selector the name returned is the VOB's mount directory path rather than the
        // parsed text.
        if (split.kind == kVob) {
            if (const tbs_status_t status = vob_ob_get_mount_dir_pname(split.vobh, 0, 1, sizeof split.name, split.name);
                status != TBS_ST_OK) {
                return status;
            }
        }
        if (const tbs_status_t status = copy_out(name_size, name, split.name); status != TBS_ST_OK) return status;
    }
    // Receives the VOB part as parsed, or "." for an empty part.
    if (vob_part != nullptr) {
        if (const tbs_status_t status = copy_out(vob_size, vob_part, split.vob); status != TBS_ST_OK) return status;
    }
    // The element of an object needs the object, whatever its kind.
    const bool wanted_object = dbid != nullptr || mtype != nullptr || element != nullptr;
    // Without an object request, return early. A path name is still resolved when a handle is
    // wanted, because its handle only comes from that resolution.
    if (!wanted_object && !(split.kind == kPname && request.want_handle)) return TBS_ST_OK;

    tbs_dbid_t object = 0;
    tbs_dbid_t object_element = 0;
    vob_mtype_t object_mtype = 0;
    if (split.kind == kPname) {
        const tbs_status_t status =
            resolve_pname_obj(request, split, &object, &object_element, &object_mtype, name_size, name);
        *found = split.vobh;
        if (status != TBS_ST_OK) return status;
        // The path's VOB can only be compared now. ANY_VOB does not lift this check for path
        // names.
        if (request.wanted_vobh != nullptr && request.wanted_vobh != split.vobh) return wrong_vob();
    } else {
        if (const tbs_status_t status = resolve_by_kind(request, split, &object, name_size, name);
            status != TBS_ST_OK) {
            return status;
        }
        // The meta type is read only when asked for or when the element needs it.
        if (mtype != nullptr || element != nullptr) {
            if (const tbs_status_t status = map_obj_get_mtype(split.vobh, object, &object_mtype); status != TBS_ST_OK) {
                return status;
            }
            if (element != nullptr) {
                if (const tbs_status_t status =
                        vob_resolve_get_elem(split.vobh, object, static_cast<int>(object_mtype), &object_element);
                    status != TBS_ST_OK) {
                    return status;
                }
            }
        }
    }
    // Outputs are written only after every step succeeded, so a failure leaves the caller's dbid,
    // element and mtype untouched.
    if (dbid != nullptr) *dbid = object;
    if (element != nullptr) *element = object_element;
    if (mtype != nullptr) *mtype = static_cast<int>(object_mtype);
    return TBS_ST_OK;
}

// Closes a replica record and a host-information record on every path.
struct RemoteRecords {
    // Handle used to free the replica record.
    vob_vob_h_t vobh;
    vob_replica_info_t replica{};
    // Set only after vob_replica_get_info succeeds, so a failed read frees no replica record.
    bool have_replica = false;
    // Value-initialized before use; the destructor frees it on every exit.
    locd_host_info_t host{};
    ~RemoteRecords() {
        if (have_replica) vob_replica_free_info(vobh, &replica);
        locd_hostinfo_free(&host);
    }
};

// Chooses the host message from the locd_hostinfo status; the message is printed with the host and
// the replica name.
int host_message(tbs_status_t status) {
    switch (status) {
    case TBS_ST_NOT_FOUND: return VOB_MSG_HOST_UNKNOWN;
    case TBS_ST_COMM_FAILURE: return VOB_MSG_HOST_NOT_RUNNING;
    case TBS_ST_VERSION_MISMATCH: return VOB_MSG_HOST_TOO_OLD;
    default: return VOB_MSG_HOST_INFO_FAILED;
    }
}

}  // namespace

extern "C" {

tbs_status_t vob_resolve_general_parsed(const char *text, int wanted_kind, vob_vob_h_t wanted_vobh, int flags,
                                        int follow, vob_vob_h_t *vobh, tbs_dbid_t *dbid, tbs_dbid_t *element,
                                        int *mtype, int *kind, size_t name_size, char *name, size_t vob_size,
                                        char *vob_part) {
    // Starts as the wanted handle, so the barrier opens on it until general replaces it.
    vob_vob_h_t found = wanted_vobh;
    return vob_barrier_on("vob_resolve_general_parsed", &found, [&]() -> tbs_status_t {
        // want_handle is true exactly when the caller passes a handle pointer.
        const Request request{text, wanted_kind, wanted_vobh, flags, follow, vobh != nullptr};
        const tbs_status_t status =
            general(request, &found, dbid, element, mtype, kind, name_size, name, vob_size, vob_part);
        // On failure the caller's handle is nullptr, even if a VOB was reached.
        if (vobh != nullptr) *vobh = status == TBS_ST_OK ? found : nullptr;
        return status;
    });
}

tbs_status_t vob_resolve_general(const char *text, int wanted_kind, vob_vob_h_t wanted_vobh, int flags,
                                 vob_vob_h_t *vobh, tbs_dbid_t *dbid, tbs_dbid_t *element, int *mtype, int *kind,
                                 size_t name_size, char *name) {
    vob_vob_h_t found = wanted_vobh;
    return vob_barrier_on("vob_resolve_general", &found, [&]() -> tbs_status_t {
        // found is passed only when the caller wants a handle, so a path name is not resolved just
        // to produce one. The parsed variant has already written nullptr there on failure.
        const tbs_status_t status =
            vob_resolve_general_parsed(text, wanted_kind, wanted_vobh, flags, 0, vobh != nullptr ? &found : nullptr,
                                       dbid, element, mtype, kind, name_size, name, 0, nullptr);
        if (vobh != nullptr) *vobh = found;
        return status;
    });
}

tbs_status_t vob_resolve_type(vob_vob_h_t vobh, int mtype, const char *name, int refuse_obsolete, int quiet,
                              tbs_dbid_t *type) {
    return vob_barrier("vob_resolve_type", vobh, [&]() -> tbs_status_t {
        *type = 0;
        const auto meta_type = static_cast<vob_mtype_t>(mtype);
        tbs_dbid_t found = 0;
        // The result is stored only on success. A quiet not-found returns 1002 without any
        // message.
        const tbs_status_t status = type_lookup(vobh, meta_type, name, refuse_obsolete, &found);
        if (status == TBS_ST_OK) *type = found;
        if (status != TBS_ST_NOT_FOUND || quiet) return status;
        // For policies and role maps, a VOB below feature level 8 cannot have them. The caller
        // gets a feature-level message naming the meta type and level, with 1001, instead of not
        // found. For example, a policy looked up in a level-7 VOB reports level 7.
        if (meta_type == VOB_MTYPE_POLICY || meta_type == VOB_MTYPE_ROLEMAP) {
            int level = 0;
            if (const tbs_status_t read = feature_level(vobh, &level); read != TBS_ST_OK) return read;
            if (level < kPolicyFeatureLevel) {
                error(VOB_MSG_NOT_AT_FEATURE_LEVEL, utl_mtype_to_str(meta_type), level);
                return TBS_ST_FAILED;
            }
        }
        const int message = type_not_found_message(meta_type);
        if (message < 0) return vob_read::internal_error(kModule, __LINE__);
        // Quiet lookups have already returned, so this always prints and gives 1001.
        return not_found(0, message, name);
    });
}

tbs_status_t vob_resolve_pool(vob_vob_h_t vobh, const char *name, int refuse_obsolete, int quiet, tbs_dbid_t *pool) {
    return vob_barrier("vob_resolve_pool", vobh, [&]() -> tbs_status_t {
        // Only not-found is remapped; obsolete refusal and other statuses from pool_lookup pass
        // through.
        const tbs_status_t status = pool_lookup(vobh, name, refuse_obsolete, pool);
        return status == TBS_ST_NOT_FOUND ? not_found(quiet, VOB_MSG_POOL_NOT_FOUND, name) : status;
    });
}

tbs_status_t vob_resolve_short_hlink(vob_vob_h_t vobh, const char *short_id, int quiet, tbs_dbid_t *hlink) {
    return vob_barrier("vob_resolve_short_hlink", vobh, [&]() -> tbs_status_t {
        // quiet is also passed to the lookup, and a not-found result is again given the hlink
        // message unless quiet.
        const tbs_status_t status = hlink_lookup_short_idstr(vobh, short_id, quiet, hlink);
        return status == TBS_ST_NOT_FOUND ? not_found(quiet, VOB_MSG_HLINK_NOT_FOUND, short_id) : status;
    });
}

tbs_status_t vob_resolve_event(vob_vob_h_t vobh, const char *event_id, int quiet, tbs_dbid_t *event) {
    return vob_barrier("vob_resolve_event", vobh, [&]() -> tbs_status_t {
        // Same pattern as the hlink resolver, keyed by the event id text.
        const tbs_status_t status = event_lookup_idstr(vobh, event_id, quiet, event);
        return status == TBS_ST_NOT_FOUND ? not_found(quiet, VOB_MSG_EVENT_NOT_FOUND, event_id) : status;
    });
}

tbs_status_t vob_resolve_login(vob_vob_h_t vobh, const char *login_name, int quiet, tbs_dbid_t *user) {
    return vob_barrier("vob_resolve_login", vobh, [&]() -> tbs_status_t {
        *user = 0;
        tbs_dbid_t domain = 0;
        // The login name is looked up in the VOB's current domain.
        if (const tbs_status_t status = vob_domain_lookup_curr(vobh, &domain); status != TBS_ST_OK) return status;
        // Quietly: this resolver prints its own message.
        const tbs_status_t status = user_lookup_login_name(vobh, domain, login_name, 1, user);
        return status == TBS_ST_NOT_FOUND ? not_found(quiet, VOB_MSG_LOGIN_NOT_FOUND, login_name) : status;
    });
}

// Defines a C resolver, run under a call barrier named after itself, that resolves a name of one
// meta type through resolve_name. *out is 0 on any failure.
#define HV_NAME_RESOLVER(function, mtype, message)                                                  \
    tbs_status_t function(vob_vob_h_t vobh, const char *name, int quiet, tbs_dbid_t *out) {       \
        return vob_barrier(#function, vobh, [&]() -> tbs_status_t {                                \
            return resolve_name(vobh, (mtype), name, quiet, (message), out);                       \
        });                                                                                        \
    }

HV_NAME_RESOLVER(vob_resolve_replica, VOB_MTYPE_REPLICA, VOB_MSG_REPLICA_NOT_FOUND)
HV_NAME_RESOLVER(vob_resolve_activity, VOB_MTYPE_ACTIVITY, VOB_MSG_ACTIVITY_NOT_FOUND)
HV_NAME_RESOLVER(vob_resolve_state, VOB_MTYPE_STATE, VOB_MSG_STATE_NOT_FOUND)
HV_NAME_RESOLVER(vob_resolve_role, VOB_MTYPE_ROLE, VOB_MSG_ROLE_NOT_FOUND)
HV_NAME_RESOLVER(vob_resolve_user, VOB_MTYPE_USER, VOB_MSG_USER_NOT_FOUND)
HV_NAME_RESOLVER(vob_resolve_checkpoint, VOB_MTYPE_CHECKPOINT, VOB_MSG_CHECKPOINT_NOT_FOUND)
HV_NAME_RESOLVER(vob_resolve_sum_baseline, VOB_MTYPE_CHECKPOINT, VOB_MSG_BASELINE_NOT_FOUND)
HV_NAME_RESOLVER(vob_resolve_domain, VOB_MTYPE_DOMAIN, VOB_MSG_DOMAIN_NOT_FOUND)

#undef HV_NAME_RESOLVER

tbs_status_t vob_resolve_sum_activity(vob_vob_h_t vobh, const char *name, int kind, int quiet, tbs_dbid_t *activity) {
    return vob_barrier("vob_resolve_sum_activity", vobh, [&]() -> tbs_status_t {
        *activity = 0;
        // The kind's keyword names the object in both messages, such as "stream" for a stream
        // selector.
        const char *keyword = utl_objsel_kind_to_str(kind);
        tbs_dbid_t found = 0;
        const tbs_status_t status = map_obj_resolve_name(vobh, VOB_MTYPE_ACTIVITY, name, &found);
        if (status == TBS_ST_NOT_FOUND) {
            if (quiet) return TBS_ST_NOT_FOUND;
            error(VOB_MSG_KIND_NAME_NOT_FOUND, keyword, name);
            return TBS_ST_FAILED;
        }
        if (status != TBS_ST_OK) return status;
        int found_kind = 0;
        if (const tbs_status_t read = obj_get_selector_kind(vobh, found, &found_kind); read != TBS_ST_OK) return read;
        // The activity found must carry the selector kind asked for, unless the kind is
        // anyactivity. A mismatch counts as not found when quiet, else "not a <kind>" and 1001.
        if (found_kind != kind && kind != kAnyActivity) {
            if (quiet) return TBS_ST_NOT_FOUND;
            error(VOB_MSG_NOT_A_KIND, keyword, name);
            return TBS_ST_FAILED;
        }
        *activity = found;
        return TBS_ST_OK;
    });
}

tbs_status_t vob_resolve_univ_selectors(const char *const *selectors, int flags, int count, vob_vob_h_t *vobh,
                                        tbs_dbid_t *dbids) {
    vob_vob_h_t vob = nullptr;
    return vob_barrier_on("vob_resolve_univ_selectors", &vob, [&]() -> tbs_status_t {
        *vobh = nullptr;
        // An empty or negative count succeeds with a null handle and no dbids written.
        if (count < 1) return TBS_ST_OK;
        const bool silent = silent_of(flags);
        std::vector<tbs_oid_t> oids(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            int kind = 0;
            char oid_text[kPartSize];
            char vob_text[kPartSize];
            // Each selector is parsed as an oid selector. Its VOB part is then parsed again as a
            // vob selector to get the VOB's uuid text.
            if (const tbs_status_t status =
                    utl_parse_objsel(selectors[i], kOid, &kind, sizeof oid_text, oid_text, sizeof vob_text, vob_text);
                status != TBS_ST_OK) {
                return status;
            }
            char uuid_text[kPartSize];
            char rest[kPartSize];
            if (const tbs_status_t status =
                    utl_parse_objsel(vob_text, kVob, &kind, sizeof uuid_text, uuid_text, sizeof rest, rest);
                status != TBS_ST_OK) {
                return status;
            }
            tbs_uuid_t uuid{};
            if (tbs_str_to_uuid(uuid_text, &uuid) != TBS_ST_OK) {
                if (!silent) error(VOB_MSG_INVALID_UUID, uuid_text);
                return TBS_ST_FAILED;
            }
            tbs_oid_t vob_oid{};
            tbs_uuid_to_oid(&uuid, &vob_oid);
            vob_vob_h_t named = nullptr;
            // The VOB is found from the oid derived from its uuid, quietly only when
            // VOB_RESOLVE_QUIET is set.
            if (const tbs_status_t status =
                    map_vob_oid_to_vobh_genl(&vob_oid, 1, flags & VOB_RESOLVE_QUIET, &named, nullptr, nullptr);
                status != TBS_ST_OK) {
                return status;
            }
            // The oids are converted in one VOB: a selector of another VOB is refused.
            if (vob != nullptr && named != vob) {
                if (!silent) error(VOB_MSG_UNEXPECTED_VOB, selectors[i]);
                return TBS_ST_FAILED;
            }
            vob = named;
            // The oid is parsed only after its VOB is known; oids[i] lines up with selectors[i]
            // and dbids[i].
            if (tbs_str_to_oid(oid_text, &oids[static_cast<size_t>(i)]) != TBS_ST_OK) {
                if (!silent) error(VOB_MSG_INVALID_OID, oid_text);
                return TBS_ST_FAILED;
            }
        }
        // dbids + done keeps each batch aligned with its oids. With 250 selectors, done is 0, 100
        // and 200, and the batch sizes are 100, 100 and 50.
        for (int done = 0; done < count; done += kUnivBatch) {
            const int batch = std::min(kUnivBatch, count - done);
            if (const tbs_status_t status = vob_obj_oids_to_dbids(vob, &oids[static_cast<size_t>(done)], batch,
                                                                  dbids + done);
                status != TBS_ST_OK) {
                return status;
            }
        }
        *vobh = vob;
        return TBS_ST_OK;
    });
}

// Runs without a call barrier of its own. It goes from the replica object in the family VOB to its
// name, connection state, uuid, host and registry entry, then registers the replica's VOB and
// returns its handle.
tbs_status_t vob_resolve_remote_replica(vob_vob_h_t vobh, tbs_dbid_t replica, int quiet, vob_vob_h_t *remote) {
    *remote = nullptr;
    char replica_name[kReplicaNameSize];
    if (const tbs_status_t status = vob_obj_get_name(vobh, replica, sizeof replica_name, replica_name);
        status != TBS_ST_OK) {
        return status;
    }
    int connected = 0;
    if (const tbs_status_t status = vob_replica_is_connected(vobh, replica, &connected); status != TBS_ST_OK) {
        return status;
    }
    // A replica that is not connected stops here with its own status, before any host or registry
    // lookup.
    if (!connected) {
        if (!quiet) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_REPLICA_OFFLINE, replica_name,
                       tbs_strerror(TBS_ST_REPLICA_NOT_CONNECTED));
        }
        return TBS_ST_REPLICA_NOT_CONNECTED;
    }
    tbs_oid_t replica_oid{};
    if (const tbs_status_t status = vob_obj_get_oid(vobh, replica, &replica_oid); status != TBS_ST_OK) return status;
    tbs_uuid_t replica_uuid{};
    tbs_oid_to_uuid(&replica_oid, &replica_uuid);
    // Text form of the replica uuid, used only in messages.
    char uuid_text[TBS_ID_STR_SIZE];
    tbs_uuid_to_str(&replica_uuid, uuid_text);

    RemoteRecords records{vobh};
    int preserve_mode = 0;
    if (const tbs_status_t status =
            vob_replica_get_info(vobh, replica, STG_AREA_HEAP, &records.replica, &preserve_mode);
        status != TBS_ST_OK) {
        return status;
    }
    records.have_replica = true;
    // A replica without a host id string is looked up with an empty host name.
    const char *host = records.replica.host_id_str != nullptr ? records.replica.host_id_str : "";
    if (const tbs_status_t status = locd_hostinfo(host, &records.host); status != TBS_ST_OK) {
        if (!quiet) error(host_message(status), host, replica_name);
        return status;
    }
    const char *reported = records.host.registry_host;
    // The registry host is the replica's host when the reported registry host is empty or the same
    // host. Otherwise it is the reported one. For example, host "a" with reported "" gives "a",
    // and with reported "b" gives "b".
    const char *rgy_host = reported[0] == '\0' || fileutl_hosts_equal(host, reported) ? host : reported;
    char stg_entry[kPartSize];
    // Reads the replica's storage entry from the registry, keyed by the replica uuid.
    if (const tbs_status_t status = rgy_getstring_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, RGY_ITEM_REPLICA_UUID,
                                                          &replica_uuid, RGY_ITEM_HOST_PATH, sizeof stg_entry,
                                                          stg_entry);
        status != TBS_ST_OK) {
        if (!quiet) error(VOB_MSG_NO_REPLICA_RGY_INFO, uuid_text, tbs_strerror(status));
        return status;
    }
    tbs_oid_t vob_oid{};
    if (const tbs_status_t status = map_get_vob_oid(vobh, &vob_oid); status != TBS_ST_OK) {
        if (!quiet) {
            // Builds a message line of the form "<uuid>:<error text>.".
            const std::string line = std::string(uuid_text) + ":" + tbs_strerror(status) + ".";
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT_LINE, line.c_str());
        }
        return status;
    }
    // Registers the replica's VOB under the replica uuid and the family's VOB oid, using the
    // chosen registry host and storage entry; quiet is passed on.
    return map_long_register_replica(&replica_uuid, &vob_oid, nullptr, nullptr, rgy_host, stg_entry, quiet, 0,
                                     remote);
}

}  // extern "C"
