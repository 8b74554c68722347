// Writes of role maps: the record and its identity reset, the file-system ACL test and the
// reprotection of containers, the logged creation and redefinition, the deletion and the
// default role map; and the helpers the policy writes share.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "../write_frame.h"
#include "../vob_call.h"
#include "dbwirelib/db_policy_procs.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "policy_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_info.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pools.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vobsvr.h"
#include "../replay_row.h"

namespace {

// Same catalog name as the read file, different path, so traces tell the two files apart.
constexpr vob_read::Module kModule{"vob/rolemap", "lib/vob/rolemap_w"};

// Operation codes given to the feature-level message, acc_check_mkrolemap's sibling checks and the
// event records.
constexpr vob_op_t kOpMkrolemap = 125;
constexpr vob_op_t kOpRmrolemap = 126;
constexpr vob_op_t kOpModrolemap = 131;
// The enforcement value from map_get_acl_enforcement that turns reprotection on. Any other value
// makes reprotect return success without work.
constexpr int kAclEnforcedFl8 = 2;
// rolemap_next_objs batch size during reprotection. kProgressEvery is the number of elements
// between progress lines.
constexpr int kReprotectBatch = 30;
constexpr int kProgressEvery = 500;
using acc_policy::kNameSize;
using acc_policy::kUnknownRolemap;
using acc_policy::kWkDefaultPolicy;
using acc_policy::kWkDefaultRolemap;

// Shortcut to kCatalog in the read file.
const imsg_msg_table_t *catalog() { return _rolemap_vob_msg_table_adr(); }

// Text 9 for a role map whose element effective ACL does not fit: an error and 1113 when
// enforced, else a warning and 0.
tbs_status_t report_too_large(vob_vob_h_t vobh, tbs_dbid_t rolemap, bool enforced) {
    // name_or puts the fallback in place when the lookup fails, so the message always carries a
    // name.
    char name[kNameSize];
    acc_policy::name_or(vobh, rolemap, kUnknownRolemap, name);
    imsg_print(enforced ? IMSG_ERROR : IMSG_WARNING, catalog(), ROLEMAP_MSG_EACL_TOO_LARGE, name);
    return enforced ? TBS_ST_1113 : TBS_ST_OK;
}

// db_rolemap_set_info in the level, with the fit reported.
tbs_status_t store_record(vob_read::Level &level, vob_vob_h_t vobh, tbs_dbid_t rolemap, const rolemap_info_t &info,
                          bool enforced, int line) {
    // fits starts at 1, and the database call reports through it whether the stored element
    // effective ACL fits.
    const db_rolemap_info_t record{info.policy, info.acl};
    tbs_boolean_t fits = 1;
    if (const db_status_t db_status = db_rolemap_set_info(level.dbh(), rolemap, &record, &fits); db_status != DB_OK) {
        return level.fail_db(db_status, line);
    }
    // An oversize ACL fails the level only when enforced. Otherwise report_too_large only warns
    // and the store counts as a success.
    if (fits) return TBS_ST_OK;
    if (const tbs_status_t status = report_too_large(vobh, rolemap, enforced); status != TBS_ST_OK) {
        return level.fail(status, line);
    }
    return TBS_ST_OK;
}


// Owns what the file-system test and the reprotection hold: a storage area, the VOB-server
// handle, ACLs, a policy record, the element information, a cursor and deferred protections.
struct Held {
    // Every member starts null or false, so the destructor releases only what was acquired. A Held
    // abandoned midway, by any early return, cleans up just what was set.
    explicit Held(vob_vob_h_t vobh) : vobh(vobh) {}
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held() {
        // Deferred protections still held at destruction are aborted, not applied.
        if (deferred != nullptr) obj_containers_abort(&deferred);
        if (element_info != nullptr) elem_info_free(&element_info);
        if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
        // The handle is released through vobh, not through the server pointer.
        if (server != nullptr) map_vobsvr_free_handle(vobh);
        tbs_sid_acl_free(acl);
        if (policy_read) policy_free_info(&policy);
        if (area != nullptr) stg_delete_area(area);
    }
    vob_vob_h_t vobh;
    stg_area_t area = nullptr;
    vobsvr_handle_t *server = nullptr;
    tbs_sid_acl_h_t acl = nullptr;
    policy_info_t policy{};
    // Guards policy_free_info, since policy is a value member that may never have been filled.
    bool policy_read = false;
    elem_info_t *element_info = nullptr;
    ob_cursor_t *cursor = nullptr;
    pool_prot_array_t *deferred = nullptr;
};

// The VOB-server handle the container calls use.
tbs_status_t server_handle(vob_vob_h_t vobh, vobsvr_handle_t **server) {
    // Asks for the TCP protocol with flags 0. Both callers keep the handle in Held, which frees
    // it.
    return map_get_vobsvrh_proto(vobh, MAP_VOBSVR_TCP, 0, server);
}

// Text 10: count elements of the role map processed.
void progress(int count, const char *name) { imsg_print(IMSG_PLAIN, catalog(), ROLEMAP_MSG_PROCESSED, count, name); }

// The reprotection of one element's containers; a missing container is remembered in
// *missing.
tbs_status_t reprotect_element(vob_vob_h_t vobh, tbs_dbid_t element, const vob_eacl_obj_mappable_t &mappable,
                               Held &held, bool *missing) {
    {
        // Each element's information is read inside its own short level, which is closed before
        // the container calls. No level stays open across obj_reprotect_containers.
        vob_read::Level level(vobh, kModule, "rolemap_reprotect_containers");
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        tbs_dbid_t branch = 0;
        tbs_status_t status = elem_get_main_branch(vobh, element, &branch);
        if (status == TBS_ST_OK) {
            status = elem_get_elem_info(vobh, element, 11, &branch, 1, nullptr, 0, 1, &held.element_info);
        }
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (status = level.end(); status != TBS_ST_OK) return status;
    }
    // Protections that obj_reprotect_containers defers build up in held.deferred across all
    // elements. reprotect applies them once, with obj_containers_finalize.
    tbs_status_t status = obj_reprotect_containers(vobh, element, &mappable, held.element_info, 0, &held.deferred);
    // Freed after each element so held.element_info is null again for the next one. If the read
    // above failed, the Held destructor frees it instead.
    elem_info_free(&held.element_info);
    // A missing container does not stop the walk. The flag becomes reprotect's final
    // TBS_ST_NO_SUCH_FILE once every element is done.
    if (status == TBS_ST_NO_SUCH_FILE) {
        *missing = true;
        status = TBS_ST_OK;
    }
    return status;
}

// Runs only at feature level 8 or above with enforcement kAclEnforcedFl8; otherwise it returns
// success. It builds the file-element effective ACL, walks the rolemap's file elements in batches,
// reprotects each, then applies the deferred protections. Everything acquired lives in held, so
// rolemap_reprotect_containers can abort it on failure.
tbs_status_t reprotect(vob_vob_h_t vobh, tbs_dbid_t rolemap, Held &held) {
    constexpr const char *routine = "rolemap_reprotect_containers";
    int level_now = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level_now); status != TBS_ST_OK) return status;
    int enforcement = 0;
    // Enforcement is queried only at level 8 or higher, so lower levels never make that call.
    if (level_now >= acc_policy::kFeatureLevelPolicies) {
        if (const tbs_status_t status = map_get_acl_enforcement(vobh, &enforcement); status != TBS_ST_OK) return status;
    }
    if (level_now < acc_policy::kFeatureLevelPolicies || enforcement != kAclEnforcedFl8) return TBS_ST_OK;
    if (const tbs_status_t status = server_handle(vobh, &held.server); status != TBS_ST_OK) return status;
    char name[kNameSize];
    // A name that cannot be found is tolerated, and progress lines then show kUnknownRolemap. Any
    // other lookup error stops the reprotection.
    if (const tbs_status_t status = acc_policy::name_or(vobh, rolemap, kUnknownRolemap, name);
        status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) {
        return status;
    }
    tbs_dbid_t eacl = 0;
    {
        // The eacl dbid and the effective ACL are read in one level, closed before the long walk
        // begins.
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        tbs_status_t status = rolemap_get_eacl(vobh, rolemap, &eacl);
        if (status == TBS_ST_OK) status = acc_policy::effective_acl_of(vobh, rolemap, VOB_MTYPE_FILE_ELEM, &held.acl);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (status = level.end(); status != TBS_ST_OK) return status;
    }
    // Without a file-element ACL or an eacl object there is nothing to reprotect. No progress line
    // is printed.
    if (held.acl == nullptr || eacl == 0) return TBS_ST_OK;
    vob_eacl_obj_mappable_t mappable{VOB_MTYPE_FILE_ELEM, held.acl, 0};
    // rights is created as 0, then filled with the file-element default flags.
    policy_get_mtype_default_flags(VOB_MTYPE_FILE_ELEM, &mappable.rights);
    int count = 0;
    bool missing = false;
    // The first call starts with held.cursor null. The loop ends when rolemap_next_objs leaves the
    // cursor null again, so one pass runs even over an empty set.
    do {
        tbs_dbid_t batch[kReprotectBatch] = {};
        int served = 0;
        if (const tbs_status_t status =
                rolemap_next_objs(vobh, eacl, VOB_MTYPE_FILE_ELEM, &held.cursor, kReprotectBatch, batch, &served);
            status != TBS_ST_OK) {
            return status;
        }
        for (int i = 0; i < served; ++i) {
            if (const tbs_status_t status = reprotect_element(vobh, batch[i], mappable, held, &missing);
                status != TBS_ST_OK) {
                return status;
            }
            // For 1200 elements this prints at 500 and 1000, and the line after the loop prints
            // 1200.
            if (++count % kProgressEvery == 0) progress(count, name);
        }
    } while (held.cursor != nullptr);
    // Applies the deferred protections once, after the walk. A missing file here is also held back
    // as TBS_ST_NO_SUCH_FILE.
    tbs_status_t status = obj_containers_finalize(&held.deferred);
    if (status == TBS_ST_NO_SUCH_FILE) {
        missing = true;
        status = TBS_ST_OK;
    }
    if (status != TBS_ST_OK) return status;
    // With 0 elements, 0 % 500 is 0, so nothing is printed. With exactly 1000, the last line came
    // from the loop.
    if (count % kProgressEvery != 0) progress(count, name);
    // TBS_ST_NO_SUCH_FILE is returned only after every element and the deferred protections were
    // processed.
    return missing ? TBS_ST_NO_SUCH_FILE : TBS_ST_OK;
}

