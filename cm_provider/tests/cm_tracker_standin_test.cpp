// The JIRA resources of the tracker stand-in, as the provider's requests see them.
#include <gtest/gtest.h>

#include "cm_tracker_fixture.h"

namespace {

class StandinTest : public TrackerTest {
protected:
    // Request is one of the CM_RestUri classes. The body is uploaded only when it is non-empty.
    // Run's status is returned, 0 meaning success, and cookie_ is taken from the request after
    // every call, failed or not.
    template <class Request>
    int call(const std::string &path, std::string &response, const std::string &body = "",
             const std::string &user = "hvuser", const std::string &password = "hvpassword") {
        Request request;
        EXPECT_EQ(request.init("application/json"), 0);
        request.SetBaseUri(url(path));
        request.SetUser(user);
        request.SetPassword(password);
        request.SetCookie(cookie_);
        if (!body.empty()) request.SetUploadData(body);
        response.clear();
        const int status = request.Run(response);
        cookie_ = request.GetCookie();
        return status;
    }
    std::string cookie_;
};

TEST_F(StandinTest, LoginSetsASessionCookie) {
    std::string response;
    // A wrong password answers 20004 and leaves the cookie empty.
    EXPECT_EQ(call<CM_RestUriGet>("/rest/auth/1/session", response, "", "hvuser", "wrong"), 20004);
    EXPECT_EQ(cookie_, "");
    EXPECT_EQ(call<CM_RestUriGet>("/rest/auth/1/session", response), 0);
    EXPECT_EQ(cookie_.rfind("JSESSIONID=", 0), 0u);
    EXPECT_EQ(call<CM_RestUriGet>("/rest/auth/1/session", response, "", ""), 0) << "the cookie alone logs in";
    // All three session calls count as connections, the failed one included.
    EXPECT_EQ(tracker().connection_count("/rest/auth/1/session"), 3);
}

TEST_F(StandinTest, RemoteLinksAreAddedListedAndDeleted) {
    tracker().add_issue("HV-7", "Seven");
    const std::string links = "/rest/api/latest/issue/HV-7/remotelink";
    std::string response;
    EXPECT_EQ(call<CM_RestUriGet>(links, response), 0);
    EXPECT_EQ(response, "[]");
    EXPECT_EQ(call<CM_RestUriPost>(links, response, "{\"object\":{\"url\":\"u\",\"title\":\"t\"}}"), 0);
    EXPECT_EQ(tracker().requests().back().body, "{\"object\":{\"url\":\"u\",\"title\":\"t\"}}");
    EXPECT_EQ(call<CM_RestUriGet>(links, response), 0);
    EXPECT_EQ(response, "[{\"id\":10000,\"object\":{\"url\":\"u\",\"title\":\"t\"}}]");
    EXPECT_EQ(call<CM_RestUriDelete>(links + "/10000", response), 0);
    // A second delete of the same id answers 20003, and so does a listing for an unknown issue.
    EXPECT_EQ(call<CM_RestUriDelete>(links + "/10000", response), 20003);
    EXPECT_EQ(call<CM_RestUriGet>("/rest/api/latest/issue/NOPE/remotelink", response), 20003);
    // Only the GET, POST and GET on the bare links path are counted here, since the deletes went
    // to links + "/10000".
    EXPECT_EQ(tracker().request_count(links), 3);
}

TEST_F(StandinTest, SearchPages) {
    tracker().set_issue_count(25);
    std::string response;
    // With 25 issues, startAt 20 and maxResults 10, the page holds only the five remaining issues,
    // HV-21 to HV-25, while total stays 25.
    EXPECT_EQ(call<CM_RestUriGet>("/rest/api/latest/search?jql=x&startAt=20&maxResults=10", response), 0);
    EXPECT_EQ(response,
              "{\"startAt\":20,\"maxResults\":10,\"total\":25,\"issues\":[{\"key\":\"HV-21\",\"fields\":{\"summary\":"
              "\"Issue 21\"}},{\"key\":\"HV-22\",\"fields\":{\"summary\":\"Issue 22\"}},{\"key\":\"HV-23\","
              "\"fields\":{\"summary\":\"Issue 23\"}},{\"key\":\"HV-24\",\"fields\":{\"summary\":\"Issue 24\"}},"
              "{\"key\":\"HV-25\",\"fields\":{\"summary\":\"Issue 25\"}}]}");
}

}  // namespace
