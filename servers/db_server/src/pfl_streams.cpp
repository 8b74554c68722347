// The process layer: streams and stream templates.
#include "pfl_support.h"

namespace dbstandin {

using namespace pfl;

// Registers every stream and stream-template handler on core. Writes 394 and 440 store records.
// Reads 395 and 436 return one record, or the project above a stream. The other readers list, or
// test for, the children of a stream or project held in pfl_infos.
void add_pfl_streams_family(Core &core) {
    // Streams and stream templates: the record is kept with its parent's meta type and, when
    // stored through 440, the template flag (the library sends zero in both).
    const auto store_stream = [](Session &session, Kind kind, ks_uint32_t stream, const vob_pfl_stream_info_t *info,
                                 db_status_t &status) {
        // Checked here because the copy below dereferences info; the same check inside store_info
        // comes too late to protect that copy.
        if (info == nullptr) {
            status = DB_ERROR;
            return;
        }
        // A local copy lets parent_type and is_template be overwritten without changing the
        // caller's arguments.
        vob_pfl_stream_info_t kept = *info;
        // A parent this database does not hold keeps the meta type sent.
        sqlite3_int64 parent_type = kept.parent_type;
        // Parent zero means no parent, so no lookup is made and the sent meta type is stored as it
        // is.
        if (kept.parent != 0) {
            session.db().scalar("SELECT mtype FROM objects WHERE dbid = ?", {kept.parent}, &parent_type);
        }
        // Written back into the record so that the stored blob and the parent_type column agree.
        // children() filters on that column.
        kept.parent_type = static_cast<vob_mtype_t>(parent_type);
        // 394 always stores 0 and 440 always stores 1, whatever flag the client sent.
        kept.is_template = kind == kStreamTemplate ? 1 : 0;
        store_info(session, kind, stream, kept.parent, parent_type, &kept, xdr_vob_pfl_stream_info_t, status);
    };
    core.serve_write<394>([store_stream](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_stream(session, kStream, args.stream, args.info, result.status);
    });
    core.serve_write<440>([store_stream](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_stream(session, kStreamTemplate, args.stream_template, args.info, result.status);
    });
    core.serve_read<395>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Both kinds are accepted, so a template stored through 440 can also be read through 395.
        // The first row of either kind is decoded.
        result.info = read_info(session, reply, {kStream, kStreamTemplate}, args.stream, xdr_vob_pfl_stream_info_t,
                                result.status);
    });
    // The project above the stream's chain of parent streams.
    core.serve_read<436>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        db_dbid_t stream = args.stream;
        // The bound ends the walk after 10000 steps if parent links loop; the handler then answers
        // DB_NOT_FOUND.
        for (int depth = 0; depth < 10000; ++depth) {
            std::vector<Database::Row> rows;
            if (!session.db().query("SELECT parent, parent_type FROM pfl_infos WHERE object = ? AND kind = ?",
                                    {stream, kStream}, &rows)) {
                result.status = DB_ERROR;
                return;
            }
            // No stream row for this id: it is unknown, or the walk reached a parent that is not a
            // stream, such as a folder or a template. The answer is DB_NOT_FOUND.
            if (rows.empty()) {
                break;
            }
            // Example: stream 7 has parent 5 of kind kStream, and stream 5 has parent 3 of kind
            // kProject. The second step returns 3.
            if (rows[0].numbers[1] == kProject) {
                result.project = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
                return;
            }
            // Any other parent type is followed too; the next query then finds no stream row and
            // the loop stops.
            stream = static_cast<db_dbid_t>(rows[0].numbers[0]);
        }
        result.status = DB_NOT_FOUND;
    });
    // std::tie returns references, so serve_reader writes the count, array and length straight
    // into result.
    const auto stream_fields = [](auto &result) {
        return std::tie(result.stream_count, result.streams, result.streams_len);
    };
    const auto activity_fields = [](auto &result) {
        return std::tie(result.activity_count, result.activities, result.activities_len);
    };
    serve_reader<400>(
        core,
        [](Session &session, auto &, bool *ok) {
            // Every stream in dbid order; templates are kept under kStreamTemplate and are left
            // out.
            return dbids(session.db(), "SELECT object FROM pfl_infos WHERE kind = ? ORDER BY object", {kStream}, ok);
        },
        stream_fields);
    serve_reader<401>(
        core,
        [](Session &session, auto &args, bool *ok) { return children(session, kStream, args.stream, kStream, ok); },
        stream_fields);
    // Sub-streams at every depth, in breadth order, unlike 401 which gives direct children only.
    serve_reader<410>(
        core,
        [](Session &session, auto &args, bool *ok) {
            return descendants(session, kStream, kStream, args.stream, kStream, ok);
        },
        stream_fields);
    serve_reader<392>(
        core,
        [](Session &session, auto &args, bool *ok) { return children(session, kActivity, args.stream, kStream, ok); },
        activity_fields);
    // Activities of the stream and of all its sub-streams; 392 gives only those directly in the
    // stream.
    serve_reader<393>(
        core,
        [](Session &session, auto &args, bool *ok) {
            return children_rec(session, kActivity, kStream, kStream, args.stream, kStream, ok);
        },
        activity_fields);
    core.serve_read<445>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        std::vector<vob_pfl_activity_modcount_t> pairs;
        for (const db_dbid_t activity : children(session, kActivity, args.stream, kStream, &ok)) {
            // An activity with no pfl_modcounts row is paired with count 0.
            pairs.push_back({activity, static_cast<uint32_t>(mod_count(session, activity))});
        }
        // ok is checked only after the loop; a failed query yields an empty list, so no pairs were
        // built from it.
        if (!ok) {
            result.status = DB_ERROR;
            return;
        }
        answer_listing(call, reply, pairs, args.cursor, args.most_wanted, result, result.activity_count,
                       result.activities_len, result.activities);
    });
    serve_reader<396>(
        core,
        [](Session &session, auto &args, bool *ok) { return children(session, kTimeline, args.stream, kStream, ok); },
        [](auto &result) { return std::tie(result.timeline_count, result.timelines, result.timelines_len); });
    serve_reader<405>(
        core,
        [](Session &session, auto &args, bool *ok) {
            // Views linked to the stream through 414 in pfl_view_streams.
            return dbids(session.db(), "SELECT view FROM pfl_view_streams WHERE stream = ? ORDER BY view",
                         {args.stream}, ok);
        },
        [](auto &result) { return std::tie(result.view_count, result.views, result.views_len); });
    serve_reader<402>(
        core,
        [](Session &session, auto &args, bool *ok) { return children(session, kStream, args.project, kProject, ok); },
        stream_fields);
    // Streams at every depth below the project: first its direct streams, then their sub-streams.
    serve_reader<411>(
        core,
        [](Session &session, auto &args, bool *ok) {
            return descendants(session, kStream, kStream, args.project, kProject, ok);
        },
        stream_fields);
    core.serve_read<432>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        // 432, 433 and 434 answer whether the stream directly holds any activity, sub-stream or
        // baseline.
        answer_has(result, reply, !children(session, kActivity, args.stream, kStream, &ok).empty(), ok);
    });
    core.serve_read<433>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        answer_has(result, reply, !children(session, kStream, args.stream, kStream, &ok).empty(), ok);
    });
    core.serve_read<434>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        answer_has(result, reply, !children(session, kBaseline, args.stream, kStream, &ok).empty(), ok);
    });
    core.serve_read<435>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 found = 0;
        // Unlike 433, this counts children of any kind under the stream, including templates and
        // timelines.
        const bool ok = session.db().scalar("SELECT COUNT(*) FROM pfl_infos WHERE parent = ? AND parent_type = ?",
                                            {args.stream, kStream}, &found);
        answer_has(result, reply, found != 0, ok);
    });
}

}  // namespace dbstandin
