#include "standin/journal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "hvtest/fresh_home.h"

namespace standin {
namespace {

class Journal : public FreshHome {};

TEST_F(Journal, EachKeyHoldsItsLastValueWhateverCameBefore) {
    EXPECT_EQ(read_journal("db_server", "trans_text"), "") << "nothing written yet";
    // The directory is made on the first write; an empty value is a value.
    write_journal("db_server", "trans_text", "");
    EXPECT_TRUE(std::filesystem::is_regular_file(path("db_server/trans_text")));
    EXPECT_EQ(read_journal("db_server", "trans_text"), "");
    // Longer, shorter, a prefix of the last, the same again.
    for (const char *value : {"mkelem a.c", "ci", "c", "c", "ci\nsecond line", ""}) {
        write_journal("db_server", "trans_text", value);
        EXPECT_EQ(read_journal("db_server", "trans_text"), value);
    }
    write_journal("db_server", "acl_caller", "S-1-22-1-0");
    EXPECT_EQ(read_journal("db_server", "acl_caller"), "S-1-22-1-0");
    EXPECT_EQ(read_journal("db_server", "trans_text"), "");
    EXPECT_FALSE(std::filesystem::exists(path("db_server/trans_text.tmp")));
}

TEST_F(Journal, AValueReplacedByAnotherWriterIsWrittenAgain) {
    write_journal("view_server", "maintenance", "dump 3");
    write_file("view_server/maintenance", "load 4");  // another stand-in on the same home
    write_journal("view_server", "maintenance", "dump 3");
    EXPECT_EQ(read_journal("view_server", "maintenance"), "dump 3");
    std::filesystem::remove(path("view_server/maintenance"));
    write_journal("view_server", "maintenance", "dump 3");
    EXPECT_EQ(read_journal("view_server", "maintenance"), "dump 3");
}

}  // namespace
}  // namespace standin
