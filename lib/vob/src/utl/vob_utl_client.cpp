// Client utilities over the registry of VOBs and views.
#include "vobstorlib/vob_utl_client.h"

#include "../read_frame.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "kssvclib/clock.h"
#include "kssvclib/credutl.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_next.h"
#include "vobstorlib/vob_ob_vob.h"
#include "vobstorlib/vob_obj.h"
#include "utl_vocab.h"
#include "xdrlib/rgy.h"

namespace {

// Longest tag name accepted, counted without its leading separator: in vob_utl_lookup_vob_prefix a
// 1023-character name passes and a 1024-character one returns TBS_ST_NAME_TOO_LONG.
constexpr size_t kMaxTagName = 1023;
// Size of the view-tag buffer in view_host_from_rgy, where the tag is used only to name the view
// in the duplicate-UUID warning.
constexpr size_t kViewTagSize = 256;
constexpr size_t kTextSize = 1024;

// Both separator styles count, so a tag or pathname written with either kind splits at the same
// places.
bool is_sep(char c) { return c == '/' || c == '\\'; }

// Module tag and source name given to vob_read::invalid_arg and to the log in just_one.
constexpr vob_read::Module kModule{"vob", "vob_utl_client"};

// Copies text into an optional buffer (null with size 0 skips it): 0, or 1084 when it does
// not fit.
tbs_status_t copy_out(const char *text, size_t size, char *buffer) {
    // A null buffer means the caller does not want this output, so its size is not looked at and
    // nothing is written.
    if (buffer == nullptr) return TBS_ST_OK;
    // Any nonzero result from strutl_cpy_buf is reported as TBS_ST_NAME_TOO_LONG.
    return strutl_cpy_buf(size, buffer, text) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

// An item of an entry that must be there.
tbs_status_t item_text(rgy_entry_t entry, int item, const char *&text) {
    // Callers in this file use the text only while the Found that holds the entry is still in
    // scope, and copy it before that ends.
    text = rgy_getstring_from_entry_const(entry, item);
    return text != nullptr ? TBS_ST_OK : TBS_ST_NOT_FOUND;
}

// The entries of a registry search, released with the object.
class Found {
public:
    Found() = default;
    Found(const Found &) = delete;
    Found &operator=(const Found &) = delete;
    ~Found() {
        // Only the first count_ slots were filled by the search, so only those are deleted.
        for (u_int i = 0; i < count_; ++i) rgy_delete_entry(entries_[i]);
        rgy_close_cursor(cursor_);
    }

    // The first two entries of the class whose key item is key; more_ tells whether there
    // were more than one.
    tbs_status_t by_string(int rgy_class, const char *region, int key_item, const char *key) {
        return done(rgy_findbystring_entry(rgy_class, region, 0, key_item, key, &cursor_, 2, entries_, &count_));
    }
    tbs_status_t by_uuid(int rgy_class, const char *region, int key_item, const tbs_uuid_t *key) {
        return done(rgy_findbyuuid_entry(rgy_class, region, 0, key_item, key, &cursor_, 2, entries_, &count_));
    }

    u_int count() const { return count_; }
    // A cursor left open by the search is also taken as more entries, so a third match counts even
    // though only two were fetched.
    bool several() const { return count_ > 1 || cursor_ != nullptr; }
    // Only meaningful when count() is nonzero; every caller checks the count or the just_one
    // result first.
    rgy_entry_t first() const { return entries_[0]; }

private:
    tbs_status_t done(tbs_status_t status) {
        // Zeroing the count on failure keeps count() at 0 and stops the destructor from deleting
        // entries a failed search never filled.
        if (status != TBS_ST_OK) count_ = 0;
        return status;
    }

    rgy_cursor_t cursor_ = nullptr;
    rgy_entry_t entries_[2] = {nullptr, nullptr};
    u_int count_ = 0;
};

// The one entry of a search (status the search's): 0; 1052 none; 1001 (logged) several.
tbs_status_t just_one(tbs_status_t status, const Found &found, int line) {
    // A failed search passes its own status through; TBS_ST_NO_SUCH_FILE for no entries is what
    // lets the tag lookup go on to try the other separator.
    if (status != TBS_ST_OK) return status;
    if (found.count() == 0) return TBS_ST_NO_SUCH_FILE;
    if (found.several()) {
        tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, kModule.source, line, 0,
                          "vob_utl_lookup_vob_prefix", "more than one registry entry");
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Layout of one slot of the view-host cache, keyed by the uuid bytes; host and host_stg are
// stg_strdup copies owned by the slot and freed when replaced or when the cache is deleted.
struct ViewHostRecord {
    tbs_uuid_t uuid;  // the key
    char *host;
    char *host_stg;
};

// The view's host and host-local storage pathname from the registry.
tbs_status_t view_host_from_rgy(const tbs_uuid_t *view_uuid, std::string &host, std::string &host_stg) {
    // Two searches: the view-tag entry for the view UUID gives the tag and host, the view-object
    // entry gives the host-local storage path.
    Found tags;
    tbs_status_t status = tags.by_uuid(RGY_CLASS_VIEW_TAG, nullptr, RGY_ITEM_VIEW_UUID, view_uuid);
    if (status != TBS_ST_OK) return status;
    if (tags.count() == 0) return TBS_ST_NOT_FOUND;
    char tag[kViewTagSize];
    status = rgy_getstring_from_entry(tags.first(), RGY_ITEM_TAG, sizeof tag, tag);
    const char *host_text = nullptr;
    if (status == TBS_ST_OK) status = item_text(tags.first(), RGY_ITEM_HOST, host_text);
    // A failure reading either the tag or the host ends the lookup before the second search.
    if (status != TBS_ST_OK) return status;

    Found objects;
    status = objects.by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, RGY_ITEM_VIEW_UUID, view_uuid);
    if (status != TBS_ST_OK) return status;
    if (objects.count() == 0) return TBS_ST_NOT_FOUND;
    // Duplicate view-object entries only draw a warning and the first one is used; several tag
    // entries are not checked and the first is used too.
    if (objects.several()) imsg_print(IMSG_WARNING, _vob_vob_msg_table_adr(), VOB_MSG_VIEW_UUID_TWICE, tag);
    const char *stg_text = nullptr;
    status = item_text(objects.first(), RGY_ITEM_HOST_PATH, stg_text);
    if (status != TBS_ST_OK) return status;
    // The texts are copied into the strings before both Found objects go out of scope and delete
    // their entries.
    host = host_text;
    host_stg = stg_text;
    return TBS_ST_OK;
}

// The same from the view's registration in the VOB.
tbs_status_t view_host_from_vob(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, std::string &host,
                                std::string &host_stg) {
    tbs_dbid_t view = 0;
    // The VOB's registration is reached through the view's database id, so a view unknown to this
    // VOB fails here.
    tbs_status_t status = vob_ob_view_uuid_to_view(vobh, view_uuid, &view);
    if (status != TBS_ST_OK) return status;
    char host_text[kTextSize];
    char stg_text[kTextSize];
    status = vob_ob_view_get_info(vobh, view, sizeof host_text, host_text, sizeof stg_text, stg_text, nullptr);
    if (status != TBS_ST_OK) return status;
    host = host_text;
    host_stg = stg_text;
    return TBS_ST_OK;
}

tbs_status_t cache_view_host(hash_table_t *cache, const tbs_uuid_t *view_uuid, const std::string &host,
                             const std::string &host_stg) {
    // Both copies are made before the slot is touched, so a failed allocation or hash entry leaves
    // the cache as it was.
    char *host_copy = stg_strdup(host.c_str());
    char *stg_copy = stg_strdup(host_stg.c_str());
    void *slot = nullptr;
    if (host_copy == nullptr || stg_copy == nullptr || hash_flen_enter(cache, view_uuid, &slot) < 0) {
        stg_free(host_copy);
        stg_free(stg_copy);
        return TBS_ST_NO_MEMORY;
    }
    auto *record = static_cast<ViewHostRecord *>(slot);
    // Whatever strings the slot held are freed before the new copies go in, so entering a UUID
    // again replaces its record.
    stg_free(record->host);
    stg_free(record->host_stg);
    record->host = host_copy;
    record->host_stg = stg_copy;
    return TBS_ST_OK;
}

// A registry call's failure: the tbs services' call-failed warning.
void warn_call_failed(const char *call, tbs_status_t status) {
    imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
}

// The handle of a VOB-object entry with its database session closed; null when the entry is
// skipped (a warning said why).
vob_vob_h_t registered_vob(rgy_entry_t entry, int local_only) {
    // Steps: host, local-host filter, replica UUID, registration, then closing the database
    // session; any failure drops this entry only.
    char host[256];
    tbs_status_t status = rgy_getstring_from_entry(entry, RGY_ITEM_HOST, sizeof host, host);
    if (status != TBS_ST_OK) {
        warn_call_failed("rgy_getstring_from_entry", status);
        return nullptr;
    }
    // An entry on another host is skipped without any warning when local_only is set.
    if (local_only != 0 && fileutl_is_localhost(host) == 0) return nullptr;
    tbs_uuid_t replica{};
    status = rgy_getuuid_from_entry(entry, RGY_ITEM_REPLICA_UUID, &replica);
    if (status != TBS_ST_OK) {
        warn_call_failed("rgy_getuuid_from_entry", status);
        return nullptr;
    }
    vob_vob_h_t vobh = nullptr;
    status = map_register_replica(&replica, host, nullptr, 1, &vobh);
    if (status != TBS_ST_OK) {
        char text[TBS_ID_STR_SIZE];
        imsg_print(IMSG_WARNING, _utl_vob_msg_table_adr(), utl_vocab::k_msg_replica_unreachable,
                   tbs_uuid_to_str(&replica, text), tbs_strerror(status));
        return nullptr;
    }
    // The handle is returned with its database session closed; a failed close drops the handle
    // instead.
    status = map_db_close(vobh);
    if (status != TBS_ST_OK) {
        warn_call_failed("map_db_close", status);
        return nullptr;
    }
    return vobh;
}

// Poll interval for lock waits; the timeout is counted in these waits, so timeout_minutes equals
// the number of sleeps allowed.
constexpr int kLockRecheckSeconds = 60;

// The meta types of the objects a replica can master.
constexpr vob_mtype_t kMasteredMtypes[] = {
    VOB_MTYPE_VOB,         VOB_MTYPE_DIR_ELEM,       VOB_MTYPE_FILE_ELEM,     VOB_MTYPE_SYMLINK,
    VOB_MTYPE_HLINK,       VOB_MTYPE_BRANCH,         VOB_MTYPE_ELEM_TYPE,     VOB_MTYPE_BRANCH_TYPE,
    VOB_MTYPE_ATTR_TYPE,   VOB_MTYPE_HLINK_TYPE,     VOB_MTYPE_REPLICA_TYPE,  VOB_MTYPE_LABEL_TYPE,
    VOB_MTYPE_REPLICA,     VOB_MTYPE_ACTIVITY_TYPE,  VOB_MTYPE_ACTIVITY,      VOB_MTYPE_STATE_TYPE,
    VOB_MTYPE_STATE,       VOB_MTYPE_ROLE,           VOB_MTYPE_USER,          VOB_MTYPE_CHECKPOINT,
    VOB_MTYPE_DOMAIN,      VOB_MTYPE_COMPONENT,      VOB_MTYPE_FOLDER,        VOB_MTYPE_PROJECT,
    VOB_MTYPE_CSET_ACTIVITY, VOB_MTYPE_STREAM,       VOB_MTYPE_TIMELINE,      VOB_MTYPE_BASELINE,
    42 /* legacy */,       VOB_MTYPE_POLICY,         VOB_MTYPE_ROLEMAP,
};
// Objects fetched per cursor step while scanning one meta type.
constexpr int kMasterBatch = 100;

// Whether the local replica masters an object of the meta type; a failure is an error status.
tbs_status_t masters_of_mtype(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t local_replica, bool *masters) {
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t objects[kMasterBatch];
    tbs_status_t status = TBS_ST_OK;
    *masters = false;
    // The loop ends on an error, on the first object mastered locally, or when the cursor comes
    // back null after a fetch.
    while (status == TBS_ST_OK && !*masters) {
        int count = 0;
        status = vob_ob_next_objs(vobh, mtype, &cursor, kMasterBatch, objects, &count);
        if (status != TBS_ST_OK) break;
        for (int i = 0; i < count && status == TBS_ST_OK && !*masters; ++i) {
            tbs_dbid_t master = 0;
            // A failed master lookup ends the scan and its status becomes the result, with masters
            // left false.
            status = vob_obj_get_master(vobh, objects[i], 0, &master);
            *masters = status == TBS_ST_OK && master == local_replica;
        }
        // A null cursor after a fetch means the last page has been read.
        if (cursor == nullptr) break;
    }
    // Still open only when the scan stopped early, on a match or on a master-lookup failure.
    if (cursor != nullptr) vob_ob_cursor_close(vobh, &cursor);
    return status;
}

// Whether the VOB's lock keeps the caller out: a lock whose exception list holds the caller
// does not when exclusions are honoured. A failed lock query counts as unlocked, a failed
// exception check as locked.
bool blocks(vob_vob_h_t vobh, const credutl_whole_credentials_t *caller) {
    int locked = 0;
    // Not locked, or the lock state unreadable, means nothing to wait for.
    if (vob_ob_is_partially_locked(vobh, &locked) != TBS_ST_OK || locked == 0) return false;
    // Without the caller's credentials, exceptions cannot be checked, so any lock blocks.
    if (caller == nullptr) return true;
    tbs_dbid_t vob_object = 0;
    if (map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object) != TBS_ST_OK) return true;
    vob_lock_info_t lock{};
    if (vob_obj_get_lock(vobh, vob_object, 0, STG_AREA_HEAP, &lock) != TBS_ST_OK) return true;
    const bool excluded = utl_lock_excludes_user(&lock, caller) != 0;
    // The lock info is freed before the answer is returned, whatever the exception check said.
    vob_ob_free_lock_info(vobh, &lock);
    return !excluded;
}

// The caller's credentials, freed with the object; null when they cannot be read.
class CallerCredentials {
public:
    // known_ is set only on success, so the destructor frees only credentials that were actually
    // read.
    CallerCredentials() { known_ = credutl_get_whole_credentials(&credentials_) == TBS_ST_OK; }
    CallerCredentials(const CallerCredentials &) = delete;
    CallerCredentials &operator=(const CallerCredentials &) = delete;
    ~CallerCredentials() {
        if (known_) credutl_free_whole_credentials(&credentials_);
    }
    const credutl_whole_credentials_t *get() const { return known_ ? &credentials_ : nullptr; }

private:
    credutl_whole_credentials_t credentials_{};
    bool known_ = false;
};

void trace_acl_mode(vob_vob_h_t vobh) {
    // The ACL mode is only traced at level 4 of the "vob" trace.
    if (imsg_should_trace("vob", 4) == 0) return;
    imsg_print_shared(IMSG_TRACE, "vob", _vob_vob_msg_table_adr(), IMSG_LITERAL, "ACLs recovery mode is %s\n",
                      map_get_acl_recovery_mode(vobh) != 0 ? "ON" : "OFF");
}

}  // namespace

