/* Text input layer: one stream of characters drawn from a stack of text files (the files
 * named at start, the include files the text asks for, and text pushed back), with line and
 * column tracking per file. One input state per process, used by one reader at a time:
 * mf_io_init, reads and pushbacks, mf_io_term.
 *
 * Faults in the text are printed as message MF_IO_MSG_FILE_LINE ("File ..., line ...")
 * followed by their own message of the "mf/mf_io" catalog. Statuses: 0, 1001 (reported),
 * 1062 (out of memory, logged as an internal error). */
#ifndef CM_MF_IO_H
#define CM_MF_IO_H

#include <stddef.h>
#include <wchar.h>

#include "kssvclib/imsg.h"
#include "kssvclib/list.h"
#include "tbs_status.h"

/* Indexes of the "mf/mf_io" catalog. */
enum {
    MF_IO_MSG_NO_FILES = 0,
    MF_IO_MSG_TOO_MANY_FILES = 1,
    MF_IO_MSG_NEW_BUFFER = 2,
    MF_IO_MSG_PROCESSING = 3,
    MF_IO_MSG_LINE_TOO_LONG = 4,
    MF_IO_MSG_LINE_TEXT = 5,
    MF_IO_MSG_ELSE_WITHOUT_IF = 6,
    MF_IO_MSG_ENDIF_WITHOUT_IF = 7,
    MF_IO_MSG_NESTED_TOO_DEEPLY = 8,
    MF_IO_MSG_INCLUDE_SYNTAX = 9,
    MF_IO_MSG_INCLUDE_TOO_LONG = 10,
    MF_IO_MSG_INCLUDE_OPEN = 11,
    MF_IO_MSG_FILE_LINE = 12,
    MF_IO_MSG_BAD_MULTIBYTE = 13,
    MF_IO_MSG_BAD_WIDE_CHAR = 14
};

/* How mf_io_include_files looks for a relative name. */
enum {
    MF_IO_INCLUDE_AS_WRITTEN = 0, /* relative to the process's current directory */
    MF_IO_INCLUDE_MAKE = 1,       /* "<name>" or "\"name\"": next to the current file, as
                                     written, the include directories, "/usr/include/make/" */
    MF_IO_INCLUDE_MAKE_STD = 2,   /* as written, "/usr/include/make/" */
    MF_IO_INCLUDE_SEARCH = 3      /* as written, the include directories, the system ones */
};

/* A growable string: this header, then the buffer, whose text is kept zero-terminated.
 * text_end points at the terminating zero, buffer_end one past the buffer. A string of at
 * most MF_FLEX_OWNED_MAX bytes of buffer belongs to its creator (it may live on the stack);
 * a larger one must be a single stg_malloc block, which the layer frees when it replaces
 * the string. */
typedef struct mf_flex_string {
    char *text_end;
    char *buffer_end;
} mf_flex_string_t;

#define MF_FLEX_OWNED_MAX 100
/* The buffer that follows the header. */
#define MF_FLEX_TEXT(fs) ((char *)((mf_flex_string_t *)(fs) + 1))

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the locale's largest multibyte character is longer than one byte; set by
 * mf_io_init. */
extern int mf_io_mb_is_allowed;

/* The "mf/mf_io" catalog of library "cm_lib". */
const imsg_msg_table_t *_mf_io_cm_msg_table_adr(void);

/* Creates the input state and opens the first of file_names (a list of char *; the others
 * are read after it, in list order). include_dirs (char *, may be null or empty) serve
 * MF_IO_INCLUDE_MAKE and MF_IO_INCLUDE_SEARCH. ignored_1 and ignored_2 are not used;
 * caller_word_1 and caller_word_2 are only kept. Both lists are copied.
 * 0; 1001 for an empty list (message MF_IO_MSG_NO_FILES), a first file that cannot be
 * opened (the common catalog's open failure) or an input state that already exists;
 * 1062 when memory runs out. On failure no input state is left. */
tbs_status_t mf_io_init(list_t *file_names, list_t *include_dirs, void *ignored_1, void *ignored_2,
                        void *caller_word_1, void *caller_word_2);

/* Closes every open file and destroys the input state; always 0 (also without one). */
tbs_status_t mf_io_term(void);

/* The next byte (1..255), or 0 when all input is exhausted. Each file ends with a newline
 * even when its last line has none; a zero byte in a file reads as 0. Bytes pushed back are
 * read first, last pushed first. */
int mf_io_input(void);

