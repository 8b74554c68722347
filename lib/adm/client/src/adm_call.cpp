// The calling discipline shared by every administration procedure.
#include "adm_call.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "adm_internal.h"
#include "rpcrtlib/err_routine.h"

namespace admx {
namespace {

// Status given to the error routine when a handle has no client.
constexpr int kNoClient = 16;

struct timeval timeout = {300, 0};
CLIENT *opened = nullptr;

}  // namespace

struct timeval call_timeout() { return timeout; }
void set_call_timeout(struct timeval value) { timeout = value; }
CLIENT *last_opened() { return opened; }
void set_last_opened(CLIENT *client) { opened = client; }

bool Call::run(xdrproc_t in_proc, void *in, xdrproc_t out_proc, void *out, size_t out_size) {
    for (;;) {
        int rpc_status = kNoClient;
        if (client_ == nullptr) {
            const std::string text = std::string(name_) + ":Client Handle=(nil)!";
            if (opened != nullptr) {
                ks_clnt_perror(opened, text.c_str());
            } else {
                std::perror(text.c_str());
            }
        } else {
            rpc_status = ks_clnt_call(client_, procedure_, in_proc, in, out_proc, out, timeout);
            if (rpc_status == KS_RPC_SUCCESS) {
                if (errors_ == Errors::retry) {
                    err_routine_reset();
                }
                return true;
            }
            if (rpc_status != KS_RPC_PROCUNAVAIL) {
                ks_clnt_perror(client_, (std::string(name_) + "_V1").c_str());
            }
            // What a failed decode left in the reply.
            ks_clnt_freeres(client_, out_proc, out);
            std::memset(out, 0, out_size);
        }
        // The routine recognises the repeats of one call by this status word.
        status_ = rpc_status;
        const int verdict = errors_ == Errors::once ? adm_rpc_no_retry(client_, procedure_, &status_, 4)
                                                    : err_routine(client_, procedure_, &status_, 4);
        if (verdict == -1) {
            return false;
        }
        // A repeat over a connection the server closed could never reach it.
        if ((rpc_status == KS_RPC_CANTSEND || rpc_status == KS_RPC_CANTRECV) && handle_ != nullptr &&
            handle_->host != nullptr && connect(handle_, handle_->host)) {
            client_ = handle_->client;
        }
    }
}

void Call::check_chars(const char *text, u_int length, uint64_t announced) {
    // Room for the text and, unless it ends in one, its NUL.
    const bool ends_in_nul = length > 0 && text != nullptr && text[length - 1] == '\0';
    if (uint64_t{length} + (ends_in_nul ? 0 : 1) > announced) {
        refused_ = true;
    }
}

void Call::check_string(const char *text, uint64_t announced) {
    if (text != nullptr && std::strlen(text) + 1 > announced) {
        refused_ = true;
    }
}

tbs_status_t Call::finish(tbs_status_t *status, xdrproc_t out_proc, void *out) {
    const tbs_status_t result = refused_ ? TBS_ST_NAME_TOO_LONG : *status;
    *status = TBS_ST_OK;
    ks_clnt_freeres(client_ != nullptr ? client_ : opened, out_proc, out);
    return result;
}

bool_t header(XDR *x, long *word) {
    if (!ks_xdr_long(x, word)) {
        return 0;
    }
    return ks_xdr_getop(x) != KS_XDR_DECODE || (*word & 0xFF) == 0;
}

bool_t handle_slot(XDR *x, adm_handle_t **slot) {
    const int op = ks_xdr_getop(x);
    if (op == KS_XDR_FREE) {
        return 1;
    }
    bool_t present = *slot != nullptr;
    if (!xdr_bool(x, &present)) {
        return 0;
    }
    if (op == KS_XDR_DECODE) {
        *slot = nullptr;
    }
    return 1;
}

bool_t chars(XDR *x, char **text, u_int length, u_int max) {
    const int op = ks_xdr_getop(x);
    if (op == KS_XDR_FREE) {
        // Characters own nothing: the block is released whatever count it was decoded with.
        std::free(*text);
        *text = nullptr;
        return 1;
    }
    u_int count = op == KS_XDR_DECODE ? 0 : length;
    if (op == KS_XDR_ENCODE) {
        if (count > max || (count > 0 && *text == nullptr)) {
            return 0;
        }
        // The runtime's character encoder stores each character back: encode from a copy, so
        // that a caller's constant text is never written.
        std::string copy(*text != nullptr ? *text : "", count);
        char *bytes = copy.data();
        return xdr_array(x, &bytes, &count, max, 1, proc(xdr_char));
    }
    if (!xdr_array(x, text, &count, max, 1, proc(xdr_char)) || count != length) {
        std::free(*text);
        *text = nullptr;
        return 0;
    }
    return 1;
}

void copy_chars(char *out, const char *text, u_int length) {
    // No text (a failed call's reply): the caller's buffer is left as it was.
    if (out == nullptr || text == nullptr) {
        return;
    }
    std::memcpy(out, text, length);
    if (length == 0 || text[length - 1] != '\0') {
        out[length] = '\0';
    }
}

void copy_string(char *out, const char *text) {
    if (out != nullptr && text != nullptr) {
        std::strcpy(out, text);
    }
}

}  // namespace admx

extern "C" int adm_rpc_no_retry(CLIENT * /*client*/, u_int /*procedure*/, tbs_status_t *status, int /*flags*/) {
    *status = *status == KS_RPC_PROCUNAVAIL ? TBS_ST_VERSION_MISMATCH : TBS_ST_COMM_FAILURE;
    return -1;
}
