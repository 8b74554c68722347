// Text forms of ACLs: principal texts, permission sets and the dump printers.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_acl.h"

namespace {

// One row of the kind table, used both to parse and to print principal texts.
struct KindWord {
    const char *word;
    uint32_t kind;
    bool takes_name; // "word:..." rather than the word alone
};

// Parsing matches these words ignoring ASCII case, while printing uses the spelling here, so text
// read as "USER:alice" prints with "user".
constexpr KindWord kKindWords[] = {
    {"user", TBS_SID_ACL_KIND_USER, true},
    {"group", TBS_SID_ACL_KIND_GROUP, true},
    {"domain", TBS_SID_ACL_KIND_DOMAIN, true},
    {"everyone", TBS_SID_ACL_KIND_EVERYONE, false},
    {"Owner-User", TBS_SID_ACL_KIND_OWNER_USER, false},
    {"Owner-Group", TBS_SID_ACL_KIND_OWNER_GROUP, false},
    {"role", TBS_SID_ACL_KIND_ROLE, true},
};

// The same ASCII-only case folding as the ACL code.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Returns null when no word matches, which parse_id reports as an invalid argument.
const KindWord *kind_word(std::string_view word) {
    for (const auto &entry : kKindWords) {
        if (same_word(entry.word, word)) return &entry;
    }
    return nullptr;
}

// Returns null for a kind outside the table.
const KindWord *word_of_kind(uint32_t kind) {
    for (const auto &entry : kKindWords) {
        if (entry.kind == kind) return &entry;
    }
    return nullptr;
}

// Runs a reentrant database lookup, growing its buffer while it asks for more room.
template <class Lookup>
bool lookup_with_buffer(Lookup lookup) {
    // Starts at 4096 bytes and doubles on each ERANGE (8192, 16384, and so on) up to 1 MiB, where
    // a further ERANGE ends the loop as a failure. Any other error, or 0, ends it at once.
    std::vector<char> buffer(4096);
    for (;;) {
        const int error = lookup(buffer);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A lookup that finds no entry still returns 0, so callers must also check the result
        // pointer.
        return error == 0;
    }
}

// Needs at least one character after "S-", so a bare "S-" is looked up as an account name.
bool looks_like_sid(const std::string &name) { return name.size() > 2 && name.compare(0, 2, "S-") == 0; }

std::optional<credutl_sid_t> account_sid(uint32_t kind, const std::string &name) {
    credutl_sid_t sid{};
    // SID texts skip the account databases, and an unparsable one fails without any lookup.
    if (looks_like_sid(name)) {
        if (credutl_str_to_sid(name.c_str(), &sid) != TBS_ST_OK) return std::nullopt;
        return sid;
    }
    bool found = false;
    // Only users go to the password database; any other kind is looked up as a group.
    if (kind == TBS_SID_ACL_KIND_USER) {
        struct passwd entry {};
        struct passwd *result = nullptr;
        const bool ok = lookup_with_buffer([&](std::vector<char> &buffer) {
            return getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result);
        });
        if (ok && result != nullptr) {
            credutl_uid_to_sid(result->pw_uid, &sid);
            found = true;
        }
    } else {
        struct group entry {};
        struct group *result = nullptr;
        const bool ok = lookup_with_buffer([&](std::vector<char> &buffer) {
            return getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result);
        });
        if (ok && result != nullptr) {
            credutl_gid_to_sid(result->gr_gid, &sid);
            found = true;
        }
    }
    if (!found) return std::nullopt;
    return sid;
}

tbs_status_t parse_id(std::string_view text, tbs_sid_acl_id_t *out) {
    // The kind word ends at the first colon; without a colon the whole text is the word and rest
    // is empty.
    const size_t colon = text.find(':');
    const KindWord *word = kind_word(text.substr(0, colon));
    if (word == nullptr) return TBS_ST_INVALID_ARG;
    const std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    // Rejects a named kind with nothing after the colon, and a bare kind such as everyone followed
    // by text.
    if (word->takes_name == rest.empty()) return TBS_ST_INVALID_ARG;

    std::string domain;
    std::string name;
    credutl_sid_t sid = CREDUTL_SID_NOBODY;
    switch (word->kind) {
    case TBS_SID_ACL_KIND_USER:
    case TBS_SID_ACL_KIND_GROUP: {
        // The domain ends at the last backslash, so "a\b\c" gives domain "a\b" and name "c";
        // without a backslash the domain stays empty.
        const size_t separator = rest.rfind('\\');
        if (separator != std::string_view::npos) domain = rest.substr(0, separator);
        name = rest.substr(separator == std::string_view::npos ? 0 : separator + 1);
        // A text ending in a backslash leaves an empty name and is rejected.
        if (name.empty()) return TBS_ST_INVALID_ARG;
        break;
    }
    case TBS_SID_ACL_KIND_DOMAIN:
        domain = rest;
        break;
    case TBS_SID_ACL_KIND_ROLE:
        name = rest;
        break;
    default:
        break;
    }
    if (domain.size() > TBS_SID_ACL_DOMAIN_MAX || name.size() > TBS_SID_ACL_NAME_MAX) return TBS_ST_INVALID_ARG;
    if (word->kind == TBS_SID_ACL_KIND_USER || word->kind == TBS_SID_ACL_KIND_GROUP) {
        // The account is looked up by name alone; the domain is kept only as text.
        const std::optional<credutl_sid_t> found = account_sid(word->kind, name);
        // A malformed SID text is an argument error, and an unknown account name is reported as
        // not found.
        if (!found) return looks_like_sid(name) ? TBS_ST_INVALID_ARG : TBS_ST_NOT_FOUND;
        sid = *found;
    }

    // out is written only after both copies succeed, so every failure leaves it untouched.
    char *domain_copy = stg_strdup(domain.c_str());
    char *name_copy = stg_strdup(name.c_str());
    if (domain_copy == nullptr || name_copy == nullptr) {
        stg_free(domain_copy);
        stg_free(name_copy);
        return TBS_ST_NO_MEMORY;
    }
    *out = tbs_sid_acl_id_t{word->kind, domain_copy, name_copy, sid};
    return TBS_ST_OK;
}

