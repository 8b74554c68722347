// Config-spec grammar: a recursive-descent parser over the scanner's tokens that builds the
// rule list, reporting each faulty rule and going on after it; and the parse driver, which
// then checks the rules.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "cfs_int.h"
#include "cm/cfs_build.h"
#include "cm/mf_io.h"
#include "kssvclib/list.h"
#include "kssvclib/pfm.h"
#include "mf_io_int.h"

namespace {

// Parses a config spec with recursive descent over the scanner's tokens, one rule per line or
// semicolon. Each rule is built in the spec's area and added to the shared rule list. When a rule
// is faulty, the parser reports it, counts it and skips to the next separator, so one parse
// reports every syntax fault. Allocation and scanner failures are raised through pfm_raise. The
// pfm::barrier in parse_rules turns them back into a status, and the input layer is closed
// afterwards. parse_syntax creates the areas and publishes cfs_current_parse_pos for the scanner
// before parsing, then builds the rule array. parse_spec also runs cfs_check_rules and frees the
// spec on any failure.
class Parser {
public:
    explicit Parser(cfs_parse_pos &pos) : pos_(pos) {
        // A YYDEBUG value that starts with a digit sets the debug level. Any positive level prints
        // every token and reduction to standard output.
        const char *debug = std::getenv("YYDEBUG");
        if (debug != nullptr && std::isdigit(static_cast<unsigned char>(debug[0]))) {
            debug_ = std::atoi(debug);
        }
    }

    // Parses the whole input into pos.rules. False when the parse cannot finish (the input
    // ends inside a faulty rule, or holds no rule at all); faults of memory are raised.
    bool run() {
        advance();
        // Input with no tokens at all is a syntax error. It is not added to error_count, but run
        // returns false.
        if (token_.kind == CFS_TOK_END_OF_INPUT) {
            syntax_error();
            return false;
        }
        while (token_.kind != CFS_TOK_END_OF_INPUT) {
            // Blank rules, meaning lone separators, are skipped.
            if (at_end_of_rule()) {
                advance();
                continue;
            }
            cfs_rule_t *rule = nullptr;
            // A rule is accepted only when it ends at a newline or semicolon. For example, "time x
            // y" fails at y.
            if (config_rule(rule) && at_end_of_rule()) {
                trace("reduce one_config_rule");
                pos_.rules = need(cfs_build_add_to_list(1, pos_.rules, rule));
                advance();
                continue;
            }
            // Recovery reports the fault, counts it, and skips to the next separator. If the input
            // ends first, the parse cannot finish.
            syntax_error();
            pos_.error_count += 1;
            while (!at_end_of_rule()) {
                if (token_.kind == CFS_TOK_END_OF_INPUT) {
                    return false;
                }
                advance();
            }
            trace("reduce one_config_rule: error eor");
            advance();
        }
        return true;
    }

private:
    template <class T>
    static T *need(T *built) {
        // An allocation failure is raised, not returned, so each grammar step can use the built
        // value directly.
        if (built == nullptr) {
            pfm_raise(TBS_ST_NO_MEMORY);
        }
        return built;
    }

    void advance() {
        const tbs_status_t status = cfs_scan_next(&token_);
        if (status != TBS_ST_OK) {
            pfm_raise(status);
        }
        if (debug_ > 0) {
            std::printf("yydebug: token %s (%d)%s%s\n", cfs_token_name(token_.kind), token_.kind,
                        token_.text != nullptr ? " " : "", token_.text != nullptr ? token_.text : "");
        }
    }

    void trace(const char *what) const {
        if (debug_ > 0) {
            std::printf("yydebug: %s\n", what);
        }
    }

    bool at(int kind) const { return token_.kind == kind; }
    bool at_end_of_rule() const { return at(CFS_TOK_NL) || at(CFS_TOK_SEMI); }

    // The current TEXTX token's text; the token is consumed.
    char *take_text() {
        // The pointer is saved before advance replaces token_.
        char *text = token_.text;
        advance();
        return text;
    }

    cfs_list_t *append(int in_spec, cfs_list_t *list, void *item) {
        return need(cfs_build_add_to_list(in_spec, list, item));
    }

