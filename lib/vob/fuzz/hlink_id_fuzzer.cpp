// Feeds arbitrary text to the parses of hyperlink identifiers that users type: the short form
// "<hyperlink type>@<dbid>" and the full form "<hyperlink type>@<dbid>@<VOB path>".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hlink/hlink_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    char name[hlink_internal::kTypeNameSize];
    int number = 0;
    if (hlink_parse_short_idstr(text.c_str(), name, &number) && std::strlen(name) >= sizeof name) {
        __builtin_trap();
    }
    char path[kIdstrPathSize];
    const int fields = hlink_parse_idstr(text.c_str(), name, &number, path);
    if (fields != 0 && (std::strlen(name) >= sizeof name || std::strlen(path) >= sizeof path || path[0] == '\0')) {
        __builtin_trap();
    }
    if (fields != 0 && fields != 2 && fields != 3) __builtin_trap();
    return 0;
}