// What a creation or redefinition writes: from the caller, or from a replayed body.
struct Change {
    tbs_oid_t oid{};
    const char *name = nullptr;
    vob_globalness_t globalness = 0;
    // Set for the default rolemap. On replay it exempts the creation from the feature-level check.
    bool default_wk = false;
    tbs_dbid_t rolemap = 0;
    // Protecting rolemap. Filled on replay of a creation only; a redefinition body leaves it 0.
    tbs_dbid_t protecting = 0;
    // Preserve mode recorded in a replayed body. replay_keeps_identities compares it with the
    // local mode.
    int recorded_mode = 0;
    rolemap_info_t info{};
    // Master replica stored with the new object: the local replica for fresh creations, the
    // entry's origin on replay.
    tbs_dbid_t master = 0;
    // Borrowed from the caller, from acc_policy::Event or from the write, never freed through
    // Change.
    const vob_event_info_t *event = nullptr;
};

// The name and ACL point into the logged body, so they are valid only while write lives. Oids are
// turned into local dbids by write.dbid_of.
tbs_status_t creation_from_body(const vob_write::LoggedWrite &write, Change *change) {
    const vob_oplog_data_t &body = write.body();
    // A body of any other operation is an internal error, not a creation.
    if (body.op != VOB_OPLOG_OP_MKROLEMAP) return vob_read::internal_error(kModule, __LINE__);
    const vob_oplog_mkrolemap_t &made = body.body.mkrolemap;
    change->oid = made.rolemap_oid;
    change->name = made.name_p;
    change->globalness = made.globalness;
    change->default_wk = made.default_wk != 0;
    change->recorded_mode = static_cast<int>(made.preserve_mode);
    change->info.acl = made.rolemap_acl;
    tbs_status_t status = write.dbid_of(made.policy_oid, &change->info.policy);
    if (status == TBS_ST_OK) status = write.dbid_of(made.cont_rolemap_oid, &change->protecting);
    return status;
}

