/* Clients of the sample program for the framework's tests, as a library under test would
 * make them, and its registrations with the broker. */
#ifndef STANDIN_TESTS_SAMPLE_CLIENT_H
#define STANDIN_TESTS_SAMPLE_CLIENT_H

#include <sys/time.h>

#include <cstdint>
#include <string>

#include "kssvclib/ks_rpc.h"
#include "standin/protocol.h"
#include "tbssvclib/tbs_ids.h"
#include "xdrlib/locd.h"

namespace standin {

// Default timeout for the sample calls: 60 seconds, no microseconds.
constexpr struct timeval kSampleTimeout = {60, 0};

/* Finds the sample program on a host through the broker. */
inline tbs_status_t find_sample(const std::string &host, ks_sockaddr_storage_t *out) {
    locd_handle_t handle = nullptr;
    // A broker failure, for example for a host name it does not know, is returned as it is and
    // *out is left untouched.
    tbs_status_t status = locd_get_handle(host.c_str(), &handle);
    if (status != TBS_ST_OK) {
        return status;
    }
    // TCP only. A registration on another transport is not found here.
    const locd_server_spec_t spec = {SAMPLE_PROGRAM, SAMPLE_VERSION, LOCD_TRANSPORT_TCP};
    locd_server_addrs_t addrs{};
    status = locd_find_server(handle, &spec, nullptr, "", &addrs);
    locd_free_handle(handle);
    if (status == TBS_ST_OK) {
        // Success with an empty list becomes TBS_ST_NOT_FOUND. Callers then get one status both
        // for an unknown host and for a known host with nothing registered.
        if (addrs.count == 0) {
            return TBS_ST_NOT_FOUND;
        }
        *out = addrs.addrs[0];
    }
    return status;
}

// Result of one echo. rpc and status stay -1, and text stays empty, unless the call succeeds.
struct EchoReply {
    int rpc = -1;
    std::int32_t status = -1;
    std::string text;
};

/* A client of the sample program, as a library under test would make one. */
class SampleClient {
public:
    // client_ stays null when the connection cannot be made; connected() reports that. socket_
    // receives the descriptor of the connection.
    explicit SampleClient(const ks_sockaddr_storage_t &address) {
        client_ = sysutl_clnttcp_create_ext(&address, SAMPLE_PROGRAM, SAMPLE_VERSION, &socket_, 0, 0);
    }
    ~SampleClient() {
        if (client_ != nullptr) {
            ks_clnt_destroy(client_);
        }
    }
    bool connected() const { return client_ != nullptr; }

    EchoReply echo(const std::string &text, struct timeval timeout = kSampleTimeout) {
        sample_echo_args_t args{const_cast<char *>(text.c_str())};
        sample_echo_res_t result{};
        EchoReply reply;
        // The RPC status decides whether the result is read. On a failed call, status and text
        // keep their defaults.
        reply.rpc = ks_clnt_call(client_, SAMPLE_ECHO, reinterpret_cast<xdrproc_t>(xdr_sample_echo_args), &args,
                                 reinterpret_cast<xdrproc_t>(xdr_sample_echo_res), &result, timeout);
        if (reply.rpc == KS_RPC_SUCCESS) {
            reply.status = result.status;
            // A null text becomes an empty string. The copy is made before the decoded result is
            // freed.
            reply.text = result.text != nullptr ? result.text : "";
            ks_clnt_freeres(client_, reinterpret_cast<xdrproc_t>(xdr_sample_echo_res), &result);
        }
        return reply;
    }

    // Returns the RPC status. The result's status and sum are only meaningful when that status is
    // KS_RPC_SUCCESS.
    int add(std::int32_t a, std::int32_t b, sample_add_res_t *result) {
        sample_add_args_t args{a, b};
        return ks_clnt_call(client_, SAMPLE_ADD, reinterpret_cast<xdrproc_t>(xdr_sample_add_args), &args,
                            reinterpret_cast<xdrproc_t>(xdr_sample_add_res), result, kSampleTimeout);
    }

private:
    CLIENT *client_ = nullptr;
    int socket_ = -1;
};

/* The sample program's registrations on a host with the uuid and path. */
inline u_int count_registrations(const std::string &host, const tbs_uuid_t &uuid, const char *path) {
    locd_handle_t handle = nullptr;
    if (locd_get_handle(host.c_str(), &handle) != TBS_ST_OK) {
        return 0;
    }
    locd_server_list_t list{};
    // Counts only the sample program's entries matching this uuid and path.
    const tbs_status_t status = locd_list_matching_servers(handle, SAMPLE_PROGRAM, SAMPLE_VERSION, -1, 0, &uuid,
                                                           path, 0, &list);
    locd_free_handle(handle);
    // Any listing failure counts as zero. The list, zero-initialised above, is destroyed in every
    // case.
    const u_int count = status == TBS_ST_OK ? list.count : 0;
    locd_destroy_server_entry_list(&list);
    return count;
}

}  // namespace standin

#endif
