// The process layer: change-set activities, baselines, components, streams, projects,
// folders, timelines and the views' streams and current activities.
//
// Every information record is kept whole under its kind and object, with the parent it names
// (activity: its stream; baseline, stream: parent and parent type; project, folder: parent
// folder; timeline: its stream), which the readers of children walk. Lists that belong to one
// object are kept entry by entry.
//
// This file: the schema, change-set activities, baselines and components.
#include <cstdint>
#include <vector>

#include "pfl_support.h"

namespace dbstandin {

using namespace pfl;

namespace {

// A cursor of the listing of all change-set activities holds the position after its batch
// in the low bits and, above them, a mark of the set of activities the batch was cut from:
// a cursor whose set has changed since answers 2 rather than go on paging another set.
constexpr int kPositionBits = 20;
constexpr db_rcursor_h_t kPositionMask = (db_rcursor_h_t{1} << kPositionBits) - 1;

// 12 bits: the count's low four bits, so that one activity made or gone always shows, and
// eight bits of a hash of the dbids for the rest.
db_rcursor_h_t set_mark(const std::vector<db_dbid_t> &activities) {
    std::uint32_t hash = 2166136261u;
    for (const db_dbid_t activity : activities) {
        hash = (hash ^ activity) * 16777619u;
    }
    const std::uint32_t folded = (hash ^ hash >> 8 ^ hash >> 16 ^ hash >> 24) & 0xffu;
    return (activities.size() & 0xfu) | db_rcursor_h_t{folded} << 4;
}

}  // namespace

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
    core.serve_read<382>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        const std::vector<db_dbid_t> activities =
            dbids(session.db(), "SELECT object FROM pfl_infos WHERE kind = ? ORDER BY object", {kActivity}, &ok);
        if (!ok) {
            result.status = DB_ERROR;
            return;
        }
        const db_rcursor_h_t mark = set_mark(activities);
        db_rcursor_h_t position = 0;
        if (args.cursor != nullptr && *args.cursor != 0) {
            if ((*args.cursor >> kPositionBits) != mark) {
                result.status = DB_NOT_FOUND;
                return;
            }
            position = *args.cursor & kPositionMask;
        }
        Batch batch;
        const std::vector<db_dbid_t> items = batch_of(call, activities, &position, args.most_wanted, &batch);
        if (batch.cursor > kPositionMask) {
            result.status = DB_ERROR;
            return;
        }
        if (batch.cursor != 0) {
            batch.cursor |= mark << kPositionBits;
        }
        answer_batch(reply, batch, items, result, result.activity_count, result.activities_len, result.activities);
    });

    // Baselines and components.
    core.serve_write<388>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        const vob_pfl_baseline_info_t *info = args.info;
        store_info(session, kBaseline, args.baseline, info != nullptr ? info->parent : 0,
                   info != nullptr ? info->parent_type : 0, info, xdr_vob_pfl_baseline_info_t, result.status);
    });
    // The parent's meta type (timeline or component) whatever the creation sent in its place.
    core.serve_read<389>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.info = read_info(session, reply, {kBaseline}, args.baseline, xdr_vob_pfl_baseline_info_t, result.status);
        sqlite3_int64 parent_type = 0;
        if (result.info != nullptr && result.info->parent != 0 &&
            session.db().scalar("SELECT mtype FROM objects WHERE dbid = ?", {result.info->parent}, &parent_type)) {
            result.info->parent_type = static_cast<vob_mtype_t>(parent_type);
        }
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
