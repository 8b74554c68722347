// The client name cache: answers of view_lookup and view_lookup_ext kept per process, its
// on/off stack, expiry and size drops, and invalidation by view, VOB, object and name.
#include "viewclilib/view_clnt_cache.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "kssvclib/clock.h"
#include "kssvclib/hash.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_names.h"

namespace {

// Trace category checked by imsg_should_trace for this file's messages.
constexpr const char *kTag = "view";
// Words for trace lines, indexed by action number; action_word gives "unknown" outside these
// eight.
constexpr std::array<const char *, 8> kActionWords = {"null",      "on",      "off",      "invalidate",
                                                      "dump_stats", "push_on", "push_off", "pop"};
// Bucket count passed when each of the three tables is made.
constexpr size_t kBuckets = 64;
// Seconds before the whole cache is dropped, used when HVANE_VCNC_TIMEOUT is unset or rejected.
constexpr int64_t kDefaultTimeout = 8;
// Entry count at which check drops the whole cache, used when HVANE_VCNC_ENTRY_LIMIT is unset or
// rejected.
constexpr int32_t kDefaultEntryLimit = 200;
// Bit of the name state meaning the lookup filled the name buffer; only then is the name kept, and
// copied back on a hit.
constexpr uint32_t kReturnedNameBit = 0x80;

// Counter indexes; their order matches the positions c[0] to c[15] in dump_stats, and kCounters
// sizes the array.
enum Counter {
    kHits, kMisses, kNameInvals, kObjInvals, kVobInvals, kViewInvals, kWholeInvals, kFlenDup, kFlenNew,
    kStrDup, kStrNew, kFhOidDup, kFhOidNew, kDataMismatch, kSizeInits, kTimeoutInits, kCounters
};

// The key of a cached answer; built over a zero-filled record so that padding compares equal.
struct ReplyKey {
    tbs_uuid_t view_uuid;
    view_bhandle_t bhandle;
    view_fhandle_t directory;
    // Interning gives equal names one pointer while the tables last, so keys compare pointers, not
    // text.
    const char *name;   // interned
    uint32_t kind;      // 0 view_lookup, 1 view_lookup_ext
    uint32_t flags;     // kind 0 the lookup flags; kind 1 the name buffer's size
    uintptr_t extra;    // kind 0 the interned path argument; kind 1 whether the uuid was asked for
};

struct Reply {
    ReplyKey key;
    // Set by mark; find_valid drops such an entry the next time a lookup meets it.
    uint32_t invalid;
    tbs_status_t status;
    uint32_t lead;  // kind 0 the leading value; kind 1 the name state
    view_fhandle_t fhandle;
    view_vstat_t vstat;
    uint32_t value;  // kind 0 the value after the attributes; kind 1 the extra output
    int flag;
    struct timeval time;
    tbs_uuid_t uuid;
    const char *returned_name;  // interned; kind 1 with the name-state bit 0x80
};

// A found object's handle and the two identifiers its attributes carry.
struct FhOids {
    // Entered from the first successful answer for a handle; mark uses it to learn which object a
    // cached entry's directory is.
    view_fhandle_t fhandle;
    tbs_oid_t obj_oid;
    tbs_oid_t elem_oid;
};

struct CacheState {
    // Guards every field; lookups release it only around the server call.
    std::mutex mutex;
    bool enabled = false;
    // Set by an ON action or a failed table rebuild; check makes the tables and sets enabled at
    // the next lookup.
    bool pending_enable = false;
    bool exit_handler = false;
    // Push levels: entry 0 is OFF once pushing starts, and stack[depth] holds the current level's
    // action.
    std::vector<uint32_t> stack;
    int depth = 0;
    std::array<long, kCounters> counters{};
    // -1 until an ON action reads the environment; OFF sets it back.
    int64_t timeout = -1;
    int32_t entry_limit = kDefaultEntryLimit;
    // 0 means the cache does not age out.
    int64_t expiry = 0;
    // Entries in the current tables; it drops only when find_valid frees a marked entry, so marked
    // entries still count toward the limit.
    long entry_count = 0;
    hash_table_t *replies = nullptr;
    hash_table_t *strings = nullptr;  // slots hold a heap copy of their key
    hash_table_t *fh_oids = nullptr;
    uint64_t generation = 0;  // tables made so far: interned pointers of older ones are gone
};

CacheState &state() {
    // Allocated once and never deleted, so the atexit handler can still lock it after static
    // objects are destroyed.
    static CacheState *cache = new CacheState;
    return *cache;
}

const char *action_word(int action) {
    return action >= 0 && action < static_cast<int>(kActionWords.size()) ? kActionWords[static_cast<size_t>(action)]
                                                                          : "unknown";
}

void trace_entry(const char *function, const char *argument) {
    if (imsg_should_trace(kTag, 3)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "%s( \"%s\" )\n", function,
                          argument != nullptr ? argument : "NULL");
    }
}

