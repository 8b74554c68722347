// The actions of a trigger type: programs run with the exported variables, the action
// listener handed to the runner while one runs, and the built-in label, attribute and
// hyperlink actions after an operation.
#include <optional>
#include <string>

#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "trig_internal.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/val.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_w.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_resolve_sel.h"

namespace {

using trig_env::kModule;

// Action kinds as stored in a trigger type action. trig_handle_action maps them to its outputs:
// kExecute sets both *ran and *program_action, the kind for this platform sets only *ran, the
// other platform's kind sets only *program_action, and the built-in kinds set neither.
enum : vob_traction_kind_t {
    kNone = 0,
    kExecute = 1,
    kMakeLabel = 2,
    kMakeAttribute = 3,
    kMakeHyperlink = 4,
    kExecuteUnix = 5,     // this platform's program: runs here
    kExecuteWindows = 6,  // the other platform's: never run here
};
// The switch in trig_handle_action names only these aliases, so which of the two platform kinds
// runs is decided here.
constexpr vob_traction_kind_t kExecuteHere = kExecuteUnix;
constexpr vob_traction_kind_t kExecuteOther = kExecuteWindows;
// Passed as the action to map_all_cache_action before every program run.
constexpr int kFlushAll = 3;
// Trigger kind compared with trkind; the label, attribute and hyperlink actions do nothing and
// succeed for it.
constexpr uint32_t kBeforeOperation = 1;

// Selector kinds of the types the built-in actions name.
constexpr int kAttributeTypeKind = 7;
constexpr int kHyperlinkTypeKind = 10;
constexpr int kLabelTypeKind = 11;
// Operation kinds handed to obj_inval_obj when a built-in action refreshes a view's caches.
constexpr vob_op_t kOpMklabel = 19;
constexpr vob_op_t kOpMkattr = 20;
constexpr vob_op_t kOpMkhlink = 21;

// The one process-wide listener read by trig_action_exec; a null routine means none is registered,
// and only trig_action_listener_set changes it.
sysutl_listener_t g_listener{};

// The variables' values in part (strutl_expand_evs); nothing when it cannot be expanded.
std::optional<std::string> expanded(const std::string &part) {
    // strutl_expand_evs allocates the expanded text; it is copied into the result before stg_free
    // releases it.
    char *text = nullptr;
    if (strutl_expand_evs(part.c_str(), &text) != 0) return std::nullopt;
    std::string result = text;
    stg_free(text);
    return result;
}

// Expands each part in turn; on failure the unable-to-substitute message naming the action's
// text, then failure_text, and false.
bool expand_parts(const char *text, int failure_text, std::initializer_list<std::string *> parts) {
    // Parts are replaced in place, in order, and the loop stops at the first one that cannot be
    // expanded. Parts already replaced before that stay replaced. Example: for "Status=$X", name
    // "Status" is expanded first, then "$X".
    for (std::string *part : parts) {
        std::optional<std::string> value = expanded(*part);
        if (!value) {
            // Both messages use the stored, unexpanded action text, so the user sees what was
            // written in the trigger type.
            imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_CANT_EXPAND, text);
            imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), failure_text);
            return false;
        }
        *part = std::move(*value);
    }
    return true;
}

// The type named name, of selector kind kind, in vobh: its dbid, and its name in *found. Not
// there: missing_text with the name and the action's text, 1002.
tbs_status_t find_type(vob_vob_h_t vobh, const std::string &name, int kind, const char *text, int missing_text,
                       tbs_dbid_t *type, std::string *found) {
    // Starts empty, so when the resolver writes no name, *found falls back to the name as given.
    char resolved[trig_env::kTypeNameSize] = "";
    const tbs_status_t status = vob_resolve_general(name.c_str(), kind, vobh, VOB_RESOLVE_QUIET, nullptr, type, nullptr,
                                                    nullptr, nullptr, sizeof resolved, resolved);
    // Only a missing type prints its own message. Any other failing status goes back to the caller
    // without a reason message, and the caller then prints the action's failure text.
    if (status == TBS_ST_NOT_FOUND) {
        imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), missing_text, name.c_str(), text);
    }
    *found = resolved[0] != '\0' ? resolved : name;
    return status;
}

