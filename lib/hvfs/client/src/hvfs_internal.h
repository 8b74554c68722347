// Shared pieces of the file-server client: its trace tag, catalog indexes and settings.
#ifndef FSRVCLILIB_HVFS_INTERNAL_H
#define FSRVCLILIB_HVFS_INTERNAL_H

#include <cstdint>

#include "kssvclib/imsg.h"

/* A trace line (printf format and arguments) under a tag at the level. */
#define HVFS_TAG_TRACE(tag, level, ...)                                                \
    do {                                                                               \
        if (imsg_should_trace((tag), (level))) {                                       \
            imsg_print_shared(IMSG_TRACE, (tag), nullptr, IMSG_LITERAL, __VA_ARGS__); \
        }                                                                              \
    } while (0)
#define HVFS_TAG "hvfs/clnt"
#define HVFS_TRACE(level, ...) HVFS_TAG_TRACE(HVFS_TAG, level, __VA_ARGS__)
#define HVFS_SOCK_TAG "hvfs/sockutl"
#define HVFS_SOCK_TRACE(level, ...) HVFS_TAG_TRACE(HVFS_SOCK_TAG, level, __VA_ARGS__)
#define HVFS_XFER_TAG "hvfs/xfer"
#define HVFS_XFER_TRACE(level, ...) HVFS_TAG_TRACE(HVFS_XFER_TAG, level, __VA_ARGS__)

namespace hvfs_internal {

/* Indexes of the "hvfs" catalog. */
enum {
    MSG_NO_LOCD = 9,
    MSG_PROBLEM_STARTING = 10,
    MSG_UNABLE_TO_CONTACT = 11,
    MSG_SEE_LOGS = 12,
    MSG_TIMED_OUT_STARTING = 13,
    MSG_CANT_CREATE_SOCKET = 15,
    MSG_CANT_CONNECT = 16,
    MSG_CANT_NONBLOCK = 17,
    MSG_CANT_SEND = 19,
    MSG_UNEXPECTED_ACK = 20,
    MSG_CANT_HARD_CLOSE = 25,
    MSG_CANT_GET_BUFSIZE = 26,
    MSG_CANT_SET_BUFSIZE = 27,
    MSG_CANT_CLOSE = 28,
    MSG_CANT_BIND = 29,
    MSG_CANT_LISTEN = 31,
    MSG_CANT_ACCEPT = 32,
    MSG_CANT_KEEPALIVE = 33,
    MSG_CANT_SHUTDOWN_SEND = 34,
    MSG_CANT_SHUTDOWN_RECEIVE = 35,
    MSG_CANT_RECEIVE = 36,
    MSG_CANT_NODELAY = 37,
    MSG_NO_ACK = 39,
    MSG_UNEXPECTED_SIZE = 40,
    MSG_NO_MARKER = 42,
    MSG_BAD_MARKER = 43
};

/* The process-wide settings, loaded once by hvfs_access_enabled. */
struct Settings {
    std::uint32_t client_disabled = 0;
    std::int64_t data_timeout = 480;
    std::uint32_t allowed_server_types = 1;
    std::uint32_t use_unshared_servers = 0;
    std::int32_t transfer_buffer_size = 32768;
};

/* The settings, loaded on first use. */
const Settings &settings();
/* Test hook: the next use loads the settings again. */
void reload_settings_for_tests();

/* The current time as text, for trace lines. */
const char *time_text(char (&buffer)[32]);
/* "address:port" of a socket address. */
const char *address_text(const void *address, char (&buffer)[64]);

/* The next explicit local port (49152 to 65535, then 49152 again). */
unsigned short next_local_port();
/* Test hooks: the port the counter gives next; the milliseconds one second of a transfer
 * wait lasts (1000 outside tests). */
void set_next_local_port_for_tests(unsigned short port);
void set_wait_unit_for_tests(int milliseconds);
int wait_unit_ms();

}  // namespace hvfs_internal

#endif
