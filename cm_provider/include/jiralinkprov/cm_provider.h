// The provider object the host works with: one per credential path, made or found by
// INITIALIZE, holding the newest configuration, the server session and the pending actions.
// Every operation answers with a serialised result record, stored through answer as a new
// NUL-terminated array (the host releases it with delete[]).
#ifndef JIRALINKPROV_CM_PROVIDER_H
#define JIRALINKPROV_CM_PROVIDER_H

#include <memory>
#include <string>

#include "jiralinkprov/cm_oslc_base.h"
#include "jiralinkprov/cm_parser.h"
#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_session.h"

class CM_Provider {
public:
    explicit CM_Provider(CM_ProvConfig *config);
    virtual ~CM_Provider();
    CM_Provider(const CM_Provider &) = delete;
    CM_Provider &operator=(const CM_Provider &) = delete;

    // Reads the provider context with parser, finds or makes the object of its credential path,
    // gives it the new configuration and logs in. The object, or null (status 10002 for a bad
    // context, the log-in's status otherwise).
    static CM_Provider *INITIALIZE(const char *json, char **answer, CM_CMIParser &parser);
    // Logs in: 0, or -1 (10009 server failure, 10006 refused, 10004 no handler, else 10001).
    int CONNECT(const char *json, char **answer);
    // Status 0. 0.
    static int VALIDATE(const char *json, char **answer);
    // Schedule the version's association with or removal from the task: 1, or -1 (10002).
    int ASSOCIATE(const char *json, char **answer);
    int DISASSOCIATE(const char *json, char **answer);
    // Applies and drops every pending action: 0, or -1 (10007, the failed issues in "repair_info").
    int COMMIT(const char *json, char **answer);
    // 0; 2 with status 10005 when no transition applies; -1 (10002, 10007).
    int TRANSITION(const char *json, char **answer);
    // The task with its "hv_associations": 0 or -1.
    int GET_TASK(const char *json, char **answer);
    // One page of the configured query; "cursor" continues it: 0 or -1 (10007).
    int QUERY(const char *json, char **answer);

    // The registry's object for the configuration's credential path (made when missing).
    static CM_Provider *get_instance(CM_ProvConfig *config);
    // Prepares the session and logs in: 0 or a provider status (texts in error and warning).
    int set_session(std::string &error, std::string &warning);
    // The first line of "<home>\.cmi_cert_label", or empty.
    static std::string get_certificate_label();
    void add_action_to_map(const CM_Action &action);
    void dump_action_map() const;

    const CM_ProvConfig *config() const { return m_config.get(); }
    const CM_ActionMap &pending_actions() const { return m_actions; }
    const CM_Session &session() const { return m_session; }

private:
    int schedule(const char *json, char **answer, int kind);
    std::string base_url() const { return m_config ? m_config->GetBaseUrl() : std::string(); }

    std::unique_ptr<CM_ProvConfig> m_config;
    CM_ActionMap m_actions;
    CM_Session m_session;
};

// Stores text through answer as a new NUL-terminated array (released with delete[]).
void cm_store_answer(char **answer, const std::string &text);

#endif