extern "C" {

tbs_status_t vob_utl_lookup_vob_prefix(const char *pname, size_t tag_size, char *tag, tbs_uuid_t *vob_uuid,
                                       tbs_uuid_t *replica_uuid, size_t host_size, char *host, size_t stg_size,
                                       char *stg, size_t host_stg_size, char *host_stg, size_t rest_size,
                                       char *rest) {
    // The tag is the first component of pname: for "\src\dir\file" the name is "src" and rest gets
    // "dir\file".
    if (pname == nullptr) {
        return vob_read::invalid_arg(kModule, "vob_utl_lookup_vob_prefix", __LINE__, TBS_ST_FAILED);
    }
    // A leading separator does not start an empty tag: "\src\dir" and "src\dir" both name "\src".
    const char *start = pname;
    while (is_sep(*start)) ++start;
    const char *end = start;
    while (*end != '\0' && !is_sep(*end)) ++end;
    const size_t name_length = static_cast<size_t>(end - start);
    if (name_length == 0) return TBS_ST_NO_SUCH_FILE;
    if (name_length > kMaxTagName) return TBS_ST_NAME_TOO_LONG;
    const char *remainder = end;
    while (is_sep(*remainder)) ++remainder;
    // rest is written before the registry is asked, so it may be filled even when the call later
    // fails.
    tbs_status_t status = copy_out(remainder, rest_size, rest);
    if (status != TBS_ST_OK) return status;

    char region[RGY_REGION_LEN];
    status = rgy_get_default_region(sizeof region, region);
    if (status != TBS_ST_OK) return status;
    const std::string name(start, name_length);
    std::string tag_text;
    Found tags;
    // "/" plus the name is tried first; only TBS_ST_NO_SUCH_FILE goes on to the backslash form,
    // while a match, several matches or a search error stop the loop.
    for (const char *sep : {"/", "\\"}) {
        tag_text = sep + name;
        status = just_one(tags.by_string(RGY_CLASS_VOB_TAG, region, RGY_ITEM_TAG, tag_text.c_str()), tags, __LINE__);
        if (status != TBS_ST_NO_SUCH_FILE) break;
    }
    // When neither form is registered the result is TBS_ST_NO_SUCH_FILE.
    if (status != TBS_ST_OK) return status;

    tbs_uuid_t replica{};
    const char *global_stg = nullptr;
    const char *server_host = nullptr;
    // The tag entry gives the replica UUID, the global storage path and the server host; the
    // replica UUID then keys the VOB-object entry.
    status = rgy_getuuid_from_entry(tags.first(), RGY_ITEM_REPLICA_UUID, &replica);
    if (status == TBS_ST_OK) status = item_text(tags.first(), RGY_ITEM_GLOBAL_PATH, global_stg);
    if (status == TBS_ST_OK) status = item_text(tags.first(), RGY_ITEM_HOST, server_host);
    if (status != TBS_ST_OK) return status;

    Found objects;
    status = just_one(objects.by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, RGY_ITEM_REPLICA_UUID, &replica), objects,
                      __LINE__);
    tbs_uuid_t vob{};
    const char *local_stg = nullptr;
    if (status == TBS_ST_OK) status = rgy_getuuid_from_entry(objects.first(), RGY_ITEM_FAMILY_UUID, &vob);
    if (status == TBS_ST_OK) status = item_text(objects.first(), RGY_ITEM_HOST_PATH, local_stg);
    if (status != TBS_ST_OK) return status;

    // The UUID outputs are set before the strings, so a buffer that proves too small still leaves
    // them written.
    if (replica_uuid != nullptr) *replica_uuid = replica;
    if (vob_uuid != nullptr) *vob_uuid = vob;
    // The tag is returned with the separator that matched, for example "/src" rather than "src".
    status = copy_out(tag_text.c_str(), tag_size, tag);
    if (status == TBS_ST_OK) status = copy_out(server_host, host_size, host);
    if (status == TBS_ST_OK) status = copy_out(local_stg, host_stg_size, host_stg);
    // stg first receives the global path; fileutl_pick_path then gets the server host, the
    // host-local path and the same buffer, so its result decides the final text.
    if (status == TBS_ST_OK && stg != nullptr) {
        status = copy_out(global_stg, stg_size, stg);
        if (status == TBS_ST_OK) status = fileutl_pick_path(server_host, local_stg, stg_size, stg);
    }
    return status;
}

