// Role maps: the "vob/rolemap" catalog, the reads of a role map's record, policy and
// effective ACLs, the objects it governs, and the VOB-ACL warnings.
#include "vobstorlib/rolemap.h"

#include "../catalog.h"
#include "../ob/ob_cursor_internal.h"
#include "../ob/ob_next_internal.h"
#include "dbwirelib/db_policy_procs.h"
#include "policy_internal.h"
#include "vobstorlib/acc_obj.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/policy.h"

namespace {

// Module identity given to every vob_read trace, check and level in this file. The write file uses
// the same catalog name with its own path, so traces still show which file acted.
constexpr vob_read::Module kModule{"vob/rolemap", "lib/vob/rolemap"};
// Feature level from which rolemap_get_eacl reads anything. Below it the call returns success
// without opening a level or touching the database.
constexpr int kFeatureLevelPolicies = 8;

using vob_catalog::Text;

// Each text is paired with its ROLEMAP_MSG_* id. The %s and %d fields are filled by imsg_print
// calls in both rolemap files, so changing a placeholder means changing the arguments at those
// calls too.
constexpr Text kTexts[] = {
    {ROLEMAP_MSG_DEFAULT_COMMENT, "Predefined object to represent default rolemap."},
    {ROLEMAP_MSG_BAD_OWNER, "Cannot parse VOB owner (%s) for default role.\n"},
    {ROLEMAP_MSG_DEFAULT_PAIR, "Cannot change the default relationship between the default policy and rolemap.\n"},
    {ROLEMAP_MSG_DESTROYED, "Destroyed rolemap \"%s\"."},
    {ROLEMAP_MSG_CHANGED, "Changed definition of rolemap.\n"},
    {ROLEMAP_MSG_REPLICATED, "Can not delete rolemaps when VOB is replicated.\n"},
    {ROLEMAP_MSG_STILL_CONTROLS, "Can not delete a rolemap that still controls objects\n"},
    {ROLEMAP_MSG_CONTROLS_UNKNOWN, "Unable to determine if any objects are controlled by this rolemap\n"},
    {ROLEMAP_MSG_OWNER_IN_VOB_ACL,
     "The effective ACL contains the \"%s\" account for the VOB ACL. Be aware that this ID could be interpreted "
     "differently at other preserving replicas.\n"},
    {ROLEMAP_MSG_EACL_TOO_LARGE, "The generated element effective ACL for rolemap \"%s\" is too large.\n"},
    {ROLEMAP_MSG_PROCESSED, "  Processed %d element(s) associated with rolemap \"%s\".\n"},
    {ROLEMAP_MSG_POOL_ACL_FAILED, "Failed to set element effective ACL in pool \"%s\": %s.\n"},
};

// Builds, at compile time, the text and number arrays of size ROLEMAP_MSG_COUNT that kCatalog
// points into. Both are constexpr objects with static lifetime, so the pointers in kCatalog stay
// valid for the whole program.
constexpr auto kSlots = vob_catalog::by_index<ROLEMAP_MSG_COUNT>(kTexts, "");
// The catalog behind _rolemap_vob_msg_table_adr. Every rolemap message goes through it, including
// those printed from the write file through its catalog() helper.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/rolemap", 79, ROLEMAP_MSG_COUNT, kSlots.texts.data(),
                                       kSlots.numbers.data()};

