// The JIRA request handlers.
#include "jiralinkprov/cm_jira.h"

#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_trace.h"
#include "jiralinkprov/cm_util.h"
#include "jiralinkprov/cm_xml_vocab.h"

namespace {

constexpr const char *kJira = "CMJIRA";
constexpr const char *kOslc = "CMOSLC";
constexpr const char *kContentType = "application/json";
constexpr const char *kDeniedHeader = "X-Authentication-Denied-Reason: ";
constexpr const char *kLinkScheme = "http://";
constexpr const char *kServerErrorVersion = "2.0";

// Catalog texts of cm_oslc.
enum { kTextNoStableId = 10, kTextJsonNotUnderstood = 34, kTextNotJson = 35, kTextLoginDenied = 38 };

const imsg_msg_table_t *oslc() { return _cm_oslc_CM_Oslc_msg_table_adr(); }

const CMI_JSON_Node *member(const CMI_JSON_Node *object, const char *name) {
    if (object == nullptr || object->kind() != CMI_JSON_Node::OBJECT) {
        return nullptr;
    }
    return static_cast<const CMI_JSON_Object *>(object)->get_value(name);
}

// The plain text of a member: a string's unescaped body, a number's digits. False when object
// is not an object or lacks the member.
bool member_text(const CMI_JSON_Node *object, const char *name, std::string &out) {
    const CMI_JSON_Node *value = member(object, name);
    if (value == nullptr) {
        return false;
    }
    out = value->kind() == CMI_JSON_Node::STRING ? CMI_JSON_Object::remove_escape(value->text()) : value->text();
    return true;
}

// A request to the tracker with the JSON content type, address uri, the session's credentials
// and cookie, and its certificate label when with_label. 0 or the request's status (with its
// text in error when the address is refused).
template <class Request>
int prepare(Request &request, const CM_Session &session, const std::string &uri, bool with_label, std::string &error) {
    // A non-zero status from init is returned as is, with error left untouched; only a refused
    // base address copies the request's error text.
    int status = request.init(kContentType);
    if (status != 0) {
        return status;
    }
    if ((status = request.SetBaseUri(uri)) != 0) {
        error = request.GetErrorText();
        return status;
    }
    // Credentials and cookie are taken from the session at this moment, so later cookie changes in
    // the session need another SetCookie before Run.
    request.SetUser(session.GetUserName());
    request.SetPassword(session.GetPassword());
    request.SetCookie(session.GetCookie());
    if (with_label) {
        request.SetCertificateLabel(session.GetCertificateLabel());
    }
    return 0;
}

// Appends the path segments, each escaped. 0 or the request's status (its text in error).
int append_segments(CM_RestUri &request, std::initializer_list<std::string> segments, std::string &error) {
    // Each segment is escaped on its own, so an issue id holding a slash stays one segment. Stops
    // at the first refused segment, leaving the earlier ones appended.
    for (const std::string &segment : segments) {
        const int status = request.AppendPathSegment(segment, 1);
        if (status != 0) {
            error = request.GetErrorText();
            return status;
        }
    }
    return 0;
}

}  // namespace

std::string cm_jira_link_url(const std::string &selector) {
    std::string url = selector;
    cm_replace_all(url, "@", "---");
    cm_replace_all(url, ":", "--");
    return kLinkScheme + url;
}

std::string cm_jira_link_selector(const std::string &url) {
    const std::size_t scheme = url.find(kLinkScheme);
    std::string selector = scheme == std::string::npos ? url : url.substr(scheme + std::string(kLinkScheme).size());
    // "---" must be replaced before "--", else "x---y" would turn into "x:-y" instead of "x@y".
    cm_replace_all(selector, "---", "@");
    cm_replace_all(selector, "--", ":");
    return selector;
}

// ---- factory ----

CM_OslcGetTask *CM_JIRAOslcHandlerFactory::createGetRequestHandler() { return new CM_JIRAGet(); }
CM_OslcSetTask *CM_JIRAOslcHandlerFactory::createSetRequestHandler() { return new CM_JIRASet(); }
CM_OslcConnect *CM_JIRAOslcHandlerFactory::createConnectHandler() { return new CM_JIRAConnect(); }
CM_OslcQuery *CM_JIRAOslcHandlerFactory::createQueryHandler() { return new CM_JIRAQuery(); }
CM_OslcHandlerFactory *CM_JIRAOslcHandlerFactory::clone() { return new CM_JIRAOslcHandlerFactory(); }

