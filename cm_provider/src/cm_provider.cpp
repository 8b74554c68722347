// The provider object and its operations.
#include "jiralinkprov/cm_provider.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "jiralinkprov/cm_handlers.h"
#include "jiralinkprov/cm_trace.h"
#include "jiralinkprov/cm_util.h"
#include "kssvclib/credutl.h"
#include "kssvclib/sysutl.h"

namespace {

constexpr const char *kSubsystem = "CMOSLC";
constexpr const char *kClass = "CM_Provider";

// Catalog texts of cm_tw.
enum {
    kTextNoProvider = 1,
    kTextInitFailed = 24,
    kTextSessionFailed = 25,
    kTextNoQueryUri = 33,
    kTextNoCredentials = 43,
};

const imsg_msg_table_t *tw() { return _cm_tw_CM_Oslc_msg_table_adr(); }

// Fills one catalog text with at most one argument; with no argument the default null is passed on
// to cm_load_message.
std::string message(int index, const char *argument = nullptr) {
    std::string text;
    cm_load_message(text, tw(), index, argument);
    return text;
}

// Appends text to notes unless they hold it already; true when appended.
bool add_note(std::string &notes, const std::string &text) {
    // Duplicates are detected by substring, so a note already contained in a longer one is
    // skipped. Handlers' notes are read several times in a row, such as after init and again after
    // execute, and this keeps each note only once.
    if (text.empty() || notes.find(text) != std::string::npos) {
        return false;
    }
    notes += text;
    return true;
}

// Credential path to provider; the objects live as long as the process.
std::map<std::string, CM_Provider *> &registry() {
    // The map is allocated once and never deleted, so providers handed to the host stay reachable
    // until the process exits, even while static objects are being destroyed.
    static auto *providers = new std::map<std::string, CM_Provider *>();
    return *providers;
}

// The name of the process's user (the SID text when the host has no name for it).
std::string process_user(int kind) {
    credutl_sid_t sid;
    char name[256];
    // If either lookup fails the result is an empty string; the name buffer is passed together
    // with its size.
    if (credutl_getusid(kind, 0, &sid) != TBS_ST_OK || sysutl_usid_to_user(&sid, 3, sizeof name, name) != TBS_ST_OK) {
        return {};
    }
    return name;
}

// A decimal count of "maxcount"; -1 when missing or not a number.
int parse_count(const CMI_JSON_Node *value) {
    // Accepts only decimal text from 0 to INT_MAX. "25" gives 25, while "", "-1", "25x" and
    // "99999999999" all give -1, which QUERY treats as invalid; strtol also skips leading
    // whitespace.
    if (value == nullptr) {
        return -1;
    }
    const std::string text = CMI_JSON_Object::remove_escape(value->text());
    if (text.empty()) {
        return -1;
    }
    errno = 0;
    char *end = nullptr;
    const long count = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || count < 0 || count > INT_MAX) {
        return -1;
    }
    return static_cast<int>(count);
}

// The escaped form of text as a string value.
CMI_JSON_Value *string_value(const std::string &text) {
    // Escaping before wrapping keeps quotes and backslashes from tracker text from breaking the
    // answer JSON.
    return new CMI_JSON_Value(CMI_JSON_Object::escape_string(text));
}

// A null request from the host becomes an empty string, which parse_provider_context refuses
// outright.
std::string text_of(const char *json) { return json != nullptr ? json : ""; }

}  // namespace

// Gives the host a copy allocated with new[] that includes the terminating NUL, so *answer must be
// released with delete[]. A null answer pointer drops the text, and any earlier value of *answer
// is overwritten, not freed.
void cm_store_answer(char **answer, const std::string &text) {
    if (answer == nullptr) {
        return;
    }
    char *copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *answer = copy;
}

// get_instance builds providers with no config; INITIALIZE supplies one before any operation runs.
CM_Provider::CM_Provider(CM_ProvConfig *config) : m_config(config) {}

CM_Provider::~CM_Provider() = default;

