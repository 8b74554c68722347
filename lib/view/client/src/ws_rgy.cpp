// The per-user registry of snapshot views in the user's registry hive.
#include "viewclilib/view_ws_rgy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/nt_fsinfo.h"
#include "ntcompatlib/nt_wnet.h"
#include "ntcompatlib/ntregy_param.h"
#include "ntcompatlib/winreg.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"
#include "xdrlib/rgy.h"

namespace {

// Tag handed to ws_internal::trace_called by each traced entry point below, so their traces share
// one name.
constexpr const char *kRgyTag = "view/ws_rgy";
// Registry statuses compared with or returned as long; kNotFound from opening the key is read by
// the callers below as nothing registered yet, and turned into success.
constexpr long kNotFound = 2;
constexpr long kNoMemory = 14;
constexpr long kInvalidArg = 87;
constexpr long kOverflow = 111;
// RegEnumValueA reports kNoMoreItems once index passes the last value, which values_of turns into
// 0.
constexpr long kNoMoreItems = 259;
// Pathname buffer size; set_value and ws_unregister reject a root of this many characters or more
// with kInvalidArg.
constexpr std::size_t kPnameSize = 1024;

bool is_sep(char c) { return c == '\\' || c == '/'; }

// "<common key>\Workspaces", made once per process; 111 for a common key too long.
long workspaces_key(std::string &key) {
    // call_once runs the lambda for the first caller only; its status, a failure included, stays
    // in status and is returned on every later call without a retry.
    static std::once_flag once;
    static long status = 0;
    static std::string made;
    std::call_once(once, [] {
        char common[1024];
        // A failed lookup or a common key over 243 characters sets kOverflow and leaves made
        // empty, so key comes back empty too.
        if (ntregy_get_common_key(common, sizeof common) != TBS_ST_OK || std::strlen(common) > 243) {
            status = kOverflow;
            return;
        }
        // Leading backslashes are skipped so the name is relative to HKEY_CURRENT_USER: a common
        // key "\A\B" gives "A\B\Workspaces".
        const char *start = common;
        while (*start == '\\') ++start;
        made = std::string(start) + "\\Workspaces";
    });
    key = made;
    return status;
}

// The key opened for reading; nullopt with the registry's status.
class Key {
public:
    // Closes only a handle that a successful open stored.
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // Returns the registry's status, 0 on success. With create the key is made when absent and
    // opened with full access, as set_value needs; otherwise it is only opened for reading, so a
    // missing key gives the not-found status that callers compare with kNotFound.
    long open(bool create) {
        std::string name;
        if (const long status = workspaces_key(name); status != 0) return status;
        if (create) return RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                                           nullptr);
        return RegOpenKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key_);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// One registry value as read by values_of; data holds the stored bytes up to their first null,
// whatever the value's type.
struct Value {
    std::string name;
    std::string data;
};

// Every value of the key, names and data up to limit characters; 259 ends the walk as 0.
long values_of(const Key &key, std::size_t limit, std::vector<Value> &out) {
    // Values are read by index from 0 upward until the registry reports no more; earlier values
    // stay in out when a later read fails.
    for (DWORD index = 0;; ++index) {
        // Fresh buffers of limit + 1 chars each pass leave room for the terminator; a name or data
        // longer than limit makes RegEnumValueA fail, and that status is returned.
        std::vector<char> name(limit + 1);
        std::vector<char> data(limit + 1);
        DWORD name_size = static_cast<DWORD>(name.size());
        DWORD data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const long status = RegEnumValueA(key.get(), index, name.data(), &name_size, nullptr, &type,
                                          reinterpret_cast<BYTE *>(data.data()), &data_size);
        if (status == kNoMoreItems) return 0;
        if (status != 0) return status;
        out.push_back(Value{name.data(), data.data()});
    }
}

// A value's name: the registry's files cannot hold "\" in a value name, so names keep "/"
// between components.
std::string value_name(std::string pname) {
    // Example: "C:\ws\src" becomes "C:/ws/src". ws_unregister and ws_rgy_find_root apply it to the
    // caller's pathname to compare with stored names.
    std::replace(pname.begin(), pname.end(), '\\', '/');
    return pname;
}

// The canonical form of pname as a value name, or nullopt when it cannot be made.
std::optional<std::string> canonical(const char *pname) {
    char buffer[kPnameSize];
    // A failed canonicalization gives nullopt, and callers fall back to value_name of the raw
    // pathname.
    if (ws_make_canonical(pname, sizeof buffer, buffer) != TBS_ST_OK) return std::nullopt;
    return value_name(buffer);
}

std::string lower(std::string text) {
    // The unsigned char cast keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

long copy_out(const std::string &text, std::size_t size, char *buffer) {
    // A null buffer means the caller wants no copy, and counts as success.
    if (buffer == nullptr) return 0;
    // size must exceed the length for the terminator: "C:" needs 3, and size 2 gives kOverflow
    // with buffer untouched.
    if (text.size() >= size) return kOverflow;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

char *heap_copy(const std::string &text) {
    // nothrow new gives null on failure, which callers turn into kNoMemory; the copy is released
    // with delete[].
    char *copy = new (std::nothrow) char[text.size() + 1];
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// candidate names pathname or a directory above it.
bool covers(const std::string &candidate, const std::string &pathname) {
    if (candidate.empty()) return false;
    if (candidate == pathname) return true;
    // pathname must start with candidate and go on at a separator, unless candidate ends in one:
    // "C:/ws" covers "C:/ws/a" but not "C:/wsx", and "C:/" covers "C:/x". The comparison is
    // case-sensitive.
    if (pathname.size() <= candidate.size() || pathname.compare(0, candidate.size(), candidate) != 0) return false;
    return is_sep(pathname[candidate.size()]) || is_sep(candidate.back());
}

// The value for root: name (canonical, or root itself) and data (root less trailing separators).
long set_value(const char *root, bool canonical_name) {
    // Stops null and overlong roots before any buffer of kPnameSize sees them.
    if (root == nullptr || std::strlen(root) >= kPnameSize) return kInvalidArg;
    std::string name = value_name(root);
    // Without a canonical form, the slash form of root stays the name.
    if (canonical_name) {
        if (std::optional<std::string> made = canonical(root)) name = *made;
    }
    // Data drops trailing separators: "C:\ws\" is stored as "C:\ws".
    std::string data = root;
    while (!data.empty() && is_sep(data.back())) data.pop_back();
    Key key;
    // The key is created on the first registration.
    if (const long status = key.open(true); status != 0) return status;
    // The size counts the terminating null; a value already under this name is overwritten, so
    // registering a root twice leaves one value.
    return RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1));
}

}  // namespace

extern "C" {

tbs_status_t ws_make_canonical(const char *pname, size_t size, char *buffer) {
    // The canonical form is whatever fileutl_expand_mapped_pn writes into buffer, and its status
    // is returned.
    return fileutl_expand_mapped_pn(pname, size, buffer);
}

long ws_register(const char *root) {
    ws_internal::trace_called(kRgyTag, "ws_register");
    // The value name is the canonical form of root where one can be made.
    return set_value(root, true);
}

long ws_register2(const char *root, int web_view) {
    ws_internal::trace_called(kRgyTag, "ws_register2");
    // A nonzero web_view registers nothing and still reports success.
    return web_view != 0 ? 0 : ws_register(root);
}

long ws_register_ngpath(const char *root, int mode) {
    ws_internal::trace_called(kRgyTag, "ws_register_ngpath");
    // Mode 1 keeps root's own spelling, in slash form, as the value name; ws_is_in_ws uses it for
    // roots found on disk. Any other mode behaves as ws_register.
    return set_value(root, mode != 1);
}

long ws_unregister(const char *root) {
    ws_internal::trace_called(kRgyTag, "ws_unregister");
    if (root == nullptr || std::strlen(root) >= kPnameSize) return kInvalidArg;
    const std::string given = root;
    const std::string given_name = value_name(given);
    // When canonicalization fails this equals given_name, so a value is matched on its name in
    // slash form or on its data.
    const std::string canonical_root = canonical(root).value_or(given_name);
    Key key;
    // A missing key means nothing is registered, so there is nothing to remove and 0 is returned.
    if (const long status = key.open(false); status != 0) return status == kNotFound ? 0 : status;
    std::vector<Value> values;
    // All values are read before any deletion, so deleting does not shift the indexes the
    // enumeration walks.
    if (const long status = values_of(key, kPnameSize, values); status != 0) return status;
    long result = 0;
    for (const Value &value : values) {
        // A value goes if its name equals the canonical or slash form of root, or its data equals
        // root exactly as given; several values can go in one call.
        if (value.name != canonical_root && value.name != given_name && value.data != given) continue;
        // A failed deletion does not stop the loop; the last failure's status is returned.
        if (const long status = RegDeleteValueA(key.get(), value.name.c_str()); status != 0) result = status;
    }
    return result;
}

long ws_is_ws_root(const char *pname, int *is_root) {
    *is_root = 0;
    char view_dat[kPnameSize];
    // A concatenation that does not fit is reported as kOverflow, with is_root left at 0.
    if (ws_concat_pname_sz(view_dat, sizeof view_dat, pname, "view.dat") != 0) return kOverflow;
    *is_root = fileutl_exists(view_dat, 1) != 0 ? 1 : 0;
    return 0;
}

long ws_get_ws_list(unsigned int *count, char ***pnames) {
    ws_internal::trace_called(kRgyTag, "ws_get_ws_list");
    *count = 0;
    *pnames = nullptr;
    Key key;
    // With no key, count stays 0 and pnames null, and the call succeeds.
    if (const long status = key.open(false); status != 0) return status == kNotFound ? 0 : status;
    std::vector<Value> values;
    if (const long status = values_of(key, kPnameSize, values); status != 0) return status;
    // No values leaves pnames null rather than allocating an empty array.
    if (values.empty()) return 0;
    // The () zero-fills the array so the cleanup after a failed copy meets null in slots not yet
    // filled, which delete[] ignores.
    char **list = new (std::nothrow) char *[values.size()]();
    if (list == nullptr) return kNoMemory;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The registered root text is preferred; a value with empty data is listed by its name.
        list[i] = heap_copy(values[i].data.empty() ? values[i].name : values[i].data);
        if (list[i] == nullptr) {
            // On failure count stays 0 and pnames null; on success the caller releases the list
            // with ws_free_ws_list and the same count.
            ws_free_ws_list(static_cast<unsigned int>(values.size()), list);
            return kNoMemory;
        }
    }
    *count = static_cast<unsigned int>(values.size());
    *pnames = list;
    return 0;
}

void ws_free_ws_list(unsigned int count, char **pnames) {
    // Accepts a null list; each entry and then the array are released with delete[], matching
    // their allocation.
    if (pnames == nullptr) return;
    for (unsigned int i = 0; i < count; ++i) delete[] pnames[i];
    delete[] pnames;
}

int ws_get_view_by_ws_root(const char *root, tbs_uuid_t *view_uuid, size_t tag_size, char *tag) {
    // Outputs are cleared first, so every 0 return leaves a null uuid and an empty tag.
    if (view_uuid != nullptr) *view_uuid = TBS_UUID_NULL;
    if (tag != nullptr && tag_size > 0) tag[0] = '\0';
    int is_root = 0;
    // Only a directory holding view.dat is asked for a handle.
    if (ws_is_ws_root(root, &is_root) != 0 || is_root == 0) return 0;
    ws_h_t *handle = nullptr;
    // The handle is opened only to read the view's uuid and is freed at once.
    if (ws_get_handle(root, 1, &handle) != TBS_ST_OK) return 0;
    const tbs_uuid_t uuid = handle->view_uuid;
    ws_internal::free_handle(&handle);
    char found[kPnameSize];
    // The tag is looked up in the registry by the view uuid; no tag means 0.
    if (rgy_getstring_by_uuid(RGY_CLASS_VIEW_TAG, nullptr, RGY_ITEM_VIEW_UUID, &uuid, RGY_ITEM_TAG, sizeof found,
                              found) != TBS_ST_OK) {
        return 0;
    }
    // A tag buffer too small also gives 0; view_uuid is set only after the tag is copied, so the
    // two outputs agree.
    if (tag != nullptr && copy_out(found, tag_size, tag) != 0) return 0;
    if (view_uuid != nullptr) *view_uuid = uuid;
    return 1;
}

long ws_rgy_value_info(const char *name, const char *data, const char *const *drive_roots, unsigned int drive_count,
                       char **tag, tbs_uuid_t **uuid, char **displayed) {
    *tag = nullptr;
    *uuid = nullptr;
    *displayed = nullptr;
    // A non-UNC name counts as reachable; a UNC host must be local or answer ntx_ping_host before
    // view.dat is looked for on it.
    bool reachable = fileutl_is_unc_pn(name) == 0;
    if (!reachable) {
        // "\\host\..." whose host is this one or answers.
        const std::string rest(name + 2);
        const std::string host = rest.substr(0, rest.find_first_of("\\/"));
        // Host names over 64 characters count as unreachable.
        reachable = host.size() <= 64 && (fileutl_is_localhost(host.c_str()) != 0 || ntx_ping_host(host.c_str()) != 0);
    }
    // shown is the value name unless a drive or the registered data gives another form.
    std::string shown = name;
    char tag_text[kPnameSize];
    tbs_uuid_t view_uuid{};
    // Roots that are unreachable or not views keep null tag and uuid; only shown is filled.
    if (reachable && ws_get_view_by_ws_root(name, &view_uuid, sizeof tag_text, tag_text) != 0) {
        *tag = heap_copy(tag_text);
        *uuid = new (std::nothrow) tbs_uuid_t(view_uuid);
        // Either allocation failing frees both and returns kNoMemory with all outputs null.
        if (*tag == nullptr || *uuid == nullptr) {
            delete[] *tag;
            delete *uuid;
            *tag = nullptr;
            *uuid = nullptr;
            return kNoMemory;
        }
        const std::string name_lower = lower(name);
        bool matched = false;
        for (unsigned int i = 0; i < drive_count && !matched; ++i) {
            // Each drive_roots entry is a drive letter followed by that drive's lowercased
            // canonical root; skipping the letter compares the rest with the lowercased name, and
            // a match shows the letter uppercased with a colon, as "Z:".
            if (name_lower == drive_roots[i] + 1) {
                shown = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive_roots[i][0])))) + ":";
                matched = true;
            }
        }
        // Otherwise the registered data is shown when its canonical form, lowercased, equals the
        // name, keeping the spelling that was registered.
        if (!matched && data != nullptr && *data != '\0') {
            if (std::optional<std::string> data_canonical = canonical(data); data_canonical && lower(*data_canonical) == name_lower) {
                shown = data;
            }
        }
    }
    *displayed = heap_copy(shown);
    // On failure the tag and uuid already made are freed, so the caller gets all nulls.
    if (*displayed == nullptr) {
        delete[] *tag;
        delete *uuid;
        *tag = nullptr;
        *uuid = nullptr;
        return kNoMemory;
    }
    return 0;
}

