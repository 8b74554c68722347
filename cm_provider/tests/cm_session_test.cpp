/*
 * Tests CM_Session against the scripted tracker server from TrackerTest. They cover where the
 * cookie jar lives in file and web modes, deep copies, link-to-view lookup, credential store reads
 * and updates, paged queries served from the process-wide query cache, and how the get and set
 * handlers report errors. XmlGet, XmlSet and XmlQuery read a minimal XML form, and TestFactory
 * reaches the session through the config, so the session's request path runs end to end. SetUp and
 * TearDown empty the query cache table and the cookie memory cache and switch web-GUI mode off, so
 * no test sees state left by another.
 */
#include "jiralinkprov/cm_handlers.h"
#include "jiralinkprov/cm_session.h"

#include <gtest/gtest.h>

#include "cm_tracker_fixture.h"
#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_util.h"
#include "jiralinkprov/cm_xml_vocab.h"
#include "kssvclib/verid.h"

namespace {

namespace fs = std::filesystem;
using tracker::Answer;

// cm_base64_encode hands back a new[] buffer owned by the caller; it is copied into the string and
// freed here. The session's credential calls take base64-encoded user and password, which is why
// the tests wrap them.
std::string base64(const std::string &text) {
    char *encoded = cm_base64_encode(text.c_str());
    std::string out(encoded);
    delete[] encoded;
    return out;
}

// A get handler that reads <record><id>..</id></record>.
class XmlGet : public CM_OslcGetTask {
public:
    // The issue id is appended as one path segment under the task prefix, so "HV-1" requests the
    // "/task/HV-1" path that the tests script.
    int Init(const CM_Session &session, const std::string &issue_id) override {
        m_session = session;
        m_request.init();
        m_request.SetBaseUri(session.GetTaskUrlPrefix());
        m_request.AppendPathSegment(issue_id, 1);
        m_initialised = true;
        return 0;
    }
    // Link and stable-id hooks do nothing and report success; only fetching a record is exercised.
    int GetLinksValues(CM_LinksMap &, std::string &) override { return 0; }
    int GetStableId(std::string &) override { return 0; }
    // The document root itself is the record node, so get_property finds direct children of
    // <record>, such as <title>.
    int ParseOutRecordNode() override { return m_parser->GetRoot(m_record_node); }
};

class XmlSet : public CM_OslcSetTask {
public:
    int Init(const CM_Session &session, CM_OslcGetTask *) override {
        m_session = session;
        m_request.init();
        // The set request goes to the task prefix plus "/put", which GetAndSetHandlers scripts as
        // a PUT.
        m_request.SetBaseUri(session.GetTaskUrlPrefix() + "/put");
        // A new document is built on each Init, so the body sent is always the bare root, which
        // the test checks as a trailing "<record/>".
        m_document = std::make_unique<CM_XmlDoc>();
        m_document->CreateRootElem(CM_XmlQName(cm_ns_none(), "record"));
        m_initialised = true;
        return 0;
    }
    int SetLinksValues(const CM_LinksMap &) override { return 0; }
};

// A query whose answer is <r><e>id</e>...</r>.
class XmlQuery : public CM_OslcQuery {
public:
    // The base init stores the cursor and page size; the request is then reset and aimed at the
    // session's query URL, and SetBaseUri's status is the result.
    int init(const CM_Session &session, const std::string &cursor, unsigned page_size) override {
        CM_OslcQuery::init(session, cursor, page_size);
        m_request.init();
        return m_request.SetBaseUri(session.GetQueryUrl());
    }
    int parse_out_queried_nodes() override {
        CM_XmlElem root;
        CM_XmlElem entry;
        // A body with no parsable root fails the parse with 1.
        if (m_parser->GetRoot(root) != 0) return 1;
        // OptFirstChild and OptNextSibling return 0 while an element is found, so the loop visits
        // each <e> in order and an empty <r></r> adds no records.
        for (int found = root.OptFirstChild(entry); found == 0;) {
            std::string id;
            entry.Data(id);
            // Each entry becomes one cached record: its text as taskid and "Issue " plus that text
            // as the description.
            cache()->append(CM_TaskRecord{{"taskid", id}, {"task_desc", "Issue " + id}});
            CM_XmlElem next;
            found = entry.OptNextSibling(next);
            entry = next;
        }
        return 0;
    }
};

// clone returns a fresh factory, so a copied session holds a different factory object, as
// CopiesOwnTheirJarAndFactory checks. Connect and transition handlers are left to the base class.
class TestFactory : public CM_OslcHandlerFactory {
public:
    CM_OslcGetTask *createGetRequestHandler() override { return new XmlGet(); }
    CM_OslcSetTask *createSetRequestHandler() override { return new XmlSet(); }
    CM_OslcQuery *createQueryHandler() override { return new XmlQuery(); }
    CM_OslcHandlerFactory *clone() override { return new TestFactory(); }
};

class SessionTest : public TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        CM_OslcQueryCacheTable::instance().clear();
    }
    void TearDown() override {
        // Web-GUI mode is reset first so the next test starts in file mode, then in-memory cookies
        // and cached queries are dropped.
        ks_set_web_gui(0);
        CM_CookieJar::clear_memory_cache();
        CM_OslcQueryCacheTable::instance().clear();
        TrackerTest::TearDown();
    }
    std::unique_ptr<CM_ProvConfig> config(const std::string &credential_path = "tracker",
                                          CM_LinkPropertyTable links = {}) {
        // Server root, task prefix and query URL all point at the fixture's server, with empty
        // action tables, the user path "JIRAUser" and the given credential path and link table.
        return std::make_unique<CM_ProvConfig>(url(""), url("/task"), url("/query"), CM_ActionTable{},
                                               CM_ActionTable{}, "custom", "JIRAUser", credential_path, "", "",
                                               std::move(links), new TestFactory());
    }
    // Scripts a single GET /query answer with entries HV-1 to HV-count; for 3 the body is
    // <r><e>HV-1</e><e>HV-2</e><e>HV-3</e></r>.
    void answer_query(int count) {
        Answer answer;
        answer.body = "<r>";
        for (int i = 1; i <= count; ++i) answer.body += "<e>HV-" + std::to_string(i) + "</e>";
        answer.body += "</r>";
        tracker().script("GET", "/query", answer);
    }
    // Runs one host QUERY call: the page, and the cursor to continue with.
    std::pair<std::list<CM_TaskRecord>, std::string> page(CM_Session &session, const std::string &cursor,
                                                          unsigned size, int *status = nullptr) {
        // The handler comes from the session's factory, so an unconfigured session would give
        // none.
        std::unique_ptr<CM_OslcQuery> query(session.createQueryHandler());
        EXPECT_EQ(query->init(session, cursor, size), 0);
        const int executed = query->execute();
        if (status != nullptr) *status = executed;
        std::list<CM_TaskRecord> records;
        query->get_results(records);
        // The cursor is read only after a successful execute; on failure the caller gets an empty
        // cursor alongside whatever records were collected.
        return {records, executed == 0 ? query->next_cursor() : std::string()};
    }
};

