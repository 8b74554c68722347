// User and group names to SIDs and back, through the host's user and group databases.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/credutl.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"

namespace {

// Status for a name or SID that cannot be resolved.
constexpr int kUnknown = 2;

// The POSIX id of "S-1-22-<kind>-<id>"; false for any other SID.
bool posix_id(const credutl_sid_t &sid, uint32_t kind, uint32_t *id) {
    // Compares the SID's text form; for kind 1, "S-1-22-1-500" gives 500.
    char text[CREDUTL_SID_STR_SIZE];
    if (credutl_sid_to_str(&sid, text, sizeof text) != 0) return false;
    const std::string prefix = "S-1-22-" + std::to_string(kind) + "-";
    // The prefix ends in a dash, so kind 1 does not match "S-1-22-10-…".
    if (std::strncmp(text, prefix.c_str(), prefix.size()) != 0) return false;
    unsigned long value = 0;
    // Refuses ids that are not decimal or do not fit in 32 bits.
    if (strutl_strtoul(text + prefix.size(), 10, &value) != 0 || value > 0xffffffffUL) return false;
    *id = static_cast<uint32_t>(value);
    return true;
}

int name_to_sid(const char *name, int lookup, credutl_sid_t *sid, bool user) {
    // Null arguments give 1072.
    if (name == nullptr || sid == nullptr) return 1072;
    // Text that begins with "S-" is parsed as a SID string and never looked up as a name.
    if (std::strncmp(name, "S-", 2) == 0) return credutl_str_to_sid(name, sid) == 0 ? 0 : kUnknown;
    // With lookup zero, only SID text is accepted; an empty name is never looked up.
    if (!lookup || *name == '\0') return kUnknown;
    // A fixed 16 KiB scratch buffer; an entry that needs more makes the lookup fail, which reports
    // kUnknown.
    std::vector<char> scratch(16384);
    if (user) {
        struct passwd entry {};
        struct passwd *found = nullptr;
        if (getpwnam_r(name, &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr) return kUnknown;
        credutl_uid_to_sid(found->pw_uid, sid);
    } else {
        struct group entry {};
        struct group *found = nullptr;
        if (getgrnam_r(name, &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr) return kUnknown;
        credutl_gid_to_sid(found->gr_gid, sid);
    }
    return 0;
}

int sid_to_name(const credutl_sid_t *sid, int form, size_t size, char *buffer, bool user) {
    // form picks the fallback when no name is found: 1 gives none, 2 the decimal POSIX id, 3 the
    // SID string.
    if (sid == nullptr || buffer == nullptr || form < 1 || form > 3) return 1072;
    std::string name;
    uint32_t id = 0;
    // Kind 1 is for users and 2 for groups, so a group SID never resolves through the user
    // database.
    const bool posix = posix_id(*sid, user ? 1 : 2, &id);
    if (posix) {
        std::vector<char> scratch(16384);
        if (user) {
            struct passwd entry {};
            struct passwd *found = nullptr;
            if (getpwuid_r(id, &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr) name = found->pw_name;
        } else {
            struct group entry {};
            struct group *found = nullptr;
            if (getgrgid_r(id, &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr) name = found->gr_name;
        }
    }
    if (name.empty()) {
        if (form == 1) {
            // Form 1 leaves an empty buffer and reports unknown.
            if (size > 0) buffer[0] = '\0';
            return kUnknown;
        }
        // For a POSIX SID, form 2 writes the id, such as "1234"; a SID of another kind falls
        // through to its SID string.
        if (form == 2 && posix) {
            name = std::to_string(id);
        } else {
            char text[CREDUTL_SID_STR_SIZE];
            if (credutl_sid_to_str(sid, text, sizeof text) != 0) {
                if (size > 0) buffer[0] = '\0';
                return kUnknown;
            }
            name = text;
        }
    }
    // 1084 when the result does not fit in buffer.
    return strutl_cpy_buf(size, buffer, name.c_str()) == 0 ? 0 : 1084;
}

}  // namespace

extern "C" int sysutl_user_to_usid(const char *name, int lookup, credutl_sid_t *sid) {
    return name_to_sid(name, lookup, sid, true);
}

extern "C" int sysutl_group_to_gsid(const char *name, int lookup, credutl_sid_t *sid) {
    return name_to_sid(name, lookup, sid, false);
}

extern "C" int sysutl_usid_to_user(const credutl_sid_t *sid, int form, size_t size, char *buffer) {
    return sid_to_name(sid, form, size, buffer, true);
}

extern "C" int sysutl_gsid_to_group(const credutl_sid_t *sid, int form, size_t size, char *buffer) {
    return sid_to_name(sid, form, size, buffer, false);
}

extern "C" const credutl_sid_t *sysutl_myusid(void) {
    // Computed once from the effective uid at the first call; every call returns the same address.
    static const credutl_sid_t sid = [] {
        credutl_sid_t made{};
        credutl_uid_to_sid(geteuid(), &made);
        return made;
    }();
    return &sid;
}

extern "C" const credutl_sid_t *sysutl_mygsid(void) {
    static const credutl_sid_t sid = [] {
        credutl_sid_t made{};
        credutl_gid_to_sid(getegid(), &made);
        return made;
    }();
    return &sid;
}
