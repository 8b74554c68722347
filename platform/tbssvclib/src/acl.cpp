// SID ACLs, role maps, effective ACLs, rights, and the editors' generic ACL.
//
// The C records are converted to vectors of owning C++ values, edited there, and written back
// as fresh C records, so a failed edit leaves the caller's record as it was.

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kssvclib/stg.h"
#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_acl.h"

extern "C" const tbs_acl_generic_map tbs_acl_default_generic_map = {TBS_ACL_GENERIC_READ, TBS_ACL_GENERIC_CHANGE, 0,
                                                                   TBS_ACL_GENERIC_FULL};

namespace {

// Owning C++ copy of a tbs_sid_acl_id_t; the texts are copied, so edits to it never touch the C
// record's storage.
struct Id {
    uint32_t kind = 0;
    std::string domain;
    std::string name;
    credutl_sid_t sid{};
};

// One ACL entry in owning form: an identity with its permission mask.
struct Entry {
    Id id;
    tbs_acl_permission_set_t mask = 0;
};

// One role-map binding in owning form: a role name bound to a principal identity.
struct Binding {
    std::string role;
    Id principal;
};

// Null C strings read as empty, so the code below never has to test text pointers for null.
std::string_view text_of(const char *text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// Folds only ASCII A to Z; every other byte, including non-ASCII letters, must match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// A null sid counts as unusable, which is how the editors' ACL, passing null sids, falls back to
// name matching.
bool usable(const credutl_sid_t *sid) { return sid != nullptr && credutl_sid_is_usable(sid) != 0; }

// The identity rules of tbs_sid_acl_id_t; sids are null for the editors' ACL.
bool same_identity(uint32_t kind_a, std::string_view domain_a, std::string_view name_a, const credutl_sid_t *sid_a,
                   uint32_t kind_b, std::string_view domain_b, std::string_view name_b, const credutl_sid_t *sid_b) {
    // Different kinds never match.
    if (kind_a != kind_b) return false;
    switch (kind_a) {
    case TBS_SID_ACL_KIND_USER:
    case TBS_SID_ACL_KIND_GROUP:
        // When both sids are usable, the sids alone decide; otherwise both need the same
        // non-empty, case-sensitive name and the same domain ignoring case, so "CORP" and "corp"
        // with name "alice" match but "alice" and "Alice" do not.
        if (usable(sid_a) && usable(sid_b)) return credutl_sid_eq(sid_a, sid_b) != 0;
        return !name_a.empty() && name_a == name_b && equal_ignoring_case(domain_a, domain_b);
    case TBS_SID_ACL_KIND_DOMAIN:
        return equal_ignoring_case(domain_a, domain_b);
    case TBS_SID_ACL_KIND_ROLE:
        return name_a == name_b;
    // Everyone, owner-user, owner-group and unknown kinds compare by kind alone, so an ACL holds
    // at most one entry of each such kind.
    default:
        return true;
    }
}

bool same_id(const Id &a, const Id &b) {
    return same_identity(a.kind, a.domain, a.name, &a.sid, b.kind, b.domain, b.name, &b.sid);
}

Id from_c(const tbs_sid_acl_id_t &id) {
    return Id{id.kind, std::string(text_of(id.domain)), std::string(text_of(id.name)), id.sid};
}

// A null ACL yields no entries; otherwise exactly count entries are read from the array.
std::vector<Entry> entries_of(const tbs_sid_acl_t *acl) {
    std::vector<Entry> entries;
    if (acl == nullptr) return entries;
    entries.reserve(acl->count);
    for (uint32_t i = 0; i < acl->count; ++i) entries.push_back({from_c(acl->entries[i].id), acl->entries[i].mask});
    return entries;
}

std::vector<Binding> bindings_of(const tbs_rolemap_acl_t *acl) {
    std::vector<Binding> bindings;
    if (acl == nullptr) return bindings;
    bindings.reserve(acl->count);
    for (uint32_t i = 0; i < acl->count; ++i) {
        bindings.push_back({std::string(text_of(acl->bindings[i].role)), from_c(acl->bindings[i].principal)});
    }
    return bindings;
}

// Adds the entry, or ORs its mask into the entry of the same identity.
void merge(std::vector<Entry> &entries, Entry entry) {
    // Linear scan, keeping the order of first appearance. Example: merging alice 0x1 and then
    // alice 0x4 leaves one alice entry with mask 0x5.
    for (auto &existing : entries) {
        if (same_id(existing.id, entry.id)) {
            existing.mask |= entry.mask;
            return;
        }
    }
    entries.push_back(std::move(entry));
}

void add_binding(std::vector<Binding> &bindings, Binding binding) {
    for (const auto &existing : bindings) {
        // A binding is skipped only when both its role (case-sensitive) and its principal match an
        // existing one, so the same principal may still appear under several roles.
        if (existing.role == binding.role && same_id(existing.principal, binding.principal)) return;
    }
    bindings.push_back(std::move(binding));
}

// The limits count characters and exclude the terminating null.
bool texts_fit(const Id &id) { return id.domain.size() <= TBS_SID_ACL_DOMAIN_MAX && id.name.size() <= TBS_SID_ACL_NAME_MAX; }

bool valid_entry_id(const Id &id) {
    // Accepts kinds from USER through ROLE. Roles need a name, users and groups need a usable sid
    // or a name, and domain, everyone and owner kinds pass with any texts that fit.
    if (id.kind < TBS_SID_ACL_KIND_USER || id.kind > TBS_SID_ACL_KIND_ROLE || !texts_fit(id)) return false;
    if (id.kind == TBS_SID_ACL_KIND_ROLE) return !id.name.empty();
    if (id.kind == TBS_SID_ACL_KIND_USER || id.kind == TBS_SID_ACL_KIND_GROUP) return usable(&id.sid) || !id.name.empty();
    return true;
}

// A role-map principal must be a concrete identity; a role may not stand for another role.
bool valid_principal(const Id &id) { return id.kind != TBS_SID_ACL_KIND_ROLE && valid_entry_id(id); }

// Returns false when either copy fails; fields already set stay in out and are discarded with the
// whole record by the caller.
bool put_id(tbs_sid_acl_id_t &out, const Id &id) {
    out.kind = id.kind;
    out.sid = id.sid;
    out.domain = stg_strdup(id.domain.c_str());
    out.name = stg_strdup(id.name.c_str());
    return out.domain != nullptr && out.name != nullptr;
}

template <class T>
T *zeroed(size_t count) {
    // Zero-filled, so pointers not yet set are null while a record is only partly built.
    auto *block = static_cast<T *>(stg_malloc(count * sizeof(T)));
    if (block != nullptr) std::memset(static_cast<void *>(block), 0, count * sizeof(T));
    return block;
}

// A new C ACL holding entries, or null when memory runs out.
tbs_sid_acl_t *new_acl(const std::vector<Entry> &entries) {
    auto *acl = zeroed<tbs_sid_acl_t>(1);
    if (acl == nullptr) return nullptr;
    // An empty ACL has count 0 and a null entry array.
    if (entries.empty()) return acl;
    acl->entries = zeroed<tbs_sid_acl_entry_t>(entries.size());
    // Only the bare record exists at this point, so it is freed directly.
    if (acl->entries == nullptr) {
        stg_free(acl);
        return nullptr;
    }
    // Counted before filling so that a partial record frees cleanly.
    acl->count = static_cast<uint32_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        acl->entries[i].mask = entries[i].mask;
        if (!put_id(acl->entries[i].id, entries[i].id)) {
            // Any failed copy discards the whole record, so callers never receive a partial one.
            tbs_sid_acl_free(acl);
            return nullptr;
        }
    }
    return acl;
}

// Built the same way as new_acl; the policy is copied even when there are no bindings.
tbs_rolemap_acl_t *new_rolemap(tbs_dbid_t policy, const std::vector<Binding> &bindings) {
    auto *acl = zeroed<tbs_rolemap_acl_t>(1);
    if (acl == nullptr) return nullptr;
    acl->policy = policy;
    if (bindings.empty()) return acl;
    acl->bindings = zeroed<tbs_rolemap_binding_t>(bindings.size());
    if (acl->bindings == nullptr) {
        stg_free(acl);
        return nullptr;
    }
    acl->count = static_cast<uint32_t>(bindings.size());
    for (size_t i = 0; i < bindings.size(); ++i) {
        acl->bindings[i].role = stg_strdup(bindings[i].role.c_str());
        if (acl->bindings[i].role == nullptr || !put_id(acl->bindings[i].principal, bindings[i].principal)) {
            tbs_rolemap_acl_free(acl);
            return nullptr;
        }
    }
    return acl;
}

tbs_status_t store_acl(const std::vector<Entry> &entries, tbs_sid_acl_h_t *out) {
    // The size limit is checked before anything is allocated, and exceeding it is an argument
    // error rather than a memory error.
    if (entries.size() > TBS_SID_ACL_MAX_ENTRIES) return TBS_ST_INVALID_ARG;
    *out = new_acl(entries);
    return *out != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
}

tbs_status_t store_rolemap(tbs_dbid_t policy, const std::vector<Binding> &bindings, tbs_rolemap_acl_h_t *out) {
    if (bindings.size() > TBS_ROLEMAP_ACL_MAX_BINDINGS) return TBS_ST_INVALID_ARG;
    *out = new_rolemap(policy, bindings);
    return *out != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
}

// Runs body, turning an exhausted heap into 1062.
template <class Body>
tbs_status_t guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
}