TEST_F(SessionTest, CookieJarPlaceFollowsTheCredentialPath) {
    CM_Session session;
    // A null config is refused with CM_ST_NOT_MADE before any jar is made.
    EXPECT_EQ(session.Init_server_config(nullptr), CM_ST_NOT_MADE);
    auto plain = config("tracker");
    ASSERT_EQ(session.Init_server_config(plain.get()), 0);
    // In file mode the jar file is the registry CookieJar directory under the home directory plus
    // the credential path, with backslash separators.
    const std::string jar = cm_get_home_dir() + "\\.Quoril\\.Registry\\Helvane\\CMI\\CookieJar";
    EXPECT_EQ(session.GetCookieJar()->get_file_path(), jar + "\\tracker");
    auto nested = config("dept\\tracker");
    ASSERT_EQ(session.Init_server_config(nested.get()), 0);
    EXPECT_EQ(session.GetCookieJar()->get_file_path(), jar + "\\dept\\tracker");
    EXPECT_EQ(session.GetTaskUrlPrefix(), url("/task"));
    ASSERT_EQ(session.init_web_creds(base64("u"), base64("p")), 0);
    // The location is the directory part of the file path, here "...\\dept" for the nested
    // credential path.
    EXPECT_EQ(session.GetCookieJar()->get_location(), jar + "\\dept") << "a file-mode jar keeps its directory";

    // In web-GUI mode the home prefix is dropped, leaving only "\\tracker", and the trace records
    // an empty cookie jar path.
    ks_set_web_gui(1);
    trace_everything();
    ASSERT_EQ(session.Init_server_config(plain.get()), 0);
    EXPECT_EQ(session.GetCookieJar()->get_file_path(), "\\tracker");
    EXPECT_NE(trace_text().find("Cookie jar path \n"), std::string::npos);
    ASSERT_EQ(session.init_web_creds(base64("web-user"), base64("web-pw")), 0);
    // The web-mode location becomes "user:credential path", and UpdateCookie then writes nothing
    // under the fixture's user directory.
    EXPECT_EQ(session.GetCookieJar()->get_location(), "web-user:tracker");
    EXPECT_EQ(session.GetUserName(), "web-user");
    EXPECT_EQ(session.GetPassword(), "web-pw");
    ASSERT_EQ(session.UpdateCookie("A=1"), 0);
    EXPECT_FALSE(fs::exists(path("user")));
}

