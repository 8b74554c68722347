// ACL policies: the "vob/policy" catalog, the rights tables of the ACL kinds, the default
// ACLs, the reads of a policy's templates and role maps, and the VOB-ACL warning.
#include "vobstorlib/policy.h"

#include <iterator>

#include "../catalog.h"
#include "../read_batch.h"
#include "dbwirelib/db_policy_procs.h"
#include "policy_internal.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/rolemap.h"

namespace {

// The tag and source pair handed to each trace, argument check and database failure report in this
// file.
constexpr vob_read::Module kModule{"vob/policy", "lib/vob/policy"};
// The selector of a policy read that asks for every template.
constexpr int kAllTemplates = 45;

using vob_catalog::Text;

// The text for each POLICY_MSG_* number; DOMAIN-style %s fields fill in argument order, so
// POLICY_MSG_EACL_TOO_LARGE_IN takes the rolemap name before the policy name.
constexpr Text kTexts[] = {
    {POLICY_MSG_DEFAULT_COMMENT, "Predefined object to represent default policy."},
    {POLICY_MSG_HAS_ROLEMAPS, "The policy you are attempting to remove has attached rolemaps.\n"},
    {POLICY_MSG_DESTROYED, "Destroyed policy \"%s\"."},
    {POLICY_MSG_CHANGED, "Changed definition of policy.\n"},
    {POLICY_MSG_ROLEMAP_NAME, "Error looking up name for rolemap dbid:%d.\n"},
    {POLICY_MSG_REPROTECT_FAILED, "Error reprotecting containers for rolemap \"%s\": %s.\n"},
    {POLICY_MSG_REPROTECTED, "Modified container protections for rolemap \"%s\".\n"},
    {POLICY_MSG_MODIFY_FAILED, "Error modifying containers for one or more rolemaps.\n"},
    {POLICY_MSG_ALL_REPROTECTED, "All necessary element containers were successfully reprotected.\n"},
    {POLICY_MSG_UNEXPECTED_MTYPE, "Unexpected meta type \"%s\" policy setting. Set to User read.\n"},
    {POLICY_MSG_EACL_TOO_LARGE,
     "The generated element effective ACL for one or more rolemaps implementing policy \"%s\" is too large.\n"},
    {POLICY_MSG_EACL_TOO_LARGE_IN,
     "The generated element effective ACL for one or more rolemaps (including rolemap \"%s\") implementing policy "
     "\"%s\" is too large.\n"},
    {POLICY_MSG_CHECK_FAILED, "Error checking new element effective ACL for one or more rolemaps.\n"},
    {POLICY_MSG_NO_CONTENTS, "Unable to retrieve contents of rolemap \"%s\": %s.\n"},
    {POLICY_MSG_NO_VALIDATE, "Unable to validate new effective ACL for rolemap \"%s\": %s.\n"},
};

// Builds the text and number arrays that kCatalog points into, sized by POLICY_MSG_COUNT.
constexpr auto kSlots = vob_catalog::by_index<POLICY_MSG_COUNT>(kTexts, "");
// The catalog returned by _policy_vob_msg_table_adr.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/policy", 74, POLICY_MSG_COUNT, kSlots.texts.data(),
                                       kSlots.numbers.data()};

// Named rights of a VOB's ACL with their bits. policy_get_app_perms hands out this table itself,
// and the count it reports is the table's length.
constexpr tbs_acl_perm_name_t kVobRights[] = {
    {"read-info", 0x4000},     {"read-name", 0x2000}, {"mod-props", 0x8000}, {"chmaster", 0x800000},
    {"mkpolicy", 0x1},         {"mkrolemap", 0x2},    {"rmelem", 0x4},       {"lock", 0x4000000},
    {"mod-attr", 0x1000000},   {"mod-hlink", 0x2000000},
};
// Shared by file and directory elements.
constexpr tbs_acl_perm_name_t kElementRights[] = {
    {"read-info", 0x4000}, {"mod-props", 0x8000},    {"chmaster", 0x800000}, {"mod-checkout", 0x1},
    {"rmver", 0x8},        {"mod-branch", 0x4},      {"mod-label", 0x10},    {"write-dir", 0x40},
    {"lookup-dir", 0x80},  {"lock", 0x4000000},      {"mod-task", 0x20},     {"mod-attr", 0x1000000},
    {"mod-hlink", 0x2000000}, {"mod-trig", 0x2},
};
// Policies and role maps share one table.
constexpr tbs_acl_perm_name_t kTypeRights[] = {
    {"read-info", 0x4000}, {"read-name", 0x2000},    {"mod-props", 0x8000},  {"chmaster", 0x800000},
    {"lock", 0x4000000},   {"mod-attr", 0x1000000},  {"mod-hlink", 0x2000000},
};

