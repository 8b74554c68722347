/* Storage areas: arenas in which calls build temporary and returned records.
 * Area 1 is the general heap. */
#ifndef KSSVCLIB_STG_H
#define KSSVCLIB_STG_H

#include <stddef.h>

typedef struct stg_area_s *stg_area_t;

#define STG_AREA_NULL ((stg_area_t)0)
#define STG_AREA_HEAP ((stg_area_t)1)

#ifdef __cplusplus
extern "C" {
#endif

/* New arena with size_hint as its block size; never STG_AREA_HEAP; STG_AREA_NULL on exhaustion. */
stg_area_t stg_create_area(size_t size_hint);
/* Block owned by the area (area 1: stg_malloc); null when memory runs out or for area 0
 * (area 0 also logs an internal error). */
void *stg_alloc(stg_area_t area, size_t size);
char *stg_area_strdup(stg_area_t area, const char *text);
/* Frees everything allocated in the area and keeps the area for reuse; keep non-zero also
 * keeps one block of memory for the next allocations. Area 1 or null does nothing. */
void stg_free_area(stg_area_t area, int keep);
/* Frees everything allocated in the area; area 1 or null does nothing. */
void stg_delete_area(stg_area_t area);
/* The address form: deletes *area and clears the word. */
void stg_delete_area_adr(stg_area_t *area);

/* Heap blocks, freed with stg_free. Null on exhaustion (stg_realloc then leaves block as it
 * was); a size of 0 gives a block of 1 byte. stg_free(null) does nothing. */
void *stg_malloc(size_t size);
void *stg_realloc(void *block, size_t size);
char *stg_strdup(const char *text);
void stg_free(void *block);

/* Test hook: replaces the allocator under every area and the heap calls; null restores
 * malloc. Blocks it returns are released with free(). */
typedef void *(*stg_allocator_t)(size_t size);
void stg_set_allocator(stg_allocator_t allocator);

#ifdef __cplusplus
}
#endif

#endif
