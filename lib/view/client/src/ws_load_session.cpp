// The order of a load, unload and reload of a snapshot view in one session with the view
// server, and the setting of a config spec followed by an update.
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_msg.h"
#include "viewclilib/view_spec.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_log.h"
#include "viewclilib/view_ws_rgy.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"

namespace {

using ws_internal::kTag;

// Size of the buffer that ws_load_scope_ver fills with the source pathname for a load from the
// view's own place.
constexpr std::size_t kPnameSize = 1024;
constexpr unsigned int kBuildKindLoad = 6;

enum : int {
    kMsgBadUpdateOp = 283,
    kMsgCantSetSpecStatus = 289,
};

enum : int { kOpLoad = 1, kOpUnload = 2 };

const imsg_msg_table_t *view_catalog() { return _view_view_msg_table_adr(); }

// The default steps. ws_set_load_steps can swap them, and every run reads the steps through
// installed_steps at the moment it calls them.
const ws_load_steps_t kBuiltInSteps = {ws_load_one_scope, ws_handle_unvisited_wsos, ws_load_scopes_auto_int};
const ws_load_steps_t *installed_steps = &kBuiltInSteps;

using ws_internal::notify;

// A cleared load-scope record holding pname; 1084 when it does not fit.
tbs_status_t scope_record(const char *pname, view_frz_load_scope_info_t *record) {
    *record = view_frz_load_scope_info_t{};
    // The test is >= so that the terminating NUL also fits: with a scope array of N bytes, a name
    // of N-1 characters is accepted and one of N characters is refused.
    if (std::strlen(pname) >= sizeof record->scope) return ws_internal::too_long(kTag, __FILE__, __LINE__);
    // Copies the terminator too, so the scope field is a complete C string.
    std::memcpy(record->scope, pname, std::strlen(pname) + 1);
    return TBS_ST_OK;
}

// What one run holds, freed in every case by its destructor: the session, the load rules,
// the expanded pathnames and the aliases. log_pname of the caller's handle is cleared.
class Run {
public:
    explicit Run(ws_h_t *handle) : handle_(handle) {}
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    // Aliases are freed first, while session_ can still supply the view handle through view(). The
    // rules and expansions are freed after the session has ended.
    ~Run() {
        if (aliases_ != nullptr) view_ws_free_scope_aliases(view(), aliases_, alias_count_);
        if (session_ != nullptr) ws_end_load_session(&session_);
        if (rules_ != nullptr) ws_free_scopes(handle_, rules_, rule_count_);
        ws_free_expand_scopes(expanded_, expanded_count_);
        handle_->log_pname[0] = '\0';
    }

