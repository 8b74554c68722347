// The location broker over locd/hosts and locd/servers.
#include "xdrlib/locd.h"

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "kssvclib/ks_rpc.h"
#include "xdr_store.h"
#include "xdrlib/xdrlib.h"

// Owned by the caller from locd_get_handle until locd_free_handle deletes it; it keeps its own
// copy of the host name, so the caller's string need not outlive the handle.
struct locd_handle_s {
    std::string host;
};

namespace xdrlib {
namespace {

// Directory under which read_table and edit_table find both tables below; locd/hosts holds one
// line per host and locd/servers one line per registration.
constexpr const char *kDir = "locd";
constexpr const char *kHosts = "hosts";
constexpr const char *kServers = "servers";

// False when from does not fit.
template <size_t N>
bool copy_bounded(char (&to)[N], const std::string &from) {
    // N is deduced from the destination array, so the bound is always the real size of the field
    // being filled.
    return copy_out(from, N, to) == TBS_ST_OK;
}

// Accepts only a whole run of decimal digits that fits in unsigned long long: "8080" passes, while
// "", "80x", "+80" and an overflowing value all fail.
bool parse_uint(std::string_view text, unsigned long long &out) {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    // Checking ptr against the end rejects trailing text that from_chars would otherwise stop at
    // silently.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Any nonzero flag is written as "1", so a stored 2 reads back as 1.
std::string flag_text(int flag) { return flag != 0 ? "1" : "0"; }

// ---- hosts -------------------------------------------------------------------------------

std::string format_host(const locd_host_info_t &info) {
    // All seven keys are always written, even when empty, so parse_host finds every field on lines
    // this code writes.
    return format_fields({{"host", info.host},
                          {"os", info.os_name},
                          {"registry", info.registry_host},
                          {"hetero", flag_text(info.heterogeneous)},
                          {"reachable", flag_text(info.reachable)},
                          {"broker", flag_text(info.broker_running)},
                          {"too_old", flag_text(info.protocol_too_old)}});
}

// Missing keys other than host read as empty text or a cleared flag; the line fails only if it
// cannot be split into fields, has no host, or a text does not fit its array.
bool parse_host(std::string_view line, locd_host_info_t &info) {
    Fields fields;
    if (!parse_fields(split_words(line), fields)) return false;
    const std::string *host = find_field(fields, "host");
    if (host == nullptr || host->empty()) return false;
    // Cleared only after the host check, so on the earlier failures info keeps whatever it held.
    info = {};
    auto text = [&](const char *key) {
        const std::string *value = find_field(fields, key);
        return value != nullptr ? *value : std::string();
    };
    // Only the exact text "1" sets a flag; "yes" or "2" read as 0.
    auto flag = [&](const char *key) { return text(key) == "1" ? 1 : 0; };
    if (!copy_bounded(info.host, *host) || !copy_bounded(info.os_name, text("os")) ||
        !copy_bounded(info.registry_host, text("registry"))) {
        return false;
    }
    info.heterogeneous = flag("hetero");
    info.reachable = flag("reachable");
    info.broker_running = flag("broker");
    info.protocol_too_old = flag("too_old");
    return true;
}

// The host's line of locd/hosts: 0 or 1002.
tbs_status_t lookup_host(const char *host, locd_host_info_t &info) {
    // Rejected before any table read.
    if (host == nullptr || *host == '\0') return TBS_ST_INVALID_ARG;
    std::vector<std::string> lines;
    const tbs_status_t status = read_table(kDir, kHosts, lines);
    if (status != TBS_ST_OK) return status;
    for (const std::string &line : lines) {
        // The first parsable line whose host matches wins and unparsable lines are skipped;
        // locd_set_host keeps at most one line per host.
        if (parse_host(line, info) && hosts_equal(info.host, host)) return TBS_ST_OK;
    }
    return TBS_ST_NOT_FOUND;
}

// Reachability is checked before age: a host with reachable=1, broker=0 and too_old=1 gives
// TBS_ST_COMM_FAILURE, not a version mismatch.
tbs_status_t host_status(const locd_host_info_t &info) {
    if (info.reachable == 0 || info.broker_running == 0) return TBS_ST_COMM_FAILURE;
    if (info.protocol_too_old != 0) return TBS_ST_VERSION_MISMATCH;
    return TBS_ST_OK;
}

// ---- servers -----------------------------------------------------------------------------

std::string address_text(const ks_sockaddr_storage_t &addr) {
    char text[INET6_ADDRSTRLEN] = "";
    // Every family other than AF_INET is formatted as IPv6, which is why check_registration admits
    // only these two families.
    if (addr.sa.sa_family == AF_INET) {
        inet_ntop(AF_INET, &addr.in.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(addr.in.sin_port));
    }
    inet_ntop(AF_INET6, &addr.in6.sin6_addr, text, sizeof text);
    // Brackets keep the address's own colons apart from the port, so parse_address can split at
    // the last colon: "[::1]:8080".
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(addr.in6.sin6_port));
}

bool parse_address(const std::string &text, ks_sockaddr_storage_t &addr) {
    // The last colon is taken because IPv6 text contains colons; for "[fe80::1]:53" the port text
    // is "53".
    const size_t colon = text.rfind(':');
    unsigned long long port = 0;
    if (colon == std::string::npos || !parse_uint(std::string_view(text).substr(colon + 1), port) ||
        port > 65535) {
        return false;
    }
    std::string host = text.substr(0, colon);
    addr = {};
    // Only a bracketed host is read as IPv6; "::1:80" splits into "::1" and 80, then fails as
    // IPv4, so the line is rejected.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        addr.in6.sin6_family = AF_INET6;
        addr.in6.sin6_port = htons(static_cast<uint16_t>(port));
        return inet_pton(AF_INET6, host.c_str(), &addr.in6.sin6_addr) == 1;
    }
    addr.in.sin_family = AF_INET;
    addr.in.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, host.c_str(), &addr.in.sin_addr) == 1;
}

