// The association and state logic behind COMMIT and TRANSITION: for each issue, read its
// links, edit them by the pending actions, and write them back only when something changed.
// It works only through the handlers of the session's factory. Statuses are provider statuses.
#ifndef JIRALINKPROV_CM_OSLC_BASE_H
#define JIRALINKPROV_CM_OSLC_BASE_H

#include <list>
#include <map>
#include <memory>
#include <string>

#include "jiralinkprov/cm_handlers.h"

// The version and issue an ASSOCIATE, DISASSOCIATE or GET_TASK request names.
struct CM_CmiData {
    std::string universal_selector;
    std::string display_name;
    std::string view_type;
    std::string task_id;
};

enum CM_ActionKind { CM_ACTION_NONE = 0, CM_ACTION_ASSOCIATE = 1, CM_ACTION_DISASSOCIATE = 2, CM_ACTION_VALIDATE = 3,
                     CM_ACTION_REPAIR = 4 };

// "None", "Associate", "Disassociate", "Validate", "Repair"; "Unknown" for any other kind.
const char *cm_action_name(int kind);

struct CM_Action {
    int kind = CM_ACTION_NONE;
    std::shared_ptr<CM_CmiData> data;
};

// Issue id to its actions in arrival order.
using CM_ActionMap = std::map<std::string, std::list<CM_Action>>;

class CM_OslcBase {
public:
    CM_OslcBase() = default;
    CM_OslcBase(const CM_OslcBase &) = delete;
    CM_OslcBase &operator=(const CM_OslcBase &) = delete;

    // Takes the get and set handlers from the session's factory and a copy of the session: 0,
    // or 10004 (catalog text 2 in the error text) when the factory gives no handler.
    int init(const CM_Session &session);
    // A handler status as a provider status: 0, 20002 -> 10004, 20003 -> 10005, 20004 -> 10006,
    // 20005 -> 10009, any other -> 10001.
    static int map_oslc_status(int status);

    int init_set_request();
    // Reads the issue: 0 or a provider status, with "<issue>: <message>" in the error text.
    int do_read_all_properties(const std::string &issue_id);
    // Reads the issue's links into links; an issue without links is no failure. 0 or 10001.
    int do_get_associations(const std::string &issue_id, CM_LinksMap &links);
    // Writes links as the issue's links: 0 or a provider status.
    int do_set_associations(const std::string &issue_id, const CM_LinksMap &links);
    // Enters the version under selector: 0 when links changed, 10008 when it held it already.
    int associate_hvversion(const std::string &selector, const std::string &display_name,
                            const CM_XmlQName &link_property, CM_LinksMap &links);
    // Removes selector: 0 when removed, 10008 when links did not hold it.
    int disassociate_hvversion(const std::string &selector, CM_LinksMap &links);
    // Applies the actions issue by issue, going on after an issue that fails (its id goes to
    // the failed records): 0 or 10001.
    int do_modify_associations(const CM_ActionMap &actions);
    // Moves the issue "taskid" to the end state of the one valid transition table entry for
    // "vobOp": 0, 10005 (no valid entry), 10001 or a mapped handler status.
    int do_change_state(const CM_NameTextMap &transition);

    std::string get_error_text() const { return m_error_text; }
    // Reading empties them.
    std::string get_notes();
    std::list<std::string> get_failed_records();

private:
    void take_notes(CM_HandlerMessages &handler);
    void add_issue_error(const std::string &issue_id, const std::string &message);

    std::unique_ptr<CM_OslcGetTask> m_get_request;
    std::unique_ptr<CM_OslcSetTask> m_set_request;
    CM_Session m_session;
    CM_LinkPropertyTable m_link_properties;
    std::string m_error_text;
    std::string m_notes;
    std::list<std::string> m_failed_records;
};

#endif