// Finds or creates the provider keyed by the config's credential path. Only the path and base URL
// are read from config, and it is not kept; INITIALIZE moves it into the provider afterwards.
CM_Provider *CM_Provider::get_instance(CM_ProvConfig *config) {
    CM_Trace trace(kSubsystem, kClass, "get_instance");
    const std::string path = config->GetCredentialPath();
    trace.print(2, "Looking for %s", path.c_str());
    auto found = registry().find(path);
    if (found == registry().end()) {
        auto *provider = new CM_Provider(nullptr);
        trace.print(2, "Creating new provider %s - %p", path.c_str(), static_cast<void *>(provider));
        found = registry().emplace(path, provider).first;
    } else {
        trace.print(2, "Found %s (key = %s) at %p", config->GetBaseUrl().c_str(), path.c_str(),
                    static_cast<void *>(found->second));
    }
    return found->second;
}

// Parses the context, binds it to the shared provider for its credential path, sets up tracing,
// drops pending actions and tests the session. The JSON result is always passed to
// cm_store_answer. Returns the provider, or null when the context is bad or the session fails.
CM_Provider *CM_Provider::INITIALIZE(const char *json, char **answer, CM_CMIParser &parser) {
    CM_Trace trace(kSubsystem, kClass, "initialize");
    CM_CmiResult result;
    std::string request = text_of(json);
    std::unique_ptr<CM_ProvConfig> config(parser.parse_provider_context(request));
    CM_Provider *provider = nullptr;
    if (!config) {
        result.status_code = CM_ST_BAD_INPUT;
        // On a bad context, parse_provider_context has already replaced request with the catalog
        // error text, so request itself becomes the message.
        result.error_message = request;
    } else {
        trace.print(4, "Looking for provider %s", config->GetBaseUrl().c_str());
        provider = get_instance(config.get());
        if (provider == nullptr) {
            trace.print(4, "Provider %s not found", config->GetBaseUrl().c_str());
            result.status_code = CM_ST_NO_PROVIDER;
            result.error_message = message(kTextNoProvider);
        }
    }
    if (provider != nullptr) {
        if (config->GetTraceLevel() > 0) {
            cm_trace_open_log(process_user(5).c_str(), static_cast<int>(getpid()));
            cm_trace_set_filter(config->GetTraceSubsystems().c_str(), config->GetTraceLevel());
        }
        // The new config replaces and destroys the provider's old one, and actions scheduled under
        // the previous config are discarded next, so each initialize starts with an empty batch
        // for COMMIT.
        provider->m_config = std::move(config);
        provider->m_actions.clear();
        std::string error;
        std::string warning;
        result.status_code = provider->set_session(error, warning);
        result.warning_message = warning;
        if (result.status_code != 0) {
            error += message(kTextSessionFailed, provider->base_url().c_str());
            result.error_message = error;
            // The provider stays in the registry with its new config even when the session fails;
            // only the returned pointer is null.
            provider = nullptr;
        }
    }
    cm_store_answer(answer, result.to_json());
    trace.print(2, "Provider address %p", static_cast<void *>(provider));
    return provider;
}

