// Growable strings of the input layer.
#include <climits>
#include <cstring>

#include "cm/mf_io.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"

namespace {

// Text starts at MF_FLEX_TEXT(fs) and buffer_end marks the end of the allocated bytes, so this is
// the room for the text and its terminator.
size_t capacity_of(const mf_flex_string_t *fs) {
    return static_cast<size_t>(fs->buffer_end - MF_FLEX_TEXT(fs));
}

size_t length_of(const mf_flex_string_t *fs) {
    return static_cast<size_t>(fs->text_end - MF_FLEX_TEXT(fs));
}

}  // namespace

// Returns fs unchanged when count is zero or smaller than the free bytes, which keeps one byte for
// the terminator. Otherwise the capacity doubles, starting from the old one (or 1), until it
// reaches old capacity plus count. For example, capacity 16, length 10 and count 6 leaves 6 free,
// which is not enough, so the capacity becomes 32. Returns null on size overflow or allocation
// failure, leaving fs as it was. Callers must use the returned pointer.
extern "C" mf_flex_string_t *mf_utl_grow_flex_string(mf_flex_string_t *fs, int count) {
    if (fs == nullptr) {
        pfm_assert_fail("fsp != NULL", __FILE__, __LINE__);
    }
    if (count < 0) {
        pfm_assert_fail("nch >= 0", __FILE__, __LINE__);
    }
    const size_t more = static_cast<size_t>(count);
    const size_t old_capacity = capacity_of(fs);
    if (more == 0 || more < static_cast<size_t>(fs->buffer_end - fs->text_end)) {
        return fs;
    }
    size_t capacity = old_capacity > 0 ? old_capacity : 1;
    while (capacity < old_capacity + more) {
        if (capacity > SIZE_MAX / 2) {
            return nullptr;
        }
        capacity *= 2;
    }
    if (capacity > SIZE_MAX - sizeof(mf_flex_string_t)) {
        return nullptr;
    }
    auto *grown = static_cast<mf_flex_string_t *>(stg_malloc(sizeof(mf_flex_string_t) + capacity));
    if (grown == nullptr) {
        return nullptr;
    }
    const size_t length = length_of(fs);
    std::memcpy(MF_FLEX_TEXT(grown), MF_FLEX_TEXT(fs), length);
    MF_FLEX_TEXT(grown)[length] = '\0';
    grown->text_end = MF_FLEX_TEXT(grown) + length;
    grown->buffer_end = MF_FLEX_TEXT(grown) + capacity;
    // Only blocks above MF_FLEX_OWNED_MAX are freed here; smaller ones stay with whoever holds fs.
    if (old_capacity > MF_FLEX_OWNED_MAX) {
        stg_free(fs);
    }
    return grown;
}

// Grows by count and then copies count bytes at the text end and terminates. A negative count
// reaches the assertion in the grow call. On null the old string is still valid and unchanged.
extern "C" mf_flex_string_t *mf_utl_grow_flex_string_and_append(mf_flex_string_t *fs, const char *bytes,
                                                                  int count) {
    mf_flex_string_t *grown = mf_utl_grow_flex_string(fs, count);
    if (grown == nullptr) {
        return nullptr;
    }
    if (count > 0) {
        std::memcpy(grown->text_end, bytes, static_cast<size_t>(count));
        grown->text_end += count;
    }
    *grown->text_end = '\0';
    return grown;
}

// Replaces old_length bytes at position with new_length bytes in place, and never reallocates.
// Example: "abcdef" with capacity 8, position 2, old 2 and new 3 gives result 7, which is less
// than 8. The move shifts "ef" from offset 4 to offset 5, and then 3 bytes are copied at 2.
extern "C" tbs_status_t mf_utl_modify_flex_string(mf_flex_string_t *fs, size_t position, size_t old_length,
                                                  const char *bytes, size_t new_length) {
    if (fs == nullptr) {
        pfm_assert_fail("fsp != NULL", __FILE__, __LINE__);
    }
    const size_t length = length_of(fs);
    // Checking position first keeps length - position from wrapping.
    if (position > length || old_length > length - position) {
        return TBS_ST_INVALID_ARG;
    }
    const size_t result = length - old_length + new_length;
    // The result must stay below the capacity so that the terminator fits.
    if (new_length > SIZE_MAX - length || result >= capacity_of(fs)) {
        return TBS_ST_INVALID_ARG;
    }
    char *text = MF_FLEX_TEXT(fs);
    // memmove is used because the tail and its destination can overlap.
    std::memmove(text + position + new_length, text + position + old_length, length - position - old_length);
    if (new_length > 0) {
        std::memcpy(text + position, bytes, new_length);
    }
    text[result] = '\0';
    fs->text_end = text + result;
    return TBS_ST_OK;
}
