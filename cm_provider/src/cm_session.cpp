// The server session.
#include "jiralinkprov/cm_session.h"

#include "jiralinkprov/cm_handlers.h"
#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_trace.h"
#include "jiralinkprov/cm_util.h"

namespace {

// Holds the state of one server session: the credential, the cookie jar, the URL settings and
// tables copied from a CM_ProvConfig, and a handler factory. Init_server_config must run first,
// because it builds the cookie jar that init_web_creds and UpdateCookie use. Credentials come
// either from the registered store (init_user_creds) or as base64 texts that are decoded and,
// through update_creds, stored. The create*Handler methods delegate to the factory and return
// nullptr when there is none.
constexpr const char *kSubsystem = "CMOSLC";
constexpr const char *kClass = "CM_Session";

// The decoded text of a base64 text; empty when it is not base64.
std::string decode(const std::string &text) {
    // The decoded buffer is converted to a std::string and then released with delete[].
    char *decoded = cm_base64_decode(text.c_str());
    std::string out = cm_text_from_cstr(decoded);
    delete[] decoded;
    return out;
}

}  // namespace

CM_Session::CM_Session() = default;

CM_Session::~CM_Session() { CM_Trace trace(kSubsystem, kClass, "~CM_Session"); }

CM_Session &CM_Session::operator=(const CM_Session &other) {
    CM_Trace trace(kSubsystem, kClass, "operator=");
    if (this == &other) {
        return *this;
    }
    credential_ = other.credential_;
    // The cookie jar is copied into a new object and the factory is cloned, so the two sessions
    // never share either one. A null source gives null.
    cookie_jar_.reset(other.cookie_jar_ ? new CM_CookieJar(*other.cookie_jar_) : nullptr);
    certificate_label_ = other.certificate_label_;
    task_url_prefix_ = other.task_url_prefix_;
    query_url_ = other.query_url_;
    transition_table_ = other.transition_table_;
    action_table_ = other.action_table_;
    custom_query_field_ = other.custom_query_field_;
    link_properties_ = other.link_properties_;
    factory_.reset(other.factory_ ? other.factory_->clone() : nullptr);
    base_url_ = other.base_url_;
    return *this;
}

int CM_Session::Init_server_config(CM_ProvConfig *config) {
    CM_Trace trace(kSubsystem, kClass, "Init_server_config(config)");
    if (config == nullptr) {
        return CM_ST_NOT_MADE;
    }
    credential_.SetPaths(config->GetUserPath(), config->GetCredentialPath());
    task_url_prefix_ = config->GetTaskUrlPrefix();
    query_url_ = config->GetQueryUrl();
    transition_table_ = config->GetTransitionTable();
    action_table_ = config->GetActionTable();
    custom_query_field_ = config->GetCustomQueryField();
    // The address check skips copying when the config hands back this session's own table.
    if (&link_properties_ != &config->GetLinkPropertyTable()) {
        link_properties_ = config->GetLinkPropertyTable();
    }
    factory_.reset(config->GetHandlerFactory() != nullptr ? config->GetHandlerFactory()->clone() : nullptr);
    base_url_ = config->GetBaseUrl();
    trace.print(2, "Initializing session with taskUrlPrefix = %s, queryUrl = %s, userPath = %s, credentialPath = %s",
                task_url_prefix_.c_str(), query_url_.c_str(), credential_.GetUserPath().c_str(),
                credential_.GetCredentialPath().c_str());
    trace.print(4, "Also initializing session with customQueryField = %s", custom_query_field_.c_str());

    // The part after the last backslash names the jar. Any part before it becomes a subdirectory:
    // "team\\prod" gives name "prod" and directory "<registry dir>\\CookieJar\\team". In web GUI
    // mode the directory stays empty.
    const std::string &path = credential_.GetCredentialPath();
    const std::size_t cut = path.rfind('\\');
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::string directory;
    if (!cm_is_web_gui()) {
        directory = cm_registry_dir() + "\\CookieJar";
        if (cut != std::string::npos) {
            directory += "\\" + path.substr(0, cut);
        }
    }
    trace.print(2, "Cookie jar path %s", directory.c_str());
    cookie_jar_ = std::make_unique<CM_CookieJar>(directory, name);
    cookie_jar_->set_element_name("Cookie");
    return 0;
}

