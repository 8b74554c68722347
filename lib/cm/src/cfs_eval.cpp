// Walking a compiled spec's rules, reading their options and evaluating them for an element.
#include <sys/time.h>

#include <cstring>
#include <string>

#include "cfs_int.h"
#include "cm/cfs_build.h"
#include "cm/cfs_eval.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "kssvclib/wild.h"
#include "vobstorlib/vob_elem.h"
#include "vobstorlib/vob_obj.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// Looks up and evaluates the rules of a compiled config spec for one element. The public entry
// points all funnel into a few helpers. evaluate first runs test_pattern, which compiles each
// rule's path pattern on first use and caches it in the spec's area, and then runs select_version,
// which applies the rule's kind filters and its selector to choose a version, a checkout, none or
// error. The cursor functions walk the rule array in ascending order, using next_rule. Rule
// numbers run from 1 to rule_count, so 0 can serve as both the starting cursor and the "no more
// rules" answer.
constexpr const char *kTag = "cm";

// Logs the caller's line and returns the failure status, so a caller can write return
// internal_error(__LINE__).
tbs_status_t internal_error(int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, line, 0);
    return TBS_ST_FAILED;
}

// Kinds outside this set are reported as internal errors by cfs_next_rule and cfs_rule_info.
bool known_kind(int kind) {
    return kind == CFS_RULE_ELEMENT || (kind >= CFS_RULE_TIME && kind <= CFS_RULE_END_PFL);
}

// The next rule after *cursor for which wanted holds; 0 when none is left.
template <class Wanted>
unsigned int next_rule(const cfs_t *spec, unsigned int cursor, Wanted wanted) {
    // Starts at cursor + 1, so cursor 0 begins at rule 1. Empty slots are skipped. For example,
    // with rule_count 3 and cursor 2, only rule 3 is looked at.
    for (unsigned int i = cursor + 1; i <= spec->rule_count; ++i) {
        if (spec->rules[i] != nullptr && wanted(*spec->rules[i])) return i;
    }
    return 0;
}

constexpr const char *kTraceTag = "cm/cfs";
// Stack buffer for one compiled pattern. Only the bytes actually used are copied into the spec's
// area.
constexpr size_t kCompiledSize = 2048;

template <class... Args>
void trace(const char *format, Args... args) {
    // Tests the trace level first, so the arguments are not formatted when tracing is off.
    if (imsg_should_trace(kTraceTag, 2)) {
        imsg_print_shared(IMSG_TRACE, kTraceTag, _cfs_cm_msg_table_adr(), IMSG_LITERAL, format, args...);
    }
}

bool is_null(const tbs_oid_t &oid) { return tbs_oid_eq(&oid, &TBS_OID_NULL) != 0; }

// The rule's pattern against the element's path in its VOB: 0 with matched set, or 1025
// when the pattern does not compile. The compiled pattern is kept in the spec's area.
tbs_status_t test_pattern(const cfs_t *spec, cfs_rule_t &r, const tbs_oid_t &vob, const char *pname, bool &matched) {
    // A rule without a pattern is treated like the empty pattern.
    const char *relative = r.rel_pattern != nullptr ? r.rel_pattern : "";
    const bool anchored = !is_null(r.vob_anchor);
    const bool star = std::strcmp(relative, "*") == 0;
    matched = false;
    // An anchored rule only applies within its own VOB. An anchored "*" also does not match the
    // empty path.
    if (anchored && (!tbs_oid_eq(&r.vob_anchor, &vob) || (star && pname[0] == '\0'))) return TBS_ST_OK;
    // An unanchored "*" and "..." match every path without a compiled pattern.
    if (star || std::strcmp(relative, "...") == 0) {
        matched = true;
        return TBS_ST_OK;
    }
    // Compiles only once per rule. Later calls reuse compiled_pattern, which lives as long as the
    // spec's area.
    if (r.compiled_pattern == nullptr) {
        // An unanchored pattern that does not start with ".../" or "...\" gets "...\" put in
        // front, so it can match at any depth. For example, "foo.c" is compiled as "...\foo.c".
        const bool as_written =
            anchored || std::strncmp(relative, ".../", 4) == 0 || std::strncmp(relative, "...\\", 4) == 0;
        const std::string text = as_written ? std::string(relative) : std::string("...\\") + relative;
        // Compiled aside, so that a pattern that fails leaves nothing in the spec's area.
        unsigned char buffer[kCompiledSize];
        int wild = 0;
        const int used = wild_compile_pattern(text.c_str(), buffer, sizeof buffer, &wild);
        if (used < 1) {
            imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), CFS_MSG_INVALID_PATTERN, text.c_str());
            return TBS_ST_CSPEC_PARSE;
        }
        void *compiled = stg_alloc(spec->area, static_cast<size_t>(used));
        if (compiled == nullptr) {
            cfs_log_no_memory(__FILE__, __LINE__);
            return TBS_ST_NO_MEMORY;
        }
        std::memcpy(compiled, buffer, static_cast<size_t>(used));
        trace("compiled pattern \"%s\" for rule %d\n", text.c_str(), static_cast<int>(r.rule_number));
        r.compiled_pattern = compiled;
        r.wild = wild;
    }
    // Patterns without wildcards are compared as written, by path equality, instead of by
    // wild_match.
    matched = r.wild ? wild_match(r.compiled_pattern, pname, WILD_MATCH_PATHNAME) != 0
                     : fileutl_pname_equal(relative, pname) != 0;
    return TBS_ST_OK;
}

