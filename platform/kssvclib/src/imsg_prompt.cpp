// Yes/no questions on the terminal, or answered by a test's hook.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "kssvclib/imsg.h"
#include "kssvclib/imsg_prompt.h"

namespace {

struct PromptHook {
    imsg_prompt_hook_t hook = nullptr;
    void *context = nullptr;
};

PromptHook &prompt_hook() {
    static PromptHook installed;
    return installed;
}

bool is_yes(const char *line) {
    while (*line == ' ' || *line == '\t') ++line;
    return std::tolower(static_cast<unsigned char>(line[0])) == 'y';
}

}  // namespace

extern "C" int imsg_prompt_yes_no(int flags, const char *question, int choices, int default_answer) {
    (void)flags;
    (void)choices;
    // Any default other than yes counts as no.
    const int fallback = default_answer == IMSG_ANSWER_YES ? IMSG_ANSWER_YES : IMSG_ANSWER_NO;
    if (prompt_hook().hook != nullptr) {
        const int answer = prompt_hook().hook(prompt_hook().context, question != nullptr ? question : "");
        // A hook answer that is neither yes nor no is replaced by the default.
        return answer == IMSG_ANSWER_YES || answer == IMSG_ANSWER_NO ? answer : fallback;
    }
    // Without a terminal on standard input no question is asked and the answer is no, whatever the
    // default.
    if (isatty(STDIN_FILENO) == 0) return IMSG_ANSWER_NO;
    std::fputs(question != nullptr ? question : "", stdout);
    std::fputs(fallback == IMSG_ANSWER_YES ? " [yes] " : " [no] ", stdout);
    std::fflush(stdout);
    char line[256];
    // End of input or an empty line takes the default; otherwise the answer is yes only when the
    // first non-blank character is y or Y.
    if (std::fgets(line, sizeof line, stdin) == nullptr) return fallback;
    if (line[0] == '\n') return fallback;
    return is_yes(line) ? IMSG_ANSWER_YES : IMSG_ANSWER_NO;
}

extern "C" void imsg_set_prompt_hook(imsg_prompt_hook_t hook, void *context) {
    prompt_hook() = PromptHook{hook, context};
}
