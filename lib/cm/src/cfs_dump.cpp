// A compiled spec shown as text: one rule back in config-spec syntax, or every rule with its
// resolved details.
#include <cinttypes>
#include <cstring>
#include <string>

#include "cfs_int.h"
#include "kssvclib/date.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

// Composed rules longer than this do not fit the dump's line.
constexpr size_t kDumpLine = 2146;

// Logs an internal error naming this source file and the caller's line, then always returns
// TBS_ST_FAILED.
tbs_status_t internal_error(int line) {
    tbs_log_int_error("cm", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, __FILE__, line, 0);
    return TBS_ST_FAILED;
}

// A catalog text formatted with its arguments.
template <class... Args>
std::string cfs_text(int index, Args... args) {
    // Two passes: the first call, with a null buffer, only measures. The string then gets one
    // extra byte for the terminator, which the resize drops. A zero or negative length gives an
    // empty string, and Parts::add ignores empty strings.
    const int length = imsg_snprintf(nullptr, 0, _cfs_cm_msg_table_adr(), index, args...);
    if (length <= 0) return {};
    std::string out(static_cast<size_t>(length) + 1, '\0');
    imsg_snprintf(out.data(), out.size(), _cfs_cm_msg_table_adr(), index, args...);
    out.resize(static_cast<size_t>(length));
    return out;
}

// Maps a rule kind to the catalog index of the keyword that starts the rule's text. Any kind not
// listed gives -1, which format rejects.
int kind_word(int kind) {
    switch (kind) {
    case CFS_RULE_NONE: return 13;
    case CFS_RULE_ELEMENT: return 14;
    case CFS_RULE_TIME: return 20;
    case CFS_RULE_END_TIME: return 16;
    case CFS_RULE_MKBRANCH: return 49;
    case CFS_RULE_END_MKBRANCH: return 17;
    case CFS_RULE_SCOPE: return 58;
    case CFS_RULE_IDENTITY: return 69;
    case CFS_RULE_PFL: return 70;
    case CFS_RULE_END_PFL: return 71;
    default: return -1;
    }
}

// CFS_SEL_VERSION adds no word, so the selector argument alone is the text. An unlisted selector
// kind is shown through catalog text 27 with its number. The argument follows the word after one
// blank.
std::string selector_text(const cfs_rule_t &r) {
    const int sel = r.u.element.sel_kind;
    std::string word;
    switch (sel) {
    case 0: word = cfs_text(22); break;
    case CFS_SEL_VERSION: break;
    case CFS_SEL_CHECKEDOUT: word = cfs_text(23); break;
    case CFS_SEL_CONFIG: word = cfs_text(24); break;
    case CFS_SEL_NONE: word = cfs_text(25); break;
    case CFS_SEL_ERROR: word = cfs_text(26); break;
    default: word = cfs_text(27, static_cast<long>(sel)); break;
    }
    const char *argument = r.u.element.sel_arg;
    if (argument != nullptr && argument[0] != '\0') {
        if (!word.empty()) word += ' ';
        word += argument;
    }
    return word;
}

