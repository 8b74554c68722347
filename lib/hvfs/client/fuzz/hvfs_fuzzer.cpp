// Decodes arbitrary bytes with one file-server record decoder, chosen by the first byte
// among every request and reply record of the protocol declaration (the stand-in's request
// decoders and the client's reply decoders), releasing what it got; or hands them, as what
// arrives on a connection, to the bulk stream's receiver or to its sender reading the
// acknowledgement.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fsrvclilib/hvfs.h"
#include "hvtest/fuzz_decode.h"

namespace {

template <class Record>
void decode(bool_t (*decoder)(XDR *, Record *), const uint8_t *data, size_t size) {
    hvtest::fuzz_decode(decoder, data, size, [](xdrproc_t proc, void *record) { xdr_free(proc, record); });
}

/* The bytes waiting on one end of a connection whose other end has ended sending; the
 * stream routine runs on the other end. */
template <class Run>
void over_connection(const uint8_t *data, size_t size, Run run) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    if (size > 0 && send(ends[0], data, size, 0) != static_cast<ssize_t>(size)) size = 0;
    shutdown(ends[0], SHUT_WR);
    run(ends[1]);
    close(ends[0]);
    close(ends[1]);
}

std::string scratch(const char *leaf) {
    return std::string(P_tmpdir) + "/hvfs_fuzz_" + std::to_string(getpid()) + "_" + leaf;
}

/* The first byte picks exact-size (with the second as the size) or until-end mode. */
void receive_stream(const uint8_t *data, size_t size) {
    if (size < 2) return;
    const std::string path = scratch("recv");
    over_connection(data + 2, size - 2, [&](int sock) {
        ks_uint64_t count = 0;
        (void)hvfs_sockutl_recvfile(sock, path.c_str(), data[0] & 1, data[1], 0, &count);
    });
    unlink(path.c_str());
}

/* An empty file sent; the bytes are the acknowledgement that comes back. */
void read_acknowledgement(const uint8_t *data, size_t size) {
    const std::string path = scratch("send");
    if (FILE *file = std::fopen(path.c_str(), "wb")) std::fclose(file);
    over_connection(data, size, [&](int sock) {
        ks_uint64_t count = 0;
        (void)hvfs_sockutl_sendfile(sock, path.c_str(), 0, 0, &count);
    });
    unlink(path.c_str());
}

using Decoder = void (*)(const uint8_t *, size_t);

#define HVFS_REQ_DECODER(record) \
    [](const uint8_t *data, size_t size) { decode(xdr_hvfs_##record##_req_t, data, size); },
#define HVFS_REPLY_DECODER(record) \
    [](const uint8_t *data, size_t size) { decode(xdr_hvfs_##record##_reply_t, data, size); },
constexpr Decoder kDecoders[] = {HVFS_REQUESTS(HVFS_REQ_DECODER) HVFS_REPLIES(HVFS_REPLY_DECODER) receive_stream,
                                  read_acknowledgement};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hvtest::fuzz_dispatch(kDecoders, data, size);
    return 0;
}
