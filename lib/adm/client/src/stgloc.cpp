// Server storage locations in the registry (class 8).
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admproplib/stgloc.h"
#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/server_fsobj.h"
#include "kssvclib/stg.h"
#include "kssvclib/wild.h"
#include "stgloc_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "xdrlib/locd.h"
#include "xdrlib/rgy.h"

namespace {

// Registry class of every storage-location object read, added or removed in this file.
constexpr int kClass = RGY_CLASS_STGLOC;
// How many times register_items tries in all when an addition is refused as a registry conflict.
constexpr int kAddAttempts = 10;
// Message index printed when stgloc_rgy_kind_val gets neither flag.
constexpr int kMsgBadKind = 68;

const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

void call_failed(const char *call, tbs_status_t status) {
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
}

bool empty(const char *text) { return text == nullptr || *text == '\0'; }

// Case-insensitive comparison in which a null on either side never matches, not even two nulls.
bool same_text(const char *a, const char *b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

// A null text becomes a copy of the empty string, so a copy is null only when allocation fails.
char *copy(const char *text) { return stg_strdup(text != nullptr ? text : ""); }

// Releases an entry object; a failure is printed.
void release(rgy_entry_t entry) {
    // Frees the local entry object; a failure is printed and otherwise ignored.
    const tbs_status_t status = rgy_delete_entry(entry);
    if (status != TBS_ST_OK) call_failed("rgy_delete_entry", status);
}

// A string item of up to 1024 bytes; 1002 reads as "<missing>".
tbs_status_t read_item(rgy_entry_t entry, int item, char *&out) {
    char value[RGY_STRING_MAX];
    tbs_status_t status = rgy_getstring_from_entry(entry, item, sizeof value, value);
    if (status == TBS_ST_NOT_FOUND) {
        std::snprintf(value, sizeof value, "%s", STGLOC_MISSING);
        status = TBS_ST_OK;
    }
    if (status != TBS_ST_OK) return status;
    // The copy belongs to the entry and is released by stgloc_entry_dtor; only a failed allocation
    // turns success into TBS_ST_NO_MEMORY.
    out = copy(value);
    return out != nullptr ? TBS_ST_OK : TBS_ST_NO_MEMORY;
}

// The entry is zeroed first, so a failure part-way can hand it to stgloc_entry_dtor, which frees
// the strings already read and zeroes it again.
tbs_status_t read_entry(rgy_entry_t object, stgloc_entry_t *entry) {
    *entry = stgloc_entry_t{};
    // Each string item is paired with the field it fills, and they are read in this order.
    const struct {
        int item;
        char *stgloc_entry_t::*field;
    } strings[] = {{RGY_ITEM_TAG, &stgloc_entry_t::name},       {RGY_ITEM_GLOBAL_PATH, &stgloc_entry_t::global_path},
                   {RGY_ITEM_KIND, &stgloc_entry_t::kind},      {RGY_ITEM_HOST, &stgloc_entry_t::host},
                   {RGY_ITEM_HOST_PATH, &stgloc_entry_t::local_path}, {RGY_ITEM_REGION, &stgloc_entry_t::region},
                   {RGY_ITEM_COMMENT, &stgloc_entry_t::text}};
    for (const auto &[item, field] : strings) {
        const tbs_status_t status = read_item(object, item, entry->*field);
        if (status != TBS_ST_OK) {
            stgloc_entry_dtor(entry);
            return status;
        }
    }
    const char *flag = rgy_getstring_from_entry_const(object, RGY_ITEM_PRIVATE);
    // The entry is private only when the item is exactly "private", compared case-sensitively.
    entry->is_private = flag != nullptr && std::strcmp(flag, "private") == 0;
    const tbs_status_t status = rgy_getuuid_from_entry(object, RGY_ITEM_STGLOC_UUID, &entry->uuid);
    // An object without a uuid item gets the null uuid rather than failing the read.
    if (status == TBS_ST_NOT_FOUND) {
        entry->uuid = TBS_UUID_NULL;
    } else if (status != TBS_ST_OK) {
        stgloc_entry_dtor(entry);
        return status;
    }
    return TBS_ST_OK;
}

bool kind_matches(rgy_entry_t object, const char *kind) {
    // An empty or null kind matches every object; otherwise the kind item must equal it, ignoring
    // case.
    return empty(kind) || same_text(rgy_getstring_from_entry_const(object, RGY_ITEM_KIND), kind);
}

// The region filter of a listing: every region when the pattern is empty, none when it does
// not compile.
class RegionFilter {
public:
    explicit RegionFilter(const char *pattern) : all_(empty(pattern)) {
        if (all_) return;
        // The compile buffer is three bytes per pattern character plus three, so "r*" gets 9
        // bytes; a compile result below 1 clears it, and an empty buffer then matches nothing.
        compiled_.resize(3 * std::strlen(pattern) + 3);
        if (wild_compile_pattern(pattern, compiled_.data(), compiled_.size(), nullptr) < 1) compiled_.clear();
    }

    bool matches(rgy_entry_t object) const {
        if (all_) return true;
        const char *region = rgy_getstring_from_entry_const(object, RGY_ITEM_REGION);
        // An object without a region item never matches a non-empty pattern.
        return !compiled_.empty() && region != nullptr &&
               wild_match(compiled_.data(), region, WILD_MATCH_PATHNAME) != 0;
    }

private:
    bool all_;
    std::vector<unsigned char> compiled_;
};

// Walks every class-8 entry of region one at a time; visit returns false to stop early.
template <typename Visit>
tbs_status_t walk(const char *region, Visit visit) {
    // Fetches one object per registry call; an empty fetch just moves on, while a fetched object
    // is released right after visit, so visit must copy anything it keeps.
    rgy_cursor_t cursor = nullptr;
    do {
        rgy_entry_t object = nullptr;
        u_int count = 0;
        const tbs_status_t status = rgy_get_entry(kClass, region, &cursor, 1, &object, &count);
        if (status != TBS_ST_OK) {
            rgy_close_cursor(cursor);
            return status;
        }
        const bool go_on = count == 0 || visit(object);
        if (count > 0) release(object);
        // The cursor is closed here and on error; otherwise the walk ends once the cursor comes
        // back null.
        if (!go_on) {
            rgy_close_cursor(cursor);
            return TBS_ST_OK;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// Does an existing entry clash with the new one? Prints index 0 and gives 1067 when one does.
tbs_status_t conflict_test(const stgloc_entry_t &entry) {
    bool conflict = false;
    // A null uuid means the new entry has none yet, so the uuid rule is skipped.
    const bool has_uuid = !tbs_uuid_eq(&entry.uuid, &TBS_UUID_NULL);
    const tbs_status_t status = walk(entry.region, [&](rgy_entry_t object) {
        const char *name = rgy_getstring_from_entry_const(object, RGY_ITEM_TAG);
        tbs_uuid_t uuid{};
        // Four clashes, with names compared ignoring case: the same non-empty name; the same uuid;
        // the same global path, unless it is empty or the no-gpath placeholder, and only against
        // an object with a tag; or the same host together with the same non-empty local path. The
        // first clash stops the walk.
        conflict = (!empty(entry.name) && same_text(entry.name, name)) ||
                   (has_uuid && rgy_getuuid_from_entry(object, RGY_ITEM_STGLOC_UUID, &uuid) == TBS_ST_OK &&
                    tbs_uuid_eq(&uuid, &entry.uuid)) ||
                   (!empty(entry.global_path) && std::strcmp(entry.global_path, STGLOC_NO_GPATH) != 0 &&
                    same_text(entry.global_path, rgy_getstring_from_entry_const(object, RGY_ITEM_GLOBAL_PATH)) &&
                    name != nullptr) ||
                   (!empty(entry.local_path) &&
                    same_text(entry.host, rgy_getstring_from_entry_const(object, RGY_ITEM_HOST)) &&
                    same_text(entry.local_path, rgy_getstring_from_entry_const(object, RGY_ITEM_HOST_PATH)));
        return !conflict;
    });
    // A failed walk is reported as a failed call and its status returned, whether or not a clash
    // was seen before it.
    if (status != TBS_ST_OK) {
        call_failed("rgy_get_entry", status);
        return status;
    }
    if (conflict) {
        imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_CONFLICT);
        return TBS_ST_EXISTS;
    }
    return TBS_ST_OK;
}

// One item to set on a new registry object.
struct Item {
    int item;
    const char *text;          // string item when uuid is null
    // When set, the uuid wins over text; with both null the item is skipped, as for the private
    // flag of a non-private entry.
    const tbs_uuid_t *uuid;
};

// Creates the object, runs the conflict test (when asked), sets the items and adds it;
// an addition refused with 1026 starts again, at most ten attempts in all. add_message:
// whether a refused addition is printed as well.
tbs_status_t register_items(const stgloc_entry_t &entry, const Item *items, size_t count, bool test_conflict,
                            bool add_message) {
    // Starting at the conflict status makes the loop run at least once; each attempt builds a
    // fresh object and, when asked, reruns the conflict test, so a clash that appeared since the
    // last attempt is still caught.
    tbs_status_t status = TBS_ST_RGY_CONFLICT;
    for (int attempt = 0; attempt < kAddAttempts && status == TBS_ST_RGY_CONFLICT; ++attempt) {
        rgy_entry_t object = nullptr;
        status = rgy_create_entry(kClass, &object);
        if (status != TBS_ST_OK) {
            call_failed("rgy_create_entry", status);
            return status;
        }
        if (test_conflict) status = conflict_test(entry);
        // Setting items stops at the first failure, which is printed with the name of the call
        // that failed.
        for (size_t i = 0; i < count && status == TBS_ST_OK; ++i) {
            if (items[i].uuid != nullptr) {
                status = rgy_setuuid_in_entry(object, items[i].item, items[i].uuid);
                if (status != TBS_ST_OK) call_failed("rgy_setuuid_in_entry", status);
            } else if (items[i].text != nullptr) {
                status = rgy_setstring_in_entry(object, items[i].item, items[i].text);
                if (status != TBS_ST_OK) call_failed("rgy_setstring_in_entry", status);
            }
        }
        if (status == TBS_ST_OK) {
            status = rgy_add_entry(object, entry.region);
            // A conflict refusal is not printed here because it is retried; if all ten attempts
            // are refused, it is printed once after the loop.
            if (status != TBS_ST_OK && status != TBS_ST_RGY_CONFLICT && add_message) call_failed("rgy_add_entry", status);
        }
        // The local object is released after every attempt, whether or not it was added.
        release(object);
    }
    if (status == TBS_ST_RGY_CONFLICT && add_message) call_failed("rgy_add_entry", status);
    return status;
}

// Sets every field of the entry, skipping null strings, with the conflict test on and refused
// additions left unprinted.
tbs_status_t register_entry(const stgloc_entry_t &entry) {
    const Item items[] = {{RGY_ITEM_TAG, entry.name, nullptr},
                          {RGY_ITEM_COMMENT, entry.text, nullptr},
                          {RGY_ITEM_STGLOC_UUID, nullptr, &entry.uuid},
                          {RGY_ITEM_KIND, entry.kind, nullptr},
                          {RGY_ITEM_PRIVATE, entry.is_private ? "private" : nullptr, nullptr},
                          {RGY_ITEM_HOST, entry.host, nullptr},
                          {RGY_ITEM_HOST_PATH, entry.local_path, nullptr},
                          {RGY_ITEM_REGION, entry.region, nullptr},
                          {RGY_ITEM_GLOBAL_PATH, entry.global_path, nullptr}};
    return register_items(entry, items, sizeof items / sizeof items[0], true, false);
}

// fresh: a new directory is created; adopt: an existing directory gets its protection set;
// adopt_and_replace: the same as adopt, but without the local-host check.
enum class Mode { fresh, adopt, adopt_and_replace };

// Makes (or adopts) the directory and writes its marker.
tbs_status_t prepare_directory(const stgloc_entry_t &entry, const char *directory, Mode mode) {
    // Only adopt_and_replace may prepare a directory for a host other than this one.
    if (mode != Mode::adopt_and_replace && !fileutl_is_localhost(entry.host)) {
        imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_NOT_LOCAL);
        return TBS_ST_FAILED;
    }
    const int hetero = locd_is_hetero_server(entry.host);
    // A negative result carries the negated status of the lookup itself.
    if (hetero < 0) return static_cast<tbs_status_t>(-hetero);
    if (hetero != 0) {
        imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_HETERO, entry.host);
        return TBS_ST_FAILED;
    }
    credutl_sid_credentials_t credentials{};
    if (credutl_get_sid_credentials(&credentials) != TBS_ST_OK) return TBS_ST_FAILED;
    // errno is read before printing, which could change it.
    const auto failed = [](int message, const char *path) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), message, path, imsg_strerror(error));
        return tbs_errno2status(error);
    };
    if (mode == Mode::fresh) {
        if (server_create_fsobj(directory, &credentials, 0775, 1) != 0) return failed(TBS_MSG_CANT_MKDIR, directory);
    } else if (server_protect_fsobj(directory, &credentials, -1, 0775, 0) != 0) {
        return failed(TBS_MSG_CANT_CHMOD, directory);
    }
    const std::string marker = stglocx::marker_path(directory);
    // The marker is created with 0664, or, when it already exists, given that protection instead;
    // any other failure stops.
    if (server_create_fsobj(marker.c_str(), &credentials, 0664, 0) != 0 &&
        (errno != EEXIST || server_protect_fsobj(marker.c_str(), &credentials, -1, 0664, 0) != 0)) {
        return failed(TBS_MSG_CANT_CREATE, marker.c_str());
    }
    std::FILE *file = std::fopen(marker.c_str(), "w");
    if (file == nullptr) return failed(TBS_MSG_CANT_OPEN, marker.c_str());
    char uuid[TBS_ID_STR_SIZE];
    // The marker holds one line, "stgloc: <kind> <uuid>".
    const bool written = std::fprintf(file, "stgloc: %s %s\n", entry.kind, tbs_uuid_to_str(&entry.uuid, uuid)) > 0;
    // errno is saved straight after the write, so a successful fclose cannot hide the write's
    // error.
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) {
        if (!written) errno = write_error;
        return failed(TBS_MSG_CANT_WRITE, marker.c_str());
    }
    // Read-only: the write bits go.
    if (server_protect_fsobj(marker.c_str(), nullptr, -1, 0444, 0) != 0) return failed(TBS_MSG_CANT_CHMOD, marker.c_str());
    // The directory's protection is set last, after the marker is complete and read-only.
    if (server_protect_fsobj(directory, &credentials, mode == Mode::fresh ? 0 : -1, 0777, 0) != 0) {
        return failed(TBS_MSG_CANT_CHMOD, directory);
    }
    return TBS_ST_OK;
}

