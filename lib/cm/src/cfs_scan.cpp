// Config-spec scanner: cuts the text of the input layer into tokens, longest match first.
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <string>

#include "cfs_int.h"
#include "cm/cfs_build.h"
#include "cm/mf_io.h"
#include "mf_io_int.h"
#include "tbssvclib/tbs_msg.h"

namespace {

constexpr const char *kTag = "cm";
constexpr size_t kIncludeLineMax = 1024;

struct Keyword {
    const wchar_t *text;
    int token;
    bool any_case; // else only the spelling given
};

// At equal length a keyword wins over a word; the include directive is handled apart.
constexpr Keyword kKeywords[] = {
    {L"element", CFS_TOK_ELEMENT, true},
    {L"time", CFS_TOK_TIME, true},
    {L"mkbranch", CFS_TOK_MKBRANCH, true},
    {L"end", CFS_TOK_END, true},
    {L"load", CFS_TOK_SCOPE, true},
    {L"identity", CFS_TOK_IDENTITY, true},
    {L"pfl", CFS_TOK_PFL, true},
    {L"-ci", CFS_TOK_O_CHECKEDIN, false},
    {L"CHECKEDOUT", CFS_TOK_O_CHECKEDOUT, false},
    {L"-config", CFS_TOK_O_CONFIG, false},
    {L"-directory", CFS_TOK_O_DIRECTORY, false},
    {L"-dir", CFS_TOK_O_DIRECTORY, false},
    {L"-error", CFS_TOK_O_ERROR, false},
    {L"-file", CFS_TOK_O_FILE, false},
    {L"-mkbranch", CFS_TOK_O_MKBRANCH, false},
    {L"-nocheckout", CFS_TOK_O_NOCHECKOUT, false},
    {L"-nco", CFS_TOK_O_NOCHECKOUT, false},
    {L"-ncopy", CFS_TOK_O_NOCOPY, false},
    {L"-none", CFS_TOK_O_NONE, false},
    {L"-override", CFS_TOK_O_OVERRIDE, false},
    {L"-rm", CFS_TOK_O_RM, false},
    {L"-select", CFS_TOK_O_SELECT, false},
    {L"-time", CFS_TOK_O_TIME, false},
    {L"-eltype", CFS_TOK_O_TYPE, false},
    {L"-pfl", CFS_TOK_O_PFL, false},
    {L"{", CFS_TOK_LBRACE, false},
    {L"}", CFS_TOK_RBRACE, false},
};

struct TokenName {
    int token;
    const char *name;
};

constexpr TokenName kTokenNames[] = {
    {CFS_TOK_END_OF_INPUT, "end of input"},
    {CFS_TOK_ELEMENT, "ELEMENT"},
    {CFS_TOK_TIME, "TIME"},
    {CFS_TOK_MKBRANCH, "MKBRANCH"},
    {CFS_TOK_END, "END"},
    {CFS_TOK_SCOPE, "SCOPE"},
    {CFS_TOK_IDENTITY, "IDENTITY"},
    {CFS_TOK_PFL, "PFL"},
    {CFS_TOK_O_CHECKEDIN, "_CHECKEDIN"},
    {CFS_TOK_O_CHECKEDOUT, "_CHECKEDOUT"},
    {CFS_TOK_O_CONFIG, "_CONFIG"},
    {CFS_TOK_O_DIRECTORY, "_DIRECTORY"},
    {CFS_TOK_O_ERROR, "_ERROR"},
    {CFS_TOK_O_FILE, "_FILE"},
    {CFS_TOK_O_MKBRANCH, "_MKBRANCH"},
    {CFS_TOK_O_NOCHECKOUT, "_NOCHECKOUT"},
    {CFS_TOK_O_NOCOPY, "_NOCOPY"},
    {CFS_TOK_O_NONE, "_NONE"},
    {CFS_TOK_O_OVERRIDE, "_OVERRIDE"},
    {CFS_TOK_O_RM, "_RM"},
    {CFS_TOK_O_SELECT, "_SELECT"},
    {CFS_TOK_O_TIME, "_TIME"},
    {CFS_TOK_O_TYPE, "_TYPE"},
    {CFS_TOK_O_PFL, "_PFL"},
    {CFS_TOK_LBRACE, "LBRACE"},
    {CFS_TOK_NL, "NL"},
    {CFS_TOK_RBRACE, "RBRACE"},
    {CFS_TOK_SEMI, "SEMI"},
    {CFS_TOK_TEXTX, "TEXTX"},
};

// Raised inside the scanner when it cannot go on; carries the status of the parse.
struct ScanFault {
    tbs_status_t status;
};

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f';
}