    // Reports the token last scanned as the place of a syntax error.
    void syntax_error() const {
        const char *file = pos_.file != nullptr ? pos_.file : "";
        // A negative column marks a comment token, which ends on the following line, so the
        // previous line is reported.
        if (pos_.column < 0) {
            // A comment token ends on the next line.
            imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), CFS_MSG_SYNTAX_ERROR_EOL,
                       pos_.line > 1 ? pos_.line - 1 : pos_.line, file);
        } else {
            imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), CFS_MSG_SYNTAX_ERROR, pos_.line, pos_.column, file);
        }
    }

    // config_rule; false at a token the grammar does not accept there.
    bool config_rule(cfs_rule_t *&rule) {
        switch (token_.kind) {
        case CFS_TOK_TIME:
            advance();
            if (!at(CFS_TOK_TEXTX)) return false;
            rule = need(cfs_build_time_rule(take_text()));
            return true;
        case CFS_TOK_END:
            return end_rule(rule);
        case CFS_TOK_MKBRANCH:
            return mkbranch_rule(rule);
        case CFS_TOK_ELEMENT:
            return element_rule(rule);
        case CFS_TOK_SCOPE:
            return scope_rule(rule);
        case CFS_TOK_IDENTITY: {
            advance();
            // An identity rule needs exactly three text tokens.
            char *texts[3] = {};
            for (char *&text : texts) {
                if (!at(CFS_TOK_TEXTX)) return false;
                text = take_text();
            }
            rule = need(cfs_build_identity_rule(texts[0], texts[1], texts[2]));
            return true;
        }
        case CFS_TOK_PFL:
            advance();
            rule = need(cfs_build_pfl_rule());
            return true;
        default:
            return false;
        }
    }

    bool end_rule(cfs_rule_t *&rule) {
        advance();
        if (at(CFS_TOK_TIME) || at(CFS_TOK_MKBRANCH)) {
            const bool time = at(CFS_TOK_TIME);
            advance();
            // The text after "end time" or "end mkbranch" is optional.
            char *text = at(CFS_TOK_TEXTX) ? take_text() : nullptr;
            rule = need(time ? cfs_build_end_time_rule(text) : cfs_build_end_mkbranch_rule(text));
            return true;
        }
        if (at(CFS_TOK_PFL)) {
            advance();
            rule = need(cfs_build_end_pfl_rule());
            return true;
        }
        return false;
    }

    bool mkbranch_rule(cfs_rule_t *&rule) {
        advance();
        tbs_boolean_t override = 0;
        // The -override option may come before or after the branch name.
        if (at(CFS_TOK_O_OVERRIDE)) {
            override = 1;
            advance();
            if (!at(CFS_TOK_TEXTX)) return false;
            rule = need(cfs_build_mkbranch_rule(take_text(), override));
            return true;
        }
        if (!at(CFS_TOK_TEXTX)) return false;
        char *name = take_text();
        if (at(CFS_TOK_O_OVERRIDE)) {
            override = 1;
            advance();
        }
        rule = need(cfs_build_mkbranch_rule(name, override));
        return true;
    }

    bool element_rule(cfs_rule_t *&rule) {
        advance();
        cfs_list_t *kinds = nullptr;
        for (;;) {
            // The -file, -directory and -eltype filters come before the pattern, in any order and
            // any number of times.
            if (at(CFS_TOK_O_FILE) || at(CFS_TOK_O_DIRECTORY)) {
                kinds = append(0, kinds, need(cfs_build_opt0(at(CFS_TOK_O_FILE) ? CFS_KIND_FILE : CFS_KIND_DIRECTORY)));
                advance();
            } else if (at(CFS_TOK_O_TYPE)) {
                advance();
                if (!at(CFS_TOK_TEXTX)) return false;
                kinds = append(0, kinds, need(cfs_build_opt1(CFS_KIND_ELTYPE, take_text())));
            } else {
                break;
            }
        }
        if (!at(CFS_TOK_TEXTX)) return false;
        char *pattern = take_text();

        cfs_build_sel_t *sel = nullptr;
        bool config = false;
        // The token after the pattern decides the selector. A bare text token is a version
        // selector.
        switch (token_.kind) {
        case CFS_TOK_TEXTX:
            sel = need(cfs_build_sel1(CFS_SEL_VERSION, take_text()));
            break;
        case CFS_TOK_O_CHECKEDOUT:
            // A checkedout selector carries an empty argument string, which select_version in
            // cfs_eval.cpp expects.
            sel = need(cfs_build_sel1(CFS_SEL_CHECKEDOUT, need(cfs_build_string(1, "", 0))));
            advance();
            break;
        case CFS_TOK_O_NONE:
        case CFS_TOK_O_ERROR:
            sel = need(cfs_build_sel0(at(CFS_TOK_O_NONE) ? CFS_SEL_NONE : CFS_SEL_ERROR));
            advance();
            break;
        case CFS_TOK_O_CONFIG:
            advance();
            if (!at(CFS_TOK_TEXTX)) return false;
            sel = need(cfs_build_sel1(CFS_SEL_CONFIG, take_text()));
            config = true;
            break;
        default:
            return false;
        }

        cfs_list_t *options = nullptr;
        for (;;) {
            cfs_build_opt_t *option = nullptr;
            // -select and -ci are accepted only after a -config selector. Elsewhere they end the
            // option list, and the rule then fails at its end check.
            if (at(CFS_TOK_O_MKBRANCH) || at(CFS_TOK_O_TIME) || (config && at(CFS_TOK_O_SELECT))) {
                const int code = at(CFS_TOK_O_MKBRANCH) ? CFS_OPT_MKBRANCH : at(CFS_TOK_O_TIME) ? CFS_OPT_TIME : CFS_OPT_SELECT;
                advance();
                if (!at(CFS_TOK_TEXTX)) return false;
                option = need(cfs_build_elem_opt1(code, take_text()));
            } else if (at(CFS_TOK_O_NOCHECKOUT) || at(CFS_TOK_O_PFL) || (config && at(CFS_TOK_O_CHECKEDIN))) {
                const int code = at(CFS_TOK_O_NOCHECKOUT) ? CFS_OPT_NOCHECKOUT : at(CFS_TOK_O_PFL) ? CFS_OPT_PFL : CFS_OPT_CI;
                option = need(cfs_build_elem_opt0(code));
                advance();
            } else {
                break;
            }
            options = append(0, options, option);
        }
        rule = need(cfs_build_elem_rule(pattern, sel, kinds, options));
        return true;
    }

    bool scope_rule(cfs_rule_t *&rule) {
        advance();
        tbs_boolean_t nocopy = 0;
        if (at(CFS_TOK_O_NOCOPY)) {
            nocopy = 1;
            advance();
        }
        if (!at(CFS_TOK_TEXTX)) return false;
        cfs_list_t *paths = nullptr;
        // A scope rule takes one or more paths.
        while (at(CFS_TOK_TEXTX)) {
            paths = append(1, paths, take_text());
        }
        rule = need(cfs_build_scope_rule(paths, nocopy));
        return true;
    }

    cfs_parse_pos &pos_;
    cfs_token token_;
    int debug_ = 0;
};