TEST_F(SessionTest, CopiesOwnTheirJarAndFactory) {
    CM_Session empty;
    CM_Session session;
    auto settings = config();
    ASSERT_EQ(session.Init_server_config(settings.get()), 0);
    session.SetCertificateLabel("label");
    CM_Session copy;
    // Assignment gives the copy its own jar and factory objects, but the jar points at the same
    // file, so a cookie stored through the copy is read back by the original.
    copy = session;
    ASSERT_NE(copy.GetCookieJar(), nullptr);
    EXPECT_NE(copy.GetCookieJar(), session.GetCookieJar());
    EXPECT_NE(copy.GetHandlerFactory(), session.GetHandlerFactory());
    EXPECT_EQ(copy.GetCertificateLabel(), "label");
    ASSERT_EQ(copy.UpdateCookie("A=1"), 0);
    EXPECT_EQ(session.GetCookie(), "A=1") << "copies reach the same cookie file";
    copy = empty;  // releases what it held (the sanitizer build checks)
    EXPECT_EQ(copy.GetCookieJar(), nullptr);
    // After taking the state of an unconfigured session there is no factory left, so no query
    // handler can be made.
    EXPECT_EQ(copy.createQueryHandler(), nullptr);
}

TEST_F(SessionTest, ViewTypeByLinkIsTheOneMatch) {
    const CM_XmlQName a(cm_ns_tw(), "a");
    const CM_XmlQName b(cm_ns_tw(), "b");
    // The link table maps view types to qualified names; "a" is shared by two view types and "b"
    // belongs to "web" alone.
    auto settings = config("tracker", {{"dynamic", a}, {"snapshot", a}, {"web", b}});
    CM_Session session;
    ASSERT_EQ(session.Init_server_config(settings.get()), 0);
    // A name matched by more than one view type gives "", the same as a name matched by none.
    EXPECT_EQ(session.get_view_type_by_link(a), "");
    EXPECT_EQ(session.get_view_type_by_link(b), "web");
    EXPECT_EQ(session.get_view_type_by_link(CM_XmlQName(cm_ns_tw(), "c")), "");
}