// Chooses credentials in this order: user name and password from the context, else a certificate
// label from the home directory, else registered credentials. It then runs a test connection and
// returns 0 or a mapped status, with text left in error and warning.
int CM_Provider::set_session(std::string &error, std::string &warning) {
    CM_Trace trace(kSubsystem, kClass, "set_session");
    m_session.Init_server_config(m_config.get());
    if (!m_config->GetUserName().empty()) {
        trace.print(4, "Setting user creds from prompt");
        m_session.init_web_creds(m_config->GetUserName(), m_config->GetPassword());
    } else {
        const std::string label = get_certificate_label();
        if (!label.empty()) {
            trace.print(4, "Setting smart card cert label to %s", label.c_str());
            m_session.SetCertificateLabel(label);
        } else {
            trace.print(4, "Setting user creds from cmiregister");
            const int status = m_session.init_user_creds();
            if (status != 0) {
                error = message(kTextNoCredentials, base_url().c_str());
                return status;
            }
        }
    }
    // The connection is only a test: it is destroyed before any credential update, and later
    // operations create their own handlers from m_session.
    std::unique_ptr<CM_OslcConnect> connect(m_session.createConnectHandler());
    if (!connect) {
        error = message(CM_TW_OUT_OF_MEMORY);
        return CM_ST_NOT_MADE;
    }
    int status = connect->init(m_session);
    if (status != 0) {
        add_note(warning, connect->get_notes());
        error = connect->get_error_message();
        trace.print(4, "Failed to initialize the connection.");
        // Raw connection codes are turned into provider status codes by map_oslc_status, in both
        // failure branches.
        status = CM_OslcBase::map_oslc_status(status);
    } else if ((status = connect->execute()) != 0) {
        add_note(warning, connect->get_notes());
        error = connect->get_error_message();
        trace.print(4, "Failed to connect to the OSLC server.");
        status = CM_OslcBase::map_oslc_status(status);
    }
    // Notes are read again after both paths; add_note skips any note already recorded in a failure
    // branch.
    add_note(warning, connect->get_notes());
    connect.reset();

    // Only context credentials that just connected are written back, and never under the web GUI.
    // A missing registration is not an error, but any other update failure turns a working session
    // into CM_ST_CREDS_NOT_UPDATED with the session's last error.
    if (status == 0 && !m_config->GetUserName().empty() && !cm_is_web_gui()) {
        trace.print(5, "Attempting to update registered credentials.");
        const int updated = m_session.update_creds(m_config->GetUserName(), m_config->GetPassword());
        if (updated == 0) {
            trace.print(5, "Updated registered credentials.");
        } else if (updated == CM_ST_NOT_FOUND) {
            trace.print(4, "Couldn't find registered credentials.");
        } else {
            error = m_session.GetLastError();
            trace.print(4, "Failed to update registered credentials.");
            status = CM_ST_CREDS_NOT_UPDATED;
        }
    }
    return status;
}

// Returns the first line of the ".cmi_cert_label" file, or an empty string when there is no home
// directory, no such file or an empty first line; an empty result sends set_session on to
// registered credentials.
std::string CM_Provider::get_certificate_label() {
    CM_Trace trace(kSubsystem, kClass, "get_certificate_label");
    trace.print(4, "User id = %s", process_user(7).c_str());
    const std::string home = cm_get_home_dir();
    trace.print(4, "Home directory = %s", home.c_str());
    std::string label;
    if (home.empty()) {
        trace.print(2, "Unable to get user home directory!");
        return label;
    }
    std::string file = home + "\\.cmi_cert_label";
    trace.print(4, "File is %s", file.c_str());
    // Paths are composed with "\"; the file lies in the home directory itself.
    std::ifstream in(home + "/.cmi_cert_label");
    if (in) {
        trace.print(4, "File %s is open", file.c_str());
        std::getline(in, label);
        trace.print(2, "Label read is  %s", label.c_str());
    }
    return label;
}

// Runs a fresh connection test with the credentials set by INITIALIZE; the request text is
// ignored. execute is called whether or not init succeeded, and both errors, if any, end up in one
// message, with the later one kept.
int CM_Provider::CONNECT(const char *, char **answer) {
    CM_Trace trace(kSubsystem, kClass, "connect");
    CM_CmiResult result;
    std::string warning;
    int executed = 0;
    bool failed = false;
    std::unique_ptr<CM_OslcConnect> connect(m_session.createConnectHandler());
    if (!connect) {
        result.status_code = CM_ST_NOT_MADE;
        result.error_message = message(CM_TW_OUT_OF_MEMORY);
        cm_store_answer(answer, result.to_json());
        return -1;
    }
    if (connect->init(m_session) != 0) {
        result.error_message = connect->get_error_message();
        trace.print(4, "Failed to initialize the connection.");
        failed = true;
    }
    if (add_note(warning, connect->get_notes())) {
        trace.print(4, "Connect initialize returned a warning.");
    }
    executed = connect->execute();
    if (executed != 0) {
        result.error_message = connect->get_error_message();
        trace.print(4, "Failed to connect to the OSLC server.");
        failed = true;
    }
    add_note(warning, connect->get_notes());
    connect.reset();
    trace.print(4, "Some failed = %d", failed ? 1 : 0);
    if (failed) {
        // The status comes only from execute's code: a server error maps to CM_ST_TRANSFER_FAILED,
        // an auth refusal to CM_ST_AUTH_REFUSED, and anything else, including a failed init
        // followed by a successful execute, to CM_ST_FAILURE.
        result.status_code = executed == CM_REST_SERVER_ERROR ? CM_ST_TRANSFER_FAILED
                             : executed == CM_REST_AUTH       ? CM_ST_AUTH_REFUSED
                                                              : CM_ST_FAILURE;
    }
    result.warning_message = warning;
    cm_store_answer(answer, result.to_json());
    return failed ? -1 : 0;
}

