// The association and state logic.
#include "jiralinkprov/cm_oslc_base.h"

#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_trace.h"

namespace {

constexpr const char *kSubsystem = "CMOSLC";
constexpr const char *kClass = "CM_OslcBase";

// Catalog texts of cm_tw.
enum { kTextInitFailed = 24, kTextMultipleTransitions = 40 };

const imsg_msg_table_t *tw() { return _cm_tw_CM_Oslc_msg_table_adr(); }

// Loads catalog text index from the cm_tw table, with the optional argument filled into the text.
std::string message(int index, const char *argument = nullptr) {
    std::string text;
    cm_load_message(text, tw(), index, argument);
    return text;
}

// Runs only when trace level 4 is on. format must take three strings: selector, display text and
// link qualified name.
void list_links(const CM_Trace &trace, const CM_LinksMap &links, const char *format) {
    if (!trace.is_enabled(4)) {
        return;
    }
    trace.print(4, "Number of links found = %d", static_cast<int>(links.size()));
    for (const auto &[selector, version] : links) {
        trace.print(4, format, selector.c_str(), version.GetText().c_str(),
                    version.GetQName().GetQualifiedName().c_str());
    }
}

}  // namespace

const char *cm_action_name(int kind) {
    switch (kind) {
    case CM_ACTION_NONE: return "None";
    case CM_ACTION_ASSOCIATE: return "Associate";
    case CM_ACTION_DISASSOCIATE: return "Disassociate";
    case CM_ACTION_VALIDATE: return "Validate";
    case CM_ACTION_REPAIR: return "Repair";
    default: return "Unknown";
    }
}

void CM_OslcBase::take_notes(CM_HandlerMessages &handler) {
    const std::string notes = handler.get_notes();
    // Notes are appended only if the same text is not already held, so collecting from one handler
    // several times does not duplicate them.
    if (!notes.empty() && m_notes.find(notes) == std::string::npos) {
        m_notes += notes;
    }
}

void CM_OslcBase::add_issue_error(const std::string &issue_id, const std::string &text) {
    // Entries are joined with no separator, in the form "<issue>: <text>".
    m_error_text += issue_id + ": " + text;
}

std::string CM_OslcBase::get_notes() {
    std::string notes;
    // Swapping hands over the collected notes and leaves the member empty, so each call returns
    // only what was gathered since the last call. get_failed_records works the same way.
    notes.swap(m_notes);
    return notes;
}

std::list<std::string> CM_OslcBase::get_failed_records() {
    std::list<std::string> failed;
    failed.swap(m_failed_records);
    return failed;
}

int CM_OslcBase::init(const CM_Session &session) {
    CM_Trace trace(kSubsystem, kClass, "init(CM_Session)");
    CM_OslcHandlerFactory *factory = session.GetHandlerFactory();
    if (factory != nullptr) {
        // Without a factory, the handlers held from earlier stay in place and decide the result.
        m_get_request.reset(factory->createGetRequestHandler());
        m_set_request.reset(factory->createSetRequestHandler());
    }
    m_session = session;
    m_link_properties = session.GetLinkPropertyTable();
    if (!m_get_request || !m_set_request) {
        m_error_text = message(CM_TW_OUT_OF_MEMORY);
        return CM_ST_NOT_MADE;
    }
    return 0;
}

int CM_OslcBase::map_oslc_status(int status) {
    CM_Trace trace(kSubsystem, kClass, "map_oslc_status");
    int mapped;
    switch (status) {
    case 0: mapped = CM_ST_OK; break;
    case CM_REST_NOT_MADE: mapped = CM_ST_NOT_MADE; break;
    case CM_REST_NOT_FOUND: mapped = CM_ST_NOT_FOUND; break;
    case CM_REST_AUTH: mapped = CM_ST_AUTH_REFUSED; break;
    case CM_REST_TRANSFER: mapped = CM_ST_TRANSFER_FAILED; break;
    // Every status not listed here, including server errors, becomes CM_ST_FAILURE.
    default: mapped = CM_ST_FAILURE; break;
    }
    trace.print(4, "Converted %d to %d", status, mapped);
    return mapped;
}

int CM_OslcBase::init_set_request() {
    CM_Trace trace(kSubsystem, kClass, "init_set_request");
    // The set handler is given the get handler so it can use the links that handler read. Notes
    // are collected whether or not Init succeeds.
    const int status = m_set_request->Init(m_session, m_get_request.get());
    take_notes(*m_set_request);
    if (status != 0) {
        trace.print(4, "Status %d from m_set_request->Init(,,)", status);
        // The handler's own message is not copied; the catalog text naming the task URL prefix is
        // appended instead.
        m_error_text += message(kTextInitFailed, m_session.GetTaskUrlPrefix().c_str());
        return CM_ST_FAILURE;
    }
    return 0;
}