// The version the rule's version pattern names at the time that applies.
tbs_status_t look_up_version(const cfs_rule_t &r, vob_vob_h_t vobh, tbs_dbid_t element, int64_t time, bool &applied,
                             cfs_eval_result_t &result) {
    // The whole 64-bit time: its low half alone names the wrong second after January 2038.
    const bool callers = r.u.element.time == 0 && time > 0;
    struct timeval limit = {};
    // Uses the caller's time only when the rule carries no time of its own and the caller gave a
    // positive time. Otherwise it uses the rule's time.
    limit.tv_sec = static_cast<time_t>(callers ? time : r.u.element.time);
    tbs_dbid_t version = 0;
    int decided = 0;
    const tbs_status_t status = vob_elem_idstr_time_to_version(vobh, element, r.u.element.sel_arg,
                                                               limit.tv_sec > 0 ? &limit : nullptr, &version, &decided);
    // A selector that names no version makes the rule not apply. That is not an error. Any other
    // failure is returned as the parse status.
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return TBS_ST_CSPEC_PARSE;
    applied = true;
    result.kind = CFS_EVAL_VERSION;
    result.version = version;
    // Set only when the caller's time was used and the lookup reports that the time decided the
    // version.
    result.time_limited = decided && callers ? 1 : 0;
    return TBS_ST_OK;
}

// The element's checkout in the spec's view: found, 1002 (not checked out) or a failure.
tbs_status_t checkout_in_view(const cfs_t *spec, vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t &version) {
    ver_ckout_info_t info{};
    // The checkout is looked up for the spec's own view uuid.
    const tbs_status_t status = vob_elem_get_ckout(vobh, element, &spec->view_uuid, &info);
    if (status == TBS_ST_OK) version = info.version;
    return status;
}