// Bounds are inclusive. Example: with {{1, 3}, {5, 18}}, mtype 3 and 5 pass, while 4 and 19 do
// not.
bool in_ranges(vob_mtype_t mtype, std::initializer_list<std::pair<vob_mtype_t, vob_mtype_t>> ranges) {
    for (const auto &[low, high] : ranges) {
        if (mtype >= low && mtype <= high) return true;
    }
    return false;
}

// The failure of a built-in action: its failure text after the reason, and the status.
tbs_status_t action_failed(int failure_text, tbs_status_t status) {
    // Printed after any reason message, so the reason comes first and the failure line second.
    imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), failure_text);
    return status;
}

}  // namespace

// A null routine clears the registration and always succeeds. A second routine while one is set
// fails and leaves the first in place. The period is raised to SYSUTL_LISTENER_MIN_PERIOD, so a
// period of 0 becomes that minimum.
extern "C" tbs_status_t trig_action_listener_set(sysutl_listener_fn_t routine, void *argument, unsigned int period) {
    vob_read::trace_called(kModule, "trig_action_listener_set");
    if (routine == nullptr) {
        g_listener = sysutl_listener_t{};
        return TBS_ST_OK;
    }
    if (g_listener.routine != nullptr) return TBS_ST_FAILED;
    g_listener = sysutl_listener_t{routine, argument, period < SYSUTL_LISTENER_MIN_PERIOD ? SYSUTL_LISTENER_MIN_PERIOD
                                                                                           : period};
    return TBS_ST_OK;
}

// Callback entry point with the same contract, forwarded unchanged.
extern "C" tbs_status_t vob_cb_trig_action_listener_set(sysutl_listener_fn_t routine, void *argument,
                                                        unsigned int period) {
    return trig_action_listener_set(routine, argument, period);
}