// One read of db_rolemap_get_info: most_wanted -1 the policy and the ACL, 0 the policy.
tbs_status_t read_record(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t rolemap, bool check,
                         int most_wanted, db_rolemap_info_t *record) {
    // The level scopes this one read. start_checked verifies the object and its type, fail and
    // fail_db close it with an error, and end closes it normally. Every path below leaves through
    // exactly one of these.
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(line, rolemap, {VOB_MTYPE_ROLEMAP}); status != TBS_ST_OK) {
        return status;
    }
    // Permission is checked only on request. rolemap_get_info passes its check argument, and
    // rolemap_get_policy passes true only when skip_check is 0.
    if (check) {
        if (const tbs_status_t status = acc_policy::require_readable(vobh, rolemap, VOB_MTYPE_ROLEMAP);
            status != TBS_ST_OK) {
            return level.fail(status, line);
        }
    }
    db_rcursor_h_t cursor = 0;
    db_rolemap_info_t received{};
    // The data in received is handed to the caller only after level.end succeeds. If end fails,
    // the data is freed here, so a failing call never leaves the caller owning anything.
    if (const db_status_t db_status = db_rolemap_get_info(level.dbh(), rolemap, &cursor, &received, most_wanted);
        db_status != DB_OK) {
        return acc_policy::fail_record_read(level, db_status, line);
    }
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
        db_rolemap_free_data(nullptr, &received);
        return status;
    }
    *record = received;
    return TBS_ST_OK;
}

}  // namespace

namespace acc_policy {

// Keeps an error from the check itself as it is, and turns a check that succeeds but grants
// nothing into TBS_ST_NO_PERMISSION.
tbs_status_t require_readable(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype) {
    int granted = 0;
    if (const tbs_status_t status = acc_check_obj_readability(vobh, object, mtype, 1, &granted); status != TBS_ST_OK) {
        return status;
    }
    return granted ? TBS_ST_OK : TBS_ST_NO_PERMISSION;
}

tbs_status_t fail_record_read(vob_read::Level &level, db_status_t db_status, int line) {
    // A missing object also prints the shared VOB missing-data message. The level then fails with
    // the database status either way.
    if (db_status == DB_DBID_NOT_FOUND) imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_MISSING_DATA);
    return level.fail_db(db_status, line);
}

// Yields the VOB object only when the local replica preserves everything. In any other mode
// *vob_object stays 0, which rolemap_warn_if_protecting_vob_acl reads as nothing to warn about.
tbs_status_t preserved_vob_object(vob_vob_h_t vobh, tbs_dbid_t *vob_object) {
    *vob_object = 0;
    int mode = 0;
    if (const tbs_status_t status = local_preserve_mode(vobh, &mode); status != TBS_ST_OK) return status;
    return mode == MAP_PRESERVE_ALL ? map_get_wk_obj(vobh, MAP_WKOBJ_VOB, vob_object) : TBS_ST_OK;
}

// Takes ownership of one ACL out of the info. The matching pair's pointer is nulled before
// rolemap_effective_acl_free_info runs, so the free skips it and the caller must release *acl with
// tbs_sid_acl_free. If no pair matches kind, *acl stays null and the call still returns success.
tbs_status_t effective_acl_of(vob_vob_h_t vobh, tbs_dbid_t rolemap, vob_mtype_t kind, tbs_sid_acl_h_t *acl) {
    *acl = nullptr;
    rolemap_effective_acl_info_t info{};
    tbs_oid_t policy_oid{};
    // Asks with no credentials, a filter on kind alone, selector 0 and skip_check 1. No read
    // permission on the rolemap or its policy is required here.
    if (const tbs_status_t status =
            rolemap_get_effective_acl_info(vobh, rolemap, nullptr, &kind, 0, 1, &info, nullptr, &policy_oid);
        status != TBS_ST_OK) {
        return status;
    }
    // Bounded by both info.count and ROLEMAP_EFFECTIVE_ACL_MAX, so a count above the array size
    // cannot read past pairs.
    for (int i = 0; i < info.count && i < ROLEMAP_EFFECTIVE_ACL_MAX; ++i) {
        if (static_cast<vob_mtype_t>(info.pairs[i].mtype) == kind && info.pairs[i].acl != nullptr) {
            *acl = info.pairs[i].acl;
            info.pairs[i].acl = nullptr;
            break;
        }
    }
    rolemap_effective_acl_free_info(&info);
    return TBS_ST_OK;
}

