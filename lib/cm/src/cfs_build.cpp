// Builders of compiled config specs and their rules.
#include "cm/cfs_build.h"

#include <cstring>
#include <new>

#include "cfs_int.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"

namespace {

constexpr const char *kTag = "cm";

// Set by cfs_build_init and read by every builder in this file. Rules, config objects and strings
// built with in_spec go in the spec area. Selectors, options and lists not built with in_spec go
// in the temp area. g_from_text turns on slash conversion in cfs_build_elem_rule.
stg_area_t g_spec_area = STG_AREA_NULL;
stg_area_t g_temp_area = STG_AREA_NULL;
bool g_from_text = false;

// A zero-filled record in area; null (logged) when memory runs out.
template <class T>
T *zeroed(stg_area_t area) {
    // Zero-fills the block so that every flag, count and pointer in the record starts at zero or
    // null.
    void *block = stg_alloc(area, sizeof(T));
    if (block == nullptr) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return nullptr;
    }
    std::memset(block, 0, sizeof(T));
    return static_cast<T *>(block);
}

// Every rule lives in the spec area. vob_anchor is set to TBS_OID_NULL explicitly rather than left
// to the zero fill.
cfs_rule_t *new_rule(cfs_rule_kind kind) {
    cfs_rule_t *rule = zeroed<cfs_rule_t>(g_spec_area);
    if (rule != nullptr) {
        rule->kind = kind;
        rule->vob_anchor = TBS_OID_NULL;
    }
    return rule;
}

// Logs an internal error for bad arguments or an unknown code. line is the caller's __LINE__, so
// the log points at the rejecting check.
void log_bad_code(int line) {
    tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, line, 0);
}

// text with "\" turned into "/" before the first stop character (none: 0), copied into the
// spec area when it changes. Null when memory runs out.
char *with_slashes(char *text, char stop) {
    // With stop '{' and text "a\b{c\d}", limit is 3 and the result is "a/b{c\d}": backslashes
    // after the stop are kept. With stop '\0', or a stop that is absent, the whole text is
    // converted. With no backslash before limit, the same pointer comes back and nothing is
    // copied.
    const char *end = stop != '\0' ? std::strchr(text, stop) : nullptr;
    const size_t limit = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
    if (std::memchr(text, '\\', limit) == nullptr) {
        return text;
    }
    // The copy goes into the spec area, so the caller's text is never written to.
    char *copy = cfs_build_string(1, text, 0);
    if (copy == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < limit; ++i) {
        if (copy[i] == '\\') copy[i] = '/';
    }
    return copy;
}

void report_duplicate(int message) {
    cfs_parse_pos *pos = cfs_current_parse_pos;
    imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), message, pos != nullptr ? pos->line : 0,
               pos != nullptr && pos->file != nullptr ? pos->file : "");
    if (pos != nullptr) {
        pos->error_count += 1;
    }
}

// Visits the items of an optional list in order, and does nothing for a null list. Each item is
// read as a cfs_build_opt_t.
template <class F>
void for_each_opt(const cfs_list_t *list, F &&apply) {
    if (list == nullptr) {
        return;
    }
    for (const cfs_list_node_t *node = list->head; node != nullptr; node = node->next) {
        apply(*static_cast<const cfs_build_opt_t *>(node->item));
    }
}

}  // namespace

// Set outside this file. Here it is read only by report_duplicate, to place its messages.
cfs_parse_pos *cfs_current_parse_pos = nullptr;

// cfs_build_init clears this flag, so it has to be set after each init that should convert
// backslashes.
void cfs_build_set_from_text(bool from_text) { g_from_text = from_text; }

// The catch keeps an out-of-memory report from throwing through the noexcept C entry points and
// through decode_compiled's own bad_alloc handler.
void cfs_log_no_memory(const char *source, int line) noexcept {
    // The report needs memory of its own: with none left it is lost.
    try {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, source, line, 0);
    } catch (const std::bad_alloc &) {
    }
}

// Installs the areas used by the builder calls that follow and clears the from-text flag. Passing
// STG_AREA_NULL, as decode_compiled does when it finishes, detaches the builders from areas about
// to be deleted.
extern "C" stg_area_t cfs_build_init(stg_area_t spec_area, stg_area_t temp_area) {
    g_spec_area = spec_area;
    g_temp_area = temp_area;
    g_from_text = false;
    return spec_area;
}