bool CM_JIRAOslcHandlerFactory::can_link(const std::string &selector) const {
    return cm_jira_link_selector(cm_jira_link_url(selector)) == selector;
}

// ---- connect ----

int CM_JIRAConnect::init(const CM_Session &session) {
    CM_Trace trace(kJira, "CM_JIRAConnect", "init");
    m_session = session;
    // The connect request goes to the session's base URL followed by rest/auth/1/session, and it
    // carries the certificate label.
    int status = prepare(m_connect, m_session, m_session.GetBaseUrl(), true, m_error_message);
    if (status == 0) {
        status = append_segments(m_connect, {"rest", "auth", "1", "session"}, m_error_message);
    }
    return status;
}

int CM_JIRAConnect::execute() {
    CM_Trace trace(kJira, "CM_JIRAConnect", "execute");
    std::string response;
    // The cookie is set again because the session's cookie may have changed since init.
    m_connect.SetCookie(m_session.GetCookie());
    const int status = m_connect.Run(response);
    trace.print(4, "Return status from Run = %d", status);
    // Cookies are handled after every Run, whatever its status, before the status is examined.
    handle_cookies(m_session, m_connect);
    if (status == CM_REST_AUTH) {
        // For refused authentication the request's text is appended to any message already held,
        // not put in its place.
        m_error_message += m_connect.GetErrorText();
        trace.print(4, "Connect to server failed, error message = %s", m_error_message.c_str());
        // On HTTP 403, the response headers are searched for a denial reason. If the headers can't
        // be read, their status is returned instead of CM_REST_AUTH.
        if (m_connect.GetHttpCode() == 403) {
            std::vector<std::string> lines;
            const int headers = m_connect.GetResponseHeaders(lines);
            if (headers != 0) {
                m_error_message = m_connect.GetErrorText();
                trace.print(4, "Return error message from GetResponseHeaders = %s", m_error_message.c_str());
                return headers;
            }
            for (const std::string &line : lines) {
                const std::size_t at = line.find(kDeniedHeader);
                if (at == std::string::npos) {
                    continue;
                }
                const std::string reason = cm_trim(line.substr(at + std::string(kDeniedHeader).size()));
                trace.print(4, "Authentication Denied Header is: \"%s\"", line.c_str());
                // The first denial header wins: its trimmed reason is put into the catalog
                // login-denied text, which takes the place of the message built so far.
                cm_load_message(m_error_message, oslc(), kTextLoginDenied, reason.c_str());
                break;
            }
        }
        return CM_REST_AUTH;
    }
    if (status == CM_REST_SERVER_ERROR) {
        // A server error takes the place of the message instead of being appended, and any other
        // non-zero status is treated the same way.
        m_error_message = m_connect.GetErrorText();
        trace.print(4, "Connect to server failed, error message = %s", m_error_message.c_str());
        return status;
    }
    if (status != 0) {
        m_error_message = m_connect.GetErrorText();
        trace.print(4, "Return error message from connect to server = %s", m_error_message.c_str());
    }
    return status;
}

// ---- get ----

int CM_JIRAGet::Init(const CM_Session &session, const std::string &issue_id) {
    CM_Trace trace(kJira, "CM_JIRAGet", "Init");
    m_session = session;
    m_issue_id = issue_id;
    // The parse result and both link tables are cleared here so nothing from an earlier issue is
    // left over. m_initialised is set only when the whole address was built.
    m_json.reset();
    m_link_ids.clear();
    m_existing_links.clear();
    trace.print(4, "Setting cert label to %s", m_session.GetCertificateLabel().c_str());
    int status = prepare(m_request, m_session, m_session.GetTaskUrlPrefix(), true, m_error_message);
    if (status == 0) {
        // The request goes to the task URL prefix followed by issue/<issue_id>/remotelink.
        status = append_segments(m_request, {"issue", issue_id, "remotelink"}, m_error_message);
    }
    if (status == 0) {
        m_initialised = true;
    }
    return status;
}