// *exit_status receives the runner's result even on failure. Only a negative result with a nonzero
// error is a failure. A program that exits nonzero still returns TBS_ST_OK, and the caller decides
// from *exit_status.
extern "C" tbs_status_t trig_action_exec(const char *command, int *exit_status) {
    constexpr const char *routine = "trig_action_exec";
    vob_read::trace_called(kModule, routine);
    if (command == nullptr || exit_status == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // The command is traced only at trace level 3 or above.
    if (imsg_should_trace(kModule.tag, 3)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_FIRE_EXEC, command);
    }
    // All caches are flushed before the program starts.
    map_all_cache_action(nullptr, kFlushAll, 0);
    int error = 0;
    // With a listener registered, the runner is given it while the command runs; otherwise the
    // plain redirect is used.
    const int result = g_listener.routine != nullptr
                           ? sysutl_system_redirect_with_listener(command, &g_listener, &error)
                           : sysutl_system_redirect(command, &error);
    *exit_status = result;
    // A negative result with error 0 counts as success.
    if (result < 0 && error != 0) {
        imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_CANT_RUN, command, imsg_strerror(error));
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Applies the label type named by the expanded text to the version object. Each failing step ends
// with TRIG_MSG_LABEL_FAILED. After success, the element's cache in the given view is refreshed,
// and a failure in that refresh is ignored.
extern "C" tbs_status_t trig_action_mklabel(const vob_event_info_t *event, stg_area_t, vob_vob_h_t vobh,
                                            const char *text, tbs_dbid_t object, vob_mtype_t mtype, int print,
                                            const char *view_tag) {
    vob_read::trace_called(kModule, "trig_action_mklabel");
    // Objects that are not versions are skipped with success.
    if (!trig_env::is_version(mtype)) return TBS_ST_OK;
    // A null text is treated as empty; the unexpanded copy is kept for messages.
    const std::string stored = text != nullptr ? text : "";
    std::string name = stored;
    if (!expand_parts(stored.c_str(), TRIG_MSG_LABEL_FAILED, {&name})) return TBS_ST_FAILED;
    tbs_dbid_t label_type = 0;
    std::string type_name;
    tbs_status_t status =
        find_type(vobh, name, kLabelTypeKind, stored.c_str(), TRIG_MSG_NO_LABEL_TYPE, &label_type, &type_name);
    if (status != TBS_ST_OK) return action_failed(TRIG_MSG_LABEL_FAILED, status);
    // The resolved type name is shown, not the one written.
    if (print != 0) imsg_print(IMSG_PLAIN, _trig_vob_msg_table_adr(), TRIG_MSG_APPLYING_LABEL, type_name.c_str());
    status = ver_add_label(vobh, object, label_type, 1, 0, nullptr, 0, event, nullptr, nullptr);
    if (status != TBS_ST_OK) return action_failed(TRIG_MSG_LABEL_FAILED, status);
    tbs_dbid_t element = 0;
    // Refreshing the view is best effort: an element that cannot be found, or a failing
    // obj_inval_obj, does not fail the action.
    if (view_tag != nullptr && ver_get_elem(vobh, object, &element) == TBS_ST_OK) {
        obj_inval_obj(vobh, element, view_tag, kOpMklabel, 1);
    }
    return TBS_ST_OK;
}

// The text is split at its first '=' into a type name and a value, and both are expanded. The
// value is parsed by the attribute type's value type and added to the object. Example: "A=b=c"
// gives name "A" and value "b=c".
extern "C" tbs_status_t trig_action_mkattr(const vob_event_info_t *event, stg_area_t, vob_mtype_t mtype,
                                           vob_vob_h_t vobh, const char *text, tbs_dbid_t object, int print,
                                           const char *view_tag) {
    vob_read::trace_called(kModule, "trig_action_mkattr");
    // Meta types outside these ranges are skipped with success.
    if (!in_ranges(mtype, {{1, 3}, {5, 18}, {20, 20}, {24, 24}, {27, 44}})) return TBS_ST_OK;
    const std::string stored = text != nullptr ? text : "";
    const std::size_t equals = stored.find('=');
    // Without '=', the syntax message is printed and the action fails.
    if (equals == std::string::npos) {
        imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_ATTR_SYNTAX, stored.c_str());
        return action_failed(TRIG_MSG_ATTR_FAILED, TBS_ST_FAILED);
    }
    std::string name = stored.substr(0, equals);
    std::string value_text = stored.substr(equals + 1);
    if (!expand_parts(stored.c_str(), TRIG_MSG_ATTR_FAILED, {&name, &value_text})) return TBS_ST_FAILED;
    tbs_dbid_t attr_type = 0;
    std::string type_name;
    tbs_status_t status =
        find_type(vobh, name, kAttributeTypeKind, stored.c_str(), TRIG_MSG_NO_ATTR_TYPE, &attr_type, &type_name);
    vob_vtype_t vtype = 0;
    // The value type is read only when the type was found, so its failure is reported through the
    // same failure text.
    if (status == TBS_ST_OK) status = attype_get_vtype(vobh, attr_type, &vtype);
    if (status != TBS_ST_OK) return action_failed(TRIG_MSG_ATTR_FAILED, status);
    vob_value_t value{};
    // The value is parsed into heap storage; the syntax message shows the expanded text that
    // failed.
    if (status = val_str_to_value(vtype, value_text.c_str(), STG_AREA_HEAP, &value); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_VALUE_SYNTAX, value_text.c_str());
        return action_failed(TRIG_MSG_ATTR_FAILED, status);
    }
    if (print != 0) {
        // A string is shown as applied, between quotes of its own.
        if (vtype == VOB_VTYPE_STRING) {
            imsg_print(IMSG_PLAIN, _trig_vob_msg_table_adr(), TRIG_MSG_APPLYING_STRING, type_name.c_str(),
                       value.value.string != nullptr ? value.value.string : "");
        } else {
            imsg_print(IMSG_PLAIN, _trig_vob_msg_table_adr(), TRIG_MSG_APPLYING_ATTR, type_name.c_str(),
                       value_text.c_str());
        }
    }
    status = obj_add_attr(vobh, object, attr_type, &value, 1, 0, event, nullptr, 1);
    // The value is released right after obj_add_attr, whatever status it returned.
    val_free_value(&value);
    // Caches are refreshed only after success and when a view is named. For a version, its
    // element's cache is refreshed; otherwise the object's own. Unlike the label action, a failing
    // refresh fails the whole action.
    if (status == TBS_ST_OK && view_tag != nullptr) {
        tbs_dbid_t refreshed = object;
        if (trig_env::is_version(mtype)) status = ver_get_elem(vobh, object, &refreshed);
        if (status == TBS_ST_OK) status = obj_inval_obj(vobh, refreshed, view_tag, kOpMkattr, 1);
    }
    if (status != TBS_ST_OK) return action_failed(TRIG_MSG_ATTR_FAILED, status);
    return TBS_ST_OK;
}

