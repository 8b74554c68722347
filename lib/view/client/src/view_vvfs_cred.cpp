// Credentials of users registered with the file-system driver: per host, for the logon
// sessions of this host, for the server hosts of active views, and the group order.
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "credmaplib/credmap.h"
#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/nt_logon.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "tbssvclib/tbs_vvfs.h"
#include "view_mfs_call.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_vstat.h"
#include "xdrlib/locd.h"

namespace {

// User and group id registered when a SID cannot be mapped to remote credentials.
constexpr uid_t kNobody = 65534;

// Set when the workstation runs without the file-system driver. The registration entry points then
// succeed without doing anything.
bool no_driver() { return (tbs_vvfs_ws_flags() & TBS_VVFS_WS_NO_DRIVER) != 0; }

// Sends one request record to the driver and returns the status it reports.
tbs_status_t send(int operation, void *record, size_t size) {
    return view_mfs::call_driver(operation, 0, nullptr, record, size, false).result();
}

struct SidText {
    char text[CREDUTL_SID_STR_SIZE] = "";
};

// Yields an empty string when the SID cannot be converted, so callers always get a printable text.
SidText sid_text(const credutl_sid_t &sid) {
    SidText out;
    if (credutl_sid_to_str(&sid, out.text, sizeof out.text) != TBS_ST_OK) out.text[0] = '\0';
    return out;
}

// Privileged and administrator rights of the current process, combined as bits.
uint32_t rights_of_process() {
    return (credutl_is_privileged(nullptr) != 0 ? VIEW_VVFS_RIGHT_PRIVILEGED : 0u) |
           (credutl_is_administrator(nullptr) != 0 ? VIEW_VVFS_RIGHT_ADMIN : 0u);
}

// Context handed to register_for_view through the scan's void pointer.
struct Registration {
    const credutl_sid_t *user;
    uint32_t rights;
};

// For each active view: its server host gets the user's credentials when it is of another
// kind (or cannot be asked). Views whose host cannot be learnt are skipped.
tbs_status_t register_for_view(const char *name, void *data) {
    // Always returns TBS_ST_OK, so one view that cannot be resolved never stops the scan over the
    // others. Only 63 of host's 64 bytes are offered to the info call.
    const auto &registration = *static_cast<const Registration *>(data);
    char root[FILEUTL_MAX_PNAME];
    if (tbs_view_root(root, sizeof root, name) != TBS_ST_OK) return TBS_ST_OK;
    char host[64];
    if (view_get_view_info_ws(root, 1, nullptr, 0, nullptr, 0, host, 63, nullptr, 0, nullptr, nullptr) !=
        TBS_ST_OK) {
        return TBS_ST_OK;
    }
    if (locd_is_hetero_server(host) != 0) view_vvfs_register_user_cred(host, registration.user, registration.rights);
    return TBS_ST_OK;
}

// The view root's scan failure, printed.
tbs_status_t no_view_root(tbs_status_t status) {
    // Prints the scan failure and passes the status through unchanged.
    imsg_print(IMSG_ERROR, _view_view_msg_table_adr(), VIEW_MSG_NO_VIEW_ROOT, tbs_strerror(status));
    return status;
}

}  // namespace

namespace view_mfs {

// Registers the order of the logon's groups. The user's SID comes first, then the primary group
// when it converts, then at most VVFS_GRPLIST_MAX groups. Further groups are dropped with a
// warning.
tbs_status_t send_group_order(uint64_t logon_id, const credutl_sid_t &user, const credutl_sid_t *group,
                              const credutl_sid_t *groups, uint32_t group_count) {
    vvfs_grplist_req_t order{};
    order.logon_id = logon_id;
    const SidText user_text = sid_text(user);
    const SidText group_text = group != nullptr ? sid_text(*group) : SidText{};
    std::vector<SidText> texts;
    for (uint32_t i = 0; i < group_count && i < VVFS_GRPLIST_MAX; ++i) texts.push_back(sid_text(groups[i]));
    if (group_count > VVFS_GRPLIST_MAX) {
        imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL,
                   "The group order holds %u groups; the last %u of them were not registered.\n", group_count,
                   group_count - VVFS_GRPLIST_MAX);
    }
    // Each reference counts the NUL. It points into user_text, group_text or texts, which stay
    // alive until the driver call returns.
    const auto ref = [](const SidText &sid) {
        return vvfs_sid_ref_t{sid.text, static_cast<uint32_t>(std::strlen(sid.text) + 1)};
    };
    order.user = ref(user_text);
    // A group that is absent or fails to convert leaves order.group zeroed.
    if (group_text.text[0] != '\0') order.group = ref(group_text);
    order.group_count = static_cast<uint32_t>(texts.size());
    // The references are taken only after every push_back, so no later growth of texts can move
    // the strings they point to.
    for (size_t i = 0; i < texts.size(); ++i) order.groups[i] = ref(texts[i]);
    return vvfs_register_grplist_order(&order);
}

}  // namespace view_mfs

