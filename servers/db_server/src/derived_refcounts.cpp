// Derived objects: per-view reference counts.
#include "derived_support.h"

namespace dbstandin {

using namespace derived_support;

// Registers the handlers for per-view reference counts, which are kept in do_links, along with the
// oid list in do_lc_objects.
void add_derived_refcounts_family(Core &core) {
    // Reference counts.
    core.serve_write<98>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.object == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        // OR IGNORE lets a repeated registration succeed without adding a second row.
        result.status = status_of(session.db().query("INSERT OR IGNORE INTO do_lc_objects VALUES (?1)", {}, nullptr,
                                                     {oid_blob(*args.object)}));
    });
    core.serve_write<99>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.object == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        // The same key blob serves both deletes. The per-view counts are removed only if the first
        // delete succeeded.
        const std::vector<Bytes> key{oid_blob(*args.object)};
        result.status = status_of(session.db().query("DELETE FROM do_lc_objects WHERE oid = ?1", {}, nullptr, key) &&
                                  session.db().query("DELETE FROM do_links WHERE oid = ?1", {}, nullptr, key));
    });
    core.serve_write<100>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (args.object == nullptr || args.view == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        // The status from update_count is passed back unchanged.
        result.status = update_count(session, *args.object, *args.view, args.change);
    });
    // Every change is made; 2 when any of them met no row to take references from.
    core.serve_write<346>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // objects and changes are paired by index, so their lengths must match.
        if (args.view == nullptr || args.changes_len != args.objects_len) {
            result.status = DB_ERROR;
            return;
        }
        for (u_int i = 0; i < args.objects_len; ++i) {
            const db_status_t status = update_count(session, args.objects[i], *args.view, args.changes[i]);
            // DB_ERROR stops at once, and changes already applied stay applied. Any other non-OK
            // status is kept while the loop goes on, so the last such status is the one returned.
            if (status == DB_ERROR) {
                result.status = status;
                return;
            }
            if (status != DB_OK) {
                result.status = status;
            }
        }
    });
    core.serve_read<101>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (args.object == nullptr ||
            !session.db().query("SELECT SUM(count), COUNT(*) FROM do_links WHERE oid = ?1", {}, &rows,
                                {oid_blob(*args.object)})) {
            result.status = DB_ERROR;
            return;
        }
        // An oid whose rows sum to 0 answers a count of 0, not DB_NOT_FOUND.
        if (rows.empty() || rows[0].numbers[1] == 0) {
            result.status = DB_NOT_FOUND;
            return;
        }
        result.ref_count = reply.make<int>(static_cast<int>(rows[0].numbers[0]));
    });
    core.serve_read<457>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        // Lists every view that has any row, including rows whose count is 0.
        if (!session.db().query("SELECT DISTINCT view FROM do_links ORDER BY view", {}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<tbs_uuid_t> views;
        for (const auto &row : rows) {
            views.push_back(blob_record<tbs_uuid_t>(row.blobs[0]));
        }
        answer_listing(call, reply, views, args.cursor, args.most_wanted, result, result.view_count, result.views_len,
                       result.views);
    });
    core.serve_read<181>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (args.object == nullptr ||
            !session.db().query("SELECT view, count FROM do_links WHERE oid = ?1 ORDER BY view", {}, &rows,
                                {oid_blob(*args.object)})) {
            result.status = DB_ERROR;
            return;
        }
        // Rows are (view, count) pairs sorted by view blob. blob_record turns each view blob back
        // into a tbs_uuid_t.
        answer_counts(call, result, reply, rows, args.cursor, args.most_wanted, blob_record<tbs_uuid_t>,
                      result.view_count, result.views_len, result.views);
    });
    core.serve_read<347>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        if (args.view == nullptr) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<int> counts;
        for (u_int i = 0; i < args.objects_len; ++i) {
            Rows rows;
            // A missing oid and view pair answers a count of 0.
            session.db().query("SELECT count FROM do_links WHERE oid = ?1 AND view = ?2", {}, &rows,
                               {oid_blob(args.objects[i]), record_blob(*args.view)});
            counts.push_back(rows.empty() ? 0 : static_cast<int>(rows[0].numbers[0]));
        }
        // The same oversize padding as the batch record lookup: two extra zero counts that
        // answered and bound include.
        if (call.oversize()) {
            counts.resize(counts.size() + 2);
        }
        result.answered = reply.make<int>(static_cast<int>(counts.size()));
        result.bound = static_cast<int>(counts.size());
        answer_array(reply, result.ref_counts_len, result.ref_counts, counts);
    });
    // Totals over every view, per derived object.
    core.serve_read<102>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        // One row per oid, with its counts summed across views and sorted by the oid blob.
        if (!session.db().query("SELECT oid, SUM(count) FROM do_links GROUP BY oid ORDER BY oid", {}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        answer_counts(call, result, reply, rows, args.cursor, args.most_wanted, blob_oid, result.object_count,
                      result.objects_len, result.objects);
    });
    core.serve_read<205>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (args.view == nullptr ||
            !session.db().query("SELECT oid, count FROM do_links WHERE view = ?1 ORDER BY oid", {}, &rows,
                                {record_blob(*args.view)})) {
            result.status = DB_ERROR;
            return;
        }
        answer_counts(call, result, reply, rows, args.cursor, args.most_wanted, blob_oid, result.object_count,
                      result.objects_len, result.objects);
    });
}

}  // namespace dbstandin
