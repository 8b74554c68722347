/*
 * Checks the REST request classes against the scripted HTTP tracker of TrackerTest. The tests
 * cover how HTTP statuses become provider codes and error texts, how error bodies are read and how
 * transfers fail or time out. They also cover which headers and cookies go out, how addresses are
 * built, what the trace keeps, TLS with basic authentication and charset failures. Each test
 * scripts an Answer for a method and path, drives a request through init, SetBaseUri, optional
 * setters and Run, then reads back the status, the response text, GetErrorText, GetCookie and the
 * tracker's record of requests. Limits are set through cm_rest_set_timeouts before the request is
 * built.
 */
#include "jiralinkprov/cm_rest.h"

#include <gtest/gtest.h>

#include "cm_tracker_fixture.h"
#include "i18nlib/i18n.h"

namespace {

using tracker::Answer;

class RestTest : public TrackerTest {
protected:
    // A GET of path whose answer the stand-in scripts; status, response text and error text.
    struct Outcome {
        int status;
        std::string response;
        std::string error;
    };
    // The response starts as response_before so a test can tell whether Run wrote it; init and
    // SetBaseUri are checked with EXPECT, so a failure there still lets Run report.
    Outcome get(const std::string &path, const std::string &response_before = "before") {
        CM_RestUriGet request;
        EXPECT_EQ(request.init(), 0);
        EXPECT_EQ(request.SetBaseUri(url(path)), 0);
        std::string response = response_before;
        const int status = request.Run(response);
        return {status, response, request.GetErrorText()};
    }
};

TEST_F(RestTest, StatusesMapToCodesAndTexts) {
    struct Case {
        int http;
        std::string body;
        int status;
        std::string response;
        std::string error;
    };
    const std::string oslc_xml =
        "<oslc_cm:Error xmlns:oslc_cm=\"http://open-services.net/ns/cm#\"><oslc_cm:message>bad state</oslc_cm:message>"
        "</oslc_cm:Error>";
    // 2xx answers succeed and hand back the body, but a 204 with no body leaves "before". A 401
    // keeps its body out of the response, while a 403 with the same 20004 passes the body through,
    // and a 500 quotes the body in the error. A JSON errorMessages list gives one line per string
    // entry and skips the others, and an OSLC error element gives its message. A 202 with an
    // unreadable body is not a success, and a 302 gives 20007.
    const Case cases[] = {
        {200, "ok", 0, "ok", ""},
        {201, "made", 0, "made", ""},
        {204, "", 0, "before", ""},
        {404, "gone", 20003, "gone", "The requested resource was not found.\n"},
        {401, "secret body", 20004, "before",
         "Authorization failed.  Please check your credentials and connection information.\n"},
        {403, "denied", 20004, "denied",
         "Authorization failed.  Please check your credentials and connection information.\n"},
        {500, "boom", 20008, "boom", "Server error: \"boom\"\n"},
        {409, "{\"errorMessages\":[\"x\",{\"skipped\":1},\"y\"]}", 20001, "", "x\ny\n"},
        {400, oslc_xml, 20001, oslc_xml, "bad state\n"},
        {202, "neither json nor xml", 20001, "neither json nor xml", ""},
        {302, "", 20007, "before", ""},
    };
    for (const Case &c : cases) {
        Answer answer;
        answer.status = c.http;
        answer.body = c.body;
        tracker().script("GET", "/r" + std::to_string(c.http), answer);
        const Outcome outcome = get("/r" + std::to_string(c.http));
        EXPECT_EQ(outcome.status, c.status) << c.http;
        // An empty expected response stands for the body itself, so the JSON case expects the full
        // body, not "".
        EXPECT_EQ(outcome.response, c.response.empty() ? c.body : c.response) << c.http;
        EXPECT_EQ(outcome.error, c.error) << c.http;
    }
    // A single request to /r302 shows that Run does not follow the redirect.
    EXPECT_EQ(tracker().request_count("/r302"), 1) << "a redirect is not followed";
}

TEST_F(RestTest, XmlErrorBodyUsesTheVersionsNamespace) {
    const std::string v1 =
        "<e xmlns:o=\"http://open-services.net/xmlns/cm/1.0/\" xmlns:c=\"http://open-services.net/ns/core#\">"
        "<o:message>one</o:message><x><c:message>two</c:message></x></e>";
    std::string text;
    // Version "1.0" collects messages from both the 1.0 namespace and the core namespace in
    // document order, nested ones included, while "2.0" looks only for the core one. Text is
    // appended, not replaced, and malformed XML returns 20001, leaving the text as it was.
    EXPECT_EQ(CM_RestUri::get_server_error(v1, text, "1.0"), 0);
    EXPECT_EQ(text, "one\ntwo\n");
    text = "kept\n";
    EXPECT_EQ(CM_RestUri::get_server_error(v1, text, "2.0"), 0);
    EXPECT_EQ(text, "kept\ntwo\n") << "the 1.0 namespace is not looked for";
    EXPECT_EQ(CM_RestUri::get_server_error("<<", text, "2.0"), 20001);
    EXPECT_EQ(text, "kept\ntwo\n");
}

TEST_F(RestTest, TruncatedBodyIsATransferFailure) {
    Answer answer;
    answer.body = "{\"partial\":";
    // short_by makes the answer promise 100 bytes more than it sends, so libcurl ends with code
    // 18, a partial transfer. The part that did arrive is not handed out, and the response stays
    // "before".
    answer.short_by = 100;
    tracker().script("GET", "/short", answer);
    const Outcome outcome = get("/short");
    EXPECT_EQ(outcome.status, 20005);
    EXPECT_EQ(outcome.response, "before");
    EXPECT_EQ(outcome.error.rfind("CURL returned status code, \"18\"", 0), 0u) << outcome.error;
}

TEST_F(RestTest, StalledTrackerEndsWithTransferFailure) {
    CM_RestTimeouts limits;
    // A one-second low-speed limit ends a request whose answer never comes with the transfer
    // failure 20005. Exactly one request is made, so nothing retries.
    limits.low_speed_seconds = 1;
    cm_rest_set_timeouts(limits);
    Answer answer;
    answer.never = true;
    tracker().script("GET", "/stall", answer);
    const Outcome outcome = get("/stall");
    EXPECT_EQ(outcome.status, 20005);
    EXPECT_EQ(outcome.response, "before");
    EXPECT_EQ(tracker().request_count("/stall"), 1);
}

TEST_F(RestTest, SlowAnswerWithinTheLimitsArrives) {
    Answer answer;
    answer.body = "late";
    // A 50 ms delay stays inside the default limits, so no limit is reached and the body arrives.
    answer.delay_ms = 50;
    tracker().script("GET", "/slow", answer);
    const Outcome outcome = get("/slow");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.response, "late");
}