int CM_JIRAGet::Execute() {
    CM_Trace trace(kOslc, "CM_JIRAGet", "Execute");
    // m_executed is set only when both the transfer and the parse succeed.
    const int status = run_request(trace, m_session, m_request, m_response);
    if (status != 0) {
        return status;
    }
    const int parsed = parse_answer(m_response);
    if (parsed != 0) {
        trace.print(4, "Error status from ParseOutRecordNode = %d", parsed);
        return parsed;
    }
    trace.print(4, "Return status from ParseOutRecordNode = %d", parsed);
    m_executed = true;
    return 0;
}

int CM_JIRAGet::parse_answer(const std::string &text) {
    CM_Trace trace(kOslc, "CM_JIRAGet", "parse_answer");
    // Each answer replaces the previous parser. A null parser means the text was not JSON, and the
    // message is assigned rather than appended.
    m_json = std::make_unique<CMI_JSON_Util>(text);
    trace.print(4, "Parser %s NULL", m_json->getParser() != nullptr ? "is not" : "is");
    if (m_json->getParser() == nullptr) {
        cm_load_message(m_error_message, oslc(), kTextNotJson);
        return CM_REST_FAILURE;
    }
    return ParseOutRecordNode() != 0 ? CM_REST_FAILURE : 0;
}

int CM_JIRAGet::ParseOutRecordNode() {
    CM_Trace trace(kJira, "CM_JIRAGet", "ParseOutRecordNode");
    // The answer must be a parsed JSON array. Its elements are not checked here; GetLinksValues
    // skips the ones it can't use.
    const CMI_JSON_Node *root = m_json ? m_json->getParser() : nullptr;
    std::string text;
    if (root == nullptr || root->parsed() == 0) {
        trace.print(4, "Parse returned null\n");
        cm_load_message(text, oslc(), kTextNotJson);
        m_error_message += text;
        return CM_REST_FAILURE;
    }
    if (root->kind() != CMI_JSON_Node::ARRAY) {
        trace.print(4, "Parse type is not array\n");
        cm_load_message(text, oslc(), kTextJsonNotUnderstood);
        m_error_message += text;
        return CM_REST_FAILURE;
    }
    return 0;
}

int CM_JIRAGet::GetLinksValues(CM_LinksMap &links, std::string &) {
    CM_Trace trace(kJira, "CM_JIRAGet", "GetLinksValues");
    // The tables are cleared first, so a call that finds nothing leaves them empty for
    // CM_JIRASet::SetLinksValues.
    m_link_ids.clear();
    m_existing_links.clear();
    const CMI_JSON_Node *root = m_json ? m_json->getParser() : nullptr;
    std::map<std::string, std::string> found;  // title -> selector
    if (root != nullptr && root->kind() == CMI_JSON_Node::ARRAY) {
        for (const auto &element : *static_cast<const CMI_JSON_Array *>(root)) {
            trace.print(4, "Checking for \"%s\" name", "id");
            if (element->kind() != CMI_JSON_Node::OBJECT) {
                trace.print(4, "Unexpected JSON format in %s", m_issue_id.c_str());
                continue;
            }
            std::string id;
            std::string url;
            std::string title;
            // A missing id is not a reason to skip the element; it just leaves id empty. A numeric
            // id is taken by its digits, so 10 becomes "10".
            member_text(element.get(), "id", id);
            trace.print(4, "Checking for \"%s\" name", "object");
            const CMI_JSON_Node *object = member(element.get(), "object");
            // An element with no "object" member still reaches the url lookup, which then fails on
            // the null node, and the element is skipped.
            if (object != nullptr && object->kind() != CMI_JSON_Node::OBJECT) {
                trace.print(4, "JSON format is not Object in %s's object", m_issue_id.c_str());
                continue;
            }
            if (!member_text(object, "url", url)) {
                continue;
            }
            const std::string resource = cm_jira_link_selector(url);
            if (!member_text(object, "title", title)) {
                continue;
            }
            trace.print(4, "Found Resource = %s, id = %s", resource.c_str(), title.c_str());
            found.emplace(title, resource);
            trace.print(5, "Adding link id = %s to map", id.c_str());
            m_link_ids.emplace(title, std::make_pair(id, resource));
        }
    }
    if (found.empty()) {
        trace.print(4, "Could not find any links for %s", m_issue_id.c_str());
        // With no usable links, links is left untouched and CM_REST_NOT_FOUND is returned;
        // do_get_associations counts this as success.
        return CM_REST_NOT_FOUND;
    }
    m_existing_links = found;
    if (trace.is_enabled(4)) {
        trace.print(4, "id to resource map....Start");
        for (const auto &[title, resource] : m_existing_links) {
            trace.print(4, "id = \"%s\", resource = \"%s\"", title.c_str(), resource.c_str());
        }
        trace.print(4, "id to resource map....End");
    }
    for (const auto &[title, resource] : found) {
        // Keyed by selector, with the title as text and tracksChangeSet as the link property. An
        // entry already in links for the same selector is overwritten.
        links.insert_or_assign(resource, CM_VersionInfo(title, cm_qn_oslc_cm_tracksChangeSet()));
    }
    return 0;
}