// Looks up an owner-user entry and an owner-group entry, each keyed by the nobody SID. One replica
// warning is printed per entry found, so there are at most two warnings per call.
void warn_owner_entries(tbs_sid_acl_h_t acl) {
    constexpr struct {
        uint32_t kind;
        const char *name;
    } kOwners[] = {{TBS_SID_ACL_KIND_OWNER_USER, "Owner-User"}, {TBS_SID_ACL_KIND_OWNER_GROUP, "Owner-Group"}};
    for (const auto &owner : kOwners) {
        tbs_sid_acl_entry_t entry{};
        entry.id.kind = owner.kind;
        entry.id.sid = CREDUTL_SID_NOBODY;
        if (tbs_sid_acl_find_entry(acl, &entry) == TBS_ST_OK) {
            imsg_print(IMSG_WARNING, &kCatalog, ROLEMAP_MSG_OWNER_IN_VOB_ACL, owner.name);
        }
    }
}

}  // namespace acc_policy

// C entry point the write file reaches kCatalog through.
extern "C" const imsg_msg_table_t *_rolemap_vob_msg_table_adr(void) { return &kCatalog; }

// On success info->acl is the record's ACL, owned by the caller and released with
// rolemap_free_info. On failure info is left as vob_read::enter and read_record left it.
extern "C" tbs_status_t rolemap_get_info(vob_vob_h_t vobh, tbs_dbid_t rolemap, int check, rolemap_info_t *info) {
    constexpr const char *routine = "rolemap_get_info";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    db_rolemap_info_t record{};
    if (const tbs_status_t status = read_record(vobh, routine, __LINE__, rolemap, check != 0, -1, &record);
        status != TBS_ST_OK) {
        return status;
    }
    info->policy = record.policy;
    info->acl = record.acl;
    return TBS_ST_OK;
}

// A null info is accepted and does nothing. After the free the ACL pointer is cleared so the
// struct no longer points at released data, while the policy dbid is kept.
extern "C" tbs_status_t rolemap_free_info(rolemap_info_t *info) {
    if (info == nullptr) return TBS_ST_OK;
    db_rolemap_info_t record{info->policy, info->acl};
    db_rolemap_free_data(nullptr, &record);
    info->acl = nullptr;
    return TBS_ST_OK;
}

// Returns 1 for equal and 0 otherwise. A policy mismatch, or an ACL on one side only, decides the
// result without calling tbs_rolemap_acl_cmp.
extern "C" int rolemap_cmp_info(const rolemap_info_t *a, const rolemap_info_t *b) {
    if (a->policy != b->policy || (a->acl == nullptr) != (b->acl == nullptr)) return 0;
    return tbs_rolemap_acl_cmp(a->acl, b->acl) ? 1 : 0;
}

// skip_check is inverted into read_record's check flag: 0 means the caller's read permission is
// checked, and any nonzero value skips it.
extern "C" tbs_status_t rolemap_get_policy(vob_vob_h_t vobh, tbs_dbid_t rolemap, int skip_check, tbs_dbid_t *policy) {
    constexpr const char *routine = "rolemap_get_policy";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, policy); status != TBS_ST_OK) {
        return status;
    }
    db_rolemap_info_t record{};
    // most_wanted 0 reads the policy alone. The record is still freed afterwards so whatever the
    // read allocated is released.
    if (const tbs_status_t status = read_record(vobh, routine, __LINE__, rolemap, skip_check == 0, 0, &record);
        status != TBS_ST_OK) {
        return status;
    }
    *policy = record.policy;
    db_rolemap_free_data(nullptr, &record);
    return TBS_ST_OK;
}

// The dbid found here is what rolemap_next_objs walks to list the objects under this rolemap.
// rolemap_objs_exist and the reprotection in the write file both start from it.
extern "C" tbs_status_t rolemap_get_eacl(vob_vob_h_t vobh, tbs_dbid_t rolemap, tbs_dbid_t *eacl) {
    constexpr const char *routine = "rolemap_get_eacl";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, eacl); status != TBS_ST_OK) {
        return status;
    }
    int level_now = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level_now); status != TBS_ST_OK) return status;
    // Below feature level 8 no such object exists to read, and the call succeeds without changing
    // *eacl itself.
    if (level_now < kFeatureLevelPolicies) return TBS_ST_OK;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, rolemap, {VOB_MTYPE_ROLEMAP}); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t found = 0;
    if (const db_status_t db_status = db_rolemap_get_eacl(level.dbh(), rolemap, &found); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // Stores found in *eacl as part of closing the level.
    return level.end_with(eacl, found);
}

