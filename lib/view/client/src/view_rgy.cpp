// View tags in the registry of views.
#include "viewclilib/view_rgy.h"

#include <arpa/inet.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/nt_logon.h"
#include "ntcompatlib/nt_process.h"
#include "ntcompatlib/ntpfxmap.h"
#include "ntcompatlib/ntregy_views.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_product.h"
#include "view_stg_files.h"
#include "viewclilib/view_defn.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_ws.h"
#include "xdrlib/rgy.h"

namespace {

// The items of the tag's entry the caller asked for.
tbs_status_t copy_items(rgy_entry_t entry, tbs_uuid_t *uuid, size_t host_size, char *host, size_t gpath_size,
                        char *gpath, size_t gpath2_size, char *gpath2) {
    // Each item is read only when its buffer is given and every earlier read succeeded; the first
    // failure is returned, and later buffers stay untouched.
    tbs_status_t status = TBS_ST_OK;
    if (host != nullptr) status = rgy_getstring_from_entry(entry, RGY_ITEM_HOST, host_size, host);
    if (status == TBS_ST_OK && gpath != nullptr) {
        status = rgy_getstring_from_entry(entry, RGY_ITEM_GLOBAL_PATH, gpath_size, gpath);
    }
    if (status == TBS_ST_OK && gpath2 != nullptr) {
        status = rgy_getstring_from_entry(entry, RGY_ITEM_GLOBAL_PATH, gpath2_size, gpath2);
    }
    if (status == TBS_ST_OK && uuid != nullptr) status = rgy_getuuid_from_entry(entry, RGY_ITEM_VIEW_UUID, uuid);
    return status;
}

void report_release(const char *call, tbs_status_t status) {
    // Reports only a failure; a cleanup call that succeeds is silent, and the status is not passed
    // on.
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, imsg_strerror(status));
    }
}

// Message numbers in view_stg_files::view_catalog().
constexpr int kMsgNoFreeExportId = 134;
constexpr int kMsgCantInvoke = 168;
constexpr int kMsgSnapshotWithDriver = 171;
constexpr int kMsgNoDriver = 315;
constexpr int kMsgTagExists = 394;
constexpr int kMsgNoUsableAddress = 419;
constexpr int kMsgUnusableAddress = 420;

// Export numbers run from 1 to 4095; 0 marks none.
constexpr long kExportMax = 4095;
// Registry entries fetched per cursor step.
constexpr u_int kExportBatch = 50;
// Tries at adding a tag entry before a conflict is reported.
constexpr int kTagAttempts = 10;
constexpr std::size_t kHostSize = 64;
constexpr const char *kViewTool = "hvviewtool";