int vob_utl_is_valid_vob_tag_syntax(const char *tag, int *single) {
    // On every rejection single is left unwritten.
    if (tag == nullptr || single == nullptr) return 0;
    // A valid tag has at least two characters, a leading separator, no second separator right
    // after it, and passes rgy_validate_string: "/src" and "\src" pass, "//src" and "/" fail.
    if (std::strlen(tag) < 2 || !is_sep(tag[0]) || is_sep(tag[1]) || rgy_validate_string(tag) == 0) return 0;
    *single = std::strpbrk(tag + 1, "/\\") == nullptr ? 1 : 0;
    return 1;
}

vob_utl_view_host_info_cache_t *vob_utl_new_view_host_info_cache(void) {
    return hash_flen_create(16, sizeof(ViewHostRecord), offsetof(ViewHostRecord, uuid), sizeof(tbs_uuid_t));
}

void vob_utl_delete_view_host_info_cache(vob_utl_view_host_info_cache_t **cache) {
    // Setting *cache to null below makes a second delete of the same pointer a no-op.
    if (cache == nullptr || *cache == nullptr) return;
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    while (void *slot = hash_flen_next(*cache, &cursor)) {
        auto *record = static_cast<ViewHostRecord *>(slot);
        stg_free(record->host);
        stg_free(record->host_stg);
    }
    hash_delete_ht(*cache);
    *cache = nullptr;
}

