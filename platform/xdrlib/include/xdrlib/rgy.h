/* The registry of VOBs and views: entries of a class with numbered string items, kept in
 * $HELVANE_HOME/rgy/ behind an advisory lock so that separate processes see one another.
 *
 * Classes and their key items (an add whose key item equals that of a stored entry of the
 * same class, in the same region for the regional classes, is refused with 1026):
 *   0 view object (no region)      key 14 view uuid
 *   1 view tag (per region)        keys 10 tag, 14 view uuid
 *   2 VOB object (no region)       key 16 replica uuid
 *   3 VOB tag (per region)         keys 10 tag, 16 replica uuid
 *   8 storage location (region)    keys 10 name, 2 global path, 4 uuid
 *  10 the same entries as class 1
 * Region arguments: null or "" means the default region when adding and every region when
 * searching or removing; they are ignored for classes 0 and 2. Uuids are stored as text and
 * compared as uuids. Selector arguments are accepted and ignored. */
#ifndef XDRLIB_RGY_H
#define XDRLIB_RGY_H

#include <stddef.h>
#include <sys/types.h>

#include "kssvclib/credutl_string.h"
#include "tbs_ids.h"
#include "tbs_status.h"

typedef struct rgy_entry_s *rgy_entry_t;
typedef struct rgy_cursor_s *rgy_cursor_t;

enum {
    RGY_CLASS_VIEW_OBJECT = 0,
    RGY_CLASS_VIEW_TAG = 1,
    RGY_CLASS_VOB_OBJECT = 2,
    RGY_CLASS_VOB_TAG = 3,
    RGY_CLASS_STGLOC = 8,
    RGY_CLASS_VIEW_TAG_ALIAS = 10
};

enum {
    RGY_ITEM_GLOBAL_PATH = 2,
    RGY_ITEM_HOST = 3,
    RGY_ITEM_STGLOC_UUID = 4,
    RGY_ITEM_HOST_PATH = 5,
    RGY_ITEM_PRIVATE = 6,
    RGY_ITEM_OWNER = 7,
    RGY_ITEM_REGION = 9,
    RGY_ITEM_TAG = 10,
    RGY_ITEM_COMMENT = 11,
    RGY_ITEM_MOUNT_OPTIONS = 12,
    RGY_ITEM_VIEW_UUID = 14,
    RGY_ITEM_FAMILY_UUID = 15,
    RGY_ITEM_REPLICA_UUID = 16,
    RGY_ITEM_ATTRIBUTES = 18,
    RGY_ITEM_EXPORT_ID = 19,
    RGY_ITEM_KIND = 21
};

#define RGY_ITEM_MAX 99       /* items are numbered 0..RGY_ITEM_MAX */
#define RGY_REGION_LEN 64     /* region names, terminator included */
#define RGY_STRING_MAX 1024   /* strings rgy_validate_string accepts, terminator included */

