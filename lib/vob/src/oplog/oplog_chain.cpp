// The config-record chains that travel with derived-object checkins, built record by record
// with the records already sent turned into references, and the data size an entry records.
#include <cstring>

#include "../read_frame.h"
#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "oplog_internal.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/utl_d.h"

namespace {

constexpr vob_read::Module kModule{"vob/oplog", __FILE__};

// The sent-records table: config-record dbid to the record's first derived object.
constexpr size_t kSentBuckets = 100;
// Growth factor passed to hash_set_dynamic when the table is first created.
constexpr int kSentGrowth = 3;

// Frees the node's own record data, then recurses only into kind-2 subs; kind-1 subs hold just an
// oid and own nothing. The node is reset to empty at the end.
void free_node(vob_vob_h_t vobh, oplog_cr_info_t *node) {
    cr_free_cr_info(vobh, node->data, node->dos, node->do_count, nullptr, 0, node->deps, node->dep_count);
    for (int i = 0; i < node->sub_count; ++i) {
        oplog_cr_ref_t &ref = node->subs[i];
        if (ref.kind == 2 && ref.u.nested != nullptr) {
            free_node(vobh, ref.u.nested);
            stg_free(ref.u.nested);
        }
    }
    stg_free(node->subs);
    *node = oplog_cr_info_t{};
}

// Enters cr in the table (made when there is none) with its first derived object.
tbs_status_t mark_sent(hash_table_t **sent, tbs_dbid_t cr, const oplog_cr_info_t &node) {
    if (*sent == nullptr) {
        *sent = hash_int_create(kSentBuckets, sizeof(tbs_oid_t));
        if (*sent == nullptr) return TBS_ST_NO_MEMORY;
        hash_set_dynamic(*sent, kSentGrowth);
    }
    void *slot = nullptr;
    // A negative result from hash_int_enter is reported as out of memory.
    if (hash_int_enter(*sent, cr, &slot) < 0) return TBS_ST_NO_MEMORY;
    // A record with no derived objects is entered with TBS_OID_NULL, and later references to it
    // carry that null oid.
    const tbs_oid_t first = node.do_count > 0 ? node.dos[0] : TBS_OID_NULL;
    std::memcpy(slot, &first, sizeof first);
    return TBS_ST_OK;
}

// One node and, depth first, the sub-records not yet sent. Without out the records are only
// marked as sent. On failure the table is gone and nothing built is left.
tbs_status_t build_node(vob_vob_h_t vobh, hash_table_t **sent, tbs_dbid_t cr, oplog_cr_info_t *out, db_db_h_t *dbh,
                        utl_trans_restart_t *restart) {
    // With a restart handle, the transaction is restarted before each node, so a long chain is
    // read in short transactions; if the restart fails, the sent table is deleted too.
    if (restart != nullptr) {
        if (const tbs_status_t status = utl_restart_trans(restart, vobh, dbh); status != TBS_ST_OK) {
            hash_delete_ht(*sent);
            *sent = nullptr;
            return status;
        }
    }
    oplog_cr_info_t node{};
    tbs_dbid_t view = 0;
    tbs_dbid_t *subs = nullptr;
    int sub_count = 0;
    // subs receives the sub-record dbids; they are needed only during the loop and are freed after
    // it.
    tbs_status_t status = cr_get_cr_info(vobh, cr, &view, &node.data, &node.dos, &node.do_count, &subs, &sub_count,
                                         &node.pdep_hash, &node.script_hash, &node.deps, &node.dep_count);
    // The reference array is allocated only when building for out and there is at least one
    // sub-record.
    if (status == TBS_ST_OK && out != nullptr && sub_count > 0) {
        node.subs = static_cast<oplog_cr_ref_t *>(stg_malloc(sizeof(oplog_cr_ref_t) * static_cast<size_t>(sub_count)));
        if (node.subs == nullptr) status = TBS_ST_NO_MEMORY;
    }
    for (int i = 0; status == TBS_ST_OK && i < sub_count; ++i) {
        oplog_cr_ref_t ref{};
        ref.kind = 1;
        ref.u.first_do = TBS_OID_NULL;
        // A sub-record already in the table becomes a kind-1 reference to its first derived object
        // instead of being built again.
        if (const void *first = *sent != nullptr ? hash_int_lookup(*sent, subs[i]) : nullptr; first != nullptr) {
            std::memcpy(&ref.u.first_do, first, sizeof ref.u.first_do);
        } else {
            oplog_cr_info_t *nested = nullptr;
            if (out != nullptr) {
                // Nested nodes are allocated only when building; with a null out the recursion
                // only marks records as sent.
                nested = static_cast<oplog_cr_info_t *>(stg_malloc(sizeof(oplog_cr_info_t)));
                if (nested == nullptr) {
                    status = TBS_ST_NO_MEMORY;
                    break;
                }
                *nested = oplog_cr_info_t{};
            }
            // On failure the inner call has already deleted the table and freed whatever it built,
            // so only the nested shell is freed here.
            status = build_node(vobh, sent, subs[i], nested, dbh, restart);
            if (status != TBS_ST_OK) {
                stg_free(nested);
                break;
            }
            ref.kind = 2;
            ref.u.nested = nested;
        }
        if (out != nullptr) {
            node.subs[i] = ref;
            // sub_count counts only filled slots, so free_node on the failure path frees exactly
            // those.
            node.sub_count = i + 1;
        }
    }
    cr_free_cr_info(vobh, nullptr, nullptr, 0, subs, sub_count, nullptr, 0);
    // A node is marked only after its sub-records. Example: if A has subs B and C, and both have
    // sub D, building B builds and marks D, and C then finds D in the table and gets a kind-1
    // reference.
    if (status == TBS_ST_OK) status = mark_sent(sent, cr, node);
    if (status != TBS_ST_OK) {
        hash_delete_ht(*sent);
        *sent = nullptr;
        free_node(vobh, &node);
        return status;
    }
    if (out != nullptr) {
        *out = node;
    } else {
        // With a null out, the node was read only to be marked, and its data is freed at once.
        free_node(vobh, &node);
    }
    return TBS_ST_OK;
}

}  // namespace