// Removes the entry that holds the entry's global path (or directory for "<no-gpath>").
tbs_status_t remove_old_entry(const stgloc_entry_t &entry, const char *directory) {
    // The global path is used unless it is the no-gpath placeholder, in which case the directory
    // stands in; if that too is the placeholder, it is an internal error.
    const char *path = std::strcmp(entry.global_path, STGLOC_NO_GPATH) == 0 ? directory : entry.global_path;
    if (std::strcmp(path, STGLOC_NO_GPATH) == 0) {
        tbs_log_int_error("stgloc", tbs_catalog(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t found[2] = {nullptr, nullptr};
    u_int count = 0;
    // Up to two matches are asked for so that more than one can be told apart from exactly one.
    tbs_status_t status =
        rgy_findbystring_entry(kClass, entry.region, 0, RGY_ITEM_GLOBAL_PATH, path, &cursor, 2, found, &count);
    rgy_close_cursor(cursor);
    if (status != TBS_ST_OK) {
        call_failed("rgy_findbystring_entry(old-stgloc)", status);
        return status;
    }
    // Two results, or a cursor left with more to read, mean the path is ambiguous and nothing is
    // removed; exactly one match is removed, and none is not an error.
    if (count == 2 || cursor != nullptr) {
        imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_MANY_OLD, path, entry.region);
        status = TBS_ST_FAILED;
    } else if (count == 1) {
        status = rgy_remove_entry(found[0]);
        if (status != TBS_ST_OK) call_failed("rgy_remove_entry", status);
    }
    // Every fetched object is released, whatever the outcome.
    for (u_int i = 0; i < count; ++i) release(found[i]);
    return status;
}

// Works on a shallow copy, so the uuid can change while the strings still belong to the caller;
// the conflict test runs before the directory is touched.
tbs_status_t create(const stgloc_entry_t &built, const char *directory, int may_exist, int replace_old) {
    stgloc_entry_t entry = built;
    tbs_status_t status = conflict_test(entry);
    if (status != TBS_ST_OK) return status;
    char kind[1024] = "";
    // OK means the directory already holds a marker, whose uuid is kept and whose kind must equal
    // the entry's exactly; NO_SUCH_FILE leads to a fresh directory; NOT_FOUND means the directory
    // exists without a marker and is adopted only when may_exist is set.
    status = stgloc_is_stgloc(directory, &entry.uuid, sizeof kind, kind);
    Mode mode = Mode::fresh;
    if (status == TBS_ST_OK) {
        if (std::strcmp(kind, entry.kind) != 0) {
            imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_KIND_MISMATCH, directory, kind, entry.kind);
            return TBS_ST_FAILED;
        }
    } else if (status == TBS_ST_NO_SUCH_FILE || status == TBS_ST_NOT_FOUND) {
        if (status == TBS_ST_NOT_FOUND) {
            if (!may_exist) {
                imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_NOT_A_STGLOC_DIR, directory);
                return TBS_ST_EXISTS;
            }
            mode = replace_old ? Mode::adopt_and_replace : Mode::adopt;
        }
        // A new uuid is generated for every directory prepared here, fresh or adopted.
        tbs_uuid_gen(&entry.uuid);
        status = prepare_directory(entry, directory, mode);
        if (status != TBS_ST_OK) return status;
    } else {
        return status;
    }
    if (replace_old) {
        // The old entry is removed before the new one is registered, and only when replace_old is
        // set.
        status = remove_old_entry(entry, directory);
        if (status != TBS_ST_OK) return status;
    }
    return register_entry(entry);
}

}  // namespace

