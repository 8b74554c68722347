// Feeds arbitrary pathnames to the version-extended name decoders; the first byte chooses one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tbssvclib/tbs_pname.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    // Cuts text at its first NUL, since the decoders read C strings.
    text.resize(std::strlen(text.c_str()));
    if (data[0] % 2 == 0) {
        size_t name_length = 0;
        tbs_dbid_t dbid = 0;
        // An accepted name needs a non-empty prefix, a length inside text, and "@@" right at that
        // length.
        if (tbs_decode_do_pname(text.c_str(), &name_length, &dbid) == 0 &&
            (name_length == 0 || name_length >= text.size() || text.compare(name_length, 2, "@@") != 0)) {
            __builtin_trap();
        }
    } else {
        int index = -1;
        // The result must be 1 exactly when an index of 0 or more was set, and 0 otherwise.
        if (tbs_pname_contains_version_suffix_at_index(text.c_str(), &index) != (index >= 0 ? 1 : 0)) __builtin_trap();
        // Stripping in place must not fault on any input.
        tbs_strip_ver_ext_chars(text.data());
    }
    return 0;
}