// A registry call's failure, reported with the call's name; the status passes through.
tbs_status_t report_call(const char *call, tbs_status_t status) {
    // Returns the status, so a caller can report and return in one statement.
    imsg_print(IMSG_ERROR, view_stg_files::tbs_catalog(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
    return status;
}

// The region itself, or the default region into buffer.
tbs_status_t region_or_default(const char *region, char (&buffer)[RGY_REGION_LEN], const char *&out) {
    // out is set before the check, so a caller may pass the same variable as region and out; for a
    // default region out points into buffer, which must then outlive its use.
    out = region;
    if (region != nullptr && *region != '\0') return TBS_ST_OK;
    const tbs_status_t status = rgy_get_default_region(sizeof buffer, buffer);
    if (status != TBS_ST_OK) return report_call("rgy_get_default_region", status);
    out = buffer;
    return TBS_ST_OK;
}

// An export number item's value, or 0 when it is none of 1 to 4095.
long export_value(const char *text) {
    if (text == nullptr) return 0;
    long value = 0;
    const char *end = text + std::strlen(text);
    // Decimal, and the whole string must parse: e.g. "12" gives 12, while "12a", "0", "-3", "+5"
    // and "5000" give 0.
    const auto result = std::from_chars(text, end, value);
    if (result.ec != std::errc() || result.ptr != end || value < 1 || value > kExportMax) return 0;
    return value;
}

// The export number of tag on host: the one an entry of the tag has (else kept, when still
// free), or the host's lowest free one.
tbs_status_t export_number(const char *tag, const char *host, int selector, long kept, long &number) {
    // Indexed by the number itself, so index 0 is unused and 4095 is a valid index.
    std::vector<bool> used(kExportMax + 1, false);
    long own = 0;
    rgy_cursor_t cursor = nullptr;
    // Walks every view tag entry of the host in batches until the registry returns no cursor.
    do {
        rgy_entry_t entries[kExportBatch];
        u_int count = 0;
        const tbs_status_t status = rgy_findbystring_entry(RGY_CLASS_VIEW_TAG, nullptr, selector, RGY_ITEM_HOST, host,
                                                           &cursor, kExportBatch, entries, &count);
        if (status != TBS_ST_OK) {
            // A failed step closes the cursor here, since the walk stops early.
            report_release("rgy_close_cursor", rgy_close_cursor(cursor));
            return report_call("rgy_findbystring_entry", status);
        }
        for (u_int i = 0; i < count; ++i) {
            const long value = export_value(rgy_getstring_from_entry_const(entries[i], RGY_ITEM_EXPORT_ID));
            if (value != 0) {
                used[value] = true;
                const char *entry_tag = rgy_getstring_from_entry_const(entries[i], RGY_ITEM_TAG);
                // The first entry of this tag with a valid number gives the tag's own number.
                if (own == 0 && entry_tag != nullptr && std::strcmp(entry_tag, tag) == 0) own = value;
            }
            // Each fetched entry is released after reading, whether or not its number is valid.
            report_release("rgy_delete_entry", rgy_delete_entry(entries[i]));
        }
    } while (cursor != nullptr);
    // kept, the number chosen on an earlier attempt, is reused only when no entry now holds it;
    // e.g. kept 3, now held by another tag, falls through to the lowest free number.
    if (own == 0 && kept != 0 && !used[kept]) own = kept;
    if (own != 0) {
        number = own;
        return TBS_ST_OK;
    }
    // Lowest free number: e.g. with 1, 2 and 4 in use the result is 3.
    for (long candidate = 1; candidate <= kExportMax; ++candidate) {
        if (!used[candidate]) {
            number = candidate;
            return TBS_ST_OK;
        }
    }
    // All 4095 numbers are in use: reported against the host, and the call fails.
    imsg_print(IMSG_ERROR, view_stg_files::view_catalog(), kMsgNoFreeExportId, host);
    return TBS_ST_FAILED;
}

// Whether the tag has an entry in region.
tbs_status_t tag_exists(const char *tag, const char *region, int selector, bool &exists) {
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    u_int count = 0;
    const tbs_status_t status =
        rgy_findbystring_entry(RGY_CLASS_VIEW_TAG, region, selector, RGY_ITEM_TAG, tag, &cursor, 1, &entry, &count);
    // A failed search counts as absent, but its status is still reported and returned.
    exists = status == TBS_ST_OK && count != 0;
    // The entry is released only when one was fetched; the cursor is closed on every path.
    if (count != 0) report_release("rgy_delete_entry", rgy_delete_entry(entry));
    report_release("rgy_close_cursor", rgy_close_cursor(cursor));
    return status == TBS_ST_OK ? status : report_call("rgy_findbystring_entry", status);
}

// What a tag entry holds.
struct TagEntry {
    // The strings are borrowed from the caller and must stay valid through add_tag_entry.
    const char *tag;
    const char *text;
    const char *host;
    const char *gpath;
    const char *region;
    tbs_uuid_t uuid;
    long export_number;  // 0: none
};

// Adds the tag's entry: 0; 1026 (not reported) on a conflict; a failure after message 46.
tbs_status_t add_tag_entry(const TagEntry &tag) {
    rgy_entry_t entry = nullptr;
    tbs_status_t status = rgy_create_entry(RGY_CLASS_VIEW_TAG, &entry);
    if (status != TBS_ST_OK) return report_call("rgy_create_entry", status);
    // Built before the table, so number.c_str() stays valid for the whole loop.
    const std::string number = std::to_string(tag.export_number);
    const struct {
        int item;
        const char *value;
    } items[] = {{RGY_ITEM_TAG, tag.tag},
                 {RGY_ITEM_COMMENT, tag.text},
                 {RGY_ITEM_HOST, tag.host},
                 {RGY_ITEM_GLOBAL_PATH, tag.gpath},
                 {RGY_ITEM_REGION, tag.region},
                 {RGY_ITEM_EXPORT_ID, tag.export_number != 0 ? number.c_str() : nullptr}};
    for (const auto &item : items) {
        // A null item is left unset, e.g. no comment text, or export number 0.
        if (item.value == nullptr) continue;
        status = rgy_setstring_in_entry(entry, item.item, item.value);
        // The first failed item stops the loop; the entry is then not added, but it is still
        // released.
        if (status != TBS_ST_OK) {
            report_call("rgy_setstring_in_entry", status);
            break;
        }
        // The uuid follows the region, as the entry's items are set in that order.
        if (item.item == RGY_ITEM_REGION) {
            status = rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &tag.uuid);
            if (status != TBS_ST_OK) {
                report_call("rgy_setuuid_in_entry", status);
                break;
            }
        }
    }
    if (status == TBS_ST_OK) {
        // A conflict is returned without a report, so view_create_view_tag_uuid can retry.
        status = rgy_add_entry(entry, tag.region);
        if (status != TBS_ST_OK && status != TBS_ST_RGY_CONFLICT) report_call("rgy_add_entry", status);
    }
    // Released whether or not the add succeeded.
    report_release("rgy_delete_entry", rgy_delete_entry(entry));
    return status;
}

bool has_control_character(const char *text) {
    // Bytes are read as unsigned, so bytes from 0x80 up count as ordinary text rather than as
    // negative values below 0x20.
    for (const unsigned char *at = reinterpret_cast<const unsigned char *>(text); *at != '\0'; ++at) {
        // Control bytes are those below 0x20, such as tab and line feed, and DEL (0x7f).
        if (*at < 0x20 || *at == 0x7f) return true;
    }
    return false;
}

// The text form of a server address for message 420.
std::string address_text(const ks_sockaddr_storage_t &addr) {
    char text[INET6_ADDRSTRLEN] = "";
    // Only IPv4 and IPv6 addresses are formatted; any other family gives an empty text.
    if (addr.in.sin_family == AF_INET) {
        inet_ntop(AF_INET, &addr.in.sin_addr, text, sizeof text);
    } else if (addr.in.sin_family == AF_INET6) {
        inet_ntop(AF_INET6, &addr.in6.sin6_addr, text, sizeof text);
    }
    return text;
}

// Registers the tag with the driver; each failure is reported.
tbs_status_t register_with_driver(const char *tag, const char *gpath, const char *host, const char *host_path,
                                  const char *unpicked_gpath, const tbs_uuid_t &uuid,
                                  const ks_sockaddr_storage_t &addr, int driver_flag) {
    // A list of one address: the server address read from the view handle.
    const view_mfs_addr_list_t addrs{1, &addr};
    tbs_status_t status =
        view_mfs_register_tag_ex(tag, gpath, host, host_path, unpicked_gpath, &uuid, &addrs, driver_flag);
    switch (status) {
    case TBS_ST_OK:
        return status;
    // No driver: a warning only, and the status returns without the error report below.
    case TBS_ST_NOT_APPLICABLE:
        imsg_print(IMSG_WARNING, view_stg_files::view_catalog(), kMsgNoDriver);
        return status;
    // The driver cannot use the server's address: one warning names the tag and host, and a note
    // gives the address.
    case TBS_ST_NOT_SUPPORTED_ON_TRANSPORT:
        imsg_print(IMSG_WARNING, view_stg_files::view_catalog(), kMsgNoUsableAddress, tag, host);
        imsg_print(IMSG_NOTE, view_stg_files::view_catalog(), kMsgUnusableAddress, address_text(addr).c_str());
        return status;
    case TBS_ST_EXISTS:
        // An existing registration is dropped and made again with view_mfs_register_tag, which
        // takes no unpicked global path; the unregister's own status is ignored.
        view_mfs_unregister_tag(tag, driver_flag);
        status = view_mfs_register_tag(tag, gpath, host, host_path, &uuid, &addrs, driver_flag);
        break;
    default:
        break;
    }
    // Reached only after the re-registration or an unlisted failure; a re-registration that
    // succeeds prints nothing.
    if (status != TBS_ST_OK) imsg_print(IMSG_ERROR, view_stg_files::tbs_catalog(), TBS_MSG_CANT_MKDIR, tag, tbs_strerror(status));
    return status;
}

// Starts the view tool for the tag, with the tag as one word whatever it holds; a failure is
// reported only.
void start_view_tool(const char *tag) {
    char program[TBS_PRODUCT_PATH_MAX];
    // A failed tool path counts as ENAMETOOLONG, so one report covers both kinds of failure.
    int error = tbs_product_tool_dir(program, kViewTool) == TBS_ST_OK ? 0 : ENAMETOOLONG;
    // No thread impersonates here, so the tool always runs as this process.
    const bool impersonating = nt_get_impersonation_token() != nullptr;
    if (error == 0) {
        const char *argv[] = {kViewTool, "/startview", tag, nullptr};
        error = nt_start_process_argv(program, argv, nullptr);
    }
    if (error != 0) {
        // Under impersonation the message is plain rather than an error.
        imsg_print(impersonating ? IMSG_PLAIN : IMSG_ERROR, view_stg_files::view_catalog(), kMsgCantInvoke, kViewTool,
                   imsg_strerror(error));
    }
}

}  // namespace

