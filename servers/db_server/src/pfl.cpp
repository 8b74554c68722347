// The process layer: change-set activities, baselines, components, streams, projects,
// folders, timelines and the views' streams and current activities.
//
// Every information record is kept whole under its kind and object, with the parent it names
// (activity: its stream; baseline, stream: parent and parent type; project, folder: parent
// folder; timeline: its stream), which the readers of children walk. Lists that belong to one
// object are kept entry by entry.
#include <tuple>
#include <type_traits>

#include "db_core.h"
#include "dbwirelib/db_pfl_procs.h"
#include "family_support.h"

namespace dbstandin {
namespace {

// Kinds of kept records: the meta types, and two of our own for templates.
enum Kind : sqlite3_int64 {
    kFolder = 36,
    kProject = 37,
    kActivity = 38,
    kStream = 39,
    kTimeline = 40,
    kBaseline = 41,
    kProjectTemplate = 1037,
    kStreamTemplate = 1039,
};

// Lists of one object.
enum List : sqlite3_int64 {
    kActivityChangeset = 1,
    kBaselineChangeset = 2,
    kComponentBaselines = 3,
    kTimelineEntries = 4
};

template <class Info>
void store_info(Session &session, Kind kind, ks_uint32_t object, db_dbid_t parent, sqlite3_int64 parent_type,
                const Info *info, bool_t (*encoder)(XDR *, Info *), db_status_t &status) {
    if (info == nullptr) {
        status = DB_ERROR;
        return;
    }
    if (!session.db().query("INSERT OR REPLACE INTO pfl_infos (object, kind, parent, parent_type, info)"
                            " VALUES (?, ?, ?, ?, ?)",
                            {object, kind, parent, parent_type}, nullptr, {encode_record(encoder, *info)})) {
        status = DB_ERROR;
    }
}

// The record of object when it is of one of the kinds; status 2 when there is none.
template <class Info>
Info *read_info(Session &session, Reply &reply, std::initializer_list<Kind> kinds, ks_uint32_t object,
                bool_t (*encoder)(XDR *, Info *), db_status_t &status) {
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT kind, info FROM pfl_infos WHERE object = ?", {object}, &rows)) {
        status = DB_ERROR;
        return nullptr;
    }
    for (const auto &row : rows) {
        for (const Kind kind : kinds) {
            if (row.numbers[0] == kind) {
                Info *info = decode_record(reply, encoder, row.blobs[1]);
                status = info != nullptr ? DB_OK : DB_ERROR;
                return info;
            }
        }
    }
    status = DB_NOT_FOUND;
    return nullptr;
}

// Objects of the kind whose parent is parent (of parent_type).
std::vector<db_dbid_t> children(Session &session, Kind kind, db_dbid_t parent, sqlite3_int64 parent_type, bool *ok) {
    return dbids(session.db(),
                 "SELECT object FROM pfl_infos WHERE kind = ? AND parent = ? AND parent_type = ? ORDER BY object",
                 {kind, parent, parent_type}, ok);
}

// Containers of the container kind at every depth below top (of top_type), in breadth order.
std::vector<db_dbid_t> descendants(Session &session, Kind container, sqlite3_int64 container_type, db_dbid_t top,
                                   sqlite3_int64 top_type, bool *ok) {
    std::vector<db_dbid_t> found = children(session, container, top, top_type, ok);
    for (std::size_t next = 0; *ok && next < found.size() && found.size() < 100000; ++next) {
        const auto deeper = children(session, container, found[next], container_type, ok);
        found.insert(found.end(), deeper.begin(), deeper.end());
    }
    return found;
}

// Objects of the kind in top and in every container below it.
std::vector<db_dbid_t> children_rec(Session &session, Kind kind, Kind container, sqlite3_int64 container_type,
                                    db_dbid_t top, sqlite3_int64 top_type, bool *ok) {
    std::vector<db_dbid_t> found = children(session, kind, top, top_type, ok);
    for (const db_dbid_t below : descendants(session, container, container_type, top, top_type, ok)) {
        const auto more = children(session, kind, below, container_type, ok);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

// Lists hold plain records, kept whole as one blob.
template <class Entry>
void store_list(Session &session, List list, ks_uint32_t owner, const Entry *entries, u_int count,
                db_status_t &status) {
    if (count > 0 && entries == nullptr) {
        status = DB_ERROR;
        return;
    }
    if (!session.db().query("INSERT OR REPLACE INTO pfl_lists (list, owner, entry_count, entries) VALUES (?, ?, ?, ?)",
                            {list, owner, count}, nullptr, {records_blob(entries, count)})) {
        status = DB_ERROR;
    }
}

template <class Result, class Entry>
void read_list(Session &session, Reply &reply, List list, ks_uint32_t owner, Result &result, Entry *&entries) {
    std::vector<Database::Row> rows;
    if (!session.db().query("SELECT entries FROM pfl_lists WHERE list = ? AND owner = ?", {list, owner}, &rows)) {
        result.status = DB_ERROR;
        return;
    }
    const std::vector<Entry> kept = rows.empty() ? std::vector<Entry>{} : blob_records<Entry>(rows[0].blobs[0]);
    result.entry_count = reply.make<u_int>(static_cast<u_int>(kept.size()));
    result.entries_len = static_cast<u_int>(kept.size());
    entries = kept.empty() ? nullptr : reply.array(kept);
}

bool list_empty(Session &session, List list, ks_uint32_t owner, bool *ok) {
    std::vector<Database::Row> rows;
    *ok = session.db().query("SELECT entry_count FROM pfl_lists WHERE list = ? AND owner = ?", {list, owner}, &rows);
    return rows.empty() || rows[0].numbers[0] == 0;
}

sqlite3_int64 mod_count(Session &session, ks_uint32_t activity) {
    sqlite3_int64 count = 0;
    session.db().scalar("SELECT count FROM pfl_modcounts WHERE activity = ?", {activity}, &count);
    return count;
}

bool set_mod_count(Session &session, ks_uint32_t activity, sqlite3_int64 count) {
    return session.db().query("INSERT OR REPLACE INTO pfl_modcounts (activity, count) VALUES (?, ?)", {activity, count},
                              nullptr);
}

template <class Result>
void answer_has(Result &result, Reply &reply, bool has, bool ok) {
    if (!ok) {
        result.status = DB_ERROR;
        return;
    }
    result.has = reply.make<tbs_boolean_t>(has ? 1 : 0);
}

// The single dbid that sql answers, into out; status 2 when there is none.
template <class Result>
void answer_dbid(Session &session, const std::string &sql, const std::vector<sqlite3_int64> &parameters, Result &result,
                 db_dbid_t *&out, Reply &reply) {
    sqlite3_int64 value = 0;
    std::vector<Database::Row> rows;
    if (!session.db().query(sql, parameters, &rows)) {
        result.status = DB_ERROR;
        return;
    }
    if (rows.empty()) {
        result.status = DB_NOT_FOUND;
        return;
    }
    value = rows[0].numbers[0];
    out = reply.make<db_dbid_t>(static_cast<db_dbid_t>(value));
}

// A reader over the dbid listing that listing(session, args, &ok) gives; fields(result)
// names the reader's count, array and array length.
template <u_int N, class Listing, class Fields>
void serve_reader(Core &core, Listing listing, Fields fields) {
    core.serve_read<N>([listing, fields](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        const std::vector<db_dbid_t> items = listing(session, args, &ok);
        if (!ok) {
            result.status = DB_ERROR;
            return;
        }
        auto [count, array, length] = fields(result);
        answer_listing(call, reply, items, args.cursor, args.most_wanted, result, count, length, array);
    });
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

    // Streams and stream templates.
    core.serve_write<394>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        const vob_pfl_stream_info_t *info = args.info;
        store_info(session, kStream, args.stream, info != nullptr ? info->parent : 0,
                   info != nullptr ? info->parent_type : 0, info, xdr_vob_pfl_stream_info_t, result.status);
    });
    core.serve_write<440>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        const vob_pfl_stream_info_t *info = args.info;
        store_info(session, kStreamTemplate, args.stream_template, info != nullptr ? info->parent : 0,
                   info != nullptr ? info->parent_type : 0, info, xdr_vob_pfl_stream_info_t, result.status);
    });
    core.serve_read<395>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.info = read_info(session, reply, {kStream, kStreamTemplate}, args.stream, xdr_vob_pfl_stream_info_t,
                                result.status);
    });
    // The project above the stream's chain of parent streams.
    core.serve_read<436>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        db_dbid_t stream = args.stream;
        for (int depth = 0; depth < 10000; ++depth) {
            std::vector<Database::Row> rows;
            if (!session.db().query("SELECT parent, parent_type FROM pfl_infos WHERE object = ? AND kind = ?",
                                    {stream, kStream}, &rows)) {
                result.status = DB_ERROR;
                return;
            }
            if (rows.empty()) {
                break;
            }
            if (rows[0].numbers[1] == kProject) {
                result.project = reply.make<db_dbid_t>(static_cast<db_dbid_t>(rows[0].numbers[0]));
                return;
            }
            stream = static_cast<db_dbid_t>(rows[0].numbers[0]);
        }
        result.status = DB_NOT_FOUND;
    });
    const auto stream_fields = [](auto &result) {
        return std::tie(result.stream_count, result.streams, result.streams_len);
    };
    const auto activity_fields = [](auto &result) {
        return std::tie(result.activity_count, result.activities, result.activities_len);
    };
    serve_reader<400>(
        core,
        [](Session &session, auto &, bool *ok) {
            return dbids(session.db(), "SELECT object FROM pfl_infos WHERE kind = ? ORDER BY object", {kStream}, ok);
        },
        stream_fields);
    serve_reader<401>(
        core,
        [](Session &session, auto &args, bool *ok) { return children(session, kStream, args.stream, kStream, ok); },
        stream_fields);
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
            pairs.push_back({activity, static_cast<uint32_t>(mod_count(session, activity))});
        }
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
            return dbids(session.db(), "SELECT view FROM pfl_view_streams WHERE stream = ? ORDER BY view",
                         {args.stream}, ok);
        },
        [](auto &result) { return std::tie(result.view_count, result.views, result.views_len); });
    serve_reader<402>(
        core,
        [](Session &session, auto &args, bool *ok) { return children(session, kStream, args.project, kProject, ok); },
        stream_fields);
    serve_reader<411>(
        core,
        [](Session &session, auto &args, bool *ok) {
            return descendants(session, kStream, kStream, args.project, kProject, ok);
        },
        stream_fields);
    core.serve_read<432>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        bool ok = true;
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
        const bool ok = session.db().scalar("SELECT COUNT(*) FROM pfl_infos WHERE parent = ? AND parent_type = ?",
                                            {args.stream, kStream}, &found);
        answer_has(result, reply, found != 0, ok);
    });

    // Projects, project templates and folders.
    core.serve_read<420>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.info = read_info(session, reply, {kProject, kProjectTemplate}, args.project, xdr_vob_pfl_project_info_t,
                                result.status);
    });
    core.serve_write<421>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_info(session, kProject, args.project, args.info != nullptr ? args.info->parent_folder : 0, kFolder,
                   args.info, xdr_vob_pfl_project_info_t, result.status);
    });
    core.serve_write<438>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_info(session, kProjectTemplate, args.project_template,
                   args.info != nullptr ? args.info->parent_folder : 0, kFolder, args.info, xdr_vob_pfl_project_info_t,
                   result.status);
    });
    const auto project_fields = [](auto &result) {
        return std::tie(result.project_count, result.projects, result.projects_len);
    };
    const auto folder_fields = [](auto &result) {
        return std::tie(result.folder_count, result.folders, result.folders_len);
    };
    serve_reader<424>(
        core,
        [](Session &session, auto &, bool *ok) {
            return dbids(session.db(), "SELECT object FROM pfl_infos WHERE kind = ? ORDER BY object", {kProject}, ok);
        },
        project_fields);
    serve_reader<441>(
        core,
        [](Session &session, auto &args, bool *ok) {
            return children(session, kStreamTemplate, args.project, kProject, ok);
        },
        [](auto &result) {
            return std::tie(result.stream_template_count, result.stream_templates, result.stream_templates_len);
        });
    core.serve_read<355>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.info = read_info(session, reply, {kFolder}, args.folder, xdr_vob_pfl_folder_info_t, result.status);
    });
    core.serve_write<356>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_info(session, kFolder, args.folder, args.info != nullptr ? args.info->parent_folder : 0, kFolder,
                   args.info, xdr_vob_pfl_folder_info_t, result.status);
    });
    // A folder counts as its own ancestor: moving it under itself would make a cycle too.
    core.serve_read<357>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        bool is = args.first_folder == args.second_folder;
        db_dbid_t folder = args.second_folder;
        for (int depth = 0; !is && folder != 0 && depth < 10000; ++depth) {
            sqlite3_int64 parent = 0;
            if (!session.db().scalar("SELECT parent FROM pfl_infos WHERE object = ? AND kind = ?", {folder, kFolder},
                                     &parent)) {
                break;
            }
            folder = static_cast<db_dbid_t>(parent);
            is = folder == args.first_folder;
        }
        result.is = reply.make<tbs_boolean_t>(is ? 1 : 0);
    });
    core.serve_read<358>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        bool ok = true;
        const bool has = !children(session, kFolder, args.folder, kFolder, &ok).empty() ||
                         !children(session, kProject, args.folder, kFolder, &ok).empty();
        answer_has(result, reply, has, ok);
    });
    serve_reader<360>(
        core,
        [](Session &session, auto &, bool *ok) {
            return dbids(session.db(), "SELECT object FROM pfl_infos WHERE kind = ? ORDER BY object", {kFolder}, ok);
        },
        folder_fields);
    serve_reader<361>(
        core,
        [](Session &session, auto &args, bool *ok) { return children(session, kFolder, args.folder, kFolder, ok); },
        folder_fields);
    serve_reader<427>(
        core,
        [](Session &session, auto &args, bool *ok) {
            return descendants(session, kFolder, kFolder, args.folder, kFolder, ok);
        },
        folder_fields);
    serve_reader<425>(
        core,
        [](Session &session, auto &args, bool *ok) { return children(session, kProject, args.folder, kFolder, ok); },
        project_fields);
    serve_reader<426>(
        core,
        [](Session &session, auto &args, bool *ok) {
            return children_rec(session, kProject, kFolder, kFolder, args.folder, kFolder, ok);
        },
        project_fields);
    serve_reader<439>(
        core,
        [](Session &session, auto &args, bool *ok) {
            return children(session, kProjectTemplate, args.folder, kFolder, ok);
        },
        [](auto &result) {
            return std::tie(result.project_template_count, result.project_templates, result.project_templates_len);
        });

    // Timelines and the internal folders of streams.
    core.serve_write<397>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_info(session, kTimeline, args.timeline, args.info != nullptr ? args.info->stream : 0, kStream, args.info,
                   xdr_vob_pfl_timeline_info_t, result.status);
    });
    core.serve_read<429>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        result.info = read_info(session, reply, {kTimeline}, args.timeline, xdr_vob_pfl_timeline_info_t, result.status);
    });
    core.serve_write<430>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_list(session, kTimelineEntries, args.timeline, args.entries, args.entries_len, result.status);
    });
    core.serve_read<431>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        read_list(session, reply, kTimelineEntries, args.timeline, result, result.entries);
    });
    core.serve_write<448>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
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
        answer_dbid(session, "SELECT stream FROM pfl_view_streams WHERE view = ?", {args.view}, result, result.stream,
                    reply);
    });
    core.serve_write<404>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM pfl_view_streams WHERE view = ?", {args.view}, nullptr)) {
            result.status = DB_ERROR;
        }
    });
    core.serve_write<443>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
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
        constexpr u_int N = decltype(number)::value;
        core.serve_read<N>([sql](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
            std::vector<Database::Row> rows;
            if (!session.db().query(sql, {}, &rows)) {
                result.status = DB_ERROR;
                return;
            }
            std::vector<vob_pfl_view_assoc_t> assocs;
            for (const auto &row : rows) {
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