// One "addr" field is written per address, in array order, which parse_server reads back in the
// same order.
std::string format_server(const locd_server_entry_t &entry) {
    Fields fields{{"host", entry.host},
                  {"program", std::to_string(entry.program)},
                  {"version", std::to_string(entry.version)},
                  {"transport", std::to_string(entry.transport)},
                  {"uuid", uuid_is_null(entry.uuid) ? std::string() : uuid_text(entry.uuid)},
                  {"path", entry.path},
                  {"service", entry.service}};
    // Only addr_count addresses are written; slots past it are not stored.
    for (u_int i = 0; i < entry.addr_count; ++i) fields.push_back({"addr", address_text(entry.addrs[i])});
    fields.push_back({"pid", std::to_string(entry.pid)});
    return format_fields(fields);
}

// Keys may come in any order and unknown keys are ignored; a repeated scalar key keeps its last
// value, while each addr field adds one address.
bool parse_server(std::string_view line, locd_server_entry_t &entry) {
    Fields fields;
    if (!parse_fields(split_words(line), fields)) return false;
    entry = {};
    for (const Field &field : fields) {
        unsigned long long number = 0;
        if (field.key == "host") {
            if (!copy_bounded(entry.host, field.value)) return false;
        } else if (field.key == "program" || field.key == "version" || field.key == "transport") {
            // Values above UINT32_MAX are rejected rather than truncated into the u_int fields.
            if (!parse_uint(field.value, number) || number > UINT32_MAX) return false;
            (field.key == "program" ? entry.program : field.key == "version" ? entry.version : entry.transport) =
                static_cast<u_int>(number);
        } else if (field.key == "uuid") {
            // An empty uuid leaves the field as cleared by entry = {} above.
            if (!field.value.empty() && !parse_uuid(field.value, entry.uuid)) return false;
        } else if (field.key == "path") {
            if (!copy_bounded(entry.path, field.value)) return false;
        } else if (field.key == "service") {
            if (!copy_bounded(entry.service, field.value)) return false;
        } else if (field.key == "addr") {
            // A line with more than LOCD_MAX_ADDRS addresses is rejected as a whole, not
            // truncated.
            if (entry.addr_count >= LOCD_MAX_ADDRS || !parse_address(field.value, entry.addrs[entry.addr_count])) {
                return false;
            }
            ++entry.addr_count;
        } else if (field.key == "pid") {
            // Capped at INT32_MAX so the cast to int cannot wrap into a negative pid.
            if (!parse_uint(field.value, number) || number > INT32_MAX) return false;
            entry.pid = static_cast<int>(number);
        }
    }
    // A line without a host, or with an empty one, is not a registration.
    return entry.host[0] != '\0';
}

// Signal 0 only probes for existence; EPERM means the process exists under another user. Pids of 0
// or below count as dead, because kill would then address process groups.
bool process_alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The key leaves out service, addresses and pid; two processes may hold the same key, and callers
// compare pid separately where ownership matters.
bool same_key(const locd_server_entry_t &a, const locd_server_entry_t &b) {
    return hosts_equal(a.host, b.host) && a.program == b.program && a.version == b.version &&
           a.transport == b.transport && std::memcmp(&a.uuid, &b.uuid, sizeof a.uuid) == 0 &&
           std::strcmp(a.path, b.path) == 0;
}

// Live registrations of locd/servers, in file order.
tbs_status_t live_servers(std::vector<locd_server_entry_t> &out) {
    // Cleared first, so a read failure leaves out empty.
    out.clear();
    std::vector<std::string> lines;
    const tbs_status_t status = read_table(kDir, kServers, lines);
    if (status != TBS_ST_OK) return status;
    locd_server_entry_t entry;
    for (const std::string &line : lines) {
        // entry is reused across lines; parse_server clears it before each parse. Lines that do
        // not parse or whose process is gone are left out.
        if (parse_server(line, entry) && process_alive(entry.pid)) out.push_back(entry);
    }
    return TBS_ST_OK;
}

// Rewrites locd/servers without the lines for which drop is true and without registrations of
// processes that are gone; then appends the added entries. Unreadable lines are kept. The
// table is not flushed to disk: it names live processes, and none outlives a crash.
template <typename Drop>
tbs_status_t edit_servers(Drop drop, std::span<const locd_server_entry_t> added, bool *dropped_any) {
    // The drop test comes before the liveness test, so dropped_any is set even for a dropped line
    // whose process has already ended.
    const auto edit = [&](std::vector<std::string> &lines) -> tbs_status_t {
        std::vector<std::string> kept;
        locd_server_entry_t entry;
        for (std::string &line : lines) {
            if (!parse_server(line, entry)) {
                // Lines this code cannot read are moved over untouched, never deleted.
                kept.push_back(std::move(line));
            } else if (drop(entry)) {
                if (dropped_any != nullptr) *dropped_any = true;
            } else if (process_alive(entry.pid)) {
                kept.push_back(std::move(line));
            }
        }
        // Added entries go at the end, which locd_find_server relies on to put the newest first.
        for (const locd_server_entry_t &entry : added) kept.push_back(format_server(entry));
        lines = std::move(kept);
        return TBS_ST_OK;
    };
    return edit_table(kDir, kServers, edit, false);
}

// 1072 unless the entry can be registered as it is.
tbs_status_t check_registration(const locd_server_entry_t &entry) {
    // Each memchr makes sure the fixed arrays hold a terminating NUL, so the later strcmp,
    // hosts_equal and string copies stay inside them.
    if (entry.host[0] == '\0' || std::memchr(entry.host, '\0', sizeof entry.host) == nullptr ||
        std::memchr(entry.path, '\0', sizeof entry.path) == nullptr ||
        std::memchr(entry.service, '\0', sizeof entry.service) == nullptr ||
        (entry.transport != LOCD_TRANSPORT_UDP && entry.transport != LOCD_TRANSPORT_TCP) || entry.addr_count == 0 ||
        entry.addr_count > LOCD_MAX_ADDRS || entry.pid < 0) {
        return TBS_ST_INVALID_ARG;
    }
    for (u_int i = 0; i < entry.addr_count; ++i) {
        // Every address must be IPv4 or IPv6 so that address_text formats it as what it is.
        const sa_family_t family = entry.addrs[i].sa.sa_family;
        if (family != AF_INET && family != AF_INET6) return TBS_ST_INVALID_ARG;
    }
    return TBS_ST_OK;
}

bool uuid_matches(const tbs_uuid_t *filter, const tbs_uuid_t &uuid) {
    // A null pointer or a null uuid acts as a wildcard; otherwise the bytes must be equal.
    return filter == nullptr || uuid_is_null(*filter) || std::memcmp(filter, &uuid, sizeof uuid) == 0;
}

