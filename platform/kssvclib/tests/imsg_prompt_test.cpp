// Yes/no questions: the scripted hook, and standard input that is no terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "kssvclib/imsg.h"
#include "kssvclib/imsg_prompt.h"

namespace {

// Answers the hook hands out in order, and a record of each question it was asked, so a test can
// check both.
struct Script {
    std::vector<int> answers;
    std::vector<std::string> asked;
};

// Records the question, then returns and removes the front answer. Once the queue is empty it
// returns 0. Erasing from the front keeps the answers in the order they were listed.
int scripted(void *context, const char *question) {
    auto *script = static_cast<Script *>(context);
    script->asked.emplace_back(question);
    if (script->answers.empty()) return 0;
    const int answer = script->answers.front();
    script->answers.erase(script->answers.begin());
    return answer;
}

// The third scripted answer, 17, is neither yes nor no, so the call returns the default it was
// given, here no. The fourth call finds the queue empty, so the hook returns 0, and the call again
// yields its default, this time yes.
TEST(ImsgPrompt, HookAnswersAndUnknownAnswersFallBackToTheDefault) {
    Script script{{IMSG_ANSWER_YES, IMSG_ANSWER_NO, 17}, {}};
    imsg_set_prompt_hook(scripted, &script);
    EXPECT_EQ(imsg_prompt_yes_no(0, "first?", 12, IMSG_ANSWER_NO), IMSG_ANSWER_YES);
    EXPECT_EQ(imsg_prompt_yes_no(0, "second?", 12, IMSG_ANSWER_NO), IMSG_ANSWER_NO);
    EXPECT_EQ(imsg_prompt_yes_no(0, "third?", 12, IMSG_ANSWER_NO), IMSG_ANSWER_NO);
    EXPECT_EQ(imsg_prompt_yes_no(0, "fourth?", 12, IMSG_ANSWER_YES), IMSG_ANSWER_YES);
    // The hook is cleared before the checks, so no later prompt calls into this stack-local
    // script.
    imsg_set_prompt_hook(nullptr, nullptr);
    EXPECT_EQ(script.asked, (std::vector<std::string>{"first?", "second?", "third?", "fourth?"}));
}

TEST(ImsgPrompt, NoTerminalAnswersNo) {
    // Only run when standard input is no terminal. Then the answer is no, even though the default
    // passed is yes.
    if (isatty(0)) GTEST_SKIP() << "standard input is a terminal";
    EXPECT_EQ(imsg_prompt_yes_no(0, "really?", 12, IMSG_ANSWER_YES), IMSG_ANSWER_NO);
}

}  // namespace
