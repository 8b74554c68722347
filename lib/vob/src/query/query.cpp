// The query language: a hand-written scanner and a table-free parser with explicit stacks
// (no recursion, so nesting depth is bounded by the stack limit, not by the C++ stack).
#include "vobstorlib/query.h"
#include "hv_catalogs.h"

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string_view>
#include <vector>

#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"
#include "../ob/ob_internal.h"
#include "vobstorlib/lib.h"

namespace {

// kTag names this module in internal-error reports and call traces; kSource is the source name
// that int_error passes with each report.
constexpr const char *kTag = "vob/query";
constexpr const char *kSource = "lib/vob/query";
// Block size handed to stg_create_area for the storage area that each parsed query lives in.
constexpr std::size_t kAreaBlock = 1024;
// kStackStart is the operator stack's first reservation. kStackLimit bounds operators plus
// operands together, but it is checked only when an operator is pushed.
constexpr std::size_t kStackStart = 500;
constexpr std::size_t kStackLimit = 10000;

// Message texts, indexed by the message index that print_error passes to imsg_print; kNumbers runs
// parallel to them.
constexpr const char *kTexts[] = {
    /*  0 */ "Invalid query: \"%s\"\n",
    /*  1 */ "Query selects more than one version of element: \"%s\".\n",
    /*  2 */ "Syntax error in query (near character %d).\n",
    /*  3 */ "Unrecognized operator: \"%s\".\n",
    /*  4 */ "Too many arguments to operator \"%s\".\n",
    /*  5 */ "Operation \"%s\" not supported for this kind of query.\n",
    /*  6 */ "%s=%s",
    /*  7 */ "%s=\"%s\"",
    /*  8 */ "%s=%d",
    /*  9 */ "Not enough arguments to operator \"%s\".\n",
    /* 10 */ "Lexical error in query at \"%c\" (character %d).\n",
    /* 11 */ "The 'needs_merge' predicate is obsolete; use 'findmerge' command instead.\n",
};
constexpr unsigned short kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// Binds the twelve texts and their numbers under the query facility; _query_vob_msg_table_adr
// hands out this same table.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/query", HV_FACILITY_VOB_QUERY, 12, kTexts, kNumbers};

// Entry i is looked up as operator i by query_op_info, query_build_func_node and sorted_ops, so
// the order of entries and the operator codes must agree. Entry 0 is an empty placeholder. Each
// entry gives a name, a minimum and maximum argument count, a flag that is set only on the three
// combinators, and a usage line.
constexpr vob_query_op_info_t kOps[] = {
    {"", 0, 0, 0, ""},
    {"eltype", 1, 1, 0, "eltype (elem-type-name)"},
    {"pool", 1, 1, 0, "pool (pool-name)"},
    {"needs_merge", 2, 2, 0, "needs_merge (from-branch-pname, to-branch-pname)"},
    {"trtype", 1, 1, 0, "trtype (trigger-type-name)"},
    {"brtype", 1, 1, 0, "brtype (branch-type-name)"},
    {"version", 1, 1, 0, "version (idstr)"},
    {"lbtype", 1, 1, 0, "lbtype (label-type-name)"},
    {"lbtype_sub", 1, 1, 0, "lbtype_sub (label-type-name)"},
    {"created_since", 1, 1, 0, "created_since (date-time)"},
    {"attype_sub", 1, 1, 0, "attype_sub (attr-type-name)"},
    {"attr_sub", 3, 3, 0, "attr_sub (attr-type-name, { == | != | < | <= | > | >= }, value)"},
    {"==", 2, 2, 0, "attr-type-name == value"},
    {"attype", 1, 1, 0, "attype (attr-type-name)"},
    {"created_by", 1, 1, 0, "created_by (login-name)"},
    {"!=", 2, 2, 0, "attr-type-name != value"},
    {"<", 2, 2, 0, "attr-type-name < value"},
    {"<=", 2, 2, 0, "attr-type-name <= value"},
    {">", 2, 2, 0, "attr-type-name > value"},
    {">=", 2, 2, 0, "attr-type-name >= value"},
    {"hltype", 1, 2, 0, "hltype (hlink-type-name[,->|<-])"},
    {"merge", 2, 2, 0, "merge (from-branch | from-version, to-branch | to-version)"},
    {"&&", 2, 2, 1, "query && query"},
    {"||", 2, 2, 1, "query || query"},
    {"!", 1, 1, 1, "! query"},
};

// The record being parsed: read by the scanner, the builders and the parser.
vob_query_t *current = nullptr;

// The reports below need memory of their own; when none is left a report is lost, so that
// nothing is thrown across the C interfaces of this module.
// routine names the call for texts that take it (invalid argument).
void int_error(int index, int line, const char *routine = "") noexcept {
    // Only bad_alloc is caught; any other exception that reaches this noexcept function ends the
    // program.
    try {
        tbs_log_int_error(kTag, _tbs_cmsg_tbs_msg_table_adr(), index, kSource, line, 0, routine);
    } catch (const std::bad_alloc &) {
    }
}

// Forwards its arguments by value to imsg_print; index must be a valid position in kCatalog, and
// the arguments must match that text's format.
template <class... Args>
void print_error(int index, Args... args) noexcept {
    try {
        imsg_print(IMSG_ERROR, &kCatalog, index, args...);
    } catch (const std::bad_alloc &) {
    }
}

void trace_called(const char *routine) noexcept {
    try {
        ob_trace_called(kTag, routine);
    } catch (const std::bad_alloc &) {
    }
}

// ---- scanner ----

// One decoded character: its code and its byte length; length 0 ends the input, -1 marks an
// invalid multibyte sequence.
struct Char {
    wchar_t code;
    int length;
};

// Decodes one character at byte offset ix with a fresh conversion state, using at most MB_CUR_MAX
// bytes of the current locale. Both an invalid sequence (-1) and an incomplete one (-2) give
// length -1. For example, "é" in a UTF-8 locale gives length 2.
Char char_at(const char *text, int ix) {
    const char *at = text + ix;
    if (*at == '\0') return {0, 0};
    std::mbstate_t state{};
    wchar_t code = 0;
    const std::size_t length = std::mbrtowc(&code, at, MB_CUR_MAX, &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) return {0, -1};
    if (length == 0) return {0, 0};
    return {code, static_cast<int>(length)};
}

// Carriage return is not in this set, so it counts as a word character.
bool is_space(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f' || c == L'\n'; }

// Codes above 255 are always word characters. Quote, minus and dot are also word characters, so
// "a-b" scans as one TEXT.
bool is_word(wchar_t c) {
    if (c == 0 || is_space(c)) return false;
    if (c > 255) return true;
    return std::wstring_view(L"!&(),<=>{|}").find(c) == std::wstring_view::npos;
}

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool is_hex(wchar_t c) { return is_digit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

// The current record's text decoded once per parse, up to its end or an invalid sequence
// (which the scanner reports when it reaches it).
struct Input {
    const char *expr = nullptr;
    std::vector<wchar_t> codes;
    std::vector<int> offsets; // offsets[i] = byte offset of codes[i]; one extra at the end
};

// A decode cache shared by all calls, keyed only by the expr pointer. query_parse clears expr
// before and after each parse, so a new text is decoded even if it sits at a reused address.
Input decoded;

// Stops at the NUL or at the first invalid sequence and then appends one final offset, so offsets
// has exactly one more entry than codes. push_back may throw bad_alloc, which query_yylex catches.
void decode(const char *text) {
    decoded.expr = text;
    decoded.codes.clear();
    decoded.offsets.clear();
    int ix = 0;
    for (;;) {
        const Char c = char_at(text, ix);
        if (c.length <= 0) break;
        decoded.codes.push_back(c.code);
        decoded.offsets.push_back(ix);
        ix += c.length;
    }
    decoded.offsets.push_back(ix);
}

// Length in characters of the longest NUMBER at the start of s (0: none).
std::size_t number_length(std::wstring_view s) {
    // at yields 0 past the end, and 0 is neither a digit nor a hex digit, so every scan loop stops
    // there.
    auto at = [&](std::size_t i) -> wchar_t { return i < s.size() ? s[i] : 0; };
    auto digits = [&](std::size_t i) {
        while (is_digit(at(i))) ++i;
        return i;
    };
    // Returns the index just past a valid exponent, or 0 if there is none. sign_required rejects
    // "1e5" after a bare integer but accepts "1e+5": digits(0)=1, then 'e' and '+', then digits to
    // index 4.
    auto exponent = [&](std::size_t i, bool sign_required) -> std::size_t {
        if (at(i) != L'e' && at(i) != L'E') return 0;
        std::size_t j = i + 1;
        if (at(j) == L'+' || at(j) == L'-') {
            ++j;
        } else if (sign_required) {
            return 0;
        }
        const std::size_t end = digits(j);
        return end > j ? end : 0;
    };
    std::size_t best = 0;
    // Without a sign, any run of hexadecimal digits.
    std::size_t i = 0;
    while (is_hex(at(i))) ++i;
    // Any unsigned run of hex digits counts: "cafe" scores 4 and "1e" scores 2, whatever follows.
    best = std::max(best, i);
    // Optional sign: decimal digits, or 0x and hexadecimal digits.
    const std::size_t sign = (at(0) == L'+' || at(0) == L'-') ? 1 : 0;
    // "-12" gives 3. A lone sign gives nothing, because end must pass the sign.
    std::size_t end = digits(sign);
    if (end > sign) best = std::max(best, end);
    // "0x1F" gives 4. "0x" without digits adds nothing beyond the "0" found above.
    if (at(sign) == L'0' && (at(sign + 1) == L'x' || at(sign + 1) == L'X')) {
        std::size_t j = sign + 2;
        while (is_hex(at(j))) ++j;
        if (j > sign + 2) best = std::max(best, j);
    }
    // Reals, never signed.
    end = digits(0);
    if (end > 0) {
        // A trailing dot is accepted: "1." gives 2, and "1.5e3" gives 5 through exponent(3,false).
        if (at(end) == L'.') {
            std::size_t j = digits(end + 1);
            if (std::size_t e = exponent(j, false)) j = e;
            best = std::max(best, j);
        }
        if (std::size_t e = exponent(end, true)) best = std::max(best, e);
    }
    // ".5" gives 2; a lone "." gives 0 because j must pass 1.
    if (at(0) == L'.') {
        std::size_t j = digits(1);
        if (j > 1) {
            if (std::size_t e = exponent(j, false)) j = e;
            best = std::max(best, j);
        }
    }
    return best;
}

// Length of a double-quoted string at the start of s (0: not a closed string), and whether
// its inside holds only word characters.
std::size_t dqstring_length(std::wstring_view s, bool &all_word) {
    // s[0] is the opening quote, so the scan starts at 1. A backslash skips the following
    // character. If the backslash is last or precedes a newline, the result is 0, so an unclosed
    // string falls back to TEXT.
    all_word = true;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const wchar_t c = s[i];
        if (c == L'"') return i + 1;
        if (c == L'\\') {
            if (i + 1 >= s.size() || s[i + 1] == L'\n') return 0;
            all_word = all_word && is_word(s[i + 1]);
            ++i;
        }
        all_word = all_word && is_word(c);
    }
    return 0;
}

std::size_t text_length(std::wstring_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_word(s[i])) ++i;
    return i;
}

struct Token {
    int kind;
    std::size_t length; // in characters
};

// s must be nonempty; query_yylex calls this only after finding a non-space character. A single
// '|', '&' or '=' is a one-character error token.
Token match_operator(std::wstring_view s) {
    const wchar_t c = s[0];
    const wchar_t next = s.size() > 1 ? s[1] : 0;
    switch (c) {
    case L'|': return next == L'|' ? Token{QUERY_TOK_OR, 2} : Token{QUERY_TOK_ERROR, 1};
    case L'&': return next == L'&' ? Token{QUERY_TOK_AND, 2} : Token{QUERY_TOK_ERROR, 1};
    case L'!': return next == L'=' ? Token{QUERY_TOK_NE, 2} : Token{QUERY_TOK_NOT, 1};
    case L'=': return next == L'=' ? Token{QUERY_TOK_EQ, 2} : Token{QUERY_TOK_ERROR, 1};
    case L',': return {QUERY_TOK_COMMA, 1};
    case L'{': return {QUERY_TOK_LBRACE, 1};
    case L'}': return {QUERY_TOK_RBRACE, 1};
    case L'(': return {QUERY_TOK_LPAREN, 1};
    case L')': return {QUERY_TOK_RPAREN, 1};
    case L'<':
        if (next == L'=') return {QUERY_TOK_LE, 2};
        if (next == L'-') return {QUERY_TOK_ARROW, 2};
        return {QUERY_TOK_LT, 1};
    case L'>': return next == L'=' ? Token{QUERY_TOK_GE, 2} : Token{QUERY_TOK_GT, 1};
    default: break;
    }
    // Longest of NUMBER, DQSTRING, "->" and TEXT; the earlier rule wins a tie.
    Token best{QUERY_TOK_TEXT, text_length(s)};
    if (c == L'"') {
        bool all_word = false;
        const std::size_t length = dqstring_length(s, all_word);
        if (length > 0 && length >= best.length) best = {QUERY_TOK_DQSTRING, length};
    }
    // text_length("->") is 1, because '>' ends a word, so the two-character arrow wins.
    if (c == L'-' && next == L'>' && 2 >= best.length) best = {QUERY_TOK_ARROW, 2};
    const std::size_t number = number_length(s);
    // Signed, hexadecimal or real forms override an equal or shorter TEXT. An identifier like
    // "eltype" stays TEXT because its number prefix "e" is only 1 long.
    if (number > 0 && number >= best.length) best = {QUERY_TOK_NUMBER, number};
    return best;
}

// ---- builders ----

void *area_alloc(std::size_t size) {
    // Returns zeroed memory from the current record's area, or null when no parse is running or
    // the area is full. The zeroing matters: argc, count and capacity rely on starting at 0.
    if (current == nullptr) return nullptr;
    void *block = stg_alloc(current->area, size);
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

// ---- parser ----

// The operator stack's entries.
enum class Pending { paren, brace, not_op, and_op, or_op };

// Parses with two explicit stacks in operator-precedence fashion. lookahead holds the current
// token kind and value holds its text.
struct Parser {
    std::vector<Pending> operators;
    std::vector<vob_query_node_t *> operands;
    int lookahead = QUERY_TOK_END;
    char *value = nullptr;
    // Set on every failure path, so query_yyparse rejects the query even when run returned true.
    bool failed = false;

    // query_yylex has already printed lexical errors, so this only records the failure.
    bool next() {
        lookahead = query_yylex();
        value = query_yylval;
        if (lookahead == QUERY_TOK_ERROR) {
            failed = true;
            return false;
        }
        return true;
    }

    // Routes through query_yyerror, which sets the record's error flag and reports the last
    // token's 1-based start.
    bool syntax_error() {
        query_yyerror("syntax error", 0);
        failed = true;
        return false;
    }

    bool push(Pending pending) {
        // Starting from 500 slots, the sequence below is 750, then 1125, and so on, capped at
        // 10000. Growth past that is impossible because the size check runs first. A failed
        // reserve throws bad_alloc to query_yyparse.
        if (operators.size() + operands.size() >= kStackLimit) return syntax_error();
        if (operators.capacity() == operators.size()) {
            // Grows by half, as far as the limit.
            const std::size_t n = std::max(operators.capacity(), kStackStart);
            operators.reserve(std::min(n + (n + 1) / 2, kStackLimit));
        }
        operators.push_back(pending);
        return true;
    }

    // Applies the operator on top of the stack to its operands.
    bool reduce_top() {
        // The top must not be a bracket; reduce_while guarantees this. Right is popped first
        // because the later operand is on top: "a==1 && b==2" yields AND(a==1, b==2).
        const Pending top = operators.back();
        operators.pop_back();
        vob_query_node_t *node = nullptr;
        if (top == Pending::not_op) {
            node = query_build_node(QUERY_OP_NOT, operands.back(), nullptr);
            operands.pop_back();
        } else {
            vob_query_node_t *right = operands.back();
            operands.pop_back();
            vob_query_node_t *left = operands.back();
            operands.pop_back();
            node = query_build_node(top == Pending::and_op ? QUERY_OP_AND : QUERY_OP_OR, left, right);
        }
        if (node == nullptr) {
            int_error(TBS_MSG_NO_MEMORY, __LINE__);
            failed = true;
            return false;
        }
        operands.push_back(node);
        return true;
    }

    // Reduces every operator that binds at least as tightly as one of the given strength
    // (0: all but brackets, 1: AND and NOT, 2: NOT).
    bool reduce_while(int strength) {
        while (!operators.empty()) {
            const Pending top = operators.back();
            // With AND at strength 1, "x || y && z" stops at the OR and yields OR(x, AND(y,z)). "!
            // a==1 && b==2" reduces the NOT first, so NOT binds tightest.
            const int binds = top == Pending::not_op ? 2 : top == Pending::and_op ? 1 : top == Pending::or_op ? 0 : -1;
            if (binds < strength) break;
            if (!reduce_top()) return false;
        }
        return true;
    }

    static bool is_value(int token) {
        return token == QUERY_TOK_DQSTRING || token == QUERY_TOK_NUMBER || token == QUERY_TOK_TEXT;
    }

    // 0 means the token is not a comparison.
    static int comparison_op(int token) {
        switch (token) {
        case QUERY_TOK_EQ: return QUERY_OP_EQ;
        case QUERY_TOK_NE: return QUERY_OP_NE;
        case QUERY_TOK_LT: return QUERY_OP_LT;
        case QUERY_TOK_LE: return QUERY_OP_LE;
        case QUERY_TOK_GT: return QUERY_OP_GT;
        case QUERY_TOK_GE: return QUERY_OP_GE;
        default: return 0;
        }
    }

    // A predicate: name(arguments) or name <comparison> value; the lookahead is its first token.
    bool predicate() {
        // Only a TEXT name may take the call form; a NUMBER first token must be followed by a
        // comparison.
        const int first = lookahead;
        char *name = value;
        if (!next()) return false;
        if (first == QUERY_TOK_TEXT && lookahead == QUERY_TOK_LPAREN) {
            vob_query_list_t *list = nullptr;
            for (;;) {
                // An empty call "f()" is a syntax error, because ')' is not an acceptable
                // argument. Arrows and comparison tokens are accepted as arguments, with their
                // text taken from query_yylval.
                if (!next()) return false;
                if (!is_value(lookahead) && lookahead != QUERY_TOK_ARROW && comparison_op(lookahead) == 0) {
                    return syntax_error();
                }
                list = query_build_add_to_list(list, value);
                if (list == nullptr) {
                    int_error(TBS_MSG_NO_MEMORY, __LINE__);
                    failed = true;
                    return false;
                }
                if (!next()) return false;
                if (lookahead == QUERY_TOK_RPAREN) break;
                if (lookahead != QUERY_TOK_COMMA) return syntax_error();
            }
            // query_build_func_node prints its own messages for unknown names and wrong argument
            // counts, so no internal error is logged here.
            vob_query_node_t *node = query_build_func_node(name, list);
            if (node == nullptr) {
                failed = true;
                return false;
            }
            operands.push_back(node);
            // Moves the lookahead past the closing ')' for the caller.
            return next();
        }
        // "size >= 10" becomes a node of the GE operation with the texts "size" and "10".
        const int op = comparison_op(lookahead);
        if (op == 0) return syntax_error();
        if (!next()) return false;
        if (!is_value(lookahead)) return syntax_error();
        vob_query_node_t *node = query_build_node(op, name, value);
        if (node == nullptr) {
            int_error(TBS_MSG_NO_MEMORY, __LINE__);
            failed = true;
            return false;
        }
        operands.push_back(node);
        return next();
    }

    // Accepts optional outer braces around the whole query. Each round reads prefix operators,
    // then one predicate, then any closing parens, then either a binary operator or the end.
    bool run() {
        operators.reserve(kStackStart);
        if (!next()) return false;
        const bool braced = lookahead == QUERY_TOK_LBRACE;
        if (braced) {
            if (!push(Pending::brace) || !next()) return false;
        }
        for (;;) {
            // An operand is expected.
            while (lookahead == QUERY_TOK_NOT || lookahead == QUERY_TOK_LPAREN) {
                if (!push(lookahead == QUERY_TOK_NOT ? Pending::not_op : Pending::paren) || !next()) return false;
            }
            // A quoted string cannot start a predicate.
            if (lookahead != QUERY_TOK_TEXT && lookahead != QUERY_TOK_NUMBER) return syntax_error();
            if (!predicate()) return false;
            // An operator, a closing bracket or the end is expected.
            for (;;) {
                if (lookahead == QUERY_TOK_RPAREN) {
                    if (!reduce_while(0)) return false;
                    // A ')' without a matching '(' fails here, for example the second ')' in
                    // "(a==1))", and so does one that would close the outer brace.
                    if (operators.empty() || operators.back() != Pending::paren) return syntax_error();
                    operators.pop_back();
                    if (!next()) return false;
                    continue;
                }
                break;
            }
            if (lookahead == QUERY_TOK_AND || lookahead == QUERY_TOK_OR) {
                const bool is_and = lookahead == QUERY_TOK_AND;
                if (!reduce_while(is_and ? 1 : 0) || !push(is_and ? Pending::and_op : Pending::or_op) || !next()) {
                    return false;
                }
                continue;
            }
            // Unclosed parens survive this reduction and are rejected below, because operators is
            // not empty.
            if (!reduce_while(0)) return false;
            if (braced) {
                // After reduction, only the outer brace may remain.
                if (lookahead != QUERY_TOK_RBRACE || operators.size() != 1) return syntax_error();
                operators.pop_back();
                if (!next()) return false;
            }
            if (lookahead != QUERY_TOK_END || !operators.empty()) return syntax_error();
            // After every reduction, the root is the top operand.
            current->root = operands.back();
            return true;
        }
    }
};

// Operator indexes in the collation order of their names, computed once.
const std::array<int, QUERY_OP_COUNT> &sorted_ops() {
    // Built on first call with the locale's collation at that time, and never rebuilt afterwards.
    // It holds indexes 1 to QUERY_OP_COUNT, leaving out the empty entry. stable_sort keeps table
    // order for names that collate equal.
    static const std::array<int, QUERY_OP_COUNT> order = [] {
        std::array<int, QUERY_OP_COUNT> ops{};
        for (int i = 0; i < QUERY_OP_COUNT; ++i) ops[static_cast<std::size_t>(i)] = i + 1;
        std::stable_sort(ops.begin(), ops.end(), [](int a, int b) { return std::strcoll(kOps[a].name, kOps[b].name) < 0; });
        return ops;
    }();
    return order;
}

struct OpIterator {
    std::size_t position;
};

// Fails on a null buffer even for an empty part. "ab" needs size 3 or more.
bool copy_part(std::string_view part, std::size_t size, char *buffer) {
    if (buffer == nullptr || part.size() + 1 > size) return false;
    if (!part.empty()) std::memcpy(buffer, part.data(), part.size());
    buffer[part.size()] = '\0';
    return true;
}

}  // namespace

extern "C" {

// The text of the last token read, allocated in the record's area. It is null for errors and for
// token kinds below QUERY_TOK_EQ.
char *query_yylval = nullptr;

const imsg_msg_table_t *_query_vob_msg_table_adr(void) { return &kCatalog; }

// Accepts 0, which is the empty entry, up to QUERY_OP_COUNT inclusive.
const vob_query_op_info_t *query_op_info(int op) {
    if (op < 0 || op > QUERY_OP_COUNT) return nullptr;
    return &kOps[op];
}

// Skips whitespace byte by byte, decodes the text once, and maps the byte offset to a character
// index. It matches one token, then converts its length back to bytes through offsets. Example: in
// "a  ==b" the scan skips to offset 3, "==" has length 2, and end is offsets[5]=5.
int query_yylex(void) {
    query_yylval = nullptr;
    if (current == nullptr) return QUERY_TOK_ERROR;
    for (;;) {
        const Char c = char_at(current->expr, current->expr_ix);
        if (c.length == 0) return QUERY_TOK_END;
        if (c.length < 0) return QUERY_TOK_ERROR; // an invalid multibyte sequence
        if (!is_space(c.code)) break;
        current->expr_ix += c.length;
    }
    if (decoded.expr != current->expr) {
        try {
            decode(current->expr);
        } catch (const std::bad_alloc &) {
            decoded.expr = nullptr;
            int_error(TBS_MSG_NO_MEMORY, __LINE__);
            return QUERY_TOK_ERROR;
        }
    }
    // expr_ix always sits on a character boundary, so lower_bound lands on an exact match.
    const auto first = std::lower_bound(decoded.offsets.begin(), decoded.offsets.end(), current->expr_ix);
    const auto index = static_cast<std::size_t>(first - decoded.offsets.begin());
    const Token token = match_operator(std::wstring_view(decoded.codes.data() + index, decoded.codes.size() - index));
    const int start = current->expr_ix;
    const int end = decoded.offsets[index + token.length];
    if (token.kind == QUERY_TOK_ERROR) {
        // Reports the offending token's first byte and its 1-based position. expr_ix then moves
        // past it, so a later call resumes after the bad token.
        print_error(QUERY_MSG_LEXICAL, current->expr[start], start + 1);
        current->expr_ix = end;
        return QUERY_TOK_ERROR;
    }
    current->expr_ix = end;
    // Read by query_yyerror for the reported position.
    current->token_start = start;
    if (token.kind >= QUERY_TOK_EQ) {
        const std::size_t length = static_cast<std::size_t>(end - start);
        char *text = static_cast<char *>(stg_alloc(current->area, length + 1));
        if (text == nullptr) {
            int_error(TBS_MSG_NO_MEMORY, __LINE__);
            return QUERY_TOK_ERROR;
        }
        std::memcpy(text, current->expr + start, length);
        text[length] = '\0';
        query_yylval = text;
    }
    return token.kind;
}

// The message text is ignored. The error flag set here makes query_parse fail even if parsing
// otherwise returned 0.
void query_yyerror(const char *, int) {
    if (current == nullptr) return;
    current->error = 1;
    print_error(QUERY_MSG_SYNTAX, current->token_start + 1);
}

// Returns 0 on success and 1 otherwise, with a fresh Parser each call. bad_alloc from stack growth
// is turned into a syntax error at the last token.
int query_yyparse(void) {
    if (current == nullptr) return 1;
    try {
        Parser parser;
        const bool ok = parser.run();
        return ok && !parser.failed ? 0 : 1;
    } catch (const std::bad_alloc &) {
        // The stacks could not grow: a syntax error at the last token read.
        query_yyerror("memory exhausted", 0);
        return 1;
    }
}

// A second argument is stored only when it is non-null, so NOT gets argc 1. Operations from
// QUERY_OP_AND upward hold subnodes; the others hold texts. A partial node is left in the area,
// which is freed as a whole.
vob_query_node_t *query_build_node(int op, void *arg1, void *arg2) {
    auto *node = static_cast<vob_query_node_t *>(area_alloc(sizeof(vob_query_node_t)));
    if (node == nullptr) return nullptr;
    node->op = op;
    node->argc = arg2 != nullptr ? 2 : 1;
    node->args = static_cast<vob_query_arg_t *>(area_alloc(sizeof(vob_query_arg_t) * static_cast<std::size_t>(node->argc)));
    if (node->args == nullptr) return nullptr;
    const bool subqueries = op >= QUERY_OP_AND;
    if (subqueries) {
        node->args[0].sub = static_cast<vob_query_node_t *>(arg1);
        if (arg2 != nullptr) node->args[1].sub = static_cast<vob_query_node_t *>(arg2);
    } else {
        node->args[0].text = static_cast<char *>(arg1);
        if (arg2 != nullptr) node->args[1].text = static_cast<char *>(arg2);
    }
    return node;
}

// Looks up the name by exact strcmp over the table, so symbol names such as "==" can also be
// called in function form. Argument texts are stored as pointers, not copied.
vob_query_node_t *query_build_func_node(const char *name, vob_query_list_t *list) {
    int op = 0;
    for (int i = 1; i <= QUERY_OP_COUNT && name != nullptr; ++i) {
        if (std::strcmp(kOps[i].name, name) == 0) {
            op = i;
            break;
        }
    }
    if (op == 0) {
        print_error(QUERY_MSG_UNKNOWN_OP, name != nullptr ? name : "");
        return nullptr;
    }
    const vob_query_op_info_t &info = kOps[op];
    auto *node = static_cast<vob_query_node_t *>(area_alloc(sizeof(vob_query_node_t)));
    if (node == nullptr) return nullptr;
    node->op = op;
    // For an operator with max_args 0, args stays null and any argument is reported as too many.
    if (info.max_args > 0) {
        node->args = static_cast<vob_query_arg_t *>(area_alloc(sizeof(vob_query_arg_t) * static_cast<std::size_t>(info.max_args)));
        if (node->args == nullptr) return nullptr;
    }
    const int count = list != nullptr ? list->count : 0;
    for (int i = 0; i < count; ++i) {
        // "hltype(a,b,c)" fails on its third argument, since the limit is 2. The minimum is
        // checked only after all arguments are placed.
        if (node->argc + 1 > info.max_args) {
            print_error(QUERY_MSG_TOO_MANY, info.name);
            return nullptr;
        }
        node->args[node->argc++].text = list->texts[i];
    }
    if (node->argc < info.min_args) {
        print_error(QUERY_MSG_NOT_ENOUGH, info.name);
        return nullptr;
    }
    return node;
}

// Capacity starts at 4 and doubles: adding a fifth text allocates 8 slots and copies 4 pointers.
// The old array stays in the area until the area is deleted.
vob_query_list_t *query_build_add_to_list(vob_query_list_t *list, char *text) {
    if (list == nullptr) {
        list = static_cast<vob_query_list_t *>(area_alloc(sizeof(vob_query_list_t)));
        if (list == nullptr) return nullptr;
    }
    if (list->count == list->capacity) {
        const int capacity = list->capacity == 0 ? 4 : list->capacity * 2;
        auto *texts = static_cast<char **>(area_alloc(sizeof(char *) * static_cast<std::size_t>(capacity)));
        if (texts == nullptr) return nullptr;
        if (list->count > 0) std::memcpy(texts, list->texts, sizeof(char *) * static_cast<std::size_t>(list->count));
        list->texts = texts;
        list->capacity = capacity;
    }
    list->texts[list->count++] = text;
    return list;
}

// Each query gets its own area, holding the record, a copy of the text, the nodes and the token
// texts. current and decoded are shared globals set for the duration of the parse, so only one
// parse can use them at a time. On failure the whole area is deleted; on success the caller
// releases the record with query_free.
tbs_status_t query_parse(const char *text, vob_query_t **query) {
    trace_called("query_parse");
    if (text == nullptr || query == nullptr) {
        int_error(TBS_MSG_INVALID_ARG, __LINE__, "query_parse");
        return TBS_ST_INVALID_ARG;
    }
    stg_area_t area = stg_create_area(kAreaBlock);
    if (area == STG_AREA_NULL) {
        int_error(TBS_MSG_NO_AREA, __LINE__);
        return TBS_ST_NO_MEMORY;
    }
    auto *record = static_cast<vob_query_t *>(stg_alloc(area, sizeof(vob_query_t)));
    char *expr = record != nullptr ? stg_area_strdup(area, text) : nullptr;
    if (expr == nullptr) {
        stg_delete_area(area);
        int_error(TBS_MSG_NO_MEMORY, __LINE__);
        return TBS_ST_NO_MEMORY;
    }
    *record = vob_query_t{area, expr, 0, 0, 0, nullptr};
    current = record;
    decoded.expr = nullptr;
    const int result = query_yyparse();
    current = nullptr;
    decoded.expr = nullptr;
    if (result != 0 || record->error != 0) {
        print_error(QUERY_MSG_INVALID, text);
        stg_delete_area(area);
        return TBS_ST_FAILED;
    }
    *query = record;
    return TBS_ST_OK;
}

// Deleting the area frees the record and everything built for it at once. A null record gives
// TBS_ST_FAILED rather than TBS_ST_INVALID_ARG.
tbs_status_t query_free(vob_query_t **query) {
    trace_called("query_free");
    if (query == nullptr || *query == nullptr) {
        int_error(TBS_MSG_INVALID_ARG, __LINE__, "query_free");
        return TBS_ST_FAILED;
    }
    stg_delete_area((*query)->area);
    *query = nullptr;
    return TBS_ST_OK;
}

// Start with *iterator null. Each call yields the next operator's name and usage in collation
// order. The call after the last entry frees the iterator, sets it to null and leaves name and
// usage untouched, which is how a caller detects the end.
void query_next_op(void **iterator, const char **name, const char **usage) {
    if (iterator == nullptr) return;
    const auto &order = sorted_ops();
    auto *it = static_cast<OpIterator *>(*iterator);
    if (it == nullptr) {
        it = static_cast<OpIterator *>(stg_malloc(sizeof(OpIterator)));
        if (it == nullptr) return;
        it->position = 0;
        *iterator = it;
    }
    if (it->position >= order.size()) {
        stg_free(it);
        *iterator = nullptr;
        return;
    }
    const vob_query_op_info_t &info = kOps[order[it->position++]];
    if (name != nullptr) *name = info.name;
    if (usage != nullptr) *usage = info.usage;
}

// Splits text at '/' or '\\' separators found outside quotes and outside braces; '^' escapes the
// next character. The head runs up to the start of the last run of separators and the tail follows
// the last separator. Example: "a/b//c" gives head "a/b" and tail "c". Text without a separator
// gives an empty head and the whole text as tail.
tbs_status_t query_strip_query(const char *text, size_t head_size, char *head, size_t tail_size, char *tail) {
    if (text == nullptr) {
        int_error(TBS_MSG_INVALID_ARG, __LINE__, "query_strip_query");
        return TBS_ST_INVALID_ARG;
    }
    const std::size_t length = std::strlen(text);
    // In single-byte locales every byte is one character. Otherwise mblen measures each character,
    // and an invalid byte counts as length 1.
    const bool multibyte = MB_CUR_MAX > 1;
    bool in_string = false;
    int depth = 0;
    bool in_run = false;
    std::size_t run_start = 0;
    std::size_t last_separator = 0;
    bool any_separator = false;
    std::size_t i = 0;
    auto char_length = [&](std::size_t at) -> std::size_t {
        if (!multibyte) return 1;
        const int n = std::mblen(text + at, length - at);
        return n > 0 ? static_cast<std::size_t>(n) : 1;
    };
    while (i < length) {
        const char c = text[i];
        const std::size_t n = char_length(i);
        // Only single-byte characters are compared, so bytes inside multibyte characters never
        // match quotes, braces or separators.
        if (n == 1 && c == '"') {
            in_string = !in_string;
            in_run = false;
        } else if (n == 1 && !in_string && (c == '{' || c == '}')) {
            // Braces inside quotes do not count. An extra '}' makes depth negative, and separators
            // are then ignored.
            depth += c == '{' ? 1 : -1;
            in_run = false;
        } else if (n == 1 && c == '^') {
            in_run = false;
            i += 1;
            if (i < length) i += char_length(i);
            continue;
        } else if (n == 1 && (c == '/' || c == '\\')) {
            if (!in_string && depth == 0) {
                last_separator = i;
                any_separator = true;
                if (!in_run) run_start = i;
                in_run = true;
            }
        } else {
            in_run = false;
        }
        i += n;
    }
    std::string_view whole(text, length);
    std::string_view head_part;
    std::string_view tail_part = whole;
    if (any_separator) {
        // The minimum of one byte keeps a leading root separator: "/x" gives head "/" and tail
        // "x".
        head_part = whole.substr(0, std::max<std::size_t>(run_start, 1));
        tail_part = whole.substr(last_separator + 1);
    }
    // The head is written before the tail is checked, so on TBS_ST_NAME_TOO_LONG the head buffer
    // may already hold its part.
    if (!copy_part(head_part, head_size, head) || !copy_part(tail_part, tail_size, tail)) {
        int_error(TBS_MSG_TOO_LONG, __LINE__);
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

}  // extern "C"