// Always answers the default result and returns 0; the request is not read.
int CM_Provider::VALIDATE(const char *, char **answer) {
    cm_store_answer(answer, CM_CmiResult().to_json());
    return 0;
}

// Queues one action for COMMIT and sends nothing to the server. DISASSOCIATE passes 1 so
// display_name may be missing. Returns 1 when the action is queued and -1 when it is refused, with
// the result stored in answer either way.
int CM_Provider::schedule(const char *json, char **answer, int kind) {
    CM_Trace trace(kSubsystem, kClass, kind == CM_ACTION_ASSOCIATE ? "associate" : "disassociate");
    CM_CmiResult result;
    int returned = 1;
    // The record is shared so that the action kept in m_actions holds it after this call returns.
    std::shared_ptr<CM_CmiData> data(
        CM_CMIParser::parse_data(text_of(json), kind == CM_ACTION_ASSOCIATE ? 0 : 1));
    CM_OslcHandlerFactory *factory = m_session.GetHandlerFactory();
    if (!data) {
        result.status_code = CM_ST_BAD_INPUT;
        result.error_message = message(CM_TW_FORMAT_ERROR);
        returned = -1;
    } else if (kind == CM_ACTION_ASSOCIATE && factory != nullptr && !factory->can_link(data->universal_selector)) {
        // Its link would read back as another version: each COMMIT would replace it.
        result.status_code = CM_ST_BAD_INPUT;
        result.error_message = "The version \"" + data->universal_selector +
                               "\" cannot be linked: the tracker would report its link as another version.\n";
        returned = -1;
    } else {
        trace.print(2, kind == CM_ACTION_ASSOCIATE ? "Scheduling ASSOCIATE action for %s %s %s"
                                                   : "Scheduling DISASSOCIATE action for %s %s %s",
                    data->display_name.c_str(), data->universal_selector.c_str(), data->task_id.c_str());
        // The version check above runs only for ASSOCIATE and only when the session has a handler
        // factory.
        add_action_to_map(CM_Action{kind, data});
    }
    cm_store_answer(answer, result.to_json());
    trace.print(2, "returning = %d", returned);
    return returned;
}

int CM_Provider::ASSOCIATE(const char *json, char **answer) { return schedule(json, answer, CM_ACTION_ASSOCIATE); }

int CM_Provider::DISASSOCIATE(const char *json, char **answer) {
    return schedule(json, answer, CM_ACTION_DISASSOCIATE);
}

// Groups actions by task id, keeping their arrival order within each task. Duplicates are not
// merged, so scheduling the same link twice queues it twice. The find only lets the trace tell a
// new entry from an existing one.
void CM_Provider::add_action_to_map(const CM_Action &action) {
    CM_Trace trace(kSubsystem, kClass, "add_action_to_map");
    const CM_CmiData &data = *action.data;
    auto found = m_actions.find(data.task_id);
    if (found == m_actions.end()) {
        m_actions[data.task_id].push_back(action);
        trace.print(2, "Adding new entry for (Task) %s for (Action) %s with (HV)%s %s", data.task_id.c_str(),
                    cm_action_name(action.kind), data.universal_selector.c_str(), data.display_name.c_str());
    } else {
        found->second.push_back(action);
        trace.print(2, "Adding to existing entry for (Task) %s for (Action) %s with (HV)%s %s", data.task_id.c_str(),
                    cm_action_name(action.kind), data.universal_selector.c_str(), data.display_name.c_str());
    }
    dump_action_map();
}

void CM_Provider::dump_action_map() const {
    CM_Trace trace(kSubsystem, kClass, "dump_action_map");
    // Dumping walks every queued action, so it is skipped unless level 2 tracing is on.
    if (!trace.is_enabled(2)) {
        return;
    }
    for (const auto &[task, list] : m_actions) {
        trace.print(2, "Size of list for %s = %d", task.c_str(), static_cast<int>(list.size()));
        for (const CM_Action &action : list) {
            trace.print(2, "%s %s with %s", cm_action_name(action.kind), task.c_str(),
                        action.data->display_name.c_str());
        }
    }
}

