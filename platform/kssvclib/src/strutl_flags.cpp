// The text form of a flag word through a table of bit names.
#include <cstdio>
#include <string>

#include "kssvclib/strutl.h"

// Names every table entry whose bits are all set, space-separated in table order, and shows bits
// no entry claimed as hex: 0x13 with 0x1 "A" and 0x2 "B" gives "A B 0x10". The text is cut to fit,
// and buffer is returned.
extern "C" char *strutl_flags_to_str(unsigned int flags, const strutl_flag_name_t *table, int count, char *buffer,
                                     size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    std::string text;
    unsigned int unnamed = flags;
    for (int i = 0; table != nullptr && i < count; ++i) {
        // Entries with a zero bit are skipped, and multi-bit entries match only when all their
        // bits are set.
        if (table[i].bit == 0 || (flags & table[i].bit) != table[i].bit) continue;
        if (!text.empty()) text += ' ';
        text += table[i].name != nullptr ? table[i].name : "";
        unnamed &= ~table[i].bit;
    }
    if (unnamed != 0) {
        char word[16];
        std::snprintf(word, sizeof word, "0x%x", unnamed);
        if (!text.empty()) text += ' ';
        text += word;
    }
    std::snprintf(buffer, size, "%s", text.c_str());
    return buffer;
}
