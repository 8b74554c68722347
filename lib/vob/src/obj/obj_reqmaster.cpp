// Requests for mastership of an object: whether they are denied, what blocks a change of
// mastership (checkouts, locks, denials) and the whole check with its report.
#include <cstdlib>

#include "../read_frame.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_ids.h"
#include "../ob/ob_cursor_internal.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_msg.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"

namespace {

// Tracing and level module for this file; kArgs below keeps the same source but reports argument
// errors under the "vob" tag instead.
constexpr vob_read::Module kObj{"vob/obj", "lib/vob/obj_reqmaster"};
// Argument errors go to the "vob" trace.
constexpr vob_read::Module kArgs{"vob", kObj.source};
// Lowest feature level at which check_requestable lets a mastership request through; below it the
// request fails with TBS_ST_FEATURE_LEVEL_LOW before the object is even looked at.
constexpr int kReqmasterFeatureLevel = 2;
// Operation code that locked_for_chmaster hands to acc_check_locks_on_obj_genl for every lock test
// in this file.
constexpr vob_op_t kOpChmaster = 49;
// Entries fetched per batch by both cursor walks below; it is both the max passed to
// elem_next_ckouts and brtype_next_objs and the buffer size of each ob_cursor_walk, so the two
// uses must stay equal.
constexpr int kBatch = 8;
// Starting slot count of a blockers list; add_blocker doubles it whenever it is full, e.g. 50,
// then 100, then 200.
constexpr uint32_t kBlockersCapacity = 50;

// Meta types handled as versions: check_requestable accepts them, and obj_chk_req_master_genl
// swaps such an object for its branch before the denial and checkout checks.
bool is_version(vob_mtype_t mtype) { return mtype == 3 || mtype == 6 || mtype == 8; }

// Turns a nonzero denied flag into OBJ_REQMASTER_FAILS and zero into OBJ_REQMASTER_PASSES, for the
// verdict fields of a result.
int verdict(int denied) { return denied ? OBJ_REQMASTER_FAILS : OBJ_REQMASTER_PASSES; }

// The deny-instances flag of a branch's type, read on the global definition of a local copy
// (on the copy itself when its definition cannot be found).
tbs_status_t type_denies(vob_vob_h_t vobh, tbs_dbid_t branch, int *denied) {
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, branch, &type); status != TBS_ST_OK) return status;
    int globalness = 0;
    if (const tbs_status_t status = type_get_globalness(vobh, type, &globalness); status != TBS_ST_OK) return status;
    // A local copy carries the flag on its global definition; NOT_FOUND from type_find_gtype is
    // not an error here, global_type then stays 0 and the copy's own flag is read at the end.
    if (globalness == TYPE_LOCAL_COPY) {
        vob_vob_h_t global_vobh = nullptr;
        tbs_dbid_t global_type = 0;
        const tbs_status_t status = type_find_gtype(vobh, type, &global_vobh, &global_type);
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
        // A nonzero global_type means the definition was found, so the flag is read through the
        // global VOB's handle, not vobh.
        if (global_type != 0) return obj_get_flag(global_vobh, global_type, OBJ_FLAG_REQMASTER_DENY_TYPE, denied);
    }
    return obj_get_flag(vobh, type, OBJ_FLAG_REQMASTER_DENY_TYPE, denied);
}

// A request for mastership needs feature level 2 and a branch, branch type or version (its
// mtype returned). A failure ends the level.
tbs_status_t check_requestable(vob_read::Level &level, vob_vob_h_t vobh, tbs_dbid_t object, const char *routine,
                               vob_mtype_t *mtype) {
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Older VOBs are refused before the object's meta type is read.
    if (feature_level < kReqmasterFeatureLevel) return level.fail(TBS_ST_FEATURE_LEVEL_LOW, __LINE__);
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, mtype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Only branches, branch types and versions can be requested; any other meta type is logged as
    // an invalid argument under "vob", and the level fails with that status.
    if (*mtype != VOB_MTYPE_BRANCH && *mtype != VOB_MTYPE_BRANCH_TYPE && !is_version(*mtype)) {
        return level.fail(vob_read::invalid_arg(kArgs, routine, __LINE__), __LINE__);
    }
    return TBS_ST_OK;
}

}  // namespace