long ws_get_registered_list(ws_registered_list_t *list) {
    ws_internal::trace_called(kRgyTag, "ws_get_registered_list");
    *list = ws_registered_list_t{};
    Key key;
    // A missing key gives an empty list and success.
    if (const long status = key.open(false); status != 0) return status == kNotFound ? 0 : status;
    char drives[256];
    // GetLogicalDriveStringsA returns the needed length when the buffer is too small, so more than
    // 255 means the drive list did not fit.
    const DWORD length = GetLogicalDriveStringsA(sizeof drives, drives);
    if (length > 255) return kOverflow;
    std::vector<std::string> drive_roots;
    // Walks the null-separated drive roots; a length of 0 from a failed call skips the loop.
    for (const char *drive = drives; length > 0 && *drive != '\0'; drive += std::strlen(drive) + 1) {
        // Example: "C:\" with no canonical form gives "C" + "c:/", that is "Cc:/", the form
        // ws_rgy_value_info compares.
        drive_roots.push_back(std::string(1, drive[0]) + lower(canonical(drive).value_or(value_name(drive))));
    }
    // The pointers point into drive_roots, which is not changed again and outlives their use.
    std::vector<const char *> roots;
    for (const std::string &root : drive_roots) roots.push_back(root.c_str());
    std::vector<Value> values;
    if (const long status = values_of(key, kPnameSize, values); status != 0) return status;
    if (values.empty()) return 0;
    const std::size_t count = values.size();
    // Zero-filled arrays let ws_free_registered_list run on a list filled only in part.
    list->tags = new (std::nothrow) char *[count]();
    list->uuids = new (std::nothrow) tbs_uuid_t *[count]();
    list->roots = new (std::nothrow) char *[count]();
    // count is still 0 here, so the cleanup releases only the arrays.
    if (list->tags == nullptr || list->uuids == nullptr || list->roots == nullptr) {
        ws_free_registered_list(list);
        return kNoMemory;
    }
    // count is set before the loop so a failure partway frees the entries already made; later
    // slots are still null.
    list->count = static_cast<unsigned int>(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Any failure frees the whole list, leaving it zeroed, and returns that status.
        if (const long status = ws_rgy_value_info(values[i].name.c_str(), values[i].data.c_str(), roots.data(),
                                                  static_cast<unsigned int>(roots.size()), &list->tags[i],
                                                  &list->uuids[i], &list->roots[i]);
            status != 0) {
            ws_free_registered_list(list);
            return status;
        }
    }
    return 0;
}

