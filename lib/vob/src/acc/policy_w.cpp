// Writes of ACL policies: the templates and their identity reset, the scan of a policy's role
// maps (the file-system test before a change, the reprotection after it), the logged
// creation, redefinition and deletion, and the default policy.
#include <cstring>

#include "../write_frame.h"
#include "dbwirelib/db_policy_procs.h"
#include "policy_internal.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/rolemap.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

// The module identity handed to every trace, argument check, internal error and read level in this
// file.
constexpr vob_read::Module kModule{"vob/policy", "lib/vob/policy_w"};

// The operation codes given to the feature-level test, the access checks and the event records of
// creation, deletion and redefinition.
constexpr vob_op_t kOpMkpolicy = 123;
constexpr vob_op_t kOpRmpolicy = 124;
constexpr vob_op_t kOpModpolicy = 130;
// Role maps fetched per policy_next_rolemaps call; a scan keeps fetching while its cursor stays
// open.
constexpr int kScanBatch = 32;
// The selector of a policy read that asks for every template.
constexpr int kAllTemplates = 45;
using acc_policy::kNameSize;
using acc_policy::kUnknownRolemap;
using acc_policy::kWkDefaultPolicy;
using acc_policy::kWkDefaultRolemap;

// The message table that every imsg call in this file prints from.
const imsg_msg_table_t *catalog() { return _policy_vob_msg_table_adr(); }

// Text 11 (the role map's name readable) or 10 for a policy whose element effective ACL does
// not fit a role map: an error and 1113 when enforced, else a warning and 0.
tbs_status_t report_too_large(vob_vob_h_t vobh, tbs_dbid_t policy, tbs_dbid_t rolemap, bool enforced) {
    char policy_name[kNameSize];
    acc_policy::name_or(vobh, policy, "<unreadable policy name>", policy_name);
    char rolemap_name[kNameSize] = "";
    const int kind = enforced ? IMSG_ERROR : IMSG_WARNING;
    // A role-map id of 0, or a name that cannot be read, selects the shorter text that names only
    // the policy.
    if (rolemap != 0 && map_obj_get_name(vobh, rolemap, sizeof rolemap_name, rolemap_name) == TBS_ST_OK) {
        imsg_print(kind, catalog(), POLICY_MSG_EACL_TOO_LARGE_IN, rolemap_name, policy_name);
    } else {
        imsg_print(kind, catalog(), POLICY_MSG_EACL_TOO_LARGE, policy_name);
    }
    // Only the enforced case returns a failure, which makes store_templates fail its level; a
    // warning lets the store stand.
    return enforced ? TBS_ST_1113 : TBS_ST_OK;
}

// db_policy_set_info with the non-null templates of info in the level, the object-permission
// cache flushed and the fit reported.
tbs_status_t store_templates(vob_read::Level &level, vob_vob_h_t vobh, tbs_dbid_t policy, const policy_info_t &info,
                             bool enforced, int line) {
    // Only templates with an ACL are passed on, in their order. For example, three entries with a
    // null second ACL give count 2. Both bounds keep count within POLICY_INFO_ENTRIES.
    db_policy_acl_t entries[POLICY_INFO_ENTRIES] = {};
    u_int count = 0;
    for (uint32_t i = 0; i < info.count && i < POLICY_INFO_ENTRIES; ++i) {
        if (info.entries[i].acl == nullptr) continue;
        entries[count++] = {info.entries[i].kind, info.entries[i].acl};
    }
    const db_policy_info_t list{entries, count};
    // Starts as fitting; db_policy_set_info may clear it and name the role map whose effective ACL
    // did not fit.
    tbs_boolean_t fits = 1;
    db_dbid_t rolemap = 0;
    if (const db_status_t db_status = db_policy_set_info(level.dbh(), policy, &list, &fits, &rolemap);
        db_status != DB_OK) {
        return level.fail_db(db_status, line);
    }
    // Runs after every successful store, including one whose fit is then refused.
    map_objperm_cache_action(vobh, 3);
    if (fits) return TBS_ST_OK;
    if (const tbs_status_t status = report_too_large(vobh, policy, rolemap, enforced); status != TBS_ST_OK) {
        return level.fail(status, line);
    }
    return TBS_ST_OK;
}

