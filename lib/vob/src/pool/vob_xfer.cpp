// Container transfer through the file server: handle reuse, the retries of a busy server
// with their pauses, and the temporary local file of a receive.
#include "vobstorlib/vob_xfer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fsrvclilib/hvfs.h"
#include "kssvclib/clock.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "ntcompatlib/ntregy_param.h"
#include "pool_internal.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/tsop.h"

using pool_mod::pool_xfer_retry_pause_ms;

namespace {

// Tag under which every transfer error message in this file is printed.
constexpr const char *kTag = "vob/tsop";
constexpr int kMsgCantTransfer = 17;
constexpr int kRetryParam = 33;
constexpr int kDefaultRetries = 22;
constexpr int kNoWaitRetries = 60;
constexpr long kNoWaitPauseMs = 500;
constexpr const char *kTmpPrefix = "vobxfer";

// A value of -1 means the limit has not been read yet; pool_xfer_reload_settings_for_tests puts it
// back to -1 so the next transfer reads the parameter again.
int loaded_limit = -1; /* the retry limit once read; process-wide, like all library state */

/* The retry limit, read on the first transfer of the process. */
int retry_limit() {
    if (loaded_limit < 0) {
        int value = kDefaultRetries;
        // A failed parameter read or a negative value falls back to 22 retries. A value of 0 is
        // kept, and then the first busy reply becomes TBS_ST_COMM_FAILURE with no pause.
        if (ntregy_get_param(kRetryParam, sizeof value, &value, 0) != 0 || value < 0) value = kDefaultRetries;
        loaded_limit = value;
    }
    return loaded_limit;
}

/* How a transfer gets its handle and retries a busy server. */
struct Mode {
    // Mode{} is the default: the retry limit comes from retry_limit with randomized pauses, the
    // server is shared and no credentials are set.
    bool no_wait = false;  /* 60 retries 500 ms apart */
    bool unshared = false; /* an unshared server when the VOB layer grants one */
    const credutl_sid_credentials_t *credentials = nullptr; /* set on a new handle */
};

/* A handle for the transfer: the cached one while it still answers, else a new one. */
tbs_status_t get_handle(vob_vob_h_t vobh, hvfs_h_t **cached, const Mode &mode, hvfs_h_t **handle) {
    *handle = nullptr;
    // The cached handle is taken out of *cached before it is tested. If it does not answer it is
    // freed, and the caller's slot stays empty until transfer stores a working handle back.
    if (cached != nullptr && *cached != nullptr) {
        hvfs_h_t *held = *cached;
        *cached = nullptr;
        if (hvfs_contact(held, 1) == TBS_ST_OK) {
            *handle = held;
            return TBS_ST_OK;
        }
        hvfs_free_handle(held);
    }
    if (const tbs_status_t status = map_get_hvfsh(vobh, mode.unshared ? 1 : 0, handle); status != TBS_ST_OK) {
        return status;
    }
    // Credentials are applied only to a newly obtained handle; a cached handle that still answers
    // is reused as it is.
    if (mode.credentials != nullptr) return hvfs_handle_set_credentials(*handle, mode.credentials);
    return TBS_ST_OK;
}

/* The common body: a store or a retrieve (attempt), retried while the server is busy. */
template <class Transfer>
tbs_status_t transfer(vob_vob_h_t vobh, hvfs_h_t **cached, const Mode &mode, Transfer attempt) {
    hvfs_h_t *handle = nullptr;
    tbs_status_t status = get_handle(vobh, cached, mode, &handle);
    const int limit = mode.no_wait ? kNoWaitRetries : retry_limit();
    // Only TBS_ST_SERVER_BUSY repeats the attempt, and if get_handle failed the body never runs.
    // With a limit of 22 the attempt runs at most 23 times with 22 pauses; the busy reply at
    // retries == 22 becomes TBS_ST_COMM_FAILURE.
    for (int retries = 0; status == TBS_ST_OK;) {
        status = attempt(handle);
        if (status != TBS_ST_SERVER_BUSY) break;
        if (retries >= limit) {
            status = TBS_ST_COMM_FAILURE;
            break;
        }
        const long pause = mode.no_wait ? kNoWaitPauseMs : pool_xfer_retry_pause_ms(retries, std::rand());
        // Splits the pause in milliseconds into whole seconds and the remainder times 1000; for
        // example, 1750 ms is passed as 1 and 750000.
        ks_clock_wait(static_cast<time_t>(pause / 1000), (pause % 1000) * 1000);
        ++retries;
        // Resets the status so the loop condition lets the next attempt run.
        status = TBS_ST_OK;
    }
    // On success the handle goes back into the caller's cache slot for the next transfer, or is
    // freed when the caller gave no slot.
    if (status == TBS_ST_OK) {
        if (cached != nullptr) {
            *cached = handle;
        } else {
            hvfs_free_handle(handle);
        }
        return TBS_ST_OK;
    }
    hvfs_free_handle(handle);
    // TBS_ST_NOT_FOUND is returned without a message; every other failure prints text 17 with the
    // error string.
    if (status != TBS_ST_NOT_FOUND) {
        imsg_print_shared(IMSG_ERROR, kTag, _tsop_vob_msg_table_adr(), kMsgCantTransfer, tbs_strerror(status));
    }
    if (cached != nullptr) *cached = nullptr;
    return status;
}

tbs_status_t send_file(vob_vob_h_t vobh, const char *local_pname, const char *server_pname, hvfs_h_t **cached,
                       const Mode &mode) {
    if (vobh == nullptr || local_pname == nullptr || server_pname == nullptr) return TBS_ST_INVALID_ARG;
    tbs_fstat_db_t fstat{};
    int error = 0;
    // The local file is stat'ed following links, and the result travels with the store so the
    // server receives the file's attributes.
    if (tbs_get_fstat_db(local_pname, TBS_FSTAT_FOLLOW, &fstat, &error) != 0) {
        imsg_print_shared(IMSG_ERROR, kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, local_pname,
                          imsg_strerror(error));
        return tbs_errno2status(error);
    }
    return transfer(vobh, cached, mode,
                    [&](hvfs_h_t *handle) { return hvfs_store_file(handle, local_pname, server_pname, &fstat); });
}

tbs_status_t receive_file(vob_vob_h_t vobh, const char *server_pname, size_t size, char *buffer, hvfs_h_t **cached,
                          const Mode &mode) {
    if (vobh == nullptr || server_pname == nullptr || buffer == nullptr || size == 0) return TBS_ST_INVALID_ARG;
    // An empty buffer asks for a temporary local file. Its name is written into buffer, within
    // size bytes, and that is where the data lands.
    const bool temporary = buffer[0] == '\0';
    if (temporary) {
        /* Made 0600: the data stays the caller's until it moves it on. */
        FILE *file = fileutl_tmpfile_ext_binary(kTmpPrefix, nullptr, 0, buffer, size);
        if (file == nullptr) {
            imsg_print_shared(IMSG_ERROR, kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_CREATE, "TEMP<vobxfer>",
                              imsg_strerror(errno));
            // Clearing the name tells the caller that no file was made.
            buffer[0] = '\0';
            return TBS_ST_FAILED;
        }
        // Only the name is needed, so the stream is closed at once and hvfs_retrieve_file writes
        // to that path.
        std::fclose(file);
    }
    tbs_fstat_db_t fstat{};
    const tbs_status_t status = transfer(
        vobh, cached, mode, [&](hvfs_h_t *handle) { return hvfs_retrieve_file(handle, server_pname, buffer, &fstat); });
    // Only a temporary file made here is removed on failure, and its name is cleared; a file the
    // caller named is left in place.
    if (status != TBS_ST_OK && temporary) {
        unlink(buffer);
        buffer[0] = '\0';
    }
    return status;
}

}  // namespace