void ws_free_registered_list(ws_registered_list_t *list) {
    if (list == nullptr) return;
    // Each array is checked because a failed allocation can leave some of them null.
    for (unsigned int i = 0; i < list->count; ++i) {
        if (list->tags != nullptr) delete[] list->tags[i];
        if (list->uuids != nullptr) delete list->uuids[i];
        if (list->roots != nullptr) delete[] list->roots[i];
    }
    delete[] list->tags;
    delete[] list->uuids;
    delete[] list->roots;
    *list = ws_registered_list_t{};
}

int ws_get_view_by_uuid(const tbs_uuid_t *view_uuid, size_t root_size, char *root, size_t tag_size, char *tag) {
    ws_registered_list_t list{};
    // The whole registered list is built, which probes each registered root for view.dat and its
    // tag.
    if (view_uuid == nullptr || ws_get_registered_list(&list) != 0) return 0;
    int found = 0;
    for (unsigned int i = 0; i < list.count; ++i) {
        // Roots that are not reachable views have a null uuid and are passed over.
        if (list.uuids[i] == nullptr || !tbs_uuid_eq(list.uuids[i], view_uuid)) continue;
        // The first match decides the result; a null root buffer counts as copied, a null list tag
        // is copied as "", and found is 1 only when every requested copy fits.
        found = copy_out(list.roots[i], root_size, root) == 0 &&
                        (tag == nullptr || copy_out(list.tags[i] != nullptr ? list.tags[i] : "", tag_size, tag) == 0)
                    ? 1
                    : 0;
        break;
    }
    // Freed on every path after the list was built.
    ws_free_registered_list(&list);
    return found;
}

