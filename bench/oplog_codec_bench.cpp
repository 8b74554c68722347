// Time per entry of the table-driven codec of log entry bodies (its union routine), encoding
// and decoding one record of each code family, against a hand-written encoder of the same
// record over the same streams. The goal: the table-driven codec within 2x of the hand-written one. Prints the
// times and ratios; the last line is the number of goals missed, and the exit status is
// non-zero when one is. With an argument (the CTest smoke run: a round count) the ratios are
// printed but not judged, as a loaded machine's times say little.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oplog/oplog_samples.h"
#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_xdr.h"
#include "vobstorlib/oplog.h"

namespace {

int missed = 0;
constexpr int kBatches = 10;

bool_t text(XDR *xdrs, char **value) { return xdr_ez_string8(xdrs, value, XDR_EZ_NO_BOUND); }

// Counted arrays by hand: the count, then the array with its own count.
template <class T>
bool_t counted(XDR *xdrs, int *count, T **elements, bool_t (*routine)(XDR *, T *)) {
    if (!xdr_int(xdrs, count) || *count < 0) return 0;
    u_int served = static_cast<u_int>(*count);
    return xdr_ez_parray(xdrs, reinterpret_cast<char **>(elements), &served, static_cast<u_int>(*count), sizeof(T),
                         reinterpret_cast<xdrproc_t>(routine), 0) &&
           (ks_xdr_getop(xdrs) != KS_XDR_DECODE || served == static_cast<u_int>(*count));
}

bool_t mkreplica(XDR *xdrs, vob_oplog_mkreplica_t *r) {
    return xdr_tbs_oid_t(xdrs, &r->replica_oid) && text(xdrs, &r->name_p) && xdr_tbs_oid_t(xdrs, &r->rptype_oid) &&
           xdr_ez_ppointer(xdrs, reinterpret_cast<char **>(&r->replica_info), sizeof(vob_replica_info_t),
                           reinterpret_cast<xdrproc_t>(xdr_vob_replica_info_t), 0) &&
           xdr_tbs_boolean_t(xdrs, &r->preserve) &&
           counted(xdrs, &r->epoch_count, &r->epochs, xdr_vob_oplog_replica_id_t) &&
           xdr_tbs_fstat_db_t(xdrs, &r->obj_fstat_db);
}

bool_t mkeltype(XDR *xdrs, vob_oplog_mkeltype_t *r) {
    return xdr_tbs_oid_t(xdrs, &r->eltype_oid) && text(xdrs, &r->name_p) &&
           xdr_tbs_oid_t(xdrs, &r->supertype_eltype_oid) && xdr_vob_mtype_t(xdrs, &r->elem_mtype) &&
           text(xdrs, &r->mgr_name_p) && xdr_tbs_boolean_t(xdrs, &r->preserve_time) &&
           counted(xdrs, &r->attype_count, &r->attype_oids, xdr_tbs_oid_t) &&
           xdr_tbs_fstat_db_t(xdrs, &r->obj_fstat_db) && xdr_vob_globalness_t(xdrs, &r->globalness);
}

bool_t checkin(XDR *xdrs, vob_oplog_checkin_t *r) {
    return xdr_tbs_oid_t(xdrs, &r->ver_oid) && xdr_vob_ver_num_t(xdrs, &r->ver_num) &&
           xdr_tbs_fstat_db_t(xdrs, &r->fstat_db) && xdr_tbs_oid_t(xdrs, &r->ckout_ver_oid);
}

bool_t mkhlink(XDR *xdrs, vob_oplog_mkhlink_t *r) {
    return xdr_tbs_oid_t(xdrs, &r->hlink_vob_oid) && xdr_tbs_oid_t(xdrs, &r->hlink_oid) &&
           xdr_tbs_oid_t(xdrs, &r->from_vob_oid) && xdr_tbs_oid_t(xdrs, &r->from_obj_oid) &&
           xdr_tbs_oid_t(xdrs, &r->from_type_oid) && text(xdrs, &r->from_text) &&
           xdr_tbs_oid_t(xdrs, &r->to_vob_oid) && xdr_tbs_oid_t(xdrs, &r->to_obj_oid) &&
           xdr_tbs_oid_t(xdrs, &r->to_type_oid) && text(xdrs, &r->to_text) &&
           xdr_tbs_boolean_t(xdrs, &r->unidirectional) && xdr_tbs_fstat_db_t(xdrs, &r->fstat_db) &&
           xdr_time_t(xdrs, &r->create_time);
}

bool_t mkuser(XDR *xdrs, vob_oplog_mkuser_t *r) {
    return xdr_tbs_oid_t(xdrs, &r->user_oid) && text(xdrs, &r->name_p) && text(xdrs, &r->full_name_p) &&
           text(xdrs, &r->email_addr_p) && counted(xdrs, &r->identity_count, &r->identities, xdr_vob_user_identity_t) &&
           xdr_tbs_fstat_db_t(xdrs, &r->obj_fstat_db);
}

bool_t mkstream(XDR *xdrs, vob_oplog_mkstream_t *r) {
    return xdr_tbs_oid_t(xdrs, &r->stream_oid) && text(xdrs, &r->name_p) && xdr_tbs_oid_t(xdrs, &r->parent_oid) &&
           xdr_tbs_oid_t(xdrs, &r->stream_folder_oid) && xdr_tbs_oid_t(xdrs, &r->activity_folder_oid) &&
           xdr_tbs_oid_t(xdrs, &r->timeline_folder_oid) && xdr_tbs_fstat_db_t(xdrs, &r->obj_fstat) &&
           xdr_tbs_boolean_t(xdrs, &r->is_template);
}

bool_t acl_entry(XDR *xdrs, vob_policy_acl_entry_t *entry) {
    return xdr_vob_mtype_t(xdrs, &entry->mtype) && xdr_tbs_sid_acl_h_t(xdrs, &entry->acl);
}

bool_t mkpolicy(XDR *xdrs, vob_oplog_mkpolicy_t *r) {
    return xdr_tbs_oid_t(xdrs, &r->policy_oid) && xdr_tbs_oid_t(xdrs, &r->cont_rolemap_oid) &&
           text(xdrs, &r->name_p) && xdr_vob_globalness_t(xdrs, &r->globalness) &&
           xdr_vob_fk_preserve_t(xdrs, &r->preserve_mode) && xdr_tbs_boolean_t(xdrs, &r->default_wk) &&
           counted(xdrs, &r->num_acls, &r->acls, acl_entry);
}

template <class Record, bool_t (*Routine)(XDR *, Record *)>
bool_t hand_body(XDR *xdrs, vob_oplog_data_t *data) {
    return xdr_vob_oplog_op_t(xdrs, &data->op) && Routine(xdrs, reinterpret_cast<Record *>(&data->body));
}

using HandRoutine = bool_t (*)(XDR *, vob_oplog_data_t *);

struct Family {
    const char *name;
    vob_oplog_op_t op;
    HandRoutine hand;
};

const Family kFamilies[] = {
    {"replicas (140 mkreplica)", 140, hand_body<vob_oplog_mkreplica_t, mkreplica>},
    {"type objects (143 mkeltype)", 143, hand_body<vob_oplog_mkeltype_t, mkeltype>},
    {"versions (172 checkin)", 172, hand_body<vob_oplog_checkin_t, checkin>},
    {"generic objects (159 mkhlink)", 159, hand_body<vob_oplog_mkhlink_t, mkhlink>},
    {"process model (156 mkuser)", 156, hand_body<vob_oplog_mkuser_t, mkuser>},
    {"process layer (204 mkstream)", 204, hand_body<vob_oplog_mkstream_t, mkstream>},
    {"access control (206 mkpolicy)", 206, hand_body<vob_oplog_mkpolicy_t, mkpolicy>},
};

// The union routine of the codec, walking the table.
bool_t by_table(XDR *xdrs, vob_oplog_data_t *data) { return xdr_vob_oplog_data_t(xdrs, data, 0); }

// One round: encode into a new growable stream, decode from its bytes, release what decoding
// allocated; the codec's calls do the same around the union routine.
bool round(HandRoutine hand, const vob_oplog_data_t &body) {
    XDR *encoder = ks_xdr_new();
    xdrstg_create(encoder, 1024);
    bool ok = hand(encoder, const_cast<vob_oplog_data_t *>(&body));
    u_int length = 0;
    const char *bytes = xdrstg_bytes(encoder, &length);
    XDR *decoder = ks_xdr_new();
    xdrstg_create_decode_buf(decoder, bytes, length);
    vob_oplog_data_t decoded{};
    ok = ok && hand(decoder, &decoded);
    xdr_ez_free(reinterpret_cast<xdrproc_t>(hand), &decoded, 0);
    ks_xdr_destroy(decoder);
    ks_xdr_delete(decoder);
    ks_xdr_destroy(encoder);
    ks_xdr_delete(encoder);
    return ok;
}

template <class Round>
double nanoseconds_per_round(int rounds, Round round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (!round()) {
            std::printf("round %d failed\n", i);
            ++missed;
            return 0;
        }
    }
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}

}  // namespace

