/* Wildcard patterns over path names: "*", "?", "[...]" and "..." (any depth). */
#ifndef KSSVCLIB_WILD_H
#define KSSVCLIB_WILD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pathname matching: "/" and "\" are the same separator; "*", "?" and a class match within
 * one name and never a separator; "..." matches any run of names, none included (".../x"
 * matches "x", "a/..." matches "a"). */
#define WILD_MATCH_PATHNAME 1

/* Compiles pattern into buffer (size bytes; the pattern's length plus 3 is always enough).
 * A class is "[...]" with ranges "a-z", "!" or "^" first for its complement and "]" first as
 * itself. Returns the bytes used (>= 1), or 0 for a null pattern, an unclosed class or a
 * buffer too small. *wild (when not null) is set to 1 when the pattern holds a wildcard. */
int wild_compile_pattern(const char *pattern, void *buffer, size_t size, int *wild);

/* Non-zero when name matches the compiled pattern under mode (WILD_MATCH_PATHNAME; any other
 * mode matches nothing). */
int wild_match(const void *compiled, const char *name, int mode);

/* Non-zero when the compiled pattern matches every name: "*", "...", "...", a separator and
 * "*", or "*", a separator and "...". */
int wild_is_any_pat(const void *compiled);

#ifdef __cplusplus
}
#endif

#endif
