// Base64, URL escaping and string helpers.
#include "jiralinkprov/cm_util.h"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "jiralinkprov/cm_tls.h"
#include "kssvclib/verid.h"

namespace {

// The index of a character in this string is its 6-bit value; decoding_table inverts it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Position of each alphabet byte, -1 for every other byte.
const std::array<int, 256> &decoding_table() {
    // Built once, on first call; -1 marks every byte the decoder skips.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> positions{};
        positions.fill(-1);
        for (int i = 0; i < 64; ++i) {
            positions[static_cast<unsigned char>(kAlphabet[i])] = i;
        }
        return positions;
    }();
    return table;
}

// Runs operation (escape or unescape) on text with a fresh easy handle; the result is copied
// and released. An empty string when libcurl fails.
template <typename Operation>
std::string with_curl(const std::string &text, Operation operation) {
    cm_curl_global_init_once();
    CURL *handle = curl_easy_init();
    if (handle == nullptr) {
        return {};
    }
    std::string result;
    // A null result from libcurl leaves result empty, so a failure reads the same as empty input;
    // the copy is taken before curl_free releases libcurl's buffer.
    if (char *converted = operation(handle, text.c_str()); converted != nullptr) {
        result = converted;
        curl_free(converted);
    }
    curl_easy_cleanup(handle);
    return result;
}

}  // namespace

char *cm_base64_encode(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::strlen(text);
    // The caller owns the new[] buffer. Room: 4 bytes per full 3-byte group, 4 for a partial group
    // and 1 for the terminator; text is read up to its first zero byte, so zero bytes cannot be
    // encoded.
    char *out = new char[length / 3 * 4 + 4 + 1];
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out[o++] = kAlphabet[(group >> 18) & 0x3f];
        out[o++] = kAlphabet[(group >> 12) & 0x3f];
        out[o++] = kAlphabet[(group >> 6) & 0x3f];
        out[o++] = kAlphabet[group & 0x3f];
    }
    // One byte left gives two characters and "==", two bytes give three and "=": "M" becomes
    // "TQ==", "Ma" becomes "TWE=".
    if (length - i == 1) {
        const unsigned group = in[i] << 16;
        out[o++] = kAlphabet[(group >> 18) & 0x3f];
        out[o++] = kAlphabet[(group >> 12) & 0x3f];
        out[o++] = '=';
        out[o++] = '=';
    } else if (length - i == 2) {
        const unsigned group = (in[i] << 16) | (in[i + 1] << 8);
        out[o++] = kAlphabet[(group >> 18) & 0x3f];
        out[o++] = kAlphabet[(group >> 12) & 0x3f];
        out[o++] = kAlphabet[(group >> 6) & 0x3f];
        out[o++] = '=';
    }
    out[o] = '\0';
    return out;
}

char *cm_base64_decode(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::array<int, 256> &table = decoding_table();
    // Every four input characters yield at most three bytes, so strlen + 1 is enough; the caller
    // owns the new[] buffer.
    char *out = new char[std::strlen(text) + 1];
    std::size_t o = 0;
    std::size_t count = 0;
    unsigned bits = 0;
    int pending_bits = 0;
    const char *next = text;
    for (; *next != '\0' && *next != '='; ++next) {
        // A space decodes as '+'; bytes outside the alphabet, line breaks included, are skipped,
        // and decoding stops at the first '='.
        const int value = table[*next == ' ' ? '+' : static_cast<unsigned char>(*next)];
        if (value < 0) {
            continue;
        }
        ++count;
        bits = (bits << 6) | static_cast<unsigned>(value);
        pending_bits += 6;
        // Trace of "TWE=": T (19) and W (22) give 12 bits, one byte 'M' with 4 left; E (4) gives
        // 10, byte 'a' with 2 left.
        if (pending_bits >= 8) {
            pending_bits -= 8;
            out[o++] = static_cast<char>((bits >> pending_bits) & 0xff);
        }
    }
    // Padding may only follow 2 or 3 characters of a group: "=" alone or "TWFuT=" give null, while
    // text with no '=' is never rejected.
    if (*next == '=' && count % 4 < 2) {
        delete[] out;
        return nullptr;
    }
    out[o] = '\0';
    return out;
}

std::string cm_url_escape(const std::string &text) {
    // A length of 0 makes libcurl measure in with strlen.
    return with_curl(text, [](CURL *handle, const char *in) { return curl_easy_escape(handle, in, 0); });
}

std::string cm_url_unescape(const std::string &text) {
    // The result is copied as a C string, so it ends at the first decoded %00.
    return with_curl(text,
                     [](CURL *handle, const char *in) { return curl_easy_unescape(handle, in, 0, nullptr); });
}

std::string cm_trim(const std::string &text) {
    constexpr const char *kBlanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

void cm_replace_all(std::string &text, const std::string &pattern, const std::string &replacement) {
    if (pattern.empty()) {
        return;
    }
    // The search resumes after the inserted text, so a replacement containing the pattern is not
    // rescanned: replacing "a" with "aa" turns "aa" into "aaaa".
    for (std::size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + replacement.size())) {
        text.replace(at, pattern.size(), replacement);
    }
}

std::string cm_get_home_dir() {
    const char *drive = std::getenv("HOMEDRIVE");
    const char *path = std::getenv("HOMEPATH");
    // The two Windows variables win if either is set; the one that is missing becomes empty.
    if (drive == nullptr && path == nullptr) {
        return cm_text_from_cstr(std::getenv("HOME"));
    }
    return cm_text_from_cstr(drive) + "\\" + cm_text_from_cstr(path);
}

bool cm_is_web_gui() { return ks_web_gui() != 0; }

// strcmp-style: 0 when equal under tolower of the current C locale, 1 otherwise; different lengths
// are unequal at once.
int cm_text_equal_nocase(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) {
        return 1;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return 1;
        }
    }
    return 0;
}

char *cm_string_resize(std::string &text, std::size_t size) {
    // One extra NUL past size, so a C writer can fill size bytes plus its terminator through the
    // pointer, which stays valid until text changes again.
    text.resize(size + 1, '\0');
    return text.data();
}

std::string cm_text_from_cstr(const char *text) { return text != nullptr ? std::string(text) : std::string(); }