// Checks three denial sources in order: the local replica's enable flag, the branch type's deny
// flag (branches only), then the object's own deny flag, each overwriting *denied. With fill 0 the
// first denial returns at once with *denied 1; with fill every check runs and records its verdict,
// so *denied ends as the object's own flag alone.
extern "C" tbs_status_t obj_reqmaster_is_denied_genl(vob_vob_h_t vobh, tbs_dbid_t object, int fill, int *denied,
                                                     obj_reqmaster_check_t *result) {
    constexpr const char *routine = "obj_reqmaster_is_denied_genl";
    vob_read::trace_called(kObj, routine);
    // A null handle is refused before any level starts, so nothing needs ending.
    if (vobh == nullptr) return vob_read::invalid_arg(kArgs, routine, __LINE__);
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // fill needs a result record; this check comes after the level starts, so the refusal ends the
    // level.
    if (fill && result == nullptr) return level.fail(vob_read::invalid_arg(kArgs, routine, __LINE__), __LINE__);
    *denied = 0;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = check_requestable(level, vobh, object, routine, &mtype); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t local = 0;
    int enabled = 0;
    // Requests are denied unless the local replica has the enable flag set, so *denied is the
    // inverse of that flag.
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status == TBS_ST_OK) status = obj_get_flag(vobh, local, OBJ_FLAG_REQMASTER_ENABLE, &enabled);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    *denied = enabled ? 0 : 1;
    if (fill) result->replica_enabled = verdict(*denied);
    // Without fill the first denial answers at once; the level still ends with success, since a
    // denial is a result and not an error.
    if (!fill && *denied) return level.end();
    // The type's deny flag is read only for branches; for an object passed here as a branch type
    // or version, type_denied keeps the value the caller gave it.
    if (mtype == VOB_MTYPE_BRANCH) {
        if (status = type_denies(vobh, object, denied); status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (fill) result->type_denied = verdict(*denied);
        if (!fill && *denied) return level.end();
    }
    if (status = obj_get_flag(vobh, object, OBJ_FLAG_REQMASTER_DENY_OBJ, denied); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (fill) result->object_denied = verdict(*denied);
    return level.end();
}

// Plain form with no result record: it stops at the first denial.
extern "C" tbs_status_t obj_reqmaster_is_denied(vob_vob_h_t vobh, tbs_dbid_t object, int *denied) {
    return obj_reqmaster_is_denied_genl(vobh, object, 0, denied, nullptr);
}

// Walks every checkout of the branch's element, kBatch at a time, and sets *yes when one lies on
// this branch with ckout_replica 0; the walk does not stop early, and *yes stays 1 once set. *yes
// is cleared before the level starts, so a failed start leaves it 0.
extern "C" tbs_status_t obj_branch_has_blocking_ckouts(vob_vob_h_t vobh, tbs_dbid_t branch, int *yes) {
    constexpr const char *routine = "obj_branch_has_blocking_ckouts";
    vob_read::trace_called(kObj, routine);
    *yes = 0;
    vob_read::Level level(vobh, kObj, routine);
    // The level starts with the branch checked against the branch meta type.
    if (const tbs_status_t status = level.start_checked(__LINE__, branch, {VOB_MTYPE_BRANCH}); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t element = 0;
    // Checkouts are listed per element, so the branch's element is needed to find them.
    if (const tbs_status_t status = branch_get_elem(vobh, branch, &element); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // A checkout the branch's master made (not one on behalf of another replica) blocks.
    const tbs_status_t status = ob_cursor_walk<ver_ckout_info_t, kBatch>(
        vobh,
        [&](ob_cursor_t **cursor, ver_ckout_info_t *infos, int *count) {
            return elem_next_ckouts(vobh, element, cursor, kBatch, infos, count);
        },
        [&](const ver_ckout_info_t &info) -> tbs_status_t {
            if (info.branch == branch && info.ckout_replica == 0) *yes = 1;
            return TBS_ST_OK;
        });
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

namespace {

// Appends one blocker and bumps each counter its reasons match; a blocker with two reasons adds to
// two counters, so the counters may sum above count. When full the array doubles, e.g. 50 to 100
// slots; if realloc fails the old array stays in blockers unchanged.
tbs_status_t add_blocker(obj_chmaster_blockers_t *blockers, uint32_t *capacity, tbs_dbid_t dbid, uint32_t reasons) {
    if (blockers->count == *capacity) {
        const uint32_t larger = *capacity * 2;
        void *grown = std::realloc(blockers->items, larger * sizeof *blockers->items);
        if (grown == nullptr) return TBS_ST_NO_MEMORY;
        blockers->items = static_cast<obj_chmaster_blocker_t *>(grown);
        *capacity = larger;
    }
    blockers->items[blockers->count++] = {dbid, reasons};
    if (reasons & OBJ_BLOCKED_CKOUT) ++blockers->n_ckouts;
    if (reasons & OBJ_BLOCKED_LOCKED) ++blockers->n_locked;
    if (reasons & OBJ_BLOCKED_DENIED) ++blockers->n_denied;
    return TBS_ST_OK;
}

// Whether the caller's lock test for chmaster stops at object (quietly).
tbs_status_t locked_for_chmaster(vob_vob_h_t vobh, tbs_dbid_t object, const credutl_sid_credentials_t *caller,
                                 bool *locked) {
    // Quiet test with the caller's credentials; only TBS_ST_OBJ_LOCKED becomes a result (locked
    // true, status OK), success means not locked, and any other status is returned as it came.
    const tbs_status_t status = acc_check_locks_on_obj_genl(vobh, object, 0, kOpChmaster, caller, 1);
    *locked = status == TBS_ST_OBJ_LOCKED;
    return *locked ? TBS_ST_OK : status;
}

}  // namespace

// Collects every branch of brtype that follows its type's mastership (obj_get_master gives 0) and
// has a blocking checkout, a chmaster lock or, with deny_test, its own deny flag; with deny_test a
// chmaster lock on the type itself is added as well. Entries are appended to whatever the list
// already holds, and the caller frees it with obj_brtype_free_chmaster_blockers.
extern "C" tbs_status_t obj_brtype_has_chmaster_blockers(vob_vob_h_t vobh, tbs_dbid_t brtype, int deny_test,
                                                         obj_chmaster_blockers_t *blockers) {
    constexpr const char *routine = "obj_brtype_has_chmaster_blockers";
    vob_read::trace_called(kObj, routine);
    if (blockers == nullptr) return vob_read::invalid_arg(kArgs, routine, __LINE__);
    // The list grows from kBlockersCapacity by doubling; its capacity follows from the count.
    uint32_t capacity = kBlockersCapacity;
    while (capacity < blockers->count) capacity *= 2;
    // A list without an array gets kBlockersCapacity slots and count 0; this happens before the
    // level starts, so on any later failure the array stays in blockers for the caller to free.
    if (blockers->items == nullptr) {
        blockers->items = static_cast<obj_chmaster_blocker_t *>(std::malloc(capacity * sizeof *blockers->items));
        if (blockers->items == nullptr) return TBS_ST_NO_MEMORY;
        blockers->count = 0;
    }
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, brtype, {VOB_MTYPE_BRANCH_TYPE});
        status != TBS_ST_OK) {
        return status;
    }
    // The caller's credentials are read once and reused for every lock test below; failing to read
    // them becomes TBS_ST_FAILED.
    credutl_sid_credentials_t caller{};
    if (credutl_get_sid_credentials(&caller) != TBS_ST_OK) return level.fail(TBS_ST_FAILED, __LINE__);
    const tbs_status_t status = ob_cursor_walk<tbs_dbid_t, kBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *branches, int *count) {
            return brtype_next_objs(vobh, brtype, 0, cursor, kBatch, branches, count);
        },
        [&](tbs_dbid_t branch) -> tbs_status_t {
            tbs_dbid_t master = 0;
            if (const tbs_status_t read = obj_get_master(vobh, branch, 1, &master); read != TBS_ST_OK) return read;
            if (master != 0) return TBS_ST_OK;  // mastered by itself, not by its type
            uint32_t reasons = 0;
            int ckout = 0;
            if (const tbs_status_t read = obj_branch_has_blocking_ckouts(vobh, branch, &ckout); read != TBS_ST_OK) {
                return read;
            }
            if (ckout) reasons |= OBJ_BLOCKED_CKOUT;
            bool locked = false;
            if (const tbs_status_t read = locked_for_chmaster(vobh, branch, &caller, &locked); read != TBS_ST_OK) {
                return read;
            }
            if (locked) reasons |= OBJ_BLOCKED_LOCKED;
            if (deny_test) {
                int denied = 0;
                if (const tbs_status_t read = obj_get_flag(vobh, branch, OBJ_FLAG_REQMASTER_DENY_OBJ, &denied);
                    read != TBS_ST_OK) {
                    return read;
                }
                if (denied) reasons |= OBJ_BLOCKED_DENIED;
            }
            // Only branches with at least one reason are listed.
            return reasons != 0 ? add_blocker(blockers, &capacity, branch, reasons) : TBS_ST_OK;
        });
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // The type's own chmaster lock is checked only in the deny_test run and is recorded with the
    // locked reason alone.
    if (deny_test) {
        bool locked = false;
        tbs_status_t type_status = locked_for_chmaster(vobh, brtype, &caller, &locked);
        if (type_status == TBS_ST_OK && locked) {
            type_status = add_blocker(blockers, &capacity, brtype, OBJ_BLOCKED_LOCKED);
        }
        if (type_status != TBS_ST_OK) return level.fail(type_status, __LINE__);
    }
    return level.end();
}

