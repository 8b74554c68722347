// Command dispatch over a command table, and the test table the layer offers.
#include "cmdsynlib/cmdsyn_dispatch.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/clp.h"
#include "kssvclib/imsg.h"
#include "kssvclib/verid_line.h"
#include "vobstorlib/map.h"

namespace {

// The entry whose name or allowed abbreviation is word; null when none is.
const cmdsyn_cmd_t *find_command(const cmdsyn_cmd_t *table, std::string_view word) {
    // An empty word never names a command.
    if (word.empty()) {
        return nullptr;
    }
    // Exact names are tried over the whole table before any abbreviation, so a full name wins even
    // when it is also an abbreviation of another entry.
    for (const cmdsyn_cmd_t *entry = table; entry->name != nullptr; ++entry) {
        if (word == entry->name) {
            return entry;
        }
    }
    for (const cmdsyn_cmd_t *entry = table; entry->name != nullptr; ++entry) {
        const std::string_view name(entry->name);
        // A word abbreviates an entry only when the entry allows abbreviations, the word reaches
        // min_abbrev, and the word is a strict prefix: with echo's 2, "ec" and "ech" match, "e" is
        // too short and "echoo" is no prefix; a min_abbrev equal to the name's length can never
        // match.
        if (entry->min_abbrev > 0 && word.size() >= static_cast<size_t>(entry->min_abbrev) &&
            word.size() < name.size() && name.starts_with(word)) {
            return entry;
        }
    }
    return nullptr;
}

// Runs words[0..count-1] (words[count] null) as one command.
tbs_status_t run_words(int count, char **words, stg_area_t area, const cmdsyn_cmd_t *table) {
    // A missing or empty first word is reported before any lookup; a count of 0 comes from a
    // vector that held only the program name.
    if (count < 1 || words[0] == nullptr || words[0][0] == '\0') {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "No command given.\n");
        return TBS_ST_FAILED;
    }
    const cmdsyn_cmd_t *command = find_command(table, words[0]);
    // An entry without a procedure is reported like a name that is absent.
    if (command == nullptr || command->proc == nullptr) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Unrecognized command: \"%s\"\n", words[0]);
        return TBS_ST_FAILED;
    }
    // Flags of 0 tell the procedure to run the command rather than print its usage, and the
    // procedure's return becomes the dispatch status.
    return command->proc(count, words, area, 0);
}

// Joins argv[1..argc-1] with single blanks and skips argv[0]; with argc 1 the text is empty, so
// echo alone prints an empty line.
std::string joined(int argc, char **argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            text += ' ';
        }
        text += argv[i];
    }
    return text;
}

int echo_proc(int argc, char **argv, stg_area_t, unsigned flags) {
    // Either help flag makes the procedure print only its usage on the follow-on stream and
    // succeed; fail_proc and cachestate_proc begin the same way.
    if ((flags & (CMDSYN_CALL_HELP_ONE | CMDSYN_CALL_HELP_ALL)) != 0) {
        imsg_print(IMSG_FOLLOW_ON, nullptr, IMSG_LITERAL, "Usage: echo [text ...]\n");
        return 0;
    }
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%s\n", joined(argc, argv).c_str());
    return 0;
}

// The status: the first argument when it is a whole number in int range, else 1.
int fail_proc(int argc, char **argv, stg_area_t, unsigned flags) {
    if ((flags & (CMDSYN_CALL_HELP_ONE | CMDSYN_CALL_HELP_ALL)) != 0) {
        imsg_print(IMSG_FOLLOW_ON, nullptr, IMSG_LITERAL, "Usage: fail [status] [text ...]\n");
        return 0;
    }
    // Without a numeric first argument the status is 1 and every argument counts as text.
    int status = 1;
    int first_text = 1;
    if (argc > 1) {
        errno = 0;
        char *end = nullptr;
        const long value = std::strtol(argv[1], &end, 10);
        // The number counts only when strtol consumed some digits, reached the end of the word,
        // did not overflow long and fits int: "7" gives 7, while "99999999999" falls back to 1 and
        // stays in the text.
        if (end != argv[1] && *end == '\0' && errno == 0 && value >= INT_MIN && value <= INT_MAX) {
            status = static_cast<int>(value);
            first_text = 2;
        }
    }
    // Shifting argv by first_text - 1 lines up the slot that joined skips with the word before the
    // text: for "fail 7 went wrong", argc 4 becomes 3 over argv + 1, which joins "went wrong".
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s\n", joined(argc - first_text + 1, argv + first_text - 1).c_str());
    return status;
}

