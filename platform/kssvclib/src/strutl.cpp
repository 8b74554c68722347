/*
 * Bounded string helpers with C linkage: copying into caller buffers, joining null-ended argument
 * lists, parsing whole strings as numbers, searching, replacing, tokenizing, hashing, comparing
 * and checking names. Most functions that fill a caller buffer go through copy_bounded, so they
 * share its contract: the result is terminated whenever size is non-zero, and they return 0 for a
 * whole copy and 1 for a cut or refused one. Bad input goes through refuse_null, which leaves an
 * empty string. The replace and tokenize functions report tbs status codes instead. Memory is
 * taken through the stg area functions.
 */
#include "kssvclib/strutl.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tbs_status.h"

namespace {

// Copies as much of text as fits, terminated; non-zero when text was cut.
int copy_bounded(size_t size, char *buffer, std::string_view text) {
    // With no room at all nothing is written, not even a terminator, and the result counts as cut.
    if (size == 0) {
        return 1;
    }
    // For example, size 4 and "hello" give length 3, so the buffer holds "hel" and the result is
    // 1; "hi" fits whole and gives 0.
    const size_t length = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length == text.size() ? 0 : 1;
}

// Failure path for bad input: it leaves an empty string when there is room and always reports 1,
// the same value a cut copy returns.
int refuse_null(size_t size, char *buffer) {
    if (size > 0) {
        buffer[0] = '\0';
    }
    return 1;
}

// Appends first and each following argument until a null pointer, so a null first gives an empty
// string; the va_list is advanced here, and the caller still owns va_end.
std::string join_list(const char *first, va_list texts) {
    std::string joined;
    for (const char *text = first; text != nullptr; text = va_arg(texts, const char *)) {
        joined += text;
    }
    return joined;
}

// STG_AREA_NULL yields null, just as a failed allocation does, so callers cannot tell the two
// apart; the heap goes through stg_malloc and other areas through stg_alloc.
char *copy_into_area(stg_area_t area, const std::string &text) {
    if (area == STG_AREA_NULL) {
        return nullptr;
    }
    auto *copy = static_cast<char *>(area == STG_AREA_HEAP ? stg_malloc(text.size() + 1)
                                                            : stg_alloc(area, text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

// Runs a strto* reader over the whole text: no blanks around it, nothing left over, in range.
template <class T, class Read>
int read_whole(const char *text, T *out, Read read) {
    // Leading whitespace is refused here because the strto* readers would silently skip it.
    if (text == nullptr || *text == '\0' || std::isspace(static_cast<unsigned char>(*text))) {
        return 1;
    }
    // errno is cleared so that an ERANGE afterwards can only come from this read, and the caller's
    // errno is put back on both outcomes.
    const int saved_errno = errno;
    char *end = nullptr;
    errno = 0;
    const T value = read(text, &end);
    // For example, "12x" stops at 'x' and is refused; out is written only when the whole text was
    // read.
    const bool whole = errno != ERANGE && end != text && *end == '\0';
    errno = saved_errno;
    if (!whole) {
        return 1;
    }
    *out = value;
    return 0;
}

}  // namespace

extern "C" {

// Returns 0 for a whole copy, and 1 for a cut copy or a null text.
int strutl_cpy_buf(size_t size, char *buffer, const char *text) {
    if (text == nullptr) {
        return refuse_null(size, buffer);
    }
    return copy_bounded(size, buffer, text);
}

int strutl_ncpy_buf(size_t size, char *buffer, const char *text, size_t n) {
    if (text == nullptr) {
        return refuse_null(size, buffer);
    }
    // Takes at most n characters of text, fewer when its terminator comes first.
    return copy_bounded(size, buffer, std::string_view(text, strnlen(text, n)));
}

int strutl_ccpy_buf(size_t size, char *buffer, const char *text, const char *stops) {
    if (text == nullptr) {
        return refuse_null(size, buffer);
    }
    // Copies text up to the first character found in stops, or all of it when stops is null:
    // "key=value" with "=" gives "key".
    const size_t length = stops == nullptr ? std::strlen(text) : std::strcspn(text, stops);
    return copy_bounded(size, buffer, std::string_view(text, length));
}

int strutl_ncpy(size_t size, char *buffer, const char *text, size_t n) {
    return strutl_ncpy_buf(size, buffer, text, n);
}

int strutl_concat(size_t size, char *buffer, ...) {
    va_list texts;
    va_start(texts, buffer);
    // Here the first text comes out of the varargs, while strutl_concat_heap takes it as a named
    // parameter; both lists must end with a null pointer.
    const char *first = va_arg(texts, const char *);
    std::string joined = join_list(first, texts);
    va_end(texts);
    return copy_bounded(size, buffer, joined);
}

// Returns a new joined copy in area, or null for STG_AREA_NULL or a failed allocation.
char *strutl_concat_area(stg_area_t area, ...) {
    va_list texts;
    va_start(texts, area);
    const char *first = va_arg(texts, const char *);
    std::string joined = join_list(first, texts);
    va_end(texts);
    return copy_into_area(area, joined);
}

char *strutl_concat_heap(const char *first, ...) {
    va_list texts;
    va_start(texts, first);
    std::string joined = join_list(first, texts);
    va_end(texts);
    return copy_into_area(STG_AREA_HEAP, joined);
}

int strutl_snprintf(char *buffer, size_t size, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    // vsnprintf returns the full length it wanted, so a length of size or more means the output
    // was cut: size 8 with the eight digits of 12345678 gives 8 and so 1.
    return length < 0 || static_cast<size_t>(length) >= size ? 1 : 0;
}

int strutl_strtol(const char *text, int base, long *out) {
    return read_whole(text, out, [base](const char *t, char **end) { return std::strtol(t, end, base); });
}

// Signs are refused up front because strtoul accepts "-1" and wraps it to a large value.
int strutl_strtoul(const char *text, int base, unsigned long *out) {
    if (text != nullptr && (*text == '-' || *text == '+')) {
        return 1;
    }
    return read_whole(text, out, [base](const char *t, char **end) { return std::strtoul(t, end, base); });
}

// The base argument is ignored; strtod takes the number's form from the text itself.
int strutl_strtod(const char *text, int, double *out) {
    return read_whole(text, out, [](const char *t, char **end) { return std::strtod(t, end); });
}

int strutl_u32tostr(uint32_t value, int base, int min_digits, size_t size, char *buffer) {
    // A base outside 2..36 leaves an empty string and returns 1.
    if (base < 2 || base > 36) {
        return refuse_null(size, buffer);
    }
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    // Digits come least significant first and are inserted at the front; the do-while makes a
    // value of 0 give "0".
    do {
        text.insert(text.begin(), digits[value % static_cast<uint32_t>(base)]);
        value /= static_cast<uint32_t>(base);
    } while (value != 0);
    // For example, 255 in base 16 with min_digits 4 gives "ff", padded to "00ff"; zero or negative
    // min_digits add no padding.
    if (min_digits > 0 && text.size() < static_cast<size_t>(min_digits)) {
        text.insert(0, static_cast<size_t>(min_digits) - text.size(), '0');
    }
    return copy_bounded(size, buffer, text);
}

int strutl_cvt_case_string(const char *text, size_t size, char *buffer, int letter_case) {
    // A null text or a case other than lower or upper leaves an empty string and returns 1.
    if (text == nullptr || (letter_case != STRUTL_CASE_LOWER && letter_case != STRUTL_CASE_UPPER)) {
        return refuse_null(size, buffer);
    }
    std::string converted(text);
    for (char &c : converted) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above, such as those of multibyte characters, pass through unchanged.
        if (byte < 0x80) {
            c = static_cast<char>(letter_case == STRUTL_CASE_LOWER ? std::tolower(byte) : std::toupper(byte));
        }
    }
    return copy_bounded(size, buffer, converted);
}

int strutl_find_char(const char *text, int start, char c) {
    // Returns the index of the first c at or after start, or -1; start may equal the length, and
    // then nothing is found.
    if (text == nullptr || start < 0) {
        return -1;
    }
    const std::string_view view(text);
    if (static_cast<size_t>(start) > view.size()) {
        return -1;
    }
    const size_t found = view.find(c, static_cast<size_t>(start));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

int strutl_find_str(const char *text, int start, const char *what) {
    // An empty what matches at start itself whenever start is within the text.
    if (text == nullptr || what == nullptr || start < 0) {
        return -1;
    }
    const std::string_view view(text);
    if (static_cast<size_t>(start) > view.size()) {
        return -1;
    }
    const size_t found = view.find(what, static_cast<size_t>(start));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

int strutl_replace_substr(char *buffer, size_t size, const char *old, const char *replacement) {
    // Only the first occurrence is replaced, in place; on every error return the buffer is left as
    // it was.
    if (buffer == nullptr || old == nullptr || replacement == nullptr || old[0] == '\0' || size == 0) {
        return TBS_ST_INVALID_ARG;
    }
    const std::string_view text(buffer, strnlen(buffer, size));
    const size_t at = text.find(old);
    if (at == std::string_view::npos) {
        return TBS_ST_NOT_FOUND;
    }
    const size_t old_length = std::strlen(old);
    const size_t new_length = std::strlen(replacement);
    // For example, "abc.txt" in 16 bytes with ".txt" turned into ".conf" needs 7 - 4 + 5 = 8
    // characters plus a terminator, so it fits.
    if (text.size() - old_length + new_length >= size) {
        return TBS_ST_NAME_TOO_LONG;
    }
    // The tail moves first (memmove: the ranges overlap), then the replacement goes in.
    std::memmove(buffer + at + new_length, buffer + at + old_length, text.size() - at - old_length + 1);
    // This must come after the memmove: with a longer replacement, writing it first would
    // overwrite the tail before it was moved.
    std::memcpy(buffer + at, replacement, new_length);
    return TBS_ST_OK;
}

int strutl_find_replace_substr(const char *text, const char *old, const char *replacement, char *buffer,
                               size_t size) {
    // Replaces every occurrence into a separate buffer; when the result does not fit, buffer gets
    // an empty string.
    if (text == nullptr || old == nullptr || replacement == nullptr || buffer == nullptr || old[0] == '\0' ||
        size == 0) {
        return TBS_ST_INVALID_ARG;
    }
    const std::string_view source(text);
    const std::string_view from(old);
    std::string result;
    size_t start = 0;
    // The search resumes after each match, so matches never overlap and replaced text is never
    // rescanned: "aaa" with "aa" turned into "b" gives "ba".
    for (size_t at; (at = source.find(from, start)) != std::string_view::npos; start = at + from.size()) {
        result.append(source.substr(start, at - start)).append(replacement);
    }
    result.append(source.substr(start));
    if (result.size() >= size) {
        buffer[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    std::memcpy(buffer, result.c_str(), result.size() + 1);
    return TBS_ST_OK;
}

int strutl_tokenize(const char *text, const char *separators, stg_area_t area, int *count, char ***words) {
    // The outputs are reset before any check, so a failing call leaves count 0 and words null.
    if (count != nullptr) *count = 0;
    if (words != nullptr) *words = nullptr;
    if (text == nullptr || separators == nullptr || area == STG_AREA_NULL || count == nullptr || words == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::vector<std::string_view> found;
    const std::string_view view(text);
    // Runs of separators count as one, and leading or trailing ones are dropped: " a,,b " with "
    // ," gives "a" and "b".
    for (size_t at = view.find_first_not_of(separators); at != std::string_view::npos;) {
        const size_t end = view.find_first_of(separators, at);
        found.push_back(view.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? end : view.find_first_not_of(separators, end);
    }
    // One block: the pointer array (null-terminated), then the words' characters.
    size_t characters = 0;
    for (const std::string_view word : found) characters += word.size() + 1;
    const size_t pointers = (found.size() + 1) * sizeof(char *);
    // A single allocation in area holds everything; empty text still gets a block with just the
    // null pointer, and count 0.
    auto *block = static_cast<char *>(stg_alloc(area, pointers + characters));
    if (block == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    auto **list = reinterpret_cast<char **>(block);
    char *next = block + pointers;
    for (size_t i = 0; i < found.size(); ++i) {
        std::memcpy(next, found[i].data(), found[i].size());
        next[found[i].size()] = '\0';
        list[i] = next;
        next += found[i].size() + 1;
    }
    // The array ends in a null pointer, so callers can walk it without count.
    list[found.size()] = nullptr;
    *count = static_cast<int>(found.size());
    *words = list;
    return TBS_ST_OK;
}

void strutl_xlate_pname_sep(char *text) {
    // Works in place; a null text does nothing.
    for (; text != nullptr && *text != '\0'; ++text) {
        if (*text == '\\') {
            *text = '/';
        }
    }
}

uint32_t strutl_str_to_hash32(uint32_t seed, const char *text) {
    // The seed is folded into the starting value; each byte is XORed in and then multiplied,
    // wrapping modulo 2^32, and a null or empty text returns the starting value.
    uint32_t hash = 2166136261u ^ seed;
    for (const char *at = text; at != nullptr && *at != '\0'; ++at) {
        hash ^= static_cast<unsigned char>(*at);
        hash *= 16777619u;
    }
    return hash;
}

int strutl_stricoll(const char *a, const char *b) {
    // Both texts are copied and lowercased with tolower, then strcoll compares the copies under
    // the current locale.
    std::string folded_a(a);
    std::string folded_b(b);
    for (char &c : folded_a) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (char &c : folded_b) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return std::strcoll(folded_a.c_str(), folded_b.c_str());
}

int strutl_cmp_ignore_whitespace(const char *a, const char *b) {
    // Whitespace anywhere is skipped on both sides, so "a b" equals "ab"; the sign comes from the
    // first differing bytes read as unsigned.
    auto skip = [](const char *&at) {
        while (*at != '\0' && std::isspace(static_cast<unsigned char>(*at))) {
            ++at;
        }
    };
    for (;;) {
        skip(a);
        skip(b);
        // Both at their ends gives 0; when only one has ended, the sign follows the other's byte.
        if (*a != *b || *a == '\0') {
            return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
        }
        ++a;
        ++b;
    }
}

int strutl_is_ok_name(const char *name, const char *bad_first, const char *punctuation) {
    // Returns 1 only for a non-empty name whose first character is not in bad_first and whose
    // characters are each an ASCII letter or digit or appear in punctuation; a null punctuation
    // allows letters and digits alone.
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    if (bad_first != nullptr && std::strchr(bad_first, *name) != nullptr) {
        return 0;
    }
    for (const char *at = name; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        const bool ascii_alnum = byte < 0x80 && std::isalnum(byte);
        if (!ascii_alnum && (punctuation == nullptr || std::strchr(punctuation, *at) == nullptr)) {
            return 0;
        }
    }
    return 1;
}

}  // extern "C"
