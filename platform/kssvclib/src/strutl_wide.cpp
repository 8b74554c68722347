// UTF-8 and wide-character strings.
#include <cstdint>

#include "kssvclib/strutl_wide.h"

namespace {

// Refuses the surrogate halves D800–DFFF and anything above 10FFFF; both the decoder and the
// encoder check this, so neither direction accepts or produces a surrogate.
bool is_scalar_value(uint32_t code) { return code < 0xD800 || (code > 0xDFFF && code <= 0x10FFFF); }

// Decodes one UTF-8 sequence at *at (advanced past it); false for a malformed one.
bool decode_one(const unsigned char *&at, uint32_t &code) {
    // The lead byte is consumed before it is checked, so at has moved even on failure; the only
    // caller stops at the first failure, so the position is never reused.
    const unsigned char lead = *at++;
    int more = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1Fu, more = 1, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        // Example: E2 82 AC gives code 2 and more 2; the first continuation makes (2 << 6) | 0x02
        // = 0x82, the second (0x82 << 6) | 0x2C = 0x20AC.
        code = lead & 0x0Fu, more = 2, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07u, more = 3, minimum = 0x10000;
    } else {
        // Continuation bytes (10xxxxxx) standing alone and the lead bytes F8–FF end up here.
        return false;
    }
    for (; more > 0; --more) {
        // At the end of the text *at is 0, whose top bits are not 10, so a truncated sequence
        // fails here instead of reading past the terminator.
        if ((*at & 0xC0) != 0x80) return false;  // also stops at the ending 0
        code = (code << 6) | (*at++ & 0x3Fu);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, which is below 0x80, so it is
    // malformed.
    return code >= minimum && is_scalar_value(code);
}

}  // namespace

// Returns 0 on success and 1 on a null argument, zero size, malformed input or a result that does
// not fit; on failure the buffer may hold a partial, unterminated result.
int strutl_cvt_str_to_wide_str(const char *text, wchar_t *buffer, size_t size) {
    if (text == nullptr || buffer == nullptr || size == 0) return 1;
    const auto *at = reinterpret_cast<const unsigned char *>(text);
    size_t used = 0;
    while (*at != '\0') {
        uint32_t code = 0;
        // used + 1 >= size keeps one slot for the terminator: size 3 holds at most two characters.
        if (!decode_one(at, code) || used + 1 >= size) return 1;
        buffer[used++] = static_cast<wchar_t>(code);
    }
    buffer[used] = L'\0';
    return 0;
}

int strutl_cvt_wide_str_to_str(const wchar_t *text, char *buffer, size_t size) {
    if (text == nullptr || buffer == nullptr || size == 0) return 1;
    size_t used = 0;
    for (const wchar_t *at = text; *at != L'\0'; ++at) {
        const auto code = static_cast<uint32_t>(*at);
        if (!is_scalar_value(code)) return 1;
        unsigned char bytes[4];
        size_t length = 0;
        // Example: U+20AC is 0x800 or above and below 0x10000, so it takes the three-byte branch
        // and becomes E2 82 AC.
        if (code < 0x80) {
            bytes[length++] = static_cast<unsigned char>(code);
        } else if (code < 0x800) {
            bytes[length++] = static_cast<unsigned char>(0xC0 | (code >> 6));
            bytes[length++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes[length++] = static_cast<unsigned char>(0xE0 | (code >> 12));
            bytes[length++] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            bytes[length++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else {
            bytes[length++] = static_cast<unsigned char>(0xF0 | (code >> 18));
            bytes[length++] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            bytes[length++] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            bytes[length++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        }
        // The same one-byte reservation for the terminator; a sequence that does not fit whole
        // fails before any of its bytes is written.
        if (used + length >= size) return 1;
        for (size_t i = 0; i < length; ++i) buffer[used++] = static_cast<char>(bytes[i]);
    }
    buffer[used] = '\0';
    return 0;
}
