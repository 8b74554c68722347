// Automatic views: the merge of the given load scopes with the server's, the automatic scope
// and the per-VOB scopes under it, and the rules that skip a scope loaded in this operation.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "vobstorlib/vob_ob.h"
#include "ws_handle.h"

// Scopes that carry this oid are treated specially: with a null replica a scope is the automatic
// scope, and with any other replica it is a per-VOB scope.
extern "C" const tbs_oid_t WS_AUTOMATIC_SCOPE_OID = {{0xf0, 0xcf, 0x35, 0x74, 0xa8, 0x95, 0xe3, 0x11}};

namespace {

using ws_internal::kTag;
using ws_internal::notify;
using scope_t = view_frz_load_scope_info_t;

// Message numbers that are looked up in the view catalog returned by view_catalog().
enum : int {
    kMsgCantRemovePerVob = 435,
    kMsgCantUpdatePerVob = 436,
    kMsgCantStampPerVob = 438,
    kMsgCantInvalidateAutomatic = 439,
    kMsgCantGetLoadScopes = 440,
};

// Bit in a scope's flags. A scope with this bit set is passed over unless the session has the
// AUTOMATIC_FORCE_UPDATE load preference.
constexpr uint32_t kNotUpdated = 0x1;

const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }

// True when the session's load preferences have at least one of the given bits set.
bool prefs(const ws_h_t *handle, uint32_t bits) { return (handle->load_prefs & bits) != 0; }

const tbs_oid_t *oid_of(const scope_t &scope) { return reinterpret_cast<const tbs_oid_t *>(&scope.oid); }

bool carries_automatic_oid(const scope_t &scope) { return tbs_oid_eq(oid_of(scope), &WS_AUTOMATIC_SCOPE_OID) != 0; }

bool null_replica(const scope_t &scope) { return tbs_uuid_eq(&scope.replica, &TBS_UUID_NULL) != 0; }

// Pathnames byte by byte with "/" read as "\", then the oids.
int scope_cmp(const scope_t &a, const scope_t &b) {
    // The loop is bounded by the size of the field, so a pathname with no terminator still stops
    // there. It ends early at a shared NUL, and equal pathnames fall through to the oid order.
    // Example: "a/b" against "a\c" differs at index 2, where 'b' < 'c', so the result is -1.
    const auto byte = [](char c) { return static_cast<unsigned char>(c == '/' ? '\\' : c); };
    for (std::size_t i = 0; i < sizeof a.scope; ++i) {
        const unsigned char x = byte(a.scope[i]);
        const unsigned char y = byte(b.scope[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == '\0') break;
    }
    return tbs_oid_cmp(oid_of(a), oid_of(b));
}

// A pathname without its leading and trailing separators, with "\" separators: a per-VOB
// scope's pathname and an explicit rule on the VOB's root compare equal in this form.
std::string bare(const char *pname) {
    std::string text(pname);
    std::replace(text.begin(), text.end(), '/', '\\');
    const std::size_t first = text.find_first_not_of('\\');
    if (first == std::string::npos) return "";
    // Example: "/vob/dir/" becomes "\vob\dir\". Here first is 1 and the last non-separator is at
    // 7, so the result is "vob\dir". A name made only of separators gives "".
    return text.substr(first, text.find_last_not_of('\\') - first + 1);
}

std::string uuid_text(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    // Formats the replica id into a stack buffer and hands it back as an owned string for use in
    // messages.
    return tbs_uuid_to_str(&uuid, text);
}

// The server's load-scope records, freed with the holder.
class ServerScopes {
public:
    // Owns the records from one read. Copying is deleted so the records are freed exactly once.
    explicit ServerScopes(ws_h_t *session) : session_(session) {}
    ServerScopes(const ServerScopes &) = delete;
    ServerScopes &operator=(const ServerScopes &) = delete;
    ~ServerScopes() {
        // Frees only when a read produced records. Until then begin() and end() give an empty
        // range.
        if (records_ != nullptr) view_frz_free_load_scopes(session_->view_h, records_, count_);
    }
    tbs_status_t read() { return view_frz_get_load_scopes(session_->view_h, &records_, &count_); }
    scope_t *begin() const { return records_; }
    scope_t *end() const { return records_ + count_; }

private:
    ws_h_t *session_;
    scope_t *records_ = nullptr;
    unsigned int count_ = 0;
};

}  // namespace

