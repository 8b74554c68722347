// The pathnames under which an object is seen: in the versions of its directories that a view
// selects, and in every version of them.
#include <cstring>
#include <string>

#include "../read_frame.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/hash.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/vob_elem.h"
#include "vobstorlib/vob_nsdir.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/vob_utl_client.h"

namespace {

// Module identity passed to vob_read::invalid_arg so argument errors from both entry points report
// this module.
constexpr vob_read::Module kModule{"vob", "vob_utl_pnames"};
// Cap for every pathname buffer here and for the hash table's value slots; join rejects any result
// of this length or more, so a pathname always fits with its terminator.
constexpr size_t kPnameSize = 1024;
constexpr int kVisibleBatch = 8;
constexpr int kSignificantBatch = 32;
constexpr int kNameBatch = 4;
// The visible walk asks for quiet pathnames without the view root; the significant walk adds
// VOB_OBJ_TO_PNAME_VERSION_EXT so directory pathnames carry a version part that can be split off.
constexpr unsigned kVisibleFlags = VOB_OBJ_TO_PNAME_QUIET | VOB_OBJ_TO_PNAME_NO_VIEW_ROOT;
constexpr unsigned kSignificantFlags = kVisibleFlags | VOB_OBJ_TO_PNAME_VERSION_EXT;

// Pathnames copied into a storage area, in a growable array there. On failure what was
// copied into the heap is freed.
class PnameList {
public:
    // The area decides who frees the copies: only STG_AREA_HEAP lists are freed by the destructor,
    // and only while the list has not been given away.
    explicit PnameList(stg_area_t area) : area_(area) {}
    PnameList(const PnameList &) = delete;
    PnameList &operator=(const PnameList &) = delete;
    ~PnameList() {
        // A list that is empty or already given has names_ null, so there is nothing to free.
        if (area_ != STG_AREA_HEAP || names_ == nullptr) return;
        for (int i = 0; i < count_; ++i) stg_free(names_[i]);
        grow_array_free(names_);
    }