extern "C" {

// The host and SID strings are referenced, not copied, and must outlive the call. uid and gid are
// sent in both of their slots.
tbs_status_t vvfs_register_cred(const char *host, const char *sid, const view_posix_cred_t *credentials,
                                uint32_t rights) {
    if (host == nullptr || sid == nullptr || credentials == nullptr) return TBS_ST_INVALID_ARG;
    vvfs_cred_req_t record{};
    const auto host_length = static_cast<uint32_t>(std::strlen(host));
    record.host = vvfs_strbuf_t{const_cast<char *>(host), host_length, host_length + 1};
    record.sid = sid;
    record.sid_len = static_cast<uint32_t>(std::strlen(sid) + 1);
    // At most VVFS_CRED_MAX_GROUPS groups are sent; the rest are dropped silently.
    record.group_count = static_cast<uint16_t>(std::min<uint32_t>(credentials->group_count, VVFS_CRED_MAX_GROUPS));
    record.rights = rights;
    record.uid = record.uid2 = static_cast<uint32_t>(credentials->uid);
    record.gid = record.gid2 = static_cast<uint32_t>(credentials->gid);
    for (uint16_t i = 0; i < record.group_count; ++i) record.groups[i] = static_cast<uint32_t>(credentials->groups[i]);
    return send(VVFS_OP_REGISTER_CRED, &record, sizeof record);
}

tbs_status_t vvfs_unregister_cred(const char *sid) {
    if (sid == nullptr) return TBS_ST_INVALID_ARG;
    vvfs_uncred_req_t record{sid, static_cast<uint32_t>(std::strlen(sid) + 1)};
    return send(VVFS_OP_UNREGISTER_CRED, &record, sizeof record);
}

tbs_status_t vvfs_register_grplist_order(vvfs_grplist_req_t *order) {
    if (order == nullptr) return TBS_ST_INVALID_ARG;
    return send(VVFS_OP_REGISTER_GRPLIST, order, sizeof *order);
}

tbs_status_t vvfs_unregister_grplist_order(uint64_t logon_id) {
    return send(VVFS_OP_UNREGISTER_GRPLIST, &logon_id, sizeof logon_id);
}

// Maps the user's SID to POSIX credentials for host and registers them. A mapping failure does not
// stop the registration: it falls back to uid and gid 65534 with no groups, after a warning.
tbs_status_t view_vvfs_register_user_cred(const char *host, const credutl_sid_t *user, uint32_t rights) {
    if (no_driver()) return TBS_ST_OK;
    if (host == nullptr || user == nullptr) return TBS_ST_INVALID_ARG;
    const SidText name = sid_text(*user);
    view_posix_cred_t credentials{};
    // In: the room of credentials.groups. Out: how many groups the mapping filled.
    credentials.group_count = VIEW_POSIX_CRED_MAX_GROUPS;
    if (credmap_local_sid_to_remote_posix(user, host, &credentials.uid, &credentials.gid, credentials.groups,
                                          &credentials.group_count) != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _view_view_msg_table_adr(), VIEW_MSG_NOBODY_CREDENTIALS, name.text, host);
        credentials = view_posix_cred_t{kNobody, kNobody, 0, {}};
    }
    const tbs_status_t status = vvfs_register_cred(host, name.text, &credentials, rights);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _view_view_msg_table_adr(), VIEW_MSG_CANT_REGISTER_CRED, name.text);
    }
    return status;
}

// Registers every logon in the credential scan for host. A failure for one entry does not stop the
// loop; the last failing status is returned.
tbs_status_t view_vvfs_register_all_logon_credentials(const char *host) {
    if (no_driver()) return TBS_ST_OK;
    ntlogon_cred_scan_t *scan = nullptr;
    if (const tbs_status_t status = ntlogon_cred_start_scan(&scan); status != TBS_ST_OK) return status;
    tbs_status_t result = TBS_ST_OK;
    ntlogon_cred_entry_t entry{};
    while (ntlogon_cred_next_entry(scan, &entry) == TBS_ST_OK) {
        const tbs_status_t status = view_vvfs_register_user_cred(host, &entry.credentials.user, entry.rights);
        if (status != TBS_ST_OK) result = status;
    }
    ntlogon_cred_end_scan(scan);
    return result;
}