extern "C" tbs_status_t view_rgy_getinfo_ex(const char *tag, const char *region, int selector, tbs_uuid_t *uuid,
                                            size_t host_size, char *host, size_t host_path_size, char *host_path,
                                            size_t gpath_size, char *gpath, size_t gpath2_size, char *gpath2) {
    if (tag == nullptr) return TBS_ST_INVALID_ARG;
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    u_int count = 0;
    tbs_status_t status =
        rgy_findbystring_entry(RGY_CLASS_VIEW_TAG, region, selector, RGY_ITEM_TAG, tag, &cursor, 1, &entry, &count);
    // A search that finds nothing gives NOT_FOUND.
    if (status == TBS_ST_OK && count == 0) status = TBS_ST_NOT_FOUND;
    // The uuid goes to a local first: the host-path lookup below needs it even when the caller
    // asks for none, and the caller's uuid changes only after every item was read.
    tbs_uuid_t found{};
    if (status == TBS_ST_OK) status = copy_items(entry, &found, host_size, host, gpath_size, gpath, gpath2_size, gpath2);
    if (status == TBS_ST_OK && uuid != nullptr) *uuid = found;
    if (status == TBS_ST_OK && host_path != nullptr) {
        // The host path comes from the view object entry, found by the view uuid rather than by
        // the tag.
        status = rgy_getinfo_by_uuid(RGY_CLASS_VIEW_OBJECT, region, selector, RGY_ITEM_VIEW_UUID, &found, 0, nullptr,
                                     host_path_size, host_path, 0, nullptr, 0, nullptr);
        // The path this machine should use: the host path when the server is this host.
        if (status == TBS_ST_OK && gpath != nullptr &&
            fileutl_pick_path(host, host_path, gpath_size, gpath) != TBS_ST_OK) {
            status = TBS_ST_NAME_TOO_LONG;
        }
        if (status == TBS_ST_OK && gpath2 != nullptr &&
            fileutl_pick_path(nullptr, nullptr, gpath2_size, gpath2) != TBS_ST_OK) {
            status = TBS_ST_NAME_TOO_LONG;
        }
    }
    if (count != 0) report_release("rgy_delete_entry", rgy_delete_entry(entry));
    report_release("rgy_close_cursor", rgy_close_cursor(cursor));
    return status;
}

