// The registry of VOBs and views over rgy/entries and rgy/regions.
#include "xdrlib/rgy.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "xdr_store.h"

// The object behind an rgy_entry_t handle. It is allocated by rgy_create_entry and next_batch and
// freed by rgy_delete_entry.
struct rgy_entry_s {
    int rgy_class = 0;
    std::string region;  // empty until stored, and always for the classes without regions
    // Maps item numbers to text, with uuids kept in uuid_text form. The ordered map makes
    // format_entry write items in ascending item order.
    std::map<int, std::string> items;
};

// Holds the whole result of a search, taken on its first call. next is the index of the next entry
// to hand out, and entries are moved out as they are handed over.
struct rgy_cursor_s {
    std::vector<rgy_entry_s> pending;
    size_t next = 0;
};

namespace xdrlib {
namespace {

constexpr const char *kDir = "rgy";
constexpr const char *kEntries = "entries";
constexpr const char *kRegions = "regions";
// Written in the region column for classes without regions. parse_entry ignores that column for
// them.
constexpr const char *kNoRegion = "*";

using Entry = rgy_entry_s;

// Class 10 names the entries of class 1; -1 for a class the registry does not keep.
int normal_class(int rgy_class) {
    // The alias class folds onto view tags, so alias lookups search view-tag entries. Aliases are
    // never stored under a class of their own.
    switch (rgy_class) {
    case RGY_CLASS_VIEW_OBJECT:
    case RGY_CLASS_VIEW_TAG:
    case RGY_CLASS_VOB_OBJECT:
    case RGY_CLASS_VOB_TAG:
    case RGY_CLASS_STGLOC:
        return rgy_class;
    case RGY_CLASS_VIEW_TAG_ALIAS:
        return RGY_CLASS_VIEW_TAG;
    default:
        return -1;
    }
}

// Only view tags, VOB tags and storage locations carry a region.
bool is_regional(int rgy_class) {
    return rgy_class == RGY_CLASS_VIEW_TAG || rgy_class == RGY_CLASS_VOB_TAG || rgy_class == RGY_CLASS_STGLOC;
}

// The items whose values must be unique within a class and region; see key_taken. Other classes
// get an empty span, so has_key_item is false for them.
std::span<const int> key_items(int rgy_class) {
    static constexpr int view_object[] = {RGY_ITEM_VIEW_UUID};
    static constexpr int view_tag[] = {RGY_ITEM_TAG, RGY_ITEM_VIEW_UUID};
    static constexpr int vob_object[] = {RGY_ITEM_REPLICA_UUID};
    static constexpr int vob_tag[] = {RGY_ITEM_TAG, RGY_ITEM_REPLICA_UUID};
    static constexpr int stgloc[] = {RGY_ITEM_TAG, RGY_ITEM_GLOBAL_PATH, RGY_ITEM_STGLOC_UUID};
    switch (rgy_class) {
    case RGY_CLASS_VIEW_OBJECT: return view_object;
    case RGY_CLASS_VIEW_TAG: return view_tag;
    case RGY_CLASS_VOB_OBJECT: return vob_object;
    case RGY_CLASS_VOB_TAG: return vob_tag;
    case RGY_CLASS_STGLOC: return stgloc;
    default: return {};
    }
}

// The uuid item that keys the class, for rgy_getuuid_by_string's item 10.
int uuid_key_item(int rgy_class) {
    // View objects, view tags and any other class fall back to the view uuid.
    switch (rgy_class) {
    case RGY_CLASS_VOB_OBJECT:
    case RGY_CLASS_VOB_TAG:
        return RGY_ITEM_REPLICA_UUID;
    case RGY_CLASS_STGLOC:
        return RGY_ITEM_STGLOC_UUID;
    default:
        return RGY_ITEM_VIEW_UUID;
    }
}

// Items filled by the four slots of rgy_getinfo_by_*.
std::array<int, 4> info_items(int rgy_class) {
    // Storage locations, and any class not listed, use the default set.
    switch (rgy_class) {
    case RGY_CLASS_VIEW_OBJECT:
        return {RGY_ITEM_HOST, RGY_ITEM_HOST_PATH, RGY_ITEM_GLOBAL_PATH, RGY_ITEM_ATTRIBUTES};
    case RGY_CLASS_VIEW_TAG:
        return {RGY_ITEM_HOST, RGY_ITEM_GLOBAL_PATH, RGY_ITEM_TAG, RGY_ITEM_ATTRIBUTES};
    case RGY_CLASS_VOB_OBJECT:
        return {RGY_ITEM_HOST, RGY_ITEM_HOST_PATH, RGY_ITEM_FAMILY_UUID, RGY_ITEM_ATTRIBUTES};
    case RGY_CLASS_VOB_TAG:
        return {RGY_ITEM_HOST, RGY_ITEM_GLOBAL_PATH, RGY_ITEM_TAG, RGY_ITEM_MOUNT_OPTIONS};
    default:
        return {RGY_ITEM_HOST, RGY_ITEM_GLOBAL_PATH, RGY_ITEM_HOST_PATH, RGY_ITEM_TAG};
    }
}

// Item numbers from 0 through RGY_ITEM_MAX are accepted.
bool valid_item(int item) { return item >= 0 && item <= RGY_ITEM_MAX; }

bool is_uuid_item(int item) {
    return item == RGY_ITEM_STGLOC_UUID || item == RGY_ITEM_VIEW_UUID || item == RGY_ITEM_FAMILY_UUID ||
           item == RGY_ITEM_REPLICA_UUID;
}

// Uuid items compare as uuids, so that any accepted text form matches.
bool values_equal(int item, std::string_view a, std::string_view b) {
    tbs_uuid_t ua;
    tbs_uuid_t ub;
    // If either side fails to parse as a uuid, or the item is not a uuid item, the plain text
    // comparison below decides.
    if (is_uuid_item(item) && parse_uuid(a, ua) && parse_uuid(b, ub)) {
        return std::memcmp(&ua, &ub, sizeof ua) == 0;
    }
    return a == b;
}

// Returns null for an absent item, which callers treat differently from an empty value.
const std::string *item_of(const Entry &entry, int item) {
    const auto it = entry.items.find(item);
    return it != entry.items.end() ? &it->second : nullptr;
}

// An empty region counts the same as null, meaning every region.
bool region_given(const char *region) { return region != nullptr && *region != '\0'; }

// Entries of classes without regions match whatever region is asked for.
bool region_matches(const Entry &entry, const char *region) {
    return !is_regional(entry.rgy_class) || !region_given(region) || entry.region == region;
}

// Builds one table line: the class, then the escaped region or "*", then "item=value" fields with
// escaped values in ascending item order.
std::string format_entry(const Entry &entry) {
    std::string line = std::to_string(entry.rgy_class);
    line += ' ';
    line += is_regional(entry.rgy_class) ? escape(entry.region) : kNoRegion;
    for (const auto &[item, value] : entry.items) {
        line += ' ';
        line += std::to_string(item);
        line += '=';
        line += escape(value);
    }
    return line;
}

// Rejects empty text and trailing characters, so "12a" fails.
bool parse_number(std::string_view text, int &out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parse_entry(std::string_view line, Entry &entry) {
    const std::vector<std::string_view> words = split_words(line);
    // The class must already be normalized; a stored alias class makes the line invalid.
    if (words.size() < 2 || !parse_number(words[0], entry.rgy_class) || normal_class(entry.rgy_class) != entry.rgy_class) {
        return false;
    }
    entry.region.clear();
    if (is_regional(entry.rgy_class)) {
        auto region = unescape(words[1]);
        // A regional entry must carry a non-empty region.
        if (!region || region->empty()) return false;
        entry.region = std::move(*region);
    }
    // Cleared because the same Entry is reused across lines. A single bad field key rejects the
    // whole line.
    entry.items.clear();
    Fields fields;
    if (!parse_fields({words.begin() + 2, words.end()}, fields)) return false;
    for (Field &field : fields) {
        int item = 0;
        if (!parse_number(field.key, item) || !valid_item(item)) return false;
        entry.items[item] = std::move(field.value);
    }
    return true;
}

// Lines that fail to parse are skipped silently rather than failing the load.
tbs_status_t load_entries(std::vector<Entry> &entries) {
    entries.clear();
    std::vector<std::string> lines;
    const tbs_status_t status = read_table(kDir, kEntries, lines);
    if (status != TBS_ST_OK) return status;
    Entry entry;
    for (const std::string &line : lines) {
        if (parse_entry(line, entry)) entries.push_back(entry);
    }
    return TBS_ST_OK;
}

// Counts select_entries calls and is read by rgy_test_lookups.
std::atomic<unsigned> lookups{0};

// Stored entries of the class in the region for which match is true.
template <typename Match>
tbs_status_t select_entries(int rgy_class, const char *region, Match match, std::vector<Entry> &out) {
    // The count rises even when loading fails.
    ++lookups;
    out.clear();
    std::vector<Entry> entries;
    const tbs_status_t status = load_entries(entries);
    if (status != TBS_ST_OK) return status;
    for (Entry &entry : entries) {
        if (entry.rgy_class == rgy_class && region_matches(entry, region) && match(entry)) out.push_back(std::move(entry));
    }
    return TBS_ST_OK;
}

// The lambda keeps key as a string_view, so the text it refers to must outlive every call of the
// lambda.
auto item_equals(int item, std::string_view key) {
    return [item, key](const Entry &entry) {
        const std::string *value = item_of(entry, item);
        return value != nullptr && values_equal(item, *value, key);
    };
}

// The first stored entry of the class whose key_item equals key: 0 or 1002.
tbs_status_t find_first(int rgy_class, const char *region, int key_item, std::string_view key, Entry &out) {
    // Alias classes are normalized before the search. Every match is loaded, and the first in
    // table order is returned.
    const int cls = normal_class(rgy_class);
    if (cls < 0 || !valid_item(key_item)) return TBS_ST_INVALID_ARG;
    std::vector<Entry> found;
    const tbs_status_t status = select_entries(cls, region, item_equals(key_item, key), found);
    if (status != TBS_ST_OK) return status;
    if (found.empty()) return TBS_ST_NOT_FOUND;
    out = std::move(found.front());
    return TBS_ST_OK;
}

// Hands out the next batch of a search; opens the cursor from select on the first call.
template <typename Select>
tbs_status_t next_batch(rgy_cursor_t *cursor, u_int max_entries, rgy_entry_t *entries, u_int *count, Select select) {
    // A new search starts with *cursor null. While entries remain, the cursor stays set and must
    // be passed back. For example, 5 matches with max_entries 2 return batches of 2, 2 and 1, and
    // *cursor is null after the third call.
    if (cursor == nullptr || entries == nullptr || count == nullptr || max_entries == 0) return TBS_ST_INVALID_ARG;
    *count = 0;
    if (*cursor == nullptr) {
        std::vector<Entry> found;
        const tbs_status_t status = select(found);
        if (status != TBS_ST_OK) return status;
        // No matches gives TBS_ST_OK with *count 0 and no cursor created.
        if (found.empty()) return TBS_ST_OK;
        *cursor = new rgy_cursor_s{std::move(found), 0};
    }
    rgy_cursor_s &pending = **cursor;
    while (*count < max_entries && pending.next < pending.pending.size()) {
        // Each handed-out entry is a fresh heap object that the caller releases with
        // rgy_delete_entry.
        entries[(*count)++] = new rgy_entry_s(std::move(pending.pending[pending.next++]));
    }
    if (pending.next == pending.pending.size()) {
        delete *cursor;
        *cursor = nullptr;
    }
    return TBS_ST_OK;
}

template <typename Match>
tbs_status_t remove_matching(int rgy_class, const char *region, Match match) {
    // Removes every matching line, not just the first, and reports TBS_ST_NOT_FOUND when none
    // matched.
    return edit_table(kDir, kEntries, [&](std::vector<std::string> &lines) -> tbs_status_t {
        Entry entry;
        const size_t removed = std::erase_if(lines, [&](const std::string &line) {
            return parse_entry(line, entry) && entry.rgy_class == rgy_class && region_matches(entry, region) &&
                   match(entry);
        });
        return removed > 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
    });
}

// A stored entry of the same class and region holding one of added's key values.
bool key_taken(const Entry &stored, const Entry &added) {
    // A match on any single key item counts as taken. For example, a view tag with the same tag
    // but a different view uuid conflicts.
    if (stored.rgy_class != added.rgy_class || (is_regional(added.rgy_class) && stored.region != added.region)) {
        return false;
    }
    for (const int item : key_items(added.rgy_class)) {
        const std::string *mine = item_of(added, item);
        const std::string *theirs = item_of(stored, item);
        // Key items that are missing or empty on either side cannot conflict.
        if (mine == nullptr || theirs == nullptr || mine->empty()) continue;
        tbs_uuid_t uuid;
        // A null uuid counts as unset, so it never conflicts.
        if (is_uuid_item(item) && parse_uuid(*mine, uuid) && uuid_is_null(uuid)) continue;
        if (values_equal(item, *mine, *theirs)) return true;
    }
    return false;
}

// An entry needs at least one non-empty key item to be stored or removed.
bool has_key_item(const Entry &entry) {
    const auto keys = key_items(entry.rgy_class);
    return std::any_of(keys.begin(), keys.end(), [&](int item) {
        const std::string *value = item_of(entry, item);
        return value != nullptr && !value->empty();
    });
}

// Stores added; conflict is the status for a taken key (1026 or 1067), replace drops the
// entries holding its keys instead.
tbs_status_t store_entry(const Entry &added, tbs_status_t conflict, bool replace) {
    // In replace mode, every stored line sharing a key with added is erased before added is
    // appended. Otherwise the first such line returns conflict and nothing is appended.
    if (!has_key_item(added)) return TBS_ST_INVALID_ARG;
    const std::string line = format_entry(added);
    return edit_table(kDir, kEntries, [&](std::vector<std::string> &lines) -> tbs_status_t {
        Entry stored;
        if (replace) {
            std::erase_if(lines, [&](const std::string &l) { return parse_entry(l, stored) && key_taken(stored, added); });
        } else {
            for (const std::string &l : lines) {
                if (parse_entry(l, stored) && key_taken(stored, added)) return conflict;
            }
        }
        lines.push_back(line);
        return TBS_ST_OK;
    });
}

// Fills the four items of a VOB object entry. All four pointers are required.
tbs_status_t vob_object(const tbs_uuid_t *replica_uuid, const char *host, const char *host_path,
                        const tbs_uuid_t *family_uuid, Entry &entry) {
    if (replica_uuid == nullptr || host == nullptr || host_path == nullptr || family_uuid == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    entry.rgy_class = RGY_CLASS_VOB_OBJECT;
    entry.items[RGY_ITEM_REPLICA_UUID] = uuid_text(*replica_uuid);
    entry.items[RGY_ITEM_HOST] = host;
    entry.items[RGY_ITEM_HOST_PATH] = host_path;
    entry.items[RGY_ITEM_FAMILY_UUID] = uuid_text(*family_uuid);
    return TBS_ST_OK;
}

// Attribute words joined by commas, empty ones left out.
std::string join_attributes(u_int count, const char *const *attributes) {
    // For example, {"a", "", "b"} becomes "a,b".
    std::string words;
    for (u_int i = 0; i < count; ++i) {
        if (attributes[i] == nullptr || *attributes[i] == '\0') continue;
        if (!words.empty()) words += ',';
        words += attributes[i];
    }
    return words;
}

// Runs in two passes. The first checks every requested slot, so nothing is written if any item is
// missing or too long; the second copies. A slot with a null buffer or size 0 is skipped.
tbs_status_t get_info(int rgy_class, const char *region, int key_item, std::string_view key,
                      const std::array<std::pair<size_t, char *>, 4> &slots) {
    Entry entry;
    const tbs_status_t status = find_first(rgy_class, region, key_item, key, entry);
    if (status != TBS_ST_OK) return status;
    const std::array<int, 4> items = info_items(entry.rgy_class);
    for (size_t i = 0; i < slots.size(); ++i) {
        const auto [size, buffer] = slots[i];
        if (buffer == nullptr || size == 0) continue;
        const std::string *value = item_of(entry, items[i]);
        if (value == nullptr) return TBS_ST_NOT_FOUND;
        // The size counts the terminator, so "host1" needs at least 6.
        if (value->size() + 1 > size) return TBS_ST_NAME_TOO_LONG;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        const auto [size, buffer] = slots[i];
        // copy_out's status is ignored because the first pass already checked that every value
        // fits.
        if (buffer != nullptr && size != 0) copy_out(*item_of(entry, items[i]), size, buffer);
    }
    return TBS_ST_OK;
}

// Alias classes are normalized, and every matching entry in the region is removed.
tbs_status_t remove_by(int rgy_class, const char *region, int key_item, std::string_view key) {
    const int cls = normal_class(rgy_class);
    if (cls < 0 || !valid_item(key_item)) return TBS_ST_INVALID_ARG;
    return remove_matching(cls, region, item_equals(key_item, key));
}

}  // namespace
}  // namespace xdrlib

using namespace xdrlib;

// The first word of the first non-blank line names the default region. A readable table with no
// such line yields "default", while a read failure is returned as is.
extern "C" tbs_status_t rgy_get_default_region(size_t size, char *region) {
    std::vector<std::string> lines;
    const tbs_status_t status = read_table(kDir, kRegions, lines);
    if (status != TBS_ST_OK) return status;
    for (const std::string &line : lines) {
        const std::vector<std::string_view> words = split_words(line);
        if (!words.empty()) return copy_out(words.front(), size, region);
    }
    return copy_out("default", size, region);
}

// The class is normalized here, so an entry created as an alias is a view tag from the start.
extern "C" tbs_status_t rgy_create_entry(int rgy_class, rgy_entry_t *entry) {
    if (entry == nullptr) return TBS_ST_INVALID_ARG;
    *entry = nullptr;
    const int cls = normal_class(rgy_class);
    if (cls < 0) return TBS_ST_INVALID_ARG;
    *entry = new rgy_entry_s{cls, {}, {}};
    return TBS_ST_OK;
}

// Setting an item that is already present replaces its value.
extern "C" tbs_status_t rgy_setstring_in_entry(rgy_entry_t entry, int item, const char *value) {
    if (entry == nullptr || value == nullptr || !valid_item(item)) return TBS_ST_INVALID_ARG;
    entry->items[item] = value;
    return TBS_ST_OK;
}

extern "C" tbs_status_t rgy_setuuid_in_entry(rgy_entry_t entry, int item, const tbs_uuid_t *uuid) {
    if (entry == nullptr || uuid == nullptr || !valid_item(item)) return TBS_ST_INVALID_ARG;
    entry->items[item] = uuid_text(*uuid);
    return TBS_ST_OK;
}

namespace {
// Test hook: the number of upcoming rgy_add_entry calls that fail with a conflict before touching
// the table.
std::atomic<int> refused_adds{0};
}

// Negative counts are clamped to 0.
extern "C" void rgy_test_refuse_adds(int count) { refused_adds = count > 0 ? count : 0; }

extern "C" unsigned rgy_test_lookups(void) { return lookups.load(); }

extern "C" tbs_status_t rgy_add_entry(rgy_entry_t entry, const char *region) {
    if (entry == nullptr) return TBS_ST_INVALID_ARG;
    // Takes one refusal per call. On failure compare_exchange_weak reloads left, and the loop ends
    // once left reaches 0.
    for (int left = refused_adds.load(); left > 0;) {
        if (refused_adds.compare_exchange_weak(left, left - 1)) return TBS_ST_RGY_CONFLICT;
    }
    // Works on a copy so that the handle's region is updated only after the store succeeds.
    Entry added = *entry;
    added.region.clear();
    if (is_regional(added.rgy_class)) {
        if (region_given(region)) {
            added.region = region;
        } else {
            // With no region given, a regional entry goes into the default region. A default name
            // that does not fit RGY_REGION_LEN fails the add with copy_out's status.
            char default_region[RGY_REGION_LEN];
            const tbs_status_t status = rgy_get_default_region(sizeof default_region, default_region);
            if (status != TBS_ST_OK) return status;
            added.region = default_region;
        }
    }
    const tbs_status_t status = store_entry(added, TBS_ST_RGY_CONFLICT, false);
    if (status == TBS_ST_OK) entry->region = added.region;
    return status;
}

// Deleting a null handle is a no-op.
extern "C" tbs_status_t rgy_delete_entry(rgy_entry_t entry) {
    delete entry;
    return TBS_ST_OK;
}

// The region is ignored. Storing in replace mode overwrites any VOB object holding the same
// replica uuid instead of failing.
extern "C" tbs_status_t rgy_add_vob_object(const char * /*region*/, const tbs_uuid_t *replica_uuid, const char *host,
                                           const char *host_path, const tbs_uuid_t *vob_uuid, u_int attribute_count,
                                           const char *const *attributes) {
    if (attribute_count > 0 && attributes == nullptr) return TBS_ST_INVALID_ARG;
    Entry entry;
    const tbs_status_t status = vob_object(replica_uuid, host, host_path, vob_uuid, entry);
    if (status != TBS_ST_OK) return status;
    const std::string words = join_attributes(attribute_count, attributes);
    if (!words.empty()) entry.items[RGY_ITEM_ATTRIBUTES] = words;
    return store_entry(entry, TBS_ST_RGY_CONFLICT, true);
}

// The region is ignored. The owner is stored as "user group".
extern "C" tbs_status_t rgy_add_view_object(const char * /*region*/, const credutl_string_credentials_t *owner,
                                            const tbs_uuid_t *view_uuid, const char *host, const char *host_path,
                                            u_int attribute_count, const char *const *attributes) {
    if (owner == nullptr || view_uuid == nullptr || host == nullptr || host_path == nullptr ||
        (attribute_count > 0 && attributes == nullptr)) {
        return TBS_ST_INVALID_ARG;
    }
    Entry entry;
    entry.rgy_class = RGY_CLASS_VIEW_OBJECT;
    entry.items[RGY_ITEM_VIEW_UUID] = uuid_text(*view_uuid);
    entry.items[RGY_ITEM_HOST] = host;
    entry.items[RGY_ITEM_HOST_PATH] = host_path;
    entry.items[RGY_ITEM_OWNER] = std::string(owner->user) + " " + owner->group;
    const std::string words = join_attributes(attribute_count, attributes);
    if (!words.empty()) entry.items[RGY_ITEM_ATTRIBUTES] = words;
    // A view uuid that is already registered gives TBS_ST_RGY_CONFLICT.
    return store_entry(entry, TBS_ST_RGY_CONFLICT, false);
}

// Builds the same VOB object entry without attributes. Unlike rgy_add_vob_object, an existing
// replica uuid is refused with TBS_ST_EXISTS.
extern "C" tbs_status_t rgy_addinfo(const tbs_uuid_t *replica_uuid, const char *host, const char *host_path,
                                    const tbs_uuid_t *family_uuid) {
    Entry entry;
    const tbs_status_t status = vob_object(replica_uuid, host, host_path, family_uuid, entry);
    if (status != TBS_ST_OK) return status;
    return store_entry(entry, TBS_ST_EXISTS, false);
}

// The uuid is turned into text. When key_item is a uuid item, values_equal compares parsed uuids,
// so other accepted text forms still match.
extern "C" tbs_status_t rgy_getstring_by_uuid(int rgy_class, const char *region, int key_item, const tbs_uuid_t *uuid,
                                              int wanted_item, size_t size, char *buffer) {
    if (uuid == nullptr) return TBS_ST_INVALID_ARG;
    Entry entry;
    const tbs_status_t status = find_first(rgy_class, region, key_item, uuid_text(*uuid), entry);
    if (status != TBS_ST_OK) return status;
    const std::string *value = item_of(entry, wanted_item);
    return value != nullptr ? copy_out(*value, size, buffer) : TBS_ST_NOT_FOUND;
}

// The text is always matched against the tag item, whatever uuid_item says. Passing RGY_ITEM_TAG
// as uuid_item asks for the class's own uuid key.
extern "C" tbs_status_t rgy_getuuid_by_string(int rgy_class, const char *region, int uuid_item, const char *text,
                                              tbs_uuid_t *uuid) {
    if (text == nullptr || uuid == nullptr) return TBS_ST_INVALID_ARG;
    Entry entry;
    const tbs_status_t status = find_first(rgy_class, region, RGY_ITEM_TAG, text, entry);
    if (status != TBS_ST_OK) return status;
    if (uuid_item == RGY_ITEM_TAG) uuid_item = uuid_key_item(entry.rgy_class);
    const std::string *value = item_of(entry, uuid_item);
    if (value == nullptr) return TBS_ST_NOT_FOUND;
    // A stored value that does not parse as a uuid is reported as TBS_ST_INVALID_ARG.
    return parse_uuid(*value, *uuid) ? TBS_ST_OK : TBS_ST_INVALID_ARG;
}

// The selector is ignored, and the uuid key is matched in its text form.
extern "C" tbs_status_t rgy_getinfo_by_uuid(int rgy_class, const char *region, int /*selector*/, int key_item,
                                            const tbs_uuid_t *key, size_t size1, char *buffer1, size_t size2,
                                            char *buffer2, size_t size3, char *buffer3, size_t size4, char *buffer4) {
    if (key == nullptr) return TBS_ST_INVALID_ARG;
    return get_info(rgy_class, region, key_item, uuid_text(*key),
                    {{{size1, buffer1}, {size2, buffer2}, {size3, buffer3}, {size4, buffer4}}});
}

// The selector is ignored.
extern "C" tbs_status_t rgy_getinfo_by_string(int rgy_class, const char *region, int /*selector*/, int key_item,
                                              const char *key, size_t size1, char *buffer1, size_t size2,
                                              char *buffer2, size_t size3, char *buffer3, size_t size4, char *buffer4) {
    if (key == nullptr) return TBS_ST_INVALID_ARG;
    return get_info(rgy_class, region, key_item, key,
                    {{{size1, buffer1}, {size2, buffer2}, {size3, buffer3}, {size4, buffer4}}});
}

// The temporary text from uuid_text lives until the delegated call returns, which is all the
// search needs.
extern "C" tbs_status_t rgy_findbyuuid_entry(int rgy_class, const char *region, int /*selector*/, int key_item,
                                             const tbs_uuid_t *key, rgy_cursor_t *cursor, u_int max_entries,
                                             rgy_entry_t *entries, u_int *count) {
    if (key == nullptr) return TBS_ST_INVALID_ARG;
    return rgy_findbystring_entry(rgy_class, region, 0, key_item, uuid_text(*key).c_str(), cursor, max_entries,
                                  entries, count);
}

// wanted owns a copy of the key for the string_view inside item_equals. The selector lambda runs
// only within this call.
extern "C" tbs_status_t rgy_findbystring_entry(int rgy_class, const char *region, int /*selector*/, int key_item,
                                               const char *key, rgy_cursor_t *cursor, u_int max_entries,
                                               rgy_entry_t *entries, u_int *count) {
    const int cls = normal_class(rgy_class);
    if (cls < 0 || !valid_item(key_item) || key == nullptr) return TBS_ST_INVALID_ARG;
    const std::string wanted = key;
    return next_batch(cursor, max_entries, entries, count, [&](std::vector<Entry> &found) {
        return select_entries(cls, region, item_equals(key_item, wanted), found);
    });
}

// Lists every entry of the class in the region, in batches.
extern "C" tbs_status_t rgy_get_entry(int rgy_class, const char *region, rgy_cursor_t *cursor, u_int max_entries,
                                      rgy_entry_t *entries, u_int *count) {
    const int cls = normal_class(rgy_class);
    if (cls < 0) return TBS_ST_INVALID_ARG;
    return next_batch(cursor, max_entries, entries, count, [&](std::vector<Entry> &found) {
        return select_entries(cls, region, [](const Entry &) { return true; }, found);
    });
}

// Ends a search before it is drained and drops the entries not yet handed out. Deleting a null
// cursor is a no-op.
extern "C" tbs_status_t rgy_close_cursor(rgy_cursor_t cursor) {
    delete cursor;
    return TBS_ST_OK;
}

extern "C" tbs_status_t rgy_getstring_from_entry(rgy_entry_t entry, int item, size_t size, char *buffer) {
    if (entry == nullptr) return TBS_ST_INVALID_ARG;
    const std::string *value = item_of(*entry, item);
    return value != nullptr ? copy_out(*value, size, buffer) : TBS_ST_NOT_FOUND;
}

// The pointer stays valid only while the entry lives and the item is not set again.
extern "C" const char *rgy_getstring_from_entry_const(rgy_entry_t entry, int item) {
    if (entry == nullptr) return nullptr;
    const std::string *value = item_of(*entry, item);
    return value != nullptr ? value->c_str() : nullptr;
}

extern "C" tbs_status_t rgy_getuuid_from_entry(rgy_entry_t entry, int item, tbs_uuid_t *uuid) {
    if (entry == nullptr || uuid == nullptr) return TBS_ST_INVALID_ARG;
    const std::string *value = item_of(*entry, item);
    if (value == nullptr) return TBS_ST_NOT_FOUND;
    return parse_uuid(*value, *uuid) ? TBS_ST_OK : TBS_ST_INVALID_ARG;
}

// Removes stored lines that hold every key item the handle carries, with items absent from the
// handle ignored. This is stricter than key_taken, which needs only one. A handle never added has
// an empty region and so matches every region.
extern "C" tbs_status_t rgy_remove_entry(rgy_entry_t entry) {
    if (entry == nullptr || !has_key_item(*entry)) return TBS_ST_INVALID_ARG;
    const Entry wanted = *entry;
    return remove_matching(wanted.rgy_class, wanted.region.c_str(), [&](const Entry &stored) {
        for (const int item : key_items(wanted.rgy_class)) {
            const std::string *mine = item_of(wanted, item);
            if (mine == nullptr) continue;
            const std::string *theirs = item_of(stored, item);
            if (theirs == nullptr || !values_equal(item, *mine, *theirs)) return false;
        }
        return true;
    });
}

extern "C" tbs_status_t rgy_remove_by_string(int rgy_class, int /*selector*/, const char *region, int key_item,
                                             const char *key) {
    if (key == nullptr) return TBS_ST_INVALID_ARG;
    return remove_by(rgy_class, region, key_item, key);
}

extern "C" tbs_status_t rgy_remove_by_uuid(int rgy_class, int /*selector*/, const char *region, int key_item,
                                           const tbs_uuid_t *key) {
    if (key == nullptr) return TBS_ST_INVALID_ARG;
    return remove_by(rgy_class, region, key_item, uuid_text(*key));
}

// Splits the attributes at spaces, tabs and commas, and the first word whose name matches decides.
// A bare name gives 1, "name=0" or a case-insensitive "false" gives 0, and any other value gives
// 1. For example, "ro,x=false" with name x gives 0.
extern "C" tbs_status_t rgy_find_attrval(const char *attributes, const char *name, int *value) {
    if (attributes == nullptr || name == nullptr || *name == '\0' || value == nullptr) return TBS_ST_INVALID_ARG;
    const std::string_view text = attributes;
    const std::string_view wanted = name;
    size_t i = 0;
    while (i < text.size()) {
        // find_first_of returns npos after the last word, which min turns into the text size.
        const size_t end = std::min(text.find_first_of(" \t,", i), text.size());
        const std::string_view word = text.substr(i, end - i);
        i = end + 1;
        const size_t equals = word.find('=');
        // With no '=', substr(0, npos) is the whole word, so a bare name matches as well.
        if (word.substr(0, equals) != wanted) continue;
        const std::string value_text(equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1));
        *value = equals != std::string_view::npos && (value_text == "0" || strcasecmp(value_text.c_str(), "false") == 0)
                     ? 0
                     : 1;
        return TBS_ST_OK;
    }
    return TBS_ST_NOT_FOUND;
}

// Returns 1 only for text shorter than RGY_STRING_MAX with no newline. strnlen stops at the limit,
// so overlong text is never scanned past it.
extern "C" int rgy_validate_string(const char *text) {
    if (text == nullptr) return 0;
    const size_t length = strnlen(text, RGY_STRING_MAX);
    return length < RGY_STRING_MAX && std::memchr(text, '\n', length) == nullptr ? 1 : 0;
}

// Nothing in this file caches host names, so there is nothing to drop.
extern "C" void rgy_hostname_cache_inval(void) {}
