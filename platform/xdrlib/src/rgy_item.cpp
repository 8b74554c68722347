// Items of an entry object by position, for dumps.
#include <cstdio>
#include <cstring>

#include "xdrlib/rgy.h"

// Returns the index-th item that has text. It scans item numbers 0 to RGY_ITEM_MAX and skips
// numbers with no string. The item number is written in decimal as the name, and the text is
// copied as the value. For example, with items 0, 3, 5 and 7 set, index 2 yields name "5". An
// index past the last set item gives not-found.
extern "C" tbs_status_t rgy_get_item_from_entry(rgy_entry_t entry, int index, size_t name_size, char *name,
                                                size_t value_size, char *value) {
    if (entry == nullptr || index < 0 || name == nullptr || value == nullptr) return TBS_ST_INVALID_ARG;
    int seen = 0;
    for (int item = 0; item <= RGY_ITEM_MAX; ++item) {
        const char *text = rgy_getstring_from_entry_const(entry, item);
        // seen counts only items with text, so the index is a position among set items, not an
        // item number.
        if (text == nullptr || seen++ < index) continue;
        const int written = std::snprintf(name, name_size, "%d", item);
        // Either buffer too small for its text plus the NUL gives name-too-long, and value is left
        // unwritten.
        if (written < 0 || static_cast<size_t>(written) >= name_size || std::strlen(text) >= value_size)
            return TBS_ST_NAME_TOO_LONG;
        std::memcpy(value, text, std::strlen(text) + 1);
        return TBS_ST_OK;
    }
    return TBS_ST_NOT_FOUND;
}
