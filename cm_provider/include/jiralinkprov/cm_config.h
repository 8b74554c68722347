// The provider configuration a session is set up from, and the tables it carries.
#ifndef JIRALINKPROV_CM_CONFIG_H
#define JIRALINKPROV_CM_CONFIG_H

#include <list>
#include <map>
#include <memory>
#include <string>

#include "jiralinkprov/cm_xml.h"

class CM_OslcHandlerFactory;

// Name to text; an entry of the transition table holds "vobOp" and "endState".
using CM_NameTextMap = std::map<std::string, std::string>;
using CM_ActionTable = std::list<CM_NameTextMap>;
// View type to the qualified name of the link property that stands for it.
using CM_LinkPropertyTable = std::map<std::string, CM_XmlQName>;

class CM_ProvConfig {
public:
    // Takes ownership of factory (may be null).
    CM_ProvConfig(std::string base_url, std::string task_url_prefix, std::string query_url,
                  CM_ActionTable transition_table, CM_ActionTable action_table, std::string custom_query_field,
                  std::string user_path, std::string credential_path, std::string user_name, std::string password,
                  CM_LinkPropertyTable link_properties, CM_OslcHandlerFactory *factory);
    virtual ~CM_ProvConfig();
    CM_ProvConfig(const CM_ProvConfig &) = delete;
    CM_ProvConfig &operator=(const CM_ProvConfig &) = delete;

    std::string GetBaseUrl() const { return base_url_; }
    std::string GetTaskUrlPrefix() const { return task_url_prefix_; }
    std::string GetQueryUrl() const { return query_url_; }
    const CM_ActionTable &GetTransitionTable() const { return transition_table_; }
    const CM_ActionTable &GetActionTable() const { return action_table_; }
    std::string GetCustomQueryField() const { return custom_query_field_; }
    std::string GetUserPath() const { return user_path_; }
    std::string GetCredentialPath() const { return credential_path_; }
    std::string GetUserName() const { return user_name_; }  // base64, as the provider context carries it
    std::string GetPassword() const { return password_; }   // base64
    int GetTraceLevel() const { return trace_level_; }
    void SetTraceLevel(int level) { trace_level_ = level; }
    std::string GetTraceSubsystems() const { return trace_subsystems_; }
    void SetTraceSubsystems(const std::string &subsystems) { trace_subsystems_ = subsystems; }
    CM_LinkPropertyTable &GetLinkPropertyTable() { return link_properties_; }
    CM_OslcHandlerFactory *GetHandlerFactory() const { return factory_.get(); }

private:
    std::string base_url_;
    std::string task_url_prefix_;
    std::string query_url_;
    CM_ActionTable transition_table_;
    CM_ActionTable action_table_;
    std::string custom_query_field_;
    std::string user_path_;
    std::string credential_path_;
    std::string user_name_;
    std::string password_;
    int trace_level_ = 0;
    std::string trace_subsystems_;
    CM_LinkPropertyTable link_properties_;
    std::unique_ptr<CM_OslcHandlerFactory> factory_;
};

#endif