// Sends every queued action in one do_modify_associations call and then clears the queue, whether
// or not it succeeded. With nothing queued it answers success without contacting the server. On
// failure, the base's failed records are copied into repair_info.
int CM_Provider::COMMIT(const char *, char **answer) {
    CM_Trace trace(kSubsystem, kClass, "commit");
    CM_CmiResult result;
    if (m_actions.empty()) {
        cm_store_answer(answer, result.to_json());
        return 0;
    }
    std::string warning;
    std::string error;
    bool failed = false;
    CM_OslcBase base;
    if (base.init(m_session) != 0) {
        add_note(warning, base.get_notes());
        error += "[" + base_url() + "]" + message(kTextInitFailed, base_url().c_str());
        failed = true;
    } else {
        add_note(warning, base.get_notes());
        const int status = base.do_modify_associations(m_actions);
        trace.print(2, "Status of do_modify_associations = %d (%d)", status, CM_ST_AUTH_REFUSED);
        add_note(warning, base.get_notes());
        if (status != 0) {
            failed = true;
            error += base.get_error_text();
            for (const std::string &issue : base.get_failed_records()) {
                result.repair_info.push_back(issue);
            }
        }
    }
    trace.print(4, "Some failed = %d", failed ? 1 : 0);
    int returned = 0;
    if (failed) {
        result.status_code = CM_ST_STEPS_FAILED;
        result.error_message = error;
        returned = -1;
    }
    result.warning_message = warning;
    cm_store_answer(answer, result.to_json());
    trace.print(2, "returning = %d", returned);
    // Clearing comes after the answer is stored, and a failed batch is not kept, so the host must
    // schedule its actions again before another COMMIT.
    m_actions.clear();
    return returned;
}

// Needs "vobOp" inside "cmtrans" and "taskid" inside "cmtask", and passes both as a name-to-text
// map to do_change_state. Returns 0 on success, 2 when the change reports CM_ST_NOT_FOUND, and -1
// on bad input or failure.
int CM_Provider::TRANSITION(const char *json, char **answer) {
    CM_Trace trace(kSubsystem, kClass, "transition");
    CM_CmiResult result;
    // Every input refusal answers the same generic format error and -1; the specific reason goes
    // only to the trace.
    const auto refuse = [&](const char *why) {
        trace.print(4, "%s", why);
        result.status_code = CM_ST_BAD_INPUT;
        result.error_message = message(CM_TW_FORMAT_ERROR);
        cm_store_answer(answer, result.to_json());
        return -1;
    };
    const CMI_JSON_Object document(text_of(json));
    if (document.parsed() == 0) {
        return refuse("Error parsing transition information");
    }
    trace.print(5, "Parsed transition information");
    CM_NameTextMap transition;
    const CMI_JSON_Node *request = document.get_value("cmtrans");
    const CMI_JSON_Object *cmtrans =
        request != nullptr && request->kind() == CMI_JSON_Node::OBJECT ? static_cast<const CMI_JSON_Object *>(request)
                                                                       : nullptr;
    const CMI_JSON_Node *operation = cmtrans != nullptr ? cmtrans->get_value("vobOp") : nullptr;
    if (operation == nullptr) {
        return refuse("Transition information not found");
    }
    trace.print(5, "Transition information found");
    transition["vobOp"] = CMI_JSON_Object::remove_escape(operation->text());
    trace.print(4, "Transition vobOp value %s found", transition["vobOp"].c_str());
    trace.print(5, "Looking for transition Task ID");
    const CMI_JSON_Node *task_node = document.get_value("cmtask");
    const CMI_JSON_Object *cmtask = task_node != nullptr && task_node->kind() == CMI_JSON_Node::OBJECT
                                        ? static_cast<const CMI_JSON_Object *>(task_node)
                                        : nullptr;
    const CMI_JSON_Node *task = cmtask != nullptr ? cmtask->get_value("taskid") : nullptr;
    if (task == nullptr) {
        return refuse("Task ID not found");
    }
    trace.print(5, "Task information found");
    transition["taskid"] = CMI_JSON_Object::remove_escape(task->text());
    trace.print(4, "Transition Task ID %s found", transition["taskid"].c_str());

    std::string warning;
    std::string error;
    bool failed = false;
    int status = 0;
    int returned = 0;
    CM_OslcBase base;
    if (base.init(m_session) != 0) {
        trace.print(4, "Transition base initialization failed");
        add_note(warning, base.get_notes());
        error += "[" + base_url() + "]" + message(kTextInitFailed, base_url().c_str());
        failed = true;
    } else {
        status = base.do_change_state(transition);
        trace.print(2, "Status of do_state_change = %d", status);
        add_note(warning, base.get_notes());
        if (status == CM_ST_NOT_FOUND) {
            returned = 2;
        } else if (status != 0) {
            error += base.get_error_text();
            failed = true;
        }
    }
    trace.print(4, "Some failed = %d", failed ? 1 : 0);
    if (failed) {
        result.status_code = CM_ST_STEPS_FAILED;
        result.error_message = error;
        returned = -1;
    } else {
        // Without a failure the raw status is passed on, so the not-found case reaches the host as
        // CM_ST_NOT_FOUND together with return value 2.
        result.status_code = status;
    }
    result.warning_message = warning;
    cm_store_answer(answer, result.to_json());
    trace.print(2, "returning = %d", returned);
    return returned;
}

