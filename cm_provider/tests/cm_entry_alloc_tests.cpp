// The provider's C entries and transfer callbacks with operator new failing: memory running
// out inside gives the "No memory." answer and -1 (or a write error to the transfer),
// never an exception across the C interface, and nothing is left allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/failing_new.h"
#include "jiralinkprov/cm_rest.h"
#include "jiralinkprov/jiralinkprov.h"

namespace {

struct Answer {
    int rc;
    void *context;
    std::string text;  // "(null)" when no answer was stored
};

Answer initialize(const std::string &request, long allowed, long *refused) {
    auto *init = reinterpret_cast<cm_initialize_fn>(cm_getfunction("INITIALIZE"));
    void *context = &context;
    char *answer = nullptr;
    int rc = 0;
    {
        hvtest::FailingNew failing(allowed);
        rc = init(&context, request.c_str(), &answer);
        *refused = failing.refused();
    }
    Answer out{rc, context, answer != nullptr ? answer : "(null)"};
    delete[] answer;
    return out;
}

TEST(CmEntryAlloc, InitializeAnswersNoMemoryForEveryRefusedAllocation) {
    // A request the provider reads whole and refuses for its missing address: no connection is made.
    std::string request = "{\"providername\":\"p\",\"tracelevel\":\"0\",\"notes\":[";
    for (int i = 0; i < 50; ++i) request += std::string(i > 0 ? "," : "") + "\"note " + std::to_string(i) + "\"";
    request += "]}";
    long refused = 0;
    const Answer expected = initialize(request, 1L << 40, &refused);
    ASSERT_EQ(expected.rc, -1);
    ASSERT_NE(expected.text.find("baseurl"), std::string::npos) << expected.text;

    long allowed = 0;
    for (;; ++allowed) {
        ASSERT_LT(allowed, 100000);
        const Answer answer = initialize(request, allowed, &refused);
        EXPECT_EQ(answer.rc, -1);
        EXPECT_EQ(answer.context, nullptr);
        if (refused == 0) {
            EXPECT_EQ(answer.text, expected.text);
            break;
        }
        ASSERT_TRUE(answer.text == "No memory." || answer.text == "(null)")
            << "after " << allowed << " allocations: " << answer.text;
    }
    EXPECT_GT(allowed, 3);
}

TEST(CmEntryAlloc, HeaderCallbackEndsTheTransferWhenMemoryRunsOut) {
    std::vector<std::string> headers;
    std::string line = "Set-Cookie: " + std::string(200, 'c') + "\r\n";
    {
        hvtest::FailingNew failing(0);
        EXPECT_EQ(CM_RestUri::WriteHeaderCallback(line.data(), 1, line.size(), &headers), 0u);
    }
    EXPECT_TRUE(headers.empty());
    EXPECT_EQ(CM_RestUri::WriteHeaderCallback(line.data(), 1, line.size(), &headers), line.size());
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0], line.substr(0, line.size() - 2));
}

}  // namespace
