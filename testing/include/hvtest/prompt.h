// Scripted answers to the yes/no questions a test's code asks.
#ifndef HVTEST_PROMPT_H
#define HVTEST_PROMPT_H

#include <string>

#include "kssvclib/imsg_prompt.h"

namespace hvtest {

// While alive, every question is answered with answer (IMSG_ANSWER_*) and the last one kept.
class ScriptedPrompt {
public:
    explicit ScriptedPrompt(int first_answer) : answer(first_answer) {
        imsg_set_prompt_hook(&ScriptedPrompt::ask, this);
    }
    ~ScriptedPrompt() { imsg_set_prompt_hook(nullptr, nullptr); }
    ScriptedPrompt(const ScriptedPrompt &) = delete;
    ScriptedPrompt &operator=(const ScriptedPrompt &) = delete;

    int answer;
    std::string question;

private:
    static int ask(void *context, const char *asked) {
        auto *self = static_cast<ScriptedPrompt *>(context);
        self->question = asked;
        return self->answer;
    }
};

}  // namespace hvtest

#endif