    // Must succeed before begin in the load paths, because the checks and the expansion read
    // rules_ and rule_count_.
    tbs_status_t read_rules() { return ws_get_scopes(handle_, &rules_, &rule_count_); }
    // full is 1 only for a full update. The observer dflt_ lives in the Run, so it outlives the
    // session that is given its address.
    tbs_status_t begin(int full, unsigned int value) {
        return ws_begin_load_session(&dflt_, handle_, full, value, &session_);
    }
    tbs_status_t end() { return ws_end_load_session(&session_); }
    // The aliases of pnames, unless the preferences leave them out.
    tbs_status_t get_aliases(const std::vector<const char *> &pnames) {
        // With no pathnames, or with the no-alias preference set, aliases_ stays null and the
        // alias loading and alias walk do nothing.
        if ((session_->load_prefs & WS_LOAD_PREF_NO_UPD_COPY_ALIASES) != 0 || pnames.empty()) return TBS_ST_OK;
        const tbs_status_t status =
            view_ws_get_scope_aliases(session_->view_h, const_cast<ks_canon_pname_p_t *>(pnames.data()),
                                      static_cast<unsigned int>(pnames.size()), &aliases_, &alias_count_);
        // Resetting on failure keeps the destructor from freeing an alias list that was never
        // returned.
        if (status != TBS_ST_OK) {
            aliases_ = nullptr;
            alias_count_ = 0;
        }
        return status;
    }
    // Loads one record; 1033 counts as done. Other failures are counted.
    void load(const char *source, const view_frz_load_scope_info_t &record, const tbs_oid_t *version) {
        const tbs_status_t status = installed_steps->load_one_scope(source, session_, &record, version);
        // failed_ is only counted here, so the run can go on to the remaining records and report
        // the failure at the end through result().
        if (status != TBS_ST_OK && status != TBS_ST_SERVER_BUSY) ++failed_;
    }
    // Loads each alias as a cleared record, while no cancel came.
    tbs_status_t load_aliases(const tbs_oid_t *version) {
        // Reads the session's own flag instead of cancelled(), so a cancel stops the alias loop
        // but does not latch cancelled_.
        for (unsigned int i = 0; i < alias_count_ && session_->cancelled == 0; ++i) {
            view_frz_load_scope_info_t record{};
            const tbs_status_t status = scope_record(aliases_[i], &record);
            // An alias too long for a record aborts the loop with that status, and any aliases
            // after it are not loaded.
            if (status != TBS_ST_OK) return status;
            load(nullptr, record, version);
        }
        return TBS_ST_OK;
    }
    // The phase for unvisited objects of pnames and the aliases, between its notifications.
    tbs_status_t unvisited(const std::vector<const char *> &pnames, int partial, int ignore_scopes) {
        // The end notification is sent only when the begin notification and both walks succeeded.
        // A failure in either walk returns without it.
        tbs_status_t status = notify(session_, true, &ws_load_observer_t::begin_unvisited_wsos);
        if (status == TBS_ST_OK) {
            status = installed_steps->handle_unvisited_wsos(session_, pnames.data(), partial, ignore_scopes,
                                                            static_cast<unsigned int>(pnames.size()));
        }
        if (status == TBS_ST_OK && alias_count_ != 0) {
            status = installed_steps->handle_unvisited_wsos(session_, aliases_, partial, ignore_scopes, alias_count_);
        }
        if (status == TBS_ST_OK) status = notify(session_, true, &ws_load_observer_t::end_unvisited_wsos);
        return status;
    }
    // Commits unless previewing, and closes the session.
    tbs_status_t finish() {
        // When only evaluating, session_commit stays unset, so closing the session leaves the view
        // as it was.
        if ((session_->load_prefs & WS_LOAD_PREF_WSFILE_EVAL_ONLY) == 0) session_->session_commit = 1;
        return end();
    }
    // The result once the steps passed: 1001 when a scope failed or a cancel came.
    tbs_status_t result() const { return failed_ != 0 || cancelled_ ? TBS_ST_FAILED : TBS_ST_OK; }
    bool cancelled() {
        // Latching: once a cancel has been seen, later calls keep reporting it even if the session
        // flag changes.
        cancelled_ = cancelled_ || session_->cancelled != 0;
        return cancelled_;
    }
    void add_failures(unsigned int count) { failed_ += count; }

    ws_h_t *session() const { return session_; }
    char **rules() const { return rules_; }
    unsigned int rule_count() const { return rule_count_; }
    char ***expanded() { return &expanded_; }
    unsigned int *expanded_count() { return &expanded_count_; }

private:
    // Falls back to the caller's handle when no session was ever begun.
    view_clnt_h_t *view() const { return session_ != nullptr ? session_->view_h : handle_->view_h; }

