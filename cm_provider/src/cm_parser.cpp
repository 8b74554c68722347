// Readers of the host's request texts.
#include "jiralinkprov/cm_parser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "i18nlib/i18n.h"
#include "jiralinkprov/cm_jira.h"
#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_trace.h"
#include "jiralinkprov/cm_util.h"
#include "jsonlib/cmi_json.h"

namespace {

// Catalog texts of cm_tw.
enum { kTextMissingKey = 34 };

// Every catalog message loaded in this file comes from the table this returns.
const imsg_msg_table_t *tw() { return _cm_tw_CM_Oslc_msg_table_adr(); }

// The plain text of object's member name; false when object is null or lacks it.
bool text_of(const CMI_JSON_Node *object, const char *name, std::string &out) {
    // A node that is not an object has no members to read, so it counts as absent, just like null;
    // out is left untouched whenever this returns false.
    if (object == nullptr || object->kind() != CMI_JSON_Node::OBJECT) {
        return false;
    }
    const CMI_JSON_Node *value = static_cast<const CMI_JSON_Object *>(object)->get_value(name);
    if (value == nullptr) {
        return false;
    }
    // String values have their escape sequences removed, while other value kinds are copied as
    // text() returns them, so a quoted or unquoted tracelevel both reach atoi below as text.
    out = value->kind() == CMI_JSON_Node::STRING ? CMI_JSON_Object::remove_escape(value->text()) : value->text();
    return true;
}

// Returns the member only when it is a JSON object, so callers can pass the result straight to
// text_of; a missing member or one of another kind gives null.
const CMI_JSON_Node *object_of(const CMI_JSON_Object &document, const char *name) {
    const CMI_JSON_Node *value = document.get_value(name);
    return value != nullptr && value->kind() == CMI_JSON_Node::OBJECT ? value : nullptr;
}

}  // namespace