tbs_status_t vob_utl_get_view_host_info(const tbs_uuid_t *view_uuid, vob_utl_view_host_info_cache_t *cache,
                                        vob_vob_h_t vobh, size_t host_size, char *host, size_t host_stg_size,
                                        char *host_stg) {
    // Unlike copy_out, both output buffers are required here.
    if (view_uuid == nullptr || host == nullptr || host_stg == nullptr) {
        return vob_read::invalid_arg(kModule, "vob_utl_get_view_host_info", __LINE__, TBS_ST_FAILED);
    }
    if (cache != nullptr) {
        // A cache hit returns without asking the registry, so a record stays as first found until
        // the cache is deleted.
        if (const auto *record = static_cast<const ViewHostRecord *>(hash_flen_lookup(cache, view_uuid))) {
            const tbs_status_t status = copy_out(record->host, host_size, host);
            return status == TBS_ST_OK ? copy_out(record->host_stg, host_stg_size, host_stg) : status;
        }
    }
    std::string host_text;
    std::string stg_text;
    tbs_status_t status = view_host_from_rgy(view_uuid, host_text, stg_text);
    if (status != TBS_ST_OK) {
        // The VOB's own registration is only a fallback when the registry fails and a VOB handle
        // was given.
        if (vobh == nullptr) return status;
        status = view_host_from_vob(vobh, view_uuid, host_text, stg_text);
        if (status != TBS_ST_OK) return status;
    }
    if (cache != nullptr) {
        // A failure to cache fails the whole call, even though the host and path were found.
        status = cache_view_host(cache, view_uuid, host_text, stg_text);
        if (status != TBS_ST_OK) return status;
    }
    status = copy_out(host_text.c_str(), host_size, host);
    return status == TBS_ST_OK ? copy_out(stg_text.c_str(), host_stg_size, host_stg) : status;
}

