// A host that loads the built module, finds its operations through cm_getfunction and drives
// them with JSON texts against the tracker stand-in, releasing every answer with delete[].
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cm_tracker_fixture.h"
#include "jiralinkprov/cm_credential.h"
#include "jiralinkprov/cm_handlers.h"
#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_util.h"
#include "jiralinkprov/jiralinkprov.h"

namespace {

using json = nlohmann::json;

// Copies the encoded text and frees the encoder's buffer with delete[], so tests can build base64
// credentials as plain strings without leaking.
std::string base64(const std::string &text) {
    char *encoded = cm_base64_encode(text.c_str());
    std::string out = encoded;
    delete[] encoded;
    return out;
}

// Formats a message from the tw table with up to two inserts, giving the exact text the provider
// is expected to answer with.
std::string tw(int index, const char *a = nullptr, const char *b = nullptr) {
    std::string text;
    cm_load_message(text, _cm_tw_CM_Oslc_msg_table_adr(), index, a, b);
    return text;
}

// Does the same for the oslc table, with one insert.
std::string oslc(int index, const char *a = nullptr) {
    std::string text;
    cm_load_message(text, _cm_oslc_CM_Oslc_msg_table_adr(), index, a);
    return text;
}

// The module stays loaded for the whole run: its provider registry lives as long as the process.
void *module() {
    // A failed dlopen leaves the handle null for every later call, and SetUp asserts on it.
    static void *handle = dlopen(JIRALINKPROV_MODULE, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

class ProviderHost : public TrackerTest {
protected:
    void SetUp() override {
        TrackerTest::SetUp();
        ASSERT_NE(nullptr, module()) << dlerror();
        getfunction_ = reinterpret_cast<void *(*)(const char *)>(dlsym(module(), "cm_getfunction"));
        ASSERT_NE(nullptr, getfunction_);
    }

    // Runs the operation and returns its answer text; rc gets its return value.
    std::string call(const char *name, void *context, const std::string &request, int &rc) {
        // The entry is looked up by name on every call, as a host would do.
        auto *operation = reinterpret_cast<cm_operation_fn>(getfunction_(name));
        EXPECT_NE(nullptr, operation) << name;
        char *answer = nullptr;
        // The operation allocates the answer, and the caller owns it and frees it with delete[].
        rc = operation(context, request.c_str(), &answer);
        EXPECT_NE(nullptr, answer);
        // A missing answer becomes empty text, which call_json then fails to parse.
        std::string text = answer != nullptr ? answer : "";
        delete[] answer;
        return text;
    }
    // Uses the context stored by connect, so connect must run before any call_json.
    json call_json(const char *name, const std::string &request, int &rc) {
        return json::parse(call(name, context_, request, rc));
    }
    // Unlike the other operations, INITIALIZE takes a pointer to the context, so it can store the
    // provider object there, or null when it refuses.
    json initialize(const std::string &request, int &rc, void **context) {
        auto *init = reinterpret_cast<cm_initialize_fn>(getfunction_("INITIALIZE"));
        EXPECT_NE(nullptr, init);
        char *answer = nullptr;
        rc = init(context, request.c_str(), &answer);
        EXPECT_NE(nullptr, answer);
        json parsed = json::parse(answer);
        delete[] answer;
        return parsed;
    }
    // A provider for this test's stand-in with the stand-in's credentials in its context.
    void connect(const std::string &name, const std::string &extra = "") {
        int rc = 0;
        // Credentials are sent base64-encoded. The extra text is spliced in raw, so it must begin
        // with a comma, as the queryuri field passed by QueryPagesThroughOneSearch does.
        const json answer =
            initialize("{\"providername\":\"" + name + "\",\"baseurl\":\"" + url("/") + "\",\"username\":\"" +
                           base64("hvuser") + "\",\"password\":\"" + base64("hvpassword") + "\"" + extra + "}",
                       rc, &context_);
        // Both rc 0 and a non-null context are needed before call_json can use context_.
        ASSERT_EQ(rc, 0) << answer.dump();
        ASSERT_NE(nullptr, context_);
    }
    // Builds an ASSOCIATE or DISASSOCIATE request: the selector and display name under hvversion,
    // and the issue key under cmtask.taskid.
    static std::string version(const std::string &selector, const std::string &name, const std::string &task) {
        json request;
        request["hvversion"] = {{"universal_selector", selector}, {"display_name", name}, {"viewtype", "dynamic"}};
        request["cmtask"] = {{"taskid", task}};
        return request.dump();
    }
    int count(const std::string &method, const std::string &path) const {
        int n = 0;
        for (const tracker::Request &request : tracker_->requests()) {
            n += request.method == method && request.path == path ? 1 : 0;
        }
        return n;
    }

    // The resolver is set by SetUp and the context by connect; both start null for each test.
    void *(*getfunction_)(const char *) = nullptr;
    void *context_ = nullptr;
};

// These are the remote-link paths of the two issues, which the provider reads and writes on
// COMMIT.
const std::string kLinks1 = "/rest/api/latest/issue/HV-1/remotelink";
const std::string kLinks2 = "/rest/api/latest/issue/HV-2/remotelink";

// Lookup is exact and case-sensitive: a lowercase name, a trailing space, an empty name and null
// all resolve to null.
TEST_F(ProviderHost, EntryNamesAreExact) {
    for (const char *name : {"INITIALIZE", "CONNECT", "VALIDATE", "ASSOCIATE", "DISASSOCIATE", "COMMIT", "TRANSITION",
                             "GET_TASK", "QUERY"}) {
        EXPECT_NE(nullptr, getfunction_(name)) << name;
    }
    for (const char *name : {"initialize", "CONNECT ", "", "Query"}) {
        EXPECT_EQ(nullptr, getfunction_(name)) << name;
    }
    EXPECT_EQ(nullptr, getfunction_(nullptr));
}

// With no context, every operation answers the fixed text and -1, even for an unparseable request,
// and contacts nothing.
TEST_F(ProviderHost, NullContextAnswersNoMemory) {
    for (const char *name : {"CONNECT", "VALIDATE", "ASSOCIATE", "DISASSOCIATE", "COMMIT", "TRANSITION", "GET_TASK",
                             "QUERY"}) {
        int rc = 0;
        // The answer here is plain text, not JSON, so call is used rather than call_json.
        EXPECT_EQ(call(name, nullptr, "not even JSON", rc), "No memory.") << name;
        EXPECT_EQ(rc, -1) << name;
    }
    EXPECT_EQ(tracker().request_count(), 0);
}

// Credentials registered under the provider name take the place of credentials in the request.
// INITIALIZE then checks them with a single session request.
TEST_F(ProviderHost, InitializeWithRegisteredCredentials) {
    CM_Credential_Base registered("hvuser", "hvpassword", "JIRAUser", "p");
    ASSERT_EQ(registered.add(), 0);
    int rc = -1;
    void *first = nullptr;
    json answer = initialize("{\"providername\":\"p\",\"baseurl\":\"" + url("/") + "\"}", rc, &first);
    EXPECT_EQ(answer, json({{"status_code", "0"}}));
    EXPECT_EQ(rc, 0);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(count("GET", "/rest/auth/1/session"), 1);
    EXPECT_EQ(tracker().request_count(), 1);

    // The same name at another address: the same object, talking to the new address.
    tracker::Tracker other;
    void *second = nullptr;
    answer = initialize("{\"providername\":\"p\",\"baseurl\":\"" + other.base_url() + "\"}", rc, &second);
    EXPECT_EQ(answer["status_code"], "0") << answer.dump();
    EXPECT_EQ(second, first);
    EXPECT_EQ(other.request_count("/rest/auth/1/session"), 1);
    EXPECT_EQ(tracker().request_count(), 1);

    // Another name is another object.
    CM_Credential_Base q("hvuser", "hvpassword", "JIRAUser", "q");
    ASSERT_EQ(q.add(), 0);
    void *third = nullptr;
    answer = initialize("{\"providername\":\"q\",\"baseurl\":\"" + url("") + "\"}", rc, &third);
    EXPECT_EQ(rc, 0) << answer.dump();
    EXPECT_NE(third, first);
}

// Every refusal answers the same status and -1, and nulls a context that held something before.
// Only the message differs: a missing or empty baseurl gets its own message, and any other
// malformed input gets the format message.
TEST_F(ProviderHost, InitializeRefusesBadContexts) {
    const std::string format_error = tw(0);
    // This message takes the missing key and the provider name as its two inserts.
    const std::string missing = tw(34, "baseurl", "p");
    const std::string good_user = ",\"username\":\"" + base64("hvuser") + "\"";
    const struct {
        std::string request;
        std::string error;
    } cases[] = {
        {"{\"providername\":\"p\"}", missing},
        {"{\"providername\":\"p\",\"baseurl\":\"\"}", missing},
        {"{\"baseurl\":\"" + url("/") + "\"}", format_error},
        {"not JSON", format_error},
        {"{\"providername\":\"p\",\"baseurl\":\"" + url("/") + "\",\"username\":\"a!b\"}", format_error},
        {"{\"providername\":\"p\",\"baseurl\":\"" + url("/") + "\",\"username\":\"QQ=x\"}", format_error},
        {"{\"providername\":\"p\",\"baseurl\":\"" + url("/") + "\"" + good_user + ",\"password\":\"A\"}",
         format_error},
    };
    for (const auto &c : cases) {
        int rc = 0;
        // The context starts non-null, so each case shows that a refusal clears it.
        void *context = &rc;
        const json answer = initialize(c.request, rc, &context);
        EXPECT_EQ(answer["status_code"], "10002") << c.request;
        EXPECT_EQ(answer["error_message"], c.error) << c.request;
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(context, nullptr);
    }
    // The message is checked on its own: a single line, with both inserts quoted in place.
    EXPECT_EQ(missing.find('\n'), std::string::npos);
    EXPECT_NE(missing.find("\"baseurl\" missing from \"p\""), std::string::npos) << missing;
    EXPECT_EQ(tracker().request_count(), 0);
}

// With no credentials in the request and none registered for the name, INITIALIZE fails before
// sending anything. Its answer joins two messages, each naming the address.
TEST_F(ProviderHost, InitializeWithoutCredentialsContactsNothing) {
    int rc = 0;
    void *context = nullptr;
    const json answer = initialize("{\"providername\":\"nobody\",\"baseurl\":\"" + url("/") + "\"}", rc, &context);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(answer["status_code"], "10005");
    EXPECT_EQ(answer["error_message"], tw(43, url("").c_str()) + tw(25, url("").c_str()));
    EXPECT_EQ(tracker().request_count(), 0);
}

// Takes one link through its whole life: scheduled, committed, recommitted unchanged, read back,
// scheduled for removal, committed, and finally a commit with nothing pending.
TEST_F(ProviderHost, AssociateCommitAndDisassociate) {
    tracker().add_issue("HV-1", "One");
    connect("links");
    // The quotes and the backslash check that the title is JSON-escaped in the POST body and comes
    // back unchanged.
    const std::string title = "v \"1\" in a\\b";
    int rc = 0;
    // Associating twice before a commit still leads to a single POST below. ASSOCIATE returns 1
    // each time it schedules.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call_json("ASSOCIATE", version("a@b:c", title, "HV-1"), rc), json({{"status_code", "0"}}));
        EXPECT_EQ(rc, 1);
    }
    EXPECT_EQ(tracker().request_count(kLinks1), 0) << "scheduling sends nothing";
    EXPECT_EQ(call_json("COMMIT", "", rc), json({{"status_code", "0"}}));
    EXPECT_EQ(rc, 0);
    // COMMIT reads the issue's links once before writing, which is how it notices a link that is
    // already present.
    EXPECT_EQ(count("GET", kLinks1), 1);
    ASSERT_EQ(count("POST", kLinks1), 1);
    const json body = json::parse(tracker().requests().back().body);
    EXPECT_EQ(body, json({{"object", {{"url", "http://a---b--c"}, {"title", title}}}}));

    // The same again: the tracker holds it already.
    EXPECT_EQ(call_json("ASSOCIATE", version("a@b:c", title, "HV-1"), rc)["status_code"], "0");
    EXPECT_EQ(call_json("COMMIT", "", rc), json({{"status_code", "0"}}));
    // The second commit reads the links again, finds the same link and posts nothing.
    EXPECT_EQ(count("GET", kLinks1), 2);
    EXPECT_EQ(count("POST", kLinks1), 1);

    // GET_TASK turns the issue's links back into pairs of selector and display name.
    json task = call_json("GET_TASK", "{\"cmtask\":{\"taskid\":\"HV-1\"}}", rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(task["cmtask"]["hv_associations"],
              json::array({{{"universal_selector", "a@b:c"}, {"display_name", title}}}));

    json request = json::parse(version("a@b:c", "", "HV-1"));
    // The display name is removed to show that DISASSOCIATE needs only the selector.
    request["hvversion"].erase("display_name");
    EXPECT_EQ(call_json("DISASSOCIATE", request.dump(), rc)["status_code"], "0");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(call_json("COMMIT", "", rc), json({{"status_code", "0"}}));
    // The removal is a DELETE on the link's own path under the issue's remote links.
    EXPECT_EQ(count("DELETE", kLinks1 + "/10000"), 1);
    EXPECT_EQ(call_json("GET_TASK", "{\"cmtask\":{\"taskid\":\"HV-1\"}}", rc)["cmtask"]["hv_associations"],
              json::array());

    const int before = tracker().request_count();
    EXPECT_EQ(call_json("COMMIT", "", rc), json({{"status_code", "0"}}));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(tracker().request_count(), before) << "nothing pending contacts nothing";
}

// A selector is accepted only if its mapped URL reads back as the same selector. A refusal answers
// -1, quotes the selector in its message and schedules nothing.
TEST_F(ProviderHost, AssociateRefusesSelectorsThatDoNotReadBack) {
    connect("selectors");
    // With '@' written as "---" and ':' as "--", a double dash or a dash beside a marker can run
    // into it. For example, "x:-y" maps to "x---y", the same URL as "x@y".
    const struct {
        const char *selector;
        bool reads_back;
    } cases[] = {{"a--b@c", false}, {"a-@b:c", false}, {"x:-y", false}, {"a@b:-c", false},
                 {"a@-b", true}, {"a@b:c-", true}, {"a-b@c", true}};
    for (const auto &c : cases) {
        int rc = 0;
        const json answer = call_json("ASSOCIATE", version(c.selector, "v", "HV-1"), rc);
        EXPECT_EQ(answer["status_code"], c.reads_back ? "0" : "10002") << c.selector;
        EXPECT_EQ(rc, c.reads_back ? 1 : -1) << c.selector;
        if (!c.reads_back) {
            EXPECT_NE(answer["error_message"].get<std::string>().find(std::string("\"") + c.selector + "\""),
                      std::string::npos)
                << answer.dump();
        }
    }
    // A request without hvversion is refused as malformed.
    int rc = 0;
    EXPECT_EQ(call_json("ASSOCIATE", "{\"cmtask\":{\"taskid\":\"HV-1\"}}", rc),
              json({{"status_code", "10002"}, {"error_message", tw(0)}}));
    EXPECT_EQ(rc, -1);
    // Only the readable selector was scheduled (the issue does not exist: the commit fails on it).
    EXPECT_EQ(call_json("COMMIT", "", rc)["repair_info"], json::array({"HV-1"}));
}

// A failure on one issue does not stop the commit. The other issue is still written, the failed
// key is listed in repair_info, and the message starts with that key.
TEST_F(ProviderHost, CommitGoesOnAfterAFailedIssue) {
    tracker().add_issue("HV-1", "One");
    tracker().add_issue("HV-2", "Two");
    connect("two-issues");
    // Only the link read for HV-1 is scripted to fail, so HV-1 gets no POST.
    tracker().script("GET", kLinks1, tracker::Answer{500, {}, "{\"errorMessages\":[\"down\"]}"});
    int rc = 0;
    // Backslashes in the selector pass into the URL unchanged.
    call_json("ASSOCIATE", version("v1@\\vob:x", "one", "HV-1"), rc);
    call_json("ASSOCIATE", version("v2@\\vob:x", "two", "HV-2"), rc);
    const json answer = call_json("COMMIT", "", rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(answer["status_code"], "10007");
    EXPECT_EQ(answer["repair_info"], json::array({"HV-1"}));
    EXPECT_EQ(answer["error_message"].get<std::string>().rfind("HV-1: ", 0), 0u) << answer.dump();
    EXPECT_EQ(count("POST", kLinks1), 0);
    ASSERT_EQ(count("POST", kLinks2), 1) << "an empty links array is written like no links";
    EXPECT_EQ(json::parse(tracker().requests().back().body)["object"]["url"], "http://v2---\\vob--x");
    // The map was emptied: nothing is retried.
    const int before = tracker().request_count();
    EXPECT_EQ(call_json("COMMIT", "", rc), json({{"status_code", "0"}}));
    EXPECT_EQ(tracker().request_count(), before);
}

// A new display name for a selector that is already linked is written as a new link, and the old
// link is deleted rather than edited.
TEST_F(ProviderHost, RenamedVersionReplacesItsLink) {
    tracker().add_issue("HV-1", "One");
    connect("rename");
    int rc = 0;
    call_json("ASSOCIATE", version("a@b", "old", "HV-1"), rc);
    call_json("COMMIT", "", rc);
    EXPECT_EQ(tracker().requests().back().body, "{\"object\":{\"url\":\"http://a---b\",\"title\":\"old\"}}")
        << "a plain title is sent as it is";
    call_json("ASSOCIATE", version("a@b", "new", "HV-1"), rc);
    EXPECT_EQ(call_json("COMMIT", "", rc), json({{"status_code", "0"}}));
    EXPECT_EQ(count("POST", kLinks1), 2);
    EXPECT_EQ(count("DELETE", kLinks1 + "/10000"), 1);
    EXPECT_EQ(call_json("GET_TASK", "{\"cmtask\":{\"taskid\":\"HV-1\"}}", rc)["cmtask"]["hv_associations"],
              json::array({{{"universal_selector", "a@b"}, {"display_name", "new"}}}));
}

// An issue without links answers an empty array. An unknown key and a missing taskid both answer
// the same status. CONNECT then checks the session again against scripted failures.
TEST_F(ProviderHost, GetTaskAndConnectFailures) {
    tracker().add_issue("HV-3", "Three");
    connect("get-task");
    int rc = 0;
    EXPECT_EQ(call_json("GET_TASK", "{\"cmtask\":{\"taskid\":\"HV-3\"}}", rc),
              json({{"status_code", "0"}, {"cmtask", {{"hv_associations", json::array()}}}}));
    EXPECT_EQ(rc, 0);
    json answer = call_json("GET_TASK", "{\"cmtask\":{\"taskid\":\"NOPE\"}}", rc);
    EXPECT_EQ(answer["status_code"], "10005");
    EXPECT_EQ(rc, -1);
    answer = call_json("GET_TASK", "{\"cmtask\":{}}", rc);
    EXPECT_EQ(answer, json({{"status_code", "10005"}, {"error_message", tw(0)}}));

    EXPECT_EQ(call_json("CONNECT", "", rc), json({{"status_code", "0"}}));
    EXPECT_EQ(rc, 0);
    tracker::Answer denied{403, {{"X-Authentication-Denied-Reason", "CAPTCHA_CHALLENGE; login-url=x"}}, ""};
    tracker().script("GET", "/rest/auth/1/session", denied, 1);
    answer = call_json("CONNECT", "", rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(answer["status_code"], "10006");
    EXPECT_EQ(answer["error_message"], oslc(38, "CAPTCHA_CHALLENGE; login-url=x")) << answer.dump();
    // A server error answers a different status from a denial.
    tracker().script("GET", "/rest/auth/1/session", tracker::Answer{500, {}, ""}, 1);
    answer = call_json("CONNECT", "", rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(answer["status_code"], "10009");
    // VALIDATE succeeds whatever its request holds, even text that is not JSON.
    EXPECT_EQ(call_json("VALIDATE", "ignored", rc), json({{"status_code", "0"}}));
    EXPECT_EQ(rc, 0);
}

// One search is fetched and paged through a cursor. Three pages of up to 10 cover the 25 issues,
// and only the last page reports no continuation and gives no cursor.
TEST_F(ProviderHost, QueryPagesThroughOneSearch) {
    tracker().set_issue_count(25);
    const std::string search = "/rest/api/latest/search";
    // The query URI carries the whole search, and its maxResults is separate from the page size
    // the host asks for with maxcount.
    connect("query", ",\"queryuri\":\"" + url(search) + "?jql=project%3DHV&maxResults=100\"");
    int rc = 0;
    // A request without maxcount is refused before any search is sent, since the paging below
    // still counts only one search.
    json answer = call_json("QUERY", "{}", rc);
    EXPECT_EQ(answer, json({{"status_code", "10007"}, {"error_message", tw(0)}}));
    EXPECT_EQ(rc, -1);

    std::string cursor;
    std::vector<std::string> keys;
    // The pages hold 10, 10 and 5 tasks, and the cursor from each page is passed to the next
    // request.
    for (const char *expected : {"true", "true", "false"}) {
        json request = {{"maxcount", "10"}};
        if (!cursor.empty()) request["cursor"] = cursor;
        answer = call_json("QUERY", request.dump(), rc);
        ASSERT_EQ(rc, 0) << answer.dump();
        EXPECT_EQ(answer["continue"], expected);
        for (const json &task : answer["cmtasks"]) keys.push_back(task["taskid"]);
        cursor = answer.value("cursor", "");
    }
    EXPECT_FALSE(answer.contains("cursor"));
    ASSERT_EQ(keys.size(), 25u);
    EXPECT_EQ(keys.front(), "HV-1");
    EXPECT_EQ(keys.back(), "HV-25");
    // All three pages came from a single search request.
    EXPECT_EQ(tracker().request_count(search), 1);

    // A cursor the provider did not hand out (or handed out and finished) continues nothing.
    for (const char *bad : {"0x55d0c0ffee00", "", "q0000-1", "zzz"}) {
        answer = call_json("QUERY", json({{"maxcount", "10"}, {"cursor", bad}}).dump(), rc);
        EXPECT_EQ(answer, json({{"status_code", "10007"}, {"error_message", tw(0)}})) << bad;
        EXPECT_EQ(rc, -1);
    }
    // A maxcount that is not a number is refused.
    answer = call_json("QUERY", json({{"maxcount", "ten"}}).dump(), rc);
    EXPECT_EQ(answer["status_code"], "10007");
    // A maxcount of 0 is accepted and starts a new search, which is the second search request.
    answer = call_json("QUERY", json({{"maxcount", "0"}}).dump(), rc);
    EXPECT_EQ(answer["status_code"], "0") << answer.dump();
    EXPECT_EQ(tracker().request_count(search), 2);
}

// Without a queryuri given to INITIALIZE, QUERY refuses with its own message, even when the
// request is valid.
TEST_F(ProviderHost, QueryNeedsAQueryUri) {
    connect("no-query");
    int rc = 0;
    EXPECT_EQ(call_json("QUERY", "{\"maxcount\":\"10\"}", rc), json({{"status_code", "10007"}, {"error_message", tw(33)}}));
    EXPECT_EQ(rc, -1);
}

// A complete transition request answers with no error message and returns 2. A request with no
// cmtrans, an empty cmtrans, no cmtask, or a body that is not an object is refused as malformed.
TEST_F(ProviderHost, Transition) {
    connect("transition");
    int rc = 0;
    EXPECT_EQ(call_json("TRANSITION", "{\"cmtrans\":{\"vobOp\":\"deliver\"},\"cmtask\":{\"taskid\":\"HV-1\"}}", rc),
              json({{"status_code", "10005"}}));
    EXPECT_EQ(rc, 2);
    for (const char *request : {"{\"cmtask\":{\"taskid\":\"HV-1\"}}", "{\"cmtrans\":{},\"cmtask\":{\"taskid\":\"HV-1\"}}",
                                "{\"cmtrans\":{\"vobOp\":\"deliver\"}}", "[1]"}) {
        EXPECT_EQ(call_json("TRANSITION", request, rc), json({{"status_code", "10002"}, {"error_message", tw(0)}}))
            << request;
        EXPECT_EQ(rc, -1);
    }
}

}  // namespace