extern "C" {

// Returns 1 only if the scopes are strictly ascending under scope_cmp, which also rejects repeats,
// and at least one of them is the automatic scope. An empty list therefore fails.
int ws_auto_scopes_ok(const view_frz_load_scope_info_t *scopes, unsigned int count) {
    bool sorted = true;
    bool automatic = false;
    for (unsigned int i = 0; i < count; ++i) {
        sorted = sorted && (i == 0 || scope_cmp(scopes[i - 1], scopes[i]) < 0);
        automatic = automatic || ws_is_automatic_scope(&scopes[i]) != 0;
    }
    if (sorted && automatic) return 1;
    ws_internal::internal_error(kTag, __FILE__, __LINE__, "load scopes not sorted, repeated, or without the automatic scope");
    return 0;
}

int ws_is_automatic_scope(const view_frz_load_scope_info_t *scope) {
    return carries_automatic_oid(*scope) && null_replica(*scope) ? 1 : 0;
}

int ws_is_per_vob_scope(const view_frz_load_scope_info_t *scope) {
    return carries_automatic_oid(*scope) && !null_replica(*scope) ? 1 : 0;
}

// Returns 1 for any per-VOB scope. It also returns 1 for a scope already loaded in this operation,
// e.g. generation 7 with load_generation 7. Finally it returns 1 when the not-updated bit is set
// without the force-update preference.
int ws_auto_scope_skipped(const ws_h_t *session, const view_frz_load_scope_info_t *scope) {
    return ws_is_per_vob_scope(scope) != 0 || scope->generation >= session->load_generation ||
                   ((scope->flags & kNotUpdated) != 0 && !prefs(session, WS_LOAD_PREF_AUTOMATIC_FORCE_UPDATE))
               ? 1
               : 0;
}

// Merges the given scopes, sorted and checked by ws_auto_scopes_ok, with the server's scopes. It
// loads each explicit scope, records and loads new ones, loads the automatic scope last, and then
// removes server scopes that are no longer given. *failed counts the failures; the return value is
// the last failing status.
tbs_status_t ws_load_scopes_auto_int(ws_h_t *session, const view_frz_load_scope_info_t *scopes, unsigned int count,
                                     unsigned int *failed) {
    ws_internal::trace_called(kTag, "ws_load_scopes_auto_int");
    *failed = 0;
    // Invalid input returns before any server call, with *failed still 0.
    if (ws_auto_scopes_ok(scopes, count) == 0) return TBS_ST_INVALID_ARG;
    ServerScopes server(session);
    tbs_status_t status = server.read();
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "view_frz_get_load_scopes",
                   tbs_strerror(status));
        *failed = 1;
        return status;
    }
    // The merge walks both lists in scope_cmp order, so the server's records are copied and sorted
    // the same way.
    std::vector<scope_t> records(server.begin(), server.end());
    std::stable_sort(records.begin(), records.end(),
                     [](const scope_t &a, const scope_t &b) { return scope_cmp(a, b) < 0; });
    // Marks server records that are not among the given scopes. They are removed only after all
    // loading is done.
    std::vector<bool> unwanted(records.size(), false);

    tbs_status_t last = TBS_ST_OK;
    bool stopped = false;
    // Keeps the last error and counts it. The merge stops once the session is cancelled.
    const auto fail = [&](tbs_status_t why) {
        last = why;
        ++*failed;
        stopped = session->cancelled != 0;
    };
    const auto load = [&](const scope_t &scope) {
        const tbs_status_t loaded = ws_load_one_scope(nullptr, session, &scope, nullptr);
        // A busy server is not counted as a failure.
        if (loaded != TBS_ST_OK && loaded != TBS_ST_SERVER_BUSY) fail(loaded);
    };
    // A scope the server does not have yet is recorded there first.
    const auto load_new = [&](const scope_t &scope) {
        if (carries_automatic_oid(scope)) {
            ws_internal::internal_error(kTag, __FILE__, __LINE__, "new load scope carries the automatic oid");
            return fail(TBS_ST_INVALID_ARG);
        }
        // Passing the scope as the record stores it; the removal pass below passes null instead.
        const tbs_status_t recorded = view_frz_set_load_scope(session->view_h, oid_of(scope), scope.scope, nullptr, &scope);
        if (recorded != TBS_ST_OK && recorded != TBS_ST_SERVER_BUSY) return fail(recorded);
        load(scope);
    };

    const scope_t *automatic = nullptr;
    unsigned int given = 0;
    std::size_t at = 0;
    // Two-way merge. A given scope that sorts first is missing on the server. A server record that
    // sorts first was not given, and is marked unwanted unless it is per-VOB, since per-VOB scopes
    // are kept. An equal per-VOB record is stepped past while the same given scope is compared
    // with the next record.
    while (!stopped && given < count && at < records.size()) {
        const int order = scope_cmp(scopes[given], records[at]);
        if (order < 0) {
            load_new(scopes[given++]);
        } else if (order > 0) {
            unwanted[at] = ws_is_per_vob_scope(&records[at]) == 0;
            ++at;
        } else if (ws_is_per_vob_scope(&records[at]) != 0) {
            ++at;
        } else if (carries_automatic_oid(records[at])) {
            // The automatic scope is held back so it loads after every explicit scope.
            automatic = &scopes[given++];
            ++at;
        } else {
            // The server's record holds the generation and flags it keeps for the scope.
            load(records[at++]);
            ++given;
        }
    }
    while (!stopped && given < count) load_new(scopes[given++]);
    // Leftover server records are removed, except those carrying the automatic oid, meaning the
    // automatic scope and the per-VOB scopes.
    for (; at < records.size(); ++at) unwanted[at] = !carries_automatic_oid(records[at]);

    if (!stopped && automatic != nullptr) load(*automatic);
    // Removal is skipped entirely when the session has been cancelled.
    if (session->cancelled == 0) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (!unwanted[i]) continue;
            const tbs_status_t removed =
                view_frz_set_load_scope(session->view_h, oid_of(records[i]), records[i].scope, nullptr, nullptr);
            if (removed != TBS_ST_OK && removed != TBS_ST_SERVER_BUSY) fail(removed);
        }
    }
    return last;
}

