/*
 * Exercises the hash tables in their three key kinds: integer keys, fixed-length keys stored
 * inside each record, and copied string keys. Entering a key returns a slot that is zeroed when
 * new, and lookup, free and the cursor scans all see that same slot. Ordered scans follow
 * insertion order, or key order when the table is made with that flag, and a cursor is started
 * from HASH_CURSOR_INIT and can be reset with hash_term_scan. Calls of the wrong key kind, and bad
 * create arguments, are expected to fail rather than act.
 */
#include "kssvclib/hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hvtest/messages.h"

namespace {

// Lets a unique_ptr own a table, so a failing ASSERT that returns early still deletes it.
struct TableDeleter {
    void operator()(hash_table_t *table) const { hash_delete_ht(table); }
};
using Table = std::unique_ptr<hash_table_t, TableDeleter>;

// Drains an ordered scan from a fresh cursor, giving the keys in the order the table keeps them.
std::vector<uint32_t> int_keys_in_order(hash_table_t *table) {
    std::vector<uint32_t> keys;
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    while (const hash_int_entry_t *entry = hash_int_next_in_order(table, &cursor)) {
        keys.push_back(entry->key);
    }
    return keys;
}

// hash_int_enter returns 0 when it makes the entry and 1 when the key was already there, both
// times pointing slot at the value.
TEST(HashInt, EnterFindsOrMakesAZeroedSlotThatLookupAndFreeSee) {
    Table table(hash_int_create(32, sizeof(uint64_t)));
    ASSERT_NE(table, nullptr);

    void *slot = nullptr;
    ASSERT_EQ(hash_int_enter(table.get(), 7, &slot), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*static_cast<uint64_t *>(slot), 0u);
    *static_cast<uint64_t *>(slot) = 0xABCDEF;

    void *again = nullptr;
    EXPECT_EQ(hash_int_enter(table.get(), 7, &again), 1);
    EXPECT_EQ(again, slot);
    EXPECT_EQ(hash_int_lookup(table.get(), 7), slot);
    EXPECT_EQ(hash_int_lookup(table.get(), 8), nullptr);

    // Free returns 1 only when a key was removed, so a second free of the same key gives 0.
    EXPECT_EQ(hash_int_free(table.get(), 7), 1);
    EXPECT_EQ(hash_int_free(table.get(), 7), 0);
    EXPECT_EQ(hash_int_lookup(table.get(), 7), nullptr);

    // A key entered again starts from a zeroed slot.
    ASSERT_EQ(hash_int_enter(table.get(), 7, &slot), 0);
    EXPECT_EQ(*static_cast<uint64_t *>(slot), 0u);
}

// Starting from 32 buckets, 20000 entries force the table to grow many times, and each slot must
// keep the address it had when entered.
TEST(HashInt, SlotsKeepTheirAddressWhileTheTableGrows) {
    Table table(hash_int_create(32, sizeof(uint32_t)));
    hash_set_dynamic(table.get(), 4);
    std::vector<void *> slots;
    for (uint32_t key = 0; key < 20000; ++key) {
        void *slot = nullptr;
        // Multiplying spreads the keys apart instead of entering consecutive integers.
        ASSERT_EQ(hash_int_enter(table.get(), key * 7919u, &slot), 0);
        *static_cast<uint32_t *>(slot) = key;
        slots.push_back(slot);
    }
    for (uint32_t key = 0; key < 20000; ++key) {
        ASSERT_EQ(hash_int_lookup(table.get(), key * 7919u), slots[key]);
        ASSERT_EQ(*static_cast<uint32_t *>(slots[key]), key);
    }
}

TEST(HashInt, ScanWalksInsertionOrderAndSurvivesFifoEviction) {
    Table table(hash_int_create(64, 4));
    // Ordered scans are switched on before any entries are made, so each entry is placed in the
    // order list.
    hash_set_order(table.get());
    void *slot = nullptr;
    for (uint32_t key : {50u, 7u, 1000u, 3u, 99u}) {
        ASSERT_EQ(hash_int_enter(table.get(), key, &slot), 0);
    }
    EXPECT_EQ(int_keys_in_order(table.get()), (std::vector<uint32_t>{50, 7, 1000, 3, 99}));

    // Evict the two oldest by removing the current entry in the middle of a scan.
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    for (int evicted = 0; evicted < 2; ++evicted) {
        // Freeing the entry the cursor has just returned must leave the cursor able to go on:
        // after freeing 50 and 7, the next entry is 1000.
        const hash_int_entry_t *oldest = hash_int_next_in_order(table.get(), &cursor);
        ASSERT_NE(oldest, nullptr);
        ASSERT_EQ(hash_int_free(table.get(), oldest->key), 1);
    }
    const hash_int_entry_t *next = hash_int_next_in_order(table.get(), &cursor);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->key, 1000u);
    hash_term_scan(table.get(), &cursor);
    // hash_term_scan resets the cursor, so the same cursor can start the unordered scan at the
    // bottom of the test.
    EXPECT_EQ(cursor.position, 0u);

