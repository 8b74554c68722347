// Client lists and configuration-change records of the location broker.
#include "xdrlib/locd_clnt.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xdr_store.h"

using namespace xdrlib;

namespace {

constexpr const char *kDir = "locd";
constexpr const char *kConfChanges = "conf_changes";

std::string address_string(const ks_sockaddr_storage_t &addr) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.sa.sa_family == AF_INET) {
        inet_ntop(AF_INET, &addr.in.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(addr.in.sin_port));
    }
    inet_ntop(AF_INET6, &addr.in6.sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(addr.in6.sin6_port));
}

uint32_t port_of(const ks_sockaddr_storage_t &addr) {
    // Port in host order; any family other than AF_INET6 is read as IPv4.
    return ntohs(addr.sa.sa_family == AF_INET6 ? addr.in6.sin6_port : addr.in.sin_port);
}

// Program 300, version 1, transport 2 and pid 4711 give "300.1.2.4711"; the host is not part of
// the key.
std::string key_of(const locd_server_entry_t &entry) {
    return std::to_string(entry.program) + "." + std::to_string(entry.version) + "." +
           std::to_string(entry.transport) + "." + std::to_string(entry.pid);
}

void free_strings(locd_clnt_list_elem_t &element) {
    for (char *&text : element.strings) {
        // free(nullptr) does nothing and each slot is nulled after freeing, so this also works on
        // a half-filled element and when run twice.
        std::free(text);
        text = nullptr;
    }
}

// Fills element from entry; false (element's strings freed) when memory runs out.
bool make_element(const locd_server_entry_t &entry, locd_clnt_list_elem_t &element) {
    // Cleared first so every string slot starts null and free_strings on failure frees only what
    // was duplicated.
    element = {};
    element.program = entry.program;
    element.version = entry.version;
    element.transport = entry.transport;
    element.pid = static_cast<uint32_t>(entry.pid);
    element.address_count = entry.addr_count;
    element.port = entry.addr_count > 0 ? port_of(entry.addrs[0]) : 0;
    // Slot order is key, host, service, path, uuid, first address, second address, then three
    // empty strings; a null uuid and missing addresses also give empty strings.
    const std::string texts[LOCD_CLNT_LIST_STRINGS] = {
        key_of(entry),
        entry.host,
        entry.service,
        entry.path,
        uuid_is_null(entry.uuid) ? std::string() : uuid_text(entry.uuid),
        entry.addr_count > 0 ? address_string(entry.addrs[0]) : std::string(),
        entry.addr_count > 1 ? address_string(entry.addrs[1]) : std::string(),
        {}, {}, {}};
    for (int i = 0; i < LOCD_CLNT_LIST_STRINGS; ++i) {
        // Every slot is duplicated, empty ones included, so on success no slot is null and each
        // must be freed.
        element.strings[i] = strdup(texts[i].c_str());
        if (element.strings[i] == nullptr) {
            free_strings(element);
            return false;
        }
    }
    return true;
}

// selector 0 keeps every program; any other value keeps only that program. Entries are appended to
// out in file order.
tbs_status_t entries(locd_handle_t handle, int selector, std::vector<locd_server_entry_t> &out) {
    locd_server_list_t list{};
    const tbs_status_t status = locd_list_servers(handle, &list);
    if (status != TBS_ST_OK) {
        return status;
    }
    for (const locd_server_node_t *node = list.head; node != nullptr; node = node->next) {
        if (selector == 0 || node->entry.program == static_cast<u_int>(selector)) {
            out.push_back(node->entry);
        }
    }
    locd_destroy_server_entry_list(&list);
    return TBS_ST_OK;
}

// Each call appends one line to locd/conf_changes; nothing here removes earlier lines.
tbs_status_t record_change(locd_handle_t handle, const char *kind, int level, int code, const char *value) {
    if (handle == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    const std::string line = format_fields({{"host", locd_handle_host(handle)},
                                            {"kind", kind},
                                            {"level", std::to_string(level)},
                                            {"code", std::to_string(code)},
                                            {"value", value == nullptr ? "" : value}});
    return edit_table(kDir, kConfChanges, [&](std::vector<std::string> &lines) -> tbs_status_t {
        lines.push_back(line);
        return TBS_ST_OK;
    });
}

}  // namespace

// The cursor is an index into the list as read on this call, so registrations added or removed
// between calls can shift which entries a later batch returns.
extern "C" tbs_status_t locd_clnt_list_get(locd_handle_t handle, int selector, uint32_t max, uint32_t *cursor,
                                           int *done, uint32_t *count, locd_clnt_list_elem_t **batch) {
    if (handle == nullptr || cursor == nullptr || done == nullptr || count == nullptr || batch == nullptr ||
        max == 0) {
        return TBS_ST_INVALID_ARG;
    }
    *count = 0;
    *batch = nullptr;
    *done = 0;
    std::vector<locd_server_entry_t> all;
    const tbs_status_t status = entries(handle, selector, all);
    if (status != TBS_ST_OK) {
        return status;
    }
    // A cursor past the end is clamped, giving no batch, a null *batch and *done set.
    const size_t first = std::min<size_t>(*cursor, all.size());
    // With 5 entries and max 2: cursor 0 takes 0 and 1, cursor 2 takes 2 and 3, cursor 4 takes one
    // entry and sets *done.
    const size_t taken = std::min<size_t>(max, all.size() - first);
    if (taken > 0) {
        auto *made = static_cast<locd_clnt_list_elem_t *>(std::calloc(taken, sizeof(locd_clnt_list_elem_t)));
        if (made == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        for (size_t i = 0; i < taken; ++i) {
            if (!make_element(all[first + i], made[i])) {
                // make_element has already freed the failing element's strings, so only the i
                // finished elements are freed here.
                locd_clnt_list_get_free(static_cast<uint32_t>(i), made);
                return TBS_ST_NO_MEMORY;
            }
        }
        *batch = made;
    }
    *count = static_cast<uint32_t>(taken);
    *cursor = static_cast<uint32_t>(first + taken);
    *done = first + taken >= all.size() ? 1 : 0;
    return TBS_ST_OK;
}

// count must not exceed the number of elements filled in batch.
extern "C" void locd_clnt_list_get_free(uint32_t count, locd_clnt_list_elem_t *batch) {
    if (batch == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        free_strings(batch[i]);
    }
    std::free(batch);
}

extern "C" tbs_status_t locd_clnt_list_lookup(locd_handle_t handle, const char *key, locd_clnt_list_elem_t *out) {
    if (handle == nullptr || key == nullptr || out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *out = {};
    std::vector<locd_server_entry_t> all;
    const tbs_status_t status = entries(handle, 0, all);
    if (status != TBS_ST_OK) {
        return status;
    }
    for (const locd_server_entry_t &entry : all) {
        // The first match in file order is returned.
        if (key_of(entry) == key) {
            return make_element(entry, *out) ? TBS_ST_OK : TBS_ST_NO_MEMORY;
        }
    }
    return TBS_ST_NOT_FOUND;
}

extern "C" void locd_clnt_list_lookup_free(locd_clnt_list_elem_t *element) {
    if (element != nullptr) {
        // Frees only the strings; the element itself belongs to the caller.
        free_strings(*element);
    }
}

extern "C" tbs_status_t locd_rgy_svr_conf_change(locd_handle_t handle, int level, int code, const char *value) {
    // Recorded with kind "server"; the client variant differs only in kind.
    return record_change(handle, "server", level, code, value);
}

extern "C" tbs_status_t locd_rgy_clnt_conf_change(locd_handle_t handle, int level, int code, const char *value) {
    return record_change(handle, "client", level, code, value);
}