#ifdef __cplusplus
extern "C" {
#endif

/* First line of rgy/regions, "default" when there is none; 1084 when it does not fit. */
tbs_status_t rgy_get_default_region(size_t size, char *region);

/* A new empty entry object of the class (caller frees with rgy_delete_entry); 1072 for a
 * class not listed above. */
tbs_status_t rgy_create_entry(int rgy_class, rgy_entry_t *entry);
/* Sets (or replaces) an item of an entry object; 1072 for a bad item or a null value. */
tbs_status_t rgy_setstring_in_entry(rgy_entry_t entry, int item, const char *value);
tbs_status_t rgy_setuuid_in_entry(rgy_entry_t entry, int item, const tbs_uuid_t *uuid);
/* Stores the entry object in the region: 0; 1026 when a key item is taken; 1072 when the
 * entry has none of its class's key items. The object stays the caller's. */
tbs_status_t rgy_add_entry(rgy_entry_t entry, const char *region);
/* Releases an entry object (not the stored entry); null does nothing. */
tbs_status_t rgy_delete_entry(rgy_entry_t entry);

/* Stores a class-2 entry (items 16, 3, 5, 15 and the attribute words joined by commas in
 * 18), replacing the stored entry of that replica. region is ignored. */
tbs_status_t rgy_add_vob_object(const char *region, const tbs_uuid_t *replica_uuid, const char *host,
                                const char *host_path, const tbs_uuid_t *vob_uuid, u_int attribute_count,
                                const char *const *attributes);
/* Stores a class-0 entry: items 14 (uuid), 3, 5, the owner's user and group SID texts
 * joined by a blank in 7, and the attribute words joined by commas in 18. region is
 * ignored. 1026 when the view has an entry; 1072 for a missing argument. */
tbs_status_t rgy_add_view_object(const char *region, const credutl_string_credentials_t *owner,
                                 const tbs_uuid_t *view_uuid, const char *host, const char *host_path,
                                 u_int attribute_count, const char *const *attributes);
/* Stores a class-2 entry without attributes; 1067 when the replica has one. */
tbs_status_t rgy_addinfo(const tbs_uuid_t *replica_uuid, const char *host, const char *host_path,
                         const tbs_uuid_t *family_uuid);

/* Item wanted_item of the first entry of the class whose key_item is uuid: 0; 1002 no entry
 * or no such item; 1084 when it does not fit. */
tbs_status_t rgy_getstring_by_uuid(int rgy_class, const char *region, int key_item, const tbs_uuid_t *uuid,
                                   int wanted_item, size_t size, char *buffer);
/* Uuid item uuid_item of the first entry of the class whose tag (item 10) is text; item 10
 * itself names the class's uuid key (14 for views, 16 for VOBs, 4 for storage locations).
 * 0; 1002 none; 1072 when the stored text is not a uuid. */
tbs_status_t rgy_getuuid_by_string(int rgy_class, const char *region, int uuid_item, const char *text,
                                   tbs_uuid_t *uuid);

/* Fills fixed items of the first entry of the class whose key_item is the key. Four
 * {size, buffer} slots; a null buffer or a size 0 skips a slot. The slots are:
 *   class 0:     host 3, host-local path 5, global path 2, attributes 18
 *   class 1, 10: host 3, global path 2, tag 10, attributes 18
 *   class 2:     host 3, host-local path 5, family uuid 15, attributes 18
 *   class 3:     host 3, network path 2, tag 10, mount options 12
 *   class 8:     host 3, global path 2, host path 5, name 10
 * 0; 1002 no entry or a wanted item missing; 1084 when one does not fit. Nothing is written
 * unless every wanted item is copied. */
tbs_status_t rgy_getinfo_by_uuid(int rgy_class, const char *region, int selector, int key_item,
                                 const tbs_uuid_t *key, size_t size1, char *buffer1, size_t size2, char *buffer2,
                                 size_t size3, char *buffer3, size_t size4, char *buffer4);
tbs_status_t rgy_getinfo_by_string(int rgy_class, const char *region, int selector, int key_item,
                                   const char *key, size_t size1, char *buffer1, size_t size2, char *buffer2,
                                   size_t size3, char *buffer3, size_t size4, char *buffer4);

/* Batch search of the entries of the class whose key_item equals the key. Start with *cursor
 * null: the matches are taken then and handed out max_entries per call into entries (new
 * objects the caller frees with rgy_delete_entry), *count telling how many; *cursor stays
 * non-null while more remain and comes back null with the last batch (also when nothing
 * matched: 0 entries, status 0). A caller that stops early closes the cursor. */
tbs_status_t rgy_findbyuuid_entry(int rgy_class, const char *region, int selector, int key_item,
                                  const tbs_uuid_t *key, rgy_cursor_t *cursor, u_int max_entries,
                                  rgy_entry_t *entries, u_int *count);
tbs_status_t rgy_findbystring_entry(int rgy_class, const char *region, int selector, int key_item,
                                    const char *key, rgy_cursor_t *cursor, u_int max_entries,
                                    rgy_entry_t *entries, u_int *count);
/* Walks every entry of the class in batches, with the cursor rules above. */
tbs_status_t rgy_get_entry(int rgy_class, const char *region, rgy_cursor_t *cursor, u_int max_entries,
                           rgy_entry_t *entries, u_int *count);
/* Releases a cursor; null does nothing. */
tbs_status_t rgy_close_cursor(rgy_cursor_t cursor);

/* An item of an entry object: 0; 1002 missing; 1084 does not fit. */
tbs_status_t rgy_getstring_from_entry(rgy_entry_t entry, int item, size_t size, char *buffer);
/* The item's text owned by the entry object (valid until it changes or is deleted), or null. */
const char *rgy_getstring_from_entry_const(rgy_entry_t entry, int item);
/* 0; 1002 missing; 1072 when the text is not a uuid. */
tbs_status_t rgy_getuuid_from_entry(rgy_entry_t entry, int item, tbs_uuid_t *uuid);

/* Removes the stored entry whose class, region and key items equal those of the object: 0;
 * 1002 none; 1072 when the object has no key item. */
tbs_status_t rgy_remove_entry(rgy_entry_t entry);
/* Removes every stored entry of the class whose key_item equals the key: 0; 1002 none. */
tbs_status_t rgy_remove_by_string(int rgy_class, int selector, const char *region, int key_item, const char *key);
tbs_status_t rgy_remove_by_uuid(int rgy_class, int selector, const char *region, int key_item,
                                const tbs_uuid_t *key);

/* Looks name up in attribute text of "name" or "name=value" words separated by blanks or
 * commas: 0 with *value 0 when its value is "0" or "false", else 1; 1002 when absent. */
tbs_status_t rgy_find_attrval(const char *attributes, const char *name, int *value);
/* Non-zero when text may be stored: not null, no newline, fits RGY_STRING_MAX bytes. */
int rgy_validate_string(const char *text);
/* Host names are not cached: nothing to drop. */
void rgy_hostname_cache_inval(void);

/* The item at position index (0-based, in item order) of an entry object: its number in
 * decimal as the name (name_size bytes) and its text (value_size bytes). 0; 1002 past the
 * last item; 1084 when one does not fit. */
tbs_status_t rgy_get_item_from_entry(rgy_entry_t entry, int index, size_t name_size, char *name,
                                     size_t value_size, char *value);

/* Test hook: the next count calls of rgy_add_entry answer 1026 and store nothing (0 ends it). */
void rgy_test_refuse_adds(int count);
/* Test hook: how many searches of the stored entries this process has made so far. */
unsigned rgy_test_lookups(void);

#ifdef __cplusplus
}
#endif

#endif