// A redefinition body carries no protecting rolemap, so change.protecting stays 0 on replay.
tbs_status_t redefinition_from_body(const vob_write::LoggedWrite &write, Change *change) {
    const vob_oplog_data_t &body = write.body();
    if (body.op != VOB_OPLOG_OP_MODROLEMAP) return vob_read::internal_error(kModule, __LINE__);
    const vob_oplog_modrolemap_t &changed = body.body.modrolemap;
    change->globalness = changed.globalness;
    change->recorded_mode = static_cast<int>(changed.preserve_mode);
    change->info.acl = changed.rolemap_acl;
    tbs_status_t status = write.dbid_of(changed.rolemap_oid, &change->rolemap);
    if (status == TBS_ST_OK) status = write.dbid_of(changed.policy_oid, &change->info.policy);
    return status;
}

// The oid of dbid, the null oid for 0.
tbs_status_t oid_or_null(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid) {
    *oid = TBS_OID_NULL;
    // A dbid of 0 means no object and is logged as the null oid.
    return dbid == 0 ? TBS_ST_OK : map_obj_get_oid(vobh, dbid, oid);
}

// The replica-neutral ACL of a fresh entry, freed with the object.
struct NeutralAcl {
    NeutralAcl() = default;
    NeutralAcl(const NeutralAcl &) = delete;
    NeutralAcl &operator=(const NeutralAcl &) = delete;
    // Frees the ACL that oplog_set_rolemap_acl filled. The logged body points at it until
    // write.append has run, so the object must outlive the append.
    ~NeutralAcl() { tbs_rolemap_acl_free(acl); }
    tbs_rolemap_acl_h_t acl = nullptr;
};

}  // namespace

namespace acc_policy {

// Prints the feature-level-low error with the operation name and the required level 8, then
// returns TBS_ST_FEATURE_LEVEL_LOW.
tbs_status_t require_policy_level(vob_vob_h_t vobh, vob_op_t op) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    if (level >= kFeatureLevelPolicies) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_FEATURE_LEVEL_LOW, utl_op_to_str(op),
               kFeatureLevelPolicies);
    return TBS_ST_FEATURE_LEVEL_LOW;
}

// A local replica of 0 reads as preserve-all. Otherwise the mode comes from that replica's record.
tbs_status_t preserve_mode_of(vob_vob_h_t vobh, tbs_dbid_t local, int *mode) {
    *mode = MAP_PRESERVE_ALL;
    if (local == 0) return TBS_ST_OK;
    return map_replica_get_fk_preserve(vobh, local, mode);
}

// Finds the local replica through the well-known object, then defers to preserve_mode_of.
tbs_status_t local_preserve_mode(vob_vob_h_t vobh, int *mode) {
    *mode = MAP_PRESERVE_ALL;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    return preserve_mode_of(vobh, local, mode);
}

// Fit is not enforced during privileged local recovery or replay. store_record then only warns
// about an oversize element ACL instead of failing.
bool fit_enforced(vob_vob_h_t vobh) { return !map_is_privileged_local_in_recovery(vobh) && !map_is_replaying(vobh); }

// Returns the lookup status even when the fallback was used. reprotect tolerates TBS_ST_NOT_FOUND,
// and report_too_large ignores the status. The fallback is truncated and always terminated.
tbs_status_t name_or(vob_vob_h_t vobh, tbs_dbid_t object, const char *fallback, char (&name)[kNameSize]) {
    name[0] = '\0';
    const tbs_status_t status = map_obj_get_name(vobh, object, sizeof name, name);
    if (status != TBS_ST_OK) {
        std::strncpy(name, fallback, sizeof name - 1);
        name[sizeof name - 1] = '\0';
    }
    return status;
}

// A failed query counts as not replicated.
bool replicated(vob_vob_h_t vobh) {
    int flag = 0;
    return map_is_replicated(vobh, &flag) == TBS_ST_OK && flag != 0;
}

// With match null every caller proceeds. Otherwise a caller whose user SID differs gets
// TBS_ST_NOT_FOUND, which rolemap_reset_one_npreserve treats as nothing to do.
tbs_status_t caller_for_reset(const credutl_sid_t *match, credutl_sid_credentials_t *caller) {
    if (const tbs_status_t status = credutl_get_sid_credentials(caller); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "credutl_get_sid_credentials",
                   tbs_strerror(status));
        return status;
    }
    if (match != nullptr && !credutl_sid_eq(match, &caller->user)) return TBS_ST_NOT_FOUND;
    return TBS_ST_OK;
}

