// Operations 52, 53, 58 and 59: credentials and group orders registered with the driver,
// kept in $HELVANE_HOME/vvfs/creds and vvfs/grplists (one line per SID or logon session; a
// new registration replaces the old line).
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vvfs_mount_table.h"
#include "vvfs_ops.h"
#include "vvfs_state.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// The text of a SID argument (its text form with the terminator counted in its length).
bool sid_text(const void *sid, uint32_t length, std::string &text) {
    // The length counts the terminator, so "S-1-5-18" arrives with length 9; a null pointer, zero
    // or a length over 256 is refused.
    if (sid == nullptr || length == 0 || length > 256) return false;
    const auto *bytes = static_cast<const char *>(sid);
    // The first NUL must be the last byte, so both a missing terminator and an earlier embedded
    // one fail.
    if (std::memchr(bytes, '\0', length) != bytes + length - 1) return false;
    text.assign(bytes, length - 1);
    // Tabs and line breaks are refused because the text becomes a field of a tab-separated line.
    return !text.empty() && text.find_first_of("\t\r\n") == std::string::npos;
}

// Replaces (or with an empty line removes) the line whose first field is key.
tbs_status_t replace_line(const char *table, const std::string &key, const std::string &line) {
    std::string text;
    // A failed read is passed on without writing, so the table is left as it was.
    if (const tbs_status_t status = vvfsx::read_home_table(table, text); status != TBS_ST_OK) return status;
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view old(text.data() + start, end - start);
        start = end + 1;
        // Blank lines and every line keyed by key are dropped, so duplicates collapse; the
        // replacement is appended at the end, which moves a re-registered entry to the bottom.
        // Removing an absent key just rewrites the table unchanged.
        if (old.empty() || old.substr(0, old.find('\t')) == key) continue;
        kept.append(old).append("\n");
    }
    if (!line.empty()) kept += line + "\n";
    return vvfsx::write_home_table(table, kept);
}

int register_cred(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *request = vvfsx::record_of<vvfs_cred_req_t>(record, size);
    // A group_count above 16 is refused before any group is read, as the array holds only 16
    // entries.
    if (request == nullptr || request->group_count > VVFS_CRED_MAX_GROUPS) return EINVAL;
    std::string host;
    std::string sid;
    if (!vvfsx::string_arg(request->host, host) || !sid_text(request->sid, request->sid_len, sid)) return EINVAL;
    // The stored fields are SID, uid, gid, groups, rights and host; uid2 and gid2 are not
    // recorded.
    std::string groups;
    for (uint16_t i = 0; i < request->group_count; ++i) {
        // Groups are comma-joined, e.g. 100 and 200 give "100,200"; with no groups the field is
        // empty.
        groups += (i != 0 ? "," : "") + std::to_string(request->groups[i]);
    }
    *status = replace_line("vvfs/creds", sid,
                           sid + "\t" + std::to_string(request->uid) + "\t" + std::to_string(request->gid) + "\t" +
                               groups + "\t" + std::to_string(request->rights) + "\t" + host);
    return 0;
}

int unregister_cred(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *request = vvfsx::record_of<vvfs_uncred_req_t>(record, size);
    std::string sid;
    if (request == nullptr || !sid_text(request->sid, request->sid_len, sid)) return EINVAL;
    *status = replace_line("vvfs/creds", sid, "");
    return 0;
}

int register_grplist(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *request = vvfsx::record_of<vvfs_grplist_req_t>(record, size);
    if (request == nullptr || request->group_count > VVFS_GRPLIST_MAX) return EINVAL;
    std::string user;
    if (!sid_text(request->user.sid, request->user.len, user)) return EINVAL;
    std::string group;
    // The primary group may be absent (null pointer), which leaves its field empty; a present but
    // malformed one fails the request.
    if (request->group.sid != nullptr && !sid_text(request->group.sid, request->group.len, group)) return EINVAL;
    // The logon id in decimal is the key, so operation 59 can find the line from the bare uint64.
    const std::string key = std::to_string(request->logon_id);
    std::string line = key + "\t" + user + "\t" + group;
    for (uint32_t i = 0; i < request->group_count; ++i) {
        std::string sid;
        // One bad group SID refuses the whole request before the table is written.
        if (!sid_text(request->groups[i].sid, request->groups[i].len, sid)) return EINVAL;
        line += "\t" + sid;
    }
    *status = replace_line("vvfs/grplists", key, line);
    return 0;
}

int unregister_grplist(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    // The record is the logon id alone, with no SID.
    auto *logon_id = vvfsx::record_of<uint64_t>(record, size);
    if (logon_id == nullptr) return EINVAL;
    *status = replace_line("vvfs/grplists", std::to_string(*logon_id), "");
    return 0;
}

// Each registrar pairs an operation code with its handler.
const vvfsx::OpRegistrar registered_52(VVFS_OP_REGISTER_CRED, &register_cred);
const vvfsx::OpRegistrar registered_53(VVFS_OP_UNREGISTER_CRED, &unregister_cred);
const vvfsx::OpRegistrar registered_58(VVFS_OP_REGISTER_GRPLIST, &register_grplist);
const vvfsx::OpRegistrar registered_59(VVFS_OP_UNREGISTER_GRPLIST, &unregister_grplist);

}  // namespace
