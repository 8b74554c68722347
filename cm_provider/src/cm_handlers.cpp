// Request handlers, the query-cache table and the HTTP library's global set-up.
#include "jiralinkprov/cm_handlers.h"

#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_trace.h"
#include "jiralinkprov/cm_xml_vocab.h"

#include <cstdio>
#include <random>

namespace {

constexpr const char *kSubsystem = "CMOSLC";

// Catalog texts of cm_oslc.
enum { kTextNoValue = 2, kTextNotUnderstood = 7, kTextInvalidDocument = 11 };

// Message catalog for the kText values above.
const imsg_msg_table_t *oslc() { return _cm_oslc_CM_Oslc_msg_table_adr(); }

}  // namespace

// ---- messages and cookies ----

std::string CM_HandlerMessages::get_notes() {
    // Swapping hands the notes over and leaves m_notes empty, so each note is returned only once.
    std::string notes;
    notes.swap(m_notes);
    return notes;
}

void CM_HandlerMessages::add_note(const std::string &text) {
    // Skips empty text and text already contained anywhere in the notes, so a repeated error is
    // reported once.
    if (!text.empty() && m_notes.find(text) == std::string::npos) {
        m_notes += text;
    }
}

// Stores the cookie the server sent back in the session; a response without a cookie leaves the
// session unchanged, and a failed update adds the session's error as a note instead of failing the
// request.
void CM_HandlerMessages::handle_cookies(CM_Session &session, const CM_RestUri &request) {
    const std::string cookie = request.GetCookie();
    if (cookie.empty() || session.UpdateCookie(cookie) == 0) {
        return;
    }
    CM_Trace trace(kSubsystem, "CM_Oslc", "handle_cookies");
    add_note(session.GetLastError());
    trace.print(4, "Failed to update cookie, error message = %s", session.GetLastError().c_str());
}

// Sends the session cookie, runs the request and takes the returned cookie back even when the
// request failed, so the session stays current; on failure the request's error text replaces
// m_error_message.
int CM_HandlerMessages::run_request(CM_Trace &trace, CM_Session &session, CM_RestUri &request,
                                    std::string &response) {
    request.SetCookie(session.GetCookie());
    const int status = request.Run(response);
    trace.print(4, "Return status from Run = %d", status);
    handle_cookies(session, request);
    if (status != 0) {
        m_error_message = request.GetErrorText();
        trace.print(4, "Return error message from Run = %s", m_error_message.c_str());
    }
    return status;
}

// ---- factory ----

CM_OslcConnect *CM_OslcHandlerFactory::createConnectHandler() { return new CM_OslcConnect(); }
// Each create call allocates a new handler with new and hands ownership to the caller.
CM_OslcQuery *CM_OslcHandlerFactory::createQueryHandler() { return new CM_OslcQuery(); }
CM_OslcTransition *CM_OslcHandlerFactory::createTransitionHandler() { return new CM_OslcTransition(); }
// Every name is accepted.
bool CM_OslcHandlerFactory::can_link(const std::string &) const { return true; }

// ---- connect ----

CM_OslcConnect::CM_OslcConnect() { CM_Trace trace(kSubsystem, "CM_OslcConnect", "CM_OslcConnect"); }
CM_OslcConnect::~CM_OslcConnect() { CM_Trace trace(kSubsystem, "CM_OslcConnect", "~CM_OslcConnect"); }

int CM_OslcConnect::init(const CM_Session &session) {
    CM_Trace trace(kSubsystem, "CM_OslcConnect", "init");
    m_session = session;
    return 0;
}

int CM_OslcConnect::execute() {
    CM_Trace trace(kSubsystem, "CM_OslcConnect", "execute");
    return 0;
}

// ---- get ----

CM_OslcGetTask::CM_OslcGetTask() { CM_Trace trace(kSubsystem, "CM_OslcGetTask", "CM_OslcGetTask"); }
CM_OslcGetTask::~CM_OslcGetTask() { CM_Trace trace(kSubsystem, "CM_OslcGetTask", "~CM_OslcGetTask"); }

