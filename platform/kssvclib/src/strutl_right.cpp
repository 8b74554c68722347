/*
 * Returns the index of the last c in text, or -1 for a null text, a missing character or '\0'.
 */
#include <cstring>

#include "kssvclib/strutl.h"

extern "C" int strutl_right_char(const char *text, char c) {
    if (text == nullptr) {
        return -1;
    }
    const char *found = std::strrchr(text, c);
    return found != nullptr && c != '\0' ? static_cast<int>(found - text) : -1;
}