// When both modes are preserve-all, keep is true. When local is preserve-all but the recorded mode
// is not, keep is false unless the entry came from the local replica and that replica awaits
// recovery. A false keep makes rolemap_set_info replace identities with the caller's.
tbs_status_t replay_keeps_identities(vob_vob_h_t vobh, tbs_dbid_t local, int local_mode, int recorded_mode,
                                     tbs_dbid_t origin, bool *keep) {
    *keep = local_mode == MAP_PRESERVE_ALL && recorded_mode == MAP_PRESERVE_ALL;
    if (*keep || origin != local || local == 0) return TBS_ST_OK;
    int awaiting = 0;
    if (const tbs_status_t status = replica_is_awaiting_recovery(vobh, local, &awaiting); status != TBS_ST_OK) {
        return status;
    }
    *keep = awaiting != 0;
    return TBS_ST_OK;
}

// The new object's owner and group come from the VOB owner; every other fstat field stays zero.
tbs_status_t creation_fstat(vob_vob_h_t vobh, tbs_fstat_db_t *fstat) {
    *fstat = {};
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    fstat->owner = owner->user;
    fstat->group = owner->group;
    return TBS_ST_OK;
}

// made_ is freed only when get filled it.
Event::~Event() {
    if (owned_) event_info_free(nullptr, &made_);
}

// A caller-given event is used as it is. Otherwise the default-or-current event is fetched once
// into heap storage and returned again by later calls.
tbs_status_t Event::get(const vob_event_info_t **event) {
    if (given_ != nullptr) {
        *event = given_;
        return TBS_ST_OK;
    }
    if (!owned_) {
        if (const tbs_status_t status = event_info_get_def_or_curr(vobh_, STG_AREA_HEAP, &made_); status != TBS_ST_OK) {
            return status;
        }
        owned_ = true;
    }
    *event = &made_;
    return TBS_ST_OK;
}

// copy_ shares every field of the base event except comment. The returned pointer and the comment
// string must outlive its use, and a later call overwrites copy_.
tbs_status_t Event::get_with_comment(const char *comment, const vob_event_info_t **event) {
    const vob_event_info_t *base = nullptr;
    if (const tbs_status_t status = get(&base); status != TBS_ST_OK) return status;
    copy_ = *base;
    copy_.comment = const_cast<char *>(comment);
    *event = &copy_;
    return TBS_ST_OK;
}

}  // namespace acc_policy

// Replaces the SID identities in the ACL with the caller's. out->acl is a new ACL released with
// rolemap_free_info, or null when in has none. The policy is copied. On error *out stays zeroed.
extern "C" tbs_status_t rolemap_copy_reset_role_sid(const credutl_sid_t *match_sid, const rolemap_info_t *in,
                                                    rolemap_info_t *out) {
    *out = {};
    credutl_sid_credentials_t caller{};
    if (const tbs_status_t status = acc_policy::caller_for_reset(match_sid, &caller); status != TBS_ST_OK) {
        return status;
    }
    rolemap_info_t made{in->policy, nullptr};
    if (in->acl != nullptr) {
        if (const tbs_status_t status = tbs_rolemap_acl_replace_sid_ids(in->acl, &caller, &made.acl);
            status != TBS_ST_OK) {
            return status;
        }
    }
    *out = made;
    return TBS_ST_OK;
}

// With reset_ids set, identities are replaced before the store. Fit enforcement follows
// fit_enforced, so an oversize ACL fails outside recovery and replay.
extern "C" tbs_status_t rolemap_set_info(vob_vob_h_t vobh, tbs_dbid_t rolemap, const rolemap_info_t *info,
                                         int reset_ids) {
    constexpr const char *routine = "rolemap_set_info";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write_checked(__LINE__, rolemap, {VOB_MTYPE_ROLEMAP});
        status != TBS_ST_OK) {
        return status;
    }
    rolemap_info_t reset{};
    if (reset_ids) {
        // A null match never yields TBS_ST_NOT_FOUND, so only credential errors fail here.
        if (const tbs_status_t status = rolemap_copy_reset_role_sid(nullptr, info, &reset); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    const tbs_status_t status =
        store_record(level, vobh, rolemap, reset_ids ? reset : *info, acc_policy::fit_enforced(vobh), __LINE__);
    // reset is freed on both paths; it is still zero-initialised when reset_ids is 0.
    rolemap_free_info(&reset);
    if (status != TBS_ST_OK) return status;
    return level.end();
}

// Reads the stored record in the same write level and resets identities only when the caller
// matches match_sid. It stores with fit not enforced, so an oversize ACL only warns.
extern "C" tbs_status_t rolemap_reset_one_npreserve(vob_vob_h_t vobh, tbs_dbid_t rolemap,
                                                    const credutl_sid_t *match_sid) {
    constexpr const char *routine = "rolemap_reset_one_npreserve";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write_checked(__LINE__, rolemap, {VOB_MTYPE_ROLEMAP});
        status != TBS_ST_OK) {
        return status;
    }
    db_rcursor_h_t cursor = 0;
    db_rolemap_info_t received{};
    if (const db_status_t db_status = db_rolemap_get_info(level.dbh(), rolemap, &cursor, &received, -1);
        db_status != DB_OK) {
        return acc_policy::fail_record_read(level, db_status, __LINE__);
    }
    // current takes over received's data and is freed right after the reset copy is made.
    rolemap_info_t current{received.policy, received.acl};
    rolemap_info_t reset{};
    tbs_status_t status = rolemap_copy_reset_role_sid(match_sid, &current, &reset);
    rolemap_free_info(&current);
    // Someone other than the match identity: nothing to reset.
    if (status == TBS_ST_NOT_FOUND) return level.end();
    if (status == TBS_ST_OK) status = store_record(level, vobh, rolemap, reset, false, __LINE__);
    else status = level.fail(status, __LINE__);
    rolemap_free_info(&reset);
    if (status != TBS_ST_OK) return status;
    return level.end();
}