TEST_F(SessionTest, CredentialsFromTheStoreAndTheirUpdate) {
    auto settings = config();
    CM_Session session;
    ASSERT_EQ(session.Init_server_config(settings.get()), 0);
    // With nothing stored for this user path and credential path, both reading and updating report
    // CM_ST_NOT_FOUND.
    EXPECT_EQ(session.init_user_creds(), CM_ST_NOT_FOUND);
    EXPECT_EQ(session.update_creds(base64("new"), base64("new-pw")), CM_ST_NOT_FOUND);

    ASSERT_EQ(CM_Credential_Base("old", "old-pw", "JIRAUser", "tracker").add(), 0);
    ASSERT_EQ(session.init_user_creds(), 0);
    EXPECT_EQ(session.GetUserName(), "old");
    EXPECT_EQ(session.GetPassword(), "old-pw");
    // update_creds writes the new pair back to the store, as the fresh lookup below proves.
    ASSERT_EQ(session.update_creds(base64("new"), base64("new-pw")), 0);
    CM_Credential_Base stored;
    ASSERT_EQ(stored.lookup("JIRAUser", "tracker"), 0);
    EXPECT_EQ(stored.GetUserName(), "new");
    EXPECT_EQ(stored.GetPassword(), "new-pw");
}

TEST_F(SessionTest, QueryIsServedFromItsCacheInPages) {
    // 25 records in pages of 10 give sizes 10, 10 and 5; the loop allows four calls, but the empty
    // cursor after the third ends it.
    answer_query(25);
    CM_Session session;
    auto settings = config();
    ASSERT_EQ(session.Init_server_config(settings.get()), 0);
    std::vector<std::size_t> sizes;
    std::string cursor;
    std::string first_id;
    for (int call = 0; call < 4; ++call) {
        auto [records, next] = page(session, cursor, 10);
        sizes.push_back(records.size());
        if (call == 0) first_id = records.front()["taskid"];
        cursor = next;
        if (cursor.empty()) break;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 10, 5}));
    EXPECT_EQ(first_id, "HV-1");
    EXPECT_TRUE(cursor.empty());
    // Only the first call reaches the server; later pages come from the cached result held under
    // the cursor.
    EXPECT_EQ(tracker().request_count("/query"), 1) << "continued pages make no request";
    // Handing out the last page removes the cache entry.
    EXPECT_EQ(CM_OslcQueryCacheTable::instance().size(), 0u);

    // An empty answer yields no records and no cursor to continue with.
    answer_query(0);
    auto [none, end] = page(session, "", 10);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(end.empty());
}

TEST_F(SessionTest, PageSizeZeroEndsTheQueryAndAbandonedQueriesAreCapped) {
    answer_query(3);
    CM_Session session;
    auto settings = config();
    ASSERT_EQ(session.Init_server_config(settings.get()), 0);
    // A page size of zero returns nothing, gives no cursor and leaves no cache entry behind.
    auto [records, cursor] = page(session, "", 0);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(cursor.empty());
    EXPECT_EQ(CM_OslcQueryCacheTable::instance().size(), 0u);

    std::vector<std::string> abandoned;
    // Each of these CAP+1 queries reads one record and is never continued, so each leaves an
    // entry; the table keeps at most CM_QUERY_CACHE_CAP and drops the oldest.
    for (std::size_t i = 0; i < CM_QUERY_CACHE_CAP + 1; ++i) {
        abandoned.push_back(page(session, "", 1).second);
    }
    EXPECT_EQ(CM_OslcQueryCacheTable::instance().size(), CM_QUERY_CACHE_CAP);
    int status = 0;
    // Continuing the evicted query fails with CM_REST_NOT_FOUND and returns no records.
    auto [dropped, after] = page(session, abandoned.front(), 1, &status);
    EXPECT_EQ(status, CM_REST_NOT_FOUND) << "the oldest was dropped";
    EXPECT_TRUE(dropped.empty());
    // The newest query is still cached and continues with its second record, HV-2.
    auto [kept, next] = page(session, abandoned.back(), 1, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front()["taskid"], "HV-2");
    // A cursor the cache never handed out is treated the same as an evicted one.
    auto [forged, none] = page(session, "0x12345678", 1, &status);
    EXPECT_EQ(status, CM_REST_NOT_FOUND);
}

