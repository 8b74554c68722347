// CString and the framework's exceptions.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <variant>

#include "mfc/afxwin.h"

namespace {

// Formats in two passes: the first measures with a copy of the list, and the second writes. A
// negative or zero length gives an empty string.
std::string vformat(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    // size()+1 leaves room for the terminating NUL, which std::string keeps just past its last
    // character.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// One insert of a framework format: its position and the printf conversion of its type.
struct Insert {
    // Between 1 and 99, because parse_insert reads at most two digits and rejects 0.
    int position;
    std::string conversion;  // "s" by default
};

// Reads "%<digits>[!type!]" at text[i] (just after '%'); the insert's length through *used.
bool parse_insert(const char *text, size_t i, Insert *insert, size_t *used) {
    size_t j = i;
    int position = 0;
    while (std::isdigit(static_cast<unsigned char>(text[j])) && j - i < 2) {
        position = position * 10 + (text[j] - '0');
        ++j;
    }
    // "%" followed by no digit, or by "0" or "00", is not an insert.
    if (j == i || position == 0) return false;
    insert->position = position;
    insert->conversion = "s";
    if (text[j] == '!') {
        const char *close = std::strchr(text + j + 1, '!');
        if (close != nullptr && close > text + j + 1) {
            insert->conversion.assign(text + j + 1, close);
            j = static_cast<size_t>(close - text) + 1;
        }
    }
    *used = j - i;
    return true;
}

// Only the last character counts, so "ld" and "lu" are integers. Such values are still read as int
// by FormatMessageV.
bool is_integer_conversion(const std::string &conversion) {
    const char last = conversion.empty() ? 's' : conversion.back();
    return std::strchr("diuxXoc", last) != nullptr;
}

}  // namespace

// A null string compares as empty.
int CString::Compare(const char *other) const { return text_.compare(other != nullptr ? other : ""); }

// Compares byte by byte after lower-casing. When one string is a prefix of the other, the shorter
// sorts first, so "abc" against "ABCD" gives -1.
int CString::CompareNoCase(const char *other) const {
    const std::string b = other != nullptr ? other : "";
    const size_t n = std::min(text_.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(text_[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return text_.size() == b.size() ? 0 : (text_.size() < b.size() ? -1 : 1);
}

int CString::Find(char c, int start) const {
    // start may equal the length; the search then finds nothing and returns -1.
    if (start < 0 || static_cast<size_t>(start) > text_.size()) return -1;
    const size_t at = text_.find(c, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char *text, int start) const {
    if (text == nullptr || start < 0 || static_cast<size_t>(start) > text_.size()) return -1;
    const size_t at = text_.find(text, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// A negative count gives an empty string, and a count past the end gives the whole text.
CString CString::Left(int count) const { return CString(text_.substr(0, static_cast<size_t>(std::max(count, 0)))); }

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (static_cast<size_t>(first) >= text_.size()) return CString();
    // A negative count means the rest of the text.
    return CString(text_.substr(static_cast<size_t>(first), count < 0 ? std::string::npos : static_cast<size_t>(count)));
}

// The count is clamped to the length, so "hello".Right(3) is "llo" and Right(9) is "hello".
CString CString::Right(int count) const {
    const size_t n = std::min(text_.size(), static_cast<size_t>(std::max(count, 0)));
    return CString(text_.substr(text_.size() - n));
}

int CString::Replace(char old_char, char new_char) {
    const int count = static_cast<int>(std::count(text_.begin(), text_.end(), old_char));
    std::replace(text_.begin(), text_.end(), old_char, new_char);
    return count;
}

CString &CString::MakeUpper() {
    for (char &c : text_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString &CString::MakeLower() {
    for (char &c : text_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

CString &CString::Trim() {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text_.empty() && blank(text_.back())) text_.pop_back();
    const auto first = std::find_if_not(text_.begin(), text_.end(), blank);
    text_.erase(text_.begin(), first);
    return *this;
}

bool CString::LoadString(UINT id) { return AfxLoadString(id, *this); }

void CString::Format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    text_ = format != nullptr ? vformat(format, args) : std::string();
    va_end(args);
}

void CString::FormatMessage(const char *format, ...) {
    va_list args;
    va_start(args, format);
    FormatMessageV(format, args);
    va_end(args);
}

void CString::FormatMessage(UINT format_id, ...) {
    CString format;
    // An id that does not load leaves the format empty, so the result is empty.
    AfxLoadString(format_id, format);
    va_list args;
    va_start(args, format_id);
    FormatMessageV(format, args);
    va_end(args);
}

// For example, "%1 has %2!d! files" with ("disk", 3) gives "disk has 3 files".
void CString::FormatMessageV(const char *format, va_list args) {
    text_.clear();
    if (format == nullptr) return;
    // The type of each position, from its inserts; then the arguments in position order.
    std::map<int, std::string> conversions;
    int highest = 0;
    for (size_t i = 0; format[i] != '\0'; ++i) {
        Insert insert;
        size_t used = 0;
        if (format[i] == '%' && parse_insert(format, i + 1, &insert, &used)) {
            // When a position appears twice, emplace keeps the conversion of its first appearance.
            conversions.emplace(insert.position, insert.conversion);
            highest = std::max(highest, insert.position);
            i += used;
        } else if (format[i] == '%' && format[i + 1] != '\0') {
            ++i;
        }
    }
    std::map<int, std::variant<long long, const char *>> values;
    // Arguments are read in position order, 1 to highest, however the inserts are ordered in the
    // text. A position that never appears is still read, as a string pointer.
    for (int position = 1; position <= highest; ++position) {
        const auto found = conversions.find(position);
        if (found != conversions.end() && is_integer_conversion(found->second)) {
            values[position] = static_cast<long long>(va_arg(args, int));
        } else {
            values[position] = va_arg(args, const char *);
        }
    }
    for (size_t i = 0; format[i] != '\0'; ++i) {
        if (format[i] != '%') {
            text_ += format[i];
            continue;
        }
        Insert insert;
        size_t used = 0;
        if (parse_insert(format, i + 1, &insert, &used)) {
            const auto &value = values[insert.position];
            char piece[512];
            const std::string spec = "%" + insert.conversion;
            if (const auto *number = std::get_if<long long>(&value)) {
                // Numbers go through the insert's own printf conversion, and anything past 511
                // characters is cut off.
                std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<int>(*number));
                text_ += piece;
            } else {
                const char *textual = std::get<const char *>(value);
                text_ += textual != nullptr ? textual : "";
            }
            i += used;
        } else if (format[i + 1] == 'n') {
            text_ += "\r\n";
            ++i;
        } else if (format[i + 1] != '\0') {
            text_ += format[i + 1];
            ++i;
        }
    }
}

void AfxThrowMemoryException() { throw CMemoryException(); }

void AfxThrowInvalidArgException() { throw CInvalidArgException(); }