// Requests only the named properties through the oslc.properties query parameter; a failure keeps
// the request's error text.
int CM_OslcGetTask::set_properties(const std::vector<std::string> &names) {
    CM_Trace trace(kSubsystem, "CM_OslcGetTask", "set_properties");
    const int status = m_request.AddQueryParamList("oslc.properties", names);
    if (status != 0) {
        m_error_message = m_request.GetErrorText();
    }
    return status;
}

// Runs the request, parses the response and isolates the record node; on success the handler is
// marked as executed and no longer initialised, while a parse failure becomes CM_REST_FAILURE with
// a catalog text.
int CM_OslcGetTask::Execute() {
    CM_Trace trace(kSubsystem, "CM_OslcGetTask", "Execute");
    const int status = run_request(trace, m_session, m_request, m_response);
    if (status != 0) {
        return status;
    }
    // The parser is replaced on each run, so results from an earlier parse are dropped.
    m_parser = std::make_unique<CM_XmlParser>(m_response);
    trace.print(4, "Parser %s NULL", m_parser ? "is not" : "is");
    const int parsed = ParseOutRecordNode();
    if (parsed != 0) {
        trace.print(4, "Error status from ParseOutRecordNode = %d", parsed);
        cm_load_message(m_error_message, oslc(), kTextNotUnderstood);
        return CM_REST_FAILURE;
    }
    trace.print(4, "Return status from ParseOutRecordNode = %d", parsed);
    m_executed = true;
    m_initialised = false;
    return 0;
}

// Each step runs only when the one before returned 0; only the first element with the tag is read,
// an absent tag gives CM_REST_NOT_FOUND, and every failure names the tag in m_error_message.
int CM_OslcGetTask::get_property(const CM_XmlQName &name, std::string &out) {
    CM_Trace trace(kSubsystem, "CM_OslcGetTask", "get_property");
    int status = m_record_node.elements_by_tag_name(name);
    std::list<CM_XmlElem> elements;
    if (status != 0) {
        trace.print(4, "Status from elements_by_tag_name = %d", status);
    } else if ((status = m_record_node.get_element_list(elements)) != 0) {
        trace.print(4, "Status from get_element_list = %d", status);
    } else if (elements.empty()) {
        trace.print(4, "There is no element named %s", name.GetQualifiedName().c_str());
        status = CM_REST_NOT_FOUND;
    } else if ((status = elements.front().Data(out)) != 0) {
        trace.print(4, "Status from Data = %d", status);
    }
    if (status != 0) {
        cm_load_message(m_error_message, oslc(), kTextNoValue, name.GetQualifiedName().c_str());
    }
    return status;
}

// ---- set ----

CM_OslcSetTask::CM_OslcSetTask() { CM_Trace trace(kSubsystem, "CM_OslcSetTask", "CM_OslcSetTask"); }
CM_OslcSetTask::~CM_OslcSetTask() { CM_Trace trace(kSubsystem, "CM_OslcSetTask", "~CM_OslcSetTask"); }

// Serialises m_document and uploads it with the session cookie, taking the returned cookie back as
// run_request does.
int CM_OslcSetTask::Execute() {
    CM_Trace trace(kSubsystem, "CM_OslcSetTask", "Execute");
    std::string body;
    if (!m_document) {
        cm_load_message(m_error_message, oslc(), kTextInvalidDocument);
        return CM_REST_FAILURE;
    }
    m_document->PopElem();
    if (m_document->Str(body) != 0) {
        cm_load_message(m_error_message, oslc(), kTextInvalidDocument);
        return CM_REST_FAILURE;
    }
    m_request.SetUploadData(body);
    m_request.SetCookie(m_session.GetCookie());
    std::string response;
    const int status = m_request.Run(response);
    handle_cookies(m_session, m_request);
    // A not-found status is reported as CM_REST_FAILURE, with the error text the server put in the
    // response.
    if (status == CM_REST_NOT_FOUND) {
        m_error_message.clear();
        CM_RestUri::get_server_error(response, m_error_message, CM_OSLC_CORE_VERSION);
        return CM_REST_FAILURE;
    }
    // Other failures keep their status and store the response for the caller.
    if (status != 0) {
        trace.print(5, "Return status for execute = %d", status);
        m_response = response;
        m_error_message = m_request.GetErrorText();
        return status;
    }
    m_executed = true;
    m_initialised = false;
    return 0;
}

