// The process layer: change-set activities, baselines, components, streams, projects,
// folders, timelines and the views' streams and current activities.
//
// Every information record is kept whole under its kind and object, with the parent it names
// (activity: its stream; baseline, stream: parent and parent type; project, folder: parent
// folder; timeline: its stream), which the readers of children walk. Lists that belong to one
// object are kept entry by entry.
//
// This file: the schema, change-set activities, baselines and components.
#include "pfl_support.h"

namespace dbstandin {

using namespace pfl;

void add_pfl_family(Core &core) {
    core.add_schema(
        "CREATE TABLE pfl_infos (object INTEGER PRIMARY KEY, kind INTEGER, parent INTEGER, parent_type INTEGER,"
        " info BLOB);"
        "CREATE TABLE pfl_lists (list INTEGER, owner INTEGER, entry_count INTEGER, entries BLOB,"
        " PRIMARY KEY (list, owner));"
        "CREATE TABLE pfl_modcounts (activity INTEGER PRIMARY KEY, count INTEGER);"
        "CREATE TABLE pfl_stream_folders (stream INTEGER PRIMARY KEY, activity_folder INTEGER,"
        " stream_folder INTEGER, timeline_folder INTEGER);"
        "CREATE TABLE pfl_view_streams (view INTEGER PRIMARY KEY, stream INTEGER);"
        "CREATE TABLE pfl_view_activities (view INTEGER PRIMARY KEY, activity INTEGER);");

    // Change-set activities. The modification count is kept apart from the record and read
    // back into it.
    core.serve_read<375>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.info = read_info(session, reply, {kActivity}, args.activity, xdr_vob_pfl_activity_info_t, result.status);
        if (result.info != nullptr) {
            result.info->mod_count = static_cast<uint32_t>(mod_count(session, args.activity));
        }
    });
    core.serve_write<376>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        const vob_pfl_activity_info_t *info = args.info;
        store_info(session, kActivity, args.activity, info != nullptr ? info->parent_stream : 0, kStream, info,
                   xdr_vob_pfl_activity_info_t, result.status);
        if (result.status == DB_OK && !set_mod_count(session, args.activity, info->mod_count)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_write<379>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!set_mod_count(session, args.activity, args.mod_count)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_write<437>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        const sqlite3_int64 count = static_cast<uint32_t>(mod_count(session, args.activity) + 1);
        if (!set_mod_count(session, args.activity, count)) {
            result.status = DB_ERROR;
            return;
        }
        result.mod_count = reply.make<u_int>(static_cast<u_int>(count));
    });
    core.serve_write<380>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_list(session, kActivityChangeset, args.activity, args.entries, args.entries_len, result.status);
    });
    core.serve_read<381>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        read_list(session, reply, kActivityChangeset, args.activity, result, result.entries);
    });
    core.serve_read<446>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        bool ok = false;
        const bool empty = list_empty(session, kActivityChangeset, args.activity, &ok);
        answer_has(result, reply, !empty, ok);
    });
    core.serve_read<383>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        sqlite3_int64 found = 0;
        const bool ok =
            session.db().scalar("SELECT COUNT(*) FROM pfl_infos WHERE object = ? AND kind = ? AND parent = ?",
                                {args.activity, kActivity, args.stream}, &found);
        if (!ok) {
            result.status = DB_ERROR;
            return;
        }
        result.is = reply.make<tbs_boolean_t>(found != 0 ? 1 : 0);
    });
    core.serve_read<447>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        answer_dbid(session, "SELECT view FROM pfl_view_activities WHERE activity = ? ORDER BY view", {args.activity},
                    result, result.view, reply);
    });
    serve_reader<382>(
        core,
        [](Session &session, auto &, bool *ok) {
            return dbids(session.db(), "SELECT object FROM pfl_infos WHERE kind = ? ORDER BY object", {kActivity}, ok);
        },
        [](auto &result) { return std::tie(result.activity_count, result.activities, result.activities_len); });

    // Baselines and components.
    core.serve_write<388>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        const vob_pfl_baseline_info_t *info = args.info;
        store_info(session, kBaseline, args.baseline, info != nullptr ? info->parent : 0,
                   info != nullptr ? info->parent_type : 0, info, xdr_vob_pfl_baseline_info_t, result.status);
    });
    core.serve_read<389>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.info = read_info(session, reply, {kBaseline}, args.baseline, xdr_vob_pfl_baseline_info_t, result.status);
    });
    core.serve_write<390>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_list(session, kBaselineChangeset, args.baseline, args.entries, args.entries_len, result.status);
    });
    core.serve_read<391>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        read_list(session, reply, kBaselineChangeset, args.baseline, result, result.entries);
    });
    core.serve_write<406>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_list(session, kComponentBaselines, args.component, args.entries, args.entries_len, result.status);
    });
    core.serve_read<407>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        read_list(session, reply, kComponentBaselines, args.component, result, result.entries);
    });
}

}  // namespace dbstandin