// Frees the array and zeroes the whole record, counters included, so it can be filled again from
// scratch; a null record is accepted and the handle is not used.
extern "C" tbs_status_t obj_brtype_free_chmaster_blockers(vob_vob_h_t vobh, obj_chmaster_blockers_t *blockers) {
    (void)vobh;
    if (blockers == nullptr) return TBS_ST_OK;
    std::free(blockers->items);
    *blockers = obj_chmaster_blockers_t{};
    return TBS_ST_OK;
}

namespace {

// Prints why each blocker stands against the change; the locked ones join result's oids
// while there is room, a denied branch fails type_denied.
tbs_status_t report_blockers(vob_vob_h_t vobh, const obj_chmaster_blockers_t &blockers, obj_reqmaster_check_t *result) {
    const imsg_msg_table_t *catalog = _obj_vob_msg_table_adr();
    for (uint32_t i = 0; i < blockers.count; ++i) {
        const obj_chmaster_blocker_t &item = blockers.items[i];
        tbs_oid_t oid{};
        vob_mtype_t mtype = 0;
        // Each blocker's oid and meta type are read only to print it; the first failing read stops
        // the report with its status.
        if (const tbs_status_t status = map_obj_get_oid(vobh, item.dbid, &oid); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, item.dbid, &mtype); status != TBS_ST_OK) return status;
        char text[TBS_ID_STR_SIZE];
        tbs_oid_to_str(&oid, text);
        const bool branch = mtype == VOB_MTYPE_BRANCH;
        // A checkout reason is printed for branches only; the branch type's entry carries just the
        // locked reason.
        if (branch && (item.reasons & OBJ_BLOCKED_CKOUT)) imsg_print(IMSG_WARNING, catalog, OBJ_MSG_BLOCKING_CKOUT, text);
        if (item.reasons & OBJ_BLOCKED_LOCKED) {
            imsg_print(IMSG_WARNING, catalog, branch ? OBJ_MSG_BRANCH_LOCKED : OBJ_MSG_BRTYPE_LOCKED, text);
            // locked_oids holds at most OBJ_REQMASTER_LOCKED_MAX entries, appended after those
            // acc_check_reqmaster already stored; later locked blockers are printed but not
            // stored.
            if (result != nullptr && result->locked_count < OBJ_REQMASTER_LOCKED_MAX) {
                result->locked_oids[result->locked_count++] = oid;
            }
        }
        if (item.reasons & OBJ_BLOCKED_DENIED) {
            imsg_print(IMSG_WARNING, catalog, OBJ_MSG_BRANCH_DENIED, text);
            // Any denied branch fails type_denied, overriding what obj_reqmaster_is_denied_genl
            // recorded.
            if (result != nullptr) result->type_denied = OBJ_REQMASTER_FAILS;
        }
    }
    return TBS_ST_OK;
}

