// The request-for-mastership ACL of a replica, kept in a file of the home.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fkadmlib/fkadmlib.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_ids.h"

// The replica name checked by fkadm_get_handle, and a copy of its oid. get_acl and set_acl refuse
// any other oid.
struct fkadm_handle {
    std::string replica;
    tbs_oid_t oid;
};

// Holds a copy of the replica name. The ACL and app-perms calls ignore this object.
struct fkadm_rfm_handle {
    std::string replica;
};

namespace {

// Process-wide counts, each raised by one make, free or call and read by fkadm_get_counts. They
// are atomic so concurrent callers do not lose increments.
std::atomic<uint32_t> g_handles_made{0};
std::atomic<uint32_t> g_handles_freed{0};
std::atomic<uint32_t> g_rfm_made{0};
std::atomic<uint32_t> g_rfm_freed{0};
std::atomic<uint32_t> g_perm_reads{0};
std::atomic<uint32_t> g_acl_writes{0};

// The name becomes part of fkadm/<name>.acl, so rejecting "", ".", ".." and any separator keeps it
// to one file in that folder. name must not be null; fkadm_get_handle checks that first.
bool names_a_file(const char *name) {
    const std::string text = name;
    return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\") == std::string::npos;
}

// $HELVANE_HOME/fkadm/<replica>.acl, or "" when it does not fit.
std::string acl_path(const fkadm_handle &handle) {
    // Callers turn the empty result into 1055.
    char path[4096];
    const std::string relative = std::string(FKADM_DIR) + "/" + handle.replica + ".acl";
    return ks_home_path(path, sizeof path, relative.c_str()) == 0 ? std::string(path) : std::string();
}

// The status of the first "set_acl" line with a non-zero status, its message printed.
tbs_status_t scripted_write_failure() {
    // Returns 0 when the script path cannot be built or the file cannot be opened, because the
    // loop then never runs. Lines with another keyword, an unparsable status or status 0 are
    // skipped. For "set_acl 0\nset_acl 1001 Refused." the second line prints "Refused." and
    // returns 1001.
    char path[4096];
    if (ks_home_path(path, sizeof path, FKADM_SCRIPT) != 0) return TBS_ST_OK;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword;
        long status = 0;
        if (!(words >> keyword) || keyword != "set_acl" || !(words >> status) || status == 0) continue;
        std::string message;
        std::getline(words >> std::ws, message);
        if (!message.empty()) imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s\n", message.c_str());
        return static_cast<tbs_status_t>(status);
    }
    return TBS_ST_OK;
}

bool same_replica(const fkadm_handle &handle, const tbs_oid_t &oid) { return tbs_oid_eq(&handle.oid, &oid) != 0; }

// A null text counts as storable and is written as an empty field.
bool storable(const char *text) { return text == nullptr || std::string(text).find_first_of("\t\r\n") == std::string::npos; }

// Always gives at least one field. For example "a\tb\t" gives {"a","b",""} and an empty line gives
// {""}.
std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// One entry line into acl: false when the line is malformed or the entry refused.
bool read_entry(const std::string &line, tbs_acl_h_t_struct *acl) {
    // Exactly four fields: kind, mask, domain, name. The kind must be decimal. The mask is read
    // with base 0, so "0x1", "1" and "010" (octal, 8) are all accepted. Masks beyond 32 bits are
    // refused.
    const std::vector<std::string> fields = split_tabs(line);
    if (fields.size() != 4) return false;
    char *end = nullptr;
    const unsigned long kind = std::strtoul(fields[0].c_str(), &end, 10);
    if (fields[0].empty() || *end != '\0') return false;
    const unsigned long mask = std::strtoul(fields[1].c_str(), &end, 0);
    if (fields[1].empty() || *end != '\0' || mask > 0xFFFFFFFFul) return false;
    const tbs_acl_entry_t entry{static_cast<uint32_t>(kind), fields[2].c_str(), fields[3].c_str(), 0};
    return tbs_acl_set_entry(acl, &entry, static_cast<tbs_acl_permission_set_t>(mask)) == TBS_ST_OK;
}

}  // namespace