// Ends a word; 0 is the end of the input.
bool is_separator(wchar_t c) {
    return c == 0 || is_blank(c) || c == L'\n' || c == L';';
}

wchar_t ascii_lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c;
}

bool same_word(const std::wstring &word, const wchar_t *keyword, bool any_case) {
    if (word.size() != std::wcslen(keyword)) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (any_case ? ascii_lower(word[i]) != keyword[i] : word[i] != keyword[i]) {
            return false;
        }
    }
    return true;
}

int keyword_token(const std::wstring &word) {
    for (const Keyword &keyword : kKeywords) {
        if (same_word(word, keyword.text, keyword.any_case)) {
            return keyword.token;
        }
    }
    return CFS_TOK_TEXTX;
}

// Pushes a character back; 0 pushes the end of the input back.
void unread(wchar_t c) {
    const tbs_status_t status = c == 0 ? mf_io_unput(0) : mf_io_unput_wc(c);
    if (status != TBS_ST_OK) {
        tbs_log_int_error(kTag, _cfs_cm_msg_table_adr(), CFS_MSG_UNPUT_FAILED, __FILE__, __LINE__, 0);
        throw ScanFault{status == TBS_ST_NO_MEMORY ? TBS_ST_NO_MEMORY : TBS_ST_FAILED};
    }
}

std::string to_multibyte(const std::wstring &text);

// Pushes text[from...] back in one piece, so that it is read again in its own order.
void unread_tail(const std::wstring &text, size_t from) {
    if (from >= text.size()) {
        return;
    }
    const std::string bytes = to_multibyte(text.substr(from));
    const tbs_status_t status = mf_io_push_counted_str(bytes.data(), bytes.size());
    if (status != TBS_ST_OK) {
        tbs_log_int_error(kTag, _cfs_cm_msg_table_adr(), CFS_MSG_UNPUT_FAILED, __FILE__, __LINE__, 0);
        throw ScanFault{status == TBS_ST_NO_MEMORY ? TBS_ST_NO_MEMORY : TBS_ST_FAILED};
    }
}

std::string to_multibyte(const std::wstring &text) {
    std::string out;
    if (MB_CUR_MAX == 1) {
        for (wchar_t c : text) out.push_back(static_cast<char>(c));
        return out;
    }
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (wchar_t c : text) {
        const size_t length = std::wcrtomb(bytes, c, &state);
        if (length == static_cast<size_t>(-1)) {
            // Characters come from the locale's own conversion, so this does not happen.
            out.push_back('?');
            state = std::mbstate_t{};
            continue;
        }
        out.append(bytes, length);
    }
    return out;
}

// Records the place of the token just read, whose text ends at the current position.
void set_position(size_t length) {
    cfs_parse_pos *pos = cfs_current_parse_pos;
    if (pos == nullptr) {
        return;
    }
    pos->line = mf_io_spos_line();
    pos->column = mf_io_spos_column() - static_cast<int>(length) + 1;
    pos->file = mf_io_spos_file();
}

void emit(cfs_token *token, int kind, const std::wstring &text, bool quoted) {
    const std::string bytes = to_multibyte(text);
    set_position(bytes.size());
    token->kind = kind;
    token->text = nullptr;
    if (kind == CFS_TOK_TEXTX) {
        token->text = cfs_build_string(1, bytes.c_str(), quoted ? 1 : 0);
        if (token->text == nullptr) {
            throw ScanFault{TBS_ST_NO_MEMORY};
        }
    }
}

// The rest of a word whose first character was read.
std::wstring read_word(wchar_t first) {
    std::wstring word(1, first);
    for (;;) {
        const wchar_t c = mf_io_get_wc();
        if (is_separator(c)) {
            unread(c);
            return word;
        }
        word.push_back(c);
    }
}

void count_error() {
    if (cfs_current_parse_pos != nullptr) {
        cfs_current_parse_pos->error_count += 1;
    }
}