// True gives OBJ_REQMASTER_PASSES, false OBJ_REQMASTER_FAILS.
int passes(bool ok) { return ok ? OBJ_REQMASTER_PASSES : OBJ_REQMASTER_FAILS; }

// The blockers list of one check, freed on every exit.
struct Blockers {
    obj_chmaster_blockers_t list{};
    vob_vob_h_t vobh;
    explicit Blockers(vob_vob_h_t handle) : vobh(handle) {}
    // Copying is deleted so the array is freed exactly once, by the destructor.
    Blockers(const Blockers &) = delete;
    Blockers &operator=(const Blockers &) = delete;
    ~Blockers() { obj_brtype_free_chmaster_blockers(vobh, &list); }
};

}  // namespace

// Full check that requesting may take mastership of object: access (mastership, replica deleting
// or removed, locks), then denials, then checkouts or branch-type blockers. With fill 0 the first
// failing check returns its status; with fill the verdicts go into result, and done is set when
// the run ends for lack of mastership, by a failed access check, or by completing.
extern "C" tbs_status_t obj_chk_req_master_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting, int fill,
                                                obj_reqmaster_check_t *result) {
    constexpr const char *routine = "obj_chk_req_master_genl";
    vob_read::trace_called(kObj, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kArgs, routine, __LINE__);
    vob_read::Level level(vobh, kObj, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (fill) {
        if (result == nullptr) return level.fail(vob_read::invalid_arg(kArgs, routine, __LINE__), __LINE__);
        *result = obj_reqmaster_check_t{};
        // Every verdict starts as NOT_CHECKED, so a field still holding it shows the run stopped
        // before that check.
        for (int32_t *verdict : {&result->mastership, &result->replica_deleting, &result->replica_removed,
                                 &result->locks, &result->replica_enabled, &result->type_denied,
                                 &result->object_denied, &result->ckouts}) {
            *verdict = OBJ_REQMASTER_NOT_CHECKED;
        }
    }
    // When tracing at level 1, requesting must be a replica and object a branch, branch type or
    // one of the version meta types; without tracing only check_requestable checks object.
    if (imsg_should_trace(kObj.tag, 1)) {
        tbs_status_t status = vob_read::check_object(vobh, kObj, routine, __LINE__, requesting, {VOB_MTYPE_REPLICA});
        if (status == TBS_ST_OK) {
            status = vob_read::check_object(vobh, kObj, routine, __LINE__, object,
                                            {VOB_MTYPE_BRANCH, VOB_MTYPE_BRANCH_TYPE, 3, 6, 8});
        }
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = check_requestable(level, vobh, object, routine, &mtype); status != TBS_ST_OK) {
        return status;
    }

    int deleting = 0;
    int removed = 0;
    int locked_count = 0;
    // With fill, locked oids go straight into result, up to OBJ_REQMASTER_LOCKED_MAX, and the
    // fourth argument is 0; without fill it is 1 and no oids are gathered.
    const tbs_status_t asked =
        fill ? acc_check_reqmaster(vobh, object, requesting, 0, &deleting, &removed, OBJ_REQMASTER_LOCKED_MAX,
                                   result->locked_oids, &locked_count)
             : acc_check_reqmaster(vobh, object, requesting, 1, &deleting, &removed, 0, nullptr, nullptr);
    if (fill) {
        result->locked_count = static_cast<uint32_t>(locked_count);
        // Lack of mastership ends the level normally and returns TBS_ST_NOT_MASTER, so the filled
        // result reaches the caller with the replica verdicts still NOT_CHECKED.
        if (asked == TBS_ST_NOT_MASTER) {
            result->mastership = OBJ_REQMASTER_FAILS;
            result->done = 1;
            if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
            return TBS_ST_NOT_MASTER;
        }
        result->replica_deleting = passes(!deleting);
        result->replica_removed = passes(!removed);
        // The replica verdicts are stored before any other failure of acc_check_reqmaster is
        // returned.
        if (asked != TBS_ST_OK) {
            result->done = 1;
            return level.fail(asked, __LINE__);
        }
        result->mastership = OBJ_REQMASTER_PASSES;
        result->locks = passes(locked_count == 0);
    } else {
        if (asked != TBS_ST_OK) return level.fail(asked, __LINE__);
        // Without fill, a replica being deleted or removed is a plain TBS_ST_FAILED.
        if (deleting || removed) return level.fail(TBS_ST_FAILED, __LINE__);
    }

    // From here a version stands for its branch: denial and checkouts are judged on the branch it
    // lies on.
    if (is_version(mtype)) {
        if (const tbs_status_t status = map_ver_get_branch(vobh, object, &object); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        mtype = VOB_MTYPE_BRANCH;
    }
    int denied = 0;
    if (const tbs_status_t status = obj_reqmaster_is_denied_genl(vobh, object, fill, &denied, result);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // With fill a denial does not stop the run; result already carries the verdicts.
    if (!fill && denied) return level.fail(TBS_ST_1039, __LINE__);

    int blocked = 0;
    Blockers blockers(vobh);
    // A branch is checked only for its checkouts; a branch type for every blocker of its branches
    // and its own lock, each reported as a warning.
    if (mtype == VOB_MTYPE_BRANCH) {
        if (const tbs_status_t status = obj_branch_has_blocking_ckouts(vobh, object, &blocked); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    } else {
        tbs_status_t status = obj_brtype_has_chmaster_blockers(vobh, object, 1, &blockers.list);
        // report_blockers prints in both modes but stores into result only with fill.
        if (status == TBS_ST_OK) status = report_blockers(vobh, blockers.list, fill ? result : nullptr);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (fill) {
            result->locks = passes(blockers.list.n_locked == 0);
        } else if (blockers.list.n_locked > 0) {
            return level.fail(TBS_ST_OBJ_LOCKED, __LINE__);
        }
        // blocked now means some branch of the type has a blocking checkout; locks were judged
        // just above.
        blocked = blockers.list.n_ckouts > 0;
    }
    if (fill) {
        result->ckouts = passes(!blocked);
    } else if (blocked) {
        // Without fill checkouts are the last test, and a blocking one fails with TBS_ST_1038.
        return level.fail(TBS_ST_1038, __LINE__);
    }
    if (fill) result->done = 1;
    return level.end();
}

// No result record: the first refused check is the answer.
extern "C" tbs_status_t obj_chk_req_master(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t requesting) {
    return obj_chk_req_master_genl(vobh, object, requesting, 0, nullptr);
}
