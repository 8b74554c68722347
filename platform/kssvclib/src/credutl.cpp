/*
 * Builds and compares SIDs for POSIX user and group ids, gathers the calling process's credentials
 * in two forms, and encodes them for RPC. A SID is a revision byte, a sub-authority count, a
 * 48-bit big-endian authority and 32-bit little-endian sub-authorities. Users become authority 22
 * with sub-authorities 1 and the uid; groups get 2 and the gid. The sid form keeps groups in a
 * fixed array; the whole form keeps them in a heap array that the record owns and
 * credutl_free_whole_credentials releases. Privilege means uid 0 or membership of the group named
 * by admin_group in config/host, unless an override is set.
 */
#include <rpc/rpc.h>

#include <grp.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/credutl.h"
#include "kssvclib/ks_home.h"

namespace {

constexpr unsigned char sid_revision = 1;
constexpr uint64_t posix_authority = 22;
constexpr uint32_t user_kind = 1;
constexpr uint32_t group_kind = 2;
constexpr uint32_t nobody_id = 65534;
constexpr uint64_t max_authority = (uint64_t{1} << 48) - 1;

// Trace for uid 1000: bytes 01 02, then authority 00 00 00 00 00 16, then 01 00 00 00 and E8 03 00
// 00; bytes past the last sub-authority stay zero.
constexpr credutl_sid_t make_sid(uint64_t authority, std::initializer_list<uint32_t> sub_authorities) {
    credutl_sid_t sid{};
    sid.bytes[0] = sid_revision;
    sid.bytes[1] = static_cast<unsigned char>(sub_authorities.size());
    for (int i = 0; i < 6; ++i) {
        sid.bytes[2 + i] = static_cast<unsigned char>(authority >> (8 * (5 - i)));
    }
    int at = 8;
    for (uint32_t sub : sub_authorities) {
        for (int i = 0; i < 4; ++i) {
            sid.bytes[at + i] = static_cast<unsigned char>(sub >> (8 * i));
        }
        at += 4;
    }
    return sid;
}

uint64_t sid_authority(const credutl_sid_t &sid) {
    uint64_t authority = 0;
    for (int i = 0; i < 6; ++i) {
        authority = (authority << 8) | sid.bytes[2 + i];
    }
    return authority;
}

uint32_t sid_sub_authority(const credutl_sid_t &sid, int index) {
    const int at = 8 + 4 * index;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | sid.bytes[at + i];
    }
    return value;
}

// Header plus count sub-authorities, with the count byte clamped to
// CREDUTL_SID_MAX_SUB_AUTHORITIES.
size_t used_length(const credutl_sid_t &sid) {
    const int count = std::min<int>(sid.bytes[1], CREDUTL_SID_MAX_SUB_AUTHORITIES);
    return 8 + 4 * static_cast<size_t>(count);
}

bool sid_equal(const credutl_sid_t &a, const credutl_sid_t &b) {
    // Compares over the longer of the two used lengths, so SIDs whose counts differ compare
    // unequal even when their shared sub-authorities agree.
    return std::memcmp(a.bytes, b.bytes, std::max(used_length(a), used_length(b))) == 0;
}

// -1 means no override; 0 or 1 is the answer credutl_is_privileged gives without looking at
// credentials.
std::atomic<int> privileged_override{-1};

// The calling process's further groups, without the primary group and without repeats.
std::optional<std::vector<gid_t>> further_groups() {
    std::vector<gid_t> groups;
    // getgroups(0) sizes the list and a second call fills it; if the second call fails the list is
    // read again, at most three times in all. The result keeps first appearances in order: with
    // egid 100 and groups 100, 20, 20, 30 it is 20, 30.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int count = getgroups(0, nullptr);
        if (count < 0) {
            return std::nullopt;
        }
        groups.resize(static_cast<size_t>(count));
        const int got = getgroups(count, groups.data());
        if (got >= 0) {
            groups.resize(static_cast<size_t>(got));
            const gid_t primary = getegid();
            std::vector<gid_t> unique;
            for (gid_t gid : groups) {
                if (gid != primary && std::find(unique.begin(), unique.end(), gid) == unique.end()) {
                    unique.push_back(gid);
                }
            }
            return unique;
        }
        // The list changed between the two calls; ask again.
    }
    return std::nullopt;
}