TEST_F(RestTest, ConnectTimeOutIsSetFromTheLimits) {
    CM_RestTimeouts limits;
    limits.connect_ms = 1;
    cm_rest_set_timeouts(limits);
    // A port nobody listens on fails at once; the limit itself must be accepted by the library.
    tracker().stop();
    // Status 20005 together with libcurl's status text shows the failure came from the transfer,
    // not from init rejecting the 1 ms value.
    const Outcome outcome = get("/any");
    EXPECT_EQ(outcome.status, 20005);
    EXPECT_NE(outcome.error.find("CURL returned status code"), std::string::npos);
}

// PUT from a plain init sends RDF/XML as both Content-Type and Accept. POST and GET take their
// type from init's argument, as Content-Type for POST and as Accept for GET. Expect reads empty
// for PUT and POST, so the 5000-byte body goes out without waiting for a continue, and GET carries
// neither Content-Type nor Expect.
TEST_F(RestTest, HeadersOfEachMethod) {
    const std::string big(5000, 'b');  // large enough that libcurl would ask for 100-continue
    for (const char *path : {"/put", "/post", "/get"}) tracker().script("*", path, Answer{});
    {
        CM_RestUriPut put;
        ASSERT_EQ(put.init(), 0);
        put.SetBaseUri(url("/put"));
        put.SetUploadData(big);
        std::string response;
        EXPECT_EQ(put.Run(response), 0);
    }
    {
        CM_RestUriPost post;
        ASSERT_EQ(post.init("application/json"), 0);
        post.SetBaseUri(url("/post"));
        post.SetUploadData("{\"a\":1}");
        std::string response;
        EXPECT_EQ(post.Run(response), 0);
    }
    {
        CM_RestUriGet request;
        ASSERT_EQ(request.init("application/json"), 0);
        request.SetBaseUri(url("/get"));
        std::string response;
        EXPECT_EQ(request.Run(response), 0);
    }
    const auto requests = tracker().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].body, big);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/rdf+xml");
    EXPECT_EQ(requests[0].header("Expect"), "");
    EXPECT_EQ(requests[0].header("Accept"), "application/rdf+xml");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "{\"a\":1}");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].header("Expect"), "");
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_FALSE(requests[2].has_header("Content-Type"));
    EXPECT_FALSE(requests[2].has_header("Expect"));
    EXPECT_EQ(requests[2].header("Accept"), "application/json");
    // Every method sends the same User-Agent and OSLC-Core-Version 2.0.
    for (const auto &request : requests) {
        EXPECT_EQ(request.header("User-Agent"), "Helvane-agent/8");
        EXPECT_EQ(request.header("OSLC-Core-Version"), "2.0");
    }
}