int CM_OslcBase::do_read_all_properties(const std::string &issue_id) {
    CM_Trace trace(kSubsystem, kClass, "do_read_all_properties");
    if (m_get_request->Init(m_session, issue_id) != 0) {
        take_notes(*m_get_request);
        add_issue_error(issue_id, m_get_request->get_error_message());
        return CM_ST_FAILURE;
    }
    trace.print(2, "Calling m_get_request->Execute for record id %s", issue_id.c_str());
    const int executed = m_get_request->Execute();
    trace.print(2, "Status %d from m_get_request->Execute for record id %s", executed, issue_id.c_str());
    const int status = map_oslc_status(executed);
    if (status != 0) {
        // Notes are taken again below, but take_notes skips text it already holds.
        take_notes(*m_get_request);
        add_issue_error(issue_id, m_get_request->get_error_message());
        trace.print(2, "Error message from get request = %s", m_get_request->get_error_message().c_str());
    }
    take_notes(*m_get_request);
    trace.print(2, "Returning status %d for record id %s", status, issue_id.c_str());
    return status;
}

int CM_OslcBase::do_get_associations(const std::string &issue_id, CM_LinksMap &links) {
    CM_Trace trace(kSubsystem, kClass, "do_get_associations");
    const int status = do_read_all_properties(issue_id);
    if (status != 0) {
        return status;
    }
    std::string text;
    const int read = m_get_request->GetLinksValues(links, text);
    if (read != 0) {
        take_notes(*m_get_request);
        add_issue_error(issue_id, text);
        // Not finding any links still appends the text to the error, but it counts as success with
        // links left empty, so links can be added to an issue that has none yet.
        if (read != CM_REST_NOT_FOUND) {
            return CM_ST_FAILURE;
        }
    }
    take_notes(*m_get_request);
    return 0;
}

int CM_OslcBase::do_set_associations(const std::string &issue_id, const CM_LinksMap &links) {
    CM_Trace trace(kSubsystem, kClass, "do_set_associations");
    // Order matters: init_set_request, then SetLinksValues, then Execute. The set handler depends
    // on the get handler having read this issue just before.
    list_links(trace, links, "[from links map] Universal selector = %s, name = %s, lnik = %s");
    trace.print(4, "Calling init_set_request for record id %s", issue_id.c_str());
    int status = init_set_request();
    if (status != 0) {
        trace.print(4, "Status %d from init_set_request for record id %s", status, issue_id.c_str());
        return status;
    }
    trace.print(4, "Calling SetLinksValues");
    status = m_set_request->SetLinksValues(links);
    if (status != 0) {
        trace.print(2, "SetLinksValues failed with %d", status);
        take_notes(*m_set_request);
        add_issue_error(issue_id, m_set_request->get_error_message());
        return CM_ST_FAILURE;
    }
    trace.print(4, "Calling set.execute");
    const int executed = m_set_request->Execute();
    trace.print(2, "Status %d from m_set_request->Execute for record id %s", executed, issue_id.c_str());
    status = map_oslc_status(executed);
    take_notes(*m_set_request);
    if (status != 0) {
        add_issue_error(issue_id, m_set_request->get_error_message());
    }
    return status;
}

int CM_OslcBase::associate_hvversion(const std::string &selector, const std::string &display_name,
                                     const CM_XmlQName &link_property, CM_LinksMap &links) {
    CM_Trace trace(kSubsystem, kClass, "associate_hvversion");
    const CM_VersionInfo version(display_name, link_property);
    trace.print(4, "Looking for association of %s with %s", selector.c_str(), display_name.c_str());
    const auto stored = links.find(selector);
    if (stored != links.end()) {
        trace.print(4, "Found association of %s with %s", selector.c_str(), stored->second.GetText().c_str());
        // Returns CM_ST_INTERNAL_PENDING only when the selector already holds an equal version. A
        // different display name or property for the same selector is overwritten and counts as a
        // change.
        if (stored->second == version) {
            trace.print(4, "Association exists of %s with %s", selector.c_str(), display_name.c_str());
            return CM_ST_INTERNAL_PENDING;
        }
    }
    trace.print(4, "Adding association of %s with %s", selector.c_str(), display_name.c_str());
    links.insert_or_assign(selector, version);
    return 0;
}

int CM_OslcBase::disassociate_hvversion(const std::string &selector, CM_LinksMap &links) {
    CM_Trace trace(kSubsystem, kClass, "disassociate_hvversion");
    list_links(trace, links, "[from links map] Universal selector = %s, name = %s, link = %s");
    trace.print(4, "Removing %s", selector.c_str());
    const std::size_t removed = links.erase(selector);
    if (removed != 0) {
        trace.print(4, "Removed %s", selector.c_str());
    }
    trace.print(4, "Number removed %d", static_cast<int>(removed));
    // A selector that is not present gives CM_ST_INTERNAL_PENDING, meaning nothing changed.
    return removed != 0 ? 0 : CM_ST_INTERNAL_PENDING;
}