// Without the AUTO_SCOPE update preference, this only sets the automatic scope's record to null.
// With it, each per-VOB scope due for reloading is either dropped or reloaded and stamped.
tbs_status_t ws_load_automatic_scope(const view_frz_load_scope_info_t *scope, ws_h_t *session, unsigned int *failed) {
    ws_internal::trace_called(kTag, "ws_load_automatic_scope");
    *failed = 0;
    if (!prefs(session, WS_LOAD_PREF_AUTOMATIC_UPDATE_AUTO_SCOPE)) {
        const tbs_status_t status = view_frz_set_load_scope(session->view_h, oid_of(*scope), scope->scope, nullptr, nullptr);
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantInvalidateAutomatic, tbs_strerror(status));
            *failed = 1;
        }
        return status;
    }
    ServerScopes server(session);
    tbs_status_t status = server.read();
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantGetLoadScopes, tbs_strerror(status));
        *failed = 1;
        return status;
    }
    // True when a record without the automatic oid names the same VOB root. For example, "\vob"
    // and "vob/" both reduce to "vob".
    const auto explicit_rule = [&](const scope_t &per_vob) {
        const std::string vob = bare(per_vob.scope);
        return std::any_of(server.begin(), server.end(), [&](const scope_t &other) {
            return !carries_automatic_oid(other) && bare(other.scope) == vob;
        });
    };
    tbs_status_t last = TBS_ST_OK;
    for (scope_t *per_vob = server.begin(); per_vob != server.end() && session->cancelled == 0; ++per_vob) {
        if (ws_is_per_vob_scope(per_vob) == 0) continue;
        // Due for reloading when it predates this operation's load_generation or is newer than
        // cur_scope's generation. Example: with both at 5 and generation 5, it is skipped.
        const bool stale = per_vob->generation < session->load_generation ||
                           per_vob->generation > session->cur_scope.generation;
        const bool held = (per_vob->flags & kNotUpdated) != 0 && !prefs(session, WS_LOAD_PREF_AUTOMATIC_FORCE_UPDATE);
        if (!stale || held) continue;
        const std::string replica = uuid_text(per_vob->replica);
        // An explicit rule replaces the per-VOB scope. Its record is removed with only a warning,
        // and nothing is added to *failed.
        if (explicit_rule(*per_vob)) {
            const tbs_status_t removed =
                view_frz_set_load_scope(session->view_h, oid_of(*per_vob), per_vob->scope, &per_vob->replica, nullptr);
            if (removed != TBS_ST_OK) {
                imsg_print(IMSG_WARNING, view_catalog(), kMsgCantRemovePerVob, replica.c_str(), tbs_strerror(removed));
            }
            continue;
        }
        unsigned int vob_failed = 0;
        status = ws_load_automatic_per_vob_scope(&vob_failed, per_vob, session);
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantUpdatePerVob, replica.c_str(), tbs_strerror(status));
            last = status;
            ++*failed;
            continue;
        }
        // Stamps the server's record with this operation's generation. It is then stored under the
        // automatic scope's oid together with its replica, so ws_auto_scope_skipped treats it as
        // loaded.
        per_vob->generation = session->load_generation;
        status = view_frz_set_load_scope(session->view_h, oid_of(*scope), per_vob->scope, &per_vob->replica, per_vob);
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, view_catalog(), kMsgCantStampPerVob, replica.c_str(), tbs_strerror(status));
            last = status;
            ++*failed;
        }
    }
    return last;
}

