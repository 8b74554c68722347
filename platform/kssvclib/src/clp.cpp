/*
 * Reads the process's command line once and splits text into words. cl_parse_line separates words
 * by spaces, tabs and line ends; single or double quotes group text, drop the quote marks and take
 * no escapes. The words go into a calloc'd, null-terminated vector of malloc'd copies that
 * cl_free_words releases. Because cl_parse_line frees the record first, the record must start
 * zeroed.
 */
#include "kssvclib/clp.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "kssvclib/strutl.h"

namespace {

std::string read_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each argument ends with a 0 byte: trailing ones are dropped and inner ones become spaces, so
    // ls, 0, -l, 0 reads as "ls -l". An unreadable file gives an empty text.
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    for (char &c : text) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

extern "C" {

const char *clp_get_command(void) {
    static const std::string command = read_command_line();
    return command.c_str();
}

tbs_status_t cl_parse_line(const char *line, cl_words_t *words) {
    cl_free_words(words);
    std::vector<std::string> found;
    std::string word;
    bool in_word = false;
    char quote = '\0';
    for (const char *at = line; *at != '\0'; ++at) {
        const char c = *at;
        if (quote != '\0') {
            if (c == quote) {
                quote = '\0';
            } else {
                word += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            // An opening quote starts a word, so '' yields an empty word, and a "b c"d yields "a"
            // and "b cd".
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word) {
                found.push_back(std::move(word));
                word.clear();
                in_word = false;
            }
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quote != '\0') {
        strutl_snprintf(words->error, sizeof words->error, "unterminated %c quote", quote);
        return TBS_ST_FAILED;
    }
    if (in_word) {
        found.push_back(std::move(word));
    }

    // The vector is stored before the copies, and count rises with each copy, so a failed malloc
    // frees exactly the copies made; the spare last slot stays null.
    auto **vector = static_cast<char **>(std::calloc(found.size() + 1, sizeof(char *)));
    if (vector == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    words->words = vector;
    for (const std::string &text : found) {
        char *copy = static_cast<char *>(std::malloc(text.size() + 1));
        if (copy == nullptr) {
            cl_free_words(words);
            return TBS_ST_NO_MEMORY;
        }
        std::memcpy(copy, text.c_str(), text.size() + 1);
        words->words[words->count++] = copy;
    }
    return TBS_ST_OK;
}

void cl_free_words(cl_words_t *words) {
    if (words->words != nullptr) {
        for (int index = 0; index < words->count; ++index) {
            std::free(words->words[index]);
        }
        std::free(words->words);
    }
    words->count = 0;
    words->words = nullptr;
    words->error[0] = '\0';
}

}  // extern "C"