const char *view_word(view_clnt_h_t *view) {
    const char *path = view != nullptr ? view_get_host_path(view) : nullptr;
    return path != nullptr ? path : "NULL";
}

// Whole seconds from ks_clock_now; the microseconds are dropped.
int64_t now_seconds() {
    struct timeval now{};
    ks_clock_now(&now);
    return now.tv_sec;
}

// A number from the environment: unset gives the default, and so does a value that is not a
// 32-bit number or is negative, with a warning.
long env_number(const char *variable, int32_t fallback) {
    // Unset gives fallback silently; "-5" warns and gives fallback; "3000000000" fails the 32-bit
    // range with ERANGE, warns and gives fallback; "0" is accepted.
    const char *text = std::getenv(variable);
    if (text == nullptr) return fallback;
    long value = 0;
    int error = strutl_strtol(text, 0, &value);
    if (error == 0 && (value < INT32_MIN || value > INT32_MAX)) error = ERANGE;
    if (error != 0) {
        imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "Error (%d) getting value for EV (%s) using default (%d)\n",
                   error, variable, static_cast<int>(fallback));
        return fallback;
    }
    if (value < 0) {
        imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "EV %s (%ld) < 0, using default (%d)\n", variable, value,
                   static_cast<int>(fallback));
        return fallback;
    }
    return value;
}

// Counters print in enum order, with the timeout placed between the size and timeout counts; each
// table's statistics print only when it exists.
void dump_stats(const CacheState &cache) {
    const auto &c = cache.counters;
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL,
               "view client cache stats:\n\tname: %ld hits, %ld misses, %ld nm invals, %ld ob invals, %ld vb invals, "
               "%ld vw invals, %ld wh invals, %ld flen dup, %ld flen new, %ld str dup, %ld str new, %ld fhoid dup, "
               "%ld fhoid new, %ld data mismatch, %ld sz inits, %lld tout secs, %ld tout inits\n",
               c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14],
               static_cast<long long>(cache.timeout), c[15]);
    if (cache.replies != nullptr) {
        hash_dump_stats(cache.replies, "request to reply (flen) name cache hash table stats:\n");
    }
    if (cache.strings != nullptr) hash_dump_stats(cache.strings, "string (str) name cache hash table stats:\n");
    if (cache.fh_oids != nullptr) hash_dump_stats(cache.fh_oids, "fh to oid (flen) name cache hash table stats:\n");
}

void delete_tables(CacheState &cache) {
    // Each string slot owns a strdup copy, freed before the table itself is deleted.
    if (cache.strings != nullptr) {
        hash_cursor_t cursor = HASH_CURSOR_INIT;
        while (const hash_str_entry_t *entry = hash_str_next(cache.strings, &cursor)) {
            std::free(*static_cast<char **>(entry->value));
        }
    }
    hash_delete_ht(cache.replies);
    hash_delete_ht(cache.strings);
    hash_delete_ht(cache.fh_oids);
    cache.replies = cache.strings = cache.fh_oids = nullptr;
    // Interned pointers from the deleted tables now dangle; bumping generation lets a lookup that
    // released the mutex notice and rebuild its key.
    ++cache.generation;
}