// Checks that each pool's file system accepts the file-element effective ACL that info would
// produce. It succeeds without checking when there is no policy, no file-element template, or a
// template without an ACL. A given policy_info avoids reading the policy again. It is refused
// inside a transaction.
extern "C" tbs_status_t rolemap_check_fs_acls_info(vob_vob_h_t vobh, const rolemap_info_t *info, tbs_dbid_t policy,
                                                   const policy_info_t *policy_info) {
    constexpr const char *routine = "rolemap_check_fs_acls_info";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    Held held(vobh);
    std::vector<const char *> pools;
    {
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        if (policy_info == nullptr) {
            if (policy == 0) return level.end();
            // The policy read by this call is owned by held and freed with it.
            if (const tbs_status_t status = policy_get_info(vobh, policy, 0, &held.policy); status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
            held.policy_read = true;
            policy_info = &held.policy;
        }
        const policy_info_entry_t *element = nullptr;
        if (utl_get_obj_acl_from_policy_info(VOB_MTYPE_FILE_ELEM, policy_info, &element) != TBS_ST_OK ||
            element->acl == nullptr) {
            return level.end();
        }
        if (const tbs_status_t status = tbs_rolemap_acl_generate_effective_acl(element->acl, info->acl, &held.acl);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        // The area holds the pool names; pools only points into it, and held outlives the pool
        // loop below.
        held.area = stg_create_area(1024);
        // The walk keeps the pools' own order: one walk per kind asks the cleartext pools first.
        for (const int kind : {POOL_KIND_CLEARTEXT, POOL_KIND_SOURCE}) {
            int count = 0;
            char **pnames = nullptr;
            if (const tbs_status_t status = map_get_all_pools_pnames(vobh, held.area, 0, 1, &kind, &count, &pnames);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
            pools.insert(pools.end(), pnames, pnames + count);
        }
        // The level is closed before the VOB server is contacted.
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    }
    vob_eacl_obj_mappable_t mappable{VOB_MTYPE_FILE_ELEM, held.acl, 0};
    policy_get_mtype_default_flags(VOB_MTYPE_FILE_ELEM, &mappable.rights);
    if (const tbs_status_t status = server_handle(vobh, &held.server); status != TBS_ST_OK) return status;
    // The first failing pool ends the walk, through either a call error or an fs_status reported
    // with ROLEMAP_MSG_POOL_ACL_FAILED.
    for (const char *pool : pools) {
        tbs_status_t fs_status = TBS_ST_OK;
        if (const tbs_status_t status = vobsvr_check_fs_acls(held.server, pool, &mappable, &fs_status);
            status != TBS_ST_OK) {
            return status;
        }
        if (fs_status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), ROLEMAP_MSG_POOL_ACL_FAILED, pool, tbs_strerror(fs_status));
            return fs_status;
        }
    }
    return TBS_ST_OK;
}

// Refused inside a transaction. reprotect runs under pfm::barrier_rethrow, whose handler aborts
// the deferred protections before vobcall::handle_raise.
extern "C" tbs_status_t rolemap_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t rolemap) {
    constexpr const char *routine = "rolemap_reprotect_containers";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // Interrupts stay off until the deferred protections are carried out or dropped.
    pfm_inhibit_suspend();
    struct Resume {
        ~Resume() { pfm_enable_suspend(); }
    } resume;
    // Declared after resume, so held is destroyed first, while suspension is still inhibited.
    Held held(vobh);
    return pfm::barrier_rethrow([&] { return reprotect(vobh, rolemap, held); },
                                [&](tbs_status_t) {
                                    obj_containers_abort(&held.deferred);
                                    vobcall::handle_raise(vobh, __LINE__);
                                });
}