// The spec remembers its area, so cfs_free can release the spec and everything built in that area
// by deleting it. A null view gives the null UUID.
extern "C" cfs_t *cfs_build_cfs(const tbs_uuid_t *view_uuid) {
    cfs_t *spec = zeroed<cfs_t>(g_spec_area);
    if (spec != nullptr) {
        spec->area = g_spec_area;
        spec->view_uuid = view_uuid != nullptr ? *view_uuid : TBS_UUID_NULL;
    }
    return spec;
}

// Builds a table indexed by rule number from 1, so slot 0 stays null and there are rule_count + 1
// slots. The first rule_count rules of rule_list are numbered 1, 2 and so on; extra rules are left
// unnumbered. If the list is short, say 2 rules for rule_count 3, rules[3] stays null while
// rule_count is still 3.
extern "C" tbs_status_t cfs_build_rules(cfs_t *spec, unsigned int rule_count) {
    if (spec == nullptr) {
        log_bad_code(__LINE__);
        return TBS_ST_INVALID_ARG;
    }
    const size_t slots = static_cast<size_t>(rule_count) + 1;
    auto **rules = static_cast<cfs_rule_t **>(stg_alloc(spec->area, slots * sizeof(cfs_rule_t *)));
    if (rules == nullptr) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return TBS_ST_NO_MEMORY;
    }
    std::memset(rules, 0, slots * sizeof(cfs_rule_t *));
    unsigned int number = 0;
    if (spec->rule_list != nullptr) {
        for (cfs_list_node_t *node = spec->rule_list->head; node != nullptr && number < rule_count;
             node = node->next) {
            auto *rule = static_cast<cfs_rule_t *>(node->item);
            rule->rule_number = ++number;
            rules[number] = rule;
        }
    }
    spec->rules = rules;
    spec->rule_count = rule_count;
    return TBS_ST_OK;
}

// pattern and the selector argument are stored by pointer, not copied, unless slash conversion
// made a copy. rel_pattern starts equal to pattern. A duplicate mkbranch or time option is
// reported and the first one kept. Unknown kind or option codes are logged, and the rule is still
// returned.
extern "C" cfs_rule_t *cfs_build_elem_rule(char *pattern, const cfs_build_sel_t *sel, const cfs_list_t *kinds,
                                           const cfs_list_t *options) {
    if (pattern == nullptr || sel == nullptr) {
        log_bad_code(__LINE__);
        return nullptr;
    }
    char *argument = sel->arg;
    if (g_from_text) {
        pattern = with_slashes(pattern, '\0');
        if (pattern == nullptr) {
            return nullptr;
        }
        // Only a version selector's argument is converted, and only up to '{'. Text from the brace
        // on is kept as written.
        if (sel->kind == CFS_SEL_VERSION && argument != nullptr) {
            argument = with_slashes(argument, '{');
            if (argument == nullptr) {
                return nullptr;
            }
        }
    }
    cfs_rule_t *rule = new_rule(CFS_RULE_ELEMENT);
    if (rule == nullptr) {
        return nullptr;
    }
    rule->pattern = pattern;
    rule->rel_pattern = pattern;
    rule->u.element.sel_kind = sel->kind;
    rule->u.element.sel_arg = argument;

    for_each_opt(kinds, [&](const cfs_build_opt_t &kind) {
        switch (kind.code) {
        case CFS_KIND_FILE:
            rule->file = 1;
            break;
        case CFS_KIND_DIRECTORY:
            rule->directory = 1;
            break;
        case CFS_KIND_ELTYPE:
            rule->eltype = 1;
            rule->eltype_name = kind.arg;
            break;
        default:
            log_bad_code(__LINE__);
            break;
        }
    });
    // A separate flag rather than own_time_text, so a second time option is caught even when the
    // first one carried a null argument.
    bool time_seen = false;
    for_each_opt(options, [&](const cfs_build_opt_t &option) {
        switch (option.code) {
        case CFS_OPT_MKBRANCH:
            // The rule's own flag marks the first mkbranch option, so a repeat keeps the first
            // branch type.
            if (rule->own_mkbranch) {
                report_duplicate(CFS_MSG_MULTIPLE_MKBRANCH);
                break;
            }
            rule->own_mkbranch = 1;
            rule->branch_type = option.arg;
            break;
        case CFS_OPT_NOCHECKOUT:
            rule->nocheckout = 1;
            break;
        case CFS_OPT_TIME:
            if (time_seen) {
                report_duplicate(CFS_MSG_MULTIPLE_TIME);
                break;
            }
            time_seen = true;
            rule->own_time_text = option.arg;
            break;
        case CFS_OPT_SELECT:
            rule->select = 1;
            rule->select_pattern = option.arg;
            break;
        case CFS_OPT_CI:
            rule->ci = 1;
            break;
        case CFS_OPT_PFL:
            rule->pfl = 1;
            break;
        default:
            log_bad_code(__LINE__);
            break;
        }
    });
    return rule;
}