// Appends nodes for the matching registrations of the handle's host.
template <typename Match>
tbs_status_t list_servers(locd_handle_t handle, Match match, locd_server_list_t *out) {
    // out is cleared only after these checks, so on a later failure it is an empty list.
    if (handle == nullptr || out == nullptr) return TBS_ST_INVALID_ARG;
    out->head = nullptr;
    out->count = 0;
    std::vector<locd_server_entry_t> servers;
    const tbs_status_t status = live_servers(servers);
    if (status != TBS_ST_OK) return status;
    // tail always points at the link to fill next, so nodes are appended in file order without
    // walking the list.
    locd_server_node_t **tail = &out->head;
    for (const locd_server_entry_t &entry : servers) {
        if (!hosts_equal(entry.host, handle->host) || !match(entry)) continue;
        // Each node is allocated with new; the caller releases the list with
        // locd_destroy_server_entry_list, which deletes them.
        auto *node = new locd_server_node_t{};
        node->entry = entry;
        *tail = node;
        tail = &node->next;
        ++out->count;
    }
    return TBS_ST_OK;
}

// Has the shape ks_set_server_resolver expects: 0 with out filled, or -1. A nonzero tcp selects
// the TCP transport.
int resolve_server(const char *host, u_int program, u_int version, int tcp, ks_sockaddr_storage_t *out) {
    locd_handle_t handle = nullptr;
    if (locd_get_handle(host, &handle) != TBS_ST_OK) return -1;
    const locd_server_spec_t spec{program, version, tcp != 0 ? u_int{LOCD_TRANSPORT_TCP} : u_int{LOCD_TRANSPORT_UDP}};
    locd_server_addrs_t addrs{};
    const tbs_status_t status = locd_find_server(handle, &spec, nullptr, nullptr, &addrs);
    // Freed before the status check, so no path leaks the handle.
    locd_free_handle(handle);
    if (status != TBS_ST_OK || out == nullptr) return -1;
    *out = addrs.addrs[0];
    return 0;
}

void install_resolver() {
    static std::once_flag once;
    // call_once makes concurrent first calls install the resolver exactly once.
    std::call_once(once, [] { ks_set_server_resolver(resolve_server); });
}

}  // namespace
}  // namespace xdrlib

using namespace xdrlib;

extern "C" void xdrlib_init(void) { install_resolver(); }

extern "C" tbs_status_t locd_get_handle(const char *host, locd_handle_t *handle) {
    // Installed before any argument check, so even a failing first call sets up the resolver.
    install_resolver();
    if (handle == nullptr) return TBS_ST_INVALID_ARG;
    *handle = nullptr;
    locd_host_info_t info;
    tbs_status_t status = lookup_host(host, info);
    if (status != TBS_ST_OK) return status;
    // Unlike host_status, a protocol_too_old host still gets a handle; only an unreachable host or
    // a stopped broker fails here.
    if (info.reachable == 0 || info.broker_running == 0) return TBS_ST_COMM_FAILURE;
    *handle = new locd_handle_s{host};
    return TBS_ST_OK;
}

// The int argument is ignored.
extern "C" tbs_status_t locd_get_handle_prim(const char *host, int /*unused*/, locd_handle_t *handle) {
    return locd_get_handle(host, handle);
}

extern "C" void locd_free_handle(locd_handle_t handle) { delete handle; }

// Handles are not cached: nothing to release.
extern "C" void locd_free_cached_handles(void) {}

extern "C" const char *locd_handle_host(locd_handle_t handle) {
    // The pointer stays valid only while the handle is alive.
    return handle != nullptr ? handle->host.c_str() : nullptr;
}

extern "C" tbs_status_t locd_find_server(locd_handle_t handle, const locd_server_spec_t *spec,
                                         const tbs_uuid_t *uuid, const char *path, locd_server_addrs_t *out) {
    install_resolver();
    // Both pointers are checked before out is touched; a null handle is rejected later by
    // list_servers.
    if (spec == nullptr || out == nullptr) return TBS_ST_INVALID_ARG;
    *out = {};
    locd_server_list_t list{};
    const tbs_status_t status = list_servers(
        handle,
        [&](const locd_server_entry_t &entry) {
            // A null or empty path matches any path, while uuid follows uuid_matches.
            return entry.program == spec->program && entry.version == spec->version &&
                   entry.transport == spec->transport && uuid_matches(uuid, entry.uuid) &&
                   (path == nullptr || *path == '\0' || std::strcmp(path, entry.path) == 0);
        },
        &list);
    if (status != TBS_ST_OK) return status;
    // The newest registration first: registrations are appended.
    std::vector<const locd_server_node_t *> newest_first;
    for (const locd_server_node_t *node = list.head; node != nullptr; node = node->next) newest_first.push_back(node);
    // For registrations A with a1, a2 and then B with b1, this gives out = b1, a1, a2.
    std::reverse(newest_first.begin(), newest_first.end());
    for (const locd_server_node_t *node : newest_first) {
        // The count cap holds across all registrations, so later, older addresses are dropped once
        // LOCD_MAX_ADDRS are taken.
        for (u_int i = 0; i < node->entry.addr_count && out->count < LOCD_MAX_ADDRS; ++i) {
            out->addrs[out->count++] = node->entry.addrs[i];
        }
    }
    locd_destroy_server_entry_list(&list);
    // TBS_ST_NOT_FOUND also covers matches that carry no addresses.
    return out->count > 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
}

