// The process layer: timelines, the internal folders of streams and the views' streams and
// current activities.
#include "pfl_support.h"

namespace dbstandin {

using namespace pfl;

// Registers the timeline, stream-folder and view handlers. Timelines go to pfl_infos, timeline
// entries to pfl_lists, and views and folders to their own tables.
void add_pfl_views_family(Core &core) {
    // Timelines and the internal folders of streams.
    core.serve_write<397>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // The parent is the stream named inside the info. A null info gives parent 0, and
        // store_info then reports DB_ERROR.
        store_info(session, kTimeline, args.timeline, args.info != nullptr ? args.info->stream : 0, kStream, args.info,
                   xdr_vob_pfl_timeline_info_t, result.status);
    });
    core.serve_read<429>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.info = read_info(session, reply, {kTimeline}, args.timeline, xdr_vob_pfl_timeline_info_t, result.status);
    });
    core.serve_write<430>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // The whole entry array replaces the list as one blob; zero entries with a null array is
        // accepted and stores an empty list.
        store_list(session, kTimelineEntries, args.timeline, args.entries, args.entries_len, result.status);
    });
    core.serve_read<431>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // A timeline with no stored list answers count 0 and a null array, not an error.
        read_list(session, reply, kTimelineEntries, args.timeline, result, result.entries);
    });
    core.serve_write<448>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // The values are positional, so the argument order must match the column order of
        // pfl_stream_folders.
        if (!session.db().query("INSERT OR REPLACE INTO pfl_stream_folders VALUES (?, ?, ?, ?)",
                                {args.stream, args.activity_folder, args.stream_folder, args.timeline_folder},
                                nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<450>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        std::vector<Database::Row> rows;
        if (!session.db().query(
                "SELECT activity_folder, stream_folder, timeline_folder FROM pfl_stream_folders WHERE stream = ?",
                {args.stream}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        const auto folder = [&rows](std::size_t column) {
            // With no row for the stream, all three folders come back as 0 with an OK status.
            return static_cast<db_dbid_t>(rows.empty() ? 0 : rows[0].numbers[column]);
        };
        result.activity_folder = reply.make<db_dbid_t>(folder(0));
        result.stream_folder = reply.make<db_dbid_t>(folder(1));
        result.timeline_folder = reply.make<db_dbid_t>(folder(2));
    });

    // Views.
    core.serve_write<414>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("INSERT OR REPLACE INTO pfl_view_streams VALUES (?, ?)", {args.view, args.stream},
                                nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<403>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // 403 answers from the first matching row only; a view with no stream gives DB_NOT_FOUND.
        answer_dbid(session, "SELECT stream FROM pfl_view_streams WHERE view = ?", {args.view}, result, result.stream,
                    reply);
    });
    core.serve_write<404>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Deleting a view that has no stream still succeeds.
        if (!session.db().query("DELETE FROM pfl_view_streams WHERE view = ?", {args.view}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_write<443>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // 444 reads back the first activity stored here for the view; 442 removes it.
        if (!session.db().query("INSERT OR REPLACE INTO pfl_view_activities VALUES (?, ?)", {args.view, args.activity},
                                nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_read<444>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        answer_dbid(session, "SELECT activity FROM pfl_view_activities WHERE view = ?", {args.view}, result,
                    result.activity, reply);
    });
    core.serve_write<442>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM pfl_view_activities WHERE view = ?", {args.view}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    const auto serve_assocs = [&core](auto number, const char *sql) {
        // number arrives as a std::integral_constant so that its value is a compile-time constant,
        // which serve_read<N> needs; a plain u_int parameter could not be used here.
        constexpr u_int N = decltype(number)::value;
        core.serve_read<N>([sql](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
            std::vector<Database::Row> rows;
            // No parameters are bound, so the whole table is read and then paged by cursor.
            if (!session.db().query(sql, {}, &rows)) {
                result.status = DB_ERROR;
                return;
            }
            std::vector<vob_pfl_view_assoc_t> assocs;
            for (const auto &row : rows) {
                // Column 0 is the view; column 1 is the activity or stream, depending on the
                // query.
                assocs.push_back({static_cast<tbs_dbid_t>(row.numbers[0]), static_cast<tbs_dbid_t>(row.numbers[1])});
            }
            answer_listing(call, reply, assocs, args.cursor, args.most_wanted, result, result.assoc_count,
                           result.assocs_len, result.assocs);
        });
    };
    serve_assocs(std::integral_constant<u_int, 451>{}, "SELECT view, activity FROM pfl_view_activities ORDER BY view");
    serve_assocs(std::integral_constant<u_int, 452>{}, "SELECT view, stream FROM pfl_view_streams ORDER BY view");
}

}  // namespace dbstandin
