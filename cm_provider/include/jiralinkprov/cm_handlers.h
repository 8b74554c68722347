// Request handlers: the abstract handler classes a tracker's factory makes, their generic
// behaviour (XML get and set, query with a cached result served page by page, connect and
// transition that contact nothing), the query-cache table, and the HTTP library's global set-up.
// Statuses are 0 or the REST statuses of cm_rest.h.
#ifndef JIRALINKPROV_CM_HANDLERS_H
#define JIRALINKPROV_CM_HANDLERS_H

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jiralinkprov/cm_rest.h"
#include "jiralinkprov/cm_session.h"
#include "jiralinkprov/cm_xml.h"

class CM_Trace;

class CM_OslcConnect;
class CM_OslcGetTask;
class CM_OslcSetTask;
class CM_OslcQuery;
class CM_OslcTransition;

// A query result row: "taskid", "task_desc".
using CM_TaskRecord = std::map<std::string, std::string>;
// Universal selector to the version it links.
using CM_LinksMap = std::map<std::string, CM_VersionInfo>;

// The error message and notes every handler keeps for its caller.
class CM_HandlerMessages {
public:
    const std::string &get_error_message() const { return m_error_message; }
    // The notes; reading them empties them.
    std::string get_notes();
    // Appends text unless the notes already hold it.
    void add_note(const std::string &text);

protected:
    // After a request: stores the cookie it received through the session; a failure is a note.
    void handle_cookies(CM_Session &session, const CM_RestUri &request);
    // Runs request with the session's cookie into response and handles the cookie it brought;
    // on a failure the request's error text becomes the error message. The status of the run.
    int run_request(CM_Trace &trace, CM_Session &session, CM_RestUri &request, std::string &response);

    std::string m_error_message;
    std::string m_notes;
};

class CM_OslcHandlerFactory {
public:
    virtual ~CM_OslcHandlerFactory() = default;
    virtual CM_OslcGetTask *createGetRequestHandler() = 0;
    virtual CM_OslcSetTask *createSetRequestHandler() = 0;
    virtual CM_OslcConnect *createConnectHandler();
    virtual CM_OslcQuery *createQueryHandler();
    virtual CM_OslcTransition *createTransitionHandler();
    virtual CM_OslcHandlerFactory *clone() = 0;
    // True when a link to the version of selector reads back as that selector. Every selector
    // by default.
    virtual bool can_link(const std::string &selector) const;
};

class CM_OslcConnect : public CM_HandlerMessages {
public:
    CM_OslcConnect();
    virtual ~CM_OslcConnect();
    // Copies the session. 0.
    virtual int init(const CM_Session &session);
    // Contacts nothing. 0.
    virtual int execute();

protected:
    CM_Session m_session;
};

class CM_OslcGetTask : public CM_HandlerMessages {
public:
    CM_OslcGetTask();
    virtual ~CM_OslcGetTask();
    virtual int Init(const CM_Session &session, const std::string &issue_id) = 0;
    // Adds "oslc.properties" with the names to the request.
    virtual int set_properties(const std::vector<std::string> &names);
    // Runs the request and parses the XML answer; 20001 with text 7 when ParseOutRecordNode fails.
    virtual int Execute();
    virtual int GetLinksValues(CM_LinksMap &links, std::string &message) = 0;
    virtual int GetStableId(std::string &id) = 0;
    virtual int ParseOutRecordNode() = 0;

    // The text of the first element named name in the record: 0, 20003 (none) or a failure,
    // with text 2 in the error message on failure.
    int get_property(const CM_XmlQName &name, std::string &out);

protected:
    CM_RestUriGet m_request;
    std::unique_ptr<CM_XmlParser> m_parser;
    bool m_executed = false;
    bool m_initialised = false;
    CM_Session m_session;
    CM_XmlElem m_record_node;
    std::map<std::string, std::string> m_existing_links;
    std::string m_response;
};