tbs_status_t vob_utl_get_all_vobs(int local_only, stg_area_t area, vob_vob_h_t **vobs, int *count) {
    // The handles go into a grow array in the caller's area, which must be a real area other than
    // the heap.
    if (area == STG_AREA_NULL || area == STG_AREA_HEAP || vobs == nullptr || count == nullptr) {
        return vob_read::invalid_arg(kModule, "vob_utl_get_all_vobs", __LINE__, TBS_ST_FAILED);
    }
    *vobs = nullptr;
    *count = 0;
    rgy_cursor_t cursor = nullptr;
    tbs_status_t status = TBS_ST_OK;
    do {
        rgy_entry_t entry = nullptr;
        u_int found = 0;
        // One entry per call; the cursor carries the scan across calls and comes back null after
        // the last entry.
        status = rgy_get_entry(RGY_CLASS_VOB_OBJECT, nullptr, &cursor, 1, &entry, &found);
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), utl_vocab::k_msg_rgy_unreachable, tbs_strerror(status));
            break;
        }
        if (found == 0) break;
        const vob_vob_h_t vobh = registered_vob(entry, local_only);
        rgy_delete_entry(entry);
        // A skipped entry does not end the scan.
        if (vobh == nullptr) continue;
        // The array is created with the first kept handle, so when none are kept *vobs stays null
        // and *count 0.
        void *grown = *vobs == nullptr ? grow_array_create(area, sizeof(vob_vob_h_t), 4)
                                       : grow_array_reserve(*vobs, static_cast<size_t>(*count) + 1);
        // On allocation failure the handles already stored stay in the array with *count matching
        // them.
        if (grown == nullptr) {
            status = TBS_ST_NO_MEMORY;
            break;
        }
        *vobs = static_cast<vob_vob_h_t *>(grown);
        (*vobs)[(*count)++] = vobh;
    } while (cursor != nullptr);
    // Reached on every exit from the loop, including breaks with the cursor still open.
    rgy_close_cursor(cursor);
    return status;
}

