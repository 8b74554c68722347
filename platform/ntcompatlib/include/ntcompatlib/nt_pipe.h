/* Local message channels in place of named pipes: Unix-domain SOCK_SEQPACKET sockets in a
 * per-user directory of mode 0700, each connection checked for the peer's user.
 *
 * Calls return 0 or an errno value. */
#ifndef NTCOMPATLIB_NT_PIPE_H
#define NTCOMPATLIB_NT_PIPE_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pathname of the channel name in this user's channel directory: $XDG_RUNTIME_DIR, else
 * "<fallback_leaf>-<uid>" in the temporary directory (fileutl_get_tmpdir). A pathname beyond
 * the socket address limit uses a name hashed from name instead. EINVAL for a name holding
 * "/" or empty, ENAMETOOLONG when even that does not fit buffer or the address. */
int nt_pipe_path(const char *fallback_leaf, const char *name, char *buffer, size_t size);

/* Non-zero when directory is a directory (not a link) owned by this user with mode 0700. */
int nt_pipe_dir_is_private(const char *directory);

/* Serves the channel at path: makes its directory (0700) when missing, refuses a directory
 * that is not private (EACCES) or a channel that another process still serves (EADDRINUSE),
 * replaces a stale socket, and listens. *fd is the listening socket (close-on-exec). */
int nt_pipe_listen(const char *path, int *fd);

/* Takes the next connection of a listening socket. EACCES when the peer runs as another user:
 * that connection is closed. */
int nt_pipe_accept(int listen_fd, int *fd);

/* Connects to the channel at path. ENOENT or ECONNREFUSED while nobody serves it (worth a
 * retry); EACCES when its directory is not private or its server runs as another user. */
int nt_pipe_connect(const char *path, int *fd);

/* 0 when the peer of a connected socket runs as uid, else EACCES (or the errno of the
 * query). */
int nt_pipe_check_peer(int fd, uid_t uid);

/* Sends one message. EPIPE when the peer has gone (no signal is raised). */
int nt_pipe_send(int fd, const void *data, size_t length);

/* Receives one whole message into buffer (size bytes, not terminated); *length is its size.
 * EMSGSIZE when the message is longer than size: it is dropped. */
int nt_pipe_receive(int fd, char *buffer, size_t size, size_t *length);

#ifdef __cplusplus
}
#endif

#endif
