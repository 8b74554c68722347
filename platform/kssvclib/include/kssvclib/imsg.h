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
 * kinds 0, 2, 5, 7 to standard output unchanged; kinds 8 and 9 to the trace stream. */
void imsg_print(int kind, const imsg_msg_table_t *catalog, int index, ...);
void imsg_vprint(int kind, const imsg_msg_table_t *catalog, int index, va_list args);
/* A trace line under a tag; callers test imsg_should_trace first. */
void imsg_print_shared(int kind, const char *tag, const imsg_msg_table_t *catalog, int index, ...);

/* Formats into buffer; returns the length, negative for an unknown index. The n forms
 * truncate (always terminated) and return the length the whole text needed. */
int imsg_sprintf(char *buffer, const imsg_msg_table_t *catalog, int index, ...);
int imsg_snprintf(char *buffer, size_t size, const imsg_msg_table_t *catalog, int index, ...);
int imsg_vsprintf(char *buffer, const imsg_msg_table_t *catalog, int index, va_list args);
int imsg_vsnprintf(char *buffer, size_t size, const imsg_msg_table_t *catalog, int index, va_list args);

/* errno text for values below 1000, tbs_strerror text for statuses from 1000. */
const char *imsg_strerror(int error);
/* The tbs_strerror used by imsg_strerror; tbssvclib installs it when loaded. */
typedef const char *(*imsg_status_text_proc_t)(int status);
void imsg_set_status_text_proc(imsg_status_text_proc_t proc);

void imsg_fputs(FILE *stream, const char *text);
void imsg_set_app_name(const char *name);
void imsg_suppress_prefix(int on);
void imsg_start_log_file(const char *path);
void imsg_end_log_file(void);

/* Process-wide output table, one procedure per kind 0..10; a null entry means the default. */
void imsg_get_redirect_procs(int count, imsg_out_proc_t *procs, void **ctx);
void imsg_set_redirect_procs(int count, const imsg_out_proc_t *procs, void *ctx);
void imsg_redirect_output(imsg_out_proc_t out_proc, void *out_ctx, imsg_out_proc_t err_proc, void *err_ctx);

/* Tracing. Levels: 1 failures with source and line, 2 debug, 3 function entry, 4 detail.
 * Configured from HVANE_TRACE ("tag=level,tag=level", "*" for every tag; a tag covers its
 * "tag/..." children), read once; trace lines go to standard error or HVANE_TRACE_FILE. */
int imsg_should_trace(const char *tag, int level);
int imsg_get_desired_verbosity(void);
/* Test hook: sets the level of a tag ("*" for all); level 0 removes the setting. */
void imsg_set_trace(const char *tag, int level);
/* Test hook: forgets every setting and re-reads HVANE_TRACE at the next query. */
void imsg_reset_trace(void);

#ifdef __cplusplus
}
#endif

#endif