// out is zeroed first, so any failure leaves no array. with_primary puts the effective group
// first: egid 100 with further groups 20, 30 gives 100, 20, 30. With no groups at all, groups
// stays null and group_count stays 0; otherwise the calloc'd array belongs to out.
tbs_status_t fill_whole(credutl_whole_credentials_t *out, bool with_primary) {
    std::memset(out, 0, sizeof *out);
    const std::optional<std::vector<gid_t>> groups = further_groups();
    if (!groups) {
        return TBS_ST_FAILED;
    }
    std::vector<gid_t> listed;
    if (with_primary) {
        listed.push_back(getegid());
    }
    listed.insert(listed.end(), groups->begin(), groups->end());
    credutl_uid_to_sid(geteuid(), &out->user);
    credutl_gid_to_sid(getegid(), &out->group);
    if (listed.empty()) {
        return TBS_ST_OK;
    }
    out->groups = static_cast<credutl_sid_t *>(std::calloc(listed.size(), sizeof(credutl_sid_t)));
    if (out->groups == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    for (size_t i = 0; i < listed.size(); ++i) {
        credutl_gid_to_sid(listed[i], &out->groups[i]);
    }
    out->group_count = static_cast<uint32_t>(listed.size());
    return TBS_ST_OK;
}

// The value of "admin_group=" in config/host, empty when absent.
std::string admin_group_name() {
    char name[256];
    // An empty name means there is no administrator group, so credutl_is_administrator answers 0.
    return ks_home_config_value("config/host", "admin_group", name, sizeof name) == 0 ? name : "";
}

std::optional<gid_t> group_id(const std::string &name) {
    // Starts at the size sysconf suggests, or 4096, and doubles on ERANGE while below 1 MiB; any
    // other error, or an unknown name, gives nullopt.
    long suggested = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    struct group entry {};
    struct group *found = nullptr;
    for (;;) {
        const int error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        return found->gr_gid;
    }
}

// Matches the primary group and each listed group; a null array counts as empty, whatever
// group_count says.
bool has_group_whole(const credutl_whole_credentials_t &credentials, const credutl_sid_t &group) {
    if (sid_equal(credentials.group, group)) {
        return true;
    }
    for (uint32_t i = 0; i < credentials.group_count && credentials.groups != nullptr; ++i) {
        if (sid_equal(credentials.groups[i], group)) {
            return true;
        }
    }
    return false;
}

// Accepts digits only, so signs and spaces fail. 20 digits is the most a 64-bit value needs;
// from_chars rejects overflow and limit caps the result, so "4294967296" fails against UINT32_MAX.
bool parse_number(std::string_view text, uint64_t limit, uint64_t *value) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size() && *value <= limit;
}

}  // namespace