void trace_message(int index, const char *name) {
    if (imsg_should_trace(kTag, 5)) {
        imsg_print_shared(IMSG_TRACE, kTag, _view_view_msg_table_adr(), index, name);
    }
}

// Makes the missing tables; with reset the counters start again. 1001 when one cannot be made
// (none is left then).
tbs_status_t create_tables(CacheState &cache, bool reset) {
    // A table that already exists is kept and traced, not rebuilt.
    const auto make = [&](hash_table_t *&table, const char *name, auto creator) {
        if (table != nullptr) {
            trace_message(VIEW_MSG_NAME_CACHE_ALREADY_INITIALIZED, name);
            return true;
        }
        table = creator();
        if (table != nullptr) return true;
        trace_message(VIEW_MSG_NAME_CACHE_CREATION_FAILED, name);
        return false;
    };
    // The tables are made in order, and && stops at the first that fails.
    const bool made =
        make(cache.replies, "flen", [] { return hash_flen_create(kBuckets, sizeof(Reply), 0, sizeof(ReplyKey)); }) &&
        make(cache.strings, "str", [] { return hash_str_create(kBuckets, sizeof(char *), 0); }) &&
        make(cache.fh_oids, "fh_to_oid",
             [] { return hash_flen_create(kBuckets, sizeof(FhOids), 0, sizeof(view_fhandle_t)); });
    if (!made) {
        delete_tables(cache);
        return TBS_ST_FAILED;
    }
    if (reset) cache.counters.fill(0);
    return TBS_ST_OK;
}

void set_expiry(CacheState &cache) {
    const int64_t now = now_seconds();
    // A timeout of zero or less, or a clock reading of zero or less, leaves expiry 0; otherwise,
    // for example, timeout 8 read at second 1000 gives expiry 1008.
    cache.expiry = now > 0 && cache.timeout > 0 ? now + cache.timeout : 0;
}

tbs_status_t inval_whole(CacheState &cache, bool reset) {
    // A disabled cache has no tables, so there is nothing to drop.
    if (!cache.enabled) return TBS_ST_OK;
    if (reset && imsg_should_trace(kTag, 3)) dump_stats(cache);
    delete_tables(cache);
    tbs_status_t status = create_tables(cache, reset);
    // A failed rebuild turns the cache to pending, so the next lookup's check tries again.
    if (status != TBS_ST_OK) {
        cache.enabled = false;
        cache.pending_enable = true;
    }
    // Counted after a reset may have zeroed the counters, so a reset leaves it at 1.
    ++cache.counters[kWholeInvals];
    cache.entry_count = 0;
    set_expiry(cache);
    return status;
}

// At the start of a cached lookup: enables a pending cache, drops an expired or full one.
void check(CacheState &cache) {
    if (cache.pending_enable) {
        // If the tables cannot be made the cache stays pending and this lookup goes to the server
        // uncached.
        if (create_tables(cache, true) != TBS_ST_OK) return;
        cache.enabled = true;
        cache.pending_enable = false;
        set_expiry(cache);
        cache.entry_count = 0;
    }
    if (!cache.enabled) return;
    // The drop on expiry may fail to rebuild the tables, which leaves the cache pending and ends
    // the check.
    if (cache.expiry != 0 && now_seconds() >= cache.expiry) {
        inval_whole(cache, false);
        ++cache.counters[kTimeoutInits];
        if (!cache.enabled) return;
    }
    // With limit 200 the lookup after the 200th entry drops everything; a limit of 0 drops the
    // cache at every lookup.
    if (cache.entry_count >= cache.entry_limit) {
        inval_whole(cache, false);
        ++cache.counters[kSizeInits];
    }
}

// The interned copy of text (null for null or when it cannot be kept).
const char *intern(CacheState &cache, const char *text) {
    if (text == nullptr) return nullptr;
    void *slot = nullptr;
    // hash_str_enter gives 1 for a string already present, 0 for a new slot, and below 0 on
    // failure.
    const int present = hash_str_enter(cache.strings, text, &slot);
    if (present < 0) return nullptr;
    auto *copy = static_cast<char **>(slot);
    if (present == 1) {
        ++cache.counters[kStrDup];
        return *copy;
    }
    *copy = strdup(text);
    if (*copy == nullptr) return nullptr;
    ++cache.counters[kStrNew];
    return *copy;
}

