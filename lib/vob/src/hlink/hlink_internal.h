// What the hyperlink modules share: reaching the VOB of an end, and running work in another
// VOB while the caller's transaction on its own VOB is suspended.
#ifndef VOBSTORLIB_HLINK_INTERNAL_H
#define VOBSTORLIB_HLINK_INTERNAL_H

#include <cstddef>
#include <utility>
#include <vector>

#include "../read_frame.h"
#include "tbs_ids.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/type.h"

// Texts of the "vob/hlink" catalog printed by the creation and its rules.
enum {
    HLINK_MSG_DELETE_UNAVAILABLE = 1,
    HLINK_MSG_ECLIPSED = 2,            /* type name, VOB name */
    HLINK_MSG_ADMIN_VOB_HINT = 3,      /* command */
    HLINK_MSG_CANNOT_GUARD = 4,        /* kind of object */
    HLINK_MSG_TWO_REPLICAS = 9,
    HLINK_MSG_ACQUIRE_ADMIN_ONLY = 10,
    HLINK_MSG_UNIDIRECTIONAL = 11,     /* hyperlink type selector */
    HLINK_MSG_SAME_PREDEFINED = 12,    /* home type selector, other type selector */
    HLINK_MSG_CHECKED_OUT_TO = 13,
    HLINK_MSG_CHKPT_TO_ACTIVITY = 14,  /* hyperlink type selector */
    HLINK_MSG_BASELINE_TO_TIMELINE = 15, /* hyperlink type selector */
    HLINK_MSG_SAME_KIND = 16,          /* hyperlink type selector */
    HLINK_MSG_SAME_NAME = 17,          /* hyperlink type selector */
    HLINK_MSG_FROM_GLOBAL = 18,        /* hyperlink type selector */
    HLINK_MSG_TO_GLOBAL = 19,          /* hyperlink type selector */
    HLINK_MSG_ACTIVITY_TO_VERSION = 26, /* hyperlink type selector */
    HLINK_MSG_GUARD_ACTIVITY = 27,     /* hyperlink type selector */
    HLINK_MSG_ACTIVITY_TO_ACTIVITY = 28, /* hyperlink type selector */
    HLINK_MSG_ALREADY_CLIENT = 29,     /* hyperlink type selector */
    HLINK_MSG_TWO_VOB_OBJECTS = 30,    /* hyperlink type selector */
    HLINK_MSG_USE_BASELINE = 31,       /* baseline name, stream name */
    HLINK_MSG_LOCAL_TYPE_COUNT = 32    /* count */
};

namespace hlink_internal {

inline constexpr vob_read::Module kModule{"vob/hlink", "lib/vob/hlink"};
// Room of a hyperlink type's name.
inline constexpr std::size_t kTypeNameSize = 256;

// While failure tracing is on: a null hyperlink is an internal error, one of another meta
// type the unsupported-operation error; both 1001. Without that tracing nothing is read.
inline tbs_status_t check_hlink(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t hlink) {
    if (!imsg_should_trace(kModule.tag, 1)) return TBS_ST_OK;
    if (hlink == 0) return vob_read::invalid_arg({"vob", kModule.source}, routine, line, TBS_ST_FAILED);
    return vob_read::check_mtype(vobh, kModule, routine, line, hlink, std::initializer_list<vob_mtype_t>{VOB_MTYPE_HLINK});
}

// Starts level, then check_hlink: a refused hyperlink fails the level.
inline tbs_status_t start_checked(vob_read::Level &level, vob_vob_h_t vobh, const char *routine, int line,
                                  tbs_dbid_t hlink) {
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check_hlink(vobh, routine, line, hlink); status != TBS_ST_OK) {
        return level.fail(status, line);
    }
    return TBS_ST_OK;
}

// The transaction open on a VOB, committed level by level while another VOB is worked in,
// and its levels started again by resume() or when the object goes. Nothing happens when no
// transaction is open.
class SuspendedTrans {
public:
    explicit SuspendedTrans(vob_vob_h_t vobh);
    SuspendedTrans(const SuspendedTrans &) = delete;
    SuspendedTrans &operator=(const SuspendedTrans &) = delete;
    ~SuspendedTrans() { resume(); }

    // The failure of the commit (the levels that were ended are still started again).
    tbs_status_t status() const { return status_; }
    // Starts the noted levels again (once); the status of that.
    tbs_status_t resume();

private:
    vob_vob_h_t vobh_;
    int area_ = 0;
    int intent_ = 0;
    int levels_ = 0;
    tbs_status_t status_ = TBS_ST_OK;
};

// work() run for other, with the transaction on vobh suspended when other is another VOB.
// The failure of the suspension, else work's status; a failure to restart the levels
// replaces a success.
template <class Work>
tbs_status_t in_vob(vob_vob_h_t vobh, vob_vob_h_t other, Work &&work) {
    if (other == vobh) return std::forward<Work>(work)();
    SuspendedTrans suspended(vobh);
    if (suspended.status() != TBS_ST_OK) return suspended.status();
    const tbs_status_t status = std::forward<Work>(work)();
    const tbs_status_t resumed = suspended.resume();
    return status != TBS_ST_OK ? status : resumed;
}

