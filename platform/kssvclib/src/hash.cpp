/*
 * Gives three kinds of hash table through one C interface: integer keys, fixed-length keys held
 * inside each record, and text keys. Each kind-specific call checks the table's kind, turns the
 * key into a byte string, and hands it to hash_table's find, enter, remove or next, turning
 * bad_alloc into -1 or null. Callers get a pointer to a zeroed, maximally aligned slot of the size
 * given at creation; it keeps its address until its key is removed or the table is deleted.
 * Cursors start at position 0 and walk insertion order, or key order for text tables made with
 * HASH_STR_KEY_ORDER.
 */
#include "kssvclib/hash.h"

#include <algorithm>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "kssvclib/imsg.h"

// Every kind keeps its keys as byte strings: an index from key to sequence number, and the
// entries by sequence number, which is the insertion order a cursor walks. A cursor holds
// the sequence number of the entry it returned last, so removals never leave it dangling.
struct hash_table {
    // Fixed at creation; each kind-specific call refuses a table of another kind.
    enum class Kind { integer, fixed_length, text };

    // key owns the key bytes; int_entry and str_entry are ready-made views returned by the next
    // calls, pointing into this entry, so they stay valid while it lives.
    struct Entry {
        std::string key;
        std::unique_ptr<std::max_align_t[]> slot;
        hash_int_entry_t int_entry{};
        hash_str_entry_t str_entry{};
    };

    Kind kind = Kind::integer;
    // Bytes per slot: the value size for integer and text tables, the whole record size for
    // fixed-length ones.
    size_t slot_size = 0;
    // Where the key lies inside a fixed-length record; unused by the other kinds.
    size_t key_offset = 0;
    size_t key_length = 0;
    bool key_order = false;
    // Starts at 1 because cursor position 0 means "before the first entry"; numbers are never
    // handed out twice.
    uint64_t next_sequence = 1;
    std::unordered_map<std::string, uint64_t> index;
    // Ordered by sequence, so upper_bound on a cursor position gives the next entry in insertion
    // order even after removals.
    std::map<uint64_t, Entry> entries;
    std::map<std::string, uint64_t> sorted;  // only with key_order

    // Null when absent; at() finds the entry because index and entries are kept in step.
    Entry *find(const std::string &key) {
        const auto found = index.find(key);
        return found == index.end() ? nullptr : &entries.at(found->second);
    }

    // Finds or makes the entry of key; true when it was made now.
    bool enter(const std::string &key, Entry *&entry) {
        if (Entry *present = find(key)) {
            entry = present;
            return false;
        }
        // Rounds slot_size up to whole max_align_t units: if that type is 16 bytes, 20 bytes gives
        // 2 units (32 bytes). A zero size still gets one unit so every slot has an address.
        const size_t words = slot_size / sizeof(std::max_align_t) + (slot_size % sizeof(std::max_align_t) != 0);
        const size_t slot_words = words == 0 ? 1 : words;
        std::unique_ptr<std::max_align_t[]> slot(new std::max_align_t[slot_words]);
        // Value-initialising max_align_t may leave its padding bytes as they were.
        std::memset(static_cast<void *>(slot.get()), 0, slot_words * sizeof(std::max_align_t));
        const uint64_t sequence = next_sequence;
        // The node is made first; if copying the key or filling index or sorted throws, the catch
        // erases it again so no half-made entry stays.
        Entry &made = entries[sequence];
        try {
            made.key = key;
            index.emplace(key, sequence);
            if (key_order) {
                sorted.emplace(key, sequence);
            }
        } catch (...) {
            index.erase(key);
            entries.erase(sequence);
            throw;
        }
        // The counter moves only after every insert has succeeded, so a failed enter leaves it
        // unchanged.
        ++next_sequence;
        made.slot = std::move(slot);
        made.int_entry.value = made.slot.get();
        made.str_entry.key = made.key.c_str();
        made.str_entry.value = made.slot.get();
        if (kind == Kind::integer) {
            // Copies the 4 key bytes back out so the entry view shows the caller's uint32_t.
            std::memcpy(&made.int_entry.key, made.key.data(), sizeof(uint32_t));
        }
        entry = &made;
        return true;
    }

    // Erases the key from all three maps; false when it is absent.
    bool remove(const std::string &key) {
        const auto found = index.find(key);
        if (found == index.end()) {
            return false;
        }
        entries.erase(found->second);
        sorted.erase(key);
        index.erase(found);
        return true;
    }