    // A key entered again after removal is the newest.
    ASSERT_EQ(hash_int_enter(table.get(), 50, &slot), 0);
    EXPECT_EQ(int_keys_in_order(table.get()), (std::vector<uint32_t>{1000, 3, 99, 50}));

    // The unordered form visits every entry once.
    std::vector<uint32_t> seen;
    while (const hash_int_entry_t *entry = hash_int_next(table.get(), &cursor)) {
        seen.push_back(entry->key);
        EXPECT_EQ(entry->value, hash_int_lookup(table.get(), entry->key));
    }
    EXPECT_EQ(seen.size(), 4u);
}

// The key sits at offset 8, after the 4-byte payload and the 4 pad bytes, with 8 more record bytes
// after it, so the table must find the key inside the record.
struct Record {
    uint32_t payload;
    uint8_t pad[4];
    uint8_t key[16];
    uint64_t tail;
};

TEST(HashFlen, SixteenByteKeysInsideRecords) {
    Table table(hash_flen_create(100, sizeof(Record), offsetof(Record, key), 16));
    ASSERT_NE(table, nullptr);

    uint8_t key_a[16];
    uint8_t key_b[16];
    for (int i = 0; i < 16; ++i) {
        key_a[i] = key_b[i] = static_cast<uint8_t>(0xA0 + i);
    }
    key_b[15] ^= 1;  // differs in the last byte only

    void *made = nullptr;
    ASSERT_EQ(hash_flen_enter(table.get(), key_a, &made), 0);
    auto *record_a = static_cast<Record *>(made);
    // The new record holds a copy of the key, and every other field starts at zero.
    EXPECT_EQ(std::memcmp(record_a->key, key_a, 16), 0);
    EXPECT_EQ(record_a->payload, 0u);
    EXPECT_EQ(record_a->tail, 0u);
    record_a->payload = 1;

    ASSERT_EQ(hash_flen_enter(table.get(), key_b, &made), 0);
    static_cast<Record *>(made)->payload = 2;

    ASSERT_EQ(hash_flen_enter(table.get(), key_a, &made), 1);
    EXPECT_EQ(made, record_a);
    EXPECT_EQ(static_cast<Record *>(hash_flen_lookup(table.get(), key_b))->payload, 2u);

    std::vector<uint32_t> order;
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    while (void *record = hash_flen_next_in_order(table.get(), &cursor)) {
        order.push_back(static_cast<Record *>(record)->payload);
    }
    // The ordered scan returns whole records, and here they come in the order the keys were
    // entered.
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2}));

    EXPECT_EQ(hash_flen_free(table.get(), key_a), 1);
    EXPECT_EQ(hash_flen_lookup(table.get(), key_a), nullptr);
    EXPECT_NE(hash_flen_lookup(table.get(), key_b), nullptr);
    EXPECT_EQ(hash_flen_free(table.get(), key_a), 0);
}

TEST(HashFlen, CreateRefusesKeysOutsideTheRecord) {
    struct Case {
        size_t record_size, key_offset, key_length;
        bool made;
    };
    // A record is accepted only when a nonzero key length fits in it: offset 1 plus length 16 is
    // 17, past a 16-byte record, and SIZE_MAX plus 2 wraps to 1 in size_t, which must still be
    // refused.
    const Case cases[] = {
        {16, 0, 16, true}, {24, 8, 16, true}, {8, 4, 4, true},  {8, 0, 8, true},
        {16, 1, 16, false}, {8, 0, 0, false}, {8, 9, 4, false}, {8, SIZE_MAX, 2, false},
    };
    for (const Case &c : cases) {
        hash_table_t *table = hash_flen_create(10, c.record_size, c.key_offset, c.key_length);
        EXPECT_EQ(table != nullptr, c.made) << c.record_size << " " << c.key_offset << " " << c.key_length;
        hash_delete_ht(table);
    }
}

