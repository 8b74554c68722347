// The bulk stream of the file-server client: the transfer state object, the sender and
// receiver step machines, and the blocking forms, which run the same steps to the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "fsrvclilib/hvfs.h"
#include "hvfs_internal.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_msg.h"

using namespace hvfs_internal;

// Shared by the sender and receiver step machines, this record keeps each phase's progress so a
// step can stop on a would-block and the next call can resume where it left off. state holds one
// of the HVFS_XFER_* values, buffer is owned by the record, and fd is -1 whenever no file is open.
struct hvfs_sockutl_xfer {
    int state;
    int socket;
    const char *local_pname;
    int buffer_size;
    unsigned char *buffer;
    bool until_end;
    bool nonblocking;
    bool handshake;
    ks_uint64_t to_receive; /* receiver: bytes still expected; sender: the acknowledgement */
    // File bytes moved so far. Marker bytes are never counted, so the value is what the step calls
    // report as the count.
    ks_uint64_t transferred;
    // -1 whenever no file is open. fail, the end of the sender's data, recv_end_of_data and
    // hvfs_sockutl_xfer_free each close the file and reset this field.
    int fd;
    // How many bytes the buffer holds, and how many of them are already sent. In send_read_ack,
    // data_len instead counts the acknowledgement bytes received so far.
    std::size_t data_len;
    std::size_t offset;
    // Sender: the marker still has to be put before the first data. Receiver: the marker still has
    // to be matched at the head of the stream.
    bool marker_pending;
    ks_uint64_t file_size; /* the sender's file when it started */
    /* Beyond the record: */
    std::size_t marker_done; /* bytes of a marker received or sent so far */
    bool marker_in_buffer;   /* the sender's buffer still begins with the marker */
    bool whole;              /* a blocking form: plain socket calls, its own checks */
    int error;               /* the error number of a failure (0: none) */
};

namespace {

// These four bytes open the data stream, form the handshake, and sit at bytes 8 to 11 of the
// acknowledgement.
constexpr unsigned char kMarker[4] = {'H', 'V', 'F', 'S'};
constexpr std::size_t kMarkerSize = sizeof kMarker;
// The acknowledgement is a fixed-size record: the low 32 bits of the size, then the high 32 bits,
// then the marker, with the rest zero.
constexpr std::size_t kAckSize = 80;
constexpr int kWholeBuffer = 32768;
// Recorded as the error number for protocol failures, which have no system error of their own.
constexpr int kProtocolError = EINVAL;

// Reads four bytes in network order. memcpy avoids an unaligned load. For example, bytes 00 00 01
// 00 give 256.
std::uint32_t word_at(const unsigned char *bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return ntohl(word);
}

// Lays out the acknowledgement. For example, size 0x100000005 puts 5 in bytes 0-3 and 1 in bytes
// 4-7, both big-endian; send_read_ack and recv_send_ack decode them back.
void fill_ack(ks_uint64_t size, unsigned char *ack) {
    std::memset(ack, 0, kAckSize);
    const std::uint32_t low = htonl(static_cast<std::uint32_t>(size));
    const std::uint32_t high = htonl(static_cast<std::uint32_t>(size >> 32));
    std::memcpy(ack, &low, 4);
    std::memcpy(ack + 4, &high, 4);
    std::memcpy(ack + 8, kMarker, kMarkerSize);
}

// Both names are tested because they need not share a value.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

/* One recv or send; a step's calls never wait (the driver waits), a blocking form's do.
 * Interrupted calls are repeated. The byte count, or -1 with errno. */
ssize_t receive(const hvfs_sockutl_xfer &xfer, void *bytes, std::size_t count, bool inhibit) {
    ssize_t done;
    do {
        if (inhibit) pfm_inhibit();
        // A blocking form passes no flags, so recv waits. A step passes MSG_DONTWAIT, so even on a
        // blocking socket it gets EAGAIN instead of waiting.
        done = recv(xfer.socket, bytes, count, xfer.whole ? 0 : MSG_DONTWAIT);
        // errno is saved before pfm_enable and restored after it, so the caller sees the recv
        // error itself.
        const int error = errno;
        if (inhibit) pfm_enable();
        errno = error;
    } while (done < 0 && errno == EINTR);
    return done;
}

ssize_t transmit(const hvfs_sockutl_xfer &xfer, const void *bytes, std::size_t count, bool inhibit) {
    ssize_t done;
    do {
        if (inhibit) pfm_inhibit();
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE rather than raise SIGPIPE.
        done = send(xfer.socket, bytes, count, MSG_NOSIGNAL | (xfer.whole ? 0 : MSG_DONTWAIT));
        const int error = errno;
        if (inhibit) pfm_enable();
        errno = error;
    } while (done < 0 && errno == EINTR);
    return done;
}

/* The end of a failed transfer: the abortive close unless the peer reset the connection
 * (or abortive is false), the file closed, state failed. */
void fail(hvfs_sockutl_xfer &xfer, int error, bool abortive = true) {
    // A reset connection is already gone, so the abortive close is skipped then.
    if (abortive && error != ECONNRESET) hvfs_sockutl_hard_close(xfer.socket, 0);
    // Closing the file here leaves fd at -1 after every failure, so hvfs_sockutl_xfer_free does
    // not close it a second time.
    if (xfer.fd >= 0) close(xfer.fd);
    xfer.fd = -1;
    xfer.error = error;
    xfer.state = HVFS_XFER_FAILED;
}

void socket_failure(hvfs_sockutl_xfer &xfer, int message, int error) {
    imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), message, imsg_strerror(error));
    fail(xfer, error);
}