tbs_status_t select_version(const cfs_t *spec, const cfs_rule_t &r, vob_vob_h_t vobh, const tbs_oid_t &vob,
                            const char *pname, tbs_dbid_t element, vob_mtype_t mtype, bool frozen, int checked_out,
                            int64_t time, bool &applied, cfs_eval_result_t &result) {
    // Only version-selector rules apply to symlinks, and they select the element itself. Every
    // other selector leaves a symlink unselected.
    if (mtype == VOB_MTYPE_SYMLINK) {
        if (r.u.element.sel_kind == CFS_SEL_VERSION) {
            applied = true;
            result.kind = CFS_EVAL_VERSION;
            result.version = element;
        }
        return TBS_ST_OK;
    }
    // Only file and directory elements go on to selection.
    if (mtype != VOB_MTYPE_DIR_ELEM && mtype != VOB_MTYPE_FILE_ELEM) return TBS_ST_OK;
    const bool directory = mtype == VOB_MTYPE_DIR_ELEM;
    // When -file or -directory is given, the element must be of a kind that was named. For
    // example, a rule with only -directory skips a file element.
    if ((r.file || r.directory) && !((r.file && !directory) || (r.directory && directory))) return TBS_ST_OK;
    if (r.eltype) {
        tbs_dbid_t type = 0;
        char name[256];
        tbs_status_t status = vob_obj_get_type(vobh, element, &type);
        if (status == TBS_ST_OK) status = vob_obj_get_name(vobh, type, sizeof name, name);
        if (status != TBS_ST_OK) return status;
        // A rule with an element-type filter but no type name never applies.
        if (r.eltype_name == nullptr || std::strcmp(name, r.eltype_name) != 0) return TBS_ST_OK;
    }
    switch (r.u.element.sel_kind) {
    case CFS_SEL_VERSION: {
        const tbs_status_t status = look_up_version(r, vobh, element, time, applied, result);
        if (status != TBS_ST_OK) return status;
        break;
    }
    case CFS_SEL_CHECKEDOUT:
        // Frozen evaluation never selects checkouts, so the rule does not apply.
        if (frozen) return TBS_ST_OK;
        // A parsed spec carries the empty argument; anything else was not built here.
        if (r.u.element.sel_arg != nullptr && r.u.element.sel_arg[0] != '\0') return internal_error(__LINE__);
        // A directory resolves to its checked-out version in this view. A file relies on the
        // caller's checked_out flag and reports CHECKED_OUT without a version.
        if (directory) {
            tbs_dbid_t version = 0;
            const tbs_status_t status = checkout_in_view(spec, vobh, element, version);
            if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
            if (status != TBS_ST_OK) return status;
            result.kind = CFS_EVAL_VERSION;
            result.version = version;
        } else {
            if (!checked_out) return TBS_ST_OK;
            result.kind = CFS_EVAL_CHECKED_OUT;
        }
        result.checked_out = 1;
        applied = true;
        break;
    case CFS_SEL_CONFIG: {
        if (r.bucket_count == 0 || r.config_buckets == nullptr) return TBS_ST_OK;
        // The config records are hash chains keyed by path name. An entry counts only when both
        // its name and its VOB match.
        const cfs_config_obj_t *obj = r.config_buckets[cfs_build_string_hash(pname, r.bucket_count)];
        while (obj != nullptr && !(std::strcmp(obj->name, pname) == 0 && tbs_oid_eq(&obj->vob_oid, &vob))) {
            obj = obj->next;
        }
        if (obj == nullptr) return TBS_ST_OK;
        tbs_dbid_t version = 0;
        const tbs_status_t status = vob_obj_oid_to_dbid(vobh, &obj->version_oid, &version);
        if (status != TBS_ST_OK) return status;
        applied = true;
        result.kind = CFS_EVAL_VERSION;
        result.version = version;
        break;
    }
    // Once matched, these selectors always apply. They end the search with no version selected.
    case CFS_SEL_NONE:
    case CFS_SEL_ERROR:
        applied = true;
        result.kind = r.u.element.sel_kind == CFS_SEL_NONE ? CFS_EVAL_NONE : CFS_EVAL_ERROR;
        break;
    default: return internal_error(__LINE__);
    }
    // The rule's options reach the result only when it applied. mkbranch is 1 only for a non-empty
    // branch type.
    if (applied) {
        result.nocheckout = r.nocheckout;
        result.pfl = r.pfl;
        result.mkbranch = r.branch_type != nullptr && r.branch_type[0] != '\0' ? 1 : 0;
    }
    return TBS_ST_OK;
}

tbs_status_t evaluate(cfs_t *spec, unsigned int number, vob_vob_h_t vobh, const tbs_oid_t *vob_oid, const char *pname,
                      tbs_dbid_t element, vob_mtype_t mtype, bool frozen, int checked_out, int64_t time, int *applied,
                      cfs_eval_result_t *result) {
    // Outputs are cleared before the arguments are checked, so callers see zeroed results even
    // when the check fails.
    if (result != nullptr) std::memset(result, 0, sizeof *result);
    if (applied != nullptr) *applied = 0;
    if (spec == nullptr || result == nullptr || applied == nullptr || number == 0 || number > spec->rule_count ||
        spec->rules[number] == nullptr) {
        return internal_error(__LINE__);
    }
    cfs_rule_t &r = *spec->rules[number];
    // Non-element rules never apply here and return success.
    if (r.kind != CFS_RULE_ELEMENT) return TBS_ST_OK;
    const tbs_oid_t vob = vob_oid != nullptr ? *vob_oid : TBS_OID_NULL;
    const char *path = pname != nullptr ? pname : "";
    char vob_text[TBS_ID_STR_SIZE];
    bool matched = false;
    tbs_status_t status = test_pattern(spec, r, vob, path, matched);
    if (status != TBS_ST_OK) return status;
    trace(matched ? "\"%s %s\": match rule %d\n" : "\"%s %s\": no match rule %d\n", tbs_oid_to_str(&vob, vob_text),
          path, static_cast<int>(number));
    // With element 0 the pattern is still tested, so it is compiled and traced, but nothing is
    // selected.
    if (!matched || element == 0) return TBS_ST_OK;
    bool done = false;
    status = select_version(spec, r, vobh, vob, path, element, mtype, frozen, checked_out, time, done, *result);
    if (status != TBS_ST_OK) return status;
    if (done) {
        *applied = 1;
        trace("applied rule %d\n", static_cast<int>(number));
    }
    return TBS_ST_OK;
}

}  // namespace