TEST(HashStr, KeysAreCopiedAndScanFollowsTheTableOrder) {
    // With no flags, the scan at the bottom follows insertion order, while HASH_STR_KEY_ORDER
    // makes it follow key order.
    Table by_insertion(hash_str_create(128, sizeof(int), 0));
    Table by_key(hash_str_create(127, sizeof(int), HASH_STR_KEY_ORDER));
    char key[16];
    for (const char *text : {"pear", "apple", "fig"}) {
        std::strcpy(key, text);
        void *value = nullptr;
        ASSERT_EQ(hash_str_enter(by_insertion.get(), key, &value), 0);
        ASSERT_EQ(hash_str_enter(by_key.get(), key, &value), 0);
        *static_cast<int *>(value) = static_cast<int>(std::strlen(text));
    }
    // Overwriting the caller's buffer after entry must change nothing; "zzzz" is then not found
    // and the scans still show the original keys.
    std::strcpy(key, "zzzz");  // the tables hold their own copies

    void *value = nullptr;
    EXPECT_EQ(hash_str_enter(by_key.get(), "apple", &value), 1);
    EXPECT_EQ(*static_cast<int *>(value), 5);
    // Lookup matches on the key text, not on the pointer passed in.
    EXPECT_EQ(hash_str_lookup(by_key.get(), "fig"), hash_str_lookup(by_key.get(), std::string("fig").c_str()));
    EXPECT_EQ(hash_str_lookup(by_key.get(), "zzzz"), nullptr);

    auto keys = [](hash_table_t *table) {
        std::vector<std::string> seen;
        hash_cursor_t cursor = HASH_CURSOR_INIT;
        while (const hash_str_entry_t *entry = hash_str_next(table, &cursor)) {
            seen.emplace_back(entry->key);
        }
        return seen;
    };
    EXPECT_EQ(keys(by_insertion.get()), (std::vector<std::string>{"pear", "apple", "fig"}));
    EXPECT_EQ(keys(by_key.get()), (std::vector<std::string>{"apple", "fig", "pear"}));
    // A flag value the create call does not accept makes it return null.
    EXPECT_EQ(hash_str_create(10, 4, 0x8), nullptr);
}

// Each table keeps its key kind; a call of another kind returns -1 and sets the slot output to
// null.
TEST(Hash, CallsOfAnotherKindAreRefused) {
    Table ints(hash_int_create(10, 4));
    Table strings(hash_str_create(10, 4, 0));
    void *slot = reinterpret_cast<void *>(1);
    EXPECT_EQ(hash_str_enter(ints.get(), "a", &slot), -1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(hash_int_enter(strings.get(), 1, &slot), -1);
    EXPECT_EQ(hash_flen_enter(ints.get(), "abcd", &slot), -1);
    // A null string key is refused the same way.
    EXPECT_EQ(hash_str_enter(strings.get(), nullptr, &slot), -1);
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    EXPECT_EQ(hash_int_next(strings.get(), &cursor), nullptr);
}

// The stats go through the message output that hvtest::Messages captures: the heading first, then
// a tab and the entry count. A null table prints nothing, not even its heading.
TEST(Hash, DumpStatsPrintsTheHeadingAndTheEntryCount) {
    Table table(hash_int_create(64, 4));
    void *slot = nullptr;
    for (uint32_t key = 1; key <= 3; ++key) {
        ASSERT_EQ(hash_int_enter(table.get(), key, &slot), 0);
    }
    hvtest::Messages messages;
    hash_dump_stats(table.get(), "numbers:\n");
    hash_dump_stats(nullptr, "never:\n");
    EXPECT_EQ(messages.out.rfind("numbers:\n\t3 entries, ", 0), 0u) << messages.out;
    EXPECT_NE(messages.out.find("longest chain "), std::string::npos);
    EXPECT_EQ(messages.out.find("never"), std::string::npos);
}

}  // namespace