extern "C" tbs_status_t view_rgy_getinfo(const char *tag, const char *region, int selector, tbs_uuid_t *uuid,
                                         size_t host_size, char *host, size_t host_path_size, char *host_path,
                                         size_t gpath_size, char *gpath) {
    return view_rgy_getinfo_ex(tag, region, selector, uuid, host_size, host, host_path_size, host_path, gpath_size,
                               gpath, 0, nullptr);
}

extern "C" tbs_status_t view_tag_get_path(const char *tag, size_t size, char *path) {
    char buffer[RGY_REGION_LEN];
    const char *region = nullptr;
    const tbs_status_t status = region_or_default(nullptr, buffer, region);
    if (status != TBS_ST_OK) return status;
    // Only the global path is asked for; with no host path given, the registry's path is returned
    // without picking.
    return view_rgy_getinfo(tag, region, 0, nullptr, 0, nullptr, 0, nullptr, size, path);
}

extern "C" tbs_status_t view_rm_view_tag(const char *tag, const char *region, int selector, int driver_flag) {
    if (tag == nullptr || *tag == '\0') return TBS_ST_INVALID_ARG;
    char buffer[RGY_REGION_LEN];
    // The driver is told first; a missing registration or a missing driver still lets the registry
    // entry be removed.
    tbs_status_t status = view_mfs_unregister_tag(tag, driver_flag);
    if (status == TBS_ST_OK || status == TBS_ST_NOT_FOUND || status == TBS_ST_NOT_APPLICABLE) {
        status = region_or_default(region, buffer, region);
    }
    // Any other driver failure skips the registry and is reported below with the tag.
    if (status == TBS_ST_OK) status = rgy_remove_by_string(RGY_CLASS_VIEW_TAG, selector, region, RGY_ITEM_TAG, tag);
    if (status != TBS_ST_OK) imsg_print(IMSG_ERROR, view_stg_files::tbs_catalog(), TBS_MSG_CANT_REMOVE, tag, tbs_strerror(status));
    return status;
}

