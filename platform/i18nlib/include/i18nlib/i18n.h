/* Code-set conversion over iconv. */
#ifndef I18NLIB_I18N_H
#define I18NLIB_I18N_H

#include <stddef.h>

/* A code set. The converters of i18n_charset_open_special are process-wide: never freed. */
typedef struct i18n_charset i18n_charset_t;

#define I18N_CHARSET_NATIVE 0
#define I18N_CHARSET_UTF8 1

#ifdef __cplusplus
extern "C" {
#endif

/* The process's native code set (nl_langinfo(CODESET) of the locale in force at the first
 * call) for I18N_CHARSET_NATIVE, UTF-8 for I18N_CHARSET_UTF8; null for any other kind. */
const i18n_charset_t *i18n_charset_open_special(int kind);

/* The name of the code set, as iconv knows it. */
const char *i18n_charset_name(const i18n_charset_t *charset);

/* Converts length bytes of text from one code set to the other. Returns a new NUL-terminated
 * text (free it with free()) and its length in bytes through out_length (may be null); null
 * when an argument is null, flags is not 0, the conversion is not available, or a character
 * cannot be converted or is cut off at the end. */
char *i18n_iconv_easy(const i18n_charset_t *from, const char *text, size_t length, const i18n_charset_t *to,
                      int flags, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif
