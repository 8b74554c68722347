// The operations of tasklinkutil: per VOB, per task, per linked object.
#include <string>
#include <vector>

#include "cmdlib/cmdlib.h"
#include "cmilib/cmilib.h"
#include "kssvclib/strutl.h"
#include "tasklinkutil.h"
#include "tasklinkutil_msg.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_task.h"
#include "vobstorlib/vob_ver.h"
#include "vobstorlib/vob_ver_cursor.h"

namespace tasklinkutil {

// One step is two spaces printed as continuation text, so a report line can be built from several
// calls.
void indent() { imsg_print(IMSG_CONTINUATION, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, "  "); }

}  // namespace tasklinkutil

namespace {

using namespace tasklinkutil;

// At most this many names or ids are asked for per library call.
constexpr int kBatch = 16;
// The kind of task link the VOB library writes.
constexpr vob_task_type_t kTaskKind = static_cast<vob_task_type_t>(0);

const imsg_msg_table_t *catalog() { return _tasklinkutil_cmdsyn_tasklinkutil_msg_table_adr(); }

// The names of every task of the VOB that matches search. The whole listing is read before
// anything is changed, so that no change shifts a batch still to come.
tbs_status_t matching_tasks(vob_vob_h_t vobh, const char *search, std::vector<std::string> *names) {
    ob_cursor_t *cursor = nullptr;
    do {
        char *batch[kBatch] = {};
        int count = 0;
        if (const tbs_status_t status = vob_task_next_tasks(vobh, kTaskKind, search, &cursor, kBatch, batch, &count);
            status != TBS_ST_OK) {
            return status;
        }
        for (int i = 0; i < count; ++i) {
            if (batch[i] != nullptr) {
                names->emplace_back(batch[i]);
            }
        }
        vob_task_free_tasks(vobh, count, batch);
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// The objects linked to task, read whole for the same reason.
tbs_status_t linked_objects(vob_vob_h_t vobh, const char *task, std::vector<tbs_dbid_t> *objects) {
    // Each batch's count of ids is appended directly; null ids are not filtered as task names are.
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t batch[kBatch] = {};
        int count = 0;
        if (const tbs_status_t status = vob_ver_task_get_vers(vobh, task, &cursor, kBatch, batch, &count);
            status != TBS_ST_OK) {
            return status;
        }
        objects->insert(objects->end(), batch, batch + count);
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// The verbose line of a version or an activity; a warning for any other kind.
tbs_status_t report_object(const tasklink_request_t &request, vob_vob_h_t vobh, tbs_dbid_t object) {
    vob_mtype_t mtype{};
    if (const tbs_status_t status = vob_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
        return status;
    }
    char text[TASKLINK_NAME_SIZE];
    // Narrowed to int for the %d of the catalog texts.
    const int dbid = static_cast<int>(object);
    switch (mtype) {
        case VOB_MTYPE_VERSION:
        case VOB_MTYPE_DO_VERSION:
        case VOB_MTYPE_DIR_VERSION:
            if (request.verbose != 0) {
                indent();
                indent();
                imsg_print(IMSG_PLAIN, catalog(), MSG_VERSION_DBID, dbid);
                // Without a pathname, the line ends with "pathname unavailable. Need a view."
                if (cmd_utl_get_vob_ext_pname(0, vobh, object, 1, 1, sizeof text, text) == TBS_ST_OK) {
                    imsg_print(IMSG_CONTINUATION, catalog(), MSG_PATHNAME, text);
                } else {
                    imsg_print(IMSG_CONTINUATION, catalog(), MSG_NO_PATHNAME);
                }
            }
            break;
        case VOB_MTYPE_CSET_ACTIVITY:
            if (request.verbose != 0) {
                indent();
                indent();
                imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "Object dbid: %d", dbid);
                if (vob_obj_get_selector(vobh, object, sizeof text, text) == TBS_ST_OK) {
                    imsg_print(IMSG_CONTINUATION, nullptr, IMSG_LITERAL, ", selector \"%s\"\n", text);
                } else {
                    imsg_print(IMSG_CONTINUATION, nullptr, IMSG_LITERAL, ", cannot get selector for dbid %d.\n",
                               dbid);
                }
            }
            break;
        default:
            indent();
            indent();
            imsg_print(IMSG_WARNING, catalog(), MSG_NEITHER, dbid);
            break;
    }
    return TBS_ST_OK;
}

// The change the operation makes on one object.
tbs_status_t change_object(tasklink_operation_t operation, const tasklink_request_t &request, vob_vob_h_t vobh,
                           tbs_dbid_t object, const char *task, const char *new_name) {
    // A preview changes nothing, for every operation.
    if (request.preview != 0) {
        return TBS_ST_OK;
    }
    if (operation == TASKLINK_OP_REPLACE) {
        // An empty new name, or one equal to the old name, leaves the link as it is.
        if (new_name[0] == '\0' || std::string_view(new_name) == task) {
            return TBS_ST_OK;
        }
        // The new link is added before the old one is removed, so a failed add leaves the old link
        // in place.
        if (const tbs_status_t status = vob_ver_add_task(vobh, object, new_name); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), MSG_CANT_ADD, new_name);
            return status;
        }
    } else if (operation != TASKLINK_OP_REMOVE || (request.object != 0 && request.object != object)) {
        return TBS_ST_OK;
    }
    if (const tbs_status_t status = vob_ver_rm_task(vobh, object, task); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), MSG_CANT_REMOVE, task);
        return status;
    }
    return TBS_ST_OK;
}

tbs_status_t run(tasklink_operation_t operation, const tasklink_request_t *request) {
    return request != nullptr ? tasklinkutil_process_vobs(operation, request) : TBS_ST_INVALID_ARG;
}

}  // namespace

extern "C" {

tbs_status_t tasklinkutil_process_task(tasklink_operation_t operation, const tasklink_request_t *request,
                                       vob_vob_h_t vobh, const char *task, const char *new_name) {
    // Every pointer must be non-null, including new_name, which callers pass as an empty string
    // when there is no replacement.
    if (request == nullptr || vobh == nullptr || task == nullptr || new_name == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // A replacement prints the old and new names; otherwise the task name alone.
    if (request->silent == 0) {
        if (new_name[0] != '\0') {
            indent();
            imsg_print(IMSG_PLAIN, catalog(), MSG_OLD_NAME, task);
            indent();
            imsg_print(IMSG_PLAIN, catalog(), MSG_NEW_NAME, new_name);
        } else {
            indent();
            imsg_print(IMSG_PLAIN, catalog(), MSG_TASK_NAME, task);
        }
    }
    std::vector<tbs_dbid_t> objects;
    tbs_status_t status = linked_objects(vobh, task, &objects);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), MSG_CANT_LIST_OBJECTS, task);
        // Some batches arrived before the failure, so the task is also reported as partially
        // processed, although nothing was changed yet.
        if (!objects.empty()) {
            imsg_print(IMSG_ERROR, catalog(), MSG_PARTIAL, task);
        }
        return status;
    }
    // The first failing object ends the task; objects before it stay changed.
    for (const tbs_dbid_t object : objects) {
        status = report_object(*request, vobh, object);
        if (status == TBS_ST_OK) {
            status = change_object(operation, *request, vobh, object, task, new_name);
        }
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), MSG_PARTIAL, task);
            return status;
        }
    }
    if (request->silent == 0) {
        indent();
        indent();
        // The total counts every linked object, including those the dbid filter skipped.
        imsg_print(IMSG_PLAIN, catalog(), MSG_OBJECT_TOTAL, static_cast<int>(objects.size()));
    }
    return TBS_ST_OK;
}

tbs_status_t tasklinkutil_process_vobs(tasklink_operation_t operation, const tasklink_request_t *request) {
    if (request == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    for (int t = 0; t < request->vob_tag_count; ++t) {
        const char *tag = request->vob_tags[t];
        vob_vob_h_t vobh = nullptr;
        // An unresolved tag is reported and the run goes on with the next tag.
        if (vob_resolve_vob(tag, 1, &vobh) != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), MSG_CANT_RESOLVE, tag);
            continue;
        }
        imsg_print(IMSG_PLAIN, catalog(), MSG_MATCHING, tag);
        std::vector<std::string> tasks;
        // A failed task listing ends the whole run; later tags are not processed.
        if (const tbs_status_t status = matching_tasks(vobh, request->search, &tasks); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), MSG_CANT_LIST_TASKS, tag);
            return status;
        }
        for (const std::string &task : tasks) {
            char new_name[TASKLINK_NAME_SIZE] = "";
            tbs_status_t status = TBS_ST_OK;
            // Only replace sets a new name; list and remove keep it empty.
            if (request->replacement != nullptr && request->search != nullptr) {
                // A name that does not fit is never cut to another task's name.
                status = strutl_find_replace_substr(task.c_str(), request->search, request->replacement, new_name,
                                                    sizeof new_name);
            }
            if (status == TBS_ST_OK) {
                status = tasklinkutil_process_task(operation, request, vobh, task.c_str(), new_name);
            }
            // A failed task is reported and the loop continues, so the function still returns OK.
            if (status != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, catalog(), MSG_TASK_FAILED, task.c_str());
            }
        }
        // The count covers every matching task, failed ones included.
        imsg_print(IMSG_PLAIN, catalog(), MSG_PROCESSED, static_cast<int>(tasks.size()), tag);
    }
    return TBS_ST_OK;
}

tbs_status_t tasklinkutil_list(const tasklink_request_t *request) { return run(TASKLINK_OP_LIST, request); }

tbs_status_t tasklinkutil_replace(const tasklink_request_t *request) { return run(TASKLINK_OP_REPLACE, request); }

tbs_status_t tasklinkutil_remove(const tasklink_request_t *request) { return run(TASKLINK_OP_REMOVE, request); }

tbs_status_t tasklinkutil_cmi_repair(const tasklink_request_t *request) {
    if (request == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // The file is passed only when -repair_file was given, otherwise null.
    const char *file = request->repair_file_given != 0 ? request->repair_file : nullptr;
    // Any nonzero result from cmi_repair becomes TBS_ST_FAILED.
    return cmi_repair(request->verbose, request->preview, request->migrate, file) == 0 ? TBS_ST_OK : TBS_ST_FAILED;
}

}  // extern "C"