int CM_JIRAGet::GetStableId(std::string &id) {
    CM_Trace trace(kJira, "CM_JIRAGet", "GetStableId");
    trace.print(4, "Getting record(stable) id");
    // Always returns 0. An empty issue id only loads a message and leaves id unchanged, so callers
    // must check id themselves, as CM_JIRASet::Init does.
    if (m_issue_id.empty()) {
        cm_load_message(m_error_message, oslc(), kTextNoStableId);
    } else {
        trace.print(4, "Returning record(stable) id %s", m_issue_id.c_str());
        id = m_issue_id;
    }
    return 0;
}

// ---- set ----

int CM_JIRASet::Init(const CM_Session &session, CM_OslcGetTask *get_handler) {
    CM_Trace trace(kJira, "CM_JIRASet", "Init");
    m_session = session;
    // The get handler must be a CM_JIRAGet, because SetLinksValues reads its link tables; any
    // other handler gives CM_REST_NOT_MADE.
    m_get = dynamic_cast<CM_JIRAGet *>(get_handler);
    m_add.clear();
    m_delete.clear();
    std::string issue_id;
    if (m_get == nullptr || m_get->GetStableId(issue_id) != 0 || issue_id.empty()) {
        trace.print(4, "Get record id failed with %d", CM_REST_NOT_MADE);
        cm_load_message(m_error_message, oslc(), kTextNoStableId);
        return CM_REST_NOT_MADE;
    }
    trace.print(4, "Record id = %s", issue_id.c_str());
    trace.print(4, "Setting cert label to %s", m_session.GetCertificateLabel().c_str());
    int status = prepare(m_post, m_session, m_session.GetTaskUrlPrefix(), true, m_error_message);
    if (status == 0) {
        status = append_segments(m_post, {"issue", issue_id, "remotelink"}, m_error_message);
    }
    if (status != 0) {
        return status;
    }
    // The remotelink URI is kept so that Execute can build a fresh request for each post and
    // delete.
    m_link_url = m_post.GetUri();
    m_initialised = true;
    m_executed = false;
    return 0;
}

