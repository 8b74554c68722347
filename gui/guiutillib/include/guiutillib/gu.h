/* Help launching: where the product's help lives, and opening a help topic through the
 * help-start script of the documentation folder. Process-wide state, unguarded: call from the
 * user-interface thread. */
#ifndef GUIUTILLIB_GU_H
#define GUIUTILLIB_GU_H

#include "kssvclib/imsg.h"
#include "mfc/afxwin.h"

/* Kinds of gu_help. */
#define GU_HELP_TOPIC 1       /* a page below the topic folder */
#define GU_HELP_TOPIC_DIR 3   /* a topic directory: its "\default_topic.htm" */
#define GU_HELP_CONTENTS 11   /* the help contents */

/* Bytes of the help root and of the kept error text, terminator included. */
#define GU_PATH_MAX 1040

/* Catalog indexes (message number minus one). */
enum {
    GU_MSG_UNSUPPORTED_COMMAND = 11,
    GU_MSG_BROWSER_STATUS = 13,
    GU_MSG_HELP_SYSTEM = 14,
    GU_MSG_TOPIC_REFUSED = 15
};

#ifdef __cplusplus
extern "C" {
#endif

/* Opens help of the kind for topic (a path of letters, digits, "_", ".", "-", "/" and "\"
 * without ".." components; may be null): runs <doc>\<topic folder>\help_start.topic.sh with
 * the topic folder and topic as its one argument, no shell. parent (null: the desktop) owns
 * the error box. 1 when the script ran and succeeded; 0 after an "Online Help" error box for
 * an unsupported kind, a refused topic, a script that could not run or that failed. unused
 * is not read. */
int gu_help(HWND parent, const char *topic, int kind, int unused);
/* The same as gu_help, exported a second time for other callers. */
int gu_help_stdcall(HWND parent, const char *topic, int kind, int unused);
int gu_help_window(HWND parent, const char *topic, int kind, int unused);

/* Sets the help root; a backslash is appended when missing. Null or "" forgets it (it is read
 * from the registry again at the next use); a root that does not fit in GU_PATH_MAX bytes with
 * its backslash is ignored. */
void gu_set_help_root(const char *directory);
/* The help root, read from HKLM "SOFTWARE\Ostrel\Helvane\CurrentVersion" value "ProductHome"
 * while unset; "" when it cannot be read. Valid until the root changes. */
const char *gu_get_help_root(void);
const char *gu_get_help_root_stdcall(void);
/* The help root followed by subdirectory (which carries its own trailing backslash), or the
 * value of OSTRELHELPOVERRIDE (at most 1039 bytes) when set, ignoring subdirectory. The
 * result stays valid until the next call. */
const char *gu_get_dir(const char *subdirectory);
/* gu_get_dir("doc\help\") followed by name; valid until the next call. */
const char *gu_get_applet_help_dir(const char *name);
/* Stores and returns the browse mode. */
int gu_set_browse_mode(int mode);
/* The last error text the message library printed during gu_help ("" before any). */
const char *gu_last_error_text(void);

/* The library's catalog: "gu_lib", module "gu", facility 3, messages 1 to 16. */
const imsg_msg_table_t *_gu_gu_msg_table_adr(void);
/* Prints the version line. */
void guiutillib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