int CM_OslcBase::do_modify_associations(const CM_ActionMap &actions) {
    CM_Trace trace(kSubsystem, kClass, "do_modify_associations");
    m_error_text.clear();
    bool failed = false;
    for (const auto &[issue_id, list] : actions) {
        trace.print(2, "Processing record %s", issue_id.c_str());
        CM_LinksMap links;
        bool changed = false;
        trace.print(4, "Getting associations for %s", issue_id.c_str());
        // An issue whose links can't be read is recorded as failed and skipped, and the next issue
        // is still processed.
        if (do_get_associations(issue_id, links) != 0) {
            failed = true;
            m_failed_records.push_back(issue_id);
            continue;
        }
        trace.print(4, "Got %d associations for %s", static_cast<int>(links.size()), issue_id.c_str());
        for (const CM_Action &action : list) {
            if (!action.data) {
                continue;
            }
            const CM_CmiData &data = *action.data;
            // A view type the table lacks stands for no link property from now on.
            const CM_XmlQName &link_property = m_link_properties[data.view_type];
            int status;
            if (action.kind == CM_ACTION_ASSOCIATE) {
                trace.print(2, "Associating %s with %s", data.display_name.c_str(), issue_id.c_str());
                status = associate_hvversion(data.universal_selector, data.display_name, link_property, links);
            } else if (action.kind == CM_ACTION_DISASSOCIATE) {
                trace.print(2, "Disassociating %s from %s", data.display_name.c_str(), issue_id.c_str());
                status = disassociate_hvversion(data.universal_selector, links);
            } else {
                continue;
            }
            // Only a real change (status 0) causes a write-back. A pending status is a no-op; any
            // other status marks the whole call as failed without stopping the issue.
            if (status == 0) {
                changed = true;
            }
            if (status == 0 || status == CM_ST_INTERNAL_PENDING) {
                trace.print(4, "Number of links = %d", static_cast<int>(links.size()));
            } else {
                failed = true;
            }
        }
        // Links are written back once per issue, after all its actions, and only if one of them
        // changed something.
        if (changed && do_set_associations(issue_id, links) != 0) {
            failed = true;
            m_failed_records.push_back(issue_id);
        }
    }
    return failed ? CM_ST_FAILURE : 0;
}

int CM_OslcBase::do_change_state(const CM_NameTextMap &transition) {
    CM_Trace trace(kSubsystem, kClass, "do_change_state");
    const auto task = transition.find("taskid");
    if (task == transition.end()) {
        m_error_text = message(CM_TW_FORMAT_ERROR);
        return CM_ST_FAILURE;
    }
    const std::string &issue_id = task->second;
    // The get handler is set up for the task so the transition handler can read that issue.
    int status = m_get_request->Init(m_session, issue_id);
    if (status != 0) {
        take_notes(*m_get_request);
        m_error_text = m_get_request->get_error_message();
        return map_oslc_status(status);
    }
    // Copied from the session.
    const CM_ActionTable table = m_session.GetTransitionTable();
    std::unique_ptr<CM_OslcTransition> handler(
        m_session.GetHandlerFactory() != nullptr ? m_session.GetHandlerFactory()->createTransitionHandler() : nullptr);
    if (!handler) {
        m_error_text = message(CM_TW_OUT_OF_MEMORY);
        return CM_ST_NOT_MADE;
    }
    status = handler->Init(m_session, m_get_request.get());
    if (status != 0) {
        take_notes(*handler);
        m_error_text = handler->get_error_message();
        return map_oslc_status(status);
    }
    // "vobOp" is checked only after the transition handler has been set up.
    const auto operation = transition.find("vobOp");
    if (operation == transition.end()) {
        take_notes(*handler);
        m_error_text = message(CM_TW_FORMAT_ERROR);
        return CM_ST_FAILURE;
    }
    trace.print(5, "Checking for valid transitions.");
    std::string end_state;
    // Every table entry with the same vobOp is offered to the handler. Exactly one of them must be
    // valid and have an "endState". A second one fails the call; none gives CM_ST_NOT_FOUND.
    for (const CM_NameTextMap &entry : table) {
        const auto entry_operation = entry.find("vobOp");
        if (entry_operation == entry.end() || entry_operation->second != operation->second) {
            continue;
        }
        bool valid = false;
        status = handler->IsTransitionValid(entry, valid);
        if (status != 0) {
            take_notes(*handler);
            m_error_text = handler->get_error_message();
            return map_oslc_status(status);
        }
        const auto state = entry.find("endState");
        if (!valid || state == entry.end()) {
            continue;
        }
        // A valid entry with an empty endState does not count as a first match, so it would not
        // cause a conflict either.
        if (!end_state.empty()) {
            trace.print(4, "Found multiple valid transitions for task %s", issue_id.c_str());
            m_error_text = message(kTextMultipleTransitions, issue_id.c_str());
            return CM_ST_FAILURE;
        }
        end_state = state->second;
    }
    if (end_state.empty()) {
        take_notes(*handler);
        return CM_ST_NOT_FOUND;
    }
    trace.print(2, "Calling transition_handler->ChangeState for task id %s", issue_id.c_str());
    status = handler->ChangeState(end_state);
    trace.print(2, "Status %d from transition_request->ChangeState for record id %s", status, issue_id.c_str());
    take_notes(*handler);
    if (status != 0) {
        m_error_text = handler->get_error_message();
        return map_oslc_status(status);
    }
    return 0;
}
