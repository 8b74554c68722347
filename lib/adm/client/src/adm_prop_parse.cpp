// Parsers of alternate host names, product versions and product components. The texts come
// from other hosts: every field is bounded (ADM_PROP_FIELD_MAX) and nothing is written outside
// the parsed copy.
#include <cctype>
#include <cstring>

#include "admproplib/adm_prop.h"
#include "kssvclib/stg.h"

namespace {

bool is_blank(char c) { return c != '\0' && std::isspace(static_cast<unsigned char>(c)) != 0; }

char *skip_blanks(char *p) {
    while (is_blank(*p)) ++p;
    return p;
}

// Length of the run at p of characters outside stop (and not NUL).
size_t span_not(const char *p, const char *stop) { return std::strcspn(p, stop); }

bool field_fits(size_t length) { return length > 0 && length < ADM_PROP_FIELD_MAX; }

// A fresh parsed copy of the raw text, always NUL-terminated; null on a bad record.
char *parsed_copy(adm_prop_text_t *record) {
    if (record->raw == nullptr || record->length < 0) return nullptr;
    const size_t length = static_cast<size_t>(record->length);
    char *copy = static_cast<char *>(stg_malloc(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, record->raw, length);
    copy[length] = '\0';
    stg_free(record->parsed);
    record->parsed = copy;
    return copy;
}

enum class Value { found, absent, bad };

// " (text) ": optional blanks, "(", at least one character up to ")", the ")" becomes a NUL,
// then blanks. absent when no "(" follows; bad for "()", a missing ")" or a long value.
Value paren_value(char *&p, char *&value) {
    char *q = skip_blanks(p);
    if (*q != '(') return Value::absent;
    ++q;
    const size_t length = span_not(q, ")");
    if (q[length] != ')' || !field_fits(length)) return Value::bad;
    value = q;
    q[length] = '\0';
    p = skip_blanks(q + length + 1);
    return Value::found;
}

// Optional blanks and sign, then digits; false when there is no digit.
bool number(char *&p) {
    char *q = p;
    while (is_blank(*q)) ++q;
    if (*q == '+' || *q == '-') ++q;
    if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
    while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
    p = q;
    return true;
}

bool literal(char *&p, const char *text) {
    const size_t length = std::strlen(text);
    if (std::strncmp(p, text, length) != 0) return false;
    p += length;
    return true;
}

// The full component form "name:I=major.minor:level,R=value,M=value". The NULs are written
// only once the whole entry matched; *end is the character after the M value.
bool full_component(char *start, adm_product_component_t &entry, char *&end, bool &too_long) {
    char *p = start;
    char *name = p;
    const size_t name_length = span_not(p, ":,\n /\\");
    p += name_length;
    if (name_length == 0 || !literal(p, ":I=")) return false;
    char *version = p;
    if (!number(p) || !literal(p, ".") || !number(p) || !literal(p, ":") || !number(p)) return false;
    char *version_end = p;
    if (!literal(p, ",R=")) return false;
    char *r_value = p;
    const size_t r_length = span_not(p, ":,\n ");
    p += r_length;
    if (r_length == 0 || !literal(p, ",M=")) return false;
    char *m_value = p;
    const size_t m_length = span_not(p, ":,\n /\\");
    if (m_length == 0) return false;
    if (!field_fits(name_length) || !field_fits(static_cast<size_t>(version_end - version)) ||
        !field_fits(r_length) || !field_fits(m_length)) {
        too_long = true;
        return false;
    }
    name[name_length] = '\0';
    *version_end = '\0';
    r_value[r_length] = '\0';
    entry = {name, version, r_value, m_value};
    end = m_value + m_length;
    return true;
}

// The short form "name:word" (the word is the M value).
bool short_component(char *start, adm_product_component_t &entry, char *&end, bool &too_long, char *empty) {
    const size_t name_length = span_not(start, ":");
    if (name_length == 0 || start[name_length] != ':') return false;
    char *word = skip_blanks(start + name_length + 1);
    size_t word_length = 0;
    while (word[word_length] != '\0' && !is_blank(word[word_length])) ++word_length;
    if (word_length == 0) return false;
    if (!field_fits(name_length) || !field_fits(word_length)) {
        too_long = true;
        return false;
    }
    start[name_length] = '\0';
    entry = {start, empty, empty, word};
    end = word + word_length;
    return true;
}

}  // namespace

extern "C" {

tbs_status_t adm_prop_parse_alternate_hostnames(int /*unused*/, char *text, int max_count, char **names, int *count) {
    if (text == nullptr || names == nullptr || count == nullptr) return TBS_ST_INVALID_ARG;
    *count = 0;
    char *p = text;
    while (*count < max_count) {
        while (is_blank(*p)) ++p;
        if (*p == '\0') break;
        names[(*count)++] = p;
        while (*p != '\0' && !is_blank(*p)) ++p;
        if (*p == '\0') break;
        *p++ = '\0';
    }
    return TBS_ST_OK;
}

tbs_status_t adm_prop_parse_product_versions(adm_prop_text_t *record, int max_count, adm_product_version_t *entries,
                                             int *count) {
    if (record == nullptr || entries == nullptr || count == nullptr) return TBS_ST_FAILED;
    *count = 0;
    char *p = parsed_copy(record);
    if (p == nullptr) return TBS_ST_FAILED;
    while (*p != '\0' && *count < max_count) {
        // The name: everything up to "(", whose preceding character becomes its NUL.
        const size_t name_length = span_not(p, "(");
        if (name_length == 0) break;
        if (p[name_length] != '(') return TBS_ST_FAILED;
        if (name_length >= ADM_PROP_FIELD_MAX) return TBS_ST_FAILED;
        adm_product_version_t entry = {p, nullptr, nullptr, nullptr};
        char *rest = p + name_length;
        rest[-1] = '\0';
        char *first = nullptr;
        if (paren_value(rest, first) != Value::found) return TBS_ST_FAILED;
        if (std::isdigit(static_cast<unsigned char>(*first))) {
            entry.version = first;
            if (paren_value(rest, entry.second) != Value::found) return TBS_ST_FAILED;
        } else {
            entry.second = first;
        }
        switch (paren_value(rest, entry.third)) {
        case Value::found:
            break;
        case Value::absent:
            entry.third = rest + std::strlen(rest);  // ""
            break;
        case Value::bad:
            return TBS_ST_FAILED;
        }
        entries[(*count)++] = entry;
        p = skip_blanks(rest);
    }
    return TBS_ST_OK;
}

tbs_status_t adm_prop_parse_product_components(adm_prop_text_t *record, int max_count,
                                               adm_product_component_t *entries, int *count) {
    if (record == nullptr || entries == nullptr || count == nullptr) return TBS_ST_FAILED;
    *count = 0;
    char *p = parsed_copy(record);
    if (p == nullptr) return TBS_ST_FAILED;
    // The empty string the short form's absent fields point at: the copy's final NUL.
    char *empty = p + std::strlen(p);
    for (p = skip_blanks(p); *p != '\0' && *count < max_count;) {
        adm_product_component_t entry{};
        char *end = nullptr;
        bool too_long = false;
        if (!full_component(p, entry, end, too_long) && (too_long || !short_component(p, entry, end, too_long, empty))) {
            return TBS_ST_FAILED;
        }
        entries[(*count)++] = entry;
        if (*end == '\0') break;
        *end = '\0';
        p = skip_blanks(end + 1);
    }
    return TBS_ST_OK;
}

}  // extern "C"