int cachestate_proc(int, char **, stg_area_t, unsigned flags) {
    if ((flags & (CMDSYN_CALL_HELP_ONE | CMDSYN_CALL_HELP_ALL)) != 0) {
        imsg_print(IMSG_FOLLOW_ON, nullptr, IMSG_LITERAL, "Usage: cachestate\n");
        return 0;
    }
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%s\n", map_cache_default() != 0 ? "caches on" : "caches off");
    return 0;
}

}  // namespace

extern "C" {

// Each min_abbrev is the length of the shortest accepted prefix: "ec", "fa" and "cache". The null
// entry ends both lookup passes and the help loop.
const cmdsyn_cmd_t cmdsyn_proc_table[] = {
    {"echo", 2, echo_proc},
    {"fail", 2, fail_proc},
    {"cachestate", 5, cachestate_proc},
    {nullptr, 0, nullptr},
};

unsigned cmdsyn_get_cmdflags(void) { return 0; }

// The flags argument is unnamed and never read.
tbs_status_t cmdsyn_exec_dispatch(const char *line, stg_area_t area, unsigned, const cmdsyn_cmd_t *table) {
    if (line == nullptr || table == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    cl_words_t words{};
    // The words are read for the parser's error text and freed on the failure path as well.
    const tbs_status_t status = cl_parse_line(line, &words);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Cannot parse command line: %s\n",
                   words.error[0] != '\0' ? words.error : imsg_strerror(status));
        cl_free_words(&words);
        return TBS_ST_FAILED;
    }
    // The command runs before cl_free_words because the words handed to it belong to the parsed
    // result.
    const tbs_status_t result = run_words(words.count, words.words, area, table);
    cl_free_words(&words);
    return result;
}

tbs_status_t cmdsyn_execv_dispatch(int argc, char **argv, stg_area_t area, unsigned, const cmdsyn_cmd_t *table) {
    // A negative argc, a null vector or a null table is refused without a message.
    if (argv == nullptr || table == nullptr || argc < 0) {
        return TBS_ST_INVALID_ARG;
    }
    // The command loop's own options may lead the vector it hands over whole.
    int first = argc > 0 ? 1 : 0;
    // Options are skipped only while they lead, so in {"prog", "-e", "-status", "echo", "-e"} echo
    // receives the last "-e". With argc 0 nothing is skipped, and the empty vector fails as no
    // command.
    while (first < argc && argv[first] != nullptr &&
           (std::strcmp(argv[first], "-e") == 0 || std::strcmp(argv[first], "-status") == 0)) {
        ++first;
    }
    // The procedure may keep argv[argc] as its end mark: hand it a terminated copy of the vector.
    std::vector<char *> words(argv + first, argv + argc);
    words.push_back(nullptr);
    // The count leaves out the pushed null end mark.
    return run_words(static_cast<int>(words.size()) - 1, words.data(), area, table);
}

tbs_status_t cmdsyn_help_dispatch(const cmdsyn_cmd_t *table, const char *command, unsigned) {
    if (table == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // Each procedure gets its entry's full name as argv[0] and STG_AREA_NULL as its area; an entry
    // without a procedure counts as success.
    auto usage = [](const cmdsyn_cmd_t &entry, unsigned flags) {
        char *argv[] = {const_cast<char *>(entry.name), nullptr};
        return entry.proc != nullptr ? entry.proc(1, argv, STG_AREA_NULL, flags) : 0;
    };
    if (command == nullptr || command[0] == '\0') {
        // Every entry is asked in table order, and the first non-zero status stops the loop.
        for (const cmdsyn_cmd_t *entry = table; entry->name != nullptr; ++entry) {
            if (const int status = usage(*entry, CMDSYN_CALL_HELP_ALL); status != 0) {
                return status;
            }
        }
        return TBS_ST_OK;
    }
    // This is the same lookup the dispatchers use, so "ec" prints echo's usage under its full
    // name.
    const cmdsyn_cmd_t *entry = find_command(table, command);
    if (entry == nullptr) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Unrecognized command: \"%s\"\n", command);
        return TBS_ST_FAILED;
    }
    return usage(*entry, CMDSYN_CALL_HELP_ONE);
}

// Each line is stamped with this file's compile date through __DATE__.
void cmdsynlib_print_verid(void) { ks_print_verid_line("cmdsynlib", nullptr, __DATE__); }
void squidadlib_print_verid(void) { ks_print_verid_line("squidadlib", nullptr, __DATE__); }
void squidcorelib_print_verid(void) { ks_print_verid_line("squidcorelib", nullptr, __DATE__); }

}  // extern "C"
