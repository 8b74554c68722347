/* String utilities.
 *
 * Bounded copies take the buffer's size in bytes and answer non-zero when the text does not
 * fit; they never write beyond the size and always terminate the buffer (size 0: nothing is
 * written), keeping as much of the text as fits. */
#ifndef KSSVCLIB_STRUTL_H
#define KSSVCLIB_STRUTL_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies text. Non-zero when it does not fit or text is null. */
int strutl_cpy_buf(size_t size, char *buffer, const char *text);
/* Copies at most n characters of text. Non-zero when those do not fit or text is null. */
int strutl_ncpy_buf(size_t size, char *buffer, const char *text, size_t n);
/* Copies text up to (not including) its first character found in stops. Non-zero when that
 * part does not fit or text is null. */
int strutl_ccpy_buf(size_t size, char *buffer, const char *text, const char *stops);
/* Same as strutl_ncpy_buf. */
int strutl_ncpy(size_t size, char *buffer, const char *text, size_t n);

/* Joins the texts of a null-terminated list into buffer. Non-zero when they do not fit. */
int strutl_concat(size_t size, char *buffer, ...);
/* Joins the texts of a null-terminated list into a new block of area (STG_AREA_HEAP: freed
 * with stg_free). Null when memory runs out or area is STG_AREA_NULL. */
char *strutl_concat_area(stg_area_t area, ...);
/* As strutl_concat_area in the heap; free with stg_free. */
char *strutl_concat_heap(const char *first, ...);

/* vsnprintf into buffer. Non-zero when the text was truncated or the format failed. */
int strutl_snprintf(char *buffer, size_t size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* Read a whole text as a number. base as strtol (0: decimal, "0x" hexadecimal, leading-0
 * octal). 0 only when the text, without blanks around it, is one number in range; else
 * non-zero with *out untouched. strutl_strtoul refuses a sign; strutl_strtod reads the forms
 * of strtod and ignores base. */
int strutl_strtol(const char *text, int base, long *out);
int strutl_strtoul(const char *text, int base, unsigned long *out);
int strutl_strtod(const char *text, int base, double *out);

/* Writes value in base 2..36 (lower-case letters), padded with zeros to min_digits. Non-zero
 * for another base or when the digits do not fit size bytes. */
int strutl_u32tostr(uint32_t value, int base, int min_digits, size_t size, char *buffer);

/* strutl_cvt_case_string cases. */
#define STRUTL_CASE_LOWER 0
#define STRUTL_CASE_UPPER 1

/* Copies text into buffer in one letter case (ASCII letters). Non-zero when it does not fit,
 * text is null or the case is unknown. */
int strutl_cvt_case_string(const char *text, size_t size, char *buffer, int letter_case);

/* Position of the first c at or after start, or -1 (also for a start beyond the text). */
int strutl_find_char(const char *text, int start, char c);
/* Position of the first what at or after start, or -1. */
int strutl_find_str(const char *text, int start, const char *what);

/* Replaces the first occurrence of old in the text of buffer (size bytes) by replacement.
 * 0; 1002 when old does not occur; 1084 when the result would not fit; 1072 for a null
 * argument or an empty old. The buffer is unchanged unless the result is 0. */
int strutl_replace_substr(char *buffer, size_t size, const char *old, const char *replacement);

/* Copies text into buffer (size bytes) with every occurrence of old, left to right and not
 * overlapping, replaced by replacement (a text without old is copied unchanged). 0; 1084
 * when the result would not fit (buffer then ""); 1072 for a null argument, an empty old
 * or size 0. */
int strutl_find_replace_substr(const char *text, const char *old, const char *replacement, char *buffer,
                               size_t size);
/* Splits text into its words: the runs of characters outside separators (runs of separators
 * between words count once; leading and trailing ones are dropped). *words receives a
 * null-terminated array of the *count words, in one block of area (STG_AREA_HEAP: released
 * with one stg_free of *words). 0; 1072 for a null argument or STG_AREA_NULL; 1062 when
 * memory runs out (*words null, *count 0). */
int strutl_tokenize(const char *text, const char *separators, stg_area_t area, int *count, char ***words);

/* Turns every "\" into "/" in place. */
void strutl_xlate_pname_sep(char *text);

/* FNV-1a 32 of the text's bytes, offset basis 2166136261 XOR seed. */
uint32_t strutl_str_to_hash32(uint32_t seed, const char *text);

/* Compares under the locale's collation, ignoring letter case: <0, 0, >0. */
int strutl_stricoll(const char *a, const char *b);
/* Compares ignoring white space: <0, 0 (equal), >0. */
int strutl_cmp_ignore_whitespace(const char *a, const char *b);

/* Non-zero when name is not empty, does not begin with a character of bad_first (may be null)
 * and holds only ASCII letters, digits and characters of punctuation (may be null). */
int strutl_is_ok_name(const char *name, const char *bad_first, const char *punctuation);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One named bit of a flag word. */
typedef struct strutl_flag_name {
    unsigned int bit;
    const char *name;
} strutl_flag_name_t;

/* The names of the bits of flags that table (count entries) names, in table order, separated
 * by one blank; the bits no entry names follow as one hexadecimal word ("0x..."). "" when no
 * bit is set. The text goes into buffer (size bytes, cut to fit); returns buffer. */
char *strutl_flags_to_str(unsigned int flags, const strutl_flag_name_t *table, int count, char *buffer, size_t size);

/* Position of the last c in text, or -1 (also for a null text). */
int strutl_right_char(const char *text, char c);

/* Reads a C string literal: the text in double quotes (nothing after the closing one), or
 * the bare text; escapes \n \t \r \a \b \f \v \\ \" \' \? \ooo and \xhh. With allocate set,
 * *out receives a new heap block (stg_free); otherwise *out must already point to a buffer
 * of at least strlen(text) + 1 bytes. 0; 1072 for a null argument; 1001 for a malformed
 * literal (unclosed quote, a bare quote inside quotes, unknown or incomplete escape, an escaped zero);
 * 1062 when memory runs out. *out is written only on success. */
int strutl_cstr_to_str(const char *text, int allocate, char **out);

/* Replaces the environment references in text by the variables' values: $NAME, ${NAME} and
 * %NAME% (NAME of letters, digits and "_", not beginning with a digit); an unset variable
 * gives the empty text; "$$" is one "$". A "$" or "%" that begins no reference stays as it
 * is. *expanded receives a new heap block (stg_free). 0; 1072 for a null argument; 1001 for
 * an unclosed or empty "${...}"; 1062 when memory runs out. *expanded is written only on
 * success. */
int strutl_expand_evs(const char *text, char **expanded);

#ifdef __cplusplus
}
#endif