void protocol_failure(hvfs_sockutl_xfer &xfer, int message, bool abortive = true) {
    imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), message);
    fail(xfer, kProtocolError, abortive);
}

void file_failure(hvfs_sockutl_xfer &xfer, int message, int error) {
    imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), message, xfer.local_pname, imsg_strerror(error));
    fail(xfer, error);
}

/* A blocking-socket step gives way after one socket operation. */
bool yield(const hvfs_sockutl_xfer &xfer) { return !xfer.nonblocking; }

/* ---- sender ---- */

void send_start(hvfs_sockutl_xfer &xfer) {
    // Resets the counters. With marker_pending true, the first read in send_data leaves room for
    // the marker at the head of the buffer.
    xfer.transferred = 0;
    xfer.data_len = xfer.offset = xfer.marker_done = 0;
    xfer.marker_pending = true;
    struct stat status {};
    // The size is taken before the file is opened. send_read_ack compares the acknowledgement with
    // it, except in the blocking form.
    if (fileutl_stat(xfer.local_pname, &status) != 0) return file_failure(xfer, TBS_MSG_CANT_ACCESS, errno);
    xfer.file_size = static_cast<ks_uint64_t>(status.st_size);
    xfer.fd = open(xfer.local_pname, O_RDONLY | O_CLOEXEC);
    if (xfer.fd < 0) return file_failure(xfer, TBS_MSG_CANT_OPEN, errno);
    // Without a handshake, the next step goes straight to sending. The start itself is a step of
    // its own that moves no bytes.
    xfer.state = xfer.handshake ? HVFS_XFER_HANDSHAKE : HVFS_XFER_SENDING;
    char now[32];
    HVFS_SOCK_TRACE(5, "hvfs_sockutl_sendfile_nonblock() at %s\n", time_text(now));
}

/* Returns true to go on stepping. */
bool send_wait_handshake(hvfs_sockutl_xfer &xfer) {
    char now[32];
    // The marker may arrive in pieces. marker_done keeps the progress across steps, and the
    // partial bytes stay at the head of the buffer.
    while (xfer.marker_done < kMarkerSize) {
        const ssize_t got = receive(xfer, xfer.buffer + xfer.marker_done, kMarkerSize - xfer.marker_done, true);
        // Returns with the state still HANDSHAKE, so the next step re-enters this loop.
        if (got < 0 && would_block(errno)) return false;
        if (got < 0) {
            socket_failure(xfer, MSG_CANT_RECEIVE, errno);
            return false;
        }
        // End of stream before all four marker bytes counts as a protocol failure.
        if (got == 0) {
            HVFS_SOCK_TRACE(2, "Unexpected EOF while waiting for SYNC at %s\n", time_text(now));
            protocol_failure(xfer, MSG_BAD_MARKER);
            return false;
        }
        xfer.marker_done += static_cast<std::size_t>(got);
    }
    if (std::memcmp(xfer.buffer, kMarker, kMarkerSize) != 0) {
        protocol_failure(xfer, MSG_BAD_MARKER);
        return false;
    }
    HVFS_SOCK_TRACE(4, "***  Received SYNC at %s\n", time_text(now));
    xfer.state = HVFS_XFER_SENDING;
    // On a blocking socket the step ends here. The next call enters at SENDING through the switch
    // in send_step.
    if (yield(xfer)) {
        HVFS_SOCK_TRACE(6, "Yielding after receiving sync. marker at %s\n", time_text(now));
        return false;
    }
    return true;
}