class CM_OslcSetTask : public CM_HandlerMessages {
public:
    CM_OslcSetTask();
    virtual ~CM_OslcSetTask();
    virtual int Init(const CM_Session &session, CM_OslcGetTask *get_handler) = 0;
    virtual bool is_ready() { return m_initialised; }
    virtual int SetLinksValues(const CM_LinksMap &links) = 0;
    // Serialises the document and PUTs it; a 404 gives 20001 with the server's text.
    virtual int Execute();

protected:
    CM_RestUriPut m_request;
    std::unique_ptr<CM_XmlDoc> m_document;
    bool m_executed = false;
    bool m_initialised = false;
    CM_Session m_session;
    std::string m_response;
};

// One query's result, served page by page.
class CM_OslcQueryCache {
public:
    virtual ~CM_OslcQueryCache() = default;
    // Copies of the records [cursor, cursor + count) into out (empty at or past the end).
    void get_next(std::list<CM_TaskRecord> &out, unsigned count) const;
    // Moves the cursor by count: true when records remain after it, else false (cursor at end).
    bool incrementCursorBy(unsigned count);
    void append(const CM_TaskRecord &record) { m_records.push_back(record); }
    std::size_t size() const { return m_records.size(); }

private:
    unsigned m_cursor = 0;
    std::vector<CM_TaskRecord> m_records;
};

// The provider's table of query caches, addressed by opaque identifiers. At most
// CM_QUERY_CACHE_CAP live; making one more drops the oldest.
constexpr std::size_t CM_QUERY_CACHE_CAP = 64;
class CM_OslcQueryCacheTable {
public:
    static CM_OslcQueryCacheTable &instance();
    // Enters cache; returns its identifier.
    std::string add(std::unique_ptr<CM_OslcQueryCache> cache);
    // The cache of id, or null (unknown, finished or dropped).
    CM_OslcQueryCache *find(const std::string &id);
    void erase(const std::string &id);
    std::size_t size() const { return caches_.size(); }
    void clear();

private:
    std::list<std::pair<std::string, std::unique_ptr<CM_OslcQueryCache>>> caches_;  // oldest first
    unsigned long long next_ = 0;
};

class CM_OslcQuery : public CM_HandlerMessages {
public:
    CM_OslcQuery();
    virtual ~CM_OslcQuery();
    // Copies the session; cursor is the identifier of a query in progress, or empty for a new one.
    virtual int init(const CM_Session &session, const std::string &cursor, unsigned page_size);
    // A new query runs and caches every result; a continued one makes no request (20003 when its
    // cursor is unknown).
    virtual int execute();
    // The next page.
    virtual int get_results(std::list<CM_TaskRecord> &out);
    // The identifier to continue with, or empty when the query is complete (its cache is gone).
    // A page size of 0 ends the query.
    virtual std::string next_cursor();
    virtual int execute_query();
    virtual int parse_out_queried_nodes();

protected:
    CM_OslcQueryCache *cache() const;

    CM_RestUriGet m_request;
    std::unique_ptr<CM_XmlParser> m_parser;
    CM_Session m_session;
    std::string m_cache;  // identifier in the table
    unsigned m_page_size = 0;
    std::string m_response;
};

class CM_OslcTransition : public CM_HandlerMessages {
public:
    CM_OslcTransition();
    virtual ~CM_OslcTransition();
    // Copies the session. 0.
    virtual int Init(const CM_Session &session, CM_OslcGetTask *get_handler);
    // Contacts nothing. 0.
    virtual int ChangeState(const std::string &end_state);
    // valid := false. 0.
    virtual int IsTransitionValid(const CM_NameTextMap &transition, bool &valid);

protected:
    std::string m_from_state;
    std::string m_to_state;
    std::unique_ptr<CM_XmlDoc> m_document;
    int m_count = 0;
    int m_valid_count = 0;
    CM_Session m_session;
};

// The HTTP library's global state.
class CM_Init {
public:
    // 0, or 10001 when libcurl cannot be initialised.
    static int GlobalInit();
    static void GlobalCleanup();
};

#endif