extern "C" cfs_rule_t *cfs_build_time_rule(char *time_text) {
    cfs_rule_t *rule = new_rule(CFS_RULE_TIME);
    if (rule != nullptr) {
        rule->u.time.text = time_text;
    }
    return rule;
}

extern "C" cfs_rule_t *cfs_build_end_time_rule(char *time_text) {
    cfs_rule_t *rule = new_rule(CFS_RULE_END_TIME);
    if (rule != nullptr) {
        rule->u.time.text = time_text;
    }
    return rule;
}

// override is stored as exactly 0 or 1.
extern "C" cfs_rule_t *cfs_build_mkbranch_rule(char *branch_type, tbs_boolean_t override) {
    cfs_rule_t *rule = new_rule(CFS_RULE_MKBRANCH);
    if (rule != nullptr) {
        rule->u.mkbranch.branch_type = branch_type;
        rule->u.mkbranch.override = override ? 1 : 0;
    }
    return rule;
}

extern "C" cfs_rule_t *cfs_build_end_mkbranch_rule(char *branch_type) {
    cfs_rule_t *rule = new_rule(CFS_RULE_END_MKBRANCH);
    if (rule != nullptr) {
        rule->u.mkbranch.branch_type = branch_type;
    }
    return rule;
}

extern "C" cfs_rule_t *cfs_build_scope_rule(cfs_list_t *load_paths, tbs_boolean_t nocopy) {
    cfs_rule_t *rule = new_rule(CFS_RULE_SCOPE);
    if (rule != nullptr) {
        rule->u.scope.paths = load_paths;
        rule->u.scope.nocopy = nocopy ? 1 : 0;
    }
    return rule;
}

// version starts at 0, and cfs_build_identity_rule never sets it. The loader overwrites it after
// building.
extern "C" cfs_rule_t *cfs_build_identity_rule(char *kind_text, char *id_text, char *version_text) {
    cfs_rule_t *rule = new_rule(CFS_RULE_IDENTITY);
    if (rule != nullptr) {
        rule->u.identity.kind_text = kind_text;
        rule->u.identity.id_text = id_text;
        rule->u.identity.version_text = version_text;
        rule->u.identity.version = 0;
    }
    return rule;
}

extern "C" cfs_rule_t *cfs_build_pfl_rule(void) { return new_rule(CFS_RULE_PFL); }

extern "C" cfs_rule_t *cfs_build_end_pfl_rule(void) { return new_rule(CFS_RULE_END_PFL); }

// Selectors, like options, go in the temp area. A rule keeps only the kind and argument pointer,
// so it never points at the selector itself.
extern "C" cfs_build_sel_t *cfs_build_sel0(int kind) { return cfs_build_sel1(kind, nullptr); }

extern "C" cfs_build_sel_t *cfs_build_sel1(int kind, char *arg) {
    cfs_build_sel_t *sel = zeroed<cfs_build_sel_t>(g_temp_area);
    if (sel != nullptr) {
        sel->kind = kind;
        sel->arg = arg;
    }
    return sel;
}

// These option builders and the elem_opt variants below all build the same temp-area record.
extern "C" cfs_build_opt_t *cfs_build_opt0(int code) { return cfs_build_opt1(code, nullptr); }

extern "C" cfs_build_opt_t *cfs_build_opt1(int code, char *arg) {
    cfs_build_opt_t *opt = zeroed<cfs_build_opt_t>(g_temp_area);
    if (opt != nullptr) {
        opt->code = code;
        opt->arg = arg;
    }
    return opt;
}

extern "C" cfs_build_opt_t *cfs_build_elem_opt0(int code) { return cfs_build_opt1(code, nullptr); }

extern "C" cfs_build_opt_t *cfs_build_elem_opt1(int code, char *arg) { return cfs_build_opt1(code, arg); }

// Appends at the tail, so items stay in call order. A null item returns the list unchanged, even a
// null list. A new list takes the spec or temp area, and each later node comes from the list's own
// area whatever in_spec says then. A failed node allocation returns null, and an existing list is
// not altered.
extern "C" cfs_list_t *cfs_build_add_to_list(int in_spec, cfs_list_t *list, void *item) {
    if (item == nullptr) {
        return list;
    }
    if (list == nullptr) {
        list = zeroed<cfs_list_t>(in_spec ? g_spec_area : g_temp_area);
        if (list == nullptr) {
            return nullptr;
        }
        list->area = in_spec ? g_spec_area : g_temp_area;
    }
    cfs_list_node_t *node = zeroed<cfs_list_node_t>(list->area);
    if (node == nullptr) {
        return nullptr;
    }
    node->item = item;
    if (list->tail != nullptr) {
        list->tail->next = node;
    } else {
        list->head = node;
    }
    list->tail = node;
    list->count += 1;
    return list;
}