extern "C" tbs_status_t stgloc_rgy_kind_val(int view_flag, int vob_flag, const char **kind) {
    if (kind == nullptr) return TBS_ST_INVALID_ARG;
    if (view_flag || vob_flag) {
        *kind = view_flag ? "view" : "vob";
        return TBS_ST_OK;
    }
    imsg_print(IMSG_ERROR, tbs_catalog(), kMsgBadKind);
    return TBS_ST_FAILED;
}

extern "C" void stgloc_entry_dtor(stgloc_entry_t *entry) {
    if (entry == nullptr) return;
    // Each string is freed and the entry zeroed, so calling this twice on the same entry is
    // harmless.
    for (char *text : {entry->region, entry->name, entry->text, entry->kind, entry->host, entry->local_path,
                       entry->global_path}) {
        stg_free(text);
    }
    *entry = stgloc_entry_t{};
}

extern "C" tbs_status_t stgloc_entry_copy(const stgloc_entry_t *from, stgloc_entry_t *to) {
    if (from == nullptr || to == nullptr) return TBS_ST_INVALID_ARG;
    // Built in a local so that *to changes only on success, apart from being zeroed on failure;
    // null strings in from become empty copies.
    stgloc_entry_t made{};
    made.is_private = from->is_private;
    made.uuid = from->uuid;
    bool ok = true;
    for (auto field : {&stgloc_entry_t::region, &stgloc_entry_t::name, &stgloc_entry_t::text, &stgloc_entry_t::kind,
                       &stgloc_entry_t::host, &stgloc_entry_t::local_path, &stgloc_entry_t::global_path}) {
        made.*field = copy(from->*field);
        // Every field is copied before the check, so a failure midway still leaves the other
        // copies for stgloc_entry_dtor to free.
        ok = ok && made.*field != nullptr;
    }
    if (!ok) {
        stgloc_entry_dtor(&made);
        *to = stgloc_entry_t{};
        return TBS_ST_NO_MEMORY;
    }
    *to = made;
    return TBS_ST_OK;
}

extern "C" tbs_status_t stgloc_get_entry(int selector, const char *region, const char *name, const char *kind,
                                         stgloc_entry_t *entry) {
    // An empty region is refused with a message before the other arguments are checked.
    if (empty(region)) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_INVALID_ARG, "stgloc_get_entry");
        return TBS_ST_FAILED;
    }
    if (name == nullptr || entry == nullptr) return TBS_ST_INVALID_ARG;
    rgy_cursor_t cursor = nullptr;
    tbs_status_t status = TBS_ST_NOT_FOUND;
    do {
        rgy_entry_t object = nullptr;
        u_int count = 0;
        // Matches on the tag within region one at a time, until one also has the wanted kind (any
        // kind when kind is null); the result is TBS_ST_NOT_FOUND when none does, or the lookup's
        // own status on error.
        const tbs_status_t found =
            rgy_findbystring_entry(kClass, region, selector, RGY_ITEM_TAG, name, &cursor, 1, &object, &count);
        if (found != TBS_ST_OK) {
            status = found;
            break;
        }
        if (count == 0) break;
        if (kind_matches(object, kind != nullptr ? kind : "")) {
            status = read_entry(object, entry);
            release(object);
            break;
        }
        release(object);
    } while (cursor != nullptr);
    // The cursor is closed on every exit from the loop.
    rgy_close_cursor(cursor);
    return status;
}