// The templates of a replayed body (at most four, kinds as recorded; the ACLs stay the
// body's).
void templates_of(int count, const vob_policy_acl_entry_t *acls, policy_info_t *info) {
    *info = {};
    // Unlike store_templates, entries with a null ACL are kept. Entries past POLICY_INFO_ENTRIES
    // are dropped. info only borrows the ACL handles, so it must not outlive the body.
    for (int i = 0; i < count && info->count < POLICY_INFO_ENTRIES; ++i) {
        info->entries[info->count++] = {acls[i].mtype, acls[i].acl};
    }
}

// The replica-neutral templates of a fresh entry, freed with the object.
struct NeutralAcls {
    NeutralAcls() = default;
    NeutralAcls(const NeutralAcls &) = delete;
    NeutralAcls &operator=(const NeutralAcls &) = delete;
    // Frees only the first count slots, which are exactly the ones fill converted successfully.
    ~NeutralAcls() { acc_policy::free_acls(entries, count, POLICY_INFO_ENTRIES); }
    // Converts each non-null template with oplog_set_obj_acl into the next free slot. count grows
    // only after a successful conversion, so after a failure the destructor frees just the
    // converted ACLs. It is called once per object here.
    tbs_status_t fill(vob_vob_h_t vobh, const policy_info_t &info) {
        for (uint32_t i = 0; i < info.count && i < POLICY_INFO_ENTRIES; ++i) {
            if (info.entries[i].acl == nullptr) continue;
            const vob_policy_acl_entry_t local{info.entries[i].kind, info.entries[i].acl};
            if (const tbs_status_t status = oplog_set_obj_acl(vobh, &local, &entries[count]); status != TBS_ST_OK) {
                return status;
            }
            ++count;
        }
        return TBS_ST_OK;
    }
    // Zero-initialized, so unused slots have a null ACL that free_acls skips.
    vob_policy_acl_entry_t entries[POLICY_INFO_ENTRIES] = {};
    int count = 0;
};

// The element template (kind 5, or 2 served by it) of info with an ACL; null when none.
tbs_sid_acl_h_t element_template(const policy_info_t &info) {
    // The first qualifying entry wins. For example, a directory-element entry listed before a
    // file-element entry is the one returned.
    for (uint32_t i = 0; i < info.count && i < POLICY_INFO_ENTRIES; ++i) {
        const vob_mtype_t kind = info.entries[i].kind;
        if ((kind == VOB_MTYPE_FILE_ELEM || kind == VOB_MTYPE_DIR_ELEM) && info.entries[i].acl != nullptr) {
            return info.entries[i].acl;
        }
    }
    return nullptr;
}

// One role map of a scan. Failures that end the scan are returned; the others set *failed.
tbs_status_t scan_one(vob_vob_h_t vobh, tbs_dbid_t rolemap, const policy_info_t *new_info, bool quiet, int mode,
                      bool *failed) {
    char name[kNameSize];
    // TBS_ST_NOT_FOUND leaves the fallback name in place and the scan goes on with it; any other
    // failure is reported by numeric id.
    const tbs_status_t named = acc_policy::name_or(vobh, rolemap, kUnknownRolemap, name);
    if (named != TBS_ST_OK && named != TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, catalog(), POLICY_MSG_ROLEMAP_NAME, static_cast<int>(rolemap));
        *failed = true;
        return TBS_ST_OK;
    }
    // Mode 0 reprotects: the role map's cached effective-ACL info is dropped before its containers
    // are reprotected. A failure only marks the scan failed, so the remaining role maps are still
    // handled.
    if (mode == 0) {
        map_effective_acl_info_cache_invalidate(vobh, rolemap);
        if (const tbs_status_t status = rolemap_reprotect_containers(vobh, rolemap); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), POLICY_MSG_REPROTECT_FAILED, name, tbs_strerror(status));
            *failed = true;
        } else if (!quiet) {
            imsg_print(IMSG_PLAIN, catalog(), POLICY_MSG_REPROTECTED, name);
        }
        return TBS_ST_OK;
    }
    // The caller accepts only modes 0 and 1, so this branch is reached only through a call from
    // elsewhere with another mode.
    if (mode != 1) return vob_read::internal_error(kModule, __LINE__);
    rolemap_info_t record{};
    // In mode 1, unlike mode 0, a read or check failure is returned and ends the whole scan.
    if (const tbs_status_t status = rolemap_get_info(vobh, rolemap, 0, &record); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), POLICY_MSG_NO_CONTENTS, name, tbs_strerror(status));
        return status;
    }
    const tbs_status_t status = rolemap_check_fs_acls_info(vobh, &record, 0, new_info);
    // Freed before the status is looked at, so the record is released on both outcomes.
    rolemap_free_info(&record);
    if (status != TBS_ST_OK) imsg_print(IMSG_ERROR, catalog(), POLICY_MSG_NO_VALIDATE, name, tbs_strerror(status));
    return status;
}

}  // namespace