// Compares the wanted links with the ones the get handler last read. It needs GetLinksValues to
// have run on that handler for the same issue.
int CM_JIRASet::SetLinksValues(const CM_LinksMap &links) {
    CM_Trace trace(kJira, "CM_JIRASet", "SetLinksValues");
    m_add.clear();
    m_delete.clear();
    if (m_get == nullptr) {
        return CM_REST_NOT_MADE;
    }
    // A copy, because matched entries are erased from it; what is left at the end is deleted.
    CM_JIRALinkIdTable candidates = m_get->link_ids();
    const std::map<std::string, std::string> &existing = m_get->existing_links();
    for (const auto &[selector, version] : links) {
        const std::string &title = version.GetText();
        trace.print(5, "Checking if link ID: %s, Resource: %s already exists.", title.c_str(), selector.c_str());
        const auto stored = existing.find(title);
        if (stored != existing.end()) {
            trace.print(4, "Found a match for ID: %s.", title.c_str());
            // A link is left alone only when its title and its selector both match a stored link.
            // A matching title with a different selector sends the new link, and the old one stays
            // a candidate for deletion.
            if (stored->second == selector) {
                trace.print(4, "Link ID: %s, Resource: %s already exists. Not sending to server.", title.c_str(),
                            selector.c_str());
                const auto candidate = candidates.find(title);
                if (candidate != candidates.end() && candidate->second.second == selector) {
                    candidates.erase(candidate);
                }
                continue;
            }
        }
        m_add.insert_or_assign(cm_jira_link_url(selector), title);
    }
    for (const auto &[title, link] : candidates) {
        m_delete.push_back(link.first);
    }
    return 0;
}

int CM_JIRASet::Execute() {
    CM_Trace trace(kOslc, "CM_OslcSetTask", "Execute");
    // All additions are sent before any deletions. Each stops at its first failure, so links
    // already posted stay on the server.
    for (const auto &[url, title] : m_add) {
        CM_RestUriPost post;
        // These requests are sent without the certificate label.
        int status = prepare(post, m_session, m_link_url, false, m_error_message);
        if (status != 0) {
            return status;
        }
        auto *inner = new CMI_JSON_Object();
        inner->add_pair("url", new CMI_JSON_Value(CMI_JSON_Object::escape_string(url)));
        inner->add_pair("title", new CMI_JSON_Value(CMI_JSON_Object::escape_string(title)));
        CMI_JSON_Object body;
        // The body sent is {"object":{"url":<link URL>,"title":<title>}}, with both values
        // escaped.
        body.add_pair("object", inner);
        post.SetUploadData(body.to_string());
        std::string response;
        status = post.Run(response);
        trace.print(4, "Return status from Run is %d.", status);
        handle_cookies(m_session, post);
        if (status == CM_REST_NOT_FOUND) {
            m_error_message.clear();
            // A post answered with not-found is reported with the server's own error text taken
            // from the response, and the result is CM_REST_FAILURE.
            CM_RestUri::get_server_error(response, m_error_message, kServerErrorVersion);
            return CM_REST_FAILURE;
        }
        if (status != 0) {
            m_error_message = post.GetErrorText();
            return status;
        }
    }
    for (const std::string &id : m_delete) {
        trace.print(4, "Removing deleted links.");
        CM_RestUriDelete remove;
        int status = prepare(remove, m_session, m_link_url, false, m_error_message);
        if (status == 0) {
            status = append_segments(remove, {id}, m_error_message);
        }
        if (status != 0) {
            return status;
        }
        std::string response;
        status = remove.Run(response);
        trace.print(4, "Return status from Run = %d", status);
        handle_cookies(m_session, remove);
        // A link that is already gone counts as deleted and does not stop the loop.
        if (status == CM_REST_NOT_FOUND) {
            trace.print(5, "Link to remove (id %s) was not found.", id.c_str());
            continue;
        }
        if (status != 0) {
            m_error_message += remove.GetErrorText();
            return status;
        }
    }
    m_executed = true;
    // Clearing m_initialised means Init must run again before another Execute.
    m_initialised = false;
    return 0;
}

// ---- query ----

int CM_JIRAQuery::init(const CM_Session &session, const std::string &cursor, unsigned page_size) {
    CM_Trace trace(kOslc, "CM_JIRAQuery", "init");
    int status = CM_OslcQuery::init(session, cursor, page_size);
    if (status != 0) {
        return status;
    }
    // With a non-empty cursor, m_request is not prepared and no new query is set up.
    if (!cursor.empty()) {
        trace.print(4, "Reuse cached data to improve performance");
        return 0;
    }
    return prepare(m_request, m_session, m_session.GetQueryUrl(), true, m_error_message);
}