// Parts joined by single blanks.
class Parts {
public:
    // Empty parts are dropped, so there are never two blanks in a row and no blank at the start.
    void add(const std::string &part) {
        if (part.empty()) return;
        if (!text_.empty()) text_ += ' ';
        text_ += part;
    }
    // A null C string adds nothing.
    void add(const char *part) {
        if (part != nullptr) add(std::string(part));
    }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

// The rule in config-spec syntax; false for a rule of no known kind.
bool format(const cfs_rule_t &r, bool brief, std::string &out) {
    const int word = kind_word(r.kind);
    // CFS_RULE_NONE has a catalog word but is still refused.
    if (word < 0 || r.kind == CFS_RULE_NONE) return false;
    Parts parts;
    // Brief output drops the kind keyword and, for element rules, the file, directory and eltype
    // options and the pattern, keeping the selector and the options that follow it.
    if (!brief) parts.add(cfs_text(word));
    switch (r.kind) {
    case CFS_RULE_ELEMENT:
        if (!brief) {
            if (r.file) parts.add(cfs_text(28));
            if (r.directory) parts.add(cfs_text(29));
            if (r.eltype) parts.add(cfs_text(30, r.eltype_name != nullptr ? r.eltype_name : ""));
            parts.add(r.pattern);
        }
        parts.add(selector_text(r));
        if (r.nocheckout) parts.add(cfs_text(31));
        if (r.branch_type != nullptr && r.branch_type[0] != '\0') {
            // The branch type is wrapped in catalog text 32 or 55, depending on whether the rule
            // has its own mkbranch.
            parts.add(cfs_text(r.own_mkbranch ? 32 : 55, r.branch_type));
        }
        if (r.ci) parts.add(cfs_text(44));
        // Time text written in the rule is preferred over formatting the stored time; a time of 0
        // means no time is shown.
        if (r.own_time_text != nullptr) {
            parts.add(cfs_text(57, r.own_time_text));
        } else if (r.u.element.time != 0) {
            char date[DATE_FMT_TOKEN_DATE_TIME_SIZE];
            parts.add(cfs_text(56, date_fmt_token_date_time(r.u.element.time, date)));
        }
        if (r.select) parts.add(cfs_text(43, r.select_pattern != nullptr ? r.select_pattern : ""));
        break;
    case CFS_RULE_TIME:
    // Both time kinds print only the text they store after the keyword.
    case CFS_RULE_END_TIME: parts.add(r.u.time.text); break;
    case CFS_RULE_MKBRANCH:
        parts.add(r.u.mkbranch.branch_type);
        if (r.u.mkbranch.override) parts.add(cfs_text(50));
        break;
    case CFS_RULE_END_MKBRANCH: parts.add(r.u.mkbranch.branch_type); break;
    case CFS_RULE_SCOPE:
        if (r.u.scope.nocopy) parts.add(cfs_text(59));
        if (r.u.scope.paths != nullptr) {
            for (const cfs_list_node_t *node = r.u.scope.paths->head; node != nullptr; node = node->next) {
                parts.add(static_cast<const char *>(node->item));
            }
        }
        break;
    case CFS_RULE_IDENTITY:
        parts.add(r.u.identity.kind_text);
        parts.add(r.u.identity.id_text);
        parts.add(r.u.identity.version_text);
        break;
    default: break;
    }
    out = parts.text();
    return true;
}

// Prints a time line of the catalog ("time: %d\n") with the whole 64-bit time: the catalog's
// conversion takes an int, whose low half alone is wrong after January 2038. The labels hold
// no digit, so the one formatted for 0 is replaced.
void print_time(int index, int64_t time) {
    // Example: when the catalog line formats as "time: 0\n" and the time is 5000000000, the last
    // '0' is replaced, giving "time: 5000000000\n". The searching starts from the end so that a
    // digit of the line's own text cannot be hit first.
    std::string line = cfs_text(index, 0);
    const size_t zero = line.rfind('0');
    if (zero != std::string::npos) line.replace(zero, 1, std::to_string(time));
    imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, line.c_str());
}

