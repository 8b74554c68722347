/*
 * Expands environment variable references in a string into a new stg_malloc copy. It knows "$$"
 * for a literal dollar sign, "${NAME}", "$NAME" and "%NAME%", where a name is a letter or
 * underscore followed by letters, digits or underscores. Unset variables expand to nothing, and
 * any other character, including a lone "$" or "%", is copied as it is.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"

namespace {

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool name_char(char c) { return name_start(c) || std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Length of the name at text, 0 when none begins there.
std::size_t name_length(const char *text) {
    // For example, "HOME/x" gives 4, and "1abc" gives 0.
    if (!name_start(*text)) return 0;
    std::size_t n = 1;
    while (name_char(text[n])) ++n;
    return n;
}

void append_value(std::string &out, const char *name, std::size_t length) {
    // getenv needs a terminated name, so the name is copied into a temporary string first.
    const char *value = std::getenv(std::string(name, length).c_str());
    if (value != nullptr) out += value;
}

}  // namespace

extern "C" int strutl_expand_evs(const char *text, char **expanded) {
    // Returns 0 on success, 1072 for null arguments, 1001 for a bad "${" form and 1062 on
    // allocation failure; *expanded is set only on success.
    if (text == nullptr || expanded == nullptr) return 1072;
    std::string out;
    try {
        for (const char *p = text; *p != '\0';) {
            if (p[0] == '$' && p[1] == '$') {
                out += '$';
                p += 2;
            } else if (p[0] == '$' && p[1] == '{') {
                const std::size_t n = name_length(p + 2);
                // "${HOME" and "${}" are refused, while "$1" and "%%" fall through and are copied
                // literally.
                if (n == 0 || p[2 + n] != '}') return 1001;
                append_value(out, p + 2, n);
                // Skips "${", the name and "}".
                p += n + 3;
            } else if (p[0] == '$' && name_length(p + 1) > 0) {
                const std::size_t n = name_length(p + 1);
                append_value(out, p + 1, n);
                p += n + 1;
            } else if (p[0] == '%' && name_length(p + 1) > 0 && p[1 + name_length(p + 1)] == '%') {
                const std::size_t n = name_length(p + 1);
                append_value(out, p + 1, n);
                p += n + 2;
            } else {
                out += *p++;
            }
        }
    } catch (const std::bad_alloc &) {
        return 1062;
    }
    char *made = static_cast<char *>(stg_malloc(out.size() + 1));
    if (made == nullptr) return 1062;
    std::memcpy(made, out.c_str(), out.size() + 1);
    *expanded = made;
    return 0;
}