extern "C" tbs_status_t trig_action_mkhlink(const char *text, const vob_event_info_t *event, vob_vob_h_t vobh,
                                            tbs_dbid_t object, vob_mtype_t mtype, int print, stg_area_t,
                                            const char *view_tag) {
    vob_read::trace_called(kModule, "trig_action_mkhlink");
    // Meta types outside these ranges are skipped with success.
    if (!in_ranges(mtype, {{1, 3}, {5, 9}, {11, 18}, {20, 20}, {24, 25}, {27, 44}})) return TBS_ST_OK;
    // "type,to=path" or "type,from=path"; the direction is taken as written, never expanded.
    const std::string stored = text != nullptr ? text : "";
    // The direction lies between the first comma and the first '=' after it. Example:
    // "Link,to=/vobs/x" gives name "Link", direction "to" and path "/vobs/x". Text without a
    // comma, or without an '=' after the comma, yields an empty direction and a syntax error.
    const std::size_t comma = stored.find(',');
    const std::size_t equals = comma == std::string::npos ? std::string::npos : stored.find('=', comma + 1);
    const std::string direction =
        equals == std::string::npos ? std::string() : stored.substr(comma + 1, equals - comma - 1);
    if (direction != "to" && direction != "from") {
        imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_HLINK_SYNTAX, stored.c_str());
        return action_failed(TRIG_MSG_HLINK_FAILED, TBS_ST_FAILED);
    }
    // The comma is known to exist here, because a valid direction was found after it.
    std::string name = stored.substr(0, comma);
    std::string pname = stored.substr(equals + 1);
    if (!expand_parts(stored.c_str(), TRIG_MSG_HLINK_FAILED, {&name, &pname})) return TBS_ST_FAILED;
    vob_vob_h_t other_vobh = nullptr;
    tbs_dbid_t other = 0;
    tbs_status_t status = TBS_ST_OK;
    // An empty path means no far end: other_vobh stays null and other stays 0.
    if (!pname.empty()) status = vob_resolve_vob_obj(pname.c_str(), 0, 0, &other_vobh, &other);
    tbs_dbid_t home_type = 0;
    tbs_dbid_t other_type = 0;
    std::string type_name;
    if (status == TBS_ST_OK) {
        status = find_type(vobh, name, kHyperlinkTypeKind, stored.c_str(), TRIG_MSG_NO_HLINK_TYPE, &home_type,
                           &type_name);
    }
    // The far VOB must hold a hyperlink type of the same written name. The resolved name from that
    // VOB is discarded, and messages use the local one.
    if (status == TBS_ST_OK && other_vobh != nullptr) {
        std::string ignored;
        status = find_type(other_vobh, name, kHyperlinkTypeKind, stored.c_str(), TRIG_MSG_NO_HLINK_TYPE, &other_type,
                           &ignored);
    }
    if (status != TBS_ST_OK) return action_failed(TRIG_MSG_HLINK_FAILED, status);
    if (print != 0) imsg_print(IMSG_PLAIN, _trig_vob_msg_table_adr(), TRIG_MSG_APPLYING_HLINK, type_name.c_str());
    tbs_dbid_t hlink = 0;
    // Direction "from" passes 1 and "to" passes 0; the new hyperlink's dbid is not used
    // afterwards.
    status = hlink_create(vobh, object, home_type, nullptr, other_vobh, other, other_type, nullptr,
                          direction == "from" ? 1 : 0, 0, 0, 0, 0, 0, event, nullptr, &hlink);
    // The view's caches of each end: a version's or branch's element, else the object.
    const auto refresh = [&](vob_vob_h_t end_vobh, tbs_dbid_t end, vob_mtype_t end_mtype) {
        tbs_dbid_t refreshed = end;
        tbs_status_t found = TBS_ST_OK;
        if (trig_env::is_version(end_mtype)) found = ver_get_elem(end_vobh, end, &refreshed);
        if (end_mtype == VOB_MTYPE_BRANCH) found = branch_get_elem(end_vobh, end, &refreshed);
        return found == TBS_ST_OK ? obj_inval_obj(end_vobh, refreshed, view_tag, kOpMkhlink, 1) : found;
    };
    // The local end is refreshed first. The far end's meta type is not passed in, so it is read
    // from its VOB before that end is refreshed.
    if (status == TBS_ST_OK) status = refresh(vobh, object, mtype);
    if (status == TBS_ST_OK && other_vobh != nullptr) {
        vob_mtype_t other_mtype = 0;
        status = map_obj_get_mtype(other_vobh, other, &other_mtype);
        if (status == TBS_ST_OK) status = refresh(other_vobh, other, other_mtype);
    }
    if (status != TBS_ST_OK) return action_failed(TRIG_MSG_HLINK_FAILED, status);
    return TBS_ST_OK;
}