bool send_data(hvfs_sockutl_xfer &xfer) {
    char now[32];
    for (;;) {
        // The buffer is drained, so it is refilled from the file.
        if (xfer.offset >= xfer.data_len) {
            // The first fill reserves kMarkerSize bytes at the head. With a 32768-byte buffer, the
            // first read asks for 32764 bytes at offset 4, and later reads ask for 32768 at offset
            // 0.
            const std::size_t room = static_cast<std::size_t>(xfer.buffer_size) - (xfer.marker_pending ? kMarkerSize : 0);
            ssize_t got;
            do {
                got = read(xfer.fd, xfer.buffer + (xfer.marker_pending ? kMarkerSize : 0), room);
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                file_failure(xfer, TBS_MSG_CANT_READ, errno);
                return false;
            }
            xfer.data_len = static_cast<std::size_t>(got);
            // Remembers whether this buffer begins with the marker, so that the marker bytes sent
            // are not counted as file data.
            xfer.marker_in_buffer = xfer.marker_pending;
            if (xfer.marker_pending) {
                std::memcpy(xfer.buffer, kMarker, kMarkerSize);
                xfer.data_len += kMarkerSize;
                xfer.marker_pending = false;
            }
            xfer.offset = 0;
            // A read of 0 means the end of the file. The first buffer is never empty, because it
            // holds the marker, so even an empty file sends the marker before the loop ends.
            if (xfer.data_len == 0) break;
        }
        const ssize_t sent = transmit(xfer, xfer.buffer + xfer.offset, xfer.data_len - xfer.offset, true);
        if (sent < 0 && would_block(errno)) return false;
        if (sent < 0) {
            socket_failure(xfer, MSG_CANT_SEND, errno);
            return false;
        }
        std::size_t counted = static_cast<std::size_t>(sent);
        // The marker bytes in this send are taken off the count. For example, with offset 0 and 10
        // bytes sent, marker_part is 4 and counted is 6.
        if (xfer.marker_in_buffer && xfer.offset < kMarkerSize) {
            const std::size_t marker_part = std::min(counted, kMarkerSize - xfer.offset);
            counted -= marker_part;
        }
        // offset moves past every byte sent, marker included.
        xfer.offset += static_cast<std::size_t>(sent);
        xfer.transferred += counted;
        if (yield(xfer)) {
            HVFS_SOCK_TRACE(6, "Yielding after sending data (%d bytes) at %s\n", static_cast<int>(sent), time_text(now));
            return false;
        }
        HVFS_SOCK_TRACE(6, "Sent data (%d bytes) at %s\n", static_cast<int>(sent), time_text(now));
    }
    close(xfer.fd);
    xfer.fd = -1;
    // With until_end, the receiver learns the end of the data from the half-close rather than from
    // a byte count.
    if (xfer.until_end) {
        if (shutdown(xfer.socket, SHUT_WR) != 0) {
            socket_failure(xfer, MSG_CANT_SHUTDOWN_SEND, errno);
            return false;
        }
        HVFS_SOCK_TRACE(4, "***  Half close done at %s\n", time_text(now));
    }
    xfer.offset = xfer.data_len = 0;
    // The buffer is reset to collect the acknowledgement. For the sender, to_receive now holds the
    // acknowledgement's size.
    xfer.to_receive = kAckSize;
    xfer.state = HVFS_XFER_RECEIVING;
    if (yield(xfer)) {
        HVFS_SOCK_TRACE(5, "Waiting for ACK at %s\n", time_text(now));
        return false;
    }
    return true;
}