extern "C" void stgloc_free_entries(stgloc_entry_t **entries, uint32_t count) {
    // The caller's pointer is nulled before the entries are freed.
    if (entries == nullptr || *entries == nullptr) return;
    stgloc_entry_t *array = *entries;
    *entries = nullptr;
    for (uint32_t i = 0; i < count; ++i) stgloc_entry_dtor(&array[i]);
    stg_free(array);
}

extern "C" tbs_status_t stgloc_get_entries(int /*selector*/, const char *region_pattern, const char *kind,
                                           stgloc_entry_t **entries, uint32_t *count) {
    if (entries == nullptr || count == nullptr) return TBS_ST_INVALID_ARG;
    *entries = nullptr;
    *count = 0;
    stgloc_entry_t *array = nullptr;
    uint32_t used = 0;
    uint32_t capacity = 0;
    bool failed = false;
    // Walks every region (null region) and applies the pattern and kind filters itself; selector
    // is not used.
    const RegionFilter regions(region_pattern);
    const tbs_status_t status = walk(nullptr, [&](rgy_entry_t object) {
        if (!regions.matches(object) || !kind_matches(object, kind)) return true;
        if (used == capacity) {
            // The array grows to 16, 32, 64 and so on; memcpy is enough because entries own their
            // strings through pointers that simply move with them.
            const uint32_t grown = capacity == 0 ? 16 : 2 * capacity;
            auto *bigger = static_cast<stgloc_entry_t *>(stg_malloc(grown * sizeof(stgloc_entry_t)));
            // Setting failed and returning false stops the walk.
            if (bigger == nullptr) return !(failed = true);
            if (used > 0) std::memcpy(bigger, array, used * sizeof(stgloc_entry_t));
            stg_free(array);
            array = bigger;
            capacity = grown;
        }
        // A failed read leaves that slot zeroed and uncounted, so the cleanup below frees only the
        // used entries.
        if (read_entry(object, &array[used]) != TBS_ST_OK) return !(failed = true);
        ++used;
        return true;
    });
    // Any failure frees what was collected and gives TBS_ST_FAILED; only a registry error is
    // printed here.
    if (status != TBS_ST_OK || failed) {
        stgloc_free_entries(&array, used);
        if (status != TBS_ST_OK) call_failed("rgy_get_entry", status);
        return TBS_ST_FAILED;
    }
    *entries = array;
    *count = used;
    return TBS_ST_OK;
}

