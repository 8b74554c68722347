/* The message log on a file the caller opened itself (for a log whose opening must be
 * checked: no link followed, private mode, own file). */
#ifndef KSSVCLIB_IMSG_LOG_H
#define KSSVCLIB_IMSG_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* As imsg_start_log_file with the file fd, open for writing. fd is taken over: it is closed
 * by imsg_end_log_file, or here when it cannot be used. */
void imsg_start_log_fd(int fd);

#ifdef __cplusplus
}
#endif

#endif