ReplyKey make_key(CacheState &cache, view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                  uint32_t kind, uint32_t flags, const char *pname, bool want_uuid) {
    ReplyKey key;
    // The whole record is zeroed first because the table compares sizeof(ReplyKey) raw bytes,
    // padding included.
    std::memset(&key, 0, sizeof key);
    key.view_uuid = view_get_uuid(view);
    view_get_bhandle(view, &key.bhandle);
    if (directory != nullptr) key.directory = *directory;
    key.name = intern(cache, name);
    key.kind = kind;
    key.flags = flags;
    // For kind 1 the name-buffer size sits in flags and the uuid request in extra, so lookups that
    // differ in either keep separate entries.
    key.extra = kind == 0 ? reinterpret_cast<uintptr_t>(intern(cache, pname)) : (want_uuid ? 1u : 0u);
    return key;
}

// The valid entry of key; an invalidated one is freed and counts as missing.
const Reply *find_valid(CacheState &cache, const ReplyKey &key) {
    // Entries marked by mark stay in the table until a lookup meets them here.
    auto *reply = static_cast<Reply *>(hash_flen_lookup(cache.replies, &key));
    if (reply == nullptr) return nullptr;
    if (reply->invalid == 0) return reply;
    if (hash_flen_free(cache.replies, &key) == 0 && imsg_should_trace(kTag, 5)) {
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "hash_flen_free() failed to find key.\n");
    }
    --cache.entry_count;
    return nullptr;
}

// Keeps a lookup's answer (the reply record past its key).
void enter(CacheState &cache, const ReplyKey &key, const Reply &answer) {
    void *slot = nullptr;
    // Returns 1 when another thread entered the same key while this lookup had released the mutex.
    const int present = hash_flen_enter(cache.replies, &key, &slot);
    if (present < 0) return;
    auto *reply = static_cast<Reply *>(slot);
    if (present == 1) {
        // Callers always pass answer.invalid 0, so an existing valid entry is kept and a marked
        // one is refreshed with the new answer.
        if (reply->invalid != answer.invalid) {
            // The copy starts past the key, which the table already holds.
            std::memcpy(reinterpret_cast<char *>(reply) + sizeof(ReplyKey),
                        reinterpret_cast<const char *>(&answer) + sizeof(ReplyKey), sizeof(Reply) - sizeof(ReplyKey));
            ++cache.counters[kDataMismatch];
        }
        ++cache.counters[kFlenDup];
        return;
    }
    std::memcpy(reinterpret_cast<char *>(reply) + sizeof(ReplyKey),
                reinterpret_cast<const char *>(&answer) + sizeof(ReplyKey), sizeof(Reply) - sizeof(ReplyKey));
    ++cache.entry_count;
    ++cache.counters[kFlenNew];
    // Only successful answers add to fh_oids, and a handle already there keeps its first
    // identifiers.
    if (answer.status != TBS_ST_OK) return;
    void *fh_slot = nullptr;
    const int fh_present = hash_flen_enter(cache.fh_oids, &answer.fhandle, &fh_slot);
    if (fh_present < 0) return;
    if (fh_present == 1) {
        ++cache.counters[kFhOidDup];
        return;
    }
    auto *oids = static_cast<FhOids *>(fh_slot);
    oids->obj_oid = answer.vstat.obj_oid;
    oids->elem_oid = answer.vstat.elem_oid;
    ++cache.counters[kFhOidNew];
}

