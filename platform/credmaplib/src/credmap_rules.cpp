/*
 * Reads the per-host SID rewrite rules from the config/credmap file under the home directory on
 * every call, and rewrites a SID by swapping a matching prefix for its counterpart in the chosen
 * direction. A line's first word is matched case-insensitively as a prefix of the host name. Each
 * matching line lists the host, and a line with two more words adds a local/remote prefix rule in
 * file order. A process-wide Hooks record, guarded by one mutex, holds injected failures per
 * operation and host and the hosts refused whole credentials. The extern "C" setters fill it, and
 * injected_failure and whole_credentials_refused read it.
 */
#include "credmap_rules.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "credmaplib/credmap.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/ks_home.h"

namespace credmap {

namespace {

// Only ASCII A-Z are folded, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    // The file's host word is a prefix of the host, not a full name, so "build" matches
    // "BUILD-eu.example.com".
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// "S-1-22-1" matches "S-1-22-1" and "S-1-22-1-1000" but not "S-1-22-10".
bool sid_prefix_matches(std::string_view sid_text, std::string_view prefix) {
    if (prefix.empty() || sid_text.compare(0, prefix.size(), prefix) != 0) return false;
    // The match must end at a '-' boundary, so "S-1-22-1-10000" does not match the prefix
    // "S-1-22-1-1000" because the next character is '0'. A prefix that already ends in '-' accepts
    // any continuation.
    return sid_text.size() == prefix.size() || prefix.back() == '-' || sid_text[prefix.size()] == '-';
}

bool is_nobody(const credutl_sid_t &sid) {
    return credutl_sid_eq(&sid, &CREDUTL_SID_NOBODY) || credutl_sid_eq(&sid, &CREDUTL_SID_NOBODY_GROUP);
}

struct Hooks {
    std::mutex lock;
    // (operation, host or "" for every host) -> status
    std::map<std::pair<std::string, std::string>, tbs_status_t> failures;
    std::vector<std::string> no_whole_hosts;
};

Hooks &hooks() {
    static Hooks instance;
    return instance;
}

bool same_host(const std::string &a, const char *b) { return b != nullptr && fileutl_hostnames_equal(a.c_str(), b) != 0; }

}  // namespace

HostRules rules_for(std::string_view host) {
    HostRules result;
    char path[4096];
    // With listed set and no rules, map_sid fails for every usable SID other than nobody.
    if (ks_home_path(path, sizeof path, "config/credmap") != 0) {
        result.listed = true;  // no home: nothing can be trusted to map
        return result;
    }
    std::ifstream in(path);
    if (!in.is_open()) {
        // A file that exists but cannot be read must not turn into the identity mapping.
        std::error_code error;
        // listed stays false only when the file surely does not exist, which gives the identity
        // mapping; an error while checking counts as existing.
        result.listed = std::filesystem::exists(path, error) || error;
        return result;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (const size_t comment = line.find('#'); comment != std::string::npos) line.erase(comment);
        std::istringstream words(line);
        std::string host_prefix;
        // Blank and comment-only lines have no first word and are skipped. Every line whose first
        // word matches contributes, in file order.
        if (!(words >> host_prefix) || !starts_with_ignoring_case(host, host_prefix)) continue;
        result.listed = true;
        Rule rule;
        // A line with only the host word lists the host without adding a rule, as for "lab"; words
        // after the two prefixes are ignored.
        if (words >> rule.local_prefix >> rule.remote_prefix) result.rules.push_back(std::move(rule));
    }
    return result;
}

std::optional<credutl_sid_t> map_sid(const HostRules &rules, const credutl_sid_t &sid, Direction direction) {
    // Unlisted hosts, SIDs that credutl_sid_is_usable rejects, and both nobody SIDs pass
    // unchanged.
    if (!rules.listed || !credutl_sid_is_usable(&sid) || is_nobody(sid)) return sid;
    char text[CREDUTL_SID_STR_SIZE];
    if (credutl_sid_to_str(&sid, text, sizeof text) != TBS_ST_OK) return std::nullopt;
    const std::string_view sid_text = text;
    // The first matching rule in file order wins. Example: "S-1-22-2-50" going to remote against
    // the rule "S-1-22-2" to "S-1-5-21-9-2" keeps the tail "-50" and gives "S-1-5-21-9-2-50".
    for (const auto &rule : rules.rules) {
        const std::string &from = direction == Direction::to_remote ? rule.local_prefix : rule.remote_prefix;
        const std::string &to = direction == Direction::to_remote ? rule.remote_prefix : rule.local_prefix;
        if (!sid_prefix_matches(sid_text, from)) continue;
        const std::string mapped = to + std::string(sid_text.substr(from.size()));
        credutl_sid_t out{};
        // A rule whose result is no SID maps nothing.
        if (credutl_str_to_sid(mapped.c_str(), &out) != TBS_ST_OK) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

tbs_status_t injected_failure(std::string_view operation, const char *host) {
    Hooks &state = hooks();
    std::lock_guard guard(state.lock);
    // Keys are visited in map order, and for one operation the key ("op", "") sorts before any
    // named host, so an every-host entry wins over a host entry.
    for (const auto &[key, status] : state.failures) {
        if (key.first == operation && (key.second.empty() || same_host(key.second, host))) return status;
    }
    return TBS_ST_OK;
}

bool whole_credentials_refused(const char *host) {
    Hooks &state = hooks();
    std::lock_guard guard(state.lock);
    for (const auto &refused : state.no_whole_hosts) {
        if (same_host(refused, host)) return true;
    }
    return false;
}

}  // namespace credmap

extern "C" void credmap_test_fail(const char *operation, const char *host, tbs_status_t status) {
    if (operation == nullptr) return;
    auto &state = credmap::hooks();
    std::lock_guard guard(state.lock);
    const std::pair<std::string, std::string> key{operation, host != nullptr ? host : ""};
    // Setting TBS_ST_OK removes the entry instead of storing it, which is how the tests clear a
    // hook. A null host is stored as "" and applies to every host.
    if (status == TBS_ST_OK) {
        state.failures.erase(key);
    } else {
        state.failures[key] = status;
    }
}

extern "C" void credmap_test_set_no_whole(const char *host, int on) {
    if (host == nullptr) return;
    auto &state = credmap::hooks();
    std::lock_guard guard(state.lock);
    // Removal compares exact strings while lookup uses same_host. Erasing first keeps one entry
    // per host string.
    std::erase_if(state.no_whole_hosts, [&](const std::string &refused) { return refused == host; });
    if (on) state.no_whole_hosts.emplace_back(host);
}

extern "C" void credmap_test_reset(void) {
    auto &state = credmap::hooks();
    std::lock_guard guard(state.lock);
    state.failures.clear();
    state.no_whole_hosts.clear();
}