extern "C" tbs_status_t policy_copy_reset_acl_sid(const credutl_sid_t *match_sid, const policy_info_t *in,
                                                  policy_info_t *out) {
    *out = {};
    credutl_sid_credentials_t caller{};
    if (const tbs_status_t status = acc_policy::caller_for_reset(match_sid, &caller); status != TBS_ST_OK) {
        return status;
    }
    policy_info_t made{};
    // Kinds are copied for every entry, and a null ACL stays a null slot. out.count is therefore
    // the smaller of in->count and POLICY_INFO_ENTRIES.
    for (uint32_t i = 0; i < in->count && i < POLICY_INFO_ENTRIES; ++i) {
        policy_info_entry_t &slot = made.entries[made.count];
        slot.kind = in->entries[i].kind;
        if (in->entries[i].acl != nullptr) {
            if (const tbs_status_t status = tbs_sid_acl_replace_sid_ids(in->entries[i].acl, &caller, &slot.acl);
                status != TBS_ST_OK) {
                // The partly built copy is freed, so a failure hands nothing back.
                policy_free_info(&made);
                return status;
            }
        }
        ++made.count;
    }
    *out = made;
    return TBS_ST_OK;
}

extern "C" tbs_status_t policy_set_acl_info(vob_vob_h_t vobh, tbs_dbid_t policy, const policy_info_t *info,
                                           int reset_ids) {
    constexpr const char *routine = "policy_set_acl_info";
    vob_read::trace_called(kModule, routine);
    // info is checked before any copy is made or any level is started.
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    policy_info_t reset{};
    if (reset_ids) {
        // A null match resets for any caller; the copy is made before the level starts.
        if (const tbs_status_t status = policy_copy_reset_acl_sid(nullptr, info, &reset); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_read::Level level(vobh, kModule, routine);
    tbs_status_t status = level.start_write_checked(__LINE__, policy, {VOB_MTYPE_POLICY});
    if (status == TBS_ST_OK) {
        // Whether an oversized effective ACL is refused is decided per call by fit_enforced.
        status = store_templates(level, vobh, policy, reset_ids ? reset : *info, acc_policy::fit_enforced(vobh),
                                 __LINE__);
    }
    // Released on every path once the level was tried, including when reset_ids is 0 and reset is
    // still empty.
    policy_free_info(&reset);
    if (status != TBS_ST_OK) return status;
    return level.end();
}

extern "C" tbs_status_t policy_reset_one_npreserve(vob_vob_h_t vobh, tbs_dbid_t policy,
                                                   const credutl_sid_t *match_sid) {
    constexpr const char *routine = "policy_reset_one_npreserve";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write_checked(__LINE__, policy, {VOB_MTYPE_POLICY});
        status != TBS_ST_OK) {
        return status;
    }
    db_rcursor_h_t cursor = 0;
    db_policy_info_t received{};
    // Reads every template of the policy, as the kAllTemplates selector asks.
    if (const db_status_t db_status = db_policy_get_info(level.dbh(), policy, &cursor, &received, kAllTemplates);
        db_status != DB_OK) {
        // fail_record_read maps a database failure, including an object the database lacks, onto
        // the level's failure.
        return acc_policy::fail_record_read(level, db_status, __LINE__);
    }
    policy_info_t current{};
    // current borrows the ACL handles of received, so the reset copy below is made before received
    // is freed.
    for (u_int i = 0; i < received.count && current.count < POLICY_INFO_ENTRIES; ++i) {
        current.entries[current.count++] = {received.entries[i].mtype, received.entries[i].acl};
    }
    policy_info_t reset{};
    tbs_status_t status = policy_copy_reset_acl_sid(match_sid, &current, &reset);
    db_policy_free_data(nullptr, &received);
    // Someone other than the match identity: nothing to reset.
    if (status == TBS_ST_NOT_FOUND) return level.end();
    if (status == TBS_ST_OK) {
        // Fit is not enforced here, so an oversized effective ACL only gives a warning.
        status = store_templates(level, vobh, policy, reset, false, __LINE__);
    } else {
        // A failure other than NOT_FOUND fails the level, which the store has not touched.
        status = level.fail(status, __LINE__);
    }
    policy_free_info(&reset);
    if (status != TBS_ST_OK) return status;
    return level.end();
}

extern "C" tbs_status_t policy_scan_all_rolemaps(vob_vob_h_t vobh, tbs_dbid_t policy, const policy_info_t *new_info,
                                                int quiet, int mode) {
    constexpr const char *routine = "policy_scan_all_rolemaps";
    vob_read::trace_called(kModule, routine);
    // Runs only outside a transaction; inside one, refuse_in_transaction's failure is returned.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (mode != 0 && mode != 1) return vob_read::internal_error(kModule, __LINE__);
    ob_cursor_t *cursor = nullptr;
    bool failed = false;
    tbs_status_t status = TBS_ST_OK;
    // Each pass handles one batch of at most 32 role maps. For example, 70 role maps take three
    // passes, of 32, 32 and 6.
    do {
        tbs_dbid_t batch[kScanBatch] = {};
        int count = 0;
        status = policy_next_rolemaps(vobh, policy, &cursor, kScanBatch, batch, &count);
        // Stops at the first failure that ends the scan; per-map failures only set failed and the
        // batch continues.
        for (int i = 0; i < count && status == TBS_ST_OK; ++i) {
            status = scan_one(vobh, batch[i], new_info, quiet != 0, mode, &failed);
        }
    } while (status == TBS_ST_OK && cursor != nullptr);
    // A cursor still open, for example after an early stop, is closed. A failed close is reported
    // as an internal error but does not change the returned status.
    if (cursor != nullptr && ob_cursor_close(vobh, &cursor) != TBS_ST_OK) {
        vob_read::internal_error(kModule, __LINE__);
    }
    if (status != TBS_ST_OK) return status;
    // Every role map has been visited; the per-map failures are then summed up in one error and
    // TBS_ST_FAILED.
    if (failed) {
        imsg_print(IMSG_ERROR, catalog(), mode == 0 ? POLICY_MSG_MODIFY_FAILED : POLICY_MSG_CHECK_FAILED);
        return TBS_ST_FAILED;
    }
    if (mode == 0 && !quiet) imsg_print(IMSG_PLAIN, catalog(), POLICY_MSG_ALL_REPROTECTED);
    return TBS_ST_OK;
}

extern "C" tbs_status_t policy_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t policy, int quiet) {
    // Mode 0 with no new templates: reprotection only.
    return policy_scan_all_rolemaps(vobh, policy, nullptr, quiet, 0);
}