// quoted drops the first and last characters: "\"abc\"" of length 5 becomes "abc". A quoted text
// of one or two characters becomes "". The copy is always NUL-terminated.
extern "C" char *cfs_build_string(int in_spec, const char *text, int quoted) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = std::strlen(text);
    if (quoted) {
        length = length >= 2 ? length - 2 : 0;
        text = length > 0 ? text + 1 : "";
    }
    auto *copy = static_cast<char *>(stg_alloc(in_spec ? g_spec_area : g_temp_area, length + 1));
    if (copy == nullptr) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return nullptr;
    }
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Prepends, so config_objs holds objects in reverse order of the calls, with config_obj_count
// counting each one. name is copied into the spec area, and the OIDs are copied by value, with
// null giving TBS_OID_NULL.
extern "C" tbs_status_t cfs_build_config_obj(cfs_rule_t *rule, const char *name, const tbs_oid_t *vob_oid,
                                             const tbs_oid_t *version_oid) {
    if (rule == nullptr || name == nullptr) {
        log_bad_code(__LINE__);
        return TBS_ST_INVALID_ARG;
    }
    cfs_config_obj_t *obj = zeroed<cfs_config_obj_t>(g_spec_area);
    char *copy = obj != nullptr ? cfs_build_string(1, name, 0) : nullptr;
    if (copy == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    obj->name = copy;
    obj->vob_oid = vob_oid != nullptr ? *vob_oid : TBS_OID_NULL;
    obj->version_oid = version_oid != nullptr ? *version_oid : TBS_OID_NULL;
    obj->next = rule->config_objs;
    rule->config_objs = obj;
    rule->config_obj_count += 1;
    return TBS_ST_OK;
}

// The bucket count follows the object count: up to 5 gives 3, up to 21 gives 11, under 254 gives
// 127, and anything larger gives 511; for example 30 objects give 127. Each object is moved to the
// head of its bucket's chain. config_objs is left empty, while config_obj_count is unchanged.
extern "C" tbs_status_t cfs_build_config_ht(cfs_rule_t *rule) {
    if (rule == nullptr) {
        log_bad_code(__LINE__);
        return TBS_ST_INVALID_ARG;
    }
    const unsigned int count = rule->config_obj_count;
    const unsigned int buckets = count <= 5 ? 3 : count <= 21 ? 11 : count < 254 ? 127 : 511;
    auto **table = static_cast<cfs_config_obj_t **>(stg_alloc(g_spec_area, buckets * sizeof(cfs_config_obj_t *)));
    if (table == nullptr) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return TBS_ST_NO_MEMORY;
    }
    std::memset(table, 0, buckets * sizeof(cfs_config_obj_t *));
    for (cfs_config_obj_t *obj = rule->config_objs; obj != nullptr;) {
        cfs_config_obj_t *next = obj->next;
        const unsigned int bucket = cfs_build_string_hash(obj->name, buckets);
        obj->next = table[bucket];
        table[bucket] = obj;
        obj = next;
    }
    rule->config_objs = nullptr;
    rule->bucket_count = buckets;
    rule->config_buckets = table;
    return TBS_ST_OK;
}

// Rotates the hash left by 5 bits and adds each byte. For "ab": after 'a' the hash is 97, after
// 'b' it is 97*32+98 = 3202, and with 11 buckets that gives 3202 % 11 = 1. Zero buckets or a null
// text give 0.
extern "C" unsigned int cfs_build_string_hash(const char *text, unsigned int bucket_count) {
    if (bucket_count == 0 || text == nullptr) {
        return 0;
    }
    uint32_t hash = 0;
    for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(text); *byte != '\0'; ++byte) {
        hash = ((hash << 5) | (hash >> 27)) + *byte;
    }
    return hash % bucket_count;
}

// Nulls the caller's pointer, then deletes the spec's area, which holds the spec and everything
// built for it with in_spec. A null pointer, or one already set to null, is accepted and returns
// TBS_ST_OK.
extern "C" tbs_status_t cfs_free(cfs_t **spec) {
    if (spec == nullptr || *spec == nullptr) {
        return TBS_ST_OK;
    }
    stg_area_t area = (*spec)->area;
    *spec = nullptr;
    stg_delete_area(area);
    return TBS_ST_OK;
}