TEST_F(SessionTest, GetAndSetHandlers) {
    CM_Session session;
    auto settings = config();
    ASSERT_EQ(session.Init_server_config(settings.get()), 0);
    Answer record;
    record.body = "<record><id>HV-1</id><title>T</title></record>";
    tracker().script("GET", "/task/HV-1", record);
    Answer junk;
    junk.body = "not xml";
    tracker().script("GET", "/task/HV-2", junk);

    std::unique_ptr<CM_OslcGetTask> get(session.createGetRequestHandler());
    // Init and Execute fetch and parse the scripted record; a field present in it is read, and a
    // missing one gives CM_REST_NOT_FOUND with a message naming the field.
    ASSERT_EQ(get->Init(session, "HV-1"), 0);
    ASSERT_EQ(get->Execute(), 0);
    std::string title;
    EXPECT_EQ(get->get_property(CM_XmlQName(cm_ns_none(), "title"), title), 0);
    EXPECT_EQ(title, "T");
    EXPECT_EQ(get->get_property(CM_XmlQName(cm_ns_none(), "owner"), title), CM_REST_NOT_FOUND);
    EXPECT_EQ(get->get_error_message(), "Unable to retrieve value for field \"owner\".\n");

    // The same handler is re-initialised for each request. A non-XML body fails with
    // CM_REST_FAILURE, and a path with no scripted answer gives CM_REST_NOT_FOUND.
    ASSERT_EQ(get->Init(session, "HV-2"), 0);
    EXPECT_EQ(get->Execute(), CM_REST_FAILURE);
    EXPECT_EQ(get->get_error_message(), "The server returned an XML response that the client does not understand.\n");
    ASSERT_EQ(get->Init(session, "HV-404"), 0);
    EXPECT_EQ(get->Execute(), CM_REST_NOT_FOUND);
    EXPECT_EQ(get->get_error_message(), "The requested resource was not found.\n");

    Answer missing;
    missing.status = 404;
    // A 404 carrying a JSON errorMessages body makes the set handler return CM_REST_FAILURE and
    // use the server's message as its error text.
    missing.body = "{\"errorMessages\":[\"no such record\"]}";
    tracker().script("PUT", "/task/put", missing);
    XmlSet set;
    ASSERT_EQ(set.Init(session, get.get()), 0);
    // is_ready is true after Init and false again once Execute succeeds.
    EXPECT_TRUE(set.is_ready());
    EXPECT_EQ(set.Execute(), CM_REST_FAILURE);
    EXPECT_EQ(set.get_error_message(), "no such record\n");
    tracker().script("PUT", "/task/put", Answer{});
    ASSERT_EQ(set.Init(session, get.get()), 0);
    EXPECT_EQ(set.Execute(), 0);
    EXPECT_FALSE(set.is_ready());
    const std::string body = tracker().requests().back().body;
    EXPECT_EQ(body.substr(body.size() - 9), "<record/>") << body;
}

TEST_F(SessionTest, GenericConnectAndTransitionContactNothing) {
    // Connect and transition use the factory's base handlers, which succeed without sending any
    // request; IsTransitionValid reports the "deliver" operation as not valid.
    EXPECT_EQ(CM_Init::GlobalInit(), 0);
    CM_Session session;
    auto settings = config();
    ASSERT_EQ(session.Init_server_config(settings.get()), 0);
    std::unique_ptr<CM_OslcConnect> connect(session.createConnectHandler());
    EXPECT_EQ(connect->init(session), 0);
    EXPECT_EQ(connect->execute(), 0);
    std::unique_ptr<CM_OslcTransition> transition(TestFactory().createTransitionHandler());
    EXPECT_EQ(transition->Init(session, nullptr), 0);
    EXPECT_EQ(transition->ChangeState("Done"), 0);
    bool valid = true;
    EXPECT_EQ(transition->IsTransitionValid({{"vobOp", "deliver"}}, valid), 0);
    EXPECT_FALSE(valid);
    EXPECT_EQ(tracker().request_count(), 0);
    CM_Init::GlobalCleanup();
}