/* ---- scrambler and whole files ---- */
#ifdef __cplusplus
extern "C" {
#endif

/* Scrambles the NUL-terminated input into buffer (size bytes, NUL included): base64url without
 * padding of the input XOR a keystream of SHA-256(key, 64-bit big-endian block counter)
 * blocks; the key is 32 random bytes in $HELVANE_HOME/secret/scramble.key, made 0600 (its
 * directory 0700) on first use. Deterministic for one key. Obfuscation only: the protection
 * of what it scrambles is the mode of the file it is stored in. 0; non-zero (nothing written
 * beyond size) when the output does not fit, the input is null or the key cannot be had. */
int strutl_extract_head(const char *input, char *buffer, size_t size);
/* Reverses strutl_extract_head. 0; non-zero when the input is not a scrambled text (bad
 * characters or length, or a NUL byte in the result), the output does not fit or the key
 * cannot be had. */
int strutl_extract_tail(const char *input, char *buffer, size_t size);

/* Reads the whole file path into *out (a NUL-terminated heap block, release with stg_free).
 * 0, or FILEUTL_ERRNO_FAILURE (-4) with errno set and *out null. */
int strutl_read(const char *path, char **out);
/* Replaces the file path by text: written to a temporary name in the same directory with mode
 * 0600, flushed, then renamed over path; nothing is left half-written. 0, or
 * FILEUTL_ERRNO_FAILURE (-4) with errno set. */
int strutl_write(const char *path, const char *text);

#ifdef __cplusplus
}
#endif

#endif