// Each call serves one batch of up to max dbids of objects of mtype under eacl. *cursor carries
// the position between calls and starts null. The reprotection loop stops once it is null again.
extern "C" tbs_status_t rolemap_next_objs(vob_vob_h_t vobh, tbs_dbid_t eacl, vob_mtype_t mtype, ob_cursor_t **cursor,
                                          int max, tbs_dbid_t *dbids, int *count) {
    constexpr const char *routine = "rolemap_next_objs";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, cursor, dbids, count);
        status != TBS_ST_OK) {
        // The count is zeroed when there is one, so a caller reading it after an argument error
        // sees an empty batch.
        if (count != nullptr) *count = 0;
        return status;
    }
    return ob_batch_step(vobh, routine, DB_AREA_MAIN, cursor, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
        ObBatch batch;
        batch.line = __LINE__;
        batch.db_status = db_rolemap_next_objs(dbh, eacl, mtype, server, max, dbids, &batch.served);
        return batch;
    });
}

// Stops at the first hit. The search asks for batches of one, and the visitor only marks a hit, so
// at most one object is read. rolemap_delete refuses a deletion when *exists comes back 1.
extern "C" tbs_status_t rolemap_objs_exist(vob_vob_h_t vobh, tbs_dbid_t rolemap, int *exists) {
    constexpr const char *routine = "rolemap_objs_exist";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, exists); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t eacl = 0;
    if (const tbs_status_t status = rolemap_get_eacl(vobh, rolemap, &eacl); status != TBS_ST_OK) return status;
    // No effective-ACL object, as below feature level 8, means there is nothing to search, and
    // *exists keeps the value vob_read::enter left.
    if (eacl == 0) return TBS_ST_OK;
    bool found = false;
    const tbs_status_t status = ob_cursor_search<tbs_dbid_t, 1>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *batch, int *count) {
            return rolemap_next_objs(vobh, eacl, 0, cursor, 1, batch, count);
        },
        [](tbs_dbid_t, bool *hit) {
            *hit = true;
            return TBS_ST_OK;
        },
        &found);
    *exists = found ? 1 : 0;
    return status;
}

