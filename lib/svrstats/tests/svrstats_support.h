// Test clients of the statistics service.
#ifndef SVRSTATS_TESTS_SVRSTATS_SUPPORT_H
#define SVRSTATS_TESTS_SVRSTATS_SUPPORT_H

#include <sys/time.h>

#include "kssvclib/ks_rpc.h"
#include "srvstatslib/svrstats_proto.h"

namespace svrstats_test {

// The template deduces the record type from the encoder, so only a routine of the shape bool_t(XDR
// *, Record *) can be cast to xdrproc_t.
template <class Record>
xdrproc_t routine(bool_t (*encoder)(XDR *, Record *)) {
    return reinterpret_cast<xdrproc_t>(encoder);
}

// no_data reads and writes nothing and succeeds, standing for an empty argument or result.
inline bool_t no_data(XDR *, void *) { return 1; }

/* One client handle; calls answer the RPC status and leave the decoded result in the record
 * given, released by the next call or the destructor. */
class StatsClient {
public:
    // The handle may be null, which ok() reports. The object takes ownership of it and destroys it
    // at the end.
    explicit StatsClient(CLIENT *client) : client_(client) {}
    ~StatsClient() {
        release();
        if (client_ != nullptr) ks_clnt_destroy(client_);
    }
    // Copies would destroy the same handle twice, so copying is deleted.
    StatsClient(const StatsClient &) = delete;
    StatsClient &operator=(const StatsClient &) = delete;

    bool ok() const { return client_ != nullptr; }

    int null_call() { return ks_clnt_call(client_, SVRSTATS_NULL_PROC, routine(no_data), nullptr, routine(no_data), nullptr, kTimeout); }

    int contact(unsigned long client_version, svrstats_contact_reply_t *reply) {
        *reply = {};
        return ks_clnt_call(client_, SVRSTATS_CONTACT_CALL_PROC, routine(ks_xdr_u_long), &client_version,
                            routine(xdr_svrstats_contact_reply_t), reply, kTimeout);
    }

    /* Procedure 1 with no argument at all. */
    int malformed_contact() {
        // Procedure 1 is sent without its argument, so the server's decoding of it fails. The
        // local reply only receives whatever comes back.
        svrstats_contact_reply_t reply{};
        return ks_clnt_call(client_, SVRSTATS_CONTACT_CALL_PROC, routine(no_data), nullptr,
                            routine(xdr_svrstats_contact_reply_t), &reply, kTimeout);
    }

    int reply_call(u_int procedure, bool_t (*decoder)(XDR *, svrstats_reply_t *)) {
        // The previous result is freed first, so reply() and elements() only ever show the latest
        // call.
        release();
        // The decoder is recorded before the call, so even a partly decoded failed reply is freed
        // by the next release.
        decoder_ = decoder;
        return ks_clnt_call(client_, procedure, routine(no_data), nullptr, routine(decoder), &reply_, kTimeout);
    }
    const svrstats_reply_t &reply() const { return reply_; }
    template <class T>
    const T *elements() const {
        return static_cast<const T *>(reply_.elements);
    }

private:
    void release() {
        // Results are freed only when a decoder was recorded, so the untouched, zeroed reply of a
        // new client is never passed to ks_clnt_freeres.
        if (decoder_ != nullptr) ks_clnt_freeres(client_, routine(decoder_), &reply_);
        reply_ = {};
        decoder_ = nullptr;
    }

    // A 60 second timeout per call leaves room for slow serving without hanging a test forever.
    static constexpr struct timeval kTimeout = {60, 0};
    CLIENT *client_;
    svrstats_reply_t reply_{};
    bool_t (*decoder_)(XDR *, svrstats_reply_t *) = nullptr;
};

}  // namespace svrstats_test

#endif
