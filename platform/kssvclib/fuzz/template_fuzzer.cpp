// Feeds arbitrary texts to the template expander, the word splitter, the environment reference
// expander and the wildcard matcher (a pattern, a newline, a name); the first byte chooses one
// ("$" the reference expander, else by its remainder of 3).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/strfmt.h"
#include "kssvclib/strutl.h"
#include "kssvclib/wild.h"

namespace {

// Expands every directive as its letter repeated up to the precision (at most 8 times).
int expand(void *, char *out, size_t size, int, int precision, const char *, const char *, const char *conversion) {
    const size_t count = precision < 8 ? static_cast<size_t>(precision < 0 ? 0 : precision) : 8;
    std::string text(count, conversion[0]);
    if (text.size() >= size) return 1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    text.resize(std::strlen(text.c_str()));
    if (data[0] == '$') {
        char *out = nullptr;
        if (strutl_expand_evs(text.c_str(), &out) != 0) return 0;
        // A text without references comes back unchanged.
        if (text.find_first_of("$%") == std::string::npos && text != out) __builtin_trap();
        stg_free(out);
    } else if (data[0] % 3 == 2) {
        const size_t cut = text.find('\n');
        const std::string pattern = text.substr(0, cut);
        const std::string name = cut == std::string::npos ? "" : text.substr(cut + 1);
        std::vector<unsigned char> compiled(3 * pattern.size() + 3);
        int wild = 0;
        if (wild_compile_pattern(pattern.c_str(), compiled.data(), compiled.size(), &wild) < 1) return 0;
        const int any = wild_is_any_pat(compiled.data());
        if (any && !wild) __builtin_trap();
        const bool match = wild_match(compiled.data(), name.c_str(), WILD_MATCH_PATHNAME) != 0;
        if (match && !wild && pattern.size() != name.size()) __builtin_trap();
    } else if (data[0] % 3 == 0) {
        char out[64];
        if (strfmt_gsprintf(out, sizeof out, "dinru", text.c_str(), nullptr, expand) == 0 &&
            std::strlen(out) >= sizeof out) {
            __builtin_trap();
        }
    } else {
        int count = 0;
        char **words = nullptr;
        if (strutl_tokenize(text.c_str(), "- \t", STG_AREA_HEAP, &count, &words) != 0) return 0;
        for (int i = 0; i < count; ++i) {
            if (words[i][0] == '\0' || std::strpbrk(words[i], "- \t") != nullptr) __builtin_trap();
        }
        if (words[count] != nullptr) __builtin_trap();
        stg_free(words);
    }
    return 0;
}