// A null entry creates from the arguments; a non-null entry replays a logged body. Checks come
// first, then the object is created and its record stored. The body is logged when not replaying,
// log is set and the VOB is replicated. *new_rolemap is set only after write.end.
extern "C" tbs_status_t rolemap_create_loggable(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness,
                                                void * /*reserved*/, tbs_dbid_t policy, tbs_dbid_t protecting_rolemap,
                                                const rolemap_info_t *info, const vob_event_info_t *event,
                                                const vob_oplog_entry_t *entry, int log, int check_access,
                                                int is_default, tbs_dbid_t *new_rolemap) {
    constexpr const char *routine = "rolemap_create_loggable";
    vob_read::trace_called(kModule, routine);
    if (new_rolemap != nullptr) *new_rolemap = 0;
    // *new_rolemap is zeroed first, so any failure leaves it 0.
    if (vobh == nullptr || new_rolemap == nullptr || (entry == nullptr && (name == nullptr || info == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // The file-system ACL test runs before the write starts, only for fresh creations that are not
    // the default rolemap.
    if (entry == nullptr && !is_default) {
        if (const tbs_status_t status = rolemap_check_fs_acls_info(vobh, info, policy, nullptr); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    int local_mode = 0;
    if (const tbs_status_t status = acc_policy::preserve_mode_of(vobh, local, &local_mode); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    acc_policy::Event given(vobh, event);
    Change change;
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        if (status == TBS_ST_OK) status = creation_from_body(write, &change);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        change.master = write.origin();
        change.event = write.event();
    } else {
        change.name = name;
        change.globalness = globalness;
        change.default_wk = is_default != 0;
        change.protecting = protecting_rolemap;
        // change.info borrows info's ACL; nothing here frees it.
        change.info = {policy, info->acl};
        change.master = local;
        tbs_status_t status = ob_gen_oid(vobh, &change.oid);
        if (status == TBS_ST_OK) status = given.get(&change.event);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // A role map without a master replica would be a broken object: refused, never stored.
    if (change.master == 0) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    tbs_status_t status = TBS_ST_OK;
    // A replayed default rolemap skips the level check; every other creation needs level 8.
    if (!(write.replaying() && change.default_wk)) status = acc_policy::require_policy_level(vobh, kOpMkrolemap);
    if (status == TBS_ST_OK && change.protecting == 0) {
        // A protecting rolemap of 0 falls back to the well-known default rolemap.
        status = map_get_wk_obj(vobh, kWkDefaultRolemap, &change.protecting);
    }
    if (status == TBS_ST_OK && check_access) {
        int granted = 0;
        status = acc_check_mkrolemap(vobh, change.info.policy, change.protecting, 0, &granted);
        if (status == TBS_ST_OK && !granted) status = TBS_ST_NO_PERMISSION;
    }
    if (status == TBS_ST_OK) status = utl_check_obj_name(vobh, VOB_MTYPE_ROLEMAP, change.name, 0, 0, 0, 0, nullptr);
    tbs_fstat_db_t fstat{};
    if (status == TBS_ST_OK) status = acc_policy::creation_fstat(vobh, &fstat);
    tbs_dbid_t made = 0;
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) {
        status = obj_create_with_oid_rolemap(vobh, &change.oid, change.name, VOB_MTYPE_ROLEMAP, 0, change.master,
                                             change.protecting, change.event, &fstat, &made, &event_dbid);
    }
    // Fresh creations keep identities as given; only replay may clear keep.
    bool keep = true;
    if (status == TBS_ST_OK && write.replaying()) {
        status = acc_policy::replay_keeps_identities(vobh, local, local_mode, change.recorded_mode, change.master,
                                                     &keep);
    }
    // A false keep passes reset_ids 1, so the caller's identities replace the stored ones.
    if (status == TBS_ST_OK) status = rolemap_set_info(vobh, made, &change.info, keep ? 0 : 1);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    vob_oplog_data_t body{};
    NeutralAcl neutral;
    // Replay logs nothing new; it re-appends the received body below.
    if (!write.replaying() && log && acc_policy::replicated(vobh)) {
        body.op = VOB_OPLOG_OP_MKROLEMAP;
        vob_oplog_mkrolemap_t &record = body.body.mkrolemap;
        record.rolemap_oid = change.oid;
        record.name_p = const_cast<char *>(change.name);
        record.globalness = change.globalness;
        // The local mode is recorded so the receiving side can use it as recorded_mode.
        record.preserve_mode = static_cast<vob_fk_preserve_t>(local_mode);
        record.default_wk = change.default_wk ? 1 : 0;
        status = oid_or_null(vobh, change.info.policy, &record.policy_oid);
        // The caller's protecting_rolemap is logged, so a 0 from the caller goes out as the null
        // oid.
        if (status == TBS_ST_OK) status = oid_or_null(vobh, protecting_rolemap, &record.cont_rolemap_oid);
        // record.rolemap_acl is assigned even on failure; neutral owns it either way.
        if (status == TBS_ST_OK) status = oplog_set_rolemap_acl(vobh, change.info.acl, &neutral.acl);
        record.rolemap_acl = neutral.acl;
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid, log != 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (status = write.end(); status != TBS_ST_OK) return status;
    *new_rolemap = made;
    return TBS_ST_OK;
}

// Public creation with logging and the access check on, not marked default.
extern "C" tbs_status_t rolemap_create(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness, void *reserved,
                                       tbs_dbid_t policy, tbs_dbid_t protecting_rolemap, const rolemap_info_t *info,
                                       const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                       tbs_dbid_t *new_rolemap) {
    return rolemap_create_loggable(vobh, name, globalness, reserved, policy, protecting_rolemap, info, event, entry, 1,
                                   1, 0, new_rolemap);
}

extern "C" tbs_status_t rolemap_redefine(vob_vob_h_t vobh, tbs_dbid_t rolemap, vob_globalness_t globalness,
                                         tbs_dbid_t new_policy, tbs_dbid_t new_protecting_rolemap,
                                         const rolemap_info_t *info, const vob_event_info_t *event,
                                         const vob_oplog_entry_t *entry, int owner_flag) {
    constexpr const char *routine = "rolemap_redefine";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && (rolemap == 0 || info == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // The file-system test covers fresh redefinitions only, on the proposed policy and ACL.
    if (entry == nullptr) {
        const rolemap_info_t proposed{new_policy, info->acl};
        if (const tbs_status_t status = rolemap_check_fs_acls_info(vobh, &proposed, new_policy, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // Unlike creation, the level is required even when replaying.
    if (const tbs_status_t status = acc_policy::require_policy_level(vobh, kOpModrolemap); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t local = 0;
    int local_mode = 0;
    tbs_status_t status = write.local_replica(&local);
    if (status == TBS_ST_OK) status = acc_policy::preserve_mode_of(vobh, local, &local_mode);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    acc_policy::Event given(vobh, event);
    Change change;
    bool keep = true;
    bool apply = true;
    if (write.replaying()) {
        status = write.admit();
        if (status == TBS_ST_OK) status = redefinition_from_body(write, &change);
        if (status == TBS_ST_OK) {
            status = acc_policy::replay_keeps_identities(vobh, local, local_mode, change.recorded_mode,
                                                         write.origin(), &keep);
        }
        tbs_dbid_t current = 0;
        if (status == TBS_ST_OK) status = rolemap_get_policy(vobh, change.rolemap, 1, &current);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // If identities are not kept and the replayed policy equals the current one, apply is
        // false. The rolemap is left untouched but the entry is still appended.
        apply = keep || current != change.info.policy;
        change.event = write.event();
    } else {
        change.rolemap = rolemap;
        change.globalness = globalness;
        change.protecting = new_protecting_rolemap;
        change.info = {new_policy, info->acl};
        if (status = given.get(&change.event); status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // The default role map keeps implementing the default policy.
    tbs_dbid_t default_rolemap = 0;
    tbs_dbid_t default_policy = 0;
    status = map_get_wk_obj(vobh, kWkDefaultRolemap, &default_rolemap);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, kWkDefaultPolicy, &default_policy);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Any redefinition, fresh or replayed, that would pair the default rolemap with another policy
    // fails with ROLEMAP_MSG_DEFAULT_PAIR.
    if (change.rolemap == default_rolemap && change.info.policy != default_policy) {
        imsg_print(IMSG_ERROR, catalog(), ROLEMAP_MSG_DEFAULT_PAIR);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    bool reprotect_after = false;
    tbs_dbid_t event_dbid = 0;
    if (apply) {
        tbs_dbid_t old_policy = 0;
        status = vob_read::check_object(vobh, kModule, routine, __LINE__, change.rolemap, {VOB_MTYPE_ROLEMAP});
        if (status == TBS_ST_OK) status = rolemap_get_policy(vobh, change.rolemap, 1, &old_policy);
        if (status == TBS_ST_OK) {
            // The master check is asked for when the policy changes or when the local replica
            // preserves everything.
            const bool check_master = old_policy != change.info.policy || local_mode == MAP_PRESERVE_ALL;
            status = acc_check_modify_rolemap(kOpModrolemap, vobh, 0, change.rolemap, change.info.policy, old_policy,
                                              owner_flag, check_master ? 1 : 0);
        }
        char comment[kNameSize] = "";
        // A replay neither moves the protecting rolemap nor writes the change comment; its event
        // gets an empty comment.
        if (status == TBS_ST_OK && !write.replaying()) {
            if (change.protecting != 0) {
                status = obj_set_rolemap(vobh, change.rolemap, change.protecting, change.event, nullptr);
            }
            imsg_snprintf(comment, sizeof comment, catalog(), ROLEMAP_MSG_CHANGED);
        }
        if (status == TBS_ST_OK) {
            status = obj_add_event_com(vobh, change.rolemap, VOB_EVKIND_MODIFY, kOpModrolemap, 0, change.event,
                                       comment, EVENT_COMMENT_INSERT, &event_dbid);
        }
        tbs_sid_acl_h_t before = nullptr;
        tbs_sid_acl_h_t after = nullptr;
        // The old ACL is read before the store, for comparison after it.
        if (status == TBS_ST_OK) status = acc_policy::effective_acl_of(vobh, change.rolemap, VOB_MTYPE_FILE_ELEM, &before);
        if (status == TBS_ST_OK) {
            map_effective_acl_info_cache_invalidate(vobh, change.rolemap);
            map_objperm_cache_action(vobh, 3);
            // The caches are dropped before the store so the write does not act on stale
            // permissions.
            status = rolemap_set_info(vobh, change.rolemap, &change.info, keep ? 0 : 1);
        }
        if (status == TBS_ST_OK) {
            // The cache entry read above would answer the old ACL.
            map_effective_acl_info_cache_invalidate(vobh, change.rolemap);
            status = acc_policy::effective_acl_of(vobh, change.rolemap, VOB_MTYPE_FILE_ELEM, &after);
        }
        if (status == TBS_ST_OK) {
            // Reprotect when exactly one side is null, or when both exist and differ.
            reprotect_after = (before == nullptr) != (after == nullptr) ||
                              (before != nullptr && !tbs_sid_acl_cmp_acl(before, after));
        }
        // Both ACLs are freed on every path, including failures.
        tbs_sid_acl_free(before);
        tbs_sid_acl_free(after);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    NeutralAcl neutral;
    // Logged for fresh redefinitions in a replicated VOB; there is no log flag here.
    if (!write.replaying() && acc_policy::replicated(vobh)) {
        body.op = VOB_OPLOG_OP_MODROLEMAP;
        vob_oplog_modrolemap_t &record = body.body.modrolemap;
        record.globalness = change.globalness;
        record.preserve_mode = static_cast<vob_fk_preserve_t>(local_mode);
        status = map_obj_get_oid(vobh, change.rolemap, &record.rolemap_oid);
        if (status == TBS_ST_OK) status = oid_or_null(vobh, change.info.policy, &record.policy_oid);
        if (status == TBS_ST_OK) status = oplog_set_rolemap_acl(vobh, change.info.acl, &neutral.acl);
        record.rolemap_acl = neutral.acl;
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (status = write.end(); status != TBS_ST_OK) return status;
    // Runs after write.end, so a failed reprotection returns TBS_ST_1050 while the redefinition
    // stays stored.
    if (reprotect_after && rolemap_reprotect_containers(vobh, change.rolemap) != TBS_ST_OK) return TBS_ST_1050;
    return TBS_ST_OK;
}

// Deletion is refused below level 8, without access, in a replicated VOB, or while any object is
// or may be governed. The destroy event is recorded on the VOB object.
extern "C" tbs_status_t rolemap_delete(vob_vob_h_t vobh, tbs_dbid_t rolemap, const vob_event_info_t *event,
                                       int owner_flag) {
    constexpr const char *routine = "rolemap_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_status_t status = acc_policy::require_policy_level(vobh, kOpRmrolemap);
    if (status == TBS_ST_OK) {
        status = vob_read::check_object(vobh, kModule, routine, __LINE__, rolemap, {VOB_MTYPE_ROLEMAP});
    }
    char name[kNameSize] = "";
    if (status == TBS_ST_OK) status = map_obj_get_name(vobh, rolemap, sizeof name, name);
    tbs_dbid_t policy = 0;
    if (status == TBS_ST_OK) status = rolemap_get_policy(vobh, rolemap, 1, &policy);
    if (status == TBS_ST_OK) status = acc_check_modify_rolemap(kOpRmrolemap, vobh, 0, rolemap, 0, policy, owner_flag, 1);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // The replication refusal comes after the access check, so an unauthorized caller sees the
    // access error first.
    if (acc_policy::replicated(vobh)) {
        imsg_print(IMSG_ERROR, catalog(), ROLEMAP_MSG_REPLICATED);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    int exists = 0;
    // If it cannot be told whether objects are governed, deletion is refused as well.
    if (status = rolemap_objs_exist(vobh, rolemap, &exists); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), ROLEMAP_MSG_CONTROLS_UNKNOWN);
        return level.fail(status, __LINE__);
    }
    if (exists) {
        imsg_print(IMSG_ERROR, catalog(), ROLEMAP_MSG_STILL_CONTROLS);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    // The buffer is larger than a name so the surrounding message text still fits.
    char comment[kNameSize + 64] = "";
    imsg_snprintf(comment, sizeof comment, catalog(), ROLEMAP_MSG_DESTROYED, name);
    acc_policy::Event given(vobh, event);
    const vob_event_info_t *recorded = nullptr;
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t event_dbid = 0;
    status = given.get(&recorded);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
    if (status == TBS_ST_OK) {
        status = obj_add_event_com(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmrolemap, 0, recorded, comment,
                                   EVENT_COMMENT_INSERT, &event_dbid);
    }
    if (status == TBS_ST_OK) status = obj_delete(vobh, rolemap, recorded);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // The name and effective-ACL caches are dropped so later lookups miss the deleted rolemap.
    map_name_cache_action(vobh, 3);
    map_effective_acl_info_cache_invalidate(vobh, rolemap);
    return level.end();
}

// Creates the default rolemap once, when the level crosses into 8. For example, old 7 and new 8
// creates it, while old 8 and new 9 only closes the level.
extern "C" tbs_status_t rolemap_define_default(vob_vob_h_t vobh, int old_level, int new_level,
                                               const vob_event_info_t *event) {
    constexpr const char *routine = "rolemap_define_default";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (old_level >= acc_policy::kFeatureLevelPolicies || new_level < acc_policy::kFeatureLevelPolicies) {
        return level.end();
    }
    tbs_dbid_t default_policy = 0;
    tbs_dbid_t vob_object = 0;
    tbs_status_t status = map_get_wk_obj(vobh, kWkDefaultPolicy, &default_policy);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
    // A missing default policy is an internal error, since the default pair needs one.
    if (status == TBS_ST_OK && default_policy == 0) status = vob_read::internal_error(kModule, __LINE__);
    rolemap_info_t record{default_policy, nullptr};
    // The default rolemap starts with an ACL holding no bindings.
    if (status == TBS_ST_OK) status = tbs_rolemap_acl_set_bindings(&record.acl, 0, nullptr);
    char comment[kNameSize] = "";
    imsg_snprintf(comment, sizeof comment, catalog(), ROLEMAP_MSG_DEFAULT_COMMENT);
    acc_policy::Event given(vobh, event);
    const vob_event_info_t *copy = nullptr;
    if (status == TBS_ST_OK) status = given.get_with_comment(comment, &copy);
    tbs_dbid_t made = 0;
    if (status == TBS_ST_OK) {
        // Logged, with the access check off and marked default, which also skips the file-system
        // ACL test.
        status = rolemap_create_loggable(vobh, "DefaultRolemap", 0, nullptr, default_policy, 0, &record, copy, nullptr,
                                         1, 0, 1, &made);
    }
    // The ACL is freed after the call, whatever its result.
    tbs_rolemap_acl_free(record.acl);
    if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, kWkDefaultRolemap, made, 1, nullptr);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // The new rolemap, the default policy and the VOB object are each associated with the new
    // rolemap, in that order.
    for (const tbs_dbid_t governed : {made, default_policy, vob_object}) {
        if (const db_status_t db_status = db_obj_assoc_rolemap(level.dbh(), governed, made); db_status != DB_OK) {
            // The level closes with the database status, but the caller receives TBS_ST_FAILED.
            level.fail_db(db_status, __LINE__);
            return TBS_ST_FAILED;
        }
    }
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({210}, {.write = [](const vob_replay::Call &call) {
                   // Only the entry is passed, so rolemap_create takes its replay path and reads
                   // every other value from the logged body.
                   tbs_dbid_t made = 0;
                   return rolemap_create(call.vobh, nullptr, 0, nullptr, 0, 0, nullptr, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({211}, {.write = [](const vob_replay::Call &call) {
                   // As for creation, the entry alone drives the replay, and every argument is
                   // taken from the logged body.
                   return rolemap_redefine(call.vobh, 0, 0, 0, 0, nullptr, nullptr, call.entry, 0);
               }});