// Order of work: check and clear the outputs, verify the rolemap, read its policy, require read on
// that policy unless skipped, then fill info. The caller frees info with
// rolemap_effective_acl_free_info. policy_oid stays null when the rolemap has no policy.
extern "C" tbs_status_t rolemap_get_effective_acl_info(vob_vob_h_t vobh, tbs_dbid_t rolemap,
                                                       const credutl_whole_credentials_t *credentials,
                                                       const vob_mtype_t *kind_filter,
                                                       tbs_acl_permission_set_t selector, int skip_check,
                                                       rolemap_effective_acl_info_t *info, void * /*reserved*/,
                                                       tbs_oid_t *policy_oid) {
    constexpr const char *routine = "rolemap_get_effective_acl_info";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, info, policy_oid);
        status != TBS_ST_OK) {
        return status;
    }
    *info = {};
    *policy_oid = TBS_OID_NULL;
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, rolemap, {VOB_MTYPE_ROLEMAP});
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t policy = 0;
    if (const tbs_status_t status = rolemap_get_policy(vobh, rolemap, skip_check, &policy); status != TBS_ST_OK) {
        return status;
    }
    if (!skip_check && policy != 0) {
        if (const tbs_status_t status = acc_policy::require_readable(vobh, policy, VOB_MTYPE_POLICY);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // A selector of 0 is passed as null, so it filters nothing.
    if (const tbs_status_t status = map_get_effective_acl_info(vobh, rolemap, credentials, kind_filter,
                                                               selector != 0 ? &selector : nullptr, info);
        status != TBS_ST_OK) {
        return status;
    }
    if (policy == 0) return TBS_ST_OK;
    // If the policy's oid cannot be read, info's ACLs are freed and info is reset. On any error
    // return the caller has nothing to free.
    if (const tbs_status_t status = map_obj_get_oid(vobh, policy, policy_oid); status != TBS_ST_OK) {
        rolemap_effective_acl_free_info(info);
        *info = {};
        return status;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t rolemap_effective_acl_free_info(rolemap_effective_acl_info_t *info) {
    // Releases the ACLs held in the pairs, passing both the count and the array bound.
    return acc_policy::free_acls(info->pairs, info->count, ROLEMAP_EFFECTIVE_ACL_MAX);
}

// Warns only when the rolemap being changed governs the VOB object and the new role ACL names the
// owner user or owner group. The warning reads the effective ACL built from the policy's VOB
// template and the new bindings. Every exit closes the level with end or fail.
extern "C" tbs_status_t rolemap_warn_if_modifying_vob_acl(vob_vob_h_t vobh, tbs_dbid_t rolemap,
                                                          const rolemap_info_t *new_info, tbs_dbid_t policy) {
    constexpr const char *routine = "rolemap_warn_if_modifying_vob_acl";
    vob_read::Level level(vobh, kModule, routine);
    tbs_dbid_t vob_object = 0;
    tbs_status_t status = acc_policy::start_vob_acl_warning(level, vobh, kModule, routine, new_info, &vob_object);
    if (status != TBS_ST_OK) return status;
    // A zero VOB object from the start step ends the check quietly.
    if (vob_object == 0) return level.end();
    tbs_dbid_t governing = 0;
    if (status = obj_get_rolemap(vobh, vob_object, 1, 1, 1, &governing); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // A rolemap that does not govern the VOB object cannot change the VOB ACL, so nothing is
    // printed.
    if (governing != rolemap) return level.end();
    tbs_sid_acl_id_t owner{};
    owner.sid = CREDUTL_SID_NOBODY;
    owner.kind = TBS_SID_ACL_KIND_OWNER_USER;
    // Both owner kinds are probed with the nobody SID, the same key that warn_owner_entries
    // searches for.
    bool names_owner = tbs_rolemap_contains_id(new_info->acl, &owner) != 0;
    owner.kind = TBS_SID_ACL_KIND_OWNER_GROUP;
    names_owner = names_owner || tbs_rolemap_contains_id(new_info->acl, &owner) != 0;
    if (!names_owner) return level.end();
    policy_info_t templates{};
    if (status = policy_get_info(vobh, policy, 1, &templates); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const policy_info_entry_t *vob_template = nullptr;
    tbs_sid_acl_h_t effective = nullptr;
    if (utl_get_obj_acl_from_policy_info(VOB_MTYPE_VOB, &templates, &vob_template) == TBS_ST_OK) {
        status = tbs_rolemap_acl_generate_effective_acl(vob_template->acl, new_info->acl, &effective);
    }
    // The effective ACL is freed on every path from here. Only a failure to generate it fails the
    // level.
    if (status == TBS_ST_OK) acc_policy::warn_owner_entries(effective);
    tbs_sid_acl_free(effective);
    policy_free_info(&templates);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// Warns when rolemap is being set on the VOB object in a preserve-all VOB, and the rolemap's
// effective VOB ACL holds owner entries. Any other object returns success at once.
extern "C" tbs_status_t rolemap_warn_if_protecting_vob_acl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t rolemap) {
    constexpr const char *routine = "rolemap_warn_if_protecting_vob_acl";
    vob_read::trace_called(kModule, routine);
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = acc_policy::preserved_vob_object(vobh, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    if (vob_object == 0 || object != vob_object) return TBS_ST_OK;
    tbs_sid_acl_h_t acl = nullptr;
    if (const tbs_status_t status = acc_policy::effective_acl_of(vobh, rolemap, VOB_MTYPE_VOB, &acl);
        status != TBS_ST_OK) {
        return status;
    }
    if (acl != nullptr) acc_policy::warn_owner_entries(acl);
    tbs_sid_acl_free(acl);
    return TBS_ST_OK;
}