// Opens the input layer on the one file of the spec.
tbs_status_t start_input(const char *path) {
    // The file list is destroyed on every return.
    const std::unique_ptr<list_t, decltype(&list_destroy)> files(list_create(LIST_KIND_POINTER, 0), &list_destroy);
    if (files == nullptr) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return TBS_ST_NO_MEMORY;
    }
    if (list_append(files.get(), const_cast<char *>(path)) != TBS_ST_OK) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return TBS_ST_NO_MEMORY;
    }
    return mf_io_init(files.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Reads the input (the file at path, or text when not null, read as that file) into
// pos.rules and the rule array of built; the input layer is closed on return, and left open
// only when memory runs out inside.
tbs_status_t parse_rules(const char *path, const std::string_view *text, cfs_t *built, cfs_parse_pos &pos) {
    // When text is given, it is read from memory under the name path. Otherwise the file at path
    // is opened.
    tbs_status_t status = text != nullptr ? mf_io_init_text(path, text->data(), text->size()) : start_input(path);
    if (status != TBS_ST_OK) {
        return status;
    }
    pos.line = mf_io_spos_line();

    bool finished = false;
    // The barrier catches the raises from need and advance and returns their status.
    status = pfm::barrier([&] {
        Parser parser(pos);
        finished = parser.run();
    });
    // The input layer has reported a fault that cut the text short.
    if (mf_io_input_faulty()) {
        // Counted as a fault, so the parse below fails even when every rule parsed.
        pos.error_count += 1;
    }
    // The parse-failed message is printed only when the parse itself raised nothing.
    if (status == TBS_ST_OK && (!finished || pos.error_count > 0)) {
        imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), CFS_MSG_PARSE_FAILED, path);
        status = TBS_ST_CSPEC_PARSE;
    }
    if (status == TBS_ST_OK) {
        built->rule_list = pos.rules;
        // Builds the spec's rule array from the list, sized by the number of parsed rules.
        status = cfs_build_rules(built, pos.rules->count);
    }
    mf_io_term();
    return status;
}