// The caller has already checked number with valid_rule, so the rule pointer is not null.
tbs_status_t dump_rule(const cfs_t *spec, unsigned int number) {
    const cfs_rule_t &r = *spec->rules[number];
    std::string text;
    // Text that fails to format, or that reaches kDumpLine characters, is rejected before any line
    // of this rule is printed.
    if (!format(r, false, text) || text.size() >= kDumpLine) return internal_error(__LINE__);
    const imsg_msg_table_t *cfs = _cfs_cm_msg_table_adr();
    imsg_print(IMSG_PLAIN, cfs, 36, static_cast<int>(number));
    imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT_LINE, text.c_str());
    char anchor[TBS_ID_STR_SIZE];
    // Prints the anchor oid, the relative pattern (or "" when it is null), the offset, and "wild"
    // or "-".
    imsg_print(IMSG_PLAIN, cfs, 37, tbs_oid_to_str(&r.vob_anchor, anchor),
               r.rel_pattern != nullptr ? r.rel_pattern : "", static_cast<int>(r.rel_offset), r.wild ? "wild" : "-");
    switch (r.kind) {
    case CFS_RULE_ELEMENT:
        if (r.u.element.time != 0) print_time(r.own_time_text != nullptr ? 38 : 51, r.u.element.time);
        // The branch line is printed only when the rule has no mkbranch of its own and has a
        // non-empty branch type.
        if (!r.own_mkbranch && r.branch_type != nullptr && r.branch_type[0] != '\0') {
            imsg_print(IMSG_PLAIN, cfs, 52, r.branch_type);
        }
        break;
    case CFS_RULE_TIME: print_time(38, r.u.time.time); break;
    case CFS_RULE_SCOPE:
        if (r.u.scope.nocopy) imsg_print(IMSG_PLAIN, cfs, 60);
        // The path header and the closing line end are printed only when the list has at least one
        // entry.
        if (r.u.scope.paths != nullptr && r.u.scope.paths->count > 0) {
            imsg_print(IMSG_PLAIN, cfs, 61);
            for (const cfs_list_node_t *node = r.u.scope.paths->head; node != nullptr; node = node->next) {
                imsg_print(IMSG_PLAIN, cfs, 62, static_cast<const char *>(node->item));
            }
            imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
        }
        break;
    case CFS_RULE_IDENTITY:
        imsg_print(IMSG_PLAIN, cfs, 74, r.u.identity.kind_text, r.u.identity.id_text,
                   static_cast<int>(r.u.identity.version));
        break;
    default: break;
    }
    return TBS_ST_OK;
}

// Rules are numbered from 1 to rule_count, so index 0 is refused. Taking a long means a negative
// int index is refused too, instead of wrapping to a large unsigned value.
bool valid_rule(const cfs_t *spec, long index) {
    return spec != nullptr && index > 0 && static_cast<unsigned long>(index) <= spec->rule_count &&
           spec->rules[index] != nullptr;
}

}  // namespace

extern "C" tbs_status_t cfs_format_rule(const cfs_t *spec, int index, int link, int brief, size_t size, char *buffer) {
    if (spec == nullptr || buffer == nullptr) return internal_error(__LINE__);
    // The two special indices have no rule entry and are answered with catalog text alone. Only
    // here does a buffer that is too small give TBS_ST_NAME_TOO_LONG; for real rules the same
    // overflow is logged as an internal error.
    if (index == CFS_RULE_INDEX_UNAVAILABLE || index == CFS_RULE_INDEX_CHECKOUT) {
        const std::string text = cfs_text(index == CFS_RULE_INDEX_UNAVAILABLE ? 63 : 23);
        return strutl_cpy_buf(size, buffer, text.c_str()) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
    }
    if (!valid_rule(spec, index)) return internal_error(__LINE__);
    const cfs_rule_t *r = spec->rules[index];
    // With link set, the linked rule is formatted in place of this one; the link is followed only
    // one step.
    if (link && r->link != nullptr) r = r->link;
    std::string text;
    if (!format(*r, brief != 0, text) || strutl_cpy_buf(size, buffer, text.c_str()) != 0) {
        return internal_error(__LINE__);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t cfs_dump_rule(const cfs_t *spec, unsigned int rule_number) {
    // rule_number widens to long, so every unsigned value keeps its value when range-checked.
    if (!valid_rule(spec, rule_number)) return internal_error(__LINE__);
    return dump_rule(spec, rule_number);
}

// Prints a header, then each rule preceded by a line end. It stops at the first null rule or
// failing dump, after the earlier rules have already been printed.
extern "C" tbs_status_t cfs_dump(const cfs_t *spec) {
    if (spec == nullptr) return internal_error(__LINE__);
    const imsg_msg_table_t *cfs = _cfs_cm_msg_table_adr();
    char view[TBS_ID_STR_SIZE];
    // The low 32 bits of the area's handle.
    imsg_print(IMSG_PLAIN, cfs, 33, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(spec->area)));
    imsg_print(IMSG_PLAIN, cfs, 34, tbs_uuid_to_str(&spec->view_uuid, view));
    imsg_print(IMSG_PLAIN, cfs, 35, static_cast<int>(spec->rule_count));
    for (unsigned int i = 1; i <= spec->rule_count; ++i) {
        imsg_print(IMSG_PLAIN, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
        if (spec->rules[i] == nullptr) return internal_error(__LINE__);
        const tbs_status_t status = dump_rule(spec, i);
        if (status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}