/* Pushes byte (0..255) back so that it is read next. 0, 1001 without an input state, 1062
 * when the pushback buffer cannot grow. */
tbs_status_t mf_io_unput(int byte);

/* Pushes text (not null) back so that it is read next in its own order. Statuses as
 * mf_io_unput; on failure nothing is pushed. */
tbs_status_t mf_io_push_str(const char *text);
/* The same for the first count bytes of text. */
tbs_status_t mf_io_push_counted_str(const char *text, size_t count);

/* Most includes nested one inside the other below the first file. */
#define MF_IO_MAX_INCLUDE_DEPTH 64

/* Makes the file name the current input; see mf_io_include_files. */
tbs_status_t mf_io_push_file(const char *name, int quiet, int include_kind);

/* Finds the files of names (char *) by include_kind and reads them, in list order, before
 * the rest of the current file, each from line 1. An empty or null list changes nothing.
 * A name not found: without quiet, messages MF_IO_MSG_FILE_LINE and MF_IO_MSG_INCLUDE_OPEN
 * (kind 7) and 1001 with nothing changed; with quiet it is skipped. A name of
 * MF_IO_INCLUDE_MAKE that is neither "<name>" nor "\"name\"": MF_IO_MSG_INCLUDE_SYNTAX and
 * 1001. A file that is open on the include stack already (a file including itself, at
 * any depth): MF_IO_MSG_FILE_LINE and MF_IO_MSG_INCLUDE_OPEN, 1001. An include below
 * MF_IO_MAX_INCLUDE_DEPTH nested includes: MF_IO_MSG_FILE_LINE and MF_IO_MSG_TOO_MANY_FILES,
 * 1001. Each time nothing changes; the location message names the including file and line.
 * After the input is used up (mf_io_input returned 0): an internal error and 1001. 1062
 * when memory runs out. */
tbs_status_t mf_io_include_files(list_t *names, int quiet, int include_kind);

/* Sets the current line to 0, counts a newline and pushes a newline back, so that the
 * first line of newly included text reads as line 1. Statuses as mf_io_unput. */
tbs_status_t mf_io_push_artificial_newline_in_new_include_file(void);

/* The next character under the process's locale (in a single-byte locale every byte is one
 * character), 0 at the end or after an invalid byte sequence, which is reported with
 * MF_IO_MSG_FILE_LINE and MF_IO_MSG_BAD_MULTIBYTE. */
wchar_t mf_io_get_wc(void);

/* Reads characters into wstring (not null) up to and including a newline, at most count and
 * never more than 8; at the end stores a 0 (not counted) when there is room. Returns the
 * count stored. */
int mf_io_get_wstring_line(wchar_t *wstring, int count);

/* Pushes one character back in its multibyte form. 0; 1001 after messages
 * MF_IO_MSG_FILE_LINE and MF_IO_MSG_BAD_WIDE_CHAR when it has no multibyte form; statuses of
 * mf_io_unput. The character 0 pushes nothing. */
tbs_status_t mf_io_unput_wc(wchar_t wc);

/* Line and column of the current position (0 without an input state). Columns count bytes
 * of the line read so far. */
int mf_io_spos_line(void);
int mf_io_spos_column(void);
/* Sets the current column; a negative value becomes 0. */
void mf_io_set_spos_column(int column);
/* Name of the current file (valid until the file is left or mf_io_term), or null. */
const char *mf_io_spos_file(void);

/* 1 while an input state exists, else 0. */
int mf_io_parser_existent(void);

/* Returns fs with room for count more bytes: fs itself when they fit, else a new string
 * (fs is freed when its buffer exceeds MF_FLEX_OWNED_MAX). Null when memory runs out or the
 * size overflows (fs is then untouched). fs not null, count not negative. */
mf_flex_string_t *mf_utl_grow_flex_string(mf_flex_string_t *fs, int count);
/* Grows fs as above and appends count bytes and the terminating zero. Null as above. */
mf_flex_string_t *mf_utl_grow_flex_string_and_append(mf_flex_string_t *fs, const char *bytes, int count);
/* Replaces old_length bytes at position of the text by new_length bytes, moving the tail.
 * The string does not grow: 0, or 1072 with the text unchanged when the range lies outside
 * the text or the result does not fit the buffer. */
tbs_status_t mf_utl_modify_flex_string(mf_flex_string_t *fs, size_t position, size_t old_length,
                                       const char *bytes, size_t new_length);

#ifdef __cplusplus
}
#endif

#endif