TEST_F(RestTest, CookiesAreSentInNameOrderAndRefreshedFromSetCookie) {
    Answer answer;
    answer.headers = {{"Set-Cookie", "JSESSIONID=abc; Path=/"}, {"Set-Cookie", "B=3; HttpOnly"},
                      {"Set-Cookie", "NOSEMI=1"}};
    tracker().script("GET", "/c", answer);
    CM_RestUriGet request;
    ASSERT_EQ(request.init(), 0);
    request.SetBaseUri(url("/c"));
    // A cookie from SetCookie goes out as given, here "B=2; A=1". After the answer the jar holds
    // the merged set sorted by name, with Set-Cookie values replacing older ones and attributes
    // after ';' dropped.
    request.SetCookie("B=2; A=1");
    std::string response;
    ASSERT_EQ(request.Run(response), 0);
    EXPECT_EQ(tracker().requests().back().header("Cookie"), "B=2; A=1");
    EXPECT_EQ(request.GetCookie(), "A=1; B=3; JSESSIONID=abc");

    Answer clear;
    clear.status = 401;
    clear.headers = {{"Set-Cookie", "JSESSIONID=; Path=/"}};
    tracker().script("GET", "/c", clear);
    // Calling init again resets the address but keeps the jar, which now goes out in name order;
    // the 401 still updates the jar.
    ASSERT_EQ(request.init(), 0);
    request.SetBaseUri(url("/c"));
    EXPECT_EQ(request.Run(response), 20004);
    EXPECT_EQ(tracker().requests().back().header("Cookie"), "A=1; B=3; JSESSIONID=abc");
    EXPECT_EQ(request.GetCookie(), "A=1; B=3") << "an empty value removes the cookie, also on a failure";

    // parseCookie trims spaces around names and values, drops "junk" because it has no '=', and
    // lets the later "a=0" win over "a=1"; unparseCookie joins the pairs in name order with "; ".
    EXPECT_EQ(CM_RestUri::unparseCookie(CM_RestUri::parseCookie(" b = 2 ;a=1;junk; a=0")), "a=0; b=2");
}

TEST_F(RestTest, AddressBuilders) {
    CM_RestUriGet request;
    ASSERT_EQ(request.init(), 0);
    // A base that already carries a query gets new parameters joined with '&'.
    ASSERT_EQ(request.SetBaseUri("http://h/search?jql=x"), 0);
    request.AddQueryParam("startAt", "0");
    EXPECT_EQ(request.GetUri(), "http://h/search?jql=x&startAt=0");

    // init clears the address built before. Path segments with flag 1 are percent-escaped, slash
    // included, and query names are escaped too.
    ASSERT_EQ(request.init(), 0);
    request.SetBaseUri("http://h");
    request.AppendPathSegment("issue", 0);
    request.AppendPathSegment("A B/1", 1);
    request.AddQueryParam("a", "1");
    request.AddQueryParam("b b", "2&");
    request.AddQueryParam("c", "3");
    // SetQueryParam replaces the value in place, keeping "b b" between a and c.
    request.SetQueryParam("b b", "new");
    EXPECT_EQ(request.GetUri(), "http://h/issue/A%20B%2F1?a=1&b%20b=new&c=3");
    // A list parameter joins its values with commas, and an empty list still writes "none=".
    // SetQueryParamList replaces "a" in its first position, and AddQueryItem adds a bare name
    // without '='.
    request.AddQueryParamList("fields", {"a", "b", "c"});
    request.AddQueryParamList("none", {});
    request.SetQueryParamList("a", {"p", "q"});
    request.AddQueryItem("flag");
    EXPECT_EQ(request.GetUri(), "http://h/issue/A%20B%2F1?a=p,q&b%20b=new&c=3&fields=a,b,c&none=&flag");

    ASSERT_EQ(request.init(), 0);
    request.SetBaseUri("http://h/p");
    // SetQueryParam on a name not yet present adds it.
    request.SetQueryParam("n", "v");
    EXPECT_EQ(request.GetUri(), "http://h/p?n=v");
}

