// Code-set conversion over iconv.
#include "i18nlib/i18n.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// Only the name is held. iconv_open receives it on every conversion.
struct i18n_charset {
    std::string name;
};

// The statics are set on the first call, so the native name is fixed by the locale in force then.
extern "C" const i18n_charset_t *i18n_charset_open_special(int kind) {
    static const i18n_charset_t native{nl_langinfo(CODESET)};
    static const i18n_charset_t utf8{"UTF-8"};
    switch (kind) {
    case I18N_CHARSET_NATIVE: return &native;
    case I18N_CHARSET_UTF8: return &utf8;
    default: return nullptr;
    }
}

extern "C" const char *i18n_charset_name(const i18n_charset_t *charset) {
    return charset != nullptr ? charset->name.c_str() : nullptr;
}

extern "C" char *i18n_iconv_easy(const i18n_charset_t *from, const char *text, size_t length,
                                 const i18n_charset_t *to, int flags, size_t *out_length) {
    // A null text is accepted only with length 0.
    if (from == nullptr || to == nullptr || (text == nullptr && length > 0) || flags != 0) {
        return nullptr;
    }
    // One converter is opened and closed per call, so calls share no iconv state.
    const iconv_t converter = iconv_open(to->name.c_str(), from->name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    // The buffer starts at four bytes per input byte plus 16. For 5000 bytes that is 20016.
    std::string out(length * 4 + 16, '\0');
    char *in = const_cast<char *>(text);
    size_t in_left = length;
    size_t written = 0;
    bool failed = false;
    // Converts the input, then flushes the shift state (in == null).
    for (bool flushing = false;;) {
        char *out_next = out.data() + written;
        size_t out_left = out.size() - written;
        const size_t result = flushing ? iconv(converter, nullptr, nullptr, &out_next, &out_left)
                                       : iconv(converter, &in, &in_left, &out_next, &out_left);
        // out_next has moved forward, so the count of bytes written is taken from what is left.
        written = out.size() - out_left;
        if (result != static_cast<size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (errno != E2BIG) {
            failed = true;  // EILSEQ: not convertible; EINVAL: cut off at the end
            break;
        }
        // Doubling keeps the bytes already written. in and in_left have already advanced, so the
        // next call resumes where this one stopped.
        out.resize(out.size() * 2);
    }
    iconv_close(converter);
    if (failed) {
        return nullptr;
    }
    // One extra byte holds the NUL. Embedded NULs are copied too, which is why out_length reports
    // the real length.
    char *result = static_cast<char *>(std::malloc(written + 1));
    if (result == nullptr) {
        return nullptr;
    }
    std::memcpy(result, out.data(), written);
    result[written] = '\0';
    if (out_length != nullptr) {
        *out_length = written;
    }
    return result;
}