// Maps one identity in place: 0, or the status that refuses it.
using IdMap = std::function<tbs_status_t(Id &)>;

// Maps every identity, then merges the results, so entries that map to the same identity fold into
// one with ORed masks. With drop false, the first refusal ends the call with that status and out
// stays null. With drop true, refused entries are skipped and counted. A null acl gives OK with a
// null out.
tbs_status_t map_entries(tbs_sid_acl_h_t acl, const IdMap &map, bool drop, tbs_sid_acl_h_t *out, uint32_t *dropped) {
    *out = nullptr;
    if (acl == nullptr) return TBS_ST_OK;
    std::vector<Entry> mapped;
    for (auto &entry : entries_of(acl)) {
        const tbs_status_t status = map(entry.id);
        if (status != TBS_ST_OK) {
            if (!drop) return status;
            if (dropped != nullptr) ++*dropped;
            continue;
        }
        merge(mapped, std::move(entry));
    }
    return store_acl(mapped, out);
}

// Role-map counterpart of map_entries: only principals are mapped, bindings that become identical
// collapse into one, and the policy is carried over.
tbs_status_t map_bindings(tbs_rolemap_acl_h_t acl, const IdMap &map, bool drop, tbs_rolemap_acl_h_t *out,
                          uint32_t *dropped) {
    *out = nullptr;
    if (acl == nullptr) return TBS_ST_OK;
    std::vector<Binding> mapped;
    for (auto &binding : bindings_of(acl)) {
        const tbs_status_t status = map(binding.principal);
        if (status != TBS_ST_OK) {
            if (!drop) return status;
            if (dropped != nullptr) ++*dropped;
            continue;
        }
        add_binding(mapped, std::move(binding));
    }
    return store_rolemap(acl->policy, mapped, out);
}

