/* Naming templates: "%" directives expanded through a caller's expander. */
#ifndef KSSVCLIB_STRFMT_H
#define KSSVCLIB_STRFMT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Expands one directive into out (size bytes, terminated). width and precision are INT_MAX
 * when the directive has none (a width written negative arrives as its absolute value);
 * argument is the text between parentheses ("" when none), modifiers the upper-case letters
 * before the conversion letter ("" when none), and conversion the conversion letter as a
 * one-letter text. Returns 0 when it filled out, 1 after printing its own message. */
typedef int (*strfmt_expander_t)(void *context, char *out, size_t size, int width, int precision,
                                 const char *argument, const char *modifiers, const char *conversion);

/* Expands template_text into out (size bytes, always terminated when size > 0). A directive is
 * "%[width][.precision][(argument)][MODIFIERS]letter" with a lower-case conversion letter;
 * "%%" is a literal "%". 0; 1001 for a malformed directive, a letter not in allowed (the
 * expander is not called for it) or an expander that answers non-zero; 1084 when the
 * expansion does not fit; 1072 for a null argument or size 0. */
int strfmt_gsprintf(char *out, size_t size, const char *allowed, const char *template_text, void *context,
                    strfmt_expander_t expander);

#ifdef __cplusplus
}
#endif

#endif