tbs_status_t vob_utl_wait4_unlock_voblist(const vob_vob_h_t *vobs, int count, int quiet, int honour_exclusions,
                                          int timeout_minutes) {
    if (vobs == nullptr || count <= 0) return TBS_ST_OK;
    // Every VOB is checked for an open transaction before any waiting starts; one such VOB fails
    // the call at once.
    for (int i = 0; i < count; ++i) {
        if (vobs[i] == nullptr) continue;
        const tbs_status_t status = vob_read::refuse_in_transaction(vobs[i], kModule, "vob_utl_wait4_unlock_voblist",
                                                                    __LINE__);
        if (status != TBS_ST_OK) return status;
    }
    CallerCredentials credentials;
    // Exceptions in a lock are honoured only when asked for and the caller's credentials could be
    // read.
    const credutl_whole_credentials_t *caller = honour_exclusions != 0 ? credentials.get() : nullptr;
    for (int waits = 0;; ++waits) {
        vob_vob_h_t blocking = nullptr;
        // Each round rescans the whole list and stops at the first VOB that still blocks.
        for (int i = 0; i < count && blocking == nullptr; ++i) {
            if (vobs[i] != nullptr && blocks(vobs[i], caller)) blocking = vobs[i];
        }
        if (blocking == nullptr) return TBS_ST_OK;
        if (!quiet) {
            // A VOB without a mount directory is still locked: name it as best we can.
            const char *name = nullptr;
            if (map_get_mount_dir_pname(blocking, 1, 0, &name) != TBS_ST_OK || name == nullptr) {
                name = map_get_any_vob_name(blocking);
            }
            imsg_print(IMSG_NOTE, _utl_vob_msg_table_adr(), utl_vocab::k_msg_vob_locked_waiting, name,
                       kLockRecheckSeconds);
        }
        // timeout_minutes at or below 0 waits without end; with 3, three 60-second sleeps pass and
        // the fourth check that still finds a lock fails.
        if (timeout_minutes > 0 && waits >= timeout_minutes) {
            imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), utl_vocab::k_msg_lock_wait_expired, timeout_minutes);
            return TBS_ST_FAILED;
        }
        ks_clock_wait(kLockRecheckSeconds, 0);
    }
}

