// Walking a compiled spec's rules and reading their options.
#include <cstring>

#include "cfs_int.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

constexpr const char *kTag = "cm";

tbs_status_t internal_error(int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, line, 0);
    return TBS_ST_FAILED;
}

bool known_kind(int kind) {
    return kind == CFS_RULE_ELEMENT || (kind >= CFS_RULE_TIME && kind <= CFS_RULE_END_PFL);
}

// The next rule after *cursor for which wanted holds; 0 when none is left.
template <class Wanted>
unsigned int next_rule(const cfs_t *spec, unsigned int cursor, Wanted wanted) {
    for (unsigned int i = cursor + 1; i <= spec->rule_count; ++i) {
        if (spec->rules[i] != nullptr && wanted(*spec->rules[i])) return i;
    }
    return 0;
}

}  // namespace

extern "C" tbs_status_t cfs_next_rule(const cfs_t *spec, unsigned int *cursor, unsigned int *rule_number, int *kind,
                                      unsigned int *match_class) {
    if (spec == nullptr || cursor == nullptr || rule_number == nullptr || kind == nullptr || match_class == nullptr) {
        return internal_error(__LINE__);
    }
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
    const bool every = std::strcmp(relative, "...") == 0 ||
                       (std::strcmp(relative, "*") == 0 && tbs_oid_eq(&r.vob_anchor, &TBS_OID_NULL));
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
        if (r.branch_type != nullptr && strutl_cpy_buf(sizeof info->branch_type, info->branch_type, r.branch_type) != 0) {
            return internal_error(__LINE__);
        }
        return TBS_ST_OK;
    }
    return known_kind(r.kind) ? TBS_ST_OK : internal_error(__LINE__);
}

extern "C" tbs_status_t cfs_get_identity(const cfs_t *spec, size_t kind_size, char *kind, size_t id_size, char *id,
                                         int32_t *version) {
    if (spec == nullptr) return internal_error(__LINE__);
    const unsigned int found = next_rule(spec, 0, [](const cfs_rule_t &r) { return r.kind == CFS_RULE_IDENTITY; });
    if (found == 0) return TBS_ST_NOT_FOUND;
    const auto &identity = spec->rules[found]->u.identity;
    if (kind_size != 0 && (kind == nullptr || strutl_cpy_buf(kind_size, kind, identity.kind_text) != 0)) {
        return internal_error(__LINE__);
    }
    if (id_size != 0 && (id == nullptr || strutl_cpy_buf(id_size, id, identity.id_text) != 0)) {
        return internal_error(__LINE__);
    }
    if (version != nullptr) *version = identity.version;
    return TBS_ST_OK;
}