TEST_F(RestTest, TraceHoldsNoPasswordNorCookieValue) {
    // With every trace switched on, the log must name the user and the cookie names but hold
    // neither the password nor any cookie value, old or newly received.
    trace_everything();
    Answer answer;
    answer.headers = {{"Set-Cookie", "JSESSIONID=cookievalue77; Path=/"}};
    tracker().script("GET", "/t", answer);
    CM_RestUriGet request;
    ASSERT_EQ(request.init(), 0);
    request.SetBaseUri(url("/t"));
    request.SetUser("tracer");
    request.SetPassword("pw-Very-Secret");
    request.SetCookie("OTHER=oldvalue55");
    std::string response;
    ASSERT_EQ(request.Run(response), 0);
    // The second Run sends the cookie received by the first, merged with the old one in name
    // order.
    ASSERT_EQ(request.Run(response), 0);
    EXPECT_EQ(tracker().requests().back().header("Cookie"), "JSESSIONID=cookievalue77; OTHER=oldvalue55");
    const std::string log = trace_text();
    EXPECT_NE(log.find("tracer"), std::string::npos) << log;
    EXPECT_NE(log.find("JSESSIONID"), std::string::npos);
    for (const char *secret : {"pw-Very-Secret", "cookievalue77", "oldvalue55"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

class HttpsRestTest : public RestTest {
protected:
    // https_ and both environment variables are set before the base SetUp starts the tracker, and
    // the variables are removed after TearDown so later tests do not inherit them.
    void SetUp() override {
        https_ = true;
        setenv("HVANE_NOVERIFY_PEER", "1", 1);
        setenv("HVANE_NOVERIFY_HOST", "1", 1);
        RestTest::SetUp();
    }
    void TearDown() override {
        RestTest::TearDown();
        unsetenv("HVANE_NOVERIFY_PEER");
        unsetenv("HVANE_NOVERIFY_HOST");
    }
};

// The session path is not scripted, yet the answer brings a JSESSIONID cookie. A single connection
// shows the credentials went out without needing a second connection.
TEST_F(HttpsRestTest, GetOverTlsWithBasicAuthentication) {
    CM_RestUriGet request;
    ASSERT_EQ(request.init("application/json"), 0);
    request.SetBaseUri(url("/rest/auth/1/session"));
    request.SetUser("hvuser");
    request.SetPassword("hvpassword");
    std::string response;
    EXPECT_EQ(request.Run(response), 0) << request.GetErrorText();
    EXPECT_NE(request.GetCookie().find("JSESSIONID="), std::string::npos);
    EXPECT_EQ(tracker().connection_count("/rest/auth/1/session"), 1);
}

TEST_F(HttpsRestTest, UnknownCertificateLabelIsRefused) {
    CM_RestUriGet request;
    request.SetCertificateLabel("../escape");
    // A label that names no known certificate, here one with a path part, is refused by init with
    // CM_REST_OPTION_REFUSED before any request is made.
    EXPECT_EQ(request.init(), CM_REST_OPTION_REFUSED);
}

}  // namespace

namespace {

TEST(RestConversion, TextThatIsNotInTheNativeCodeSetStopsTheAddress) {
    if (std::string(i18n_charset_name(i18n_charset_open_special(0))) == "UTF-8") {
        GTEST_SKIP() << "every byte sequence converts in a UTF-8 locale";
    }
    CM_RestUriGet request;
    ASSERT_EQ(request.init(), 0);
    ASSERT_EQ(request.SetBaseUri("http://h"), 0);
    ASSERT_EQ(request.AppendPathSegment("ok", 1), 0);
    // A failed conversion returns 20001 with the catalog's conversion text naming the raw value,
    // and leaves the address as it stood after the path segment.
    EXPECT_EQ(request.AddQueryParam("name", "caf\xE9"), 20001);
    EXPECT_EQ(request.GetErrorText(), "Conversion to UTF-8 failed for caf\xE9.\n");
    EXPECT_EQ(request.GetUri(), "http://h/ok") << "what was built before stays";
}

}  // namespace