// Normal evaluation. The unnamed int argument is ignored.
extern "C" tbs_status_t cfs_eval_rule(cfs_t *spec, unsigned int rule_number, vob_vob_h_t vobh, const tbs_oid_t *vob_oid,
                                      const char *pname, tbs_dbid_t element, vob_mtype_t mtype, int, int checked_out,
                                      int64_t time, int *applied, cfs_eval_result_t *result) {
    return evaluate(spec, rule_number, vobh, vob_oid, pname, element, mtype, false, checked_out, time, applied, result);
}

// Frozen evaluation. It differs from cfs_eval_rule only in that checkedout rules are skipped.
extern "C" tbs_status_t cfs_frz_eval_rule(cfs_t *spec, unsigned int rule_number, vob_vob_h_t vobh,
                                          const tbs_oid_t *vob_oid, const char *pname, tbs_dbid_t element,
                                          vob_mtype_t mtype, int, int checked_out, int64_t time, int *applied,
                                          cfs_eval_result_t *result) {
    return evaluate(spec, rule_number, vobh, vob_oid, pname, element, mtype, true, checked_out, time, applied, result);
}

// Rebuilds a result from a rule index recorded earlier and the version already chosen. It does not
// select again, so no pattern or selector is evaluated.
extern "C" tbs_status_t cfs_frz_matched_rule_ref_info(const cfs_t *spec, int index, vob_vob_h_t vobh,
                                                      tbs_dbid_t element, vob_mtype_t mtype, tbs_dbid_t version, int,
                                                      int checked_out_here, int *out_index, cfs_eval_result_t *result) {
    if (result != nullptr) std::memset(result, 0, sizeof *result);
    if (spec == nullptr || result == nullptr || out_index == nullptr) return internal_error(__LINE__);
    *out_index = index;
    // 0 and CFS_RULE_INDEX_UNAVAILABLE stand for element rules without options and with -nocheckout.
    cfs_rule_t standing_in{};
    standing_in.kind = CFS_RULE_ELEMENT;
    standing_in.nocheckout = index == CFS_RULE_INDEX_UNAVAILABLE ? 1 : 0;
    const cfs_rule_t *r = &standing_in;
    // Any other index must name an existing rule in 1..rule_count.
    if (index != 0 && index != CFS_RULE_INDEX_UNAVAILABLE) {
        if (index < 0 || static_cast<unsigned int>(index) > spec->rule_count || spec->rules[index] == nullptr) {
            return internal_error(__LINE__);
        }
        r = spec->rules[index];
    }
    if (mtype == VOB_MTYPE_SYMLINK) {
        result->kind = CFS_EVAL_VERSION;
        result->version = version;
        return TBS_ST_OK;
    }
    if (mtype != VOB_MTYPE_DIR_ELEM && mtype != VOB_MTYPE_FILE_ELEM) return TBS_ST_OK;
    const bool directory = mtype == VOB_MTYPE_DIR_ELEM;
    if (r->kind != CFS_RULE_ELEMENT) {
        internal_error(__LINE__);
        return TBS_ST_OK;
    }
    result->kind = CFS_EVAL_VERSION;
    result->version = version;
    // The checkout is looked up when the caller reports one here, and always for directories. When
    // none is found, the recorded version is kept.
    if (checked_out_here || directory) {
        tbs_dbid_t checked_out = 0;
        const tbs_status_t status = checkout_in_view(spec, vobh, element, checked_out);
        if (status == TBS_ST_OK) {
            result->checked_out = 1;
            if (directory) {
                result->version = checked_out;
            } else {
                result->kind = CFS_EVAL_CHECKED_OUT;
            }
        } else if (status != TBS_ST_NOT_FOUND) {
            return status;
        }
    }
    result->nocheckout = r->nocheckout;
    result->pfl = r->pfl;
    result->mkbranch = r->branch_type != nullptr && r->branch_type[0] != '\0' ? 1 : 0;
    // Reports CFS_RULE_INDEX_CHECKOUT in place of the given index whenever the result is a
    // checkout.
    if (result->checked_out) *out_index = CFS_RULE_INDEX_CHECKOUT;
    return TBS_ST_OK;
}