// One generic map per rights table; mask_of starts a default entry's mask from their read, change
// or full set.
constexpr tbs_acl_generic_map kVobMap = {0x26000, 0x302E000, 0, 0x787E007};
constexpr tbs_acl_generic_map kElementMap = {0x24080, 0x302C0E7, 0, 0x787C0FF};
constexpr tbs_acl_generic_map kTypeMap = {0x26000, 0x302E000, 0, 0x787E000};

// The only default flags mask, handed out just for file and directory elements.
constexpr tbs_acl_permission_set_t kElementDefaultFlags = 0x4000;

}  // namespace

extern "C" tbs_status_t policy_get_app_perms(vob_mtype_t mtype, int *count, const tbs_acl_perm_name_t **rights,
                                             tbs_acl_generic_map *map) {
    // Fills all three outputs from one table and its map, so the count always matches the table;
    // the pointer refers to the static table, not a copy.
    const auto answer = [&](const auto &table, const tbs_acl_generic_map &generic) {
        *count = static_cast<int>(std::size(table));
        *rights = table;
        *map = generic;
        return TBS_ST_OK;
    };
    switch (mtype) {
    case VOB_MTYPE_VOB:
        return answer(kVobRights, kVobMap);
    case VOB_MTYPE_DIR_ELEM:
    case VOB_MTYPE_FILE_ELEM:
        return answer(kElementRights, kElementMap);
    case VOB_MTYPE_POLICY:
    case VOB_MTYPE_ROLEMAP:
        return answer(kTypeRights, kTypeMap);
    // Other meta types leave the outputs untouched and report TBS_ST_NOT_FOUND, which
    // policy_default_acl passes on.
    default:
        return TBS_ST_NOT_FOUND;
    }
}

extern "C" tbs_status_t policy_get_mtype_default_flags(vob_mtype_t mtype, tbs_acl_permission_set_t *mask) {
    // Any other meta type leaves *mask as it was.
    if (mtype != VOB_MTYPE_DIR_ELEM && mtype != VOB_MTYPE_FILE_ELEM) return TBS_ST_NOT_FOUND;
    *mask = kElementDefaultFlags;
    return TBS_ST_OK;
}

