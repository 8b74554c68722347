// Option tables and parsing of command lines.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "kssvclib/clp.h"
#include "kssvclib/imsg.h"

namespace {

// One table entry: a name "-v[erbose]" keeps "-v" as required and "erbose" as optional; group
// numbers the exclusion groups in table order from 0.
struct Option {
    std::string required;
    std::string optional;
    int code = 0;
    bool takes_value = false;
    int group = -1; // exclusion group, -1 for none
};

// One flag as found: written is the word as typed, and value points into the handle's words, so it
// stays valid only while the handle lives.
struct Flag {
    int code = 0;
    std::string written;
    const char *value = nullptr;
};

// Walks the table up to its null name. Exclusion markers open and close a group and may not nest.
// A name may hold one bracket pair, only at its end, and must have a non-empty required part. Any
// breach, or a group left open, returns false.
bool parse_table(const clp_option_t *table, std::vector<Option> &options) {
    int groups = 0;
    int current = -1;
    for (const clp_option_t *entry = table; entry->name != nullptr; ++entry) {
        const std::string_view name = entry->name;
        if (name == CLP_START_EXCLUSION) {
            if (current >= 0) {
                return false;
            }
            current = groups++;
            continue;
        }
        if (name == CLP_END_EXCLUSION) {
            if (current < 0) {
                return false;
            }
            current = -1;
            continue;
        }
        Option option;
        const size_t open = name.find('[');
        if (open == std::string_view::npos) {
            if (name.find(']') != std::string_view::npos) {
                return false;
            }
            option.required = name;
        } else {
            // The first bracket after "[" must be the closing one at the end: "-x[yz]" passes,
            // while "-x[y]z" and "-x[y[z]]" fail.
            if (name.back() != ']' || name.find_first_of("[]", open + 1) != name.size() - 1) {
                return false;
            }
            option.required = name.substr(0, open);
            option.optional = name.substr(open + 1, name.size() - open - 2);
        }
        if (option.required.empty()) {
            return false;
        }
        option.code = entry->code;
        option.takes_value = entry->takes_value != 0;
        option.group = current;
        options.push_back(std::move(option));
    }
    return current < 0;
}

// A word matches when it starts with the required part and the rest is a prefix of the optional
// part: for "-v[erbose]", "-v" and "-verb" match, while "-verbosex" and "-vx" do not.
bool matches(const Option &option, std::string_view word) {
    if (word.compare(0, option.required.size(), option.required) != 0 || word.size() < option.required.size()) {
        return false;
    }
    const std::string_view rest = word.substr(option.required.size());
    return std::string_view(option.optional).substr(0, rest.size()) == rest;
}

}  // namespace

// Holds the parsed table and the words; after clp_switch_flags it also holds the flags and
// arguments, with read positions for the getters. Flag values, arguments and last_flag point into
// words and flags, so they live only as long as the handle and until the next switch.
struct clp_handle {
    std::vector<Option> options;
    std::vector<std::string> words;
    std::vector<Flag> flags;
    std::vector<const char *> arguments;
    bool switched = false;
    size_t next_flag = 0;
    size_t next_argument = 0;
    const Flag *last_flag = nullptr;
};

namespace {

clp_handle_t make_handle(std::vector<std::string> words, const clp_option_t *table) {
    auto *handle = new (std::nothrow) clp_handle;
    if (handle == nullptr) {
        return nullptr;
    }
    if (!parse_table(table, handle->options)) {
        delete handle;
        return nullptr;
    }
    handle->words = std::move(words);
    return handle;
}

void flag_error(const char *format, const std::string &first, const std::string &second = {}) {
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, format, first.c_str(), second.c_str());
}

}  // namespace

