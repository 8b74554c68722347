/* The process's command line and word splitting of command lines. */
#ifndef KSSVCLIB_CLP_H
#define KSSVCLIB_CLP_H

#include <stddef.h>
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
 * line, or the last text given to clp_record_command, the first time a marker is asked
 * after it; null when the marker has seen the latest text. The text belongs to the library
 * and stays valid until the next clp_record_command. */
const char *clp_get_cmd_stack(uint32_t *marker);
/* Records the text of a new command (a command loop calls it per command): every marker
 * sees it once. 1072 for null, 1062 when memory runs out; both keep the previous text. */
tbs_status_t clp_record_command(const char *text);

/* Splits line into words at blanks and tabs. A word may be quoted, whole or in part, with
 * "..." or '...': the quotes are removed and the blanks inside kept. Backslashes are plain
 * characters. 0, or 1001 with words->error set for an unterminated quote (no words then),
 * 1062 when memory runs out. */
tbs_status_t cl_parse_line(const char *line, cl_words_t *words);
/* Frees the words and clears the record. */
void cl_free_words(cl_words_t *words);

/* ---- option parsing ---- */

/* One entry of an option table. name holds the required letters, then optionally the letters
 * that may follow in brackets: "-qal[l]" matches "-qal" and "-qall". The entries between one
 * named CLP_START_EXCLUSION and one named CLP_END_EXCLUSION exclude each other (their codes
 * are not used). A null name ends the table. */
typedef struct clp_option {
    const char *name;
    int code;
    int takes_value; /* non-zero: the next word is the option's value */
} clp_option_t;

#define CLP_START_EXCLUSION "Start Mutual Exclusion"
#define CLP_END_EXCLUSION "End Mutual Exclusion"

/* clp_get_next_flag_value and clp_get_next_arg: a value was given; the end was reached. */
#define CLP_OK 0
#define CLP_END 2

typedef struct clp_handle *clp_handle_t;

/* A handle over argv[1..argc-1] (argv[0], the program name, is skipped) and the option table,
 * which must outlive the handle; the words are copied. 0 for a null table or argv, or a
 * malformed table (unbalanced brackets or exclusion markers). Free with clp_delete_hdl. */
clp_handle_t clp_create_hdl_using_argv(int argc, const char *const *argv, const clp_option_t *table);
/* The same over the words of text, split as cl_parse_line splits (every word is an
 * argument; none is skipped). 0 also when text does not split (an unterminated quote). */
clp_handle_t clp_create_hdl_using_string(const char *text, const clp_option_t *table);
/* Frees the handle and clears *handle; a null handle does nothing. */
void clp_delete_hdl(clp_handle_t *handle);

/* Parses the flags: the leading words that begin with "-" (a lone "-" is an argument; "--"
 * ends the flags and is dropped); the words after them are the arguments. Each flag must
 * match one table entry; a value flag takes the next word whatever it holds. 0, or 1001 after
 * printing an error for an unknown or ambiguous flag, a value flag at the end of the words,
 * or two different options of one exclusion group. */
tbs_status_t clp_switch_flags(clp_handle_t handle);
/* clp_switch_flags, except that a value flag at the end of the words prints nothing: the
 * caller names what is missing. 1001 then with *missing_code the flag's code; otherwise
 * *missing_code is 0 and the result is clp_switch_flags's. */
tbs_status_t clp_switch_flags_quiet_value(clp_handle_t handle, int *missing_code);
/* The next flag in command-line order: its code, and its value (null for a flag without
 * value; value may be null when not wanted). CLP_OK, or CLP_END when no flag is left (or
 * clp_switch_flags has not succeeded). */
int clp_get_next_flag_value(clp_handle_t handle, int *code, const char **value);
/* The next argument. CLP_OK, or CLP_END when none is left (or clp_switch_flags has not
 * succeeded). The texts belong to the handle. */
int clp_get_next_arg(clp_handle_t handle, const char **argument);
/* Copies the flag last returned by clp_get_next_flag_value, as it was written, into buffer.
 * 0, or non-zero when no flag was returned yet or the name does not fit (buffer then "" when
 * size > 0). */
int clp_get_last_flag_name(clp_handle_t handle, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