extern "C" tbs_status_t stgloc_dump_entries(int /*selector*/, const char *region_pattern, const char *kind) {
    const RegionFilter regions(region_pattern);
    // Each matching object is printed item by item as "name: value", followed by a line end; the
    // walk's status is ignored and the result is always OK.
    walk(nullptr, [&](rgy_entry_t object) {
        if (!regions.matches(object) || !kind_matches(object, kind)) return true;
        char name[32];
        char value[RGY_STRING_MAX];
        for (int index = 0; rgy_get_item_from_entry(object, index, sizeof name, name, sizeof value, value) == TBS_ST_OK;
             ++index) {
            imsg_print(IMSG_PLAIN, tbs_catalog(), IMSG_LITERAL, "%s: %s\n", name, value);
        }
        imsg_print(IMSG_PLAIN, tbs_catalog(), TBS_MSG_LINE_END);
        return true;
    });
    return TBS_ST_OK;
}

extern "C" tbs_status_t stgloc_create(int /*selector*/, const char *region, const char *name, const char *text,
                                      const char *kind, int is_private, const char *directory,
                                      const char *server_host, const char *server_path, const char *global_path,
                                      int may_exist, int replace_old) {
    tbs_status_t status = TBS_ST_INVALID_ARG;
    if (!empty(kind) && !empty(directory)) {
        // given borrows the caller's strings; the const_cast only fits them into the struct, which
        // stgloc_entry_copy reads but does not write. server_path goes into the local path field.
        const stgloc_entry_t given{const_cast<char *>(region),      const_cast<char *>(name),
                                   const_cast<char *>(text),        const_cast<char *>(kind),
                                   is_private != 0,                 TBS_UUID_NULL,
                                   const_cast<char *>(server_host), const_cast<char *>(server_path),
                                   const_cast<char *>(global_path)};
        stgloc_entry_t entry{};
        status = stgloc_entry_copy(&given, &entry);
        // create works on owned copies, which are freed here whatever it returns.
        if (status == TBS_ST_OK) status = create(entry, directory, may_exist, replace_old);
        stgloc_entry_dtor(&entry);
    }
    // Any failure, including a missing kind or directory, prints one generic message and returns
    // TBS_ST_FAILED, so the specific status is not passed back.
    if (status == TBS_ST_OK) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_CANT_CREATE);
    return TBS_ST_FAILED;
}