void send_read_ack(hvfs_sockutl_xfer &xfer) {
    char now[32];
    // The acknowledgement may arrive in pieces. data_len counts what has arrived across steps.
    while (xfer.data_len < kAckSize) {
        const ssize_t got = receive(xfer, xfer.buffer + xfer.data_len, kAckSize - xfer.data_len, true);
        if (got < 0 && would_block(errno)) return;
        if (got < 0) return socket_failure(xfer, MSG_CANT_RECEIVE, errno);
        // End of stream ends the loop. A short acknowledgement is then failed by the size check
        // below.
        if (got == 0) {
            if (!xfer.until_end) HVFS_SOCK_TRACE(2, "Unexpected EOF while waiting for ACK at %s\n", time_text(now));
            break;
        }
        xfer.data_len += static_cast<std::size_t>(got);
        // The step yields only while the acknowledgement is incomplete, so a complete one is
        // checked in the same step.
        if (xfer.data_len < kAckSize && yield(xfer)) {
            HVFS_SOCK_TRACE(6, "Yielding after receiving ACK (%d bytes) at %s\n", static_cast<int>(xfer.data_len),
                            time_text(now));
            return;
        }
    }
    /* A peer that half-closed after its acknowledgement may have ended the connection
     * already: nothing is left to shut down then. */
    if (xfer.until_end && shutdown(xfer.socket, SHUT_RD) != 0 && errno != ENOTCONN) {
        return socket_failure(xfer, MSG_CANT_SHUTDOWN_RECEIVE, errno);
    }
    // A short acknowledgement fails without the abortive close.
    if (xfer.data_len < kAckSize) return protocol_failure(xfer, MSG_NO_ACK, false);
    ks_uint64_t expected = xfer.file_size;
    if (xfer.whole) {
        /* The blocking form compares with the file as it is now. */
        struct stat status {};
        if (fileutl_stat(xfer.local_pname, &status) != 0) return file_failure(xfer, TBS_MSG_CANT_ACCESS, errno);
        expected = static_cast<ks_uint64_t>(status.st_size);
    }
    // Rebuilds the 64-bit size from the high word at bytes 4-7 and the low word at bytes 0-3. For
    // example, words 5 and 1 give 0x100000005.
    const ks_uint64_t acked = static_cast<ks_uint64_t>(word_at(xfer.buffer + 4)) << 32 | word_at(xfer.buffer);
    if (acked != expected) {
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_UNEXPECTED_ACK, static_cast<unsigned>(acked),
                   static_cast<unsigned>(expected));
        // A size mismatch is a protocol failure, with no abortive close.
        return fail(xfer, kProtocolError, false);
    }
    HVFS_SOCK_TRACE(4, "***  Received ACK (%llu) at %s\n", static_cast<unsigned long long>(acked), time_text(now));
    xfer.state = HVFS_XFER_DONE;
}

// Resumes at the current state. When a phase returns true, which happens only on a nonblocking
// socket, the fallthrough carries one call into the next phase. START only opens the file.
void send_step(hvfs_sockutl_xfer &xfer) {
    switch (xfer.state) {
    case HVFS_XFER_START:
        return send_start(xfer);
    case HVFS_XFER_HANDSHAKE:
        if (!send_wait_handshake(xfer)) return;
        [[fallthrough]];
    case HVFS_XFER_SENDING:
        if (!send_data(xfer)) return;
        [[fallthrough]];
    case HVFS_XFER_RECEIVING:
        return send_read_ack(xfer);
    default:
        return;
    }
}

/* ---- receiver ---- */