std::string sid_text(const credutl_sid_t &sid) {
    char text[CREDUTL_SID_STR_SIZE];
    // Falls back to a fixed marker when the sid cannot be converted.
    return credutl_sid_to_str(&sid, text, sizeof text) == TBS_ST_OK ? std::string(text) : std::string("<bad SID>");
}

// The principal text tbs_sid_acl_utl_id_from_str reads, with the SID of users and groups.
std::string principal_text(const tbs_sid_acl_id_t &id) {
    const std::string domain = id.domain != nullptr ? id.domain : "";
    const std::string name = id.name != nullptr ? id.name : "";
    const KindWord *word = word_of_kind(id.kind);
    // Kinds outside the table print as their number.
    if (word == nullptr) return "kind " + std::to_string(id.kind);
    std::string text = word->word;
    switch (id.kind) {
    case TBS_SID_ACL_KIND_USER:
    case TBS_SID_ACL_KIND_GROUP:
        // A user or group with no name prints its SID text in the name's place.
        text += ":" + (domain.empty() ? "" : domain + "\\") + (name.empty() ? sid_text(id.sid) : name);
        if (credutl_sid_is_usable(&id.sid)) text += " (" + sid_text(id.sid) + ")";
        break;
    case TBS_SID_ACL_KIND_DOMAIN:
        text += ":" + domain;
        break;
    case TBS_SID_ACL_KIND_ROLE:
        text += ":" + name;
        break;
    default:
        break;
    }
    return text;
}

std::string perm_text(tbs_acl_permission_set_t set, const tbs_acl_perm_name_t *table, uint32_t count,
                      const tbs_acl_generic_map *map) {
    // Zero prints as "none" before the map is consulted, so a zero field in a map never matches.
    if (set == 0) return "none";
    if (map != nullptr) {
        // Generic names apply only on an exact match, checked in the order full, change, read.
        if (set == map->full) return "Full";
        if (set == map->change) return "Change";
        if (set == map->read) return "Read";
    }
    std::string text;
    tbs_acl_permission_set_t left = set;
    for (uint32_t i = 0; table != nullptr && i < count; ++i) {
        const tbs_acl_permission_set_t bits = table[i].bits;
        // A table row is named only when all its bits are set; rows may overlap, and each clears
        // its bits from what is left. Example: set 0x13 with rows read 0x1 and write 0x2 gives
        // "read,write,0x10".
        if (bits == 0 || (set & bits) != bits || table[i].name == nullptr) continue;
        if (!text.empty()) text += ",";
        text += table[i].name;
        left &= ~bits;
    }
    // Bits that no row names are shown in hex, where "%#x" adds the 0x prefix.
    if (left != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%#x", left);
        if (!text.empty()) text += ",";
        text += hex;
    }
    return text;
}

void print_line(const std::string &line) { imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%s\n", line.c_str()); }

}  // namespace

extern "C" tbs_status_t tbs_sid_acl_utl_id_from_str(const char *text, tbs_sid_acl_id_t *out) {
    if (text == nullptr || out == nullptr) return TBS_ST_INVALID_ARG;
    try {
        return parse_id(text, out);
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
}

extern "C" const char *tbs_acl_utl_perm_set_to_str(tbs_acl_permission_set_t set, const tbs_acl_perm_name_t *table,
                                                   uint32_t count, const tbs_acl_generic_map *map) {
    // The returned text lives in a per-thread buffer and is valid until this thread's next call;
    // on allocation failure it is the empty string.
    thread_local std::string text;
    try {
        text = perm_text(set, table, count, map);
    } catch (const std::bad_alloc &) {
        text.clear();
    }
    return text.c_str();
}

extern "C" tbs_status_t tbs_sid_acl_utl_print(tbs_sid_acl_h_t acl, const tbs_acl_perm_name_t *table, uint32_t count) {
    // A null table is allowed only with count 0.
    if (table == nullptr && count > 0) return TBS_ST_INVALID_ARG;
    try {
        if (acl == nullptr) {
            print_line("  <no ACL>");
            return TBS_ST_OK;
        }
        if (acl->count == 0) print_line("  <no entries>");
        for (uint32_t i = 0; i < acl->count; ++i) {
            const tbs_sid_acl_entry_t &entry = acl->entries[i];
            // Masks print by table names and hex only; no generic map is used.
            print_line("  " + principal_text(entry.id) + ": " + perm_text(entry.mask, table, count, nullptr));
        }
        return TBS_ST_OK;
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
}

extern "C" tbs_status_t tbs_rolemap_acl_utl_print(tbs_rolemap_acl_h_t acl) {
    try {
        if (acl == nullptr) {
            print_line("  <no role map>");
            return TBS_ST_OK;
        }
        // The policy number prints before the bindings.
        print_line("  policy: " + std::to_string(acl->policy));
        if (acl->count == 0) print_line("  <no bindings>");
        for (uint32_t i = 0; i < acl->count; ++i) {
            const tbs_rolemap_binding_t &binding = acl->bindings[i];
            print_line(std::string("  role ") + (binding.role != nullptr ? binding.role : "") + ": " +
                       principal_text(binding.principal));
        }
        return TBS_ST_OK;
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
}
