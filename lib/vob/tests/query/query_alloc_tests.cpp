// The query parser with memory running out: each failed allocation fails the parse with its
// status, nothing is thrown to the C caller and nothing is left allocated.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/failing_new.h"
#include "hvtest/messages.h"
#include "vobstorlib/query.h"

namespace {

// Nested deeper than the parser's first stack and long enough for the scanner's buffers to grow.
std::string long_query() {
    std::string text = "{";
    for (int i = 0; i < 700; ++i) text += "(!";
    text += "attr == \"value\"";
    for (int i = 0; i < 700; ++i) text += ")";
    for (int i = 0; i < 60; ++i) text += " || lbtype(L" + std::to_string(i) + ") && attype(A)";
    return text + "}";
}

TEST(QueryAllocation, EveryRefusedAllocationFailsTheParseUntilItSucceeds) {
    const std::string text = long_query();
    long allowed = 0;
    for (;; ++allowed) {
        ASSERT_LT(allowed, 100000);
        vob_query_t *query = nullptr;
        tbs_status_t status = TBS_ST_OK;
        long refused = 0;
        {
            hvtest::Messages messages;
            hvtest::FailingNew failing(allowed);
            status = query_parse(text.c_str(), &query);
            refused = failing.refused();
        }
        if (refused == 0) {
            ASSERT_EQ(status, TBS_ST_OK);
            ASSERT_NE(query, nullptr);
            EXPECT_EQ(query->root->op, QUERY_OP_OR);
            EXPECT_EQ(query_free(&query), TBS_ST_OK);
            break;
        }
        ASSERT_EQ(status, TBS_ST_FAILED) << "after " << allowed << " allocations";
        ASSERT_EQ(query, nullptr);
    }
    EXPECT_GT(allowed, 3) << "the parse allocates through operator new";

    // The process-wide scanner and parser state is usable again.
    hvtest::Messages messages;
    vob_query_t *query = nullptr;
    ASSERT_EQ(query_parse("lbtype(X) && !attype(Y)", &query), TBS_ST_OK);
    EXPECT_EQ(query->root->op, QUERY_OP_AND);
    EXPECT_EQ(query_free(&query), TBS_ST_OK);
    EXPECT_TRUE(messages.err.empty()) << messages.err;
}

}  // namespace