int CM_Session::init_user_creds() {
    CM_Trace trace(kSubsystem, kClass, "init_user_creds");
    trace.print(4, "Lookup of creds for %s", credential_.GetCredentialPath().c_str());
    return credential_.lookup(credential_.GetUserPath(), credential_.GetCredentialPath());
}

int CM_Session::init_web_creds(const std::string &user, const std::string &password) {
    CM_Trace trace(kSubsystem, kClass, "init_web_creds");
    // Both texts are taken as base64; a text that does not decode sets an empty value.
    credential_.SetUserName(decode(user));
    credential_.SetPassword(decode(password));
    // In file mode the jar keeps its directory: "<user>:<path>" names no directory.
    if (cookie_jar_ && cm_is_web_gui()) {
        cookie_jar_->set_location(credential_.GetUserName() + ":" + credential_.GetCredentialPath());
    }
    return 0;
}

// The registered entry is first looked up in a copy, so a failed lookup leaves credential_
// untouched. Only then are the decoded credentials stored with add. A not-found status from either
// the lookup or add is returned as it is; any other failure keeps an error text in last_error_ and
// returns CM_ST_FAILURE.
int CM_Session::update_creds(const std::string &user, const std::string &password) {
    CM_Trace trace(kSubsystem, kClass, "update_creds");
    CM_Credential_Base registered = credential_;
    int status = registered.lookup(credential_.GetUserPath(), credential_.GetCredentialPath());
    if (status == 0) {
        init_web_creds(user, password);
        status = credential_.add();
        trace.print(4, "Return from add = %d", status);
        if (status == 0) {
            return 0;
        }
    }
    if (status == CM_ST_NOT_FOUND) {
        return CM_ST_NOT_FOUND;
    }
    last_error_ = status == 0 ? registered.GetErrorText() : credential_.GetErrorText();
    return CM_ST_FAILURE;
}

int CM_Session::UpdateCookie(const std::string &cookie) {
    CM_Trace trace(kSubsystem, kClass, "UpdateCookie");
    // Without a jar, meaning Init_server_config has not run, the update fails at once.
    if (!cookie_jar_) {
        return CM_ST_FAILURE;
    }
    const int status = cookie_jar_->set_cookie(cookie);
    trace.print(4, "Return from set_cookie = %d", status);
    if (status != 0) {
        last_error_ = cookie_jar_->get_error_text();
        return CM_ST_FAILURE;
    }
    return 0;
}

// Returns the view type mapped to name only when exactly one link property matches. No match, or
// two or more matches, gives an empty text.
std::string CM_Session::get_view_type_by_link(const CM_XmlQName &name) const {
    CM_Trace trace(kSubsystem, kClass, "get_view_type_by_link");
    std::string found;
    for (const auto &[view_type, qname] : link_properties_) {
        if (qname == name) {
            if (!found.empty()) {
                return {};
            }
            found = view_type;
        }
    }
    return found;
}

// Replaces only the credential; the jar, tables and factory keep their values.
int CM_Session::Init(const CM_Credential_Base &credential) {
    CM_Trace trace(kSubsystem, kClass, "Init(credential)");
    credential_ = credential;
    return 0;
}

CM_OslcGetTask *CM_Session::createGetRequestHandler() const {
    return factory_ ? factory_->createGetRequestHandler() : nullptr;
}

CM_OslcConnect *CM_Session::createConnectHandler() const {
    return factory_ ? factory_->createConnectHandler() : nullptr;
}

CM_OslcQuery *CM_Session::createQueryHandler() const { return factory_ ? factory_->createQueryHandler() : nullptr; }