extern "C" tbs_status_t cfs_next_rule(const cfs_t *spec, unsigned int *cursor, unsigned int *rule_number, int *kind,
                                      unsigned int *match_class) {
    if (spec == nullptr || cursor == nullptr || rule_number == nullptr || kind == nullptr || match_class == nullptr) {
        return internal_error(__LINE__);
    }
    // Visits every rule except scope rules, which cfs_next_scope_rule walks separately.
    const unsigned int next = next_rule(spec, *cursor, [](const cfs_rule_t &r) { return r.kind != CFS_RULE_SCOPE; });
    *cursor = next;
    *rule_number = next;
    if (next == 0) {
        *kind = 0;
        return TBS_ST_OK;
    }
    const cfs_rule_t &r = *spec->rules[next];
    *kind = r.kind;
    *match_class = 0;
    if (!known_kind(r.kind)) return internal_error(__LINE__);
    if (r.kind != CFS_RULE_ELEMENT) return TBS_ST_OK;
    const int sel = r.u.element.sel_kind;
    const char *relative = r.rel_pattern != nullptr ? r.rel_pattern : "";
    // True when the pattern matches all elements: "...", or an unanchored "*".
    const bool every = std::strcmp(relative, "...") == 0 ||
                       (std::strcmp(relative, "*") == 0 && tbs_oid_eq(&r.vob_anchor, &TBS_OID_NULL));
    // SELECTIVE marks rules whose outcome depends on the element. For example, "..." with a
    // version selector gives only VERSION, while "*.c" gives SELECTIVE|VERSION, and any -config
    // rule is selective.
    if (!every || sel == CFS_SEL_CONFIG) *match_class |= CFS_MATCH_SELECTIVE;
    switch (sel) {
    case CFS_SEL_VERSION:
    case CFS_SEL_NONE:
    case CFS_SEL_ERROR: *match_class |= CFS_MATCH_VERSION; break;
    case CFS_SEL_CHECKEDOUT: *match_class |= CFS_MATCH_CHECKEDOUT; break;
    case CFS_SEL_CONFIG: break;
    default: return internal_error(__LINE__);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t cfs_next_scope_rule(const cfs_t *spec, unsigned int *cursor, unsigned int *rule_number,
                                            cfs_list_t **load_paths) {
    if (spec == nullptr || cursor == nullptr || rule_number == nullptr || load_paths == nullptr) {
        return internal_error(__LINE__);
    }
    const unsigned int next = next_rule(spec, *cursor, [](const cfs_rule_t &r) { return r.kind == CFS_RULE_SCOPE; });
    *cursor = next;
    *rule_number = next;
    *load_paths = next != 0 ? spec->rules[next]->u.scope.paths : nullptr;
    return TBS_ST_OK;
}

extern "C" tbs_status_t cfs_cursor_close(unsigned int *cursor) {
    // A cursor holds no resources, so closing only resets it to the start.
    if (cursor != nullptr) *cursor = 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t cfs_rule_info(const cfs_t *spec, unsigned int rule_number, cfs_rule_info_t *info) {
    if (spec == nullptr || info == nullptr || rule_number == 0 || rule_number > spec->rule_count ||
        spec->rules[rule_number] == nullptr) {
        return internal_error(__LINE__);
    }
    std::memset(info, 0, sizeof *info);
    const cfs_rule_t &r = *spec->rules[rule_number];
    info->kind = r.kind;
    if (r.kind == CFS_RULE_ELEMENT) {
        info->nocheckout = r.nocheckout;
        info->pfl = r.pfl;
        info->own_mkbranch = r.own_mkbranch;
        // A branch type that does not fit the fixed buffer is reported as an internal error.
        if (r.branch_type != nullptr &&
            strutl_cpy_buf(sizeof info->branch_type, info->branch_type, r.branch_type) != 0) {
            return internal_error(__LINE__);
        }
        return TBS_ST_OK;
    }
    return known_kind(r.kind) ? TBS_ST_OK : internal_error(__LINE__);
}

extern "C" tbs_status_t cfs_get_identity(const cfs_t *spec, size_t kind_size, char *kind, size_t id_size, char *id,
                                         int32_t *version) {
    if (spec == nullptr) return internal_error(__LINE__);
    // Uses the first identity rule in rule order.
    const unsigned int found = next_rule(spec, 0, [](const cfs_rule_t &r) { return r.kind == CFS_RULE_IDENTITY; });
    if (found == 0) return TBS_ST_NOT_FOUND;
    const auto &identity = spec->rules[found]->u.identity;
    // A size of 0 skips that field, and a null buffer is then allowed.
    if (kind_size != 0 && (kind == nullptr || strutl_cpy_buf(kind_size, kind, identity.kind_text) != 0)) {
        return internal_error(__LINE__);
    }
    if (id_size != 0 && (id == nullptr || strutl_cpy_buf(id_size, id, identity.id_text) != 0)) {
        return internal_error(__LINE__);
    }
    if (version != nullptr) *version = identity.version;
    return TBS_ST_OK;
}
