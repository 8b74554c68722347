// Reading C string literals.
#include <cstring>
#include <string>

#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"

namespace {

// Returns the value of a hex digit, or -1 for any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the escapes of body into result; false for a malformed body.
bool unescape(std::string_view body, bool quoted, std::string &result) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // Inside a quoted literal a bare quote is refused; an escaped quote is consumed in the
        // backslash branch below.
        if (c == '"' && quoted) return false;
        if (c != '\\') {
            result += c;
            continue;
        }
        // A backslash at the very end has nothing to escape and makes the body malformed.
        if (++i >= body.size()) return false;
        const char e = body[i];
        int value = 0;
        switch (e) {
        case 'n': value = '\n'; break;
        case 't': value = '\t'; break;
        case 'r': value = '\r'; break;
        case 'a': value = '\a'; break;
        case 'b': value = '\b'; break;
        case 'f': value = '\f'; break;
        case 'v': value = '\v'; break;
        case '\\': case '"': case '\'': case '?': value = e; break;
        case 'x': {
            std::size_t digits = 0;
            // \x takes at most two hex digits, so "\x41B" gives 'A' and then 'B'.
            while (digits < 2 && i + 1 < body.size() && hex_digit(body[i + 1]) >= 0) {
                value = value * 16 + hex_digit(body[++i]);
                ++digits;
            }
            if (digits == 0) return false;
            break;
        }
        default:
            if (e < '0' || e > '7') return false;
            value = e - '0';
            // Octal escapes take up to three digits: "\101" is 'A', and "\777" is refused for
            // exceeding 255.
            for (int digits = 1; digits < 3 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++digits) {
                value = value * 8 + (body[++i] - '0');
            }
            if (value > 255) return false;
            break;
        }
        // A decoded NUL is refused because the result goes back as a C string.
        if (value == 0) return false;
        result += static_cast<char>(value);
    }
    return true;
}

}  // namespace

// Returns 0 on success, 1072 for a null text or out (or a null *out without allocate), 1001 for a
// malformed literal, and 1062 when stg_malloc fails; with allocate the result is a new stg_malloc
// copy, otherwise it is written into *out.
extern "C" int strutl_cstr_to_str(const char *text, int allocate, char **out) {
    if (text == nullptr || out == nullptr || (!allocate && *out == nullptr)) return 1072;
    std::string_view body(text);
    // Unquoted text is decoded too, and there a quote character is kept as it is.
    const bool quoted = !body.empty() && body.front() == '"';
    if (quoted) {
        if (body.size() < 2 || body.back() != '"') return 1001;
        // The closing quote must not be escaped: count the backslashes before it.
        std::size_t slashes = 0;
        // "a\\" between the quotes has two backslashes before the closing quote, so the quote
        // closes the literal; "a\" has one, so the quote is escaped and the text is refused.
        for (std::size_t i = body.size() - 1; i > 1 && body[i - 1] == '\\'; --i) ++slashes;
        if (slashes % 2 != 0) return 1001;
        body = body.substr(1, body.size() - 2);
    }
    std::string result;
    if (!unescape(body, quoted, result)) return 1001;
    if (allocate) {
        char *copy = static_cast<char *>(stg_malloc(result.size() + 1));
        if (copy == nullptr) return 1062;
        std::memcpy(copy, result.c_str(), result.size() + 1);
        *out = copy;
    } else {
        std::memcpy(*out, result.c_str(), result.size() + 1);
    }
    return 0;
}