extern "C" tbs_status_t policy_check_fs_acls_info(vob_vob_h_t vobh, const policy_info_t *new_info, tbs_dbid_t policy) {
    constexpr const char *routine = "policy_check_fs_acls_info";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    const policy_info_entry_t *element = nullptr;
    // Without a new file-element template carrying an ACL there is nothing to validate, and the
    // call succeeds.
    if (new_info == nullptr || utl_get_obj_acl_from_policy_info(VOB_MTYPE_FILE_ELEM, new_info, &element) != TBS_ST_OK ||
        element->acl == nullptr) {
        return TBS_ST_OK;
    }
    // Mode 1, never quiet: the role maps are checked against new_info, and the first failure ends
    // the check.
    return policy_scan_all_rolemaps(vobh, policy, new_info, 0, 1);
}

extern "C" tbs_status_t policy_create_loggable(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness,
                                               void * /*reserved*/, const policy_info_t *info,
                                               tbs_dbid_t protecting_rolemap, const vob_event_info_t *event,
                                               const vob_oplog_entry_t *entry, int log, int check_access,
                                               int is_default, tbs_dbid_t *new_policy) {
    constexpr const char *routine = "policy_create_loggable";
    vob_read::trace_called(kModule, routine);
    // Zeroed first, so a failed creation leaves 0 in *new_policy.
    if (new_policy != nullptr) *new_policy = 0;
    // A fresh call needs a name and templates; a replay takes both from the entry's body.
    if (vobh == nullptr || new_policy == nullptr || (entry == nullptr && (name == nullptr || info == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t local = 0;
    int local_mode = 0;
    // The local replica and its preserve mode are read before either path branches, since both
    // paths use them.
    tbs_status_t status = write.local_replica(&local);
    if (status == TBS_ST_OK) status = acc_policy::preserve_mode_of(vobh, local, &local_mode);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Builds or copies the event record on demand; what it makes is released when it goes out of
    // scope.
    acc_policy::Event given(vobh, event);
    tbs_oid_t oid{};
    const char *made_name = name;
    bool default_wk = is_default != 0;
    tbs_dbid_t protecting = protecting_rolemap;
    policy_info_t templates{};
    int recorded_mode = 0;
    // A fresh policy is mastered by the local replica; a replayed one by the replica the entry
    // came from.
    tbs_dbid_t master = local;
    const vob_event_info_t *recorded = nullptr;
    if (write.replaying()) {
        status = write.admit();
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_MKPOLICY) {
            status = vob_read::internal_error(kModule, __LINE__);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        // Every argument the body carries is overridden by the recorded value.
        const vob_oplog_mkpolicy_t &body = write.body().body.mkpolicy;
        oid = body.policy_oid;
        made_name = body.name_p;
        globalness = body.globalness;
        default_wk = body.default_wk != 0;
        recorded_mode = static_cast<int>(body.preserve_mode);
        templates_of(body.num_acls, body.acls, &templates);
        // The recorded role-map OID is turned back into a local id for the protecting role map.
        if (status = write.dbid_of(body.cont_rolemap_oid, &protecting); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        master = write.origin();
        recorded = write.event();
    } else {
        templates = *info;
        // A fresh creation gets a new OID; a replay reuses the recorded one, so the object has the
        // same OID at every replica.
        status = ob_gen_oid(vobh, &oid);
        if (status == TBS_ST_OK) status = given.get(&recorded);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // A policy without a master replica would be a broken object: refused, never stored.
    if (master == 0) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    // The feature-level test is skipped only for a replayed creation of the default policy.
    if (!(write.replaying() && default_wk)) status = acc_policy::require_policy_level(vobh, kOpMkpolicy);
    // policy_define_default passes check_access 0, so it skips this test.
    if (status == TBS_ST_OK && check_access) status = acc_check_mktype(vobh, VOB_MTYPE_POLICY, 0);
    if (status == TBS_ST_OK) status = utl_check_obj_name(vobh, VOB_MTYPE_POLICY, made_name, 0, 0, 0, 0, nullptr);
    // With no protecting role map, whether given or recorded, the well-known default role map (81)
    // protects the policy.
    if (status == TBS_ST_OK && protecting == 0) status = map_get_wk_obj(vobh, kWkDefaultRolemap, &protecting);
    tbs_fstat_db_t fstat{};
    if (status == TBS_ST_OK) status = acc_policy::creation_fstat(vobh, &fstat);
    tbs_dbid_t made = 0;
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) {
        status = obj_create_with_oid_rolemap(vobh, &oid, made_name, VOB_MTYPE_POLICY, 0, master, protecting, recorded,
                                             &fstat, &made, &event_dbid);
    }
    // keep stays true for a fresh creation. A replay that does not keep identities stores the
    // templates with reset_ids 1, so the caller's identities replace the recorded ones.
    bool keep = true;
    if (status == TBS_ST_OK && write.replaying()) {
        status = acc_policy::replay_keeps_identities(vobh, local, local_mode, recorded_mode, master, &keep);
    }
    // The templates are stored through policy_set_acl_info, which runs its own level inside this
    // write.
    if (status == TBS_ST_OK) status = policy_set_acl_info(vobh, made, &templates, keep ? 0 : 1);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    vob_oplog_data_t body{};
    NeutralAcls neutral;
    // A log body is built only for a fresh creation with log set in a replicated VOB; a replay
    // appends its received body unchanged.
    if (!write.replaying() && log && acc_policy::replicated(vobh)) {
        body.op = VOB_OPLOG_OP_MKPOLICY;
        vob_oplog_mkpolicy_t &record = body.body.mkpolicy;
        record.policy_oid = oid;
        record.name_p = const_cast<char *>(made_name);
        record.globalness = globalness;
        record.preserve_mode = static_cast<vob_fk_preserve_t>(local_mode);
        record.default_wk = default_wk ? 1 : 0;
        record.cont_rolemap_oid = TBS_OID_NULL;
        // Records the caller's role map only; when the default role map was chosen above, the
        // recorded OID stays null.
        if (protecting_rolemap != 0) status = map_obj_get_oid(vobh, protecting_rolemap, &record.cont_rolemap_oid);
        if (status == TBS_ST_OK) status = neutral.fill(vobh, templates);
        record.num_acls = neutral.count;
        // The body points into neutral, which is declared before the append, so its ACLs stay
        // valid until the entry is appended.
        record.acls = neutral.entries;
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid, log != 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (status = write.end(); status != TBS_ST_OK) return status;
    *new_policy = made;
    return TBS_ST_OK;
}

extern "C" tbs_status_t policy_create(vob_vob_h_t vobh, const char *name, vob_globalness_t globalness, void *reserved,
                                      const policy_info_t *info, tbs_dbid_t protecting_rolemap,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                      tbs_dbid_t *new_policy) {
    // Logged and access-checked, never as the default policy.
    return policy_create_loggable(vobh, name, globalness, reserved, info, protecting_rolemap, event, entry, 1, 1, 0,
                                  new_policy);
}

extern "C" tbs_status_t policy_redefine(vob_vob_h_t vobh, tbs_dbid_t policy, vob_globalness_t globalness,
                                        const policy_info_t *info, tbs_dbid_t new_protecting_rolemap,
                                        const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                        int owner_flag) {
    constexpr const char *routine = "policy_redefine";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && (policy == 0 || info == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (entry == nullptr) {
        // A fresh redefinition first checks the new templates against the policy's role maps. This
        // runs before write.start because that check refuses to run inside a transaction.
        if (const tbs_status_t status = policy_check_fs_acls_info(vobh, info, policy); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = acc_policy::require_policy_level(vobh, kOpModpolicy);
    tbs_dbid_t local = 0;
    int local_mode = 0;
    if (status == TBS_ST_OK) status = write.local_replica(&local);
    if (status == TBS_ST_OK) status = acc_policy::preserve_mode_of(vobh, local, &local_mode);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    acc_policy::Event given(vobh, event);
    policy_info_t templates{};
    const vob_event_info_t *recorded = nullptr;
    bool apply = true;
    if (write.replaying()) {
        status = write.admit();
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_MODPOLICY) {
            status = vob_read::internal_error(kModule, __LINE__);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        const vob_oplog_modpolicy_t &body = write.body().body.modpolicy;
        // A replay applies the change only when identities are kept. Otherwise apply is false:
        // nothing is changed, but the entry is still appended.
        status = acc_policy::replay_keeps_identities(vobh, local, local_mode, static_cast<int>(body.preserve_mode),
                                                     write.origin(), &apply);
        if (status == TBS_ST_OK && apply) status = write.dbid_of(body.policy_oid, &policy);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        templates_of(body.num_acls, body.acls, &templates);
        recorded = write.event();
    } else {
        templates = *info;
        if (status = given.get(&recorded); status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    bool reprotect_after = false;
    tbs_dbid_t event_dbid = 0;
    if (apply) {
        status = vob_read::check_object(vobh, kModule, routine, __LINE__, policy, {VOB_MTYPE_POLICY});
        if (status == TBS_ST_OK) {
            // The last argument is 1 only when the local replica's mode is MAP_PRESERVE_ALL.
            status = acc_check_modify_policy(kOpModpolicy, vobh, policy, owner_flag,
                                             local_mode == MAP_PRESERVE_ALL ? 1 : 0);
        }
        char comment[kNameSize] = "";
        // Only a fresh change gets the catalog comment; a replay records an empty one.
        if (!write.replaying()) imsg_snprintf(comment, sizeof comment, catalog(), POLICY_MSG_CHANGED);
        if (status == TBS_ST_OK) {
            status = obj_add_event_com(vobh, policy, VOB_EVKIND_MODIFY, kOpModpolicy, 0, recorded, comment,
                                       EVENT_COMMENT_INSERT, &event_dbid);
        }
        // The element template before and after the change decides reprotection. For example, none
        // before and A after reprotects; a null new template never does; otherwise it depends on
        // tbs_sid_acl_cmp_acl of the two returning 0.
        policy_info_t before{};
        if (status == TBS_ST_OK) status = policy_get_info(vobh, policy, 0, &before);
        if (status == TBS_ST_OK) {
            const tbs_sid_acl_h_t old_template = element_template(before);
            const tbs_sid_acl_h_t new_template = element_template(templates);
            reprotect_after = new_template != nullptr &&
                              (old_template == nullptr || !tbs_sid_acl_cmp_acl(old_template, new_template));
        }
        // Freed on every path, including when the read failed.
        policy_free_info(&before);
        if (status == TBS_ST_OK) status = policy_set_acl_info(vobh, policy, &templates, 0);
        // A new protecting role map is set only on a fresh call, since the body carries no role
        // map.
        if (status == TBS_ST_OK && !write.replaying() && new_protecting_rolemap != 0) {
            status = obj_set_rolemap(vobh, policy, new_protecting_rolemap, recorded, nullptr);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    NeutralAcls neutral;
    // Unlike creation, there is no log flag: every fresh redefinition in a replicated VOB is
    // logged.
    if (!write.replaying() && acc_policy::replicated(vobh)) {
        body.op = VOB_OPLOG_OP_MODPOLICY;
        vob_oplog_modpolicy_t &record = body.body.modpolicy;
        record.globalness = globalness;
        record.preserve_mode = static_cast<vob_fk_preserve_t>(local_mode);
        status = map_obj_get_oid(vobh, policy, &record.policy_oid);
        if (status == TBS_ST_OK) status = neutral.fill(vobh, templates);
        record.num_acls = neutral.count;
        record.acls = neutral.entries;
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (status = write.end(); status != TBS_ST_OK) return status;
    // Reprotection runs after the write has ended, because the scan refuses to run inside a
    // transaction; it is quiet during replay. Its failure gives TBS_ST_1050, although the
    // redefinition itself has already been committed.
    if (reprotect_after && policy_reprotect_containers(vobh, policy, map_is_replaying(vobh)) != TBS_ST_OK) {
        return TBS_ST_1050;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t policy_delete(vob_vob_h_t vobh, tbs_dbid_t policy, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry, int owner_flag) {
    constexpr const char *routine = "policy_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // The feature-level test runs before any entry is decoded.
    tbs_status_t status = acc_policy::require_policy_level(vobh, kOpRmpolicy);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    acc_policy::Event given(vobh, event);
    const vob_event_info_t *recorded = nullptr;
    // A replayed entry names its policy: decoded before the policy's role maps are asked for.
    if (write.replaying()) {
        status = write.admit();
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_RMPOLICY) {
            status = vob_read::internal_error(kModule, __LINE__);
        }
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.rmpolicy.policy_oid, &policy);
        recorded = write.event();
    } else {
        status = given.get(&recorded);
    }
    if (status == TBS_ST_OK) status = vob_read::check_object(vobh, kModule, routine, __LINE__, policy, {VOB_MTYPE_POLICY});
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    {
        // Asking for a single role map is enough: if any role map uses the policy, the deletion is
        // refused. Any failure of this probe is returned as TBS_ST_FAILED.
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t first = 0;
        int count = 0;
        status = policy_next_rolemaps(vobh, policy, &cursor, 1, &first, &count);
        if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
        if (status == TBS_ST_OK && count > 0) {
            imsg_print(IMSG_ERROR, catalog(), POLICY_MSG_HAS_ROLEMAPS);
            status = TBS_ST_FAILED;
        }
        if (status != TBS_ST_OK) return write.fail(TBS_ST_FAILED, __LINE__);
    }
    char name[kNameSize] = "";
    // The name is read while the object still exists; it is used for the deletion comment.
    status = map_obj_get_name(vobh, policy, sizeof name, name);
    if (status == TBS_ST_OK) status = acc_check_modify_policy(kOpRmpolicy, vobh, policy, owner_flag, 1);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    char comment[kNameSize + 64] = "";
    if (!write.replaying()) imsg_snprintf(comment, sizeof comment, catalog(), POLICY_MSG_DESTROYED, name);
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t event_dbid = 0;
    // The destroy event is recorded on the VOB object, since the policy itself is about to be
    // deleted.
    status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
    if (status == TBS_ST_OK) {
        status = obj_add_event_com(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmpolicy, 0, recorded, comment,
                                   EVENT_COMMENT_INSERT, &event_dbid);
    }
    vob_oplog_data_t body{};
    // The op is always set. The OID is filled only for a fresh call in a replicated VOB; otherwise
    // this body keeps a zero OID.
    body.op = VOB_OPLOG_OP_RMPOLICY;
    if (status == TBS_ST_OK && !write.replaying() && acc_policy::replicated(vobh)) {
        // The OID has to be read before obj_delete removes the object.
        status = map_obj_get_oid(vobh, policy, &body.body.rmpolicy.policy_oid);
    }
    if (status == TBS_ST_OK) status = obj_delete(vobh, policy, recorded);
    // After the delete, the name cache is told so.
    if (status == TBS_ST_OK) map_name_cache_action(vobh, 3);
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

extern "C" tbs_status_t policy_define_default(vob_vob_h_t vobh, int old_level, int new_level,
                                              const vob_event_info_t *event) {
    constexpr const char *routine = "policy_define_default";
    vob_read::trace_called(kModule, routine);
    // Runs only on an upgrade that crosses level 8. For example, 7→8 creates the policy, while 8→9
    // and 6→7 return OK without doing anything.
    if (old_level >= acc_policy::kFeatureLevelPolicies || new_level < acc_policy::kFeatureLevelPolicies) {
        return TBS_ST_OK;
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    char comment[kNameSize] = "";
    imsg_snprintf(comment, sizeof comment, catalog(), POLICY_MSG_DEFAULT_COMMENT);
    acc_policy::Event given(vobh, event);
    const vob_event_info_t *copy = nullptr;
    // A copy of the caller's event (or the default one) carrying the default-policy comment; it
    // stays valid while given exists.
    tbs_status_t status = given.get_with_comment(comment, &copy);
    policy_info_t info{};
    // Builds one default template each for the VOB, file elements, policies and role maps. The
    // first failure ends the loop, and count counts only the filled slots.
    for (const vob_mtype_t kind : {VOB_MTYPE_VOB, VOB_MTYPE_FILE_ELEM, VOB_MTYPE_POLICY, VOB_MTYPE_ROLEMAP}) {
        if (status != TBS_ST_OK) break;
        policy_info_entry_t &slot = info.entries[info.count];
        slot.kind = kind;
        status = policy_default_acl(vobh, kind, &slot.acl);
        if (status == TBS_ST_OK) ++info.count;
    }
    tbs_dbid_t made = 0;
    if (status == TBS_ST_OK) {
        // Logged, with no access check, as the default policy; with no role map given, the
        // well-known default role map protects it.
        status = policy_create_loggable(vobh, "DefaultPolicy", 0, nullptr, &info, 0, copy, nullptr, 1, 0, 1, &made);
    }
    // The new policy becomes the well-known default policy (80).
    if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, kWkDefaultPolicy, made, 1, nullptr);
    // Released on every path, after the creation has stored its templates.
    policy_free_info(&info);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({206}, {.write = [](const vob_replay::Call &call) {
                   // Only the entry is passed on; every value comes from its body, and the new id
                   // is not used.
                   tbs_dbid_t made = 0;
                   return policy_create(call.vobh, nullptr, 0, nullptr, nullptr, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({207}, {.write = [](const vob_replay::Call &call) {
                   // Zeros stand for what the entry's body supplies during replay.
                   return policy_redefine(call.vobh, 0, 0, nullptr, 0, nullptr, call.entry, 0);
               }});
VOB_REPLAY_ROW({209}, {.write = [](const vob_replay::Call &call) {
                   // The entry names the policy to delete.
                   return policy_delete(call.vobh, 0, nullptr, call.entry, 0);
               }});
