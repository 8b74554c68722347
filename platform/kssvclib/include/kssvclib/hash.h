/* Hash tables with integer, fixed-length and string keys.
 *
 * Every table keeps its entries in insertion order; iteration walks that order (a table
 * made with HASH_STR_KEY_ORDER walks its keys in byte order instead). Each entry owns a
 * value slot of the size given at creation, zero-filled when the entry is made; a slot
 * stays at the same address until its entry is removed or the table is deleted.
 *
 * A scan is driven by a hash_cursor_t set to HASH_CURSOR_INIT (or zeroed). Entries may be
 * removed during a scan, the current one included; the next call goes on with the entry
 * after it. A scan that reaches the end resets its cursor; hash_term_scan resets a cursor
 * left in the middle. */
#ifndef KSSVCLIB_HASH_H
#define KSSVCLIB_HASH_H

#include <stddef.h>
#include <stdint.h>

typedef struct hash_table hash_table_t;

typedef struct hash_cursor {
    uint64_t position; /* 0: before the first entry */
} hash_cursor_t;

#define HASH_CURSOR_INIT {0}

/* What a scan of an integer-keyed table returns. */
typedef struct hash_int_entry {
    uint32_t key;
    void *value;
} hash_int_entry_t;

/* What a scan of a string-keyed table returns; key is the table's own copy. */
typedef struct hash_str_entry {
    const char *key;
    void *value;
} hash_str_entry_t;

/* hash_str_create flags. */
#define HASH_STR_KEY_ORDER 0x1 /* scans walk the keys in byte order */

#ifdef __cplusplus
extern "C" {
#endif

/* Table of 32-bit keys, each with a value slot of value_size bytes (0 allowed). buckets is
 * a sizing hint. Null when memory runs out. Free with hash_delete_ht. */
hash_table_t *hash_int_create(size_t buckets, size_t value_size);
/* Finds or enters key; *value receives its slot. 1 when the key was present, 0 when it was
 * entered now, -1 (with *value null) for a table of another kind or when memory runs out. */
int hash_int_enter(hash_table_t *table, uint32_t key, void **value);
/* The key's value slot, or null. */
void *hash_int_lookup(hash_table_t *table, uint32_t key);
/* Removes key and its slot. 1 when it was present, else 0. */
int hash_int_free(hash_table_t *table, uint32_t key);
/* The next entry of a scan, or null at the end. The entry record lives until the entry is
 * removed. */
const hash_int_entry_t *hash_int_next(hash_table_t *table, hash_cursor_t *cursor);
/* As hash_int_next; the order is always the insertion order. */
const hash_int_entry_t *hash_int_next_in_order(hash_table_t *table, hash_cursor_t *cursor);

/* Table of records of record_size bytes, keyed by the key_length bytes at key_offset inside
 * the record (keys of 4, 8 and 16 bytes are the usual ones). Null when the key does not lie
 * inside the record, key_length is 0, or memory runs out. */
hash_table_t *hash_flen_create(size_t buckets, size_t record_size, size_t key_offset, size_t key_length);
/* Finds or enters the record of key (key_length bytes); *record receives it. A new record is
 * zero-filled with the key copied in. 0 when entered now, 1 when it was present, -1 (with
 * *record null) for a table of another kind or when memory runs out. The key bytes inside
 * a record must not be changed. */
int hash_flen_enter(hash_table_t *table, const void *key, void **record);
/* The record of key, or null. */
void *hash_flen_lookup(hash_table_t *table, const void *key);
/* Removes the record of key. 1 when it was present, else 0. */
int hash_flen_free(hash_table_t *table, const void *key);
/* The next record of a scan, or null at the end. */
void *hash_flen_next(hash_table_t *table, hash_cursor_t *cursor);
/* As hash_flen_next; the order is always the insertion order. */
void *hash_flen_next_in_order(hash_table_t *table, hash_cursor_t *cursor);

/* Table of text keys (copied by the table), each with a value slot of value_size bytes.
 * flags: 0 or HASH_STR_KEY_ORDER. Null when memory runs out or flags are unknown. */
hash_table_t *hash_str_create(size_t buckets, size_t value_size, int flags);
/* Finds or enters key; *value receives its slot. 1 when the key was present, 0 when entered
 * now, -1 (with *value null) for a null key, a table of another kind, or no memory. */
int hash_str_enter(hash_table_t *table, const char *key, void **value);
/* The key's value slot, or null. */
void *hash_str_lookup(hash_table_t *table, const char *key);
/* The next entry of a scan (insertion order, or key order with HASH_STR_KEY_ORDER), or null
 * at the end. */
const hash_str_entry_t *hash_str_next(hash_table_t *table, hash_cursor_t *cursor);

/* Growth tuning (modes 3, 4, 10 are used). Tables always grow as needed; kept for callers. */
void hash_set_dynamic(hash_table_t *table, int mode);
/* Asks for insertion order, oldest first; every table already keeps it, so a scan finds the
 * oldest entry first and callers evict by removing it. */
void hash_set_order(hash_table_t *table);
/* Ends a scan early; the cursor starts over on its next use. */
void hash_term_scan(hash_table_t *table, hash_cursor_t *cursor);
/* Frees the table with every slot in it; null does nothing. */
void hash_delete_ht(hash_table_t *table);
/* Prints heading (when not null) and one line of the table's bucket statistics (entries,
 * buckets, empty buckets, longest chain) as plain output. Null does nothing. */
void hash_dump_stats(hash_table_t *table, const char *heading);

#ifdef __cplusplus
}
#endif

#endif
