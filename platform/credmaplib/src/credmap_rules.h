// The per-host rules of $HELVANE_HOME/config/credmap and the test hooks.
#ifndef CREDMAPLIB_CREDMAP_RULES_H
#define CREDMAPLIB_CREDMAP_RULES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/credutl.h"
#include "tbs_status.h"

namespace credmap {

enum class Direction { to_remote, to_local };

struct Rule {
    std::string local_prefix;
    std::string remote_prefix;
};

// The rules of one host; listed is false when no line names it (identity mapping).
struct HostRules {
    bool listed = false;
    std::vector<Rule> rules;
};

// Reads the rules for host from the file (read at every call, so edits apply at once).
HostRules rules_for(std::string_view host);

// The SID on the other side, or nullopt when the rules cannot map it.
std::optional<credutl_sid_t> map_sid(const HostRules &rules, const credutl_sid_t &sid, Direction direction);

// The status a test hook set for operation and host, or 0.
tbs_status_t injected_failure(std::string_view operation, const char *host);
bool whole_credentials_refused(const char *host);

}  // namespace credmap

#endif