namespace {

// The kinds of template kept by policy_get_info; entries of other kinds, directory elements among
// them, are skipped.
bool is_template_kind(vob_mtype_t kind) {
    return kind == VOB_MTYPE_VOB || kind == VOB_MTYPE_FILE_ELEM || kind == VOB_MTYPE_POLICY ||
           kind == VOB_MTYPE_ROLEMAP;
}

// Starts a read of a policy's templates: a null policy is an invalid argument (1072) and any
// other meta type an internal error (1001), traced or not; with check the readability test.
// Then every template of the policy into *received.
tbs_status_t read_templates(vob_read::Level &level, vob_vob_h_t vobh, const char *routine, int line,
                            tbs_dbid_t policy, bool check, db_policy_info_t *received) {
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // check_object and then check_mtype: a failure stops the rest, and readability is tested only
    // when check is set.
    tbs_status_t status = vob_read::check_object(vobh, kModule, routine, line, policy, {VOB_MTYPE_POLICY});
    if (status == TBS_ST_OK) {
        status = vob_read::check_mtype(vobh, kModule, routine, line, policy,
                                       std::initializer_list<vob_mtype_t>{VOB_MTYPE_POLICY});
    }
    if (status == TBS_ST_OK && check) status = acc_policy::require_readable(vobh, policy, VOB_MTYPE_POLICY);
    if (status != TBS_ST_OK) return level.fail(status, line);
    db_rcursor_h_t cursor = 0;
    if (const db_status_t db_status = db_policy_get_info(level.dbh(), policy, &cursor, received, kAllTemplates);
        db_status != DB_OK) {
        // Database failures are reported through acc_policy::fail_record_read with the caller's
        // line.
        return acc_policy::fail_record_read(level, db_status, line);
    }
    // On success the level is still open; the caller ends or fails it after freeing received.
    return TBS_ST_OK;
}

// The entries of an ACL kind's default ACL.
struct DefaultEntry {
    // The ACL identity kind, such as everyone, user, owner user or owner group.
    uint32_t identity;
    bool owner_sid;  // the VOB owner's user identifier instead of the placeholder
    // Bits ORed onto the chosen set.
    tbs_acl_permission_set_t extra;
    // Selects which set of the generic map the mask starts from.
    enum Set { kRead, kChange, kFull } set;
};

// Each default ACL has exactly two entries.
struct DefaultAcl {
    DefaultEntry first;
    DefaultEntry second;
};

// A VOB gets everyone with read plus 0x4, and the VOB owner's user with full rights. Elements get
// the owner user with full rights and the owner group with change plus 0x8 and 0x10. Any other
// type gets the owner user with full rights and everyone with read.
DefaultAcl default_entries(vob_mtype_t mtype) {
    switch (mtype) {
    case VOB_MTYPE_VOB:
        return {{TBS_SID_ACL_KIND_EVERYONE, false, 0x4, DefaultEntry::kRead},
                {TBS_SID_ACL_KIND_USER, true, 0, DefaultEntry::kFull}};
    case VOB_MTYPE_DIR_ELEM:
    case VOB_MTYPE_FILE_ELEM:
        return {{TBS_SID_ACL_KIND_OWNER_USER, false, 0, DefaultEntry::kFull},
                {TBS_SID_ACL_KIND_OWNER_GROUP, false, 0x8 | 0x10, DefaultEntry::kChange}};
    default:
        return {{TBS_SID_ACL_KIND_OWNER_USER, false, 0, DefaultEntry::kFull},
                {TBS_SID_ACL_KIND_EVERYONE, false, 0, DefaultEntry::kRead}};
    }
}

tbs_acl_permission_set_t mask_of(const DefaultEntry &entry, const tbs_acl_generic_map &map) {
    // For example, the element owner-group entry yields kElementMap's change set ORed with 0x18.
    const tbs_acl_permission_set_t base = entry.set == DefaultEntry::kRead     ? map.read
                                          : entry.set == DefaultEntry::kChange ? map.change
                                                                               : map.full;
    return base | entry.extra;
}

}  // namespace

extern "C" const imsg_msg_table_t *_policy_vob_msg_table_adr(void) { return &kCatalog; }

extern "C" tbs_status_t policy_get_info(vob_vob_h_t vobh, tbs_dbid_t policy, int check, policy_info_t *info) {
    constexpr const char *routine = "policy_get_info";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, routine);
    db_policy_info_t received{};
    if (const tbs_status_t status = read_templates(level, vobh, routine, __LINE__, policy, check != 0, &received);
        status != TBS_ST_OK) {
        return status;
    }
    policy_info_t taken{};
    tbs_status_t status = TBS_ST_OK;
    // Copies at most POLICY_INFO_ENTRIES templates of the accepted kinds and stops at the first
    // failed copy. The count grows only after a copy succeeds, so taken never counts an entry
    // whose ACL is missing.
    for (u_int i = 0; i < received.count && taken.count < POLICY_INFO_ENTRIES && status == TBS_ST_OK; ++i) {
        const db_policy_acl_t &entry = received.entries[i];
        if (!is_template_kind(entry.mtype)) continue;
        policy_info_entry_t &slot = taken.entries[taken.count];
        status = tbs_sid_acl_copy(entry.acl, &slot.acl);
        if (status == TBS_ST_OK) {
            slot.kind = entry.mtype;
            ++taken.count;
        }
    }
    // The database result is freed before the level ends, whatever happened in the loop.
    db_policy_free_data(nullptr, &received);
    if (status == TBS_ST_OK) status = level.end();
    // On any failure the copies made so far are freed, and *info is not written.
    if (status != TBS_ST_OK) {
        policy_free_info(&taken);
        return level.fail(status, __LINE__);
    }
    *info = taken;
    return TBS_ST_OK;
}

