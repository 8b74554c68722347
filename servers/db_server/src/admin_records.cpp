// Database administration: view-database records, the identifiers of version trees and the pools of elements.
#include "admin_support.h"

namespace dbstandin {

using namespace admin_support;

// Registers view-database records (316, 317), pool records (170, 171), element pool lists (172,
// 173, 176), the derived objects of a pool (175) and the identifier pair of an element (338, 339).
void add_admin_records_family(Core &core) {
    // INSERT OR REPLACE keeps one record per view-database object. Setting it again overwrites
    // both texts.
    core.serve_write<316>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query_texts("INSERT OR REPLACE INTO view_dbs (object, first, second) VALUES (?, ?, ?)",
                                      {args.view_db}, {text_of(args.first), text_of(args.second)}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<317>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT first, second FROM view_dbs WHERE object = ?", {args.view_db}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        if (rows.empty()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        // The lengths are set before two_texts, so they reach the caller even when a buffer is too
        // small.
        result.first_length = static_cast<int>(rows[0].texts[0].size());
        result.second_length = static_cast<int>(rows[0].texts[1].size());
        result.status = two_texts(rows[0].texts[0], args.first_size, rows[0].texts[1], args.second_size, result.first,
                                  result.second, result, reply);
    });

    // A null info, or an encoding that yields no bytes, answers DB_ERROR without writing.
    // Otherwise the record replaces any earlier one of that pool.
    core.serve_write<170>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        const auto bytes =
            args.info != nullptr ? encode_record(xdr_vob_pool_info_t, *args.info) : std::vector<unsigned char>{};
        if (bytes.empty() || !session.db().query("INSERT OR REPLACE INTO pools (pool, record) VALUES (?, ?)",
                                                 {args.pool}, nullptr, {bytes})) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<171>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query("SELECT record FROM pools WHERE pool = ?", {args.pool}, &rows)) {
            result.status = DB_ERROR;
        } else if (rows.empty()) {
            result.status = DB_NOT_FOUND;
        } else {
            // A stored record that no longer decodes answers DB_ERROR rather than a null info with
            // DB_OK.
            result.info = decode_record(reply, xdr_vob_pool_info_t, rows[0].blobs[0]);
            result.status = result.info != nullptr ? DB_OK : DB_ERROR;
        }
    });
    // The journal is written before the database, so it holds the values sent even when the write
    // fails.
    core.serve_write<172>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        write_journal("elem_set_pools", std::to_string(args.pool_count) + ":" + std::to_string(args.pools_len));
        // The element's old list is deleted first. Positions 0 to pools_len - 1 then hold the new
        // one, in the order sent. pool_count only goes to the journal.
        bool written = session.db().query("DELETE FROM element_pools WHERE element = ?", {args.element}, nullptr);
        // Stops at the first failed insert. Rows written before it stay in the session's
        // transaction until an abort.
        for (u_int i = 0; written && i < args.pools_len; ++i) {
            written = session.db().query("INSERT INTO element_pools (element, position, pool) VALUES (?, ?, ?)",
                                         {args.element, i, args.pools[i]}, nullptr);
        }
        if (!written) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<173>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // A negative most_wanted counts as 0. When call.oversize() holds, two more are asked for
        // and the list is padded with zero dbids up to that count. With most_wanted 3, one stored
        // pool and oversize, wanted is 5 and the answer is the pool and four zeros.
        const int wanted = std::max(args.most_wanted, 0) + (call.oversize() ? 2 : 0);
        auto pools = dbids(session.db(),
                                  "SELECT pool FROM element_pools WHERE element = ? ORDER BY position LIMIT ?",
                                  {args.element, wanted});
        while (call.oversize() && static_cast<int>(pools.size()) < wanted) {
            pools.push_back(0);
        }
        result.pool_count = reply.make<int>(static_cast<int>(pools.size()));
        // bound is never below wanted. Without oversize, one pool and most_wanted 3 answer
        // pool_count 1 and bound 3.
        result.bound = std::max(wanted, static_cast<int>(pools.size()));
        result.pools_len = static_cast<u_int>(pools.size());
        result.pools = reply.array(pools);
    });
    // The pair is kept with the element's version tree; a set makes both identifiers the same.
    core.serve_write<338>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // INSERT OR REPLACE keeps one pair per element, and both columns get args.crde.
        if (!session.db().query("INSERT OR REPLACE INTO element_crdes (element, first, second) VALUES (?, ?, ?)",
                                {args.element, args.crde, args.crde}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    // Without a pair, the element is looked up in objects: a dbid found there answers two zeros,
    // and one found in neither table answers DB_NOT_FOUND. A failed pair query answers DB_ERROR.
    core.serve_read<339>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        sqlite3_int64 found = 0;
        if (!session.db().query("SELECT first, second FROM element_crdes WHERE element = ?", {args.element}, &rows)) {
            result.status = DB_ERROR;
        } else if (rows.empty() && !session.db().scalar("SELECT dbid FROM objects WHERE dbid = ?", {args.element},
                                                        &found)) {
            result.status = DB_NOT_FOUND;
        } else if (rows.empty()) {
            // An element whose pair was never set has none.
            result.crde = dbid_cell(reply, 0);
            result.second = dbid_cell(reply, 0);
        } else {
            result.crde = dbid_cell(reply, rows[0].numbers[0]);
            result.second = dbid_cell(reply, rows[0].numbers[1]);
        }
    });
    // The derived objects whose data the pool stores (the pool of their record).
    core.serve_read<175>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // The objects come in ascending dbid order, so repeated calls with a cursor walk one fixed
        // sequence.
        const auto listing =
            dbids(session.db(), "SELECT object FROM dos WHERE pool = ? ORDER BY object", {args.pool});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.do_count, result.dos_len,
                       result.dos);
    });
    // DISTINCT lists an element once even when its list holds the pool at several positions.
    core.serve_read<176>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto listing = dbids(
            session.db(), "SELECT DISTINCT element FROM element_pools WHERE pool = ? ORDER BY element", {args.pool});
        answer_listing(call, reply, listing, args.cursor, args.most_wanted, result, result.element_count,
                       result.elements_len, result.elements);
    });
}

}  // namespace dbstandin