    // Insertion order gives the first entry whose sequence is above cursor->position; key order
    // gives the first key above that of the last returned entry. Past the end the cursor goes back
    // to 0, so the next call starts over: with sequences 1, 2 and 5 and position 2 it returns 5,
    // then null with position 0.
    Entry *next(hash_cursor_t *cursor) {
        Entry *entry = nullptr;
        if (key_order) {
            auto at = sorted.begin();
            if (cursor->position != 0) {
                const auto last = entries.find(cursor->position);
                at = last == entries.end() ? sorted.end() : sorted.upper_bound(last->second.key);
            }
            if (at != sorted.end()) {
                entry = &entries.at(at->second);
                cursor->position = at->second;
            }
        } else {
            const auto at = entries.upper_bound(cursor->position);
            if (at != entries.end()) {
                entry = &at->second;
                cursor->position = at->first;
            }
        }
        if (entry == nullptr) {
            cursor->position = 0;
        }
        return entry;
    }
};

namespace {

// The key's bytes in host byte order, so integer keys are stored as 4-byte strings.
std::string int_key(uint32_t key) {
    return std::string(reinterpret_cast<const char *>(&key), sizeof key);
}

// Always exactly key_length bytes, zero bytes included.
std::string flen_key(const hash_table *table, const void *key) {
    return std::string(static_cast<const char *>(key), table->key_length);
}

bool is_kind(const hash_table *table, hash_table::Kind kind) {
    return table != nullptr && table->kind == kind;
}

// buckets only reserves room in the index; a failed allocation gives null.
hash_table *make_table(hash_table::Kind kind, size_t buckets, size_t slot_size) {
    try {
        auto table = std::make_unique<hash_table>();
        table->kind = kind;
        table->slot_size = slot_size;
        table->index.reserve(buckets);
        return table.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

hash_table_t *hash_int_create(size_t buckets, size_t value_size) {
    return make_table(hash_table::Kind::integer, buckets, value_size);
}

// 0 with a new zeroed slot, 1 with the slot already there, -1 on a wrong kind or no memory, with
// *value left null.
int hash_int_enter(hash_table_t *table, uint32_t key, void **value) {
    *value = nullptr;
    if (!is_kind(table, hash_table::Kind::integer)) {
        return -1;
    }
    try {
        hash_table::Entry *entry = nullptr;
        const bool made = table->enter(int_key(key), entry);
        *value = entry->slot.get();
        return made ? 0 : 1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

void *hash_int_lookup(hash_table_t *table, uint32_t key) {
    if (!is_kind(table, hash_table::Kind::integer)) {
        return nullptr;
    }
    hash_table::Entry *entry = table->find(int_key(key));
    return entry == nullptr ? nullptr : entry->slot.get();
}

// 1 when removed, 0 when absent or the table is not an integer table.
int hash_int_free(hash_table_t *table, uint32_t key) {
    return is_kind(table, hash_table::Kind::integer) && table->remove(int_key(key)) ? 1 : 0;
}

const hash_int_entry_t *hash_int_next(hash_table_t *table, hash_cursor_t *cursor) {
    if (!is_kind(table, hash_table::Kind::integer)) {
        return nullptr;
    }
    hash_table::Entry *entry = table->next(cursor);
    return entry == nullptr ? nullptr : &entry->int_entry;
}

// Integer tables never set key_order, so this walks insertion order like hash_int_next.
const hash_int_entry_t *hash_int_next_in_order(hash_table_t *table, hash_cursor_t *cursor) {
    return hash_int_next(table, cursor);
}

hash_table_t *hash_flen_create(size_t buckets, size_t record_size, size_t key_offset, size_t key_length) {
    // Rejects an empty key or one not wholly inside the record; comparing against record_size -
    // key_offset avoids overflowing a sum. Record 16, offset 12: length 4 passes, length 5 fails.
    if (key_length == 0 || key_offset > record_size || key_length > record_size - key_offset) {
        return nullptr;
    }
    hash_table *table = make_table(hash_table::Kind::fixed_length, buckets, record_size);
    if (table != nullptr) {
        table->key_offset = key_offset;
        table->key_length = key_length;
    }
    return table;
}

int hash_flen_enter(hash_table_t *table, const void *key, void **record) {
    *record = nullptr;
    if (!is_kind(table, hash_table::Kind::fixed_length) || key == nullptr) {
        return -1;
    }
    try {
        hash_table::Entry *entry = nullptr;
        const bool made = table->enter(flen_key(table, key), entry);
        auto *bytes = reinterpret_cast<unsigned char *>(entry->slot.get());
        if (made) {
            // Only a new record gets the key copied in, the rest staying zero; an existing record
            // comes back as it is.
            std::memcpy(bytes + table->key_offset, key, table->key_length);
        }
        *record = bytes;
        return made ? 0 : 1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

void *hash_flen_lookup(hash_table_t *table, const void *key) {
    if (!is_kind(table, hash_table::Kind::fixed_length) || key == nullptr) {
        return nullptr;
    }
    hash_table::Entry *entry = table->find(flen_key(table, key));
    return entry == nullptr ? nullptr : entry->slot.get();
}

int hash_flen_free(hash_table_t *table, const void *key) {
    if (!is_kind(table, hash_table::Kind::fixed_length) || key == nullptr) {
        return 0;
    }
    return table->remove(flen_key(table, key)) ? 1 : 0;
}

void *hash_flen_next(hash_table_t *table, hash_cursor_t *cursor) {
    if (!is_kind(table, hash_table::Kind::fixed_length)) {
        return nullptr;
    }
    hash_table::Entry *entry = table->next(cursor);
    return entry == nullptr ? nullptr : entry->slot.get();
}

void *hash_flen_next_in_order(hash_table_t *table, hash_cursor_t *cursor) {
    return hash_flen_next(table, cursor);
}

hash_table_t *hash_str_create(size_t buckets, size_t value_size, int flags) {
    // Any flag other than HASH_STR_KEY_ORDER makes creation fail.
    if ((flags & ~HASH_STR_KEY_ORDER) != 0) {
        return nullptr;
    }
    hash_table *table = make_table(hash_table::Kind::text, buckets, value_size);
    if (table != nullptr) {
        table->key_order = (flags & HASH_STR_KEY_ORDER) != 0;
    }
    return table;
}

int hash_str_enter(hash_table_t *table, const char *key, void **value) {
    *value = nullptr;
    if (!is_kind(table, hash_table::Kind::text) || key == nullptr) {
        return -1;
    }
    try {
        hash_table::Entry *entry = nullptr;
        // The key runs to its first null byte, so text keys never hold one.
        const bool made = table->enter(key, entry);
        *value = entry->slot.get();
        return made ? 0 : 1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

void *hash_str_lookup(hash_table_t *table, const char *key) {
    if (!is_kind(table, hash_table::Kind::text) || key == nullptr) {
        return nullptr;
    }
    hash_table::Entry *entry = table->find(key);
    return entry == nullptr ? nullptr : entry->slot.get();
}

const hash_str_entry_t *hash_str_next(hash_table_t *table, hash_cursor_t *cursor) {
    if (!is_kind(table, hash_table::Kind::text)) {
        return nullptr;
    }
    hash_table::Entry *entry = table->next(cursor);
    return entry == nullptr ? nullptr : &entry->str_entry;
}

// Both calls have no effect on the table.
void hash_set_dynamic(hash_table_t *, int) {}

void hash_set_order(hash_table_t *) {}

// Only resets the cursor, so the next walk starts from the beginning.
void hash_term_scan(hash_table_t *, hash_cursor_t *cursor) {
    if (cursor != nullptr) {
        cursor->position = 0;
    }
}

void hash_delete_ht(hash_table_t *table) {
    delete table;
}

void hash_dump_stats(hash_table_t *table, const char *heading) {
    if (table == nullptr) {
        return;
    }
    // The figures describe the unordered_map index: its bucket count, empty buckets and longest
    // bucket chain.
    const size_t buckets = table->index.bucket_count();
    size_t empty = 0;
    size_t longest = 0;
    for (size_t bucket = 0; bucket < buckets; ++bucket) {
        const size_t chain = table->index.bucket_size(bucket);
        empty += chain == 0 ? 1 : 0;
        longest = std::max(longest, chain);
    }
    if (heading != nullptr) {
        imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%s", heading);
    }
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "\t%zu entries, %zu buckets, %zu empty, longest chain %zu\n",
               table->index.size(), buckets, empty, longest);
}

}  // extern "C"