// All three outputs are zeroed before the kind is examined, so the early returns leave them 0.
// Program kinds run the action text as a command. The built-in kinds apply only after an
// operation. An unknown kind is logged as an internal error with its value and fails.
extern "C" tbs_status_t trig_handle_action(const char *view_tag, stg_area_t area, const vob_trtype_action_t *action,
                                           vob_vob_h_t vobh, uint32_t trkind, tbs_dbid_t object, vob_mtype_t mtype,
                                           int print, const vob_event_info_t *event, int *ran, int *program_action,
                                           int *exit_status) {
    constexpr const char *routine = "trig_handle_action";
    vob_read::trace_called(kModule, routine);
    if (action == nullptr || ran == nullptr || program_action == nullptr || exit_status == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *ran = 0;
    *program_action = 0;
    *exit_status = 0;
    // A null action text is run or parsed as an empty string.
    const char *text = action->text != nullptr ? action->text : "";
    switch (action->kind) {
        case kNone: return TBS_ST_OK;
        case kExecute:
            *ran = 1;
            *program_action = 1;
            return trig_action_exec(text, exit_status);
        case kExecuteHere:
            *ran = 1;
            return trig_action_exec(text, exit_status);
        // The other platform's program is only noted: *program_action is 1, nothing runs, and
        // *exit_status stays 0.
        case kExecuteOther: *program_action = 1; return TBS_ST_OK;
        case kMakeLabel:
            // Built-in actions have no effect for triggers fired before the operation.
            if (trkind == kBeforeOperation) return TBS_ST_OK;
            return trig_action_mklabel(event, area, vobh, text, object, mtype, print, view_tag);
        case kMakeAttribute:
            if (trkind == kBeforeOperation) return TBS_ST_OK;
            return trig_action_mkattr(event, area, mtype, vobh, text, object, print, view_tag);
        case kMakeHyperlink:
            if (trkind == kBeforeOperation) return TBS_ST_OK;
            return trig_action_mkhlink(text, event, vobh, object, mtype, print, area, view_tag);
        // The kind's numeric value is logged with the internal error.
        default:
            tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_UNKNOWN_ACTION, kModule.source,
                              __LINE__, 0, static_cast<int>(action->kind));
            return TBS_ST_FAILED;
    }
}
