// Manager ids: built-in digits, and pinned hashes (they are stored in container names).
#include <gtest/gtest.h>

#include "hvtest/messages.h"
#include "vobstorlib/utl.h"

namespace {

TEST(UtlMgrId, BuiltInDigitsAndPinnedHashes) {
    struct Case {
        const char *manager;
        int force_hash;
        const char *id;
    };
    const Case cases[] = {
        {"text_file_delta", 0, "0"}, {"z_text_file_delta", 0, "1"}, {"whole_copy", 0, "2"},
        {"z_whole_copy", 0, "3"},    {"directory", 0, "4"},         {"binary_delta", 0, "5"},
        {"tree_manager", 0, "6"},
        {"text_file_delta", 1, "88d"},  // forced: hashed like any other name
        {"whole_copy", 1, "fqx"},
        {"modelkit", 0, "ba1"},         // three digits
        {"_ms_word", 0, "16"},          // two digits for a leading "_"
        {"_xml2", 0, "yq"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(utl_mgr_to_mgrid(c.manager, c.force_hash), c.id) << c.manager;
    }
    char small[2];
    EXPECT_EQ(utl_mgr_to_mgrid_buf("modelkit", 0, sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

TEST(UtlMgrId, NoNameIsAnInternalErrorAndTheEmptyId) {
    hvtest::Messages messages;
    EXPECT_STREQ(utl_mgr_to_mgrid(nullptr, 0), "");
    EXPECT_STREQ(utl_mgr_to_mgrid("", 1), "");
    EXPECT_NE(messages.err, "");
}

}  // namespace