// The export read's entry to the builder: out may be null (the records are only marked).
tbs_status_t oplog_build_cr_chain(vob_vob_h_t vobh, hash_table_t **sent, tbs_dbid_t cr, oplog_cr_info_t *out,
                                  db_db_h_t *dbh, utl_trans_restart_t *restart) {
    return build_node(vobh, sent, cr, out, dbh, restart);
}

extern "C" {

tbs_status_t oplog_build_cr_info(vob_vob_h_t vobh, hash_table_t **sent, tbs_dbid_t cr, oplog_cr_info_t *node) {
    constexpr const char *routine = "oplog_build_cr_info";
    vob_read::trace_called(kModule, routine);
    // Argument errors return the plain status, without the internal-error report used elsewhere.
    if (node == nullptr || sent == nullptr) return TBS_ST_INVALID_ARG;
    *node = oplog_cr_info_t{};
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // Runs in a single transaction owned by the level, using its handle and no restarts.
    if (const tbs_status_t status = build_node(vobh, sent, cr, node, level.handle(), nullptr); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

tbs_status_t oplog_build_cr_info_punctuated(vob_vob_h_t vobh, hash_table_t **sent, tbs_dbid_t cr,
                                            oplog_cr_info_t *node, db_db_h_t *dbh, utl_trans_restart_t *restart) {
    vob_read::trace_called(kModule, "oplog_build_cr_info_punctuated");
    // The caller supplies the database handle and, optionally, the restart state, so the chain can
    // span several transactions.
    if (node == nullptr || sent == nullptr || dbh == nullptr) return TBS_ST_INVALID_ARG;
    *node = oplog_cr_info_t{};
    return build_node(vobh, sent, cr, node, dbh, restart);
}

void oplog_free_cr_info(vob_vob_h_t vobh, oplog_cr_info_t *node) {
    if (node != nullptr) free_node(vobh, node);
}

tbs_status_t oplog_get_ver_size(const vob_oplog_entry_t *entry, uint64_t *size, int *has_size) {
    if (entry == nullptr || size == nullptr || has_size == nullptr) {
        return vob_read::invalid_arg(kModule, "oplog_get_ver_size", __LINE__);
    }
    *size = 0;
    *has_size = 0;
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    if (const tbs_status_t status = oplog_decode_data(entry->data, entry->data_size, &body, &decoded);
        status != TBS_ST_OK) {
        return status;
    }
    *has_size = 1;
    switch (body.op) {
    // The older layouts keep the size in a tbs_fstat_t field, the newer ones in the tbs_fstat_db_t
    // form.
    case VOB_OPLOG_OP_MKBRANCH_V0:
    case VOB_OPLOG_OP_MKBRANCH_V2:
        *size = body.body.mkbranch.zero_ver_fstat.size;
        break;
    case VOB_OPLOG_OP_MKBRANCH_V5:
    case VOB_OPLOG_OP_MKBRANCH:
        *size = body.body.mkbranch.zero_ver_fstat_db.size;
        break;
    case VOB_OPLOG_OP_CHECKIN_V0:
    case VOB_OPLOG_OP_CHECKIN_DO_V0:
        *size = body.body.checkin.fstat.size;
        break;
    case VOB_OPLOG_OP_CHECKIN:
    case VOB_OPLOG_OP_CHECKIN_DO:
        *size = body.body.checkin.fstat_db.size;
        break;
    default:
        *has_size = 0;
        break;
    }
    // The decoded data is released on every path that got past decoding, whatever the op.
    oplog_decode_free(&decoded);
    return TBS_ST_OK;
}

}  // extern "C"