void pool_mod::pool_xfer_reload_settings_for_tests() { loaded_limit = -1; }

// Turns the retry count into a pause in milliseconds. A negative random draw is folded to a
// non-negative one (-1 becomes 0, -5 becomes 4). Retries 0 to 9 take the table value minus 240
// plus draw % 500, so retry 0 gives 10 to 509 ms and retry 9 gives 1760 to 2259 ms. Any later
// retry gives 3510 to 4509 ms.
long pool_mod::pool_xfer_retry_pause_ms(int retry, int random) {
    static constexpr long kTable[] = {250, 500, 500, 1000, 1000, 1000, 1000, 2000, 2000, 2000};
    const long draw = static_cast<long>(random < 0 ? -(random + 1) : random);
    if (retry >= 0 && retry < static_cast<int>(sizeof kTable / sizeof kTable[0])) return kTable[retry] - 240 + draw % 500;
    return 3510 + draw % 1000;
}

// The six public transfer calls differ only in the Mode they pass.
extern "C" tbs_status_t vob_xfer_sendfile(vob_vob_h_t vobh, const char *local_pname, const char *server_pname,
                                          hvfs_h_t **cached) {
    return send_file(vobh, local_pname, server_pname, cached, Mode{});
}

extern "C" tbs_status_t vob_xfer_recvfile(vob_vob_h_t vobh, const char *server_pname, size_t size, char *buffer,
                                          hvfs_h_t **cached) {
    return receive_file(vobh, server_pname, size, buffer, cached, Mode{});
}

// The no-wait variants retry a busy server up to 60 times, 500 ms apart, which adds up to at most
// 30 seconds of pauses.
extern "C" tbs_status_t vob_xfer_sendfile_nowait(vob_vob_h_t vobh, const char *local_pname, const char *server_pname,
                                                 const credutl_sid_credentials_t *credentials, hvfs_h_t **cached) {
    return send_file(vobh, local_pname, server_pname, cached, Mode{true, false, credentials});
}

extern "C" tbs_status_t vob_xfer_recvfile_nowait(vob_vob_h_t vobh, const char *server_pname, size_t size, char *buffer,
                                                 const credutl_sid_credentials_t *credentials, hvfs_h_t **cached) {
    return receive_file(vobh, server_pname, size, buffer, cached, Mode{true, false, credentials});
}

extern "C" tbs_status_t vob_xfer_sendfile_unshared(vob_vob_h_t vobh, const char *local_pname,
                                                   const char *server_pname, hvfs_h_t **cached) {
    return send_file(vobh, local_pname, server_pname, cached, Mode{false, true, nullptr});
}

extern "C" tbs_status_t vob_xfer_recvfile_unshared(vob_vob_h_t vobh, const char *server_pname, size_t size,
                                                   char *buffer, hvfs_h_t **cached) {
    return receive_file(vobh, server_pname, size, buffer, cached, Mode{false, true, nullptr});
}

// Takes a fresh shared handle on every call, with no cache and no retry on a busy server, and
// frees it whatever the result.
extern "C" tbs_status_t vob_xfer_get_fstat(vob_vob_h_t vobh, const char *server_pname, int flag,
                                           tbs_fstat_db_t *fstat) {
    if (vobh == nullptr || server_pname == nullptr || fstat == nullptr) return TBS_ST_INVALID_ARG;
    hvfs_h_t *handle = nullptr;
    if (const tbs_status_t status = map_get_hvfsh(vobh, 0, &handle); status != TBS_ST_OK) return status;
    const tbs_status_t status = hvfs_get_fstat(handle, server_pname, flag, fstat);
    hvfs_free_handle(handle);
    return status;
}