int main(int argc, char **argv) {
    const bool judged = argc < 2;
    const int rounds = std::max(kBatches, judged ? 50000 : std::atoi(argv[1]));
    oplog_test::Sampler sampler;
    for (const Family &family : kFamilies) {
        vob_oplog_data_t body;
        sampler.fill(family.op, true, &body);
        // The hand-written encoder must write the codec's bytes, or the comparison says nothing.
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        XDR *hand = ks_xdr_new();
        xdrstg_create(hand, 1024);
        u_int hand_length = 0;
        const bool same = oplog_encode_data(&body, &bytes, &length, &stream) == TBS_ST_OK &&
                          family.hand(hand, &body) && xdrstg_bytes(hand, &hand_length) != nullptr &&
                          hand_length == length &&
                          std::memcmp(bytes, xdrstg_bytes(hand, &hand_length), length) == 0;
        oplog_encode_free(&stream);
        ks_xdr_destroy(hand);
        ks_xdr_delete(hand);
        if (!same) {
            std::printf("%s: the hand-written encoder writes other bytes\n", family.name);
            ++missed;
            continue;
        }
        // Batches of each in turn, the fastest batch of each counted: a busy machine slows
        // some batches, not the codec.
        double table = 0;
        double by_hand = 0;
        for (int batch = 0; batch < kBatches; ++batch) {
            const double t = nanoseconds_per_round(rounds / kBatches, [&] { return round(by_table, body); });
            const double h = nanoseconds_per_round(rounds / kBatches, [&] { return round(family.hand, body); });
            table = batch == 0 ? t : std::min(table, t);
            by_hand = batch == 0 ? h : std::min(by_hand, h);
        }
        const double ratio = by_hand > 0 ? table / by_hand : 0;
        std::printf("%-40s table %8.0f ns, by hand %8.0f ns per entry, ratio %.2f%s\n", family.name, table, by_hand,
                    ratio, judged ? " (goal at most 2.00)" : "");
        if (judged && ratio > 2.0) ++missed;
    }
    std::printf("%d\n", missed);
    return missed == 0 ? 0 : 1;
}