// Only users and groups carry sids to map; every other kind passes through unchanged.
bool carries_sid(uint32_t kind) { return kind == TBS_SID_ACL_KIND_USER || kind == TBS_SID_ACL_KIND_GROUP; }

IdMap proc_map(tbs_acl_sid_map_proc_t proc, void *context) {
    return [proc, context](Id &id) -> tbs_status_t {
        if (!carries_sid(id.kind)) return TBS_ST_OK;
        // The view points into id's own strings, so it is valid only for the duration of the
        // callback.
        tbs_sid_acl_id_t view{id.kind, id.domain.data(), id.name.data(), id.sid};
        credutl_sid_t mapped{};
        const tbs_status_t status = proc(context, &view, &mapped);
        // When the callback fails, id keeps its old sid.
        if (status == TBS_ST_OK) id.sid = mapped;
        return status;
    };
}

// The identity reset: users become the credentials' user, groups their primary group.
tbs_status_t reset_map(const credutl_sid_credentials_t *credentials, IdMap *map) {
    // Both sids must be usable before any entry is touched.
    if (credentials == nullptr || !usable(&credentials->user) || !usable(&credentials->group)) {
        return TBS_ST_INVALID_ARG;
    }
    *map = [credentials](Id &id) -> tbs_status_t {
        if (!carries_sid(id.kind)) return TBS_ST_OK;
        // All users get one sid and all groups another, so after merging the result holds at most
        // one user entry and one group entry.
        id.sid = id.kind == TBS_SID_ACL_KIND_USER ? credentials->user : credentials->group;
        char text[CREDUTL_SID_STR_SIZE];
        const tbs_status_t status = credutl_sid_to_str(&id.sid, text, sizeof text);
        if (status != TBS_ST_OK) return status;
        // The name becomes the SID text and the domain is cleared, so the entry still identifies
        // itself where sids are not compared.
        id.domain.clear();
        id.name = text;
        return TBS_ST_OK;
    };
    return TBS_ST_OK;
}

