// Manager ids: built-in digits, and pinned hashes (they are stored in container names); the
// managers an id stands for, and the check of a new manager's name against those in use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hvtest/messages.h"
#include "vob_records_fixture.h"
#include "vobstorlib/utl.h"

namespace {

// Managers in the built-in list get a single digit from 0 to 6 unless force_hash is set. When it
// is set, a built-in name is hashed like any other name. Other names get three characters, or two
// when the name starts with "_".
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
    // The id "ba1" needs four bytes with its terminator, so the buffered form reports
    // TBS_ST_NAME_TOO_LONG for a two-byte buffer.
    char small[2];
    EXPECT_EQ(utl_mgr_to_mgrid_buf("modelkit", 0, sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

// A null name and an empty name both come back as the empty id, whatever force_hash says, and each
// call writes to the error stream that messages captures for the whole test.
TEST(UtlMgrId, NoNameIsAnInternalErrorAndTheEmptyId) {
    hvtest::Messages messages;
    EXPECT_STREQ(utl_mgr_to_mgrid(nullptr, 0), "");
    EXPECT_STREQ(utl_mgr_to_mgrid("", 1), "");
    EXPECT_NE(messages.err, "");
}

// The fixture's element types use "_ms_word" (id "16") and "_xml2" ("yq") besides built-ins;
// "modelkit" ("ba1") is only installed on this host.
class UtlMgr : public vobtest::VobRecordsTest {
protected:
    // Creating product_/mgrs/modelkit makes "modelkit" an installed manager on this host, which is
    // what lets the id "ba1" resolve when installed managers are searched.
    void SetUp() override {
        VobRecordsTest::SetUp();
        std::filesystem::create_directories(product_ + "/mgrs/modelkit");
    }
};

// skip_installed leaves the host's installed managers out of the search, so "ba1" resolves with 0
// but is not found with 1, while built-in digits and the fixture's names resolve either way. quiet
// turns an id with no match into a silent TBS_ST_NOT_FOUND; without it the same id fails with a
// message. Malformed ids fail in both cases.
TEST_F(UtlMgr, IdsToManagerNames) {
    const struct {
        const char *id;
        int skip_installed;
        int quiet;
        tbs_status_t status;
        const char *manager;  // or the expected error text
    } cases[] = {
        {"0", 0, 0, TBS_ST_OK, "text_file_delta"},
        {"6", 1, 0, TBS_ST_OK, "tree_manager"},
        {"16", 0, 0, TBS_ST_OK, "_ms_word"},
        {"yq", 1, 1, TBS_ST_OK, "_xml2"},
        {"88d", 1, 0, TBS_ST_OK, "text_file_delta"},  // hashed in the second pass
        {"ba1", 0, 0, TBS_ST_OK, "modelkit"},
        {"ba1", 1, 1, TBS_ST_NOT_FOUND, ""},
        {"7", 0, 1, TBS_ST_NOT_FOUND, ""},
        {"7", 0, 0, TBS_ST_FAILED,
         "No match found for manager id '7'.\n"},
        {"zzz", 0, 0, TBS_ST_FAILED, "No match found for manager id 'zzz'.\n"},
        {"abcd", 0, 1, TBS_ST_FAILED, "Malformed manager id string 'abcd'.\n"},
        {"!", 0, 0, TBS_ST_FAILED, "Malformed manager id string '!'.\n"},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        char buffer[256] = "";
        EXPECT_EQ(utl_mgrid_to_mgr(vobh_, c.id, c.skip_installed, c.quiet, sizeof buffer, buffer), c.status) << c.id;
        if (c.status == TBS_ST_OK) {
            EXPECT_STREQ(buffer, c.manager) << c.id;
            EXPECT_EQ(messages.err, "");
        } else if (c.status == TBS_ST_NOT_FOUND) {
            EXPECT_EQ(messages.err, "") << c.id;
        } else {
            EXPECT_THAT(messages.err, ::testing::HasSubstr(c.manager)) << c.id;
            // The closing "Unable to map manager id to manager name." line appears exactly when
            // quiet is 0, while a malformed id's own message is printed even under quiet.
            EXPECT_EQ(messages.err.find("Unable to map manager id to manager name.\n") != std::string::npos,
                      !c.quiet)
                << messages.err;
        }
    }
    hvtest::Messages messages;
    char small[4];
    // "_ms_word" resolves from "16" but needs nine bytes, so a four-byte buffer is refused.
    EXPECT_EQ(utl_mgrid_to_mgr(vobh_, "16", 1, 0, sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

// A built-in name, a fixture name and an installed name are each accepted and copied into buffer
// unchanged. A null name is accepted too and leaves buffer empty, and none of these calls prints
// anything.
TEST_F(UtlMgr, ANewManagerWhoseIdIsTakenIsRefusedOrRenamed) {
    char buffer[256];
    {
        hvtest::Messages messages;
        const char *accepted[] = {"text_file_delta", "_ms_word", "modelkit"};
        for (const char *manager : accepted) {
            EXPECT_EQ(utl_check_mgr_name(vobh_, manager, 0, sizeof buffer, buffer), TBS_ST_OK) << manager;
            EXPECT_STREQ(buffer, manager);
        }
        EXPECT_EQ(utl_check_mgr_name(vobh_, nullptr, 0, sizeof buffer, buffer), TBS_ST_OK);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(messages.err + messages.out, "");
    }
    // "_awc" hashes to "16" like "_ms_word"; "_awc.1" to "k9".
    const std::string conflict =
        "The new type manager name '_awc''s manager id ('16') conflicts with the existing manager '_ms_word'.\n";
    {
        hvtest::Messages messages;
        // With renaming off, a name whose id is already held by a manager in use fails, the clash
        // is reported on err and out asks for another name.
        EXPECT_EQ(utl_check_mgr_name(vobh_, "_awc", 0, sizeof buffer, buffer), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, ::testing::HasSubstr(conflict));
        EXPECT_EQ(messages.out, "Pick a new name for this new manager and try again.\n");
    }
    hvtest::Messages messages;
    // With renaming on, the clash is still reported, but the call succeeds and appends ".1" to
    // reach a name with a free id. It warns that later operations fail until a manager of that
    // name is installed.
    EXPECT_EQ(utl_check_mgr_name(vobh_, "_awc", 1, sizeof buffer, buffer), TBS_ST_OK);
    EXPECT_STREQ(buffer, "_awc.1");
    EXPECT_THAT(messages.err, ::testing::HasSubstr(conflict));
    EXPECT_EQ(messages.out, "The new type manager is now known as '_awc.1'.\n"
                            "Subsequent type manager operations for this manager WILL fail until you install a type "
                            "manager with this name.\n");
    char small[4];
    // "modelkit" plus its terminator is nine bytes, more than the four given.
    EXPECT_EQ(utl_check_mgr_name(vobh_, "modelkit", 0, sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

}  // namespace
