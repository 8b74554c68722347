// The checks of a config-spec parse: VOB anchors, patterns, dates and identities are
// checked, and the nesting of time, mkbranch and pfl blocks is resolved into each rule.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cfs_int.h"
#include "kssvclib/date.h"
#include "kssvclib/strutl.h"
#include "kssvclib/wild.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "viewclilib/view_ws.h"
#include "vobstorlib/vob_utl_client.h"

// The view client calls this library: its snapshot test is found in the process when loaded.
extern "C" tbs_status_t view_ws_is_ws_uuid(const tbs_uuid_t *view_uuid, int *is_snapshot) __attribute__((weak));

namespace {

// The time and mkbranch stacks refuse a push only once they already hold more than this many
// rules, so 257 fit; the pfl depth, which starts at -1, stops when it reaches this value.
constexpr int kStackLimit = 256;       // deepest index of the block stacks
// A prefix of this length or longer is rejected before lookup; the tag buffer is one byte larger
// to hold its terminator.
constexpr size_t kPrefixMax = 256;     // a VOB-tag prefix is shorter
constexpr size_t kAnchorTextMax = 1024; // tag text and rest of a UUID anchor are shorter
// Measured by strcspn from the opening "[", so a pattern whose first "]" or "=" lies further in is
// not taken as a UUID anchor and falls back to path handling.
constexpr size_t kUuidEndMax = 51;     // the "]" or "=" after a UUID stands at this index or before
constexpr size_t kIdentityKindMax = 256;
constexpr size_t kIdentityIdMax = 2048;

// Both slash styles count, so "/vobs/x" and "\vobs\x" anchor alike.
bool is_separator(char c) { return c == '/' || c == '\\'; }

struct PrefixEntry {
    tbs_oid_t vob;
    std::string prefix;
};

// Visits rules in their stored order and keeps the open time, mkbranch and pfl blocks as state, so
// each element rule takes its time and branch type from the blocks open at the moment it is
// reached.
class SemanticPass {
public:
    explicit SemanticPass(cfs_t *spec) : spec_(spec) { prefixes_.reserve(20); }

    // Rules are stored from index 1 through rule_count, and null slots are skipped; the result is
    // the count of errors found.
    int run() {
        for (unsigned int i = 1; i <= spec_->rule_count; ++i) {
            cfs_rule_t *rule = spec_->rules[i];
            if (rule != nullptr) check(rule);
        }
        return errors_;
    }

private:
    void check(cfs_rule_t *rule) {
        switch (rule->kind) {
        case CFS_RULE_ELEMENT: element(rule); break;
        case CFS_RULE_TIME: time(rule); break;
        case CFS_RULE_END_TIME: end_time(rule); break;
        case CFS_RULE_MKBRANCH: mkbranch(rule); break;
        case CFS_RULE_END_MKBRANCH: end_mkbranch(rule); break;
        // pfl_depth_ is -1 while no pfl block is open; element rules see depth 0 or more and are
        // marked pfl.
        case CFS_RULE_PFL:
            if (pfl_depth_ == kStackLimit) {
                fail(CFS_MSG_STACK_LIMIT, kStackLimit);
            } else {
                ++pfl_depth_;
            }
            break;
        case CFS_RULE_END_PFL:
            if (pfl_depth_ < 0) {
                fail(CFS_MSG_EXTRA_END_PFL, static_cast<int>(rule->rule_number));
            } else {
                --pfl_depth_;
            }
            break;
        case CFS_RULE_IDENTITY: identity(rule); break;
        default: break;
        }
    }