// The type of the VOB of a Change hyperlink's activity: a process VOB (1) or a project VOB (2)
// into *type; any other type is an internal error ("Unknown VOB type"), 1001.
tbs_status_t change_vob_type(vob_vob_h_t vobh, int *type);

// One end of a hyperlink being made, oriented (from or to): its VOB (null: no such end),
// object, the hyperlink type of that VOB and its well-known index, and what the end check
// read.
struct CreateEnd {
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t object = 0;
    tbs_dbid_t type = 0;
    int index = 0;
    vob_mtype_t mtype = 0;
    tbs_oid_t oid{};
    tbs_oid_t vob{};
};

// Local types that the eclipse check of an AdminVOB hyperlink made with type acquisition
// found identical to a global type: to become local copies of global in admin after the
// hyperlink is made.
struct Acquisition {
    vob_vob_h_t admin = nullptr;
    tbs_dbid_t global = 0;
    std::vector<vob_vob_h_t> vobhs;
    std::vector<tbs_dbid_t> types;
};

// The rules of the predefined hyperlink types, for a creation from from to to (to.vobh null:
// no to-end) whose hyperlink object lies in home. A failed rule prints its message and is
// 1001, a warning only with warn_only where the rule allows it.
struct CreateRules {
    vob_vob_h_t home = nullptr;
    tbs_dbid_t home_type = 0;
    int home_index = 0;
    vob_vob_h_t other = nullptr;  // the second VOB (null: none)
    tbs_dbid_t other_type = 0;
    int other_index = 0;
    bool unidirectional = false;
    bool warn_only = false;
    int internal = 0;
    // With type acquisition: where the eclipse check of an AdminVOB hyperlink collects the
    // local types to acquire (null: none collected).
    std::vector<Acquisition> *acquisitions = nullptr;
};
tbs_status_t check_predefined(const CreateRules &rules, const CreateEnd &from, const CreateEnd &to);
// The rules a use-baseline batch applies: the null-end and unidirectional ones.
tbs_status_t check_batch(const CreateRules &rules, const CreateEnd &from, const CreateEnd &to);
// Whether well-known index names a hyperlink type.
bool is_hltype_index(int index);
// Kinds of object that may carry a hyperlink.
bool may_be_end(vob_mtype_t mtype);

// The type of well-known index in vobh and in other_vobh (the same one when the VOBs are one).
inline tbs_status_t wk_types(vob_vob_h_t vobh, vob_vob_h_t other_vobh, int index, tbs_dbid_t *type,
                             tbs_dbid_t *other_type) {
    if (const tbs_status_t status = map_get_wk_obj(vobh, index, type); status != TBS_ST_OK) return status;
    if (other_vobh == vobh) {
        *other_type = *type;
        return TBS_ST_OK;
    }
    return map_get_wk_obj(other_vobh, index, other_type);
}

}  // namespace hlink_internal

// The handle of the VOB with the identifier: current itself, or the one the mount and registry
// lookups find (quiet: without their messages), looked up with current's transaction
// suspended. *flag (may be null) as map_vob_oid_to_vobh_genl gives it. *vobh null on failure.
// The name and number of a short identifier "<hyperlink type>@<dbid>": a name of 1 to 255
// characters up to the first "@", then a decimal int (leading blanks and a sign allowed,
// anything after it ignored). false for any other text, name then undefined.
bool hlink_parse_short_idstr(const char *text, char (&name)[hlink_internal::kTypeNameSize], int *number);

// Room of the VOB path of a full identifier.
inline constexpr std::size_t kIdstrPathSize = 1024;
// The parts of a full identifier "<hyperlink type>@<dbid>@<VOB path>": the short form as
// hlink_parse_short_idstr reads it, then "@" and a path (leading blanks skipped, up to the
// next blank, 1 to 1023 characters). 3 for the full form, 2 for a short form without a path
// (path then "."), 0 for other text or a path too long, the outputs then undefined.
int hlink_parse_idstr(const char *text, char (&name)[hlink_internal::kTypeNameSize], int *number,
                      char (&path)[kIdstrPathSize]);

namespace hlink_internal {
// The definition of the type of kind named name in vobh, as the acquiring eclipse check
// compares it with local types: master kind (attribute, label, hyperlink types); supertype,
// manager (none tolerated), merge type and element info (element types); occurs (branch,
// label, attribute, hyperlink types) and value information in area (attribute types).
tbs_status_t describe_type(vob_vob_h_t vobh, tbs_dbid_t type, vob_mtype_t kind, const char *name, stg_area_t area,
                           type_data_t *data);
}  // namespace hlink_internal

tbs_status_t hlink_vob_oid_to_vobh(const tbs_oid_t *vob_oid, vob_vob_h_t *vobh, vob_vob_h_t current, int quiet,
                                   int *flag);

#endif
