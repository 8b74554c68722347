// Readers of the host's request texts: the provider context of INITIALIZE into a provider
// configuration, and the version and task data of ASSOCIATE, DISASSOCIATE and GET_TASK.
#ifndef JIRALINKPROV_CM_PARSER_H
#define JIRALINKPROV_CM_PARSER_H

#include <string>

#include "jiralinkprov/cm_config.h"
#include "jiralinkprov/cm_oslc_base.h"

class CM_CMIParser {
public:
    virtual ~CM_CMIParser() = default;
    // A new configuration from the provider context in request, or null with the error text for
    // the host in request (empty for an empty request).
    virtual CM_ProvConfig *parse_provider_context(std::string &request) = 0;

    // "hvversion"'s "universal_selector", "display_name" (not read when display_name_optional)
    // and "viewtype" into record: 0, 10001 (null record), 10002 (not JSON), 10005 (missing).
    static int parse_hv_data(const std::string &request, CM_CmiData *record, int display_name_optional);
    // "cmtask"'s "taskid" into record: 0, 10001, 10002, 10005 as above.
    static int parse_task_data(const std::string &request, CM_CmiData *record);
    // A new record with the version and the task, or null.
    static CM_CmiData *parse_data(const std::string &request, int display_name_optional);
};

class CM_JIRA_CMIParser : public CM_CMIParser {
public:
    // "providername" and "baseurl" (not empty; one trailing "/" dropped) are required; "queryuri",
    // "username" and "password" (base64), "tracelevel" and "tracesubsystem" are optional. A
    // missing or empty "baseurl" gives cm_tw text 34; any other fault, including a user name or
    // password that is not base64, text 0. The credential path is the URL-escaped UTF-8 form of
    // the provider name; the factory a CM_JIRAOslcHandlerFactory.
    CM_ProvConfig *parse_provider_context(std::string &request) override;
};

// True when text is base64 of the standard alphabet ("=" padding optional, a blank read as
// "+" as cm_base64_decode reads it) whose bytes hold no NUL.
bool cm_is_base64(const std::string &text);

#endif