void recv_start(hvfs_sockutl_xfer &xfer) {
    // Resets the counters, so the stream head is matched against the marker from its first byte.
    xfer.transferred = 0;
    xfer.data_len = xfer.offset = xfer.marker_done = 0;
    xfer.marker_pending = true;
    /* Data, never a program: no execute bits; the caller's temporary files keep their own mode. */
    xfer.fd = open(xfer.local_pname, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (xfer.fd < 0) return file_failure(xfer, TBS_MSG_CANT_OPEN, errno);
    // Without a handshake, the next step starts receiving data at once.
    xfer.state = xfer.handshake ? HVFS_XFER_HANDSHAKE : HVFS_XFER_RECEIVING;
    char now[32];
    HVFS_SOCK_TRACE(5, "hvfs_sockutl_recvfile_nonblock() at %s\n", time_text(now));
}

// Sends the handshake marker in a single call. No progress is kept across calls, so the marker
// cannot be resumed part way.
bool recv_send_handshake(hvfs_sockutl_xfer &xfer) {
    char now[32];
    const ssize_t sent = transmit(xfer, kMarker, kMarkerSize, false);
    if (sent < 0 && would_block(errno)) return false;
    if (sent < 0) {
        socket_failure(xfer, MSG_CANT_SEND, errno);
        return false;
    }
    // A partial marker cannot be finished later, so it counts as a failure.
    if (static_cast<std::size_t>(sent) < kMarkerSize) {
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_CANT_SEND, "partial or no data sent");
        fail(xfer, kProtocolError);
        return false;
    }
    HVFS_SOCK_TRACE(4, "***  Sent SYNC at %s\n", time_text(now));
    xfer.state = HVFS_XFER_RECEIVING;
    if (yield(xfer)) {
        HVFS_SOCK_TRACE(6, "Yielding after sending sync. marker at %s\n", time_text(now));
        return false;
    }
    return true;
}

/* Writes all of bytes to the file; false after a failure. */
bool write_all(hvfs_sockutl_xfer &xfer, const unsigned char *bytes, std::size_t count) {
    // Repeats on short writes and on EINTR until every byte is written.
    for (std::size_t written = 0; written < count;) {
        const ssize_t done = write(xfer.fd, bytes + written, count - written);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            file_failure(xfer, TBS_MSG_CANT_WRITE, errno);
            return false;
        }
        written += static_cast<std::size_t>(done);
    }
    return true;
}

/* The end of the data: the file closed and checked, the acknowledgement made. */
bool recv_end_of_data(hvfs_sockutl_xfer &xfer) {
    char now[32];
    // The file is closed before stat. The acknowledgement reports stat's size, not transferred.
    close(xfer.fd);
    xfer.fd = -1;
    if (xfer.until_end) HVFS_SOCK_TRACE(4, "***  End-of-file at %s\n", time_text(now));
    struct stat status {};
    if (fileutl_stat(xfer.local_pname, &status) != 0) {
        file_failure(xfer, TBS_MSG_CANT_ACCESS, errno);
        return false;
    }
    // With a known length, bytes still owed when the data ends fail the transfer. With until_end,
    // no length is checked.
    if (!xfer.until_end && xfer.to_receive > 0) {
        // The expected total is transferred + to_receive, so it stays the original length.
        imsg_print(IMSG_ERROR, _hvfs_hvfs_msg_table_adr(), MSG_UNEXPECTED_SIZE,
                   static_cast<unsigned long long>(status.st_size), xfer.local_pname,
                   static_cast<unsigned long long>(xfer.transferred + xfer.to_receive));
        /* No system error: a step reports the failure by its event alone. */
        fail(xfer, xfer.whole ? kProtocolError : 0);
        return false;
    }
    // The acknowledgement is built in the buffer. From here, data_len and offset track how much of
    // it is sent.
    fill_ack(static_cast<ks_uint64_t>(status.st_size), xfer.buffer);
    xfer.data_len = kAckSize;
    xfer.offset = 0;
    xfer.state = HVFS_XFER_SENDING;
    if (yield(xfer)) {
        HVFS_SOCK_TRACE(6, "Yielding before sending ACK (%llu) at %s\n",
                        static_cast<unsigned long long>(status.st_size), time_text(now));
        return false;
    }
    return true;
}