// Marks the entries of the view and VOB that the change of oid (with name: of that name in
// the directory oid) may have made wrong.
void mark(CacheState &cache, view_clnt_h_t *view, const tbs_oid_t *vob_oid, const tbs_oid_t *oid, const char *name) {
    const tbs_uuid_t view_uuid = view_get_uuid(view);
    tbs_uuid_t vob_uuid = TBS_UUID_NULL;
    // With a null vob_oid the uuid stays TBS_UUID_NULL, so successful entries then match only a
    // handle with a null uuid.
    if (vob_oid != nullptr) tbs_oid_to_uuid(vob_oid, &vob_uuid);
    const tbs_oid_t object = oid != nullptr ? *oid : TBS_OID_NULL;
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    while (auto *reply = static_cast<Reply *>(hash_flen_next(cache.replies, &cursor))) {
        // Entries already marked and entries of other views are passed over.
        if (reply->invalid != 0 || !tbs_uuid_eq(&reply->key.view_uuid, &view_uuid)) continue;
        // Successful entries of another VOB are passed over; failed entries carry no handle and
        // are always considered.
        if (reply->status == TBS_ST_OK && !tbs_uuid_eq(&reply->fhandle.uuid, &vob_uuid)) continue;
        // An entry whose directory has no fh_oids record is treated as matching, so marking errs
        // toward dropping.
        const auto *directory = static_cast<const FhOids *>(hash_flen_lookup(cache.fh_oids, &reply->key.directory));
        const bool directory_is_object = directory != nullptr && (tbs_oid_eq(&directory->obj_oid, &object) ||
                                                                  tbs_oid_eq(&directory->elem_oid, &object));
        // With a name, an entry is marked when its key has that name and its directory is the
        // object or unknown; without one, when its directory is the object or unknown, or its own
        // result is the object.
        if (name != nullptr) {
            // Every key of the name (other flags, buffer sizes or kinds) answers for it.
            if (reply->key.name != nullptr && std::strcmp(reply->key.name, name) == 0 &&
                (directory == nullptr || directory_is_object)) {
                reply->invalid = 1;
            }
        } else if (directory == nullptr || directory_is_object ||
                   (reply->status == TBS_ST_OK && (tbs_oid_eq(&reply->vstat.obj_oid, &object) ||
                                                   tbs_oid_eq(&reply->vstat.elem_oid, &object)))) {
            reply->invalid = 1;
        }
    }
}

// The action without the stack; the caller holds the mutex.
tbs_status_t name_action(CacheState &cache, int action) {
    trace_entry("view_clnt_cache_name_action", action_word(action));
    switch (action) {
    case VIEW_CLNT_CACHE_NULL:
        return TBS_ST_OK;
    case VIEW_CLNT_CACHE_ON:
        // HVANE_VCNC_NOCACHE being set at all, whatever its value, turns ON into a no-op.
        if (std::getenv("HVANE_VCNC_NOCACHE") != nullptr) {
            if (imsg_should_trace(kTag, 3)) {
                imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL,
                                  "View client name caching disabled by env var (%s)\n", "HVANE_VCNC_NOCACHE");
            }
            return TBS_ST_OK;
        }
        // ON only sets pending, so the tables appear at the next lookup's check; the timeout and
        // limit are read again at every ON.
        if (!cache.enabled) cache.pending_enable = true;
        cache.timeout = env_number("HVANE_VCNC_TIMEOUT", kDefaultTimeout);
        cache.entry_limit = static_cast<int32_t>(env_number("HVANE_VCNC_ENTRY_LIMIT", kDefaultEntryLimit));
        // The exit handler is registered at most once, and only if level-3 tracing is on when ON
        // runs; it dumps the statistics under the mutex.
        if (!cache.exit_handler && imsg_should_trace(kTag, 3)) {
            cache.exit_handler = true;
            std::atexit([] {
                CacheState &at_exit = state();
                std::lock_guard lock(at_exit.mutex);
                if (at_exit.enabled) dump_stats(at_exit);
            });
        }
        return TBS_ST_OK;
    case VIEW_CLNT_CACHE_OFF:
        if (cache.enabled) {
            if (imsg_should_trace(kTag, 3)) dump_stats(cache);
            delete_tables(cache);
        }
        // Pending is cleared too, so an ON not yet applied is dropped.
        cache.entry_count = 0;
        cache.expiry = 0;
        cache.timeout = -1;
        cache.enabled = false;
        cache.pending_enable = false;
        return TBS_ST_OK;
    case VIEW_CLNT_CACHE_INVALIDATE:
        // Unlike the drops for expiry, size and the inval calls, this one dumps and zeroes the
        // counters.
        return inval_whole(cache, true);
    case VIEW_CLNT_CACHE_DUMP_STATS:
        dump_stats(cache);
        return TBS_ST_OK;
    default:
        // Push and pop are understood only by view_clnt_cache_all_action.
        return TBS_ST_INVALID_ARG;
    }
}