    ws_h_t *handle_;
    ws_dflt_observer_t dflt_{};
    ws_h_t *session_ = nullptr;
    char **rules_ = nullptr;
    unsigned int rule_count_ = 0;
    char **expanded_ = nullptr;
    unsigned int expanded_count_ = 0;
    ks_canon_pname_p_t *aliases_ = nullptr;
    unsigned int alias_count_ = 0;
    unsigned int failed_ = 0;
    bool cancelled_ = false;
};

void trace_scopes(const view_frz_load_scope_info_t *scopes, unsigned int count) {
    // Trace level 4 prints one line per record, with its index, its scope and its oid as a string.
    if (!imsg_should_trace(kTag, 4)) return;
    for (unsigned int i = 0; i < count; ++i) {
        char oid[TBS_ID_STR_SIZE];
        imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "%d: %s %s\n", static_cast<int>(i),
                          scopes[i].scope, tbs_uuid_to_str(&scopes[i].oid, oid));
    }
}

int is_automatic(ws_h_t *handle) {
    // Starts at 0, so a lookup that leaves the value untouched reads as a non-automatic view.
    int automatic = 0;
    ws_get_is_automatic_view(handle, &automatic);
    return automatic;
}

}  // namespace

extern "C" {

// Passing null restores the built-in steps. The previous table is returned so a caller can put it
// back later. The pointer is shared by all runs in the process.
const ws_load_steps_t *ws_set_load_steps(const ws_load_steps_t *steps) {
    const ws_load_steps_t *before = installed_steps;
    installed_steps = steps != nullptr ? steps : &kBuiltInSteps;
    return before;
}

tbs_status_t ws_hack_surgical_update(ws_h_t *handle) {
    ws_internal::trace_called(kTag, "ws_hack_surgical_update");
    // ORs the bit into the handle's preferences, so it stays set for later loads through the same
    // handle.
    if (is_automatic(handle) != 0) handle->load_prefs |= WS_LOAD_PREF_AUTOMATIC_SURGICAL_UPDATE;
    return TBS_ST_OK;
}

tbs_status_t ws_load_scopes_int(ws_h_t *handle, const view_frz_load_scope_info_t *scopes, unsigned int count,
                                unsigned int value) {
    ws_internal::trace_called(kTag, "ws_load_scopes_int");
    trace_scopes(scopes, count);
    const int automatic = is_automatic(handle);
    // A non-automatic view treats count 0 as a full update and any other count as partial, for
    // example 3 scopes means partial. An automatic view is partial only when the surgical-update
    // preference is set, whatever the count.
    const bool partial = automatic != 0 ? (handle->load_prefs & WS_LOAD_PREF_AUTOMATIC_SURGICAL_UPDATE) != 0
                                        : count != 0;
    // Bad merge input is refused before the view is touched.
    if (automatic != 0 && !partial && ws_auto_scopes_ok(scopes, count) == 0) return TBS_ST_INVALID_ARG;
    // Registration happens only for full updates, before any session is opened.
    if (!partial) {
        int web_view = 0;
        ws_get_is_web_view(handle, &web_view);
        ws_register2(handle->root_pname, web_view);
    }
    Run run(handle);
    // From here on, every return path runs the Run destructor, which ends the session and frees
    // the rules, expansions and aliases.
    tbs_status_t status = run.read_rules();
    if (status != TBS_ST_OK) return status;

    // The records to walk and their pathnames.
    std::vector<view_frz_load_scope_info_t> records;
    std::vector<const char *> pnames;
    // For a full update the load rules themselves are the pathnames, and the given scopes are not
    // used.
    if (!partial) {
        for (unsigned int i = 0; i < run.rule_count(); ++i) pnames.push_back(run.rules()[i]);
    } else if ((handle->load_prefs & WS_LOAD_PREF_WSFILE_NO_EXPAND_SCOPES) != 0) {
        // Without expansion the given records are used as they stand, including their oids. pnames
        // stays empty here and is filled from the records below.
        records.assign(scopes, scopes + count);
    } else {
        // The given scope names are expanded against the load rules. The expanded strings stay
        // owned by the Run until its destructor frees them.
        std::vector<const char *> given;
        for (unsigned int i = 0; i < count; ++i) given.push_back(scopes[i].scope);
        int did_expand = 0;
        status = ws_expand_scopes(run.rules(), run.rule_count(), given.data(), count, run.expanded(),
                                  run.expanded_count(), &did_expand);
        if (status != TBS_ST_OK) return status;
        for (unsigned int i = 0; i < *run.expanded_count(); ++i) pnames.push_back((*run.expanded())[i]);
    }
    // Each pathname becomes a cleared record carrying only its scope. This loop adds nothing in
    // the no-expand branch, where pnames is still empty.
    for (const char *pname : pnames) {
        view_frz_load_scope_info_t record{};
        if ((status = scope_record(pname, &record)) != TBS_ST_OK) return status;
        records.push_back(record);
    }
    if (pnames.empty()) {
        // These pointers point into records' own scope arrays. records is not resized after this
        // point, so they remain valid for the rest of the call.
        for (const view_frz_load_scope_info_t &record : records) pnames.push_back(record.scope);
    }

    // The session is opened only after all records are ready, so the failures above return before
    // any session exists.
    if ((status = run.begin(partial ? 0 : 1, value)) != TBS_ST_OK) return status;
    ws_h_t *session = run.session();
    // The load-rule form of the checks for a full update: the pathnames are the rules.
    const char *const *checked = !partial ? run.rules() : pnames.data();
    // For a full update the rules are checked against themselves; otherwise the chosen pathnames
    // are checked against the rules.
    status = ws_check_scope_pnames(session, run.rules(), run.rule_count(), checked,
                                   static_cast<unsigned int>(pnames.size()));
    if (status != TBS_ST_OK) return status;
    // The log and the alias lookup apply only to partial loads. A full update loads no aliases,
    // since alias_count_ stays 0.
    if (partial) {
        if (session->log_observer != nullptr) {
            ws_log_add_scopes(session->log_observer, pnames.data(), static_cast<uint32_t>(pnames.size()));
        }
        if ((status = run.get_aliases(pnames)) != TBS_ST_OK) return status;
    }

    // An automatic full update hands the original scopes to the installed auto step. Failures it
    // reports are added to the run's count, but its status is not checked.
    if (automatic != 0 && !partial) {
        unsigned int failed = 0;
        installed_steps->load_scopes_auto_int(session, scopes, count, &failed);
        run.add_failures(failed);
    } else {
        for (const view_frz_load_scope_info_t &record : records) {
            // Checked before each record, so a cancel stops the walk between records and the rest
            // are skipped.
            if (run.cancelled()) break;
            run.load(nullptr, record, nullptr);
        }
        if (!run.cancelled() && (status = run.load_aliases(nullptr)) != TBS_ST_OK) return status;
    }
    // A cancelled run skips the unvisited walk and finish. session_commit is never set, and the
    // destructor ends the session.
    if (run.cancelled()) return TBS_ST_FAILED;
    // With the directory-only walk preference set, the unvisited-object phase is skipped.
    if ((session->load_prefs & WS_LOAD_PREF_WALK_DIRONLY) == 0) {
        if ((status = run.unvisited(pnames, partial ? 1 : 0, 0)) != TBS_ST_OK) return status;
    }
    // The session is committed and closed before result() is consulted, so counted failures are
    // reported only after the commit.
    if ((status = run.finish()) != TBS_ST_OK) return status;
    return run.result();
}

// On an automatic view this first sets the surgical-update preference, which makes the load that
// follows partial even when count is 0.
tbs_status_t ws_load_scopes(ws_h_t *handle, const char *const *pnames, unsigned int count) {
    ws_internal::trace_called(kTag, "ws_load_scopes");
    ws_hack_surgical_update(handle);
    // All names are converted before any work starts, so one name that is too long fails the whole
    // call.
    std::vector<view_frz_load_scope_info_t> records(count);
    for (unsigned int i = 0; i < count; ++i) {
        const tbs_status_t status = scope_record(pnames[i], &records[i]);
        if (status != TBS_ST_OK) return status;
    }
    // value 0 is passed to the session begin for this entry point.
    return ws_load_scopes_int(handle, records.data(), count, 0);
}

tbs_status_t ws_load_scopes_auto(ws_h_t *handle, const view_frz_load_scope_info_t *scopes, unsigned int count,
                                 unsigned int value) {
    ws_internal::trace_called(kTag, "ws_load_scopes_auto");
    // Only adds its own trace line; the merge check for automatic full updates happens inside
    // ws_load_scopes_int.
    return ws_load_scopes_int(handle, scopes, count, value);
}

tbs_status_t ws_load_scope_ver(ws_h_t *handle, const char *pname, const tbs_oid_t *version, int from_own_place) {
    ws_internal::trace_called(kTag, "ws_load_scope_ver");
    Run run(handle);
    tbs_status_t status = run.read_rules();
    // Always a partial session. The single pathname is checked against the load rules before
    // anything is loaded.
    if (status == TBS_ST_OK) status = run.begin(0, 0);
    if (status != TBS_ST_OK) return status;
    ws_h_t *session = run.session();
    const std::vector<const char *> pnames{pname};
    if ((status = ws_check_scope_pnames(session, run.rules(), run.rule_count(), pnames.data(), 1)) != TBS_ST_OK ||
        (status = run.get_aliases(pnames)) != TBS_ST_OK) {
        return status;
    }
    char source[kPnameSize] = "";
    // The source name is built from the session root and pname without its first character. When
    // from_own_place is 0, source stays empty and a null source is passed instead.
    if (from_own_place != 0 && (status = ws_init_fhandle(session->root_pname, source, pname + 1)) != TBS_ST_OK) {
        return status;
    }
    // Sets the preference on the session handle, not on the caller's handle.
    ws_hack_surgical_update(session);
    view_frz_load_scope_info_t record{};
    if ((status = scope_record(pname, &record)) != TBS_ST_OK) return status;
    // The version applies to the main record and to each alias loaded after it.
    run.load(from_own_place != 0 ? source : nullptr, record, version);
    if (!run.cancelled() && (status = run.load_aliases(version)) != TBS_ST_OK) return status;
    if (run.cancelled()) return TBS_ST_FAILED;
    // partial=1 limits the unvisited walk to this pathname and its aliases.
    if ((session->load_prefs & WS_LOAD_PREF_WALK_DIRONLY) == 0 && (status = run.unvisited(pnames, 1, 0)) != TBS_ST_OK) {
        return status;
    }
    if ((status = run.finish()) != TBS_ST_OK) return status;
    return run.result();
}

tbs_status_t ws_unload_scopes(ws_h_t *handle, const char *const *pnames, unsigned int count) {
    ws_internal::trace_called(kTag, "ws_unload_scopes");
    // No load rules are read and nothing is loaded. Unloading is only the unvisited walk, with
    // ignore_scopes set, over the names and their aliases.
    Run run(handle);
    tbs_status_t status = run.begin(0, 0);
    if (status != TBS_ST_OK) return status;
    const std::vector<const char *> list(pnames, pnames + count);
    if ((status = run.get_aliases(list)) != TBS_ST_OK) return status;
    if ((status = run.unvisited(list, 1, 1)) != TBS_ST_OK) return status;
    // Has no failure counter, so the status of finish is the result.
    return run.finish();
}

tbs_status_t ws_update_scopes(ws_h_t *handle, unsigned int count, const char *const *pnames, int op) {
    ws_internal::trace_called(kTag, "ws_update_scopes");
    // Any op other than kOpLoad or kOpUnload is logged with the view catalog's message and gives
    // TBS_ST_FAILED.
    if (op == kOpLoad) return ws_load_scopes(handle, pnames, count);
    if (op == kOpUnload) return ws_unload_scopes(handle, pnames, count);
    tbs_log_int_error(kTag, view_catalog(), kMsgBadUpdateOp, __FILE__, __LINE__, 0, op);
    return TBS_ST_FAILED;
}

tbs_status_t ws_set_spec_int(ws_h_t *handle, const char *spec, int skip_removed_check) {
    ws_internal::trace_called(kTag, "ws_set_spec_int");
    tbs_status_t status = ws_ensure_view_handle(handle);
    if (status == TBS_ST_OK) status = ws_ok_to_set_spec(handle);
    // The removed-scope check runs only when it is not skipped and the spec is non-null and
    // non-empty.
    if (status == TBS_ST_OK && skip_removed_check == 0 && spec != nullptr && spec[0] != '\0') {
        status = ws_removed_scopes_check(handle, spec, nullptr);
    }
    if (status != TBS_ST_OK) return status;
    // The unchanged preference both selects the unchanged setter and, below, suppresses the
    // update.
    const bool unchanged = (handle->load_prefs & WS_LOAD_PREF_SET_CSPEC_UNCHANGED) != 0;
    status = unchanged ? view_set_spec_unchanged(handle->view_h, spec) : view_set_spec(handle->view_h, spec);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, view_catalog(), kMsgCantSetSpecStatus, tbs_strerror(status));
        return status;
    }
    // Either preference returns after the spec is set, leaving the view contents untouched.
    if (unchanged || (handle->load_prefs & WS_LOAD_PREF_SET_CSPEC_NO_UPDATE) != 0) {
        if (imsg_should_trace(kTag, 1)) {
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "Skip ws update pref is set.\n");
        }
        return TBS_ST_OK;
    }
    // The spec stays set whatever the update gives; its failure reaches the caller.
    handle->cspec_set = 1;
    // A load with no scopes: a full update on a non-automatic view. cspec_set is raised only for
    // its duration and lowered whatever status it gives.
    status = ws_load_scopes(handle, nullptr, 0);
    handle->cspec_set = 0;
    return status;
}