extern "C" {

// *handle is cleared before the other checks, so every later failure leaves it null.
tbs_status_t fkadm_get_handle(const char *replica, const tbs_oid_t *oid, fkadm_handle_t *handle) {
    if (handle == nullptr) return TBS_ST_INVALID_ARG;
    *handle = nullptr;
    if (replica == nullptr || oid == nullptr || !names_a_file(replica)) return TBS_ST_INVALID_ARG;
    *handle = new fkadm_handle{replica, *oid};
    ++g_handles_made;
    return TBS_ST_OK;
}

tbs_status_t fkadm_rfm_get_handle(fkadm_handle_t handle, fkadm_rfm_handle_t *rfm) {
    if (rfm == nullptr) return TBS_ST_INVALID_ARG;
    *rfm = nullptr;
    if (handle == nullptr) return TBS_ST_INVALID_ARG;
    *rfm = new fkadm_rfm_handle{handle->replica};
    ++g_rfm_made;
    return TBS_ST_OK;
}

// Counted before the checks, so failing calls are counted too. On failure the outputs are left
// untouched.
tbs_status_t fkadm_rfm_get_app_perms(fkadm_handle_t handle, fkadm_rfm_handle_t, uint32_t *word1, uint32_t *word2,
                                     tbs_acl_generic_map *map) {
    ++g_perm_reads;
    if (handle == nullptr || word1 == nullptr || word2 == nullptr || map == nullptr) return TBS_ST_INVALID_ARG;
    *word1 = 0;
    *word2 = 0;
    *map = tbs_acl_default_generic_map;
    return TBS_ST_OK;
}

// *acl is null on every failure. A missing file gives an empty ACL and 0.
tbs_status_t fkadm_vob_rfm_get_acl(fkadm_handle_t handle, fkadm_rfm_handle_t, tbs_oid_t replica,
                                   tbs_acl_h_t_struct **acl) {
    if (acl == nullptr) return TBS_ST_INVALID_ARG;
    *acl = nullptr;
    if (handle == nullptr || !same_replica(*handle, replica)) return TBS_ST_INVALID_ARG;
    const std::string path = acl_path(*handle);
    if (path.empty()) return TBS_ST_IO_ERROR;
    tbs_acl_h_t_struct *read = tbs_acl_create();
    if (read == nullptr) return TBS_ST_NO_MEMORY;
    std::ifstream in(path);
    if (in) {
        std::string line;
        char oid_text[TBS_ID_STR_SIZE];
        // The first line must be "replica " followed by the handle's oid text. An empty file fails
        // here because getline fails, and so do "replica 0" and an empty first line.
        const bool header = std::getline(in, line) && line == "replica " + std::string(tbs_oid_to_str(&handle->oid, oid_text));
        bool good = header;
        while (good && std::getline(in, line)) good = read_entry(line, read);
        if (!good || in.bad()) {
            // The partly filled ACL is freed, so nothing leaks on a malformed file.
            tbs_acl_free(&read);
            return TBS_ST_IO_ERROR;
        }
    } else if (access(path.c_str(), F_OK) == 0) {
        tbs_acl_free(&read);
        return TBS_ST_IO_ERROR;
    }
    *acl = read;
    return TBS_ST_OK;
}

// Counted on every call, even refused ones. Argument checks come first, then the script, then the
// entry checks. So an ACL holding a tab still returns the scripted status while a script failure
// is set.
tbs_status_t fkadm_vob_rfm_set_acl(fkadm_handle_t handle, fkadm_rfm_handle_t, tbs_oid_t replica, int kind,
                                   const tbs_acl_h_t_struct *acl) {
    ++g_acl_writes;
    if (handle == nullptr || acl == nullptr || kind != 1 || !same_replica(*handle, replica)) return TBS_ST_INVALID_ARG;
    if (const tbs_status_t failure = scripted_write_failure(); failure != TBS_ST_OK) return failure;
    char oid_text[TBS_ID_STR_SIZE];
    std::string text = "replica " + std::string(tbs_oid_to_str(&handle->oid, oid_text)) + "\n";
    uint32_t cursor = 0;
    while (const tbs_acl_entry_t *entry = tbs_acl_next_entry(acl, &cursor)) {
        // The whole ACL is refused before anything is written, so the stored file keeps its old
        // content.
        if (!storable(entry->domain) || !storable(entry->name)) return TBS_ST_INVALID_ARG;
        char mask[16];
        // With "%#x", 65535 becomes "0xffff" but 0 becomes "0". Both read back through base-0
        // strtoul.
        std::snprintf(mask, sizeof mask, "%#x", entry->mask);
        text += std::to_string(entry->kind) + "\t" + mask + "\t" + (entry->domain ? entry->domain : "") + "\t" +
                (entry->name ? entry->name : "") + "\n";
    }
    const std::string path = acl_path(*handle);
    if (path.empty()) return TBS_ST_IO_ERROR;
    std::error_code error;
    // Creates the fkadm folder on the first write into a new home.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) return TBS_ST_IO_ERROR;
    // Written beside the file and renamed over it: a reader sees the old ACL or the new one.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        // Flushing before checking the stream catches write errors before the rename can replace
        // the old file.
        out.flush();
        if (!out) {
            unlink(temporary.c_str());
            return TBS_ST_IO_ERROR;
        }
    }
    // When the rename fails, the temporary file is removed and the old ACL stays in place.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return TBS_ST_IO_ERROR;
    }
    return TBS_ST_OK;
}

// The handle argument is ignored. Only non-null frees are counted.
void fkadm_rfm_free_handle(fkadm_handle_t, fkadm_rfm_handle_t rfm) {
    if (rfm == nullptr) return;
    delete rfm;
    ++g_rfm_freed;
}

// Clearing the variable makes a second free of the same variable do nothing and count nothing.
void fkadm_free_handle(fkadm_handle_t *handle) {
    if (handle == nullptr || *handle == nullptr) return;
    delete *handle;
    *handle = nullptr;
    ++g_handles_freed;
}

// Each counter is loaded on its own.
void fkadm_get_counts(fkadm_counts_t *counts) {
    if (counts == nullptr) return;
    counts->handles_made = g_handles_made;
    counts->handles_freed = g_handles_freed;
    counts->rfm_handles_made = g_rfm_made;
    counts->rfm_handles_freed = g_rfm_freed;
    counts->app_perms_reads = g_perm_reads;
    counts->acl_writes = g_acl_writes;
}

}  // extern "C"
