// The process's logon session and the in-memory list of registered logon credentials.
#include "ntcompatlib/nt_logon.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// A copy of the credential list taken when the scan starts, so later adds do not disturb it and
// stepping through it needs no lock; next is the index of the entry handed out next.
struct ntlogon_cred_scan {
    std::vector<ntlogon_cred_entry_t> entries;
    size_t next = 0;
};

namespace {

struct LogonList {
    std::mutex lock;
    std::vector<ntlogon_cred_entry_t> entries;
};

// Built once on first use and never deleted, so no destructor runs for it at exit.
LogonList &logons() {
    static LogonList *list = new LogonList;
    return *list;
}

}  // namespace

extern "C" {

uint64_t nt_get_logon_luid(void) {
    const pid_t session = getsid(0);
    // For example, session 4321 gives logon 4321, while euid 1000 in the fallback case gives
    // 0x1000003E8.
    if (session > 0) return static_cast<uint64_t>(session);
    // The session leader lies outside this process's pid namespace (a container): the logon is
    // the user's there, numbered above every session id so that the two never meet.
    return (uint64_t{1} << 32) | geteuid();
}

void *nt_get_impersonation_token(void) { return nullptr; }

tbs_status_t nt_get_user_sid(credutl_sid_t *out) {
    if (out == nullptr) return TBS_ST_FAILED;
    credutl_uid_to_sid(geteuid(), out);
    return TBS_ST_OK;
}

// Keeps at most one entry per user SID: a second add for the same user overwrites that entry's
// credentials, rights and tick in place.
tbs_status_t ntlogon_cred_add_entry(const credutl_sid_credentials_t *credentials, uint32_t rights, uint32_t tick) {
    if (credentials == nullptr) return TBS_ST_INVALID_ARG;
    LogonList &list = logons();
    std::lock_guard guard(list.lock);
    const ntlogon_cred_entry_t entry{*credentials, rights, tick};
    for (ntlogon_cred_entry_t &kept : list.entries) {
        if (credutl_sid_eq(&kept.credentials.user, &credentials->user)) {
            kept = entry;
            return TBS_ST_OK;
        }
    }
    // The bad_alloc from push_back becomes a status code so that no exception leaves the extern
    // "C" function.
    try {
        list.entries.push_back(entry);
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    return TBS_ST_OK;
}

// Copies the whole list under the lock into a new scan that the caller must release with
// ntlogon_cred_end_scan; *scan stays null on failure.
tbs_status_t ntlogon_cred_start_scan(ntlogon_cred_scan_t **scan) {
    if (scan == nullptr) return TBS_ST_INVALID_ARG;
    *scan = nullptr;
    LogonList &list = logons();
    std::lock_guard guard(list.lock);
    try {
        *scan = new ntlogon_cred_scan{list.entries, 0};
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    return TBS_ST_OK;
}

tbs_status_t ntlogon_cred_next_entry(ntlogon_cred_scan_t *scan, ntlogon_cred_entry_t *entry) {
    if (scan == nullptr || entry == nullptr) return TBS_ST_INVALID_ARG;
    // Once past the last entry, every further call returns TBS_ST_NOT_FOUND without advancing.
    if (scan->next >= scan->entries.size()) return TBS_ST_NOT_FOUND;
    *entry = scan->entries[scan->next++];
    return TBS_ST_OK;
}

void ntlogon_cred_end_scan(ntlogon_cred_scan_t *scan) { delete scan; }

tbs_status_t nt_get_domain_name(char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return TBS_ST_INVALID_ARG;
    const char *domain = credutl_get_domain();
    // A null domain is treated as an empty string, so it succeeds for any size of at least 1; a
    // 5-character domain needs size 6.
    const size_t length = domain != nullptr ? std::strlen(domain) : 0;
    if (length >= size) {
        buffer[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(buffer, domain != nullptr ? domain : "", length + 1);
    return TBS_ST_OK;
}

}  // extern "C"