bool in_groups(const credutl_whole_credentials_t &caller, const credutl_sid_t &group) {
    if (credutl_sid_eq(&caller.group, &group)) return true;
    // Checks the primary group first, then the supplementary list; a null list counts as empty
    // whatever group_count says.
    for (uint32_t i = 0; i < caller.group_count && caller.groups != nullptr; ++i) {
        if (credutl_sid_eq(&caller.groups[i], &group)) return true;
    }
    return false;
}

bool entry_applies(const tbs_sid_acl_entry_t &entry, const credutl_whole_credentials_t &caller, std::string_view domain,
                   const credutl_sid_t *owner_user, const credutl_sid_t *owner_group) {
    const tbs_sid_acl_id_t &id = entry.id;
    // Domain entries apply only when a non-empty domain is supplied, owner entries only when that
    // owner sid is given and usable, and role entries and unknown kinds never apply.
    switch (id.kind) {
    case TBS_SID_ACL_KIND_USER:
        return usable(&id.sid) && credutl_sid_eq(&id.sid, &caller.user);
    case TBS_SID_ACL_KIND_GROUP:
        return usable(&id.sid) && in_groups(caller, id.sid);
    case TBS_SID_ACL_KIND_DOMAIN:
        return !domain.empty() && equal_ignoring_case(text_of(id.domain), domain);
    case TBS_SID_ACL_KIND_EVERYONE:
        return true;
    case TBS_SID_ACL_KIND_OWNER_USER:
        return usable(owner_user) && credutl_sid_eq(owner_user, &caller.user);
    case TBS_SID_ACL_KIND_OWNER_GROUP:
        return usable(owner_group) && in_groups(caller, *owner_group);
    default:
        return false;
    }
}

}  // namespace

// ---- identities ----

extern "C" int tbs_sid_acl_id_eq(const tbs_sid_acl_id_t *a, const tbs_sid_acl_id_t *b) {
    // Two null ids compare equal; a single null does not.
    if (a == nullptr || b == nullptr) return a == b;
    return same_identity(a->kind, text_of(a->domain), text_of(a->name), &a->sid, b->kind, text_of(b->domain),
                         text_of(b->name), &b->sid)
               ? 1
               : 0;
}