extern "C" {

// argv[0] is skipped, so argc 0 or 1 gives a handle with no words; a null entry before argc fails.
clp_handle_t clp_create_hdl_using_argv(int argc, const char *const *argv, const clp_option_t *table) {
    if (argv == nullptr || table == nullptr || argc < 0) {
        return nullptr;
    }
    std::vector<std::string> words;
    for (int index = 1; index < argc; ++index) {
        if (argv[index] == nullptr) {
            return nullptr;
        }
        words.emplace_back(argv[index]);
    }
    return make_handle(std::move(words), table);
}

// Unlike the argv form, every word of the text is kept, the first one included; a quoting error
// fails.
clp_handle_t clp_create_hdl_using_string(const char *text, const clp_option_t *table) {
    if (text == nullptr || table == nullptr) {
        return nullptr;
    }
    cl_words_t split{};
    if (cl_parse_line(text, &split) != TBS_ST_OK) {
        cl_free_words(&split);
        return nullptr;
    }
    std::vector<std::string> words(split.words, split.words + split.count);
    cl_free_words(&split);
    return make_handle(std::move(words), table);
}

void clp_delete_hdl(clp_handle_t *handle) {
    if (handle != nullptr) {
        delete *handle;
        *handle = nullptr;
    }
}

namespace {

// clp_switch_flags; with missing_value, a value flag at the end is reported there (its code)
// instead of by a message.
tbs_status_t switch_flags(clp_handle_t handle, int *missing_value) {
    if (handle == nullptr) {
        return TBS_ST_FAILED;
    }
    handle->flags.clear();
    handle->arguments.clear();
    handle->switched = false;
    std::vector<const Option *> group_choice;
    size_t index = 0;
    for (; index < handle->words.size(); ++index) {
        const std::string &word = handle->words[index];
        // "--" is consumed and ends the flags. The first word that is "-" alone or does not start
        // with "-" also ends them, and becomes the first argument.
        if (word == "--") {
            ++index;
            break;
        }
        if (word.size() < 2 || word[0] != '-') {
            break;
        }
        const Option *found = nullptr;
        for (const Option &option : handle->options) {
            if (!matches(option, word)) {
                continue;
            }
            // Several matching entries are accepted when they share a code, so aliases work; two
            // different codes make the word ambiguous.
            if (found != nullptr && found->code != option.code) {
                flag_error("Ambiguous option \"%s\"\n", word);
                return TBS_ST_FAILED;
            }
            found = &option;
        }
        if (found == nullptr) {
            flag_error("Unrecognized option \"%s\"\n", word);
            return TBS_ST_FAILED;
        }
        if (found->group >= 0) {
            if (group_choice.size() <= static_cast<size_t>(found->group)) {
                group_choice.resize(found->group + 1, nullptr);
            }
            const Option *&chosen = group_choice[found->group];
            // Only a different option of the same group fails; repeating the chosen option is
            // allowed.
            if (chosen != nullptr && chosen != found) {
                flag_error("Options \"%s\" and \"%s\" are mutually exclusive\n", chosen->required, found->required);
                return TBS_ST_FAILED;
            }
            chosen = found;
        }
        Flag flag;
        flag.code = found->code;
        flag.written = word;
        if (found->takes_value) {
            if (index + 1 >= handle->words.size()) {
                if (missing_value != nullptr) {
                    *missing_value = found->code;
                } else {
                    flag_error("Option \"%s\" requires a value\n", word);
                }
                return TBS_ST_FAILED;
            }
            // The value is the next word, whatever it is, even one starting with "-".
            flag.value = handle->words[++index].c_str();
        }
        handle->flags.push_back(std::move(flag));
    }
    // All remaining words become arguments, flag-like or not.
    for (; index < handle->words.size(); ++index) {
        handle->arguments.push_back(handle->words[index].c_str());
    }
    handle->next_flag = 0;
    handle->next_argument = 0;
    handle->last_flag = nullptr;
    // switched is set only on success, so after a failure the getters return CLP_END.
    handle->switched = true;
    return TBS_ST_OK;
}

}  // namespace

tbs_status_t clp_switch_flags(clp_handle_t handle) { return switch_flags(handle, nullptr); }

// *missing_code ends as 0 unless a value flag stood last; then it holds that flag's code and
// nothing is printed.
tbs_status_t clp_switch_flags_quiet_value(clp_handle_t handle, int *missing_code) {
    if (missing_code != nullptr) {
        *missing_code = 0;
    }
    int missing = 0;
    const tbs_status_t status = switch_flags(handle, &missing);
    if (missing_code != nullptr) {
        *missing_code = missing;
    }
    return status;
}

// Hands out the flags in command-line order, each once; returns CLP_END before a successful switch
// or after the last flag.
int clp_get_next_flag_value(clp_handle_t handle, int *code, const char **value) {
    if (handle == nullptr || !handle->switched || handle->next_flag >= handle->flags.size()) {
        return CLP_END;
    }
    const Flag &flag = handle->flags[handle->next_flag++];
    handle->last_flag = &flag;
    if (code != nullptr) {
        *code = flag.code;
    }
    if (value != nullptr) {
        *value = flag.value;
    }
    return CLP_OK;
}

int clp_get_next_arg(clp_handle_t handle, const char **argument) {
    if (handle == nullptr || !handle->switched || handle->next_argument >= handle->arguments.size()) {
        return CLP_END;
    }
    const char *text = handle->arguments[handle->next_argument++];
    if (argument != nullptr) {
        *argument = text;
    }
    return CLP_OK;
}

// Copies the flag word as typed, such as "-verb", not the full option name. Returns 1, with the
// buffer empty, when no flag was read yet or the word does not fit.
int clp_get_last_flag_name(clp_handle_t handle, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return 1;
    }
    buffer[0] = '\0';
    if (handle == nullptr || handle->last_flag == nullptr) {
        return 1;
    }
    const std::string &name = handle->last_flag->written;
    if (name.size() + 1 > size) {
        return 1;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return 0;
}

}  // extern "C"
