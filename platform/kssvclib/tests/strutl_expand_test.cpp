// Expanding environment references.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"

namespace {

// $NAME, ${NAME} and %NAME% are all replaced; an unset name becomes empty, $$ gives $, and a $ or
// % with no name form after it stays as text.
TEST(StrutlExpandEvs, ReplacesEachReferenceForm) {
    setenv("HV_EXPAND_A", "alpha", 1);
    // The shell characters in this value are copied as they are.
    setenv("HV_EXPAND_B", "b; rm -rf x", 1);
    unsetenv("HV_EXPAND_UNSET");
    struct Case {
        const char *text;
        const char *result;
    };
    const Case cases[] = {
        {"$HV_EXPAND_A/x", "alpha/x"},
        {"${HV_EXPAND_A}x", "alphax"},
        {"%HV_EXPAND_A%x", "alphax"},
        {"[$HV_EXPAND_B]", "[b; rm -rf x]"},
        {"a$HV_EXPAND_UNSET.b", "a.b"},
        {"$$HV_EXPAND_A", "$HV_EXPAND_A"},
        {"cost $5 and 50% or %HV_EXPAND_A", "cost $5 and 50% or %HV_EXPAND_A"},
        {"trailing $", "trailing $"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        ASSERT_EQ(strutl_expand_evs(c.text, &out), 0) << c.text;
        EXPECT_STREQ(out, c.result) << c.text;
        stg_free(out);
    }
    // The value is not expanded again.
    setenv("HV_EXPAND_A", "$HV_EXPAND_B", 1);
    char *out = nullptr;
    ASSERT_EQ(strutl_expand_evs("$HV_EXPAND_A", &out), 0);
    EXPECT_STREQ(out, "$HV_EXPAND_B");
    stg_free(out);
}

TEST(StrutlExpandEvs, RefusesBadBracesAndNullArguments) {
    char *out = nullptr;
    // Unclosed, empty, digit-first or spaced braced names return 1001 and leave out null.
    for (const char *text : {"${HV_EXPAND_A", "${}", "${1A}", "${A B}"}) {
        EXPECT_EQ(strutl_expand_evs(text, &out), 1001) << text;
        EXPECT_EQ(out, nullptr);
    }
    // Null text or a null output pointer returns 1072.
    EXPECT_EQ(strutl_expand_evs(nullptr, &out), 1072);
    EXPECT_EQ(strutl_expand_evs("x", nullptr), 1072);
}

}  // namespace
