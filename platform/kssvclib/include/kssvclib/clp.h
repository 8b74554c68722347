/* The process's command line and word splitting of command lines. */
#ifndef KSSVCLIB_CLP_H
#define KSSVCLIB_CLP_H

#include <stdint.h>

#include "tbs_status.h"

/* Words of a parsed line. Zero it before its first use; cl_parse_line frees what it held. */
typedef struct cl_words {
    int count;
    char **words;    /* count words, then a null; null when nothing was parsed */
    char error[128]; /* why the last parse failed, else "" */
} cl_words_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The command line of this process, its arguments joined with blanks ("" when it cannot be
 * read). The text belongs to the library. */
const char *clp_get_command(void);

/* Command text that is new since *marker (a word that starts at 0): the process's command
 * line the first time a marker is asked, null afterwards. The text belongs to the library. */
const char *clp_get_cmd_stack(uint32_t *marker);

/* Splits line into words at blanks and tabs. A word may be quoted, whole or in part, with
 * "..." or '...': the quotes are removed and the blanks inside kept. Backslashes are plain
 * characters. 0, or 1001 with words->error set for an unterminated quote (no words then),
 * 1062 when memory runs out. */
tbs_status_t cl_parse_line(const char *line, cl_words_t *words);
/* Frees the words and clears the record. */
void cl_free_words(cl_words_t *words);

#ifdef __cplusplus
}
#endif

#endif
