// The JIRA request handlers: log-in on the session resource, an issue's remote links read,
// added and deleted (a version is a remote link whose URL carries its universal selector and
// whose title is its display name), and the issue search. Bodies are JSON, read and built
// through jsonlib. Statuses are 0 or the REST statuses of cm_rest.h.
#ifndef JIRALINKPROV_CM_JIRA_H
#define JIRALINKPROV_CM_JIRA_H

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jiralinkprov/cm_handlers.h"
#include "jsonlib/cmi_json.h"

// The remote-link URL of a universal selector: every "@" becomes "---", then every ":" "--",
// after "http://".
std::string cm_jira_link_url(const std::string &selector);
// The selector a link URL carries: the text after the first "http://" (the whole URL without
// one), every "---" back to "@", then every "--" to ":".
std::string cm_jira_link_selector(const std::string &url);

class CM_JIRAOslcHandlerFactory : public CM_OslcHandlerFactory {
public:
    CM_OslcGetTask *createGetRequestHandler() override;
    CM_OslcSetTask *createSetRequestHandler() override;
    CM_OslcConnect *createConnectHandler() override;
    CM_OslcQuery *createQueryHandler() override;
    CM_OslcHandlerFactory *clone() override;
    // False for a selector whose link URL reads back as another selector (one holding "--",
    // or a "-" next to "@" or ":").
    bool can_link(const std::string &selector) const override;
};

class CM_JIRAConnect : public CM_OslcConnect {
public:
    // Prepares the GET of <base URL>/rest/auth/1/session: 0, or the request's status.
    int init(const CM_Session &session) override;
    // Logs in: 0, 20004 (refused; a 403 carrying "X-Authentication-Denied-Reason: " gives
    // catalog text 38 with the reason), 20008, or another REST status.
    int execute() override;

private:
    CM_RestUriGet m_connect;
};

// Title to (remote link id, selector).
using CM_JIRALinkIdTable = std::map<std::string, std::pair<std::string, std::string>>;

class CM_JIRAGet : public CM_OslcGetTask {
public:
    // Prepares the GET of the issue's remote links: 0 or the request's status.
    int Init(const CM_Session &session, const std::string &issue_id) override;
    // Runs it and parses the answer: 0, the REST status, or 20001 (not a JSON array: catalog
    // text 35 or 34).
    int Execute() override;
    // Fills links (selector -> title, "tracksChangeSet") and the link tables from the answer;
    // 20003 when it holds no link. Links are keyed by title: of two with one title the first counts.
    int GetLinksValues(CM_LinksMap &links, std::string &message) override;
    // The issue id. 0 (with catalog text 10 in the error message when it is empty).
    int GetStableId(std::string &id) override;
    // 0 when the parsed answer is an array, else 20001.
    int ParseOutRecordNode() override;
    // Takes text as the answer: 0, or 20001 (catalog text 35 when it is not JSON, else as
    // ParseOutRecordNode).
    int parse_answer(const std::string &text);

    std::string GetRecordId() const { return m_issue_id; }
    const CM_JIRALinkIdTable &link_ids() const { return m_link_ids; }
    const std::map<std::string, std::string> &existing_links() const { return m_existing_links; }

private:
    std::unique_ptr<CMI_JSON_Util> m_json;
    std::string m_issue_id;
    CM_JIRALinkIdTable m_link_ids;
};

class CM_JIRASet : public CM_OslcSetTask {
public:
    // Takes the issue id from get_handler (a CM_JIRAGet that has read the issue's links) and
    // prepares the remote-link address: 0, 20002 (not a JIRA get handler) or a request status.
    int Init(const CM_Session &session, CM_OslcGetTask *get_handler) override;
    // Plans the writes: links of links not yet stored under their title are added, stored links
    // that links no longer holds are deleted. 0.
    int SetLinksValues(const CM_LinksMap &links) override;
    // POSTs the additions in URL order, then DELETEs the removals in title order (a link already
    // gone is no failure). Stops at the first failure: 20001 (404 on an add, server's text) or
    // the REST status.
    int Execute() override;

    const std::map<std::string, std::string> &links_to_add() const { return m_add; }
    const std::list<std::string> &links_to_delete() const { return m_delete; }

private:
    CM_RestUriPost m_post;
    std::string m_link_url;
    CM_JIRAGet *m_get = nullptr;
    std::map<std::string, std::string> m_add;  // link URL -> title
    std::list<std::string> m_delete;           // remote link ids
};

class CM_JIRAQuery : public CM_OslcQuery {
public:
    // A new query prepares the GET of the configured query URL; a continued one prepares nothing.
    int init(const CM_Session &session, const std::string &cursor, unsigned page_size) override;
    // Runs the search: 0, the REST status, or 20001 (not a JSON object: catalog text 35 or 34).
    int execute_query() override;
    // Caches one record per element of "issues": "taskid" from "key", "task_desc" from
    // "fields"."summary" (empty without one); elements without "fields" are left out. 0.
    int parse_out_queried_nodes() override;
    // The records of the "issues" of a search answer, appended to out.
    static void read_issues(const CMI_JSON_Node &answer, std::vector<CM_TaskRecord> &out);

private:
    std::unique_ptr<CMI_JSON_Util> m_json;
};

#endif