// ---- query cache ----

void CM_OslcQueryCache::get_next(std::list<CM_TaskRecord> &out, unsigned count) const {
    CM_Trace trace(kSubsystem, "CM_OslcQueryCache", "get_next");
    trace.print(4, "creating subset of %d entries from %d out of %d entries", static_cast<int>(count),
                static_cast<int>(m_cursor), static_cast<int>(m_records.size()));
    // Copies up to count records from the cursor without moving it: with 25 records, cursor 20 and
    // count 10, end is min(30, 25) = 25, so records 20 to 24 are copied.
    out.clear();
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(m_cursor) + count, m_records.size());
    for (std::size_t i = m_cursor; i < end; ++i) {
        out.push_back(m_records[i]);
    }
}

// Moves the cursor and returns true only while records remain past it; otherwise it parks the
// cursor at the end and returns false. With 25 records, cursor 10 and count 10 it moves to 20;
// count 10 again gives 30, which is not below 25, so it stops at 25.
bool CM_OslcQueryCache::incrementCursorBy(unsigned count) {
    if (static_cast<std::size_t>(m_cursor) + count < m_records.size()) {
        m_cursor += count;
        return true;
    }
    m_cursor = static_cast<unsigned>(m_records.size());
    return false;
}

// One table per process, built on first use.
CM_OslcQueryCacheTable &CM_OslcQueryCacheTable::instance() {
    static CM_OslcQueryCacheTable table;
    return table;
}

// Registers a cache under a new identifier and drops the oldest entries beyond CM_QUERY_CACHE_CAP,
// so a cursor the host still holds can stop resolving, and find then returns null for it.
std::string CM_OslcQueryCacheTable::add(std::unique_ptr<CM_OslcQueryCache> cache) {
    // An identifier the host cannot guess or turn into an address: random bits and a counter.
    std::random_device random;
    char id[64];
    std::snprintf(id, sizeof id, "q%08x%08x-%llu", random(), random(), ++next_);
    caches_.emplace_back(id, std::move(cache));
    while (caches_.size() > CM_QUERY_CACHE_CAP) {
        caches_.pop_front();
    }
    return id;
}

// Linear search; a null result covers both unknown and evicted identifiers.
CM_OslcQueryCache *CM_OslcQueryCacheTable::find(const std::string &id) {
    for (auto &[key, cache] : caches_) {
        if (key == id) {
            return cache.get();
        }
    }
    return nullptr;
}

void CM_OslcQueryCacheTable::erase(const std::string &id) {
    caches_.remove_if([&](const auto &entry) { return entry.first == id; });
}

void CM_OslcQueryCacheTable::clear() { caches_.clear(); }

// ---- query ----

CM_OslcQuery::CM_OslcQuery() { CM_Trace trace(kSubsystem, "CM_OslcQuery", "CM_OslcQuery"); }
CM_OslcQuery::~CM_OslcQuery() { CM_Trace trace(kSubsystem, "CM_OslcQuery", "~CM_OslcQuery"); }

// Resolves the identifier afresh on every call instead of keeping a pointer, so an evicted cache
// shows up as null.
CM_OslcQueryCache *CM_OslcQuery::cache() const {
    return m_cache.empty() ? nullptr : CM_OslcQueryCacheTable::instance().find(m_cache);
}

// An empty cursor starts a new query on the next execute; a non-empty one continues the cached
// query it names.
int CM_OslcQuery::init(const CM_Session &session, const std::string &cursor, unsigned page_size) {
    CM_Trace trace(kSubsystem, "CM_OslcQuery", "init");
    m_session = session;
    m_cache = cursor;
    m_page_size = page_size;
    return 0;
}

