/* Running one command with its output captured into growing buffers. */
#ifndef PERLCMDEXT_CAPTURE_H
#define PERLCMDEXT_CAPTURE_H

#include <stddef.h>

#include "cmdsynlib/cmdsyn_dispatch.h"
#include "kssvclib/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Captured text: data is always terminated once the buffer is set up. */
typedef struct perlcmdext_output_buffer {
    char *data;
    size_t length;
    size_t capacity;
} perlcmdext_output_buffer;

/* Reserves the first 4096 bytes. 0, or non-zero when memory runs out (buffer then empty). */
int perlcmdext_buffer_init(perlcmdext_output_buffer *buffer);
/* Releases the text; the buffer is empty afterwards. */
void perlcmdext_buffer_free(perlcmdext_output_buffer *buffer);
/* A message-layer receiver: appends text, doubling the reserve whenever it is too small, so
 * that capturing stays linear in the total length. A text that does not fit in memory is
 * dropped whole. */
void perlcmdext_buffer_append(void *buffer, const char *text);

/* Runs a command line (perlcmdext_run_line) or a word vector whose word 0 is the program name
 * (perlcmdext_run_words) through the command table, with the message layer's output of plain
 * kinds appended to out and of warnings and errors to err; a null buffer leaves that stream
 * at its default output. Both buffers are cleared first; the message layer's redirection is
 * restored afterwards. The dispatcher's status (0 success). */
int perlcmdext_run_line(const char *line, perlcmdext_output_buffer *out, perlcmdext_output_buffer *err,
                        stg_area_t area, unsigned flags, const cmdsyn_cmd_t *table);
int perlcmdext_run_words(int argc, char **argv, perlcmdext_output_buffer *out, perlcmdext_output_buffer *err,
                         stg_area_t area, unsigned flags, const cmdsyn_cmd_t *table);

/* Before each command: sets up the kernel services and switches every cache of the VOB
 * library on for the process (also for handles opened later). */
void perlcmdext_caches_on(void);
/* After each command: empties every cache of the VOB library. */
void perlcmdext_caches_flush(void);

/* Prints the version lines of the libraries the extension runs on, then flushes stdout. */
void perlcmdext_print_versions(void);

#ifdef __cplusplus
}
#endif

#endif
