// The stand-in's JIRA resources.
#include "tracker_internal.h"

#include <cstdlib>
#include <cstring>

namespace tracker {

namespace {

// Produces the built-in answers for a session login, a paged issue search and an issue's remote
// links, reading and changing the credentials, session id, issues and links held in Tracker::Impl.
// jira_answer is the one entry point, and its caller holds the state's mutex, so each branch
// changes the shared maps directly. The helpers escape JSON strings, decode Basic credentials,
// pick query parameters and build JSON answers. A path under kLinkPrefix is split into an issue
// key and a tail, and the tail selects the link operation.
const std::string kLinkPrefix = "/rest/api/latest/issue/";

// Escapes only double quotes and backslashes, so a"b becomes "a\"b" with the quotes included.
std::string json_text(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Collects six bits per alphabet character and emits a byte whenever eight or more are pending:
// for "aHY=", 'a' and 'H' give 12 bits, emitting 'h' with 4 left, then 'Y' brings 10, emitting
// 'v'.
std::string base64_decode(const std::string &text) {
    static const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const char *at = std::strchr(alphabet, c);
        // strchr finds the string's terminator when c is NUL, hence the explicit check; padding or
        // any character outside the alphabet also ends decoding, and whatever follows is ignored.
        if (c == '=' || c == '\0' || at == nullptr) {
            break;
        }
        bits = (bits << 6) | static_cast<unsigned>(at - alphabet);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// Returns the undecoded value of the first name=value pair after '?', or empty when there is no
// query or no such pair; for "/s?startAt=5&maxResults=2" and "maxResults" it skips "startAt=5" and
// returns "2".
std::string query_value(const std::string &target, const std::string &name) {
    const std::size_t query = target.find('?');
    if (query == std::string::npos) {
        return {};
    }
    std::size_t at = query + 1;
    while (at < target.size()) {
        // find gives npos for the last pair, which min clamps to the end of target.
        const std::size_t end = std::min(target.find('&', at), target.size());
        const std::string pair = target.substr(at, end - at);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            return pair.substr(name.size() + 1);
        }
        at = end + 1;
    }
    return {};
}

Answer json(int status, const std::string &body) {
    Answer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", "application/json");
    answer.body = body;
    return answer;
}

Answer not_found() { return json(404, "{\"errorMessages\":[\"Issue Does Not Exist\"]}"); }

}  // namespace

Answer jira_answer(Tracker::Impl &state, const Request &request) {
    // Basic credentials must decode to exactly user:password; a Cookie header that contains the
    // current session id also passes.
    if (request.path == "/rest/auth/1/session" && request.method == "GET") {
        const std::string authorization = request.header("Authorization");
        const bool basic_ok = authorization.compare(0, 6, "Basic ") == 0 &&
                              base64_decode(authorization.substr(6)) == state.user + ":" + state.password;
        const bool cookie_ok = !state.session_id.empty() &&
                               request.header("Cookie").find("JSESSIONID=" + state.session_id) != std::string::npos;
        if (!basic_ok && !cookie_ok) {
            return json(401, "{\"errorMessages\":[\"Login failed\"]}");
        }
        Answer answer = json(200, "{\"name\":" + json_text(state.user) + "}");
        if (basic_ok) {
            // The id comes from the number of recorded requests, which already includes this one,
            // so a login as the third request yields "S3" and older cookies stop matching.
            state.session_id = "S" + std::to_string(state.requests.size());
            answer.headers.emplace_back("Set-Cookie", "JSESSIONID=" + state.session_id + "; Path=/");
        }
        return answer;
    }
    if (request.path == "/rest/api/latest/search" && request.method == "GET") {
        const std::size_t total = state.issues.size();
        // A missing or non-numeric startAt parses as 0, and clamping to total turns a start past
        // the end into an empty page.
        const std::size_t start = std::min<std::size_t>(std::strtoul(query_value(request.target, "startAt").c_str(), nullptr, 10), total);
        const std::string max_text = query_value(request.target, "maxResults");
        // 25 applies only when maxResults is absent; with 10 issues, startAt=8 and maxResults=5,
        // the loop emits indices 8 and 9.
        const std::size_t max = max_text.empty() ? 25 : std::strtoul(max_text.c_str(), nullptr, 10);
        std::string body = "{\"startAt\":" + std::to_string(start) + ",\"maxResults\":" + std::to_string(max) +
                           ",\"total\":" + std::to_string(total) + ",\"issues\":[";
        for (std::size_t i = start; i < total && i < start + max; ++i) {
            body += (i == start ? "" : ",") + std::string("{\"key\":") + json_text(state.issues[i].first) +
                    ",\"fields\":{\"summary\":" + json_text(state.issues[i].second) + "}}";
        }
        return json(200, body + "]}");
    }
    // Every path under the prefix needs a known issue; add_issue creates an empty link list, so a
    // new issue resolves.
    if (request.path.compare(0, kLinkPrefix.size(), kLinkPrefix) == 0) {
        const std::string rest = request.path.substr(kLinkPrefix.size());
        const std::size_t slash = rest.find('/');
        const std::string key = rest.substr(0, slash);
        const auto issue = state.links.find(key);
        const std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
        if (issue == state.links.end()) {
            return not_found();
        }
        if (tail == "/remotelink" && request.method == "GET") {
            std::string body = "[";
            for (const Link &link : issue->second) {
                // The stored body is spliced after the id by dropping its first character, so
                // {"url":"x"} gives {"id":10000,"url":"x"}, while a body of two characters or
                // fewer gives just {"id":N}.
                const std::string rest_of_link = link.body.size() > 2 ? "," + link.body.substr(1) : "}";
                body += (body.size() > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(link.id) + rest_of_link;
            }
            return json(200, body + "]");
        }
        if (tail == "/remotelink" && request.method == "POST") {
            // Ids start at 10000 and are never reused, even after a delete.
            const int id = state.next_link++;
            // An empty POST body is stored as "{}"; any other body is kept as sent, without
            // parsing.
            issue->second.push_back(Link{id, request.body.empty() ? "{}" : request.body});
            return json(201, "{\"id\":" + std::to_string(id) + "}");
        }
        if (tail.compare(0, 12, "/remotelink/") == 0 && request.method == "DELETE") {
            // atoi yields 0 for a non-numeric id, which matches no link, since ids start at 10000,
            // and so gives 404.
            const int id = std::atoi(tail.substr(12).c_str());
            for (auto link = issue->second.begin(); link != issue->second.end(); ++link) {
                if (link->id == id) {
                    // Returning right after erase keeps the invalidated iterator from being
                    // advanced.
                    issue->second.erase(link);
                    Answer answer;
                    answer.status = 204;
                    return answer;
                }
            }
            return not_found();
        }
    }
    // Unknown paths, and other methods on a known issue, get the same 404 as a missing issue.
    return not_found();
}

}  // namespace tracker