tbs_status_t ws_set_spec(ws_h_t *handle, const char *spec) {
    ws_internal::trace_called(kTag, "ws_set_spec");
    // skip_removed_check 0 means the removed-scope check runs for a non-empty spec.
    return ws_set_spec_int(handle, spec, 0);
}

tbs_status_t ws_get_unfrozen_viewh(view_clnt_h_t *view, view_clnt_h_t **out) {
    ws_internal::trace_called(kTag, "ws_get_unfrozen_viewh");
    *out = nullptr;
    view_clnt_h_t *copy = nullptr;
    // The caller's handle is left untouched. All later changes go to the copy.
    tbs_status_t status = view_dup_handle(view, &copy);
    if (status != TBS_ST_OK) return status;
    view_build_session_t session = 0;
    status = view_bld_session_flags(copy, nullptr, kBuildKindLoad, &session);
    // On failure the copy is freed and *out stays null, so the caller has nothing to release.
    if (status != TBS_ST_OK) {
        view_free_handle(copy);
        return status;
    }
    const view_bhandle_t bhandle{session, 0};
    // The build session is attached to the copy, so ws_free_unfrozen_viewh can read it back from
    // the handle alone.
    view_set_bhandle(copy, &bhandle);
    *out = copy;
    return TBS_ST_OK;
}

tbs_status_t ws_free_unfrozen_viewh(view_clnt_h_t *view) {
    ws_internal::trace_called(kTag, "ws_free_unfrozen_viewh");
    view_bhandle_t bhandle{};
    view_get_bhandle(view, &bhandle);
    // When freeing the build session fails, the status is returned and the handle is not freed.
    const tbs_status_t status = view_bld_session_free(view, bhandle.session);
    if (status != TBS_ST_OK) return status;
    view_free_handle(view);
    return TBS_ST_OK;
}

}  // extern "C"
