// State shared by the stand-in's server, JIRA resources and TLS parts.
#ifndef TRACKER_STANDIN_TRACKER_INTERNAL_H
#define TRACKER_STANDIN_TRACKER_INTERNAL_H

#include "tracker_standin/tracker.h"

#include <set>

typedef struct ssl_ctx_st SSL_CTX;

namespace tracker {

struct Link {
    int id;
    std::string body;
};

struct Tracker::Impl {
    mutable std::mutex mutex;
    struct Script {
        Answer answer;
        int times;
    };
    std::map<std::pair<std::string, std::string>, Script> scripts;
    std::vector<Request> requests;
    std::map<std::string, std::set<int>> connections_by_path;
    int connections = 0;
    std::vector<std::thread> workers;

    // JIRA data
    std::string user = "hvuser";
    std::string password = "hvpassword";
    std::string session_id;
    std::vector<std::pair<std::string, std::string>> issues;  // key, summary
    std::map<std::string, std::vector<Link>> links;           // issue key to its links
    int next_link = 10000;

    SSL_CTX *tls = nullptr;
};

// The built-in answer to request (the mutex held).
Answer jira_answer(Tracker::Impl &state, const Request &request);
// A server context with a fresh self-signed certificate; null on failure.
SSL_CTX *make_tls_context();
void free_tls_context(SSL_CTX *context);

}  // namespace tracker

#endif