extern "C" tbs_status_t view_create_view_tag_uuid(const char *tag, const char *stg_path, const char *text,
                                                  const char *host, const char *gpath, const char *region,
                                                  int selector, int replace, int driver_flag, int assign_export,
                                                  const tbs_uuid_t *uuid) {
    if (tag == nullptr || *tag == '\0' || host == nullptr || gpath == nullptr) return TBS_ST_INVALID_ARG;
    char buffer[RGY_REGION_LEN];
    tbs_status_t status = region_or_default(region, buffer, region);
    if (status != TBS_ST_OK) return status;
    TagEntry entry{tag, text, host, gpath, region, TBS_UUID_NULL, 0};
    // A given non-null uuid is used; otherwise the storage path is required to read the view's
    // uuid.
    if (uuid != nullptr && tbs_uuid_eq(uuid, &TBS_UUID_NULL) == 0) {
        entry.uuid = *uuid;
    } else {
        if (stg_path == nullptr) return TBS_ST_INVALID_ARG;
        status = view_get_uuid_from_pname(stg_path, &entry.uuid);
        if (status != TBS_ST_OK) return status;
    }
    // A conflict may come from another creator of the same number: the numbers are walked
    // again before each attempt.
    for (int attempt = 1;; ++attempt) {
        if (assign_export != 0) {
            // The previous number is passed as kept, so a retry prefers it while it is still free.
            status = export_number(tag, host, selector, entry.export_number, entry.export_number);
            if (status != TBS_ST_OK) return status;
        }
        bool exists = false;
        status = tag_exists(tag, region, selector, exists);
        if (status != TBS_ST_OK) return status;
        // With replace 0, an existing tag is refused.
        if (exists && replace == 0) {
            imsg_print(IMSG_ERROR, view_stg_files::view_catalog(), kMsgTagExists, tag);
            return TBS_ST_EXISTS;
        }
        // The old entry is removed on the first attempt only; later attempts follow a conflict.
        if (exists && attempt == 1) {
            status = view_rm_view_tag(tag, region, selector, driver_flag);
            if (status != TBS_ST_OK) return status;
        }
        status = add_tag_entry(entry);
        // Any status other than a conflict ends the loop, success included.
        if (status != TBS_ST_RGY_CONFLICT) return status;
        // Example: conflicts on attempts 1 to 9 retry, and a conflict on attempt 10 is reported
        // and returned.
        if (attempt == kTagAttempts) return report_call("rgy_add_entry", status);
    }
}