long ws_rgy_find_root(const char *pname, int *found, size_t size, char *root) {
    ws_internal::trace_called(kRgyTag, "ws_rgy_find_root");
    *found = 0;
    if (pname == nullptr) return kInvalidArg;
    const std::string wanted = pname;
    // wanted is compared with stored data as given, wanted_name with stored names.
    const std::string wanted_name = value_name(wanted);
    // The same 1024-character limit as the names were registered with.
    const std::optional<std::string> wanted_canonical = canonical(pname);
    // Without a covering registered root, root receives the canonical form of pname, or pname
    // itself, and found stays 0.
    std::string result = wanted_canonical.value_or(wanted);
    Key key;
    // A missing key means no registered roots; any other open failure is returned.
    if (const long status = key.open(false); status == 0) {
        std::vector<Value> values;
        if (const long listed = values_of(key, kPnameSize, values); listed != 0) return listed;
        // The first covering value in registry order wins, tried by name against the slash form,
        // then by data against pname as given, then by name against the canonical form. Example: a
        // value named "C:/ws" and pname "C:\ws\src" give "C:/ws/src", which it covers, so root
        // gets "C:/ws".
        for (const Value &value : values) {
            if (covers(value.name, wanted_name)) {
                result = value.name;
            } else if (!value.data.empty() && covers(value.data, wanted)) {
                result = value.data;
            } else if (wanted_canonical && covers(value.name, *wanted_canonical)) {
                result = value.name;
            } else {
                continue;
            }
            *found = 1;
            break;
        }
    } else if (status != kNotFound) {
        return status;
    }
    // A null root only reports found; too small a buffer gives kOverflow even when found is 1.
    return copy_out(result, size, root);
}