extern "C" tbs_status_t policy_free_info(policy_info_t *info) {
    // Frees the ACLs of the counted entries, with POLICY_INFO_ENTRIES passed as the bound.
    return acc_policy::free_acls(info->entries, info->count, uint32_t{POLICY_INFO_ENTRIES});
}

extern "C" int policy_cmp_info(const policy_info_t *a, const policy_info_t *b) {
    // Matching is by kind, not position: each of a's entries is looked up in b by its kind. For
    // example, a holding VOB then POLICY equals b holding POLICY then VOB when their ACLs compare
    // equal; a kind missing from b gives 0.
    if (a->count != b->count) return 0;
    for (uint32_t i = 0; i < a->count && i < POLICY_INFO_ENTRIES; ++i) {
        const policy_info_entry_t *other = nullptr;
        if (utl_get_obj_acl_from_policy_info(a->entries[i].kind, b, &other) != TBS_ST_OK) return 0;
        // An ACL that is null on one side only never matches.
        if ((a->entries[i].acl == nullptr) != (other->acl == nullptr)) return 0;
        if (!tbs_sid_acl_cmp_acl(a->entries[i].acl, other->acl)) return 0;
    }
    return 1;
}

extern "C" tbs_status_t policy_get_acl(vob_vob_h_t vobh, tbs_dbid_t policy, vob_mtype_t kind,
                                       policy_info_entry_t *acl_out) {
    constexpr const char *routine = "policy_get_acl";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, acl_out); status != TBS_ST_OK) {
        return status;
    }
    // Directory elements have no template of their own. A request for VOB_MTYPE_DIR_ELEM reads the
    // file-element template, and the result's kind is VOB_MTYPE_FILE_ELEM.
    const vob_mtype_t wanted = kind == VOB_MTYPE_DIR_ELEM ? vob_mtype_t{VOB_MTYPE_FILE_ELEM} : kind;
    vob_read::Level level(vobh, kModule, routine);
    db_policy_info_t received{};
    // Readability is always checked here, whereas for policy_get_info it is the caller's choice.
    if (const tbs_status_t status = read_templates(level, vobh, routine, __LINE__, policy, true, &received);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_status_t status = TBS_ST_NOT_FOUND;
    policy_info_entry_t found{};
    // The first template of the wanted kind is taken.
    for (u_int i = 0; i < received.count; ++i) {
        if (received.entries[i].mtype != wanted) continue;
        status = tbs_sid_acl_copy(received.entries[i].acl, &found.acl);
        found.kind = wanted;
        break;
    }
    db_policy_free_data(nullptr, &received);
    // When no template of that kind exists, the level ends through not_found, and found holds
    // nothing to free.
    if (status == TBS_ST_NOT_FOUND) return level.not_found();
    if (status == TBS_ST_OK) status = level.end();
    if (status != TBS_ST_OK) {
        tbs_sid_acl_free(found.acl);
        return level.fail(status, __LINE__);
    }
    *acl_out = found;
    return TBS_ST_OK;
}