int CM_JIRAQuery::execute_query() {
    CM_Trace trace(kOslc, "CM_JIRAQuery", "execute_query");
    const int status = run_request(trace, m_session, m_request, m_response);
    if (status != 0) {
        return status;
    }
    m_json = std::make_unique<CMI_JSON_Util>(m_response);
    const CMI_JSON_Node *root = m_json->getParser();
    trace.print(4, "Parser %s NULL", root != nullptr ? "is not" : "is");
    if (root == nullptr) {
        cm_load_message(m_error_message, oslc(), kTextNotJson);
        return CM_REST_FAILURE;
    }
    // A query answer must be a JSON object. A failure while reading its nodes is reported with the
    // not-understood text, replacing whatever message was set before.
    if (root->kind() != CMI_JSON_Node::OBJECT) {
        trace.print(4, "Parse type is not object\n");
        cm_load_message(m_error_message, oslc(), kTextJsonNotUnderstood);
        return CM_REST_FAILURE;
    }
    const int parsed = parse_out_queried_nodes();
    if (parsed != 0) {
        trace.print(4, "Error status from parse_out_queried_nodes = %d", parsed);
        cm_load_message(m_error_message, oslc(), kTextJsonNotUnderstood);
        return CM_REST_FAILURE;
    }
    trace.print(4, "Return status from parse_out_queried_nodes = %d", parsed);
    return 0;
}

int CM_JIRAQuery::parse_out_queried_nodes() {
    CM_Trace trace(kOslc, "CM_JIRAQuery", "parse_out_queried_nodes");
    trace.print(5, "Parsing query results");
    const CMI_JSON_Node *root = m_json ? m_json->getParser() : nullptr;
    CM_OslcQueryCache *results = cache();
    // A missing result cache is reported the same way as an unparsed answer.
    if (root == nullptr || root->parsed() == 0 || results == nullptr) {
        trace.print(4, "Parse returned null");
        cm_load_message(m_error_message, oslc(), kTextNotJson);
        return CM_REST_FAILURE;
    }
    trace.print(4, "Looking for %s key", "issues");
    const CMI_JSON_Node *issues = member(root, "issues");
    // An answer without an "issues" array is an empty result, not an error.
    if (issues == nullptr || issues->kind() != CMI_JSON_Node::ARRAY) {
        trace.print(4, "No query results found");
        return 0;
    }
    trace.print(4, "Found key %s", "issues");
    std::vector<CM_TaskRecord> records;
    // read_issues looks up "issues" again from the root, and records are appended to the cache in
    // answer order.
    read_issues(*root, records);
    for (const CM_TaskRecord &record : records) {
        results->append(record);
    }
    return 0;
}

void CM_JIRAQuery::read_issues(const CMI_JSON_Node &answer, std::vector<CM_TaskRecord> &out) {
    CM_Trace trace(kOslc, "CM_JIRAQuery", "read_issues");
    const CMI_JSON_Node *issues = member(&answer, "issues");
    if (issues == nullptr || issues->kind() != CMI_JSON_Node::ARRAY) {
        return;
    }
    for (const auto &issue : *static_cast<const CMI_JSON_Array *>(issues)) {
        if (issue->kind() != CMI_JSON_Node::OBJECT) {
            trace.print(4, "JSON format is not Object in %s", "issues");
            continue;
        }
        std::string key;
        const CMI_JSON_Node *fields = member(issue.get(), "fields");
        // An issue needs both "key" and "fields"; otherwise it is skipped. For example
        // {"key":"AB-1","fields":{"summary":"Fix"}} gives taskid "AB-1" and task_desc "Fix".
        if (fields == nullptr || !member_text(issue.get(), "key", key)) {
            continue;
        }
        trace.print(4, "key %s found", "fields");
        CM_TaskRecord record;
        record["taskid"] = key;
        trace.print(4, "Task ID: %s", key.c_str());
        // task_desc is always present, and stays empty when fields is not an object or has no
        // summary.
        record["task_desc"] = "";
        std::string summary;
        if (fields->kind() != CMI_JSON_Node::OBJECT) {
            trace.print(4, "JSON format is not Object in %s", "fields");
        } else if (member_text(fields, "summary", summary)) {
            record["task_desc"] = summary;
            trace.print(4, "Task Summary: %s", summary.c_str());
        }
        out.push_back(record);
    }
}
