// A loopback HTTP/1.1 tracker for the provider's tests: plain or HTTPS with a self-signed
// certificate made at start, on 127.0.0.1 and an ephemeral port, served by threads of the test
// process. It answers scripted requests first, else the JIRA resources below, records every
// request and counts requests and accepted connections. Every loop is bounded; the destructor
// stops it.
//
// JIRA resources (under /rest):
//   GET    /rest/auth/1/session                  200 and "Set-Cookie: JSESSIONID=..." when the
//                                                basic credentials match, else 401
//   GET    /rest/api/latest/issue/{id}/remotelink [{"id":n,"object":{"url":..,"title":..}}],
//                                                404 for an unknown issue
//   POST   same                                  records the body; 201
//   DELETE /rest/api/latest/issue/{id}/remotelink/{n}   204 / 404
//   GET    /rest/api/latest/search               {"startAt":s,"maxResults":m,"total":t,
//                                                "issues":[{"key":..,"fields":{"summary":..}}]}
#ifndef TRACKER_STANDIN_TRACKER_H
#define TRACKER_STANDIN_TRACKER_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tracker {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as received.
struct Request {
    std::string method;
    std::string target;  // path and query
    std::string path;    // without the query
    Headers headers;
    std::string body;
    int connection = 0;  // number of the connection that carried it, from 1

    // The value of the first header named name (case-insensitive); empty when absent.
    std::string header(const std::string &name) const;
    bool has_header(const std::string &name) const;
};

// A scripted answer.
struct Answer {
    int status = 200;
    Headers headers;
    std::string body;
    std::size_t short_by = 0;  // announce body.size() + short_by bytes, send the body, close
    bool never = false;        // read the request and never answer (until the stand-in stops)
    int delay_ms = 0;          // wait this long (or until the stand-in stops) before answering
};

class Tracker {
public:
    // Starts serving; https makes a self-signed certificate for "127.0.0.1" first.
    explicit Tracker(bool https = false);
    ~Tracker();
    Tracker(const Tracker &) = delete;
    Tracker &operator=(const Tracker &) = delete;

    // Stops accepting and ends every connection thread; waits for them.
    void stop();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" or "https://...".
    std::string base_url() const;

    // Answers requests of method for path (no query; "*" any method) with answer, times times
    // (-1: always) before the built-in resources; later scripts for the same key replace earlier.
    void script(const std::string &method, const std::string &path, const Answer &answer, int times = -1);

    // JIRA data.
    void set_credentials(const std::string &user, const std::string &password);
    void add_issue(const std::string &key, const std::string &summary);
    void set_issue_count(int count);  // issues "HV-1".."HV-<count>" with summaries "Issue <n>"

    std::vector<Request> requests() const;
    int request_count(const std::string &path) const;
    int request_count() const;
    int connection_count() const;
    // Connections that carried at least one request for path.
    int connection_count(const std::string &path) const;

    struct Impl;

private:
    void accept_loop();
    void serve(int fd, int number);

    std::unique_ptr<Impl> impl_;
    int listener_ = -1;
    int port_ = 0;
    bool https_ = false;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
};

}  // namespace tracker

#endif