extern "C" tbs_status_t policy_default_acl(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_sid_acl_h_t *acl) {
    constexpr const char *routine = "policy_default_acl";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, acl); status != TBS_ST_OK) {
        return status;
    }
    int count = 0;
    const tbs_acl_perm_name_t *rights = nullptr;
    tbs_acl_generic_map map{};
    // A type with no rights table has no default ACL; TBS_ST_NOT_FOUND is returned without a
    // message.
    if (const tbs_status_t status = policy_get_app_perms(mtype, &count, &rights, &map); status != TBS_ST_OK) {
        return status;
    }
    const credutl_sid_credentials_t *owner = nullptr;
    // The owner's credentials are needed only for the VOB's owner entry, but a missing owner fails
    // every type.
    if (map_get_vob_owner(vobh, &owner) != TBS_ST_OK || owner == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "credutl_get_sid_credentials",
                   tbs_strerror(TBS_ST_FAILED));
        return TBS_ST_FAILED;
    }
    tbs_sid_acl_h_t made = nullptr;
    if (const tbs_status_t status = tbs_sid_acl_create(&made); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "tbs_sid_acl_create",
                   tbs_strerror(status));
        return status;
    }
    const DefaultAcl entries = default_entries(mtype);
    // Both entries of the type's default are set in order, each with an empty domain and name. A
    // failed set frees the partial ACL before returning.
    for (const DefaultEntry &wanted : {entries.first, entries.second}) {
        tbs_sid_acl_entry_t entry{};
        entry.id.kind = wanted.identity;
        entry.id.domain = const_cast<char *>("");
        entry.id.name = const_cast<char *>("");
        entry.id.sid = wanted.owner_sid ? owner->user : CREDUTL_SID_NOBODY;
        entry.mask = mask_of(wanted, map);
        if (const tbs_status_t status = tbs_sid_acl_set_entry(made, &entry); status != TBS_ST_OK) {
            tbs_sid_acl_free(made);
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "tbs_sid_acl_set_entry",
                       tbs_strerror(status));
            return status;
        }
    }
    *acl = made;
    return TBS_ST_OK;
}

extern "C" tbs_status_t policy_next_rolemaps(vob_vob_h_t vobh, tbs_dbid_t policy, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *dbids, int *count) {
    // next_batch is given the policy dbid with VOB_MTYPE_POLICY as the accepted meta type, and the
    // cursor, array and count are the caller's. The lambda asks the database for up to max
    // attached role maps and returns the database status with its line for error reporting.
    return vob_read::next_batch(vobh, kModule, "policy_next_rolemaps", __LINE__, policy, {VOB_MTYPE_POLICY}, cursor,
                                dbids, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.line = __LINE__;
                                    batch.db_status = db_policy_get_rolemaps(dbh, policy, server,
                                                                             static_cast<u_int>(max), dbids,
                                                                             &batch.served);
                                    return batch;
                                });
}

extern "C" tbs_status_t policy_warn_if_modifying_vob_acl(vob_vob_h_t vobh, tbs_dbid_t policy,
                                                         const policy_info_t *new_info) {
    constexpr const char *routine = "policy_warn_if_modifying_vob_acl";
    vob_read::Level level(vobh, kModule, routine);
    tbs_dbid_t vob_object = 0;
    // A zero vob_object after success means there is nothing to compare, and the level is ended.
    tbs_status_t status = acc_policy::start_vob_acl_warning(level, vobh, kModule, routine, new_info, &vob_object);
    if (status != TBS_ST_OK) return status;
    if (vob_object == 0) return level.end();
    tbs_dbid_t vob_policy = 0;
    if (status = obj_get_policy(vobh, vob_object, &vob_policy); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    const policy_info_entry_t *vob_template = nullptr;
    // Warns only when this policy governs the VOB object and its new definition includes a VOB
    // template; otherwise the level ends quietly.
    if (vob_policy != policy || utl_get_obj_acl_from_policy_info(VOB_MTYPE_VOB, new_info, &vob_template) != TBS_ST_OK) {
        return level.end();
    }
    tbs_dbid_t rolemap = 0;
    // The VOB object's role map: its bindings, combined with the new VOB template, produce the ACL
    // the VOB would get.
    if (status = obj_get_rolemap(vobh, vob_object, 1, 1, 1, &rolemap); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    rolemap_info_t bindings{};
    if (status = rolemap_get_info(vobh, rolemap, 1, &bindings); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_sid_acl_h_t effective = nullptr;
    status = tbs_rolemap_acl_generate_effective_acl(vob_template->acl, bindings.acl, &effective);
    // Warnings come from the owner entries of the generated ACL. A failed generation skips them
    // and is reported after the cleanup below.
    if (status == TBS_ST_OK) acc_policy::warn_owner_entries(effective);
    // Both the generated ACL and the bindings are freed on success and on failure.
    tbs_sid_acl_free(effective);
    rolemap_free_info(&bindings);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}
