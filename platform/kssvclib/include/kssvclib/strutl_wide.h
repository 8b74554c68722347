/* UTF-8 text and wide-character strings. */
#ifndef KSSVCLIB_STRUTL_WIDE_H
#define KSSVCLIB_STRUTL_WIDE_H

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* UTF-8 text into wide characters (size: wide characters of the buffer, its ending 0
 * included). 0; non-zero for a null argument, malformed UTF-8 or a buffer too small. */
int strutl_cvt_str_to_wide_str(const char *text, wchar_t *buffer, size_t size);
/* The reverse: wide characters into UTF-8 (size: bytes of the buffer, its ending 0 included).
 * 0; non-zero for a null argument, a character that is no Unicode scalar value or a buffer
 * too small. */
int strutl_cvt_wide_str_to_str(const wchar_t *text, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