extern "C" tbs_status_t locd_list_matching_servers(locd_handle_t handle, int program, int version, int transport,
                                                   int /*unused1*/, const tbs_uuid_t *uuid, const char *path,
                                                   int /*unused2*/, locd_server_list_t *out) {
    install_resolver();
    // -1 is a wildcard; any other value is compared as u_int, so a negative filter other than -1
    // matches only a huge stored number.
    auto matches = [](int filter, u_int value) { return filter == -1 || static_cast<u_int>(filter) == value; };
    return list_servers(
        handle,
        [&](const locd_server_entry_t &entry) {
            return matches(program, entry.program) && matches(version, entry.version) &&
                   matches(transport, entry.transport) && uuid_matches(uuid, entry.uuid) &&
                   (path == nullptr || path == LOCD_ANY_PATH || std::strcmp(path, entry.path) == 0);
        },
        out);
}

extern "C" tbs_status_t locd_list_servers(locd_handle_t handle, locd_server_list_t *out) {
    install_resolver();
    // Every live registration of the handle's host, in file order.
    return list_servers(handle, [](const locd_server_entry_t &) { return true; }, out);
}

// The handle is not used; the copy lives in area and is not tied to the list.
extern "C" locd_server_entry_t *locd_get_server_entry(locd_handle_t /*handle*/, const locd_server_node_t *node,
                                                      stg_area_t area) {
    if (node == nullptr) return nullptr;
    auto *copy = static_cast<locd_server_entry_t *>(stg_alloc(area, sizeof(locd_server_entry_t)));
    // nullptr is returned when stg_alloc fails.
    if (copy != nullptr) *copy = node->entry;
    return copy;
}

// Leaves head null and count 0, so calling it again on the same list does nothing.
extern "C" void locd_destroy_server_entry_list(locd_server_list_t *list) {
    if (list == nullptr) return;
    while (list->head != nullptr) {
        locd_server_node_t *next = list->head->next;
        delete list->head;
        list->head = next;
    }
    list->count = 0;
}

extern "C" tbs_status_t locd_hostinfo(const char *host, locd_host_info_t *out) {
    install_resolver();
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    locd_host_info_t info;
    const tbs_status_t status = lookup_host(host, info);
    if (status != TBS_ST_OK) return status;
    *out = info;
    return host_status(info);
}

extern "C" int locd_is_hetero_server(const char *host) {
    install_resolver();
    locd_host_info_t info;
    const tbs_status_t status = lookup_host(host, info);
    // On failure the status comes back negated, so a negative result is an error, and 0 or 1 is
    // the flag.
    if (status != TBS_ST_OK) return -status;
    return info.heterogeneous != 0 ? 1 : 0;
}

extern "C" tbs_status_t locd_host_address(const char *host, ks_sockaddr_storage_t *out) {
    install_resolver();
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    locd_host_info_t info;
    const tbs_status_t status = lookup_host(host, info);
    // The host must be listed, but the stored data is not used for the address.
    if (status != TBS_ST_OK) return status;
    *out = {};
    out->in.sin_family = AF_INET;
    // The result is IPv4 loopback with port 0 for every listed host.
    out->in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return TBS_ST_OK;
}

extern "C" tbs_status_t locd_register_server(const locd_server_entry_t *entry) {
    if (entry == nullptr) return TBS_ST_INVALID_ARG;
    // The same path as a batch of one.
    return locd_register_servers(entry, 1);
}

extern "C" tbs_status_t locd_register_servers(const locd_server_entry_t *entries, u_int count) {
    install_resolver();
    if (entries == nullptr || count == 0) return TBS_ST_INVALID_ARG;
    // A copy is made so that pid 0 can be filled in without changing the caller's entries.
    std::vector<locd_server_entry_t> given(entries, entries + count);
    for (locd_server_entry_t &entry : given) {
        // Every entry is checked before anything is written; the first invalid one fails the whole
        // batch and locd/servers is not edited.
        if (const tbs_status_t status = check_registration(entry); status != TBS_ST_OK) return status;
        if (entry.pid == 0) entry.pid = static_cast<int>(getpid());
    }
    // A key given twice keeps its last entry.
    std::vector<locd_server_entry_t> added;
    for (auto entry = given.begin(); entry != given.end(); ++entry) {
        // For entries X1, Y, X2 where X1 and X2 share key and pid, only Y and X2 are added, so the
        // later entry replaces the earlier.
        const bool later = std::any_of(entry + 1, given.end(), [&](const locd_server_entry_t &other) {
            return same_key(*entry, other) && entry->pid == other.pid;
        });
        if (!later) added.push_back(*entry);
    }
    // Another live process's registration of the same key stays: it is not ours to end.
    return edit_servers(
        [&](const locd_server_entry_t &old) {
            // Old lines with the same key and pid are replaced by the added ones; a line with the
            // same key but another pid stays.
            return std::any_of(added.begin(), added.end(), [&](const locd_server_entry_t &entry) {
                return same_key(old, entry) && old.pid == entry.pid;
            });
        },
        added, nullptr);
}

extern "C" tbs_status_t locd_unregister_server(const locd_server_entry_t *entry) {
    if (entry == nullptr) return TBS_ST_INVALID_ARG;
    return locd_unregister_servers(entry, 1);
}

extern "C" tbs_status_t locd_unregister_servers(const locd_server_entry_t *entries, u_int count) {
    install_resolver();
    if (entries == nullptr || count == 0) return TBS_ST_INVALID_ARG;
    // Only the keys of the given entries are used; their pid fields are ignored.
    const std::span<const locd_server_entry_t> removed(entries, count);
    bool dropped = false;
    const int owner = static_cast<int>(getpid());
    const tbs_status_t status = edit_servers(
        [&](const locd_server_entry_t &old) {
            // Only lines registered by this process are removed, whatever pid the given entries
            // hold.
            return old.pid == owner && std::any_of(removed.begin(), removed.end(), [&](const locd_server_entry_t &entry) {
                       return same_key(old, entry);
                   });
        },
        {}, &dropped);
    if (status != TBS_ST_OK) return status;
    // TBS_ST_NOT_FOUND when no line of this process matched, even though stale lines of dead
    // processes may have been cleared.
    return dropped ? TBS_ST_OK : TBS_ST_NOT_FOUND;
}

extern "C" tbs_status_t locd_unregister_pid(int pid) {
    install_resolver();
    // Returns TBS_ST_OK even when no line had this pid.
    return edit_servers([&](const locd_server_entry_t &old) { return old.pid == pid; }, {}, nullptr);
}

extern "C" tbs_status_t locd_set_host(const locd_host_info_t *info) {
    install_resolver();
    // The NUL checks keep format_host and hosts_equal inside the fixed arrays.
    if (info == nullptr || info->host[0] == '\0' || std::memchr(info->host, '\0', sizeof info->host) == nullptr ||
        std::memchr(info->os_name, '\0', sizeof info->os_name) == nullptr ||
        std::memchr(info->registry_host, '\0', sizeof info->registry_host) == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    const std::string line = format_host(*info);
    return edit_table(kDir, kHosts, [&](std::vector<std::string> &lines) -> tbs_status_t {
        locd_host_info_t old;
        // Removes every existing line for this host before appending, so the table keeps one line
        // per host and lookup_host finds the new one.
        std::erase_if(lines, [&](const std::string &l) { return parse_host(l, old) && hosts_equal(old.host, info->host); });
        lines.push_back(line);
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t locd_remove_host(const char *host) {
    install_resolver();
    if (host == nullptr || *host == '\0') return TBS_ST_INVALID_ARG;
    return edit_table(kDir, kHosts, [&](std::vector<std::string> &lines) -> tbs_status_t {
        locd_host_info_t old;
        const size_t removed =
            std::erase_if(lines, [&](const std::string &l) { return parse_host(l, old) && hosts_equal(old.host, host); });
        // Matching uses hosts_equal, so every line naming the host is removed at once.
        return removed > 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
    });
}