tbs_status_t parse_syntax(const char *path, const std::string_view *text, const tbs_uuid_t *view_uuid, cfs_t **spec,
                          stg_area_t *temp_area) {
    *spec = nullptr;
    // Outputs are cleared first, so every failure leaves *spec null.
    if (temp_area != nullptr) {
        *temp_area = STG_AREA_NULL;
    }
    if (path == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // The spec's area holds the result. The temporary area holds the builder's scratch data.
    stg_area_t spec_area = stg_create_area(1024);
    stg_area_t temp = stg_create_area(1024);
    // Undoes everything on failure: it unpublishes the position, resets the builder and deletes
    // both areas.
    const auto discard = [&](tbs_status_t status) {
        cfs_current_parse_pos = nullptr;
        cfs_build_init(STG_AREA_NULL, STG_AREA_NULL);
        stg_delete_area(temp);
        stg_delete_area(spec_area);
        return status;
    };
    if (spec_area == STG_AREA_NULL || temp == STG_AREA_NULL) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return discard(TBS_ST_NO_MEMORY);
    }
    cfs_build_init(spec_area, temp);
    // Marks the build as coming from parsed text (see cfs_build_set_from_text).
    cfs_build_set_from_text(true);
    cfs_t *built = cfs_build_cfs(view_uuid);
    auto *rules = static_cast<cfs_list_t *>(stg_alloc(spec_area, sizeof(cfs_list_t)));
    if (built == nullptr || rules == nullptr) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return discard(TBS_ST_NO_MEMORY);
    }
    std::memset(rules, 0, sizeof *rules);
    // The rule list itself lives in the spec's area.
    rules->area = spec_area;

    cfs_parse_pos pos;
    pos.file = path;
    pos.rules = rules;
    // Published so that the scanner records each token's position in pos while the parse runs.
    cfs_current_parse_pos = &pos;
    tbs_status_t status = TBS_ST_OK;
    try {
        status = parse_rules(path, text, built, pos);
    } catch (const std::bad_alloc &) {
        // A bad_alloc that escapes parse_rules leaves the input layer open, so it is closed here.
        mf_io_term();
        cfs_log_no_memory(__FILE__, __LINE__);
        return discard(TBS_ST_NO_MEMORY);
    }
    if (status != TBS_ST_OK) {
        return discard(status);
    }
    cfs_current_parse_pos = nullptr;
    // The temporary area is handed to the caller when asked for. Otherwise it is deleted now.
    if (temp_area != nullptr) {
        *temp_area = temp;
    } else {
        stg_delete_area(temp);
    }
    *spec = built;
    return TBS_ST_OK;
}

// The syntax pass and the checks.
tbs_status_t parse_spec(const char *path, const std::string_view *text, const tbs_uuid_t *view_uuid, cfs_t **spec) {
    if (spec == nullptr) return TBS_ST_INVALID_ARG;
    stg_area_t temp = STG_AREA_NULL;
    // Returns early when the syntax pass fails, because it has already released everything.
    tbs_status_t status = parse_syntax(path, text, view_uuid, spec, &temp);
    if (status != TBS_ST_OK) return status;
    int errors = 0;
    try {
        // The checks run while the builder's temporary area is still alive. It is deleted only
        // afterwards.
        errors = cfs_check_rules(*spec);
    } catch (const std::bad_alloc &) {
        cfs_log_no_memory(__FILE__, __LINE__);
        status = TBS_ST_NO_MEMORY;
    }
    // Check faults are reported one by one inside cfs_check_rules. Here they add a single summary
    // message.
    if (status == TBS_ST_OK && errors > 0) {
        imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), CFS_MSG_SEMANTIC_FAILED);
        status = TBS_ST_CSPEC_PARSE;
    }
    cfs_build_init(STG_AREA_NULL, STG_AREA_NULL);
    stg_delete_area(temp);
    // Any failure, whether from memory or from the checks, frees the spec that was built.
    if (status != TBS_ST_OK) cfs_free(spec);
    return status;
}

}  // namespace

tbs_status_t cfs_parse_syntax(const char *path, const tbs_uuid_t *view_uuid, cfs_t **spec, stg_area_t *temp_area) {
    // Syntax pass only, with no checks.
    return parse_syntax(path, nullptr, view_uuid, spec, temp_area);
}

tbs_status_t cfs_parse_text(const char *name, std::string_view text, const tbs_uuid_t *view_uuid, cfs_t **spec) {
    return parse_spec(name, &text, view_uuid, spec);
}

// Full parse of the file at path: the syntax pass and then the checks.
extern "C" tbs_status_t cfs_parse(const char *path, const tbs_uuid_t *view_uuid, cfs_t **spec) {
    return parse_spec(path, nullptr, view_uuid, spec);
}