// Strips at most two trailing '=' into padding, then checks the characters, the length and a trial
// decode; a body of length L must decode to exactly L*6/8 bytes for the text to count as base64.
bool cm_is_base64(const std::string &text) {
    std::size_t length = text.size();
    std::size_t padding = 0;
    // A third trailing '=' stays in the body and then fails the character check below.
    while (length > 0 && text[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Spaces are accepted as body characters and count toward the length used in the checks
        // that follow.
        if (!(std::isalnum(c) != 0 || c == '+' || c == '/' || c == ' ')) {
            return false;
        }
    }
    // A body of length 4n+1 can never be decoded; with padding, body plus padding must fill whole
    // groups of four, so a 2-character body with one '=' (3 in all) is refused and with two (4 in
    // all) passes.
    if (length % 4 == 1 || (padding > 0 && (length + padding) % 4 != 0)) {
        return false;
    }
    // Integer division sets the expected size: a 4-character body expects 3 bytes, and a
    // 2-character body with "==" expects 2*6/8 = 1.
    char *decoded = cm_base64_decode(text.c_str());
    if (decoded == nullptr) {
        return false;
    }
    // The decoder ends its text at a NUL byte: such a secret would be cut short.
    const bool whole = std::strlen(decoded) == length * 6 / 8;
    delete[] decoded;
    return whole;
}

// Returns a new config, or null on failure; on failure request is overwritten with a catalog error
// text, which INITIALIZE then reports as its error message. An empty request returns null with
// request still empty.
CM_ProvConfig *CM_JIRA_CMIParser::parse_provider_context(std::string &request) {
    CM_Trace trace("CMJIRA", "CM_JIRA_CMIParser", "parse_provider_context");
    if (request.empty()) {
        return nullptr;
    }
    const CMI_JSON_Object document(request);
    if (document.parsed() == 0) {
        trace.print(4, "Parse returned null\n");
        cm_load_message(request, tw(), CM_TW_FORMAT_ERROR);
        return nullptr;
    }
    std::string text;
    // A missing tracelevel means 0, and atoi also gives 0 for text that is not a number, so
    // tracing stays off in both cases.
    const int trace_level = text_of(&document, "tracelevel", text) ? std::atoi(text.c_str()) : 0;
    std::string trace_subsystems;
    text_of(&document, "tracesubsystem", trace_subsystems);

    std::string provider_name;
    // Only an absent providername is refused here; an empty name passes.
    if (!text_of(&document, "providername", provider_name)) {
        cm_load_message(request, tw(), CM_TW_FORMAT_ERROR);
        return nullptr;
    }
    std::string base_url;
    if (!text_of(&document, "baseurl", base_url) || base_url.empty()) {
        cm_load_message(request, tw(), kTextMissingKey, "baseurl", provider_name.c_str());
        return nullptr;
    }
    if (base_url.back() == '/') {
        base_url.pop_back();
    }
    std::string query_url;
    std::string user_name;
    std::string password;
    text_of(&document, "queryuri", query_url);
    text_of(&document, "username", user_name);
    text_of(&document, "password", password);
    // Credentials must arrive base64-encoded; empty ones skip the check, so a context with neither
    // user name nor password passes and set_session later picks another credential source.
    if ((!user_name.empty() && !cm_is_base64(user_name)) || (!password.empty() && !cm_is_base64(password))) {
        trace.print(4, "User name or password is not base64");
        cm_load_message(request, tw(), CM_TW_FORMAT_ERROR);
        return nullptr;
    }
    const std::string task_url_prefix = base_url + "/" + "rest" + "/" + "api" + "/" + "latest";

    std::size_t utf8_length = 0;
    char *utf8 = i18n_iconv_easy(i18n_charset_open_special(I18N_CHARSET_NATIVE), provider_name.c_str(),
                                 provider_name.size(), i18n_charset_open_special(I18N_CHARSET_UTF8), 0, &utf8_length);
    if (utf8 == nullptr) {
        trace.print(1, "UTF-8 encoding error for %s\n", provider_name.c_str());
        cm_load_message(request, tw(), CM_TW_FORMAT_ERROR);
        return nullptr;
    }
    // The escaped UTF-8 name becomes the credential path that get_instance uses as its registry
    // key, so contexts with the same provider name share one provider object.
    const std::string credential_path = cm_url_escape(std::string(utf8, utf8_length));
    // The converted buffer is released with free once its bytes are copied into the string above.
    std::free(utf8);

    trace.print(4, "Creating provider config with url = %s\n", base_url.c_str());
    auto *config = new CM_ProvConfig(base_url, task_url_prefix, query_url, {}, {}, "", "JIRAUser", credential_path,
                                     user_name, password, {}, new CM_JIRAOslcHandlerFactory());
    config->SetTraceLevel(trace_level);
    // Subsystems are set only when tracing is on; INITIALIZE checks the same level before it opens
    // the trace log.
    if (trace_level > 0) {
        config->SetTraceSubsystems(trace_subsystems);
    }
    return config;
}

// Fills record from the "hvversion" object and returns 0, CM_ST_FAILURE for a null record,
// CM_ST_BAD_INPUT for text that does not parse, or CM_ST_NOT_FOUND for a missing object or key.
// Fields read before a missing key stay in record.
int CM_CMIParser::parse_hv_data(const std::string &request, CM_CmiData *record, int display_name_optional) {
    CM_Trace trace("CMOSLC", "CM_CMIParser", "parse_hv_data");
    if (record == nullptr) {
        return CM_ST_FAILURE;
    }
    const CMI_JSON_Object document(request);
    if (document.parsed() == 0) {
        return CM_ST_BAD_INPUT;
    }
    const CMI_JSON_Node *version = object_of(document, "hvversion");
    if (version == nullptr) {
        trace.print(4, "HV version not found");
        return CM_ST_NOT_FOUND;
    }
    if (!text_of(version, "universal_selector", record->universal_selector)) {
        trace.print(4, "HV universal selector not found");
        return CM_ST_NOT_FOUND;
    }
    // When display_name_optional is nonzero, a missing display name is accepted and
    // record->display_name keeps its previous value; schedule passes 1 for DISASSOCIATE.
    if (display_name_optional == 0 && !text_of(version, "display_name", record->display_name)) {
        trace.print(4, "HV display name not found");
        return CM_ST_NOT_FOUND;
    }
    if (!text_of(version, "viewtype", record->view_type)) {
        trace.print(4, "HV viewtype not found");
        return CM_ST_NOT_FOUND;
    }
    trace.print(4, "HV display name = %s, uselector = %s, viewtype = %s", record->display_name.c_str(),
                record->universal_selector.c_str(), record->view_type.c_str());
    return 0;
}

// Needs the "taskid" member of the "cmtask" object and returns the same codes as parse_hv_data;
// GET_TASK calls it on its own, without the version section.
int CM_CMIParser::parse_task_data(const std::string &request, CM_CmiData *record) {
    CM_Trace trace("CMOSLC", "CM_CMIParser", "parse_task_data");
    if (record == nullptr) {
        return CM_ST_FAILURE;
    }
    const CMI_JSON_Object document(request);
    if (document.parsed() == 0) {
        return CM_ST_BAD_INPUT;
    }
    const CMI_JSON_Node *task = object_of(document, "cmtask");
    if (task == nullptr) {
        trace.print(4, "Task information not found");
        return CM_ST_NOT_FOUND;
    }
    if (!text_of(task, "taskid", record->task_id)) {
        trace.print(4, "Task id not found");
        return CM_ST_NOT_FOUND;
    }
    trace.print(4, "Task id = %s", record->task_id.c_str());
    return 0;
}

// Parses the same request twice, once for each section. It returns a new record owned by the
// caller, or null if either section fails; on failure the unique_ptr frees the partly filled
// record.
CM_CmiData *CM_CMIParser::parse_data(const std::string &request, int display_name_optional) {
    CM_Trace trace("CMOSLC", "CM_CMIParser", "parse_data");
    auto record = std::make_unique<CM_CmiData>();
    if (parse_hv_data(request, record.get(), display_name_optional) != 0 ||
        parse_task_data(request, record.get()) != 0) {
        return nullptr;
    }
    return record.release();
}