// The include directive: the rest of the line names a file that is read next.
void include_directive() {
    std::string rest;
    int c = 0;
    bool fits = true;
    for (;;) {
        c = mf_io_input();
        if (c == '\n' || c == 0) {
            break;
        }
        if (rest.size() == kIncludeLineMax) {
            fits = false;
            // The directive is lost; the rest of its line goes with it.
            do {
                c = mf_io_input();
            } while (c != '\n' && c != 0);
            break;
        }
        rest.push_back(static_cast<char>(c));
    }
    if (!fits) {
        imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), CFS_MSG_LINE_TOO_LONG);
    }
    bool done = false;
    if (mf_io_unput(c) != TBS_ST_OK) {
        tbs_log_int_error(kTag, _cfs_cm_msg_table_adr(), CFS_MSG_UNPUT_FAILED, __FILE__, __LINE__, 0);
    } else if (fits) {
        const char *blanks = " \t\v\f";
        const size_t begin = rest.find_first_not_of(blanks);
        const size_t end = rest.find_last_not_of(blanks);
        const std::string name = begin == std::string::npos ? std::string() : rest.substr(begin, end - begin + 1);
        const tbs_status_t status = mf_io_push_file(name.c_str(), 0, MF_IO_INCLUDE_AS_WRITTEN);
        if (status == TBS_ST_NO_MEMORY) {
            throw ScanFault{status};
        }
        done = status == TBS_ST_OK;
    }
    if (!done) {
        const char *file = mf_io_spos_file();
        imsg_print(IMSG_ERROR, _cfs_cm_msg_table_adr(), CFS_MSG_INCLUDE_FAILED, mf_io_spos_line(),
                   file != nullptr ? file : "");
        count_error();
    }
}

// A token that begins with a quote: a quoted string, or a word when the quote is not closed
// or a word running on past the closing quote is longer.
void quoted_or_word(cfs_token *token, wchar_t quote) {
    std::wstring text(1, quote);
    size_t word_length = std::wstring::npos; // where the word starting here ends
    mf_io_position word_end{};
    bool closed = false;
    bool ended = false; // the end of the input was read
    const auto read = [&]() {
        if (word_length == std::wstring::npos) {
            mf_io_get_position(&word_end);
        }
        const wchar_t c = mf_io_get_wc();
        if (c == 0) {
            ended = true;
            return c;
        }
        text.push_back(c);
        if (word_length == std::wstring::npos && is_separator(c)) {
            word_length = text.size() - 1;
        }
        return c;
    };
    for (;;) {
        const wchar_t c = read();
        if (c == 0 || (c == L'\n' && mf_io_last_was_file_end())) {
            break;
        }
        if (c == L'\\') {
            const wchar_t escaped = read();
            if (escaped == 0 || escaped == L'\n') {
                break;
            }
            continue;
        }
        if (c == quote) {
            closed = true;
            break;
        }
    }
    if (closed) {
        const size_t quoted_length = text.size();
        if (word_length == std::wstring::npos) {
            // No separator inside the quotes: the word runs on through the closing quote and
            // wins when it goes on further.
            for (;;) {
                const wchar_t c = mf_io_get_wc();
                if (is_separator(c)) {
                    unread(c);
                    break;
                }
                text.push_back(c);
            }
        }
        emit(token, CFS_TOK_TEXTX, text, text.size() == quoted_length);
        return;
    }
    if (word_length == std::wstring::npos) {
        word_length = text.size();
    }
    if (ended) {
        unread(0);
    }
    unread_tail(text, word_length);
    mf_io_set_position(word_end);
    text.resize(word_length);
    emit(token, CFS_TOK_TEXTX, text, false);
}

}  // namespace

const char *cfs_token_name(int kind) {
    for (const TokenName &entry : kTokenNames) {
        if (entry.token == kind) {
            return entry.name;
        }
    }
    return "unknown token";
}

tbs_status_t cfs_scan_next(cfs_token *token) {
    try {
        for (;;) {
            const wchar_t c = mf_io_get_wc();
            if (c == 0) {
                token->kind = CFS_TOK_END_OF_INPUT;
                token->text = nullptr;
                // Stays at the end: later calls read 0 again.
                unread(0);
                return TBS_ST_OK;
            }
            if (is_blank(c)) {
                continue;
            }
            if (c == L'\n') {
                emit(token, CFS_TOK_NL, L"\n", false);
                return TBS_ST_OK;
            }
            if (c == L';') {
                emit(token, CFS_TOK_SEMI, L";", false);
                return TBS_ST_OK;
            }
            if (c == L'#') {
                std::wstring comment(1, c);
                wchar_t next = 0;
                do {
                    next = mf_io_get_wc();
                    if (next != 0) comment.push_back(next);
                } while (next != 0 && next != L'\n');
                if (next == 0) {
                    unread(0);
                }
                emit(token, CFS_TOK_NL, comment, false);
                return TBS_ST_OK;
            }
            if (c == L'"' || c == L'\'') {
                quoted_or_word(token, c);
                return TBS_ST_OK;
            }
            const std::wstring word = read_word(c);
            if (same_word(word, L"include", true)) {
                include_directive();
                continue;
            }
            emit(token, keyword_token(word), word, false);
            return TBS_ST_OK;
        }
    } catch (const ScanFault &fault) {
        return fault.status;
    } catch (const std::bad_alloc &) {
        cfs_log_no_memory(__FILE__, __LINE__);
        return TBS_ST_NO_MEMORY;
    }
}