// Registers the caller's credentials for this host, whose own status is not checked, then adds
// them to the logon table. When all_views is non-zero, it also registers them with the servers of
// all active views.
tbs_status_t view_vvfs_register_logon_credentials(int all_views) {
    credutl_sid_credentials_t credentials{};
    if (const tbs_status_t status = credutl_get_sid_credentials(&credentials); status != TBS_ST_OK) return status;
    const uint32_t rights = rights_of_process();
    view_vvfs_register_user_cred(sysutl_myhostname(), &credentials.user, rights);
    struct timeval now{};
    ks_clock_now(&now);
    // Milliseconds of the clock, cut to 32 bits, so the value wraps. For example, tv_sec 5 with
    // tv_usec 250000 gives 5250.
    const auto tick = static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_usec / 1000);
    if (ntlogon_cred_add_entry(&credentials, rights, tick) != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _view_view_msg_table_adr(), VIEW_MSG_CANT_REGISTER_CRED,
                   sid_text(credentials.user).text);
        return TBS_ST_FAILED;
    }
    // The logon entry is already added, so skipping the views still counts as success.
    if (all_views == 0) return TBS_ST_OK;
    const tbs_status_t status = view_vvfs_register_logon_with_all_active_views(&credentials.user, rights);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _view_view_msg_table_adr(), VIEW_MSG_CANT_REGISTER_ALL_VIEWS,
                   sid_text(credentials.user).text);
    }
    return status;
}

// Runs register_for_view over every registered view, with user and rights as its context.
tbs_status_t view_vvfs_register_logon_with_all_active_views(const credutl_sid_t *user, uint32_t rights) {
    if (user == nullptr) return TBS_ST_INVALID_ARG;
    Registration registration{user, rights};
    return view_vvfs_scan_registered_views(&register_for_view, &registration);
}

// Calls callback with the name of each view directory right under the view root. The first status
// other than TBS_ST_OK stops the scan and is returned.
tbs_status_t view_vvfs_scan_registered_views(view_vvfs_scan_cb_t callback, void *data) {
    if (callback == nullptr) return TBS_ST_INVALID_ARG;
    char root[FILEUTL_MAX_PNAME];
    if (const tbs_status_t status = tbs_view_root(root, sizeof root, ""); status != TBS_ST_OK) {
        return no_view_root(status);
    }
    size_t length = std::strlen(root);
    // An empty root means the caller is not in a view.
    if (length == 0) return TBS_ST_NOT_IN_VIEW;
    while (length > 1 && (root[length - 1] == '\\' || root[length - 1] == '/')) root[--length] = '\0';
    fileutl_scan_tree_t *scan = nullptr;
    // A failed start is reported with the errno of the failing call, turned into a status.
    if (fileutl_scan_tree_begin(root, FILEUTL_SCAN_DIRS, &scan) != 0) return no_view_root(tbs_errno2status(errno));
    tbs_status_t result = TBS_ST_OK;
    fileutl_scan_entry_t entry{};
    // The scan stops at its end marker, or when a name is too long for the scan.
    while (fileutl_scan_tree_next(scan, &entry) != TBS_ST_NAME_TOO_LONG && entry.end == 0) {
        // The views are the directories right under the root.
        if (entry.is_dir == 0 || entry.link_count == 0 || std::strchr(entry.name, '/') != nullptr) continue;
        // The scan is still ended below when a callback stops it early.
        if ((result = callback(entry.name, data)) != TBS_ST_OK) break;
    }
    fileutl_scan_tree_end(scan);
    return result;
}

// Sends the group order for the current logon. A zero logon id, an unknown user SID or missing
// credentials gives TBS_ST_FAILED before anything is sent.
tbs_status_t view_vvfs_register_grplist_order(void) {
    const uint64_t logon_id = nt_get_logon_luid();
    credutl_sid_t user{};
    if (logon_id == 0 || nt_get_user_sid(&user) != TBS_ST_OK) return TBS_ST_FAILED;
    credutl_whole_credentials_t credentials{};
    if (credutl_get_whole_credentials(&credentials) != TBS_ST_OK) return TBS_ST_FAILED;
    const tbs_status_t status =
        view_mfs::send_group_order(logon_id, user, &credentials.group, credentials.groups, credentials.group_count);
    // Freed whether or not sending succeeded.
    credutl_free_whole_credentials(&credentials);
    return status;
}

}  // extern "C"
