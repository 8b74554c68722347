// Feeds arbitrary bytes to the text readers of the component-object layer: a GUID text
// (first byte even) and UTF-8 turned into a BSTR (first byte odd). A GUID read is written
// back to the same text up to case; a converted text converts back and forth unchanged.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "atl/atlbase.h"

namespace {

void guid_text(const std::string &text) {
    GUID guid{};
    if (FAILED(atl_guid_from_string(text.c_str(), &guid))) return;
    std::string upper = text;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (atl_guid_to_string(guid) != upper) __builtin_trap();
}

void utf8_text(const std::string &text) {
    BSTR first = atl_bstr_from_utf8(text.c_str());
    if (first == nullptr) return;
    const std::string once = atl_bstr_to_utf8(first);
    BSTR second = atl_bstr_from_utf8(once.c_str());
    if (second == nullptr || atl_bstr_to_utf8(second) != once || SysStringLen(second) != SysStringLen(first)) {
        __builtin_trap();
    }
    SysFreeString(second);
    SysFreeString(first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The readers take terminated texts: the bytes up to the first NUL.
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string text(bytes.c_str());
    if (data[0] % 2 == 0) {
        guid_text(text);
    } else {
        utf8_text(text);
    }
    return 0;
}
