/*
 * Checks that names become selectors of a kind, with or without a VOB suffix, and that refusals
 * leave the arguments unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdsynlib/cmdsyn.h"
#include "kssvclib/imsg.h"

namespace {

std::vector<std::string> selectors(int kind, const char *vob, std::vector<const char *> names, tbs_status_t expected) {
    stg_area_t area = stg_create_area(1024);
    std::vector<char *> arguments;
    for (const char *name : names) {
        arguments.push_back(const_cast<char *>(name));
    }
    EXPECT_EQ(cmdsyn_argv_to_objsels(kind, vob, arguments.data(), static_cast<int>(arguments.size()), area), expected);
    // The texts are copied before the area is deleted, since the selectors live in it.
    std::vector<std::string> texts(arguments.begin(), arguments.end());
    stg_delete_area(area);
    return texts;
}

TEST(ArgvToObjsels, NamesBecomeSelectorsOfTheKind) {
    // The error stream is replaced with a no-op so that refusal messages stay silent; the last
    // line resets the redirection with nulls.
    imsg_redirect_output(nullptr, nullptr, [](void *, const char *) {}, nullptr);
    using Texts = std::vector<std::string>;
    // With vob "v", "e1" gets the suffix while "e2@w" keeps its own VOB.
    EXPECT_EQ(selectors(13, "v", {"e1", "e2@w"}, 0), (Texts{"eltype:e1@v", "eltype:e2@w"}));
    EXPECT_EQ(selectors(20, nullptr, {"L"}, 0), (Texts{"lbtype:L"}));
    // An empty vob adds no suffix, just as a null one does.
    EXPECT_EQ(selectors(24, "", {"r"}, 0), (Texts{"replica:r"}));
    EXPECT_EQ(selectors(1, "v", {"v"}, 0), (Texts{"vob:v"}));
    EXPECT_EQ(selectors(12, "v", {}, 0), Texts{});
    // Refusals leave the arguments as they were.
    EXPECT_EQ(selectors(5, "v", {"x"}, TBS_ST_INVALID_ARG), (Texts{"x"}));
    EXPECT_EQ(selectors(13, "v", {"a", ""}, TBS_ST_INVALID_ARG), (Texts{"a", ""}));
    imsg_redirect_output(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