extern "C" tbs_status_t view_create_view_tag(const char *tag, const char *stg_path, const char *text,
                                             const char *host, const char *gpath, const char *region, int selector,
                                             int replace, int driver_flag, int assign_export) {
    return view_create_view_tag_uuid(tag, stg_path, text, host, gpath, region, selector, replace, driver_flag,
                                     assign_export, nullptr);
}

extern "C" tbs_status_t view_register_view_tag_ws(const char *tag, int driver_flag, int *is_snapshot) {
    // Cleared first, so it reads 1 only for a snapshot view.
    if (is_snapshot != nullptr) *is_snapshot = 0;
    // The tag becomes a word of the view tool's command: no line ends or other controls.
    if (tag == nullptr || *tag == '\0' || has_control_character(tag)) return TBS_ST_INVALID_ARG;
    char buffer[RGY_REGION_LEN];
    const char *region = nullptr;
    tbs_status_t status = region_or_default(nullptr, buffer, region);
    if (status != TBS_ST_OK) return status;
    tbs_uuid_t uuid{};
    char host[kHostSize];
    char host_path[view_stg_files::kPathSize];
    // gpath starts as an empty string, so the cleanup on failure gets a terminated string even
    // when the lookup writes nothing.
    char gpath[view_stg_files::kPathSize] = "";
    char unpicked_gpath[view_stg_files::kPathSize];
    // Both the picked and the unpicked global paths are asked for; the driver is given both.
    status = view_rgy_getinfo_ex(tag, region, 0, &uuid, sizeof host, host, sizeof host_path, host_path, sizeof gpath,
                                 gpath, sizeof unpicked_gpath, unpicked_gpath);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_stg_files::view_catalog(), VIEW_MSG_SET_VIEW_FAILED, tag, tbs_strerror(status));
        return status;
    }
    view_clnt_h_t *view = nullptr;
    // A handle to the view's server; its address and kind are read before the handle is freed.
    status = view_get_handle_config(gpath, host, host_path, &uuid, 0, &view);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_stg_files::view_catalog(), VIEW_MSG_SET_VIEW_FAILED, tag, tbs_strerror(status));
    } else {
        ks_sockaddr_storage_t addr{};
        view_get_addr(view, &addr);
        int snapshot = 0;
        status = view_ws_is_ws_view(view, &snapshot);
        // Freed right after its last use, before the branches below.
        view_free_handle(view);
        if (status != TBS_ST_OK) {
            report_call("view_ws_is_ws_view", status);
        } else if (snapshot != 0) {
            if (is_snapshot != nullptr) *is_snapshot = 1;
            // A snapshot view is not registered with the driver: FAILED with is_snapshot set and
            // no message here; view_register_view_tag prints one.
            status = TBS_ST_FAILED;
        } else if (fileutl_exists(gpath, 1) == 0) {
            // errno is saved before imsg_print, which may change it.
            const int error = errno;
            imsg_print(IMSG_ERROR, view_stg_files::tbs_catalog(), TBS_MSG_CANT_ACCESS, gpath, imsg_strerror(error));
            status = tbs_errno2status(error);
        } else {
            status = register_with_driver(tag, gpath, host, host_path, unpicked_gpath, uuid, addr, driver_flag);
        }
    }
    if (status != TBS_ST_OK) {
        // Every failure path removes the prefix mapping for gpath.
        ntpfxmap_unregister(gpath);
        return status;
    }
    // Only after a full registration is the tag recorded as recent and the view tool started; a
    // tool failure does not change the result.
    ntregy_add_to_recent_views(tag);
    start_view_tool(tag);
    return TBS_ST_OK;
}

extern "C" tbs_status_t view_register_view_tag(const char *tag, int driver_flag) {
    int snapshot = 0;
    const tbs_status_t status = view_register_view_tag_ws(tag, driver_flag, &snapshot);
    // Only a snapshot-view failure gets this message; other failures were reported inside.
    if (status == TBS_ST_FAILED && snapshot != 0) imsg_print(IMSG_ERROR, view_stg_files::view_catalog(), kMsgSnapshotWithDriver);
    return status;
}