// Runs a marking or dropping invalidation with the mutex held, when the cache is enabled.
template <class Change>
tbs_status_t invalidate(const char *function, const char *argument, Change change) {
    CacheState &cache = state();
    std::lock_guard lock(cache.mutex);
    trace_entry(function, argument);
    // A disabled cache is left alone, pending or not, and the call still succeeds.
    if (!cache.enabled) return TBS_ST_OK;
    change(cache);
    return TBS_ST_OK;
}

void copy_name(char *out, size_t size, const char *text) {
    if (out == nullptr || size == 0 || text == nullptr) return;
    // The name is cut to size - 1 characters: size 4 and "abcdef" give "abc".
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

extern "C" {

tbs_status_t view_clnt_cache_all_action(int action) {
    CacheState &cache = state();
    std::lock_guard lock(cache.mutex);
    trace_entry("view_clnt_cache_all_action", action_word(action));
    switch (action) {
    case VIEW_CLNT_CACHE_ON:
    case VIEW_CLNT_CACHE_OFF:
        // At a depth above zero, ON or OFF replaces the current level, so a later push and pop
        // returns to it.
        if (cache.depth > 0) {
            cache.stack[static_cast<size_t>(cache.depth)] = static_cast<uint32_t>(action);
        }
        return name_action(cache, action);
    case VIEW_CLNT_CACHE_PUSH_ON:
    case VIEW_CLNT_CACHE_PUSH_OFF: {
        // The first push makes room for four levels.
        if (cache.stack.empty()) {
            cache.stack.resize(4);
        }
        if (cache.depth == 0) {
            // The bottom level is OFF whatever the state before the first push, so popping back to
            // depth 0 turns the cache off.
            cache.stack[0] = VIEW_CLNT_CACHE_OFF;
        }
        ++cache.depth;
        // Growth doubles the room: reaching depth 4 with room for 4 resizes to 8.
        if (static_cast<size_t>(cache.depth) >= cache.stack.size()) {
            cache.stack.resize(cache.stack.size() * 2);
        }
        const int code = action == VIEW_CLNT_CACHE_PUSH_ON ? VIEW_CLNT_CACHE_ON : VIEW_CLNT_CACHE_OFF;
        cache.stack[static_cast<size_t>(cache.depth)] = static_cast<uint32_t>(code);
        return name_action(cache, code);
    }
    // Pop applies the level below: after push_on and push_off the stack is OFF, ON, OFF; a pop
    // applies ON, the next OFF, and a third fails with TBS_ST_FAILED.
    case VIEW_CLNT_CACHE_POP:
        if (cache.depth == 0) {
            return TBS_ST_FAILED;
        }
        --cache.depth;
        return name_action(cache, static_cast<int>(cache.stack[static_cast<size_t>(cache.depth)]));
    default:
        return name_action(cache, action);
    }
}

tbs_status_t view_clnt_cache_name_action(int action) {
    CacheState &cache = state();
    std::lock_guard lock(cache.mutex);
    return name_action(cache, action);
}

int view_clnt_cache_is_on(void) {
    CacheState &cache = state();
    std::lock_guard lock(cache.mutex);
    // A pending cache counts as on.
    return cache.enabled || cache.pending_enable ? 1 : 0;
}

tbs_status_t vcc_name_inval_whole(int reset) {
    CacheState &cache = state();
    std::lock_guard lock(cache.mutex);
    return inval_whole(cache, reset != 0);
}

tbs_status_t view_clnt_cache_name_lookup(view_clnt_h_t *view, const view_fhandle_t *directory, const char *name,
                                         int flags, const char *pname, view_fhandle_t *fhandle, view_vstat_t *vstat,
                                         unsigned int *second_value, int *flag, unsigned int *value,
                                         struct timeval *time) {
    trace_entry("view_clnt_cache_name_lookup", name);
    CacheState &cache = state();
    std::unique_lock lock(cache.mutex);
    check(cache);
    // A disabled cache or a null view goes to the server without touching the tables.
    if (!cache.enabled || view == nullptr) {
        lock.unlock();
        return view_lookup(view, directory, name, flags, pname, fhandle, vstat, second_value, flag, value, time);
    }
    // Rebuilt after the tables change, since a key's interned pointers die with them.
    const auto key_now = [&] {
        return make_key(cache, view, directory, name, 0, static_cast<uint32_t>(flags), pname, false);
    };
    const ReplyKey key = key_now();
    const uint64_t generation = cache.generation;
    if (const Reply *hit = find_valid(cache, key)) {
        // *value gets the stored leading value even for a cached failure; the other outputs are
        // set only for a cached success.
        if (value != nullptr) *value = hit->lead;
        if (hit->status == TBS_ST_OK) {
            *fhandle = hit->fhandle;
            *vstat = hit->vstat;
            *second_value = hit->value;
            *flag = hit->flag;
            *time = hit->time;
        }
        ++cache.counters[kHits];
        return hit->status;
    }
    ++cache.counters[kMisses];
    // The mutex is released for the server call, so other threads may use or rebuild the cache
    // meanwhile.
    lock.unlock();

    Reply answer{};
    // *value is in and out: the caller's value goes to view_lookup and the value it returns is
    // kept with the entry.
    unsigned int lead = value != nullptr ? *value : 0;
    const tbs_status_t status =
        view_lookup(view, directory, name, flags, pname, fhandle, vstat, second_value, flag, &lead, time);
    if (value != nullptr) *value = lead;
    answer.status = status;
    answer.lead = lead;
    // Failed answers are cached too, holding only their status and leading value.
    if (status == TBS_ST_OK) {
        answer.fhandle = *fhandle;
        answer.vstat = *vstat;
        answer.value = *second_value;
        answer.flag = *flag;
        answer.time = *time;
    }
    lock.lock();
    // The tables may have been dropped meanwhile: the key is interned again then.
    if (cache.enabled) enter(cache, generation == cache.generation ? key : key_now(), answer);
    return status;
}

tbs_status_t view_clnt_cache_name_lookup_ext(view_clnt_h_t *view, const view_fhandle_t *directory,
                                             const char *pname, view_fhandle_t *fhandle, view_vstat_t *vstat,
                                             view_name_state_t *name_state, unsigned int *value, tbs_uuid_t *uuid,
                                             size_t name_size, char *name) {
    trace_entry("view_clnt_cache_name_lookup_ext", pname);
    CacheState &cache = state();
    std::unique_lock lock(cache.mutex);
    check(cache);
    if (!cache.enabled || view == nullptr) {
        lock.unlock();
        return view_lookup_ext(view, directory, pname, fhandle, vstat, name_state, value, uuid, name_size, name,
                               nullptr, nullptr);
    }
    // The name-buffer size is clamped to fit the key's 32-bit flags.
    const uint32_t size = name_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(name_size);
    const auto key_now = [&] { return make_key(cache, view, directory, pname, 1, size, nullptr, uuid != nullptr); };
    const ReplyKey key = key_now();
    const uint64_t generation = cache.generation;
    if (const Reply *hit = find_valid(cache, key)) {
        if (hit->status == TBS_ST_OK) {
            *fhandle = hit->fhandle;
            *vstat = hit->vstat;
            *name_state = hit->lead;
            if (value != nullptr) *value = hit->value;
            if (uuid != nullptr) *uuid = hit->uuid;
            // The name is copied back only when the stored state has the returned-name bit, cut to
            // the caller's name_size.
            if ((hit->lead & kReturnedNameBit) != 0) copy_name(name, name_size, hit->returned_name);
        }
        ++cache.counters[kHits];
        return hit->status;
    }
    ++cache.counters[kMisses];
    lock.unlock();

    // The uuid is always asked for, so that the entry holds it.
    tbs_uuid_t own_uuid{};
    unsigned int own_value = 0;
    // Local outputs keep *name_state and *value unwritten unless the lookup succeeds.
    view_name_state_t state_bits = 0;
    const tbs_status_t status =
        view_lookup_ext(view, directory, pname, fhandle, vstat, &state_bits, &own_value,
                        uuid != nullptr ? uuid : &own_uuid, name_size, name, nullptr, nullptr);
    Reply answer{};
    answer.status = status;
    if (status == TBS_ST_OK) {
        *name_state = state_bits;
        if (value != nullptr) *value = own_value;
        answer.lead = state_bits;
        answer.fhandle = *fhandle;
        answer.vstat = *vstat;
        answer.value = own_value;
        answer.uuid = uuid != nullptr ? *uuid : own_uuid;
    }
    lock.lock();
    if (cache.enabled) {
        // The returned name is kept only when the state bit is set and the caller's buffer was
        // given for view_lookup_ext to fill.
        if (status == TBS_ST_OK && (state_bits & kReturnedNameBit) != 0 && name != nullptr && name_size > 0) {
            answer.returned_name = intern(cache, name);
        }
        enter(cache, generation == cache.generation ? key : key_now(), answer);
    }
    return status;
}

tbs_status_t view_clnt_cache_name_inval_view(view_clnt_h_t *view) {
    // Drops the whole cache, not only the entries of this view.
    return invalidate("view_clnt_cache_name_inval_view", view_word(view), [](CacheState &cache) {
        inval_whole(cache, false);
        ++cache.counters[kViewInvals];
    });
}

tbs_status_t view_clnt_cache_name_inval_vob(view_clnt_h_t *view, const tbs_oid_t *) {
    // Drops the whole cache, not only the entries of one VOB.
    return invalidate("view_clnt_cache_name_inval_vob", view_word(view), [](CacheState &cache) {
        inval_whole(cache, false);
        ++cache.counters[kVobInvals];
    });
}

tbs_status_t view_clnt_cache_name_inval_obj(view_clnt_h_t *view, const tbs_oid_t *vob_oid, const tbs_oid_t *oid) {
    return invalidate("view_clnt_cache_name_inval_obj", view_word(view), [&](CacheState &cache) {
        if (view != nullptr) mark(cache, view, vob_oid, oid, nullptr);
        ++cache.counters[kObjInvals];
    });
}

tbs_status_t view_clnt_cache_name_inval_name(view_clnt_h_t *view, const tbs_oid_t *vob_oid, const tbs_oid_t *dir_oid,
                                             const char *name) {
    return invalidate("view_clnt_cache_name_inval_name", name, [&](CacheState &cache) {
        // A null name becomes "", so the call stays in name mode and marks only entries keyed by
        // an empty name.
        if (view != nullptr) mark(cache, view, vob_oid, dir_oid, name != nullptr ? name : "");
        ++cache.counters[kNameInvals];
    });
}

tbs_status_t view_clnt_cache_all_inval(view_clnt_h_t *view, int kind, const tbs_oid_t *vob_oid, const tbs_oid_t *oid,
                                       const char *name, int) {
    // Traces the name or else the view's path; each branch traces again under its own function's
    // name.
    trace_entry("view_clnt_cache_all_inval", name != nullptr ? name : view_word(view));
    switch (kind) {
    case VIEW_CLNT_CACHE_INVAL_VIEW:
        return view_clnt_cache_name_inval_view(view);
    case VIEW_CLNT_CACHE_INVAL_VOB:
        return view_clnt_cache_name_inval_vob(view, vob_oid);
    case VIEW_CLNT_CACHE_INVAL_OBJ:
        return view_clnt_cache_name_inval_obj(view, vob_oid, oid);
    case VIEW_CLNT_CACHE_INVAL_NAME:
        return view_clnt_cache_name_inval_name(view, vob_oid, oid, name);
    default:
        // An unknown kind drops the whole cache and is counted only as a whole invalidation.
        return invalidate("vcc_name_inval_whole", "NULL", [](CacheState &cache) { inval_whole(cache, false); });
    }
}

}  // extern "C"
