// Shared state of the config-spec scanner, parser and builders of this library.
#ifndef CM_CFS_INT_H
#define CM_CFS_INT_H

#include <string>
#include <string_view>

#include "cm/cfs.h"

// Tokens of the config-spec language.
enum cfs_token_kind {
    CFS_TOK_END_OF_INPUT = 0,
    CFS_TOK_ELEMENT = 257,
    CFS_TOK_TIME = 258,
    CFS_TOK_MKBRANCH = 259,
    CFS_TOK_END = 260,
    CFS_TOK_SCOPE = 261,
    CFS_TOK_IDENTITY = 262,
    CFS_TOK_PFL = 263,
    CFS_TOK_O_CHECKEDIN = 264,
    CFS_TOK_O_CHECKEDOUT = 265,
    CFS_TOK_O_CONFIG = 266,
    CFS_TOK_O_DIRECTORY = 267,
    CFS_TOK_O_ERROR = 268,
    CFS_TOK_O_FILE = 269,
    CFS_TOK_O_MKBRANCH = 270,
    CFS_TOK_O_NOCHECKOUT = 271,
    CFS_TOK_O_NOCOPY = 272,
    CFS_TOK_O_NONE = 273,
    CFS_TOK_O_OVERRIDE = 274,
    CFS_TOK_O_RM = 275,
    CFS_TOK_O_SELECT = 276,
    CFS_TOK_O_TIME = 277,
    CFS_TOK_O_TYPE = 278,
    CFS_TOK_O_PFL = 279,
    CFS_TOK_LBRACE = 280,
    CFS_TOK_NL = 281,
    CFS_TOK_RBRACE = 282,
    CFS_TOK_SEMI = 283,
    CFS_TOK_TEXTX = 284
};

struct cfs_token {
    int kind = CFS_TOK_END_OF_INPUT;
    char *text = nullptr; // CFS_TOK_TEXTX: the value, in the spec's area
};

// Where the parse stands: the last token scanned and the errors counted so far. One per
// parse; the scanner writes the position of every token it returns.
struct cfs_parse_pos {
    int error_count = 0;
    int line = 0;
    int column = 0;
    const char *file = nullptr;
    cfs_list_t *rules = nullptr;
};

// The record of the parse under way, or null.
extern cfs_parse_pos *cfs_current_parse_pos;

// The name of a token as traces print it.
const char *cfs_token_name(int kind);

// The next token. 0, or 1062 / 1001 after an internal error (the parse cannot go on).
tbs_status_t cfs_scan_next(cfs_token *token);

// Builds from parsed text: element patterns get "/" separators (see cfs_build_elem_rule).
// Cleared by cfs_build_init.
void cfs_build_set_from_text(bool from_text);

// Logs an internal error of the "cm" tag for module's source place.
void cfs_log_no_memory(const char *source, int line) noexcept;

// The syntax part of a parse: reads the spec at path (with its include files) and builds
// the spec for view_uuid with its rule array, without the semantic pass.
// 0 with *spec set (and *temp_area, when not null, set to the build's temporary area, which
// the caller deletes; else it is deleted here); 1025 after the syntax messages and
// CFS_MSG_PARSE_FAILED; the status of mf_io_init when the file cannot be read; 1062 when
// memory runs out. On failure *spec is null and nothing is left allocated.
tbs_status_t cfs_parse_syntax(const char *path, const tbs_uuid_t *view_uuid, cfs_t **spec,
                              stg_area_t *temp_area);

// cfs_parse of text in memory, read as the spec file name (its include files are read from
// the file system). Statuses as cfs_parse.
tbs_status_t cfs_parse_text(const char *name, std::string_view text, const tbs_uuid_t *view_uuid, cfs_t **spec);

// The compiled form of spec, as cfs_save_compiled writes it (messages name no file).
tbs_status_t cfs_compiled_text(const cfs_t *spec, std::string &text);

// cfs_load_compiled of the compiled form text, named name in the messages.
tbs_status_t cfs_load_compiled_text(const char *name, std::string text, cfs_t **spec);

// The checks of a parse over the spec's rules, in rule order: VOB anchors, patterns, dates,
// identities and the nesting of blocks, resolved into each rule. The number of faults found,
// each reported.
int cfs_check_rules(cfs_t *spec);
// Adds to a -config rule the last recorded version of each element in the config records of
// its derived object (and sub-DOs). False on a failure, reported.
bool cfs_resolve_config(const cfs_t *spec, cfs_rule_t *rule);
// The resolution a parse uses (cfs_resolve_config unless replaced, e.g. by tests of the
// syntax alone); returns the one it replaces. Null restores cfs_resolve_config.
using cfs_config_resolver_t = bool (*)(const cfs_t *spec, cfs_rule_t *rule);
cfs_config_resolver_t cfs_set_config_resolver(cfs_config_resolver_t resolver);
bool cfs_resolve_config_rule(const cfs_t *spec, cfs_rule_t *rule);

#endif