long ws_is_in_ws(const char *pname, int kind, int *in_ws, ws_h_t **out, size_t root_size, char *root) {
    ws_internal::trace_called(kRgyTag, "ws_is_in_ws");
    *in_ws = 0;
    if (out != nullptr) *out = nullptr;
    // With workspaces disabled the answer is not in a workspace, with success.
    if (ws_workspaces_enabled() == 0) return 0;
    // kind must be 1, 2 or 3; kind 3 skips the registry and answers only by opening a handle.
    if (kind < 1 || kind > 3) return kInvalidArg;
    bool root_copied = false;
    if (kind == 1 || kind == 2) {
        char candidate[kPnameSize];
        int found = 0;
        if (const long status = ws_rgy_find_root(pname, &found, sizeof candidate, candidate); status != 0) return status;
        bool found_on_disk = false;
        // Unregistered: candidate holds the canonical pname; on a fixed or remote drive a root
        // found on disk is registered in its own spelling and counts as found.
        if (found == 0) {
            const int drive = nt_get_drive_type(candidate);
            char disk_root[kPnameSize];
            if ((drive == NT_DRIVE_FIXED || drive == NT_DRIVE_REMOTE) &&
                ws_find_ws_root(pname, disk_root, sizeof disk_root, nullptr) != 0) {
                std::snprintf(candidate, sizeof candidate, "%s", disk_root);
                ws_register_ngpath(candidate, 1);
                found = 1;
                found_on_disk = true;
            }
        }
        // Kind 2 also requires view.dat at a registered root; a root just found on disk is not
        // rechecked.
        if (found != 0 && kind == 2 && !found_on_disk) {
            int is_root = 0;
            if (ws_is_ws_root(candidate, &is_root) != 0 || is_root == 0) found = 0;
        }
        *in_ws = found;
        // root receives candidate even when nothing was found, and then holds the canonical pname.
        if (root != nullptr) {
            if (const long status = copy_out(candidate, root_size, root); status != 0) return status;
            root_copied = true;
        }
        // Without out, kinds 1 and 2 end here; with out, a handle is opened and in_ws is replaced
        // by whether that succeeds.
        if (out == nullptr) return 0;
    }
    ws_h_t *handle = nullptr;
    *in_ws = ws_get_handle(pname, 1, &handle) == TBS_ST_OK ? 1 : 0;
    // The handle's root fills root only when the registry path did not already.
    if (*in_ws != 0 && root != nullptr && !root_copied) {
        if (const long status = copy_out(handle->root_pname, root_size, root); status != 0) {
            ws_internal::free_handle(&handle);
            return status;
        }
    }
    // The caller takes the handle when out was given and must free it; otherwise it is freed here.
    if (out != nullptr) {
        *out = handle;
    } else {
        ws_internal::free_handle(&handle);
    }
    return 0;
}

}  // extern "C"
