/* Notifications: a subject and a text body delivered to recipients.
 *
 * Kind 1 (mail) runs the command of HELVANE_NOTIFY_CMD: its words (split as cl_parse_line
 * splits, no shell) followed by the recipients, with the body on standard input and the
 * subject and character set in HELVANE_NOTIFY_SUBJECT and HELVANE_NOTIFY_CHARSET (the latter
 * absent without a character set). Without a command, and for kind 2 (spool) or a mask of 0,
 * one record is appended to $HELVANE_HOME/notify/spool (file 0600, directory 0700):
 *   "Date: <UTC yyyy-mm-ddTHH:MM:SSZ>", one "To: <recipient>" per recipient,
 *   "Subject: <subject>", "Charset: <charset>" when one is given, "Length: <body bytes>",
 *   an empty line, the body, and one more line end.
 * Line ends inside recipients and the subject are written as blanks. */
#ifndef TBSSVCLIB_TBS_NOTIFY_H
#define TBSSVCLIB_TBS_NOTIFY_H

#include <stdio.h>

#include "tbs_status.h"

#define TBS_NOTIFY_MAIL 0x1u
#define TBS_NOTIFY_SPOOL 0x2u
/* Most recipients of one notification. */
#define TBS_NOTIFY_MAX_RECIPIENTS 100

#ifdef __cplusplus
extern "C" {
#endif

/* Mask of a comma-separated list of kinds ("mail", "spool", letter case ignored); 0 for a
 * null or empty text, an empty item or an unknown kind. */
unsigned int tbs_notify_utl_delivery_mask_from_str(const char *text);

/* Deliver the body read from the file at body_path / from input (to its end) to the count
 * recipients. subject and charset may be null. The body is read whole before anything is
 * delivered. 0 when every kind of the mask delivered; otherwise, after an error message,
 * TBS_ST_INVALID_ARG (no recipient, more than TBS_NOTIFY_MAX_RECIPIENTS, a null recipient,
 * an unknown kind bit), the status of a failed read or write, or TBS_ST_FAILED when the
 * command could not run or ended with a status other than 0. */
tbs_status_t tbs_notify_pname(unsigned int mask, int count, const char *const *recipients, const char *subject,
                              const char *body_path, const char *charset);
tbs_status_t tbs_notify_fp(unsigned int mask, int count, const char *const *recipients, const char *subject,
                           FILE *input, const char *charset);

/* Non-zero: trace each delivery step (kind 8, tag "tbs/notify"); 0 leaves it to HVANE_TRACE
 * (level 2). The body is never traced. */
void tbs_notify_trace(int on);

#ifdef __cplusplus
}
#endif

#endif
