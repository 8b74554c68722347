// The server session: URLs, credentials, certificate label, cookie jar, the configuration's
// tables and the handler factory of one tracker. Handlers work on copies made by assignment;
// each copy owns its own jar and factory clone, which reach the same cookie file or cache.
#ifndef JIRALINKPROV_CM_SESSION_H
#define JIRALINKPROV_CM_SESSION_H

#include <memory>
#include <string>

#include "jiralinkprov/cm_config.h"
#include "jiralinkprov/cm_cookie_jar.h"
#include "jiralinkprov/cm_credential.h"

class CM_OslcConnect;
class CM_OslcGetTask;
class CM_OslcQuery;

class CM_Session {
public:
    CM_Session();
    ~CM_Session();
    CM_Session(const CM_Session &) = delete;
    // Copies everything but the last error; the jar and factory this session held are released.
    CM_Session &operator=(const CM_Session &other);

    // Takes URLs, paths, tables and a clone of the factory from config and makes the cookie jar
    // (its directory empty in web mode). 0, or 10004 for a null configuration.
    int Init_server_config(CM_ProvConfig *config);
    // Registered credentials of the credential path: 0 or 10005.
    int init_user_creds();
    // Credentials from the provider context (both base64); in web mode the cookie jar's location
    // (its memory-cache key) becomes "<user>:<credential path>". 0.
    int init_web_creds(const std::string &user, const std::string &password);
    // Replaces registered credentials by these (base64) ones: 0, 10005 (none registered), 10001.
    int update_creds(const std::string &user, const std::string &password);
    // Stores a received cookie text: 0, or 10001 with the jar's error text as last error.
    int UpdateCookie(const std::string &cookie);
    // The one view type whose link property is name; empty when none or more than one.
    std::string get_view_type_by_link(const CM_XmlQName &name) const;
    // Copies the record's texts into the session's. 0.
    int Init(const CM_Credential_Base &credential);

    std::string GetBaseUrl() const { return base_url_; }
    std::string GetTaskUrlPrefix() const { return task_url_prefix_; }
    std::string GetQueryUrl() const { return query_url_; }
    std::string GetUserName() const { return credential_.GetUserName(); }
    std::string GetPassword() const { return credential_.GetPassword(); }
    std::string GetCertificateLabel() const { return certificate_label_; }
    void SetCertificateLabel(const std::string &label) { certificate_label_ = label; }
    CM_CookieJar *GetCookieJar() const { return cookie_jar_.get(); }
    // The stored cookie text, or empty (no jar).
    std::string GetCookie() const { return cookie_jar_ ? cookie_jar_->get_cookie() : std::string(); }
    const CM_LinkPropertyTable &GetLinkPropertyTable() const { return link_properties_; }
    const CM_ActionTable &GetTransitionTable() const { return transition_table_; }
    std::string GetCustomQueryField() const { return custom_query_field_; }
    std::string GetLastError() const { return last_error_; }
    const CM_Credential_Base &GetCredential() const { return credential_; }
    CM_OslcHandlerFactory *GetHandlerFactory() const { return factory_.get(); }

    // New handlers from the factory (null without one); the caller deletes them.
    CM_OslcGetTask *createGetRequestHandler() const;
    CM_OslcConnect *createConnectHandler() const;
    CM_OslcQuery *createQueryHandler() const;

private:
    CM_Credential_Base credential_;
    std::unique_ptr<CM_CookieJar> cookie_jar_;
    std::string certificate_label_;
    std::string base_url_;
    std::string task_url_prefix_;
    std::string query_url_;
    CM_ActionTable transition_table_;
    CM_ActionTable action_table_;
    std::string custom_query_field_;
    CM_LinkPropertyTable link_properties_;
    std::unique_ptr<CM_OslcHandlerFactory> factory_;
    std::string last_error_;
};

#endif