TEST_F(SessionTest, CookieThatCannotBeStoredIsNotedOnce) {
    // HOME is pointed below a regular file, so no jar directory can be created and every cookie
    // write fails.
    std::ofstream(path("home-file")) << "x";
    setenv("HOME", (path("home-file") + "/sub").c_str(), 1);
    CM_Session session;
    auto settings = config();
    ASSERT_EQ(session.Init_server_config(settings.get()), 0);
    std::unique_ptr<CM_OslcGetTask> get(session.createGetRequestHandler());
    for (int i = 0; i < 3; ++i) {
        Answer record;
        record.body = "<record/>";
        // A different cookie value on each response forces a fresh write attempt each time.
        record.headers = {{"Set-Cookie", "JSESSIONID=v" + std::to_string(i) + "; Path=/"}};
        tracker().script("GET", "/task/HV-1", record);
        ASSERT_EQ(get->Init(session, "HV-1"), 0);
        EXPECT_EQ(get->Execute(), 0) << "a cookie failure does not fail the request";
    }
    const std::string notes = get->get_notes();
    const std::string expected = "Unable to create an integration cookie jar";
    // The failure note appears once, at the start, over all three requests, and get_notes empties
    // the notes when read.
    EXPECT_EQ(notes.find(expected), 0u) << notes;
    EXPECT_EQ(notes.find(expected, 1), std::string::npos) << "noted once: " << notes;
    EXPECT_EQ(get->get_notes(), "") << "reading empties the notes";
}

TEST_F(SessionTest, TraceAtLevelFiveHoldsNoSecret) {
    // Every trace level is on, so the log shows what a level-five trace carries during credential
    // lookup and two cookie-bearing requests.
    trace_everything();
    ASSERT_EQ(CM_Credential_Base("tracer", "Pass-Word-42", "JIRAUser", "tracker").add(), 0);
    CM_Session session;
    auto settings = config();
    ASSERT_EQ(session.Init_server_config(settings.get()), 0);
    ASSERT_EQ(session.init_user_creds(), 0);
    const std::string scrambled = session.GetCredential().GetScrambledPassword();
    Answer record;
    record.body = "<record/>";
    record.headers = {{"Set-Cookie", "JSESSIONID=CookieVal-99; Path=/"}};
    tracker().script("GET", "/task/HV-1", record);
    std::unique_ptr<CM_OslcGetTask> get(session.createGetRequestHandler());
    ASSERT_EQ(get->Init(session, "HV-1"), 0);
    ASSERT_EQ(get->Execute(), 0);
    // The second request must send the cookie stored from the first response.
    ASSERT_EQ(get->Init(session, "HV-1"), 0);
    ASSERT_EQ(get->Execute(), 0);
    EXPECT_EQ(tracker().requests().back().header("Cookie"), "JSESSIONID=CookieVal-99");
    std::string scrambled_cookie;
    // find_cookie fills in the cookie's stored form, which the log must not contain either.
    session.GetCookieJar()->find_cookie(scrambled_cookie);
    const std::string log = trace_text();
    EXPECT_NE(log.find("tracer"), std::string::npos);
    // The user name may appear in the log, but not the password, its scrambled form, the cookie
    // value or the cookie's stored form.
    for (const std::string &secret : {std::string("Pass-Word-42"), scrambled, std::string("CookieVal-99"), scrambled_cookie}) {
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
