/* Growable arrays: the elements follow a header {capacity, element size, area} in one
 * block, and callers hold a pointer to the first element.
 *
 *     rec_t *recs = (rec_t *)grow_array_create(area, sizeof(rec_t), 5);
 *     ...
 *     rec_t *bigger = (rec_t *)grow_array_reserve(recs, count + 1);
 *     if (bigger == NULL) return TBS_ST_NO_MEMORY;   (recs is still valid)
 *     recs = bigger;
 *
 * An array in the heap (STG_AREA_HEAP) grows with stg_realloc and is freed with
 * grow_array_free. An array in another area grows into a new block of that area (the old
 * block goes with the area) and is freed with the area. */
#ifndef KSSVCLIB_GROW_ARRAY_H
#define KSSVCLIB_GROW_ARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kssvclib/stg.h"

typedef union grow_array_header {
    struct {
        size_t capacity;
        size_t element_size;
        stg_area_t area;
    } fields;
    max_align_t alignment; /* keeps the elements suitably aligned */
} grow_array_header_t;

/* The header in front of an array's first element. */
static inline grow_array_header_t *grow_array_header(const void *array) {
    return (grow_array_header_t *)array - 1;
}

/* Block size for capacity elements; 0 when it overflows. */
static inline size_t grow_array_block_size(size_t capacity, size_t element_size) {
    if (element_size != 0 && capacity > (SIZE_MAX - sizeof(grow_array_header_t)) / element_size) {
        return 0;
    }
    return sizeof(grow_array_header_t) + capacity * element_size;
}

/* New array with room for capacity elements of element_size bytes (not zeroed), in area
 * (STG_AREA_HEAP for the heap). Null when memory runs out, the size overflows, the area is
 * STG_AREA_NULL or element_size is 0. */
static inline void *grow_array_create(stg_area_t area, size_t element_size, size_t capacity) {
    size_t size = grow_array_block_size(capacity, element_size);
    grow_array_header_t *header;
    if (area == STG_AREA_NULL || element_size == 0 || size == 0) {
        return NULL;
    }
    header = (grow_array_header_t *)(area == STG_AREA_HEAP ? stg_malloc(size) : stg_alloc(area, size));
    if (header == NULL) {
        return NULL;
    }
    header->fields.capacity = capacity;
    header->fields.element_size = element_size;
    header->fields.area = area;
    return header + 1;
}

/* Number of elements the array has room for. */
static inline size_t grow_array_capacity(const void *array) {
    return grow_array_header(array)->fields.capacity;
}

/* Makes room for count elements: when count exceeds the capacity, the capacity doubles, or
 * becomes count when that is larger. Returns the array, possibly moved (elements kept), or
 * null when memory runs out or the size overflows; the old array is then untouched. */
static inline void *grow_array_reserve(void *array, size_t count) {
    grow_array_header_t *header = grow_array_header(array);
    size_t capacity = header->fields.capacity;
    size_t element_size = header->fields.element_size;
    size_t wanted;
    size_t size;
    grow_array_header_t *grown;
    if (count <= capacity) {
        return array;
    }
    wanted = capacity > SIZE_MAX / 2 ? count : capacity * 2;
    if (wanted < count) {
        wanted = count;
    }
    size = grow_array_block_size(wanted, element_size);
    if (size == 0) {
        return NULL;
    }
    if (header->fields.area == STG_AREA_HEAP) {
        grown = (grow_array_header_t *)stg_realloc(header, size);
    } else {
        grown = (grow_array_header_t *)stg_alloc(header->fields.area, size);
        if (grown != NULL) {
            memcpy(grown, header, sizeof(grow_array_header_t) + capacity * element_size);
        }
    }
    if (grown == NULL) {
        return NULL;
    }
    grown->fields.capacity = wanted;
    return grown + 1;
}

/* Frees a heap array; an array in another area goes with its area. Null does nothing. */
static inline void grow_array_free(void *array) {
    if (array != NULL && grow_array_header(array)->fields.area == STG_AREA_HEAP) {
        stg_free(grow_array_header(array));
    }
}

#endif