bool recv_data(hvfs_sockutl_xfer &xfer) {
    char now[32];
    for (;;) {
        // A known-length transfer is complete once the marker is matched and to_receive reaches 0.
        // Even with 0 bytes expected, the marker must still arrive.
        if (!xfer.until_end && !xfer.marker_pending && xfer.to_receive == 0) break;
        const std::size_t marker_left = xfer.marker_pending ? kMarkerSize - xfer.marker_done : 0;
        std::size_t wanted = static_cast<std::size_t>(xfer.buffer_size);
        // With a known length, reads stop at the end of the data. For example, with 10 bytes left
        // and no marker byte matched yet, wanted is 14, so the read takes nothing that follows the
        // data.
        if (!xfer.until_end && xfer.to_receive + marker_left < wanted) {
            wanted = static_cast<std::size_t>(xfer.to_receive) + marker_left;
        }
        const ssize_t got = receive(xfer, xfer.buffer, wanted, true);
        if (got < 0 && would_block(errno)) return false;
        if (got < 0) {
            socket_failure(xfer, MSG_CANT_RECEIVE, errno);
            return false;
        }
        // Once the marker has been matched, end of stream ends the data. For until_end, this is
        // the normal end.
        if (got == 0) {
            if (xfer.marker_pending) {
                /* The stream ended before its marker: nothing to acknowledge. */
                fail(xfer, kProtocolError);
                return false;
            }
            if (!xfer.until_end) HVFS_SOCK_TRACE(2, "Unexpected EOF at %s\n", time_text(now));
            break;
        }
        std::size_t start = 0;
        // Marker bytes at the head of this read are compared with the part of kMarker not yet
        // matched. For example, with marker_done 2 and a 100-byte read, start is 2, marker_done
        // becomes 4, and 98 data bytes follow.
        if (xfer.marker_pending) {
            start = std::min(marker_left, static_cast<std::size_t>(got));
            if (std::memcmp(xfer.buffer, kMarker + xfer.marker_done, start) != 0) {
                protocol_failure(xfer, MSG_NO_MARKER);
                return false;
            }
            xfer.marker_done += start;
            xfer.marker_pending = xfer.marker_done < kMarkerSize;
        }
        std::size_t count = static_cast<std::size_t>(got) - start;
        // Bytes beyond the expected length are traced and dropped, not written.
        if (!xfer.until_end && count > xfer.to_receive) {
            HVFS_SOCK_TRACE(2, "Received unexpected data (%llu bytes) at %s\n",
                            static_cast<unsigned long long>(count - xfer.to_receive), time_text(now));
            count = static_cast<std::size_t>(xfer.to_receive);
        }
        if (!write_all(xfer, xfer.buffer + start, count)) return false;
        xfer.transferred += count;
        if (!xfer.until_end) xfer.to_receive -= count;
        // Breaks before yielding, so the end of the data is handled in the same step.
        if (!xfer.until_end && !xfer.marker_pending && xfer.to_receive == 0) break;
        if (yield(xfer)) {
            HVFS_SOCK_TRACE(6, "Yielding after receiving data (%d bytes) at %s\n", static_cast<int>(count),
                            time_text(now));
            return false;
        }
        HVFS_SOCK_TRACE(6, "Received data (%llu bytes) at %s\n", static_cast<unsigned long long>(count),
                        time_text(now));
    }
    // Reached on end of stream, or once every expected byte is written.
    return recv_end_of_data(xfer);
}

void recv_send_ack(hvfs_sockutl_xfer &xfer) {
    char now[32];
    // The acknowledgement may go out in pieces. offset keeps the progress across steps.
    while (xfer.offset < xfer.data_len) {
        const ssize_t sent = transmit(xfer, xfer.buffer + xfer.offset, xfer.data_len - xfer.offset, false);
        if (sent < 0 && would_block(errno)) return;
        if (sent < 0) return socket_failure(xfer, MSG_CANT_SEND, errno);
        xfer.offset += static_cast<std::size_t>(sent);
        if (xfer.offset < xfer.data_len && yield(xfer)) {
            HVFS_SOCK_TRACE(6, "Yielding after sending ACK (%d bytes) at %s\n", static_cast<int>(xfer.offset),
                            time_text(now));
            return;
        }
    }
    // With until_end, the receiver half-closes after its acknowledgement.
    if (xfer.until_end && shutdown(xfer.socket, SHUT_WR) != 0) return socket_failure(xfer, MSG_CANT_SHUTDOWN_SEND, errno);
    // The size is decoded back from the buffer only for the trace.
    const ks_uint64_t acked = static_cast<ks_uint64_t>(word_at(xfer.buffer + 4)) << 32 | word_at(xfer.buffer);
    HVFS_SOCK_TRACE(4, "***  Sent ACK (%llu) at %s\n", static_cast<unsigned long long>(acked), time_text(now));
    xfer.state = HVFS_XFER_DONE;
}