// *failed starts at 1 and is cleared only when the load and both notifications succeed, so every
// early return reports a failure.
tbs_status_t ws_load_automatic_per_vob_scope(unsigned int *failed, const view_frz_load_scope_info_t *scope,
                                             ws_h_t *session) {
    ws_internal::trace_called(kTag, "ws_load_automatic_per_vob_scope");
    *failed = 1;
    vob_vob_h_t vobh = nullptr;
    tbs_oid_t vob_oid{};
    tbs_status_t status = ws_get_vob(&scope->replica, 0, &vobh);
    if (status == TBS_ST_OK) status = vob_ob_get_vob_oid(vobh, &vob_oid);
    if (status != TBS_ST_OK) return status;
    scope_t record{};
    // Builds a rooted pathname and strips trailing separators, e.g. "vob\" becomes "\vob". A lone
    // "\" is kept because of the size check.
    std::string pname = "\\" + std::string(scope->scope);
    while (pname.size() > 1 && pname.back() == '\\') pname.pop_back();
    // Both the name and its terminator must fit in the record's field.
    if (pname.size() >= sizeof record.scope) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    std::memcpy(record.scope, pname.c_str(), pname.size() + 1);

    // vob_end is sent once vob_begin has succeeded, whatever the load returns. The load's own
    // error takes priority over the error from vob_end.
    status = notify(session, true, &ws_load_observer_t::vob_begin, &scope->replica,
                    static_cast<const tbs_oid_t *>(&vob_oid));
    if (status != TBS_ST_OK) return status;
    char dir[1024] = "";
    char leaf[256] = "";
    view_fhandle_t fhandle{};
    status = ws_load_one_scope_int(nullptr, dir, session, 1, &record, nullptr, leaf, &fhandle);
    const tbs_status_t ended = notify(session, true, &ws_load_observer_t::vob_end);
    if (status == TBS_ST_OK) status = ended;
    if (status == TBS_ST_OK) *failed = 0;
    return status;
}

}  // extern "C"
