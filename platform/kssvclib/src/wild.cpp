// Wildcard patterns. The compiled form is a marker byte, a flags byte and the pattern with
// every separator written "/"; matching runs over the pattern's items one at a time, keeping
// the set of name positions reached so far (no recursion, linear in each item).
#include "kssvclib/wild.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned char kMarker = 0xA7;
constexpr unsigned char kFlagWild = 0x1;
constexpr unsigned char kFlagAny = 0x2;
constexpr size_t kHeader = 2;

bool is_separator(char c) { return c == '/' || c == '\\'; }

enum class Item { Char, Separator, One, Class, Star, Dots };

struct Token {
    Item item;
    char c = 0;                  // Char
    std::string_view klass = {}; // Class: the text between the brackets
};

// Index past the "]" of the class opened at pattern[at]; npos when it is not closed.
size_t class_end(std::string_view pattern, size_t at) {
    size_t i = at + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
    if (i < pattern.size() && pattern[i] == ']') ++i;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == ']') return i + 1;
    }
    return std::string_view::npos;
}

// The items of a pattern already known to close its classes.
std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (pattern.compare(i, 3, "...") == 0) {
            tokens.push_back({Item::Dots});
            i += 3;
        } else if (c == '*') {
            tokens.push_back({Item::Star});
            ++i;
        } else if (c == '?') {
            tokens.push_back({Item::One});
            ++i;
        } else if (c == '[') {
            const size_t end = class_end(pattern, i);
            tokens.push_back({Item::Class, 0, pattern.substr(i + 1, end - i - 2)});
            i = end;
        } else {
            tokens.push_back({is_separator(c) ? Item::Separator : Item::Char, c});
            ++i;
        }
    }
    return tokens;
}

bool in_class(std::string_view klass, char c) {
    bool negate = false;
    size_t i = 0;
    if (!klass.empty() && (klass[0] == '!' || klass[0] == '^')) {
        negate = true;
        i = 1;
    }
    bool found = false;
    for (const size_t first = i; i < klass.size(); ++i) {
        const auto low = static_cast<unsigned char>(klass[i]);
        if (i + 2 < klass.size() && klass[i + 1] == '-' && (klass[i] != ']' || i == first)) {
            const auto high = static_cast<unsigned char>(klass[i + 2]);
            const auto u = static_cast<unsigned char>(c);
            found = found || (low <= u && u <= high);
            i += 2;
        } else {
            found = found || klass[i] == c;
        }
    }
    return found != negate;
}

bool is_any(const std::vector<Token> &tokens) {
    const auto is = [&](size_t i, Item item) { return tokens[i].item == item; };
    switch (tokens.size()) {
    case 1:
        return is(0, Item::Star) || is(0, Item::Dots);
    case 3:
        return is(1, Item::Separator) &&
               ((is(0, Item::Dots) && is(2, Item::Star)) || (is(0, Item::Star) && is(2, Item::Dots)));
    default:
        return false;
    }
}

bool match_path(std::string_view pattern, std::string_view name) {
    const std::vector<Token> tokens = tokenize(pattern);
    const size_t n = name.size();
    // rows[t % 3][i]: the first t items match name[0, i). Items skipped together ("..." and
    // its separator) mark row t + 2 while row t + 1 is being filled, so each row is cleared
    // two steps ahead and only ever gains marks after that.
    std::vector<char> rows[3];
    for (auto &row : rows) row.assign(n + 1, 0);
    rows[0][0] = 1;
    for (size_t t = 0; t < tokens.size(); ++t) {
        const std::vector<char> &now = rows[t % 3];
        std::vector<char> &next = rows[(t + 1) % 3];
        std::vector<char> &after = rows[(t + 2) % 3];
        const Token &token = tokens[t];
        const bool last_dots = t + 2 == tokens.size() && tokens[t + 1].item == Item::Dots;
        for (size_t i = 0; i <= n; ++i) {
            bool hit = false;
            if (i > 0) {
                const char c = name[i - 1];
                switch (token.item) {
                case Item::Char: hit = now[i - 1] && c == token.c; break;
                case Item::Separator: hit = now[i - 1] && is_separator(c); break;
                case Item::One: hit = now[i - 1] && !is_separator(c); break;
                case Item::Class: hit = now[i - 1] && !is_separator(c) && in_class(token.klass, c); break;
                case Item::Star: hit = (now[i - 1] || next[i - 1]) && !is_separator(c); break;
                case Item::Dots: hit = now[i - 1] || next[i - 1]; break;
                }
            }
            if ((token.item == Item::Star || token.item == Item::Dots) && now[i]) hit = true;
            if (hit) next[i] = 1;
        }
        // Row t + 2 held row t - 1, no longer needed: clear it, then mark the skips.
        if (t + 2 <= tokens.size()) {
            std::fill(after.begin(), after.end(), 0);
            if (token.item == Item::Dots && t + 1 < tokens.size() && tokens[t + 1].item == Item::Separator) {
                for (size_t i = 0; i <= n; ++i) after[i] = now[i];
            }
            if (token.item == Item::Separator && last_dots) after[n] = now[n];
        }
    }
    return rows[tokens.size() % 3][n] != 0;
}

}  // namespace

int wild_compile_pattern(const char *pattern, void *buffer, size_t size, int *wild) {
    if (wild != nullptr) *wild = 0;
    if (pattern == nullptr || buffer == nullptr) return 0;
    const std::string_view text(pattern);
    const size_t used = kHeader + text.size() + 1;
    if (size < used) return 0;
    bool has_wild = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') {
            if (class_end(text, i) == std::string_view::npos) return 0;
            has_wild = true;
        } else if (text[i] == '*' || text[i] == '?' || text.compare(i, 3, "...") == 0) {
            has_wild = true;
        }
    }
    auto *out = static_cast<unsigned char *>(buffer);
    out[0] = kMarker;
    out[1] = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        out[kHeader + i] = static_cast<unsigned char>(is_separator(text[i]) ? '/' : text[i]);
    }
    out[kHeader + text.size()] = 0;
    if (has_wild) out[1] |= kFlagWild;
    if (is_any(tokenize(reinterpret_cast<const char *>(out + kHeader)))) out[1] |= kFlagAny;
    if (wild != nullptr) *wild = has_wild ? 1 : 0;
    return static_cast<int>(used);
}

int wild_match(const void *compiled, const char *name, int mode) {
    const auto *in = static_cast<const unsigned char *>(compiled);
    if (in == nullptr || in[0] != kMarker || name == nullptr || mode != WILD_MATCH_PATHNAME) return 0;
    return match_path(reinterpret_cast<const char *>(in + kHeader), name) ? 1 : 0;
}

int wild_is_any_pat(const void *compiled) {
    const auto *in = static_cast<const unsigned char *>(compiled);
    return in != nullptr && in[0] == kMarker && (in[1] & kFlagAny) != 0 ? 1 : 0;
}
