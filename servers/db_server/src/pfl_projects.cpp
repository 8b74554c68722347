// The process layer: projects, project templates and folders.
#include "pfl_support.h"

namespace dbstandin {

using namespace pfl;

void add_pfl_projects_family(Core &core) {
    // Projects, project templates and folders.
    core.serve_read<420>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // Both project and project template records are accepted, since one reader serves both
        // kinds.
        result.info = read_info(session, reply, {kProject, kProjectTemplate}, args.project, xdr_vob_pfl_project_info_t,
                                result.status);
        // The child flag is the database's: set once a stream has the project as its parent (a
        // flag stored set stays set).
        bool ok = true;
        // A stored set flag is returned as stored; only a clear one is replaced by whether any
        // stream record names the project as its parent.
        if (result.info != nullptr && result.info->has_children == 0) {
            result.info->has_children = children(session, kStream, args.project, kProject, &ok).empty() ? 0 : 1;
        }
        // A failed children query turns the answer into DB_ERROR even though the record was read.
        if (!ok) result.status = DB_ERROR;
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
    // These tie a result's count, array and length fields so that serve_reader can fill the three
    // together.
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
        // A folder object stored without a record has the zeroed record.
        sqlite3_int64 mtype = 0;
        // The zeroed record is given only when no record was found and the dbid is an object whose
        // mtype is kFolder; any other missing object keeps DB_NOT_FOUND.
        if (result.status == DB_NOT_FOUND &&
            session.db().scalar("SELECT mtype FROM objects WHERE dbid = ?", {args.folder}, &mtype) &&
            mtype == kFolder) {
            result.info = reply.make<vob_pfl_folder_info_t>(vob_pfl_folder_info_t{});
            result.status = DB_OK;
        }
    });
    core.serve_write<356>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        store_info(session, kFolder, args.folder, args.info != nullptr ? args.info->parent_folder : 0, kFolder,
                   args.info, xdr_vob_pfl_folder_info_t, result.status);
    });
    // A folder counts as its own ancestor: moving it under itself would make a cycle too.
    core.serve_read<357>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        // The walk starts at second_folder and climbs parent links, so the answer is whether
        // first_folder is second_folder or one of its ancestors.
        bool is = args.first_folder == args.second_folder;
        db_dbid_t folder = args.second_folder;
        // The depth limit ends the walk even if parent links form a loop. For example, with first
        // 5 and second 9, where 9's parent is 7 and 7's parent is 5, the answer is true after two
        // steps.
        for (int depth = 0; !is && folder != 0 && depth < 10000; ++depth) {
            sqlite3_int64 parent = 0;
            // A folder with no folder record ends the walk, and the answer is false unless a match
            // was already found.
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
        // The project query runs only when no child folder was found; both queries share ok, so a
        // failure in either one reaches answer_has.
        const bool has = !children(session, kFolder, args.folder, kFolder, &ok).empty() ||
                         !children(session, kProject, args.folder, kFolder, &ok).empty();
        answer_has(result, reply, has, ok);
    });
    // Every folder object, with a record or without one (a folder without a parent).
    serve_reader<360>(
        core,
        [](Session &session, auto &, bool *ok) {
            // The listing is read from the objects table, not from pfl_infos, so folders stored
            // without a record are included.
            return dbids(session.db(), "SELECT dbid FROM objects WHERE mtype = ? ORDER BY dbid", {kFolder}, ok);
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
            // Unlike 425, this collects projects through children_rec, which is also given kFolder
            // as the kind to walk through.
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
}

}  // namespace dbstandin