// Resumes at the current state, as send_step does. Here HANDSHAKE sends the marker and SENDING
// sends the acknowledgement.
void recv_step(hvfs_sockutl_xfer &xfer) {
    switch (xfer.state) {
    case HVFS_XFER_START:
        return recv_start(xfer);
    case HVFS_XFER_HANDSHAKE:
        if (!recv_send_handshake(xfer)) return;
        [[fallthrough]];
    case HVFS_XFER_RECEIVING:
        if (!recv_data(xfer)) return;
        [[fallthrough]];
    case HVFS_XFER_SENDING:
        return recv_send_ack(xfer);
    default:
        return;
    }
}

// Checks the fields a caller can set before any step runs. A negative socket, for example, makes
// every step return TBS_ST_INVALID_ARG.
bool usable(const hvfs_sockutl_xfer *xfer) {
    return xfer != nullptr && xfer->buffer_size >= HVFS_XFER_BUFSIZE_MIN && xfer->buffer != nullptr &&
           xfer->socket >= 0 && xfer->local_pname != nullptr && xfer->local_pname[0] != '\0';
}

/* One step: the checks, the step, and what it reports. */
tbs_status_t run_step(hvfs_sockutl_xfer *xfer, void (*step)(hvfs_sockutl_xfer &), int *event, ks_uint64_t *count) {
    // An object that is not usable is reported as FAILED with a count of 0.
    if (!usable(xfer)) {
        *event = HVFS_XFER_FAILED;
        *count = 0;
        return TBS_ST_INVALID_ARG;
    }
    *event = xfer->state;
    *count = xfer->transferred;
    // Stepping a finished transfer is an invalid argument. A failed one returns TBS_ST_FAILED and
    // is not stepped again.
    if (xfer->state == HVFS_XFER_DONE) return TBS_ST_INVALID_ARG;
    if (xfer->state == HVFS_XFER_FAILED) return TBS_ST_FAILED;
    step(*xfer);
    *event = xfer->state;
    *count = xfer->transferred;
    // A failure recorded with error 0 returns TBS_ST_OK, so the caller sees it only in the event.
    return xfer->state == HVFS_XFER_FAILED && xfer->error != 0 ? tbs_errno2status(xfer->error) : TBS_ST_OK;
}

/* A blocking form: the steps run to the end on the blocking socket. 0 or the error number. */
int run_whole(int sock, const char *local_pname, bool sending, bool until_end, bool handshake, ks_uint64_t expected,
              ks_uint64_t *count) {
    *count = 0;
    hvfs_sockutl_xfer_t *xfer = nullptr;
    // The arguments are checked before anything is allocated.
    if (local_pname == nullptr || local_pname[0] == '\0' || sock < 0) return EINVAL;
    // The nonblocking flag is set, so yield never ends a step early. whole then makes each socket
    // call wait, so each step runs its phase to the end. Any non-OK status from the allocation is
    // returned as ENOMEM.
    if (hvfs_sockutl_xfer_allocate(sock, local_pname, until_end, 1, handshake, expected, kWholeBuffer, &xfer) !=
        TBS_ST_OK) {
        return ENOMEM;
    }
    xfer->whole = true;
    // Steps run until DONE or FAILED. The second function hard-closes the socket and frees the
    // object.
    pfm::barrier_rethrow(
        [&] {
            while (xfer->state != HVFS_XFER_DONE && xfer->state != HVFS_XFER_FAILED) {
                (sending ? send_step : recv_step)(*xfer);
            }
        },
        [&](tbs_status_t) {
            hvfs_sockutl_hard_close(sock, 0);
            hvfs_sockutl_xfer_free(xfer);
        });
    *count = xfer->transferred;
    // DONE gives 0. FAILED gives the recorded error, which a blocking form sets nonzero even for a
    // size mismatch.
    const int error = xfer->state == HVFS_XFER_DONE ? 0 : xfer->error;
    // Only a successful receive calls the hard close here, with 1. The sender leaves its socket to
    // the caller.
    if (error == 0 && !sending) hvfs_sockutl_hard_close(sock, 1);
    hvfs_sockutl_xfer_free(xfer);
    return error;
}

}  // namespace