    tbs_status_t add(const char *pname) {
        // The array is created on the first add with room for 3 and then reserved one slot larger
        // on each add, so names_ always has room for count_ + 1 entries before the write.
        void *grown = names_ == nullptr ? grow_array_create(area_, sizeof(char *), 3)
                                        : grow_array_reserve(names_, static_cast<size_t>(count_) + 1);
        if (grown == nullptr) return TBS_ST_NO_MEMORY;
        names_ = static_cast<char **>(grown);
        // The name is copied into the list's area, so callers may pass a stack buffer or a
        // temporary string.
        char *copy = strutl_concat_area(area_, pname, static_cast<const char *>(nullptr));
        // On failure count_ is unchanged, so the destructor frees only copies that were actually
        // stored.
        if (copy == nullptr) return TBS_ST_NO_MEMORY;
        names_[count_++] = copy;
        return TBS_ST_OK;
    }
    // Hands the list to the caller.
    void give(int *count, char ***pnames) {
        *count = count_;
        *pnames = names_;
        // Clearing both fields passes ownership to the caller and leaves the destructor nothing to
        // free.
        names_ = nullptr;
        count_ = 0;
    }

private:
    stg_area_t area_;
    char **names_ = nullptr;
    int count_ = 0;
};

// Only directory and file elements and directory, derived-object and plain versions have
// pathnames: 1001 for no object or outputs, 1002 for another meta type.
tbs_status_t check_named(vob_vob_h_t vobh, tbs_dbid_t object, stg_area_t area, int *count, char ***pnames,
                         const char *routine, int line) {
    // Outputs are zeroed only after the arguments pass, so callers always get an empty list on any
    // later error or on an unnamed meta type.
    if (object == 0 || area == STG_AREA_NULL || count == nullptr || pnames == nullptr) {
        return vob_read::invalid_arg(kModule, routine, line, TBS_ST_FAILED);
    }
    *count = 0;
    *pnames = nullptr;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = vob_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // The five listed meta types get TBS_ST_OK and the walk goes on; any other meta type gets
    // TBS_ST_NOT_FOUND.
    switch (mtype) {
        case VOB_MTYPE_DIR_ELEM: case VOB_MTYPE_DIR_VERSION: case VOB_MTYPE_FILE_ELEM: case VOB_MTYPE_DO_VERSION:
        case VOB_MTYPE_VERSION:
            return TBS_ST_OK;
        default:
            return TBS_ST_NOT_FOUND;
    }
}

// Calls each(name) for every name of object in dir_version.
template <class Each>
tbs_status_t for_each_name(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object, Each each) {
    vob_nsdir_offset_t position = 0;
    // end is set by the directory read once the last entries have been returned; each pass reads
    // at most kNameBatch entries whose names share one kPnameSize buffer.
    for (int end = 0; end == 0;) {
        char names[kPnameSize];
        tbs_dirent_t entries[kNameBatch];
        int count = 0;
        tbs_status_t status = vob_nsdir_obj_next_entries(vobh, dir_version, object, position, names, sizeof names,
                                                         entries, kNameBatch, &count, &end);
        // The first non-OK status from the read or from each stops the loop and is returned.
        for (int i = 0; i < count && status == TBS_ST_OK; ++i) status = each(entries[i].name);
        if (status != TBS_ST_OK) return status;
        // The next read resumes at the offset of the last entry returned.
        if (count > 0) position = entries[count - 1].offset;
    }
    return TBS_ST_OK;
}

// Calls each(directory) for every directory the parent iterator (flag) gives for object.
template <class Each>
tbs_status_t for_each_parent(vob_vob_h_t vobh, tbs_dbid_t object, int flag, int batch, Each each) {
    ob_cursor_t *cursor = nullptr;
    // dirs holds kSignificantBatch ids, so batch must not exceed that; the callers pass
    // kVisibleBatch (8) or kSignificantBatch (32).
    tbs_dbid_t dirs[kSignificantBatch];
    tbs_status_t status = TBS_ST_OK;
    // The first call opens the cursor; the iteration is over when the call leaves the cursor null.
    while (status == TBS_ST_OK) {
        int count = 0;
        status = vob_obj_next_parent_nsdirs(vobh, object, flag, &cursor, batch, dirs, &count);
        for (int i = 0; i < count && status == TBS_ST_OK; ++i) status = each(dirs[i]);
        if (cursor == nullptr) break;
    }
    // After an error from the read or from each, the cursor can still be open, so it is closed
    // here.
    if (cursor != nullptr) vob_ob_cursor_close(vobh, &cursor);
    return status;
}

// dir + "\" + name, or 1084 when it does not fit.
tbs_status_t join(const std::string &dir, const char *name, std::string &out) {
    // Example: dir "\src\lib" and name "a.c" give "\src\lib\a.c", 12 characters, which is under
    // kPnameSize and so is TBS_ST_OK.
    out = dir + "\\" + name;
    return out.size() < kPnameSize ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

}  // namespace

extern "C" {

tbs_status_t vob_utl_get_visible_pnames(vob_vob_h_t vobh, tbs_dbid_t object, const char *view, stg_area_t area,
                                        int *count, char ***pnames) {
    tbs_status_t status = check_named(vobh, object, area, count, pnames, "vob_utl_get_visible_pnames", __LINE__);
    if (status != TBS_ST_OK) return status;
    PnameList list(area);
    // flag 1 walks the parent directories as element ids; dir is turned into a view pathname and
    // then into the directory version the view selects.
    status = for_each_parent(vobh, object, 1, kVisibleBatch, [&](tbs_dbid_t dir) -> tbs_status_t {
        char pname[kPnameSize];
        if (vob_obj_to_pname_flags(vobh, dir, view, nullptr, kVisibleFlags, sizeof pname, pname) != TBS_ST_OK) {
            return TBS_ST_OK;  // not seen in the view
        }
        // The version extension is stripped from the directory pathname before names are appended.
        tbs_strip_ver_ext_chars(pname);
        char plain[kPnameSize];
        // Embedded dots are removed on a copy, and the copy is used only when removal succeeds;
        // otherwise the stripped pathname stays.
        std::memcpy(plain, pname, sizeof plain);
        if (fileutl_remove_embedded_dots(plain) == TBS_ST_OK) std::memcpy(pname, plain, sizeof pname);
        tbs_dbid_t dir_version = 0;
        // A directory whose version cannot be had in the view is skipped rather than failing the
        // call.
        if (vob_elem_get_view_version(vobh, dir, view, kVisibleFlags, &dir_version) != TBS_ST_OK) return TBS_ST_OK;
        const std::string dir_pname = pname;
        return for_each_name(vobh, dir_version, object, [&](const char *name) -> tbs_status_t {
            std::string full;
            const tbs_status_t joined = join(dir_pname, name, full);
            // A join or add failure ends both walks; list is then freed by its destructor, because
            // give is reached only on success.
            return joined == TBS_ST_OK ? list.add(full.c_str()) : joined;
        });
    });
    if (status == TBS_ST_OK) list.give(count, pnames);
    return status;
}

tbs_status_t vob_utl_get_significant_pnames(vob_vob_h_t vobh, tbs_dbid_t object, const char *view,
                                            stg_area_t area, int *count, char ***pnames) {
    tbs_status_t status = check_named(vobh, object, area, count, pnames, "vob_utl_get_significant_pnames", __LINE__);
    if (status != TBS_ST_OK) return status;
    // Buckets and value size are given as 128 and kPnameSize; every value slot receives one whole
    // pathname.
    hash_table_t *found = hash_str_create(128, kPnameSize, HASH_STR_KEY_ORDER);
    if (found == nullptr) return TBS_ST_NO_MEMORY;
    // flag 0 walks directory versions, so one directory can come up once for each version that
    // names the object.
    status = for_each_parent(vobh, object, 0, kSignificantBatch, [&](tbs_dbid_t dir_version) -> tbs_status_t {
        char pname[kPnameSize];
        if (vob_obj_to_pname_flags(vobh, dir_version, view, nullptr, kSignificantFlags, sizeof pname, pname) !=
            TBS_ST_OK) {
            return TBS_ST_OK;  // not seen in the view
        }
        // The key is the directory's pathname without its version; the value keeps it.
        std::string key_prefix = pname;
        std::string value_prefix = pname;
        int marker = -1;
        // When a version suffix is found at marker, the key keeps only the part before it, with
        // embedded dots removed, and the value keeps that cleaned part plus the suffix, so one
        // name reached through several versions of a directory maps to one key.
        if (tbs_pname_contains_version_suffix_at_index(pname, &marker) != 0 && marker >= 0) {
            char plain[kPnameSize];
            strutl_cpy_buf(sizeof plain, plain, std::string(pname, static_cast<size_t>(marker)).c_str());
            fileutl_remove_embedded_dots(plain);
            key_prefix = plain;
            value_prefix = std::string(plain) + (pname + marker);
        }
        return for_each_name(vobh, dir_version, object, [&](const char *name) -> tbs_status_t {
            std::string key;
            std::string value;
            tbs_status_t joined = join(key_prefix, name, key);
            if (joined == TBS_ST_OK) joined = join(value_prefix, name, value);
            if (joined != TBS_ST_OK) return joined;
            void *slot = nullptr;
            const int entered = hash_str_enter(found, key.c_str(), &slot);
            if (entered < 0) return TBS_ST_NO_MEMORY;
            // One pathname per key: the first directory version that has it.
            if (entered == 0) strutl_cpy_buf(kPnameSize, static_cast<char *>(slot), value.c_str());
            return TBS_ST_OK;
        });
    });
    // hash_str_enter returns a negative value when it cannot enter the key and 0 when the key is
    // new, so only the first directory version that yields a key fills its slot; later ones leave
    // the stored value unchanged.
    PnameList list(area);
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    // A failed walk skips copying; the table is deleted in both cases and the list is handed over
    // only when every add succeeded.
    for (const hash_str_entry_t *entry = nullptr; status == TBS_ST_OK && (entry = hash_str_next(found, &cursor));) {
        status = list.add(static_cast<const char *>(entry->value));
    }
    hash_delete_ht(found);
    if (status == TBS_ST_OK) list.give(count, pnames);
    return status;
}

}  // extern "C"