// Reads the task id, fetches the task and answers its linked versions as an "hv_associations"
// array inside the task object. A bad request answers the parser's own status, such as
// CM_ST_NOT_FOUND when cmtask is missing.
int CM_Provider::GET_TASK(const char *json, char **answer) {
    CM_Trace trace(kSubsystem, kClass, "get_task");
    CM_CmiResult result;
    CM_CmiData data;
    int status = CM_CMIParser::parse_task_data(text_of(json), &data);
    if (status != 0) {
        result.status_code = status;
        result.error_message = message(CM_TW_FORMAT_ERROR);
        cm_store_answer(answer, result.to_json());
        return -1;
    }
    std::unique_ptr<CM_OslcGetTask> get(m_session.createGetRequestHandler());
    if (!get) {
        result.status_code = CM_ST_NOT_MADE;
        result.error_message = message(CM_TW_OUT_OF_MEMORY);
        cm_store_answer(answer, result.to_json());
        return -1;
    }
    const std::string &id = data.task_id;
    CM_LinksMap links;
    std::string links_error;
    status = get->Init(m_session, id);
    // handler_failed marks an init or execute failure, whose handler error message is used below;
    // a failed links read keeps links_error instead.
    bool handler_failed = status != 0;
    if (status != 0) {
        status = CM_OslcBase::map_oslc_status(status);
    } else {
        trace.print(2, "Calling get_request->Execute for record id %s", id.c_str());
        const int executed = get->Execute();
        trace.print(2, "Status %d from get_request->Execute for record id %s", executed, id.c_str());
        status = CM_OslcBase::map_oslc_status(executed);
        handler_failed = status != 0;
        if (status == 0) {
            trace.print(2, "Calling get_request->GetLinksValues for record id %s", id.c_str());
            const int read = get->GetLinksValues(links, links_error);
            trace.print(2, "Status %d from get_request->GetLinksValues for record id %s", read, id.c_str());
            status = CM_OslcBase::map_oslc_status(read);
            // A task with no links counts as success and answers an empty array.
            if (status == CM_ST_NOT_FOUND) {
                status = 0;
            } else if (status != 0) {
                result.error_message = links_error;
            }
        }
    }
    if (status == 0) {
        auto *task = new CMI_JSON_Object();
        auto *associations = new CMI_JSON_Array();
        for (const auto &[selector, version] : links) {
            auto *link = new CMI_JSON_Object();
            link->add_pair("universal_selector", string_value(selector));
            link->add_pair("display_name", string_value(version.GetText()));
            // The "viewtype" member is added only when the session maps the link's qualified name
            // to a view type.
            const std::string view_type = m_session.get_view_type_by_link(version.GetQName());
            if (!view_type.empty()) {
                link->add_pair("viewtype", string_value(view_type));
            }
            associations->add_entry(link);
        }
        task->add_pair("hv_associations", associations);
        result.set_cmtask(task);
    }
    result.warning_message = get->get_notes();
    // For init or execute failures the handler's own error text is the message reported, even when
    // links_error holds text.
    if (handler_failed) {
        result.error_message = get->get_error_message();
    }
    get.reset();
    result.status_code = status;
    const int returned = status != 0 ? -1 : 0;
    cm_store_answer(answer, result.to_json());
    trace.print(2, "returning = %d", returned);
    return returned;
}