// Rejects a missing out pointer and any buffer below HVFS_XFER_BUFSIZE_MIN. to_receive is the
// receiver's expected length; the sender later overwrites it with the acknowledgement size.
extern "C" tbs_status_t hvfs_sockutl_xfer_allocate(int sock, const char *local_pname, int until_end, int nonblocking,
                                                   int handshake, ks_uint64_t to_receive, int buffer_size,
                                                   hvfs_sockutl_xfer_t **out) {
    if (out == nullptr) return TBS_ST_INVALID_ARG;
    *out = nullptr;
    if (buffer_size < HVFS_XFER_BUFSIZE_MIN) return TBS_ST_INVALID_ARG;
    // Value-initialization zeroes every field, including whole, error and marker_done.
    auto *xfer = new (std::nothrow) hvfs_sockutl_xfer{};
    if (xfer == nullptr) return TBS_ST_NO_MEMORY;
    xfer->buffer = new (std::nothrow) unsigned char[static_cast<std::size_t>(buffer_size)];
    if (xfer->buffer == nullptr) {
        delete xfer;
        return TBS_ST_NO_MEMORY;
    }
    xfer->state = HVFS_XFER_START;
    xfer->socket = sock;
    xfer->local_pname = local_pname;
    xfer->buffer_size = buffer_size;
    xfer->until_end = until_end != 0;
    xfer->nonblocking = nonblocking != 0;
    xfer->handshake = handshake != 0;
    xfer->to_receive = to_receive;
    // fd starts at -1, so fail and hvfs_sockutl_xfer_free do not close descriptor 0.
    xfer->fd = -1;
    xfer->marker_pending = true;
    *out = xfer;
    return TBS_ST_OK;
}

// Closes an open file and frees the buffer. The socket is left alone. A null object is accepted.
extern "C" tbs_status_t hvfs_sockutl_xfer_free(hvfs_sockutl_xfer_t *xfer) {
    if (xfer == nullptr) return TBS_ST_OK;
    if (xfer->fd >= 0) close(xfer->fd);
    delete[] xfer->buffer;
    delete xfer;
    return TBS_ST_OK;
}

// A null object reads as FAILED with a count of 0.
extern "C" int hvfs_sockutl_xfer_get_state(const hvfs_sockutl_xfer_t *xfer, ks_uint64_t *count) {
    *count = xfer != nullptr ? xfer->transferred : 0;
    return xfer != nullptr ? xfer->state : HVFS_XFER_FAILED;
}

// The socket can be replaced only before the first step, while the state is still START.
extern "C" tbs_status_t hvfs_sockutl_xfer_set_socket(hvfs_sockutl_xfer_t *xfer, int sock) {
    if (xfer == nullptr || xfer->state != HVFS_XFER_START) return TBS_ST_INVALID_ARG;
    xfer->socket = sock;
    return TBS_ST_OK;
}

// Runs one sender step through the common checks in run_step.
extern "C" tbs_status_t hvfs_sockutl_sendfile_nonblock(hvfs_sockutl_xfer_t *xfer, int *event, ks_uint64_t *count) {
    return run_step(xfer, send_step, event, count);
}

// Runs one receiver step through the common checks in run_step.
extern "C" tbs_status_t hvfs_sockutl_recvfile_nonblock(hvfs_sockutl_xfer_t *xfer, int *event, ks_uint64_t *count) {
    return run_step(xfer, recv_step, event, count);
}

// The expected length is passed as 0, because the sender never reads to_receive before replacing
// it.
extern "C" int hvfs_sockutl_sendfile(int sock, const char *local_pname, int half_close, int wait_handshake,
                                     ks_uint64_t *count) {
    return run_whole(sock, local_pname, true, half_close != 0, wait_handshake != 0, 0, count);
}

// until_end set means the data ends at the sender's half-close, so expected is not checked then.
extern "C" int hvfs_sockutl_recvfile(int sock, const char *local_pname, int until_end, ks_uint64_t expected,
                                     int send_handshake, ks_uint64_t *count) {
    return run_whole(sock, local_pname, false, until_end != 0, send_handshake != 0, expected, count);
}
