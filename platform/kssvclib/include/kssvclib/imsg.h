/* Message catalogs, message output and tracing. */
#ifndef KSSVCLIB_IMSG_H
#define KSSVCLIB_IMSG_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

/* A module's catalog: texts addressed by 0-based index; message numbers may have gaps. */
typedef struct imsg_msg_table {
    const char *library;
    const char *module;
    unsigned short facility;
    unsigned short count;
    const char *const *texts;
    const unsigned short *numbers;
} imsg_msg_table_t;

/* Message kinds. */
enum {
    IMSG_PLAIN = 0,
    IMSG_CONTINUATION = 2,
    IMSG_WARNING = 4,
    IMSG_NOTE = 5,
    IMSG_ERROR = 6,
    IMSG_FOLLOW_ON = 7,
    IMSG_TRACE = 8,
    IMSG_TRACE_CONTINUATION = 9,
    IMSG_KIND_COUNT = 11
};

/* Index -1: the next argument is a literal format. */
#define IMSG_LITERAL (-1)

typedef void (*imsg_out_proc_t)(void *ctx, const char *text);

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the catalog text at index, formatted printf-style, as a message of the kind.
 * Kinds 4 and 6 go to standard error as "<app>: Warning: " / "<app>: Error: " + text;
 * kinds 0, 2, 5, 7 (and the unnamed 1, 3, 10) to standard output unchanged; kinds 8 and 9
 * to the trace stream. Emphasis marks are stripped. The line goes to the redirect procedure
 * of its kind when one is set, and is copied to the log file when one is open. An index
 * outside the catalog, a slot that holds no text and a null literal format print the internal
 * error "message N is not in the catalog" instead. */
void imsg_print(int kind, const imsg_msg_table_t *catalog, int index, ...);
void imsg_vprint(int kind, const imsg_msg_table_t *catalog, int index, va_list args);
/* A trace line under a tag, printed as "<tag>: " + text with the kind; callers test
 * imsg_should_trace first. */
void imsg_print_shared(int kind, const char *tag, const imsg_msg_table_t *catalog, int index, ...);

/* Formats into buffer; returns the length, negative for an unknown index, a slot without a
 * text or a null literal format (buffer then holds ""). The forms without a size cannot bound
 * the copy: the buffer must hold the whole text, so prefer the n forms. The n forms truncate
 * (terminated whenever size > 0) and return the length the whole text needed. */
int imsg_sprintf(char *buffer, const imsg_msg_table_t *catalog, int index, ...);
int imsg_snprintf(char *buffer, size_t size, const imsg_msg_table_t *catalog, int index, ...);
int imsg_vsprintf(char *buffer, const imsg_msg_table_t *catalog, int index, va_list args);
int imsg_vsnprintf(char *buffer, size_t size, const imsg_msg_table_t *catalog, int index, va_list args);

/* errno text for values below 1000, tbs_strerror text for statuses from 1000 (a generic
 * text naming the number while no status-text procedure is installed). The text stays valid
 * until the calling thread's next call. */
const char *imsg_strerror(int error);
/* The tbs_strerror used by imsg_strerror; tbssvclib installs it when loaded. */
typedef const char *(*imsg_status_text_proc_t)(int status);
void imsg_set_status_text_proc(imsg_status_text_proc_t proc);

/* Writes text to stream with emphasis marks stripped. */
void imsg_fputs(FILE *stream, const char *text);
/* Name in the prefix of later messages; null restores the default, the program's base name. */
void imsg_set_app_name(const char *name);
/* Non-zero: warnings and errors carry no prefix at all. */
void imsg_suppress_prefix(int on);
/* Appends every later message, prefix included, to the file at path until
 * imsg_end_log_file; a file that cannot be opened is reported as a warning. */
void imsg_start_log_file(const char *path);
void imsg_end_log_file(void);

/* Process-wide output table, one procedure per kind 0..10 and one context for the table; a
 * null entry means the default output. A procedure receives the whole line (prefix included,
 * emphasis stripped). get copies the first count entries and the context; set replaces the
 * first count entries, clears the rest and takes ctx for all. imsg_redirect_output sends
 * kinds 0, 2, 5, 7 to out_proc and 4, 6 to err_proc; a null procedure leaves those kinds at
 * the default output, and every other kind goes back to the default output. */
void imsg_get_redirect_procs(int count, imsg_out_proc_t *procs, void **ctx);
void imsg_set_redirect_procs(int count, const imsg_out_proc_t *procs, void *ctx);
void imsg_redirect_output(imsg_out_proc_t out_proc, void *out_ctx, imsg_out_proc_t err_proc, void *err_ctx);

/* Tracing. Levels: 1 failures with source and line, 2 debug, 3 function entry, 4 detail.
 *
 * HVANE_TRACE, read once at the first query: "tag=level,tag=level,...". "*" stands for
 * every tag; a tag also covers its "tag/..." children, and the most specific setting wins,
 * so "vob=4,vob/acc=0" traces every vob module but acc. Malformed entries are ignored.
 * HVANE_TRACE_FILE: trace lines (kinds 8 and 9) are appended to that file instead of
 * standard error.
 *
 * imsg_should_trace: non-zero when the tag's setting is at least level (level >= 1).
 * imsg_get_desired_verbosity: the highest level set for any tag. */
int imsg_should_trace(const char *tag, int level);
int imsg_get_desired_verbosity(void);
/* Test hook: sets the level of a tag ("*" for all); level 0 removes the setting. */
void imsg_set_trace(const char *tag, int level);
/* Test hook: forgets every setting and re-reads HVANE_TRACE at the next query. */
void imsg_reset_trace(void);

#ifdef __cplusplus
}
#endif

/* Message lists: texts kept in order for showing later. */
typedef struct imsg_list imsg_list_t;

#ifdef __cplusplus
extern "C" {
#endif

/* New empty list, or null when memory runs out. Free with imsg_list_destroy. */
imsg_list_t *imsg_list_create(void);
/* Appends a copy of text. 0; 1072 for a null list or text; 1062 when memory runs out. */
int imsg_list_add_str(imsg_list_t *list, const char *text);
/* Number of texts. 0 for a null list. */
size_t imsg_list_count(const imsg_list_t *list);
/* Text at index (insertion order), or null past the end. The list keeps it. */
const char *imsg_list_get(const imsg_list_t *list, size_t index);
/* Frees the list and its texts; null does nothing. */
void imsg_list_destroy(imsg_list_t *list);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sends every later message of kinds 0 to 7 and 10 (prefix included) to the file at
 * log_path, appended, instead of the console; traces keep their own output. log_path may use
 * either separator. 0, or the errno of the failed open after a warning on the console (output
 * then stays where it was). */
int imsg_init_daemon(const char *log_path);

/* Shows text (messages collected for the user, prefixes included) as one message of the
 * kind, adding no prefix of its own. choices and default_answer (the callers pass 2, 2)
 * describe the buttons of a GUI prompt; the console has none to press and answers
 * default_answer. */
int imsg_prompt_proceed(int kind, const char *text, int choices, int default_answer);

#ifdef __cplusplus
}
#endif

#endif