extern "C" {

const credutl_sid_t credutl_sid_nobody_user = make_sid(posix_authority, {user_kind, nobody_id});
const credutl_sid_t credutl_sid_nobody_group = make_sid(posix_authority, {group_kind, nobody_id});
// Authority 0 with one sub-authority 0: set, but not usable.
const credutl_sid_t credutl_sid_dontcare = make_sid(0, {0});

int credutl_sid_is_set(const credutl_sid_t *sid) { return sid != nullptr && sid->bytes[1] != 0; }

// Usable needs at least two sub-authorities, the shape of every user and group SID built here.
int credutl_sid_is_usable(const credutl_sid_t *sid) { return sid != nullptr && sid->bytes[1] >= 2; }

// Two nulls are equal; a single null is unequal.
int credutl_sid_eq(const credutl_sid_t *a, const credutl_sid_t *b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return sid_equal(*a, *b) ? 1 : 0;
}

void credutl_uid_to_sid(uid_t uid, credutl_sid_t *out) {
    if (out != nullptr) {
        *out = make_sid(posix_authority, {user_kind, static_cast<uint32_t>(uid)});
    }
}

void credutl_gid_to_sid(gid_t gid, credutl_sid_t *out) {
    if (out != nullptr) {
        *out = make_sid(posix_authority, {group_kind, static_cast<uint32_t>(gid)});
    }
}

// The text form is S-1-, then the authority and each sub-authority in decimal: uid 1000 gives
// "S-1-22-1-1000". A wrong revision, or a count outside 1 to CREDUTL_SID_MAX_SUB_AUTHORITIES, is
// refused; TBS_ST_NAME_TOO_LONG means the text and its ending 0 do not fit.
tbs_status_t credutl_sid_to_str(const credutl_sid_t *sid, char *buffer, size_t size) {
    if (sid == nullptr || buffer == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    const int count = sid->bytes[1];
    if (sid->bytes[0] != sid_revision || count < 1 || count > CREDUTL_SID_MAX_SUB_AUTHORITIES) {
        return TBS_ST_INVALID_ARG;
    }
    std::string text = "S-1-" + std::to_string(sid_authority(*sid));
    for (int i = 0; i < count; ++i) {
        text += '-';
        text += std::to_string(sid_sub_authority(*sid, i));
    }
    if (text.size() + 1 > size) {
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return TBS_ST_OK;
}

tbs_status_t credutl_str_to_sid(const char *text, credutl_sid_t *out) {
    if (text == nullptr || out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::string_view rest(text);
    constexpr std::string_view prefix = "S-1-";
    if (rest.substr(0, prefix.size()) != prefix) {
        return TBS_ST_INVALID_ARG;
    }
    rest.remove_prefix(prefix.size());
    std::vector<std::string_view> parts;
    // Splits the rest at each "-", and the first part is the authority; an empty part, as in
    // "S-1-22--5", later fails parse_number.
    for (;;) {
        const size_t dash = rest.find('-');
        parts.push_back(rest.substr(0, dash));
        if (dash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dash + 1);
    }
    // "S-1-22" has no sub-authority and is refused.
    const size_t sub_count = parts.size() - 1;
    if (sub_count < 1 || sub_count > CREDUTL_SID_MAX_SUB_AUTHORITIES) {
        return TBS_ST_INVALID_ARG;
    }
    uint64_t authority = 0;
    if (!parse_number(parts[0], max_authority, &authority)) {
        return TBS_ST_INVALID_ARG;
    }
    // Built in a local record, so *out changes only on success.
    credutl_sid_t sid = make_sid(authority, {});
    sid.bytes[1] = static_cast<unsigned char>(sub_count);
    for (size_t i = 0; i < sub_count; ++i) {
        uint64_t sub = 0;
        if (!parse_number(parts[i + 1], UINT32_MAX, &sub)) {
            return TBS_ST_INVALID_ARG;
        }
        for (int b = 0; b < 4; ++b) {
            sid.bytes[8 + 4 * i + b] = static_cast<unsigned char>(sub >> (8 * b));
        }
    }
    *out = sid;
    return TBS_ST_OK;
}

// Both int arguments are ignored; the answer is always the SID of the effective uid.
tbs_status_t credutl_getusid(int, int, credutl_sid_t *out) {
    if (out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    credutl_uid_to_sid(geteuid(), out);
    return TBS_ST_OK;
}

tbs_status_t credutl_get_sid_credentials(credutl_sid_credentials_t *out) {
    if (out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::memset(out, 0, sizeof *out);
    const std::optional<std::vector<gid_t>> groups = further_groups();
    if (!groups) {
        return TBS_ST_FAILED;
    }
    credutl_uid_to_sid(geteuid(), &out->user);
    credutl_gid_to_sid(getegid(), &out->group);
    // Further groups beyond CREDUTL_MAX_SID_GROUPS are dropped without error; the primary group
    // sits in group, not in the array.
    const size_t count = std::min<size_t>(groups->size(), CREDUTL_MAX_SID_GROUPS);
    for (size_t i = 0; i < count; ++i) {
        credutl_gid_to_sid((*groups)[i], &out->groups[i]);
    }
    out->group_count = static_cast<uint32_t>(count);
    return TBS_ST_OK;
}

tbs_status_t credutl_get_whole_credentials(credutl_whole_credentials_t *out) {
    if (out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // Further groups only; the complete form below also lists the primary group first.
    return fill_whole(out, false);
}

tbs_status_t credutl_get_complete_whole_credentials(credutl_whole_credentials_t *out) {
    if (out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    return fill_whole(out, true);
}

void credutl_free_whole_credentials(credutl_whole_credentials_t *credentials) {
    if (credentials == nullptr) {
        return;
    }
    std::free(credentials->groups);
    credentials->groups = nullptr;
    credentials->group_count = 0;
}

// to is overwritten without freeing its previous array, so the caller releases that first. A null
// source array copies as zero groups; on allocation failure to is zeroed.
tbs_status_t credutl_copy_whole_credentials(const credutl_whole_credentials_t *from,
                                            credutl_whole_credentials_t *to) {
    if (from == nullptr || to == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    credutl_sid_t *groups = nullptr;
    const uint32_t count = from->groups != nullptr ? from->group_count : 0;
    if (count > 0) {
        groups = static_cast<credutl_sid_t *>(std::malloc(count * sizeof(credutl_sid_t)));
        if (groups == nullptr) {
            std::memset(to, 0, sizeof *to);
            return TBS_ST_NO_MEMORY;
        }
        std::memcpy(groups, from->groups, count * sizeof(credutl_sid_t));
    }
    to->user = from->user;
    to->group = from->group;
    to->group_count = count;
    to->groups = groups;
    return TBS_ST_OK;
}

// Returns 0 when equal and 1 otherwise; groups must match in the same order, and two nulls are
// equal.
int credutl_compare_whole_credentials(const credutl_whole_credentials_t *a, const credutl_whole_credentials_t *b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : 1;
    }
    const uint32_t a_count = a->groups != nullptr ? a->group_count : 0;
    const uint32_t b_count = b->groups != nullptr ? b->group_count : 0;
    if (!sid_equal(a->user, b->user) || !sid_equal(a->group, b->group) || a_count != b_count) {
        return 1;
    }
    for (uint32_t i = 0; i < a_count; ++i) {
        if (!sid_equal(a->groups[i], b->groups[i])) {
            return 1;
        }
    }
    return 0;
}

// The int argument is ignored. Groups past CREDUTL_MAX_SID_GROUPS are cut off, and the unused
// slots of out are zero.
tbs_status_t credutl_whole_credentials_to_sid(const credutl_whole_credentials_t *in, int,
                                              credutl_sid_credentials_t *out) {
    if (in == nullptr || out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    credutl_sid_credentials_t flat{};
    flat.user = in->user;
    flat.group = in->group;
    const uint32_t available = in->groups != nullptr ? in->group_count : 0;
    flat.group_count = std::min<uint32_t>(available, CREDUTL_MAX_SID_GROUPS);
    for (uint32_t i = 0; i < flat.group_count; ++i) {
        flat.groups[i] = in->groups[i];
    }
    *out = flat;
    return TBS_ST_OK;
}

tbs_status_t credutl_sid_credentials_to_whole(const credutl_sid_credentials_t *in, credutl_whole_credentials_t *out) {
    if (in == nullptr || out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // A count beyond the fixed array is refused rather than clamped; the copy then gets its own
    // heap array.
    if (in->group_count > CREDUTL_MAX_SID_GROUPS) {
        return TBS_ST_INVALID_ARG;
    }
    const credutl_whole_credentials_t view{in->user, in->group, in->group_count,
                                           const_cast<credutl_sid_t *>(in->groups)};
    return credutl_copy_whole_credentials(&view, out);
}

int credutl_has_user(const credutl_whole_credentials_t *credentials, const credutl_sid_t *user) {
    return credentials != nullptr && user != nullptr && sid_equal(credentials->user, *user);
}

int credutl_has_user_sid(const credutl_sid_credentials_t *credentials, const credutl_sid_t *user) {
    return credentials != nullptr && user != nullptr && sid_equal(credentials->user, *user);
}

int credutl_has_group_whole(const credutl_whole_credentials_t *credentials, const credutl_sid_t *group) {
    return credentials != nullptr && group != nullptr && has_group_whole(*credentials, *group);
}

int credutl_has_group_sid(const credutl_sid_credentials_t *credentials, const credutl_sid_t *group) {
    if (credentials == nullptr || group == nullptr) {
        return 0;
    }
    // A count beyond the array is clamped so the search stays inside it.
    const credutl_whole_credentials_t view{credentials->user, credentials->group,
                                           std::min<uint32_t>(credentials->group_count, CREDUTL_MAX_SID_GROUPS),
                                           const_cast<credutl_sid_t *>(credentials->groups)};
    return has_group_whole(view, *group);
}

// An override answers first. Null credentials mean the process's own, primary group included; uid
// 0 or administrator membership makes the answer 1. own is freed on every path; being
// zero-initialized, it holds an array only when it was fetched.
int credutl_is_privileged(const credutl_whole_credentials_t *credentials) {
    if (const int forced = privileged_override.load(); forced >= 0) {
        return forced;
    }
    credutl_whole_credentials_t own{};
    if (credentials == nullptr) {
        if (credutl_get_complete_whole_credentials(&own) != TBS_ST_OK) {
            credutl_free_whole_credentials(&own);
            return 0;
        }
        credentials = &own;
    }
    credutl_sid_t root{};
    credutl_uid_to_sid(0, &root);
    const bool privileged = sid_equal(credentials->user, root) || credutl_is_administrator(credentials) != 0;
    credutl_free_whole_credentials(&own);
    return privileged ? 1 : 0;
}

// Not affected by the override. Null credentials are fetched as in credutl_is_privileged; the
// answer is 0 when admin_group is unset or names no known group.
int credutl_is_administrator(const credutl_whole_credentials_t *credentials) {
    credutl_whole_credentials_t own{};
    if (credentials == nullptr) {
        if (credutl_get_complete_whole_credentials(&own) != TBS_ST_OK) {
            credutl_free_whole_credentials(&own);
            return 0;
        }
        credentials = &own;
    }
    bool member = false;
    const std::string name = admin_group_name();
    if (!name.empty()) {
        if (const std::optional<gid_t> gid = group_id(name)) {
            credutl_sid_t admin{};
            credutl_gid_to_sid(*gid, &admin);
            member = has_group_whole(*credentials, admin);
        }
    }
    credutl_free_whole_credentials(&own);
    return member ? 1 : 0;
}

// Drops the SID of gid 65534 (the id in credutl_sid_nobody_group), and that of the group named
// users when it exists. The other groups keep their order and the freed slots are zeroed: 20,
// 65534, 30 becomes 20, 30 with count 2.
void credutl_remove_well_known_groups(credutl_sid_credentials_t *credentials) {
    if (credentials == nullptr) return;
    std::vector<credutl_sid_t> well_known(1);
    credutl_gid_to_sid(65534, &well_known[0]);
    if (const std::optional<gid_t> users = group_id("users")) {
        well_known.emplace_back();
        credutl_gid_to_sid(*users, &well_known.back());
    }
    const uint32_t count = std::min<uint32_t>(credentials->group_count, CREDUTL_MAX_SID_GROUPS);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const credutl_sid_t &group = credentials->groups[i];
        const bool drop = std::any_of(well_known.begin(), well_known.end(),
                                      [&](const credutl_sid_t &sid) { return sid_equal(sid, group); });
        if (!drop) credentials->groups[kept++] = group;
    }
    for (uint32_t i = kept; i < count; ++i) credentials->groups[i] = credutl_sid_t{};
    credentials->group_count = kept;
}

// An unusable SID is refused. A group already listed returns TBS_ST_OK unchanged, and a full array
// returns TBS_ST_FAILED.
tbs_status_t credutl_add_group_sid_to_group_list(credutl_sid_credentials_t *credentials, const credutl_sid_t *group) {
    if (credentials == nullptr || group == nullptr || credutl_sid_is_usable(group) == 0) return TBS_ST_INVALID_ARG;
    const uint32_t count = std::min<uint32_t>(credentials->group_count, CREDUTL_MAX_SID_GROUPS);
    const credutl_sid_t *begin = credentials->groups;
    if (std::any_of(begin, begin + count, [&](const credutl_sid_t &listed) { return sid_equal(listed, *group); })) {
        return TBS_ST_OK;
    }
    if (count >= CREDUTL_MAX_SID_GROUPS) return TBS_ST_FAILED;
    credentials->groups[count] = *group;
    credentials->group_count = count + 1;
    return TBS_ST_OK;
}

// remove_if keeps the order of the remaining groups. Every copy of the group goes, the tail is
// zeroed, and an absent group leaves the list as it was.
tbs_status_t credutl_remove_group_sid_from_group_list(credutl_sid_credentials_t *credentials,
                                                      const credutl_sid_t *group) {
    if (credentials == nullptr || group == nullptr || credutl_sid_is_usable(group) == 0) return TBS_ST_INVALID_ARG;
    const uint32_t count = std::min<uint32_t>(credentials->group_count, CREDUTL_MAX_SID_GROUPS);
    credutl_sid_t *end = credentials->groups + count;
    credutl_sid_t *kept_end =
        std::remove_if(credentials->groups, end, [&](const credutl_sid_t &listed) { return sid_equal(listed, *group); });
    std::fill(kept_end, end, credutl_sid_t{});
    credentials->group_count = static_cast<uint32_t>(kept_end - credentials->groups);
    return TBS_ST_OK;
}

// A negative value clears the override; any other value is stored as 0 or 1, so 5 forces 1.
void credutl_set_privileged_override(int forced) { privileged_override.store(forced < 0 ? -1 : (forced != 0)); }

// Sends the CREDUTL_SID_SIZE bytes raw, with no field-by-field encoding.
bool_t xdr_credutl_sid_t(XDR *xdrs, credutl_sid_t *sid) {
    return xdr_opaque(xdrs, reinterpret_cast<char *>(sid->bytes), CREDUTL_SID_SIZE);
}

bool_t xdr_credutl_sid_credentials_t(XDR *xdrs, credutl_sid_credentials_t *credentials) {
    // The record holds no heap memory, so freeing has nothing to do.
    if (xdrs->x_op == XDR_FREE) {
        return TRUE;
    }
    if (!xdr_credutl_sid_t(xdrs, &credentials->user) || !xdr_credutl_sid_t(xdrs, &credentials->group)) {
        return FALSE;
    }
    uint32_t count = credentials->group_count;
    if (xdrs->x_op == XDR_ENCODE && count > CREDUTL_MAX_SID_GROUPS) {
        return FALSE;
    }
    // Decoding refuses a count beyond the fixed array before any slot is read.
    if (!xdr_u_int32_t(xdrs, &count) || count > CREDUTL_MAX_SID_GROUPS) {
        return FALSE;
    }
    // All CREDUTL_MAX_SID_GROUPS slots go on the wire, unused ones encoded as zero SIDs, so the
    // encoded size is fixed; decoding reads every slot and then zeroes those past count.
    for (uint32_t i = 0; i < CREDUTL_MAX_SID_GROUPS; ++i) {
        if (xdrs->x_op == XDR_ENCODE && i >= count) {
            credutl_sid_t unused{};
            if (!xdr_credutl_sid_t(xdrs, &unused)) {
                return FALSE;
            }
        } else if (!xdr_credutl_sid_t(xdrs, &credentials->groups[i])) {
            return FALSE;
        }
    }
    if (xdrs->x_op == XDR_DECODE) {
        credutl_sid_t zero{};
        std::fill(credentials->groups + count, credentials->groups + CREDUTL_MAX_SID_GROUPS, zero);
        credentials->group_count = count;
    }
    return TRUE;
}

bool_t xdr_credutl_whole_credentials_t(XDR *xdrs, credutl_whole_credentials_t *credentials) {
    // Under XDR_FREE the SIDs are skipped and only the array goes to xdr_array, which releases it;
    // the record then ends with a null array and count 0.
    if (xdrs->x_op != XDR_FREE &&
        (!xdr_credutl_sid_t(xdrs, &credentials->user) || !xdr_credutl_sid_t(xdrs, &credentials->group))) {
        return FALSE;
    }
    char *array = reinterpret_cast<char *>(credentials->groups);
    u_int count = credentials->group_count;
    if (xdrs->x_op == XDR_DECODE) {
        // Always a fresh array: a preset pointer says nothing about its room.
        array = nullptr;
        count = 0;
    }
    // Allows at most CREDUTL_MAX_WHOLE_GROUPS groups; when decoding, xdr_array allocates the
    // array, which then belongs to the record.
    const bool_t ok = xdr_array(xdrs, &array, &count, CREDUTL_MAX_WHOLE_GROUPS, sizeof(credutl_sid_t),
                                reinterpret_cast<xdrproc_t>(xdr_credutl_sid_t));
    credentials->groups = reinterpret_cast<credutl_sid_t *>(array);
    // A null array forces count 0.
    credentials->group_count = array != nullptr ? count : 0;
    return ok;
}

}  // extern "C"