int CM_OslcQuery::execute() {
    CM_Trace trace(kSubsystem, "CM_OslcQuery", "execute");
    // A continued query sends no request, and its page is served from the cache.
    if (!m_cache.empty()) {
        if (cache() == nullptr) {
            m_error_message = "The query is no longer available; run it again.\n";
            return CM_REST_NOT_FOUND;
        }
        trace.print(4, "Reuse cached data to improve the performance");
        return 0;
    }
    // The cache is registered before the request so that its identifier exists while results are
    // parsed; a failed run removes it again and leaves m_cache empty.
    m_cache = CM_OslcQueryCacheTable::instance().add(std::make_unique<CM_OslcQueryCache>());
    const int status = execute_query();
    if (status != 0) {
        CM_OslcQueryCacheTable::instance().erase(m_cache);
        m_cache.clear();
        return status;
    }
    trace.print(4, "Total result is %d. Cache the result for the next page's query", static_cast<int>(cache()->size()));
    return 0;
}

int CM_OslcQuery::execute_query() {
    CM_Trace trace(kSubsystem, "CM_OslcQuery", "execute_query");
    const int status = run_request(trace, m_session, m_request, m_response);
    if (status != 0) {
        return status;
    }
    m_parser = std::make_unique<CM_XmlParser>(m_response);
    trace.print(4, "Parser %s NULL", m_parser ? "is not" : "is");
    const int parsed = parse_out_queried_nodes();
    if (parsed != 0) {
        trace.print(4, "Error status from parse_out_queried_nodes = %d", parsed);
        cm_load_message(m_error_message, oslc(), kTextNotUnderstood);
        return CM_REST_FAILURE;
    }
    trace.print(4, "Return status from parse_out_queried_nodes = %d", parsed);
    return 0;
}

int CM_OslcQuery::parse_out_queried_nodes() { return 0; }

int CM_OslcQuery::get_results(std::list<CM_TaskRecord> &out) {
    CM_Trace trace(kSubsystem, "CM_OslcQuery", "get_results");
    out.clear();
    // A vanished cache gives an empty page with status 0.
    if (CM_OslcQueryCache *current = cache()) {
        current->get_next(out, m_page_size);
    }
    return 0;
}

// Advances by one page and returns the cursor for the next call; at the end the cache is erased,
// and the empty string tells the host the query is finished.
std::string CM_OslcQuery::next_cursor() {
    CM_Trace trace(kSubsystem, "CM_OslcQuery", "next_cursor");
    CM_OslcQueryCache *current = cache();
    // A page size of 0 would leave the cursor where it is for ever: it ends the query.
    if (current == nullptr || m_page_size == 0 || !current->incrementCursorBy(m_page_size)) {
        CM_OslcQueryCacheTable::instance().erase(m_cache);
        m_cache.clear();
    }
    return m_cache;
}

// ---- transition ----

CM_OslcTransition::CM_OslcTransition() { CM_Trace trace(kSubsystem, "CM_OslcTransition", "CM_OslcTransition"); }
CM_OslcTransition::~CM_OslcTransition() { CM_Trace trace(kSubsystem, "CM_OslcTransition", "~CM_OslcTransition"); }

int CM_OslcTransition::Init(const CM_Session &session, CM_OslcGetTask *) {
    CM_Trace trace(kSubsystem, "CM_OslcTransition", "Init");
    m_session = session;
    return 0;
}

int CM_OslcTransition::ChangeState(const std::string &) {
    CM_Trace trace(kSubsystem, "CM_OslcTransition", "ChangeState");
    return 0;
}

// Reports any transition as not valid, with status 0.
int CM_OslcTransition::IsTransitionValid(const CM_NameTextMap &, bool &valid) {
    CM_Trace trace(kSubsystem, "CM_OslcTransition", "IsTransitionValid");
    valid = false;
    return 0;
}

// ---- global set-up ----

int CM_Init::GlobalInit() {
    // Initialises all of libcurl's global parts; a libcurl error becomes CM_ST_FAILURE, and each
    // successful call should be matched by GlobalCleanup.
    CM_Trace trace(kSubsystem, "CM_Init", "GlobalInit");
    return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK ? 0 : CM_ST_FAILURE;
}

void CM_Init::GlobalCleanup() {
    CM_Trace trace(kSubsystem, "CM_Init", "GlobalCleanup");
    // Releases what curl_global_init set up, so no libcurl handle may be in use afterwards.
    curl_global_cleanup();
}
