/* Bounded name types and text modes. */
#ifndef TBSSVCLIB_TBS_NAMES_H
#define TBSSVCLIB_TBS_NAMES_H

#include <stdint.h>

#include "tbs_status.h"

/* Names travel as XDR strings of at most these many bytes. Decoding into a preset pointer
 * needs a buffer of MAX + 1 bytes (the terminator); a null pointer makes the decoder
 * allocate, and free mode frees the pointer, so free only decoded strings. */
#define TBS_NAME_MAX 256
#define TBS_PNAME_MAX 1024
#define TBS_HOSTNAME_MAX 64

typedef char *tbs_name_t;
typedef char *tbs_pname_t;
typedef char *tbs_hostname_t;

/* Line-end conversion of a text file. */
typedef uint32_t tbs_text_mode_t;
enum {
    TBS_TEXT_MODE_TRANSPARENT = 0,
    TBS_TEXT_MODE_MSDOS = 1,   /* LF -> CRLF */
    TBS_TEXT_MODE_CR = 2,      /* LF <-> CR */
    TBS_TEXT_MODE_STRIP_CR = 3 /* CRLF -> LF */
};

#ifdef __cplusplus
extern "C" {
#endif

/* "transparent", "msdos", "cr" or "strip_cr" (also the extension of cleartext container
 * names); null for an unknown mode. Static. */
const char *tbs_text_mode_to_str(tbs_text_mode_t mode);

/* The mode named by text (exact, as tbs_text_mode_to_str writes it). 0, or
 * TBS_ST_INVALID_ARG with *out unchanged. */
tbs_status_t tbs_str_to_text_mode(const char *text, tbs_text_mode_t *out);

#ifdef __cplusplus
}
#endif

#endif