    // Every reported error goes through here, so errors_ matches the messages printed, except for
    // config rules counted at 516.
    template <class... Args>
    void fail(int index, Args... args) {
        imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), index, args...);
        ++errors_;
    }

    // Reads a date text; a bad one is reported with the accepted forms.
    bool read_time(const char *text, int64_t *time) {
        // date_str_to_time returns 0 on success; a null text is reported as an empty string.
        if (text != nullptr && date_str_to_time(text, time) == 0) return true;
        fail(CFS_MSG_INVALID_DATE, text != nullptr ? text : "");
        date_usage_date_time();
        return false;
    }

    void element(cfs_rule_t *rule) {
        anchor(rule);
        int wild = 0;
        // The compiled form is kept for the snapshot check below; a result below 1 means the
        // pattern did not compile, but rule->wild is still stored.
        std::vector<unsigned char> compiled(2048);
        if (wild_compile_pattern(rule->rel_pattern, compiled.data(), compiled.size(), &wild) < 1) {
            fail(CFS_MSG_INVALID_PATTERN, rule->pattern);
        }
        rule->wild = wild;

        const int sel = rule->u.element.sel_kind;
        // Checked-out selections take no branch type. The outermost open overriding mkbranch wins
        // over the innermost block and also cancels the rule's own mkbranch; otherwise the rule's
        // own mkbranch is kept.
        if (sel != CFS_SEL_CHECKEDOUT && !mkbranches_.empty()) {
            const cfs_rule_t *source = override_ != nullptr ? override_ : mkbranches_.back();
            if (source->u.mkbranch.override) {
                rule->own_mkbranch = 0;
                rule->branch_type = source->u.mkbranch.branch_type;
            } else if (!rule->own_mkbranch) {
                rule->branch_type = source->u.mkbranch.branch_type;
            }
        }
        if (pfl_depth_ >= 0) rule->pfl = 1;
        // Only version selections take a time: the rule's own text first, else the innermost open
        // time block. When the own text is bad, the stored time is left as it was.
        if (sel == CFS_SEL_VERSION) {
            if (rule->own_time_text != nullptr) {
                read_time(rule->own_time_text, &rule->u.element.time);
            } else if (!times_.empty()) {
                rule->u.element.time = times_.back()->u.time.time;
            }
        }
        // The resolver's false counts one error here without a message from this pass.
        if (sel == CFS_SEL_CONFIG && !cfs_resolve_config_rule(spec_, rule)) ++errors_;
        // Only the first element rule reached is checked, whatever its selection.
        if (!snapshot_checked_) {
            snapshot_checked_ = true;
            snapshot_rule(rule, compiled.data());
        }
    }

    // The first element rule of a snapshot view's spec must select every checked-out version.
    void snapshot_rule(const cfs_rule_t *rule, const void *compiled) {
        int snapshot = 0;
        // The weak symbol is null when the view client is not in the process; that case and any
        // failure give a warning and skip the check.
        const tbs_status_t status =
            view_ws_is_ws_uuid != nullptr ? view_ws_is_ws_uuid(&spec_->view_uuid, &snapshot) : TBS_ST_NOT_APPLICABLE;
        if (status != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _cfs_cm_msg_table_adr(), CFS_MSG_SNAPSHOT_UNKNOWN);
            return;
        }
        // Passes only for a wildcard pattern that matches anything, has no VOB anchor and selects
        // CHECKEDOUT.
        if (snapshot && !(rule->wild && wild_is_any_pat(compiled) && tbs_oid_eq(&rule->vob_anchor, &TBS_OID_NULL) &&
                          rule->u.element.sel_kind == CFS_SEL_CHECKEDOUT)) {
            fail(CFS_MSG_SNAPSHOT_FIRST_RULE);
        }
    }

    // Example: pattern "/vobs/x.c" with relative part "x.c" gives rel_offset 6.
    void set_relative(cfs_rule_t *rule, const char *relative) {
        rule->rel_pattern = const_cast<char *>(relative);
        rule->rel_offset = static_cast<int32_t>(relative - rule->pattern);
    }

    // Ties an absolute pattern to its VOB; a relative one keeps no anchor.
    void anchor(cfs_rule_t *rule) {
        // Defaults: no anchor and the whole pattern as relative part; the UUID form is tried
        // before the slash form.
        const char *pattern = rule->pattern;
        rule->vob_anchor = TBS_OID_NULL;
        set_relative(rule, pattern);
        if (uuid_anchor(rule)) return;
        if (!is_separator(pattern[0])) return;
        const char *prefix = pattern;
        while (is_separator(*prefix)) ++prefix;
        size_t length = 0;
        while (prefix[length] != '\0' && !is_separator(prefix[length])) ++length;
        const char *relative = prefix + length;
        while (is_separator(*relative)) ++relative;
        // Example: "/vobs//x.c" gives prefix "vobs", length 4, with both slashes skipped before
        // "x.c".
        if (length >= kPrefixMax) {
            fail(CFS_MSG_VOB_TAG_UNRESOLVED, pattern, tbs_strerror(TBS_ST_NAME_TOO_LONG));
            return;
        }
        const std::string text(prefix, length);
        // Same length and a case-insensitive collation match reuse an earlier lookup; only
        // successful lookups are cached, so a failing prefix is looked up again for every rule.
        for (const PrefixEntry &entry : prefixes_) {
            if (entry.prefix.size() == length && strutl_stricoll(entry.prefix.c_str(), text.c_str()) == 0) {
                rule->vob_anchor = entry.vob;
                set_relative(rule, relative);
                return;
            }
        }
        char tag[kPrefixMax + 1];
        tbs_uuid_t vob_uuid{};
        // Only the UUID is used; the tag text written to the buffer is not read.
        const tbs_status_t status = vob_utl_lookup_vob_prefix(text.c_str(), sizeof tag, tag, &vob_uuid, nullptr, 0,
                                                              nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
        if (status == TBS_ST_NO_SUCH_FILE) {
            fail(CFS_MSG_NO_VOB_TAG, pattern);
            return;
        }
        if (status != TBS_ST_OK) {
            fail(CFS_MSG_VOB_TAG_UNRESOLVED, pattern, tbs_strerror(status));
            return;
        }
        tbs_uuid_to_oid(&vob_uuid, &rule->vob_anchor);
        set_relative(rule, relative);
        // Later rules with the same prefix take this VOB without calling the lookup.
        prefixes_.push_back({rule->vob_anchor, text});
    }

    // "[uuid]rest" or "[uuid=tag]rest": anchored to the VOB of the uuid without a lookup.
    bool uuid_anchor(cfs_rule_t *rule) {
        const char *pattern = rule->pattern;
        if (pattern[0] != '[') return false;
        const size_t end = std::strcspn(pattern, "]=");
        if (pattern[end] == '\0' || end > kUuidEndMax) return false;
        tbs_uuid_t uuid{};
        if (tbs_str_to_uuid(std::string(pattern + 1, end - 1).c_str(), &uuid) != TBS_ST_OK) return false;
        const char *rest = pattern + end + 1;
        // In the "=tag" form the anchor text runs to the next "]"; with none the pattern is not a
        // UUID anchor.
        if (pattern[end] == '=') {
            const char *close = std::strchr(rest, ']');
            if (close == nullptr) return false;
            if (static_cast<size_t>(close - rest) >= kAnchorTextMax) {
                fail(CFS_MSG_VOB_TAG_UNRESOLVED, pattern, tbs_strerror(TBS_ST_NAME_TOO_LONG));
                // Returns true after the failure, so anchor stops here and the rule keeps a null
                // anchor instead of being read as a path.
                return true;
            }
            rest = close + 1;
        }
        // At most one separator after the bracket is skipped.
        if (is_separator(*rest)) ++rest;
        if (std::strlen(rest) >= kAnchorTextMax) {
            fail(CFS_MSG_VOB_TAG_UNRESOLVED, pattern, tbs_strerror(TBS_ST_NAME_TOO_LONG));
            return true;
        }
        tbs_uuid_to_oid(&uuid, &rule->vob_anchor);
        set_relative(rule, rest);
        return true;
    }

    void time(cfs_rule_t *rule) {
        // A bad date or a full stack pushes nothing, so the matching end rule closes the enclosing
        // block or is reported as extra.
        if (!read_time(rule->u.time.text, &rule->u.time.time)) return;
        if (times_.size() > kStackLimit) {
            fail(CFS_MSG_STACK_LIMIT, kStackLimit);
            return;
        }
        times_.push_back(rule);
    }

    // Closes the innermost open block of stack with the end rule, whose text (text_of), when it
    // has one, must be the open rule's. The closed rule, or null when none was open.
    template <class TextOf>
    const cfs_rule_t *close_block(std::vector<cfs_rule_t *> &stack, const cfs_rule_t *end, TextOf text_of, int extra,
                                  int mismatch) {
        // An end rule with no text, or empty text, closes any block; the block is popped even when
        // the texts differ.
        const int number = static_cast<int>(end->rule_number);
        if (stack.empty()) {
            fail(extra, number);
            return nullptr;
        }
        const cfs_rule_t *open = stack.back();
        const char *text = text_of(*end);
        if (text != nullptr && text[0] != '\0' && std::strcmp(text, text_of(*open)) != 0) {
            fail(mismatch, text, number, text_of(*open), static_cast<int>(open->rule_number));
        }
        stack.pop_back();
        return open;
    }

    void end_time(const cfs_rule_t *rule) {
        close_block(times_, rule, [](const cfs_rule_t &r) { return r.u.time.text; }, CFS_MSG_EXTRA_END_TIME,
                    CFS_MSG_END_TIME_MISMATCH);
    }

    void mkbranch(cfs_rule_t *rule) {
        if (mkbranches_.size() > kStackLimit) {
            fail(CFS_MSG_STACK_LIMIT, kStackLimit);
            return;
        }
        mkbranches_.push_back(rule);
        // Only the first overriding mkbranch opened while none is active is kept, so an outer
        // override stays in force over inner ones until it is closed.
        if (override_ == nullptr && rule->u.mkbranch.override) override_ = rule;
    }

    void end_mkbranch(const cfs_rule_t *rule) {
        const auto branch_type = [](const cfs_rule_t &r) { return r.u.mkbranch.branch_type; };
        const cfs_rule_t *closed = close_block(mkbranches_, rule, branch_type, CFS_MSG_EXTRA_END_MKBRANCH,
                                               CFS_MSG_END_MKBRANCH_MISMATCH);
        // Compared by address, so only closing that very rule lifts the override.
        if (closed != nullptr && closed == override_) override_ = nullptr;
    }

    void identity(cfs_rule_t *rule) {
        // Only the first identity rule is checked; every later one is an error.
        if (identity_seen_) {
            fail(CFS_MSG_MULTIPLE_IDENTITY, static_cast<int>(rule->rule_number));
            return;
        }
        identity_seen_ = true;
        const auto &id = rule->u.identity;
        bool bad = false;
        if (std::strlen(id.kind_text) >= kIdentityKindMax) {
            fail(CFS_MSG_BAD_IDENTITY_KIND, id.kind_text, static_cast<int>(rule->rule_number));
            bad = true;
        }
        if (std::strlen(id.id_text) >= kIdentityIdMax) {
            fail(CFS_MSG_BAD_IDENTITY_ID, id.kind_text, static_cast<int>(rule->rule_number));
            bad = true;
        }
        if (bad) return;
        // Base 0 accepts "0x10" as 16 and "010" as 8; text that is not a number gives 0, which is
        // reported, though the value is stored anyway.
        const long version = std::strtol(id.version_text, nullptr, 0);
        rule->u.identity.version = static_cast<int32_t>(version);
        if (version == 0) fail(CFS_MSG_BAD_IDENTITY_VERSION, id.version_text, static_cast<int>(rule->rule_number));
    }

    cfs_t *spec_;
    int errors_ = 0;
    // Innermost open block at the back.
    std::vector<cfs_rule_t *> times_;
    std::vector<cfs_rule_t *> mkbranches_;
    const cfs_rule_t *override_ = nullptr;
    int pfl_depth_ = -1;
    bool identity_seen_ = false;
    bool snapshot_checked_ = false;
    // Prefix texts already resolved to VOBs during this pass.
    std::vector<PrefixEntry> prefixes_;
};

}  // namespace

// A fresh pass per call, so no block state or prefix cache carries over between specs.
int cfs_check_rules(cfs_t *spec) { return SemanticPass(spec).run(); }