// Runs the context's query, returning at most maxcount rows and a cursor for the next page;
// continue_flag is "true" whenever that cursor is non-empty. Without a queryuri in the context it
// fails before reading the request.
int CM_Provider::QUERY(const char *json, char **answer) {
    CM_Trace trace(kSubsystem, kClass, "query");
    CM_CmiResult result;
    if (m_session.GetQueryUrl().empty()) {
        trace.print(4, "Can't run query when missing queryuri data in provider context");
        result.status_code = CM_ST_STEPS_FAILED;
        result.error_message = message(kTextNoQueryUri);
        cm_store_answer(answer, result.to_json());
        return -1;
    }
    std::string warning;
    std::string error;
    bool failed = false;
    // -1 stays as the count only on a parse failure, which stops the query before count is used.
    int count = -1;
    std::string cursor;
    const CMI_JSON_Object document(text_of(json));
    if (document.parsed() == 0) {
        trace.print(4, "Failed to parse JSON input");
        error += message(CM_TW_FORMAT_ERROR);
        failed = true;
    } else {
        // maxcount is required: a missing or invalid value gives -1 and is refused just below.
        count = parse_count(document.get_value("maxcount"));
        const CMI_JSON_Node *given = document.get_value("cursor");
        if (given != nullptr) {
            cursor = CMI_JSON_Object::remove_escape(given->text());
        }
        // A cursor names a query of the provider's table; any other text continues nothing.
        if (count < 0 || (given != nullptr && CM_OslcQueryCacheTable::instance().find(cursor) == nullptr)) {
            trace.print(4, "Invalid values in JSON input : %s", text_of(json).c_str());
            error += message(CM_TW_FORMAT_ERROR);
            failed = true;
        } else {
            trace.print(4, "Query requested with cursor:%s, maxCount:%d", cursor.c_str(), count);
        }
    }
    std::unique_ptr<CM_OslcQuery> query;
    if (!failed) {
        query.reset(m_session.createQueryHandler());
        if (!query) {
            error += message(CM_TW_OUT_OF_MEMORY);
            failed = true;
        }
    }
    if (!failed) {
        // count is known to be non-negative here, so converting it to unsigned keeps its value; a
        // count of 0 also passes validation.
        if (query->init(m_session, cursor, static_cast<unsigned>(count)) != 0) {
            trace.print(4, "Failed to initialize the query handler.");
            add_note(warning, query->get_notes());
            error += "[" + base_url() + "]" + message(kTextInitFailed, base_url().c_str()) +
                     query->get_error_message();
            failed = true;
        } else if (query->execute() != 0) {
            trace.print(4, "Failed to run the query.");
            add_note(warning, query->get_notes());
            error += query->get_error_message();
            failed = true;
        }
        // Notes are read once more after either path; add_note drops any that a failure branch
        // already recorded.
        add_note(warning, query->get_notes());
    }
    trace.print(4, "Some failed = %d", failed ? 1 : 0);
    int returned = 0;
    result.warning_message = warning;
    if (failed) {
        result.status_code = CM_ST_STEPS_FAILED;
        result.error_message = error;
        returned = -1;
    } else {
        std::list<CM_TaskRecord> rows;
        // Each row's key and value pairs become string members of one task object, in the row's
        // own order.
        query->get_results(rows);
        auto *tasks = new CMI_JSON_Array();
        for (const CM_TaskRecord &row : rows) {
            auto *task = new CMI_JSON_Object();
            for (const auto &[key, value] : row) {
                task->add_pair(key, string_value(value));
            }
            tasks->add_entry(task);
        }
        result.set_cmtasks(tasks);
        result.cursor = query->next_cursor();
        // An empty next cursor means no further page exists, so the host is told not to continue.
        result.continue_flag = result.cursor.empty() ? "false" : "true";
    }
    query.reset();
    cm_store_answer(answer, result.to_json());
    trace.print(2, "returning = %d", returned);
    return returned;
}
