// Feeds arbitrary text to the parse of a short hyperlink identifier "<hyperlink type>@<dbid>"
// that users type.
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
    return 0;
}