int vob_utl_replica_masters_objects(vob_vob_h_t vobh) {
    int replicated = 0;
    tbs_status_t status = vob_ob_is_replicated(vobh, &replicated);
    // Only a successful query saying the VOB is not replicated answers 0 at once; a failed query
    // falls through and answers 1.
    if (status == TBS_ST_OK && replicated == 0) return 0;
    // Past this point "no" would let the replica be taken for one that masters nothing:
    // every failure answers "yes".
    int mtypes = 0;
    tbs_dbid_t local_replica = 0;
    if (status == TBS_ST_OK) status = vob_ob_get_num_mtypes(vobh, &mtypes);
    if (status == TBS_ST_OK) status = vob_ob_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local_replica);
    for (const vob_mtype_t mtype : kMasteredMtypes) {
        // The scan stops at the first listed meta type numbered at or past this VOB's count of
        // meta types, or at any failure.
        if (status != TBS_ST_OK || static_cast<int>(mtype) >= mtypes) break;
        bool masters = false;
        status = masters_of_mtype(vobh, mtype, local_replica, &masters);
        if (status == TBS_ST_OK && masters) return 1;
    }
    // Reaching the end with no error and no mastered object is the only other way to answer 0.
    return status == TBS_ST_OK ? 0 : 1;
}

tbs_status_t vob_utl_reset_acl_recovery_mode_check_time(vob_vob_h_t vobh) {
    return map_reset_acl_recovery_mode_check_time(vobh);
}

void vob_utl_map_acls_off(vob_vob_h_t vobh) {
    // The recovery-mode check time is reset before ACLs are switched off, then the new mode is
    // traced.
    map_reset_acl_recovery_mode_check_time(vobh);
    map_acls_off(vobh);
    trace_acl_mode(vobh);
}

void vob_utl_map_acls_on(vob_vob_h_t vobh) {
    // Same order as switching off: reset the check time, switch ACLs on, trace the mode.
    map_reset_acl_recovery_mode_check_time(vobh);
    map_acls_on(vobh);
    trace_acl_mode(vobh);
}

// Passes straight through to utl_set_hostname; vob_utl_strip_leaf below does the same with
// mfs_strip_leaf.
tbs_status_t vob_utl_set_hostname(const char *stg_pname, const char *host) { return utl_set_hostname(stg_pname, host); }

tbs_status_t vob_utl_strip_leaf(const char *pname, size_t dir_size, char *dir, size_t leaf_size, char *leaf) {
    return mfs_strip_leaf(pname, dir_size, dir, leaf_size, leaf);
}

}  // extern "C"