extern "C" tbs_status_t stgloc_register_obsolete(int /*selector*/, const char *region, const char *kind,
                                                 const char *server_host, const char *global_path) {
    // An obsolete entry is refused when its global path is already registered in region.
    if (empty(global_path)) return TBS_ST_INVALID_ARG;
    int found = 0;
    tbs_status_t status = stgloc_is_old_stgloc(0, region, global_path, &found);
    if (status != TBS_ST_OK) return status;
    if (found) {
        imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_CONFLICT);
        return TBS_ST_EXISTS;
    }
    // The entry carries only region for register_items: there is no uuid or name and no conflict
    // test, but refused additions are printed.
    stgloc_entry_t entry{};
    entry.region = const_cast<char *>(region);
    const Item items[] = {{RGY_ITEM_KIND, kind, nullptr},
                          {RGY_ITEM_HOST, server_host, nullptr},
                          {RGY_ITEM_REGION, region, nullptr},
                          {RGY_ITEM_GLOBAL_PATH, global_path, nullptr}};
    return register_items(entry, items, sizeof items / sizeof items[0], false, true);
}

extern "C" tbs_status_t stgloc_is_old_stgloc(int selector, const char *region, const char *global_path, int *found) {
    if (global_path == nullptr || found == nullptr) return TBS_ST_INVALID_ARG;
    *found = 0;
    // The no-gpath placeholder is not a real path, so asking about it is an internal error.
    if (std::strcmp(global_path, STGLOC_NO_GPATH) == 0) {
        tbs_log_int_error("stgloc", tbs_catalog(), TBS_MSG_INTERNAL, __FILE__, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t object = nullptr;
    u_int count = 0;
    const tbs_status_t status =
        rgy_findbystring_entry(kClass, region, selector, RGY_ITEM_GLOBAL_PATH, global_path, &cursor, 1, &object, &count);
    rgy_close_cursor(cursor);
    // A failed lookup is printed but reported as OK with *found left at 0.
    if (status != TBS_ST_OK) {
        call_failed("rgy_get_entry", status);
        return TBS_ST_OK;
    }
    if (count > 0) {
        *found = 1;
        release(object);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t stgloc_remove_by_tag(int selector, const char *region, const char *name) {
    if (name == nullptr) return TBS_ST_INVALID_ARG;
    // Removal by tag is left to the registry; success is announced with a warning-level message.
    const tbs_status_t status = rgy_remove_by_string(kClass, selector, region, RGY_ITEM_TAG, name);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_CANT_REMOVE_TEXT, name, tbs_strerror(status));
        return status;
    }
    imsg_print(IMSG_WARNING, stglocx::catalog(), STGLOC_MSG_REMOVED);
    return TBS_ST_OK;
}

extern "C" tbs_status_t stgloc_remove_by_storage(int selector, const char *region, const char *directory) {
    tbs_uuid_t uuid{};
    char kind[64];
    // The uuid comes from the directory's marker, so a directory without one fails here with that
    // status and nothing is removed.
    tbs_status_t status = stgloc_is_stgloc(directory, &uuid, sizeof kind, kind);
    if (status != TBS_ST_OK) return status;
    status = rgy_remove_by_uuid(kClass, selector, region, RGY_ITEM_STGLOC_UUID, &uuid);
    if (status != TBS_ST_OK) {
        char text[TBS_ID_STR_SIZE];
        // A failure prints the uuid and reason, then the directory, and returns the registry's
        // status.
        imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_CANT_REMOVE_TEXT, tbs_uuid_to_str(&uuid, text),
                   tbs_strerror(status));
        imsg_print(IMSG_ERROR, stglocx::catalog(), STGLOC_MSG_CANT_REMOVE, directory);
        return status;
    }
    imsg_print(IMSG_WARNING, stglocx::catalog(), STGLOC_MSG_REMOVED);
    return TBS_ST_OK;
}