extern "C" void tbs_sid_acl_id_free(tbs_sid_acl_id_t *id) {
    if (id != nullptr) xdr_ez_free(reinterpret_cast<xdrproc_t>(xdr_tbs_sid_acl_id_t), id, 0);
}

// ---- SID ACLs ----

extern "C" tbs_status_t tbs_sid_acl_create(tbs_sid_acl_h_t *acl) {
    // An empty record: count 0 and no entry array.
    if (acl == nullptr) return TBS_ST_INVALID_ARG;
    *acl = zeroed<tbs_sid_acl_t>(1);
    return *acl != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
}

extern "C" tbs_status_t tbs_sid_acl_copy(tbs_sid_acl_h_t acl, tbs_sid_acl_h_t *copy) {
    if (copy == nullptr) return TBS_ST_INVALID_ARG;
    *copy = nullptr;
    // Copying a null ACL succeeds and yields null.
    if (acl == nullptr) return TBS_ST_OK;
    return guarded([&]() -> tbs_status_t { return store_acl(entries_of(acl), copy); });
}

extern "C" tbs_status_t tbs_sid_acl_free(tbs_sid_acl_h_t acl) {
    xdr_ez_free(reinterpret_cast<xdrproc_t>(xdr_tbs_sid_acl_h_t), &acl, 0);
    return TBS_ST_OK;
}

extern "C" int tbs_sid_acl_cmp_acl(tbs_sid_acl_h_t a, tbs_sid_acl_h_t b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (a->count != b->count) return 0;
    // Order does not matter: each entry of a needs an entry in b with the same identity and an
    // equal mask. Entries are unique by identity, so equal counts plus this inclusion mean the
    // sets are equal.
    for (uint32_t i = 0; i < a->count; ++i) {
        // A copy is probed, because find_entry writes the mask into its argument.
        tbs_sid_acl_entry_t probe = a->entries[i];
        if (tbs_sid_acl_find_entry(b, &probe) != TBS_ST_OK || probe.mask != a->entries[i].mask) return 0;
    }
    return 1;
}

