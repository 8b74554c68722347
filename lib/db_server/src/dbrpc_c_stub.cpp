// The call frame of every procedure: stub, hooks, error reports, the "dbrpc" catalog, the
// default client and the call time-out.
#include <cerrno>
#include <cstdio>
#include <string>

#include "db_credmap_internal.h"
#include "db_procs_internal.h"
#include "dbrpc_internal.h"
#include "dbwirelib/dbrpc.h"
#include "dbx_frame.h"
#include "kssvclib/pfm.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_msg.h"

#ifndef DBWIRELIB_VERSION
// Used when the build defines no version; dbwirelib_print_verid prints this text.
#define DBWIRELIB_VERSION "0.0.0"
#endif

namespace {

// Message texts of the catalog, matched by position with kNumbers.
constexpr const char *kTexts[] = {
    "Accept failed: %s\n",
    "db_server: [-d]\n",
    "Socket failed: %s\n",
    "Bind failed: %s\n",
    "Getsockname failed: %s\n",
    "Listen failed: %s\n",
    "rt_handle_fd failed\n",
    "rt_handle_fdset failed\n",
    "rt_sched of client_connect_timeout failed \n",
    "Unable to contact locd server on host %s\n",
    "Unable to contact db server on host %s\n",
    "Call %s to db server on host %s failed (st == %d)\n",
    "Invalid dbh (%d) from remote caller: %s\n",
    "Cannot handle config rec for V1.1 client: %s\n",
    "Vob database needs recovery, use \"recovervob.32.sh\" script.\n",
    "Vob database does not need recovery.\n",
    "Operation not supported for V1.1 client: \"%s\"\n",
    "Operation not supported for V2.0 client: \"%s\"\n",
    "Cannot fetch database statistics.\n",
    "Deadman TCP connection timeout. Client not heard from for along time.\n",
    "VOB database schema version: %d\n",
    "Error sending idle message to locd server: %s\n",
    "DB server connect from %s\n",
    "Unable to map the local credentials to the remote credentials: %s\n",
    "VOB database schema versions: %s\n",
    "Unable to map the remote credentials to the local credentials: %s\n",
};
// The number of the text at the same index in kTexts; the static_assert below keeps the two arrays
// the same length.
constexpr unsigned short kNumbers[] = {1,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                       15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
static_assert(std::size(kTexts) == std::size(kNumbers));

// The entry count is taken from kTexts, so it follows any added text. The error log and
// _dbrpc_db_server_msg_table_adr hand this table out.
constexpr imsg_msg_table_t kCatalog = {"db_server_lib", "dbrpc", 62, static_cast<unsigned short>(std::size(kTexts)),
                                       kTexts, kNumbers};

// The RPC status of a call made without a client.
constexpr int kNoClient = 16;

// With this status, dbrpc_clnt_perror prints nothing, and dbrpc_c_stub_exit_error reports
// DB_INCOMPATIBLE instead of marking connections broken.
constexpr int kRpcProcedureUnavailable = 10;

std::mutex g_state_lock;
// Starts at one hour (3600 s) until dbrpc_change_timeout replaces it.
struct timeval g_timeout = {3600, 0};
// Set by dbrpc_open_transport and cleared when dbrpc_close_transport destroys it. The release,
// free-result, retry and error-report paths fall back on it when no client is given.
CLIENT *g_default_client = nullptr;
db_connection_t *g_connections = nullptr;

// Runs one procedure on the client; reports what fails.
int stub(u_int procedure, const char *wrapper, const char *name, CLIENT *client, void *over, xdrproc_t over_proc,
         void *back, xdrproc_t back_proc) {
    // Without a client nothing is sent: the wrapper's name is reported and kNoClient is returned,
    // which Frame::call treats as a failed call.
    if (client == nullptr) {
        const std::string text = std::string(wrapper) + ":Client Handle=(nil)!";
        dbrpc_clnt_perror(0, 0, nullptr, text.c_str());
        return kNoClient;
    }
    // call_timeout copies the time-out under the lock, so the lock is not held while the call
    // waits.
    const int rpc = ks_clnt_call(client, procedure, over_proc, over, back_proc, back, dbx::call_timeout());
    if (rpc != KS_RPC_SUCCESS) {
        // RPC failures are reported under the procedure name with "_V3" added, for example
        // "db_x_V3".
        const std::string text = std::string(name) + "_V3";
        dbrpc_clnt_perror(procedure, rpc, client, text.c_str());
    }
    return rpc;
}

}  // namespace

namespace dbx {

// These return references so that the tests and the library touch the same variables. Unlike
// call_timeout and current_default_client, they take no lock, so callers must hold state_lock
// themselves.
db_connection_t *&connection_list() { return g_connections; }
CLIENT *&default_client() { return g_default_client; }
struct timeval call_timeout() {
    std::lock_guard lock(g_state_lock);
    return g_timeout;
}
std::mutex &state_lock() { return g_state_lock; }
CLIENT *current_default_client() {
    std::lock_guard lock(g_state_lock);
    return g_default_client;
}

// Null when the handle or its connection is null; release_reply then frees with the decoder alone.
CLIENT *client_of(db_db_h_t dbh) {
    return dbh != nullptr && dbh->connection != nullptr ? dbh->connection->client : nullptr;
}

// The before hook calls pfm_inhibit, and every path after it reaches dbrpc_c_stub_exit_after,
// either directly or through dbrpc_c_stub_exit_error, which calls pfm_enable again.
bool Frame::call(void *over, xdrproc_t over_proc, void *back, xdrproc_t back_proc) {
    dbrpc_c_stub_exit_before(procedure_, over, back, &status_);
    const int rpc = stub(procedure_, wrapper_, name_, client_, over, over_proc, back, back_proc);
    if (rpc != KS_RPC_SUCCESS) {
        // A reply that failed to decode may have allocated part of the record.
        release(back, back_proc);
        dbrpc_c_stub_exit_error(client_, procedure_, rpc, &status_);
        return false;
    }
    // The after hook maps identities in the reply. When that fails, the status is DB_ERROR and the
    // partly mapped record is released.
    if (dbrpc_c_stub_exit_after(procedure_, over, back, &status_) != 0) {
        release(back, back_proc);
        return false;
    }
    return true;
}

db_status_t Frame::finish(db_status_t *reply_status, void *back, xdrproc_t back_proc) {
    // A fault recorded while handing results over wins over the server's status. The reply's
    // status field is zeroed before the record is released.
    status_ = fault_ != DB_OK ? fault_ : *reply_status;
    *reply_status = DB_OK;
    release(back, back_proc);
    return status_;
}

// Later faults are dropped: DB_NAME_TOO_LONG followed by DB_ERROR reports DB_NAME_TOO_LONG.
void Frame::fault(db_status_t status) {
    if (fault_ == DB_OK) {
        fault_ = status;
    }
}

// Logs a literal message through the dbrpc catalog, such as "db_x: reply array of 5 entries does
// not fit (3)", then faults with DB_ERROR.
void Frame::array_fault(const char *what, u_int entries, long room) {
    tbs_log_int_error("dbrpc", &kCatalog, IMSG_LITERAL, __FILE__, __LINE__, 0,
                      "%s: reply %s of %u entries does not fit (%ld)\n", name_, what, entries, room);
    fault(DB_ERROR);
}

void release_reply(CLIENT *client, void *back, xdrproc_t back_proc) {
    // The decoder's free mode is used both when there is no client and when the client's
    // free-result returns false.
    if (client == nullptr || !ks_clnt_freeres(client, back_proc, back)) {
        xdr_ez_free(back_proc, back, 0);
    }
}

void Frame::release(void *back, xdrproc_t back_proc) {
    // A frame without a client of its own releases through the default client, which is read under
    // the lock.
    release_reply(client_ != nullptr ? client_ : dbx::current_default_client(), back, back_proc);
}

void give_string(Frame &frame, char *out, long size, const char *text) {
    // A null buffer or null text hands nothing over and records no fault.
    if (out == nullptr || text == nullptr) {
        return;
    }
    // A size of 0 or less counts as too small, and so does a non-zero return from strutl_cpy_buf.
    if (size <= 0 || strutl_cpy_buf(static_cast<size_t>(size), out, text) != 0) {
        frame.fault(DB_NAME_TOO_LONG);
    }
}

}  // namespace dbx

extern "C" {

const imsg_msg_table_t *_dbrpc_db_server_msg_table_adr(void) { return &kCatalog; }

void dbwirelib_print_verid(void) {
    // The library name is padded to 33 columns, followed by the version and the build date.
    imsg_print(IMSG_PLAIN, &kCatalog, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "dbwirelib", DBWIRELIB_VERSION, __DATE__);
}

// A program or version of 0 selects DB_PROGRAM or DB_VERSION. TCP is tried first, and UDP only
// when TCP creation fails.
CLIENT *dbrpc_open_transport(const char *host, u_int program, u_int version) {
    if (host == nullptr) {
        std::fputs("dbrpc_open_transport(): servername (nil)!\n", stderr);
        return nullptr;
    }
    const u_int wanted_program = program == 0 ? DB_PROGRAM : program;
    const u_int wanted_version = version == 0 ? DB_VERSION : version;
    CLIENT *client = ks_clnt_create(host, wanted_program, wanted_version, "tcp");
    if (client == nullptr) {
        client = ks_clnt_create(host, wanted_program, wanted_version, "udp");
    }
    if (client == nullptr) {
        ks_clnt_pcreateerror("DBRPC");
        return nullptr;
    }
    // Each successful open becomes the default client that later calls without a client fall back
    // on.
    std::lock_guard lock(g_state_lock);
    g_default_client = client;
    return client;
}

// A null client closes the default one. The default is cleared under the lock, but the client is
// destroyed after the lock is released.
void dbrpc_close_transport(CLIENT *client) {
    CLIENT *target = nullptr;
    {
        std::lock_guard lock(g_state_lock);
        target = client != nullptr ? client : g_default_client;
        // Closing an explicit client that is also the default clears the default too, so later
        // fallbacks do not reach the destroyed client.
        if (target != nullptr && target == g_default_client) {
            g_default_client = nullptr;
        }
    }
    if (target != nullptr) {
        ks_clnt_destroy(target);
    }
}

bool_t dbrpc_free_result(CLIENT *client, xdrproc_t decoder, void *result) {
    // A null client means the default; the result of ks_clnt_freeres is returned as it is.
    return ks_clnt_freeres(client != nullptr ? client : dbx::current_default_client(), decoder, result);
}

// Sets the process-wide time-out that every later call passes, and also the client's own setting.
// With a null client the default client gets it. Always returns 1.
int dbrpc_change_timeout(CLIENT *client, long seconds, long microseconds) {
    struct timeval value = {seconds, microseconds};
    CLIENT *target = client;
    {
        std::lock_guard lock(g_state_lock);
        g_timeout = value;
        if (target == nullptr) {
            target = g_default_client;
        }
    }
    if (target != nullptr) {
        // Applied outside the lock; the result of ks_clnt_control is not checked.
        ks_clnt_control(target, KS_CLSET_TIMEOUT, &value);
    }
    return 1;
}

// The retry time-out is set on the client only and is not kept process-wide. Nothing happens when
// there is no client. Always returns 1.
int dbrpc_change_retry_timeout(CLIENT *client, long seconds, long microseconds) {
    CLIENT *target = client != nullptr ? client : dbx::current_default_client();
    if (target != nullptr) {
        struct timeval value = {seconds, microseconds};
        ks_clnt_control(target, KS_CLSET_RETRY_TIMEOUT, &value);
    }
    return 1;
}

// The matching pfm_enable is in dbrpc_c_stub_exit_after, which every outcome of Frame::call
// reaches.
int dbrpc_c_stub_exit_before(u_int, void *, void *, db_status_t *) {
    pfm_inhibit();
    return 0;
}

// With null args or result this only re-enables and returns 0; the error path relies on that.
int dbrpc_c_stub_exit_after(u_int procedure, void *args, void *result, db_status_t *status) {
    pfm_enable();
    // Identity mapping: identities in the reply come back in the server host's form
    // (db_credmap.cpp).
    if (args != nullptr && result != nullptr && !dbx::map_results_to_local(procedure, args, result)) {
        *status = DB_ERROR;
        return 1;
    }
    return 0;
}

// Returns -1 in both branches; the status left in *status is what the wrapper reports.
int dbrpc_c_stub_exit_error(CLIENT *client, u_int procedure, int rpc_status, db_status_t *status) {
    // A missing procedure leaves connections usable and reports DB_INCOMPATIBLE.
    if (rpc_status == kRpcProcedureUnavailable) {
        dbrpc_c_stub_exit_after(procedure, nullptr, nullptr, status);
        *status = DB_INCOMPATIBLE;
        return -1;
    }
    {
        std::lock_guard lock(g_state_lock);
        // Every listed connection whose client matches is marked broken, not only the one that
        // made the call.
        for (db_connection_t *connection = g_connections; connection != nullptr; connection = connection->next) {
            if (connection->client == client) {
                connection->broken = 1;
            }
        }
    }
    // Called with null args and result so that it only re-enables; the status it could set is
    // overwritten next.
    dbrpc_c_stub_exit_after(procedure, nullptr, nullptr, status);
    *status = DB_COMM_FAILURE;
    return -1;
}

// Without a client, the default client reports, or perror when there is none. A missing procedure,
// and any procedure for which dbx::not_printed is true, prints nothing. Always returns 1.
int dbrpc_clnt_perror(u_int procedure, int rpc_status, CLIENT *client, const char *text) {
    if (client == nullptr) {
        if (CLIENT *fallback = dbx::current_default_client(); fallback != nullptr) {
            ks_clnt_perror(fallback, text);
        } else {
            std::perror(text);
        }
        return 1;
    }
    if (rpc_status != kRpcProcedureUnavailable && !dbx::not_printed(procedure)) {
        ks_clnt_perror(client, text);
    }
    return 1;
}

}  // extern "C"