extern "C" tbs_status_t tbs_sid_acl_find_entry(tbs_sid_acl_h_t acl, tbs_sid_acl_entry_t *entry) {
    if (entry == nullptr) return TBS_ST_INVALID_ARG;
    if (acl == nullptr) return TBS_ST_NOT_FOUND;
    for (uint32_t i = 0; i < acl->count; ++i) {
        // The identity is the search key; on a match the mask is copied into the caller's entry.
        if (tbs_sid_acl_id_eq(&acl->entries[i].id, &entry->id)) {
            entry->mask = acl->entries[i].mask;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_NOT_FOUND;
}

extern "C" tbs_status_t tbs_sid_acl_set_entry(tbs_sid_acl_h_t acl, const tbs_sid_acl_entry_t *entry) {
    if (acl == nullptr || entry == nullptr) return TBS_ST_INVALID_ARG;
    return guarded([&]() -> tbs_status_t {
        Id id = from_c(entry->id);
        // A rejected identity leaves acl untouched.
        if (!valid_entry_id(id)) return TBS_ST_INVALID_ARG;
        std::vector<Entry> entries = entries_of(acl);
        auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return same_id(e.id, id); });
        if (found != entries.end()) {
            // An existing identity has its mask replaced, not ORed as merge does.
            found->mask = entry->mask;
        } else {
            entries.push_back({std::move(id), entry->mask});
        }
        tbs_sid_acl_h_t fresh = nullptr;
        const tbs_status_t status = store_acl(entries, &fresh);
        if (status != TBS_ST_OK) return status;
        // Swapping contents keeps the caller's handle pointing at the same record, while fresh
        // takes the old contents and is then freed.
        std::swap(*acl, *fresh);
        tbs_sid_acl_free(fresh);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t tbs_sid_acl_replace_sid_ids(tbs_sid_acl_h_t acl, const credutl_sid_credentials_t *credentials,
                                                    tbs_sid_acl_h_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    return guarded([&]() -> tbs_status_t {
        IdMap map;
        const tbs_status_t status = reset_map(credentials, &map);
        // Every user and group entry is rewritten to the credentials' sids, and any failed
        // SID-to-text conversion fails the whole call.
        return status != TBS_ST_OK ? status : map_entries(acl, map, false, out, nullptr);
    });
}

extern "C" tbs_status_t tbs_sid_acl_map_ids(tbs_sid_acl_h_t acl, tbs_acl_sid_map_proc_t proc, void *context, int drop,
                                            tbs_sid_acl_h_t *out, uint32_t *dropped) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    // out is cleared before this check, so callers see null on every failure.
    if (proc == nullptr) return TBS_ST_INVALID_ARG;
    if (dropped != nullptr) *dropped = 0;
    return guarded([&]() -> tbs_status_t { return map_entries(acl, proc_map(proc, context), drop != 0, out, dropped); });
}

extern "C" tbs_acl_permission_set_t tbs_sid_acl_get_rights(tbs_sid_acl_h_t acl, const credutl_whole_credentials_t *caller,
                                                           const char *domain, const credutl_sid_t *owner_user,
                                                           const credutl_sid_t *owner_group) {
    // Rights are a union: each applicable entry ORs in its mask and nothing is subtracted.
    // Example: everyone with 0x1 plus one of the caller's groups with 0x4 gives 0x5. A null acl or
    // caller grants nothing.
    if (acl == nullptr || caller == nullptr) return 0;
    tbs_acl_permission_set_t rights = 0;
    for (uint32_t i = 0; i < acl->count; ++i) {
        if (entry_applies(acl->entries[i], *caller, text_of(domain), owner_user, owner_group)) {
            rights |= acl->entries[i].mask;
        }
    }
    return rights;
}

// ---- role maps ----

extern "C" tbs_status_t tbs_rolemap_acl_set_bindings(tbs_rolemap_acl_h_t *acl, uint32_t count,
                                                     const tbs_rolemap_binding_t *bindings) {
    // A zero count with null bindings is allowed and empties the map.
    if (acl == nullptr || (count > 0 && bindings == nullptr)) return TBS_ST_INVALID_ARG;
    // The limit applies to the count given, before duplicates are removed.
    if (count > TBS_ROLEMAP_ACL_MAX_BINDINGS) return TBS_ST_INVALID_ARG;
    return guarded([&]() -> tbs_status_t {
        std::vector<Binding> wanted;
        for (uint32_t i = 0; i < count; ++i) {
            Binding binding{std::string(text_of(bindings[i].role)), from_c(bindings[i].principal)};
            // Roles must be non-empty and within the name limit, and principals may not be roles.
            if (binding.role.empty() || binding.role.size() > TBS_SID_ACL_NAME_MAX || !valid_principal(binding.principal)) {
                return TBS_ST_INVALID_ARG;
            }
            add_binding(wanted, std::move(binding));
        }
        tbs_rolemap_acl_h_t fresh = nullptr;
        // A new map gets policy 0; an existing map keeps its policy and only its bindings are
        // replaced.
        const tbs_status_t status = store_rolemap(*acl != nullptr ? (*acl)->policy : 0, wanted, &fresh);
        if (status != TBS_ST_OK) return status;
        if (*acl == nullptr) {
            *acl = fresh;
        } else {
            std::swap(**acl, *fresh);
            tbs_rolemap_acl_free(fresh);
        }
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t tbs_rolemap_acl_generate_effective_acl(tbs_sid_acl_h_t template_acl, tbs_rolemap_acl_h_t rolemap,
                                                               tbs_sid_acl_h_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    // A null template gives a null result, not an empty ACL.
    if (template_acl == nullptr) return TBS_ST_OK;
    // Non-role entries pass through, and each role entry becomes one entry per principal bound to
    // that role; identical results merge with ORed masks. Example: role admin with 0x7, admin
    // bound to user alice, and a user alice entry with 0x8 give alice 0xF. A role with no binding,
    // or a null role map, contributes nothing.
    return guarded([&]() -> tbs_status_t {
        const std::vector<Binding> bindings = bindings_of(rolemap);
        std::vector<Entry> effective;
        for (auto &entry : entries_of(template_acl)) {
            if (entry.id.kind != TBS_SID_ACL_KIND_ROLE) {
                merge(effective, std::move(entry));
                continue;
            }
            for (const auto &binding : bindings) {
                // Role names must match exactly, case included.
                if (binding.role == entry.id.name) merge(effective, {binding.principal, entry.mask});
            }
        }
        return store_acl(effective, out);
    });
}

extern "C" tbs_status_t tbs_rolemap_acl_replace_sid_ids(tbs_rolemap_acl_h_t acl,
                                                        const credutl_sid_credentials_t *credentials,
                                                        tbs_rolemap_acl_h_t *out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    return guarded([&]() -> tbs_status_t {
        IdMap map;
        const tbs_status_t status = reset_map(credentials, &map);
        return status != TBS_ST_OK ? status : map_bindings(acl, map, false, out, nullptr);
    });
}

extern "C" tbs_status_t tbs_rolemap_acl_map_ids(tbs_rolemap_acl_h_t acl, tbs_acl_sid_map_proc_t proc, void *context,
                                                int drop, tbs_rolemap_acl_h_t *out, uint32_t *dropped) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    if (proc == nullptr) return TBS_ST_INVALID_ARG;
    if (dropped != nullptr) *dropped = 0;
    return guarded([&]() -> tbs_status_t { return map_bindings(acl, proc_map(proc, context), drop != 0, out, dropped); });
}

// Only principals are searched; role names are not.
extern "C" int tbs_rolemap_contains_id(tbs_rolemap_acl_h_t acl, const tbs_sid_acl_id_t *id) {
    if (acl == nullptr || id == nullptr) return 0;
    for (uint32_t i = 0; i < acl->count; ++i) {
        if (tbs_sid_acl_id_eq(&acl->bindings[i].principal, id)) return 1;
    }
    return 0;
}

extern "C" int tbs_rolemap_acl_cmp(tbs_rolemap_acl_h_t a, tbs_rolemap_acl_h_t b) {
    if (a == nullptr || b == nullptr) return a == b;
    // The policies must match as well as the bindings.
    if (a->policy != b->policy || a->count != b->count) return 0;
    // Bindings are kept unique, so equal counts and inclusion mean equal sets.
    for (uint32_t i = 0; i < a->count; ++i) {
        const tbs_rolemap_binding_t &wanted = a->bindings[i];
        bool found = false;
        for (uint32_t j = 0; j < b->count && !found; ++j) {
            // Role names compare case-sensitively.
            found = text_of(wanted.role) == text_of(b->bindings[j].role) &&
                    tbs_sid_acl_id_eq(&wanted.principal, &b->bindings[j].principal);
        }
        if (!found) return 0;
    }
    return 1;
}

extern "C" tbs_status_t tbs_rolemap_acl_free(tbs_rolemap_acl_h_t acl) {
    xdr_ez_free(reinterpret_cast<xdrproc_t>(xdr_tbs_rolemap_acl_h_t), &acl, 0);
    return TBS_ST_OK;
}

extern "C" int tbs_acl_add_and_check_perms(tbs_acl_permission_set_t wanted, tbs_acl_permission_set_t set) {
    // True when every wanted bit is in set: wanted 0x6 gives 1 with set 0x7 and 0 with set 0x5,
    // and wanted 0 always gives 1.
    return (set & wanted) == wanted;
}

// ---- the editors' generic ACL ----

struct tbs_acl_h_t_struct {
    // The editors' entry holds identity texts and a mask but no sid, so identities compare by name
    // and domain only.
    struct Item {
        uint32_t kind;
        std::string domain;
        std::string name;
        tbs_acl_permission_set_t mask;
    };
    std::vector<Item> items;
    // What tbs_acl_next_entry hands out; rebuilt after every change.
    std::vector<tbs_acl_entry_t> views;

    // views holds c_str pointers into items, and any change to items can move those strings, so
    // views must be rebuilt before anyone reads them.
    void refresh() {
        views.clear();
        for (const auto &item : items) views.push_back({item.kind, item.domain.c_str(), item.name.c_str(), item.mask});
    }

    std::vector<Item>::iterator find(const tbs_acl_entry_t &entry) {
        return std::find_if(items.begin(), items.end(), [&](const Item &item) {
            // Null sids make same_identity compare users and groups by non-empty name and domain.
            return same_identity(item.kind, item.domain, item.name, nullptr, entry.kind, text_of(entry.domain),
                                 text_of(entry.name), nullptr);
        });
    }
};

// Returns null instead of throwing when allocation fails.
extern "C" tbs_acl_h_t_struct *tbs_acl_create(void) { return new (std::nothrow) tbs_acl_h_t_struct; }

extern "C" uint32_t tbs_acl_num_entries(const tbs_acl_h_t_struct *acl) {
    return acl != nullptr ? static_cast<uint32_t>(acl->items.size()) : 0;
}

extern "C" const tbs_acl_entry_t *tbs_acl_next_entry(const tbs_acl_h_t_struct *acl, uint32_t *cursor) {
    if (acl == nullptr || cursor == nullptr || *cursor >= acl->views.size()) return nullptr;
    // Callers start *cursor at 0; each call returns one entry and advances the cursor, and null
    // marks the end. A returned pointer stays valid only until the next set or remove.
    return &acl->views[(*cursor)++];
}

extern "C" tbs_status_t tbs_acl_set_entry(tbs_acl_h_t_struct *acl, const tbs_acl_entry_t *entry,
                                          tbs_acl_permission_set_t mask) {
    if (acl == nullptr || entry == nullptr) return TBS_ST_INVALID_ARG;
    return guarded([&]() -> tbs_status_t {
        // No sid is carried, but validation still applies the kind and length rules.
        Id id{entry->kind, std::string(text_of(entry->domain)), std::string(text_of(entry->name)), {}};
        if (!valid_entry_id(id)) return TBS_ST_INVALID_ARG;
        auto found = acl->find(*entry);
        if (found != acl->items.end()) {
            found->mask = mask;
        } else {
            // The entry limit applies only to new identities; updating an existing one is not
            // limited.
            if (acl->items.size() >= TBS_SID_ACL_MAX_ENTRIES) return TBS_ST_INVALID_ARG;
            acl->items.push_back({id.kind, std::move(id.domain), std::move(id.name), mask});
        }
        acl->refresh();
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t tbs_acl_remove_entry(tbs_acl_h_t_struct *acl, const tbs_acl_entry_t *entry) {
    if (acl == nullptr || entry == nullptr) return TBS_ST_INVALID_ARG;
    auto found = acl->find(*entry);
    if (found == acl->items.end()) return TBS_ST_NOT_FOUND;
    // Erasing shifts the later items, which is why views are rebuilt.
    acl->items.erase(found);
    return guarded([&]() -> tbs_status_t {
        acl->refresh();
        return TBS_ST_OK;
    });
}

extern "C" void tbs_acl_free(tbs_acl_h_t_struct **acl) {
    if (acl == nullptr) return;
    // Deleting null is a no-op; the caller's pointer is nulled afterwards.
    delete *acl;
    *acl = nullptr;
}
