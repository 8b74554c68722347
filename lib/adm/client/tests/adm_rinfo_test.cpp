#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "admproplib/adm_rinfo.h"
#include "adm_test_support.h"
#include "hvtest/view_storage_home.h"
#include "kssvclib/clock.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_rinfo.h"

namespace {

class AdmRinfoEncodeTest : public ViewStorageHome {
protected:
    // The file the tests expect init to create for the view-space type: admin/view_space under the
    // storage, named 1700000000.
    std::string data_file() const { return storage_ + "/admin/view_space/1700000000"; }
};

TEST_F(AdmRinfoEncodeTest, HeaderAndRecordsAreExact) {
    FILE *file = nullptr;
    ASSERT_EQ(adm_rinfo_encode_init(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, &file), TBS_ST_OK);
    ASSERT_NE(file, nullptr);
    // The longest value that is accepted: 9999 characters fit the four-digit length field, and the
    // refusal test uses 10000.
    const std::string longest(9999, 'v');
    // Each record becomes a line of the form key:length:value, with the length padded to four
    // digits. "12345" gives spac:0005:12345, and the empty value gives empt:0000: with nothing
    // after the last colon.
    const adm_rinfo_record_t records[] = {{const_cast<char *>("spac"), const_cast<char *>("12345")},
                                          {const_cast<char *>("empt"), const_cast<char *>("")},
                                          {const_cast<char *>("long"), const_cast<char *>(longest.c_str())}};
    for (const adm_rinfo_record_t &record : records) EXPECT_EQ(adm_rinfo_encode_write_record(file, &record), TBS_ST_OK);
    EXPECT_EQ(adm_rinfo_encode_close(&file), TBS_ST_OK);
    EXPECT_EQ(file, nullptr);

    std::string text = read_text(data_file());
    // The date line holds the local time of the fake clock: mask it.
    const std::regex date("\n# [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n");
    // Only the first match is masked, so only the header's date line is replaced before the
    // comparison.
    text = std::regex_replace(text, date, "\n# <date>\n", std::regex_constants::format_first_only);
    // The header has four '#' lines: title, data type id, this machine's host name and the masked
    // date. After it comes one line per record, in the order they were written.
    const std::string golden = std::string("# Helvane Admin data file\n") +
                               "# Data type: 813c2c0c-4e51-11d2-928c-00c04f8ece30\n" + "# host: " +
                               sysutl_myhostname() + "\n" + "# <date>\n" + "spac:0005:12345\n" + "empt:0000:\n" +
                               "long:9999:" + longest + "\n";
    EXPECT_EQ(text, golden);
}

TEST_F(AdmRinfoEncodeTest, BadRecordsAreRefused) {
    FILE *file = nullptr;
    ASSERT_EQ(adm_rinfo_encode_init(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE, &file), TBS_ST_OK);
    // Refusals: a value of 10000 characters; keys of three or five characters, so a key must be
    // exactly four; a newline in the key ("a\nbc", position 1) or in the value ("one\ntwo",
    // position 3).
    const std::string too_long(10000, 'v');
    const struct {
        const char *key;
        const char *value;
        const char *message;
    } cases[] = {
        {"long", too_long.c_str(), "buffer is too large (10000), must be less than 10000"},
        {"abc", "v", "buffer is too large (3)"},
        {"abcde", "v", "buffer is too large (5)"},
        {"a\nbc", "v", "newline at position 1 of string, string is \"a\nbc\""},
        {"abcd", "one\ntwo", "newline at position 3 of string"},
    };
    for (const auto &c : cases) {
        // A new capture for each case, so err() holds only that case's messages.
        Messages messages;
        const adm_rinfo_record_t record{const_cast<char *>(c.key), const_cast<char *>(c.value)};
        EXPECT_EQ(adm_rinfo_encode_write_record(file, &record), TBS_ST_FAILED) << c.message;
        EXPECT_NE(messages.err().find(c.message), std::string::npos) << messages.err();
    }
    // Refused writes leave the file open and usable, so close still succeeds.
    EXPECT_EQ(adm_rinfo_encode_close(&file), TBS_ST_OK);
    // The keys "abc", "abcd" and "abcde" all contain "abc", so this one search shows that none of
    // the refused records reached the file.
    EXPECT_EQ(read_text(data_file()).find("abc"), std::string::npos);
}

TEST_F(AdmRinfoEncodeTest, AnUnknownTypeMakesNoFile) {
    // A freshly generated id, which matches no known data type.
    tbs_uuid_t other{};
    tbs_uuid_gen(&other);
    char text[TBS_ID_STR_SIZE];
    Messages messages;
    FILE *file = nullptr;
    EXPECT_EQ(adm_rinfo_encode_init(storage_.c_str(), &other, &file), TBS_ST_FAILED);
    EXPECT_EQ(file, nullptr);
    EXPECT_NE(messages.err().find(std::string("unknown data type \"") + tbs_uuid_to_str(&other, text)),
              std::string::npos)
        << messages.err();
    // The unknown type is refused before anything is created: no admin directory appears under the
    // storage.
    EXPECT_FALSE(std::filesystem::exists(storage_ + "/admin"));
    // A storage that cannot hold the directories.
    EXPECT_EQ(adm_rinfo_encode_init(path("missing/deeper").c_str(), &VIEW_RINFO_VIEW_SPACE, &file), TBS_ST_FAILED);
}

class AdmRinfoClientTest : public AdmStandinTest {};

TEST_F(AdmRinfoClientTest, ListOpenGetClose) {
    // Two distinct ids made by aggregate initialization; they differ only in their first element.
    const tbs_uuid_t uuid1{{1}};
    const tbs_uuid_t uuid2{{2}};
    char one[TBS_ID_STR_SIZE];
    char two[TBS_ID_STR_SIZE];
    char dir[4096];
    // The data files live in admin/rinfo/vob_space.<uuid1>.<uuid2> under the home. List and open
    // locate them from these same three parts.
    ASSERT_EQ(ks_home_path(dir, sizeof dir,
                           (std::string("admin/rinfo/vob_space.") + tbs_uuid_to_str(&uuid1, one) + "." +
                            tbs_uuid_to_str(&uuid2, two))
                               .c_str()),
              0);
    std::filesystem::create_directories(dir);
    // File names are times. The file 1700000005 holds two records; 1700000001 holds only the
    // header.
    std::ofstream(std::string(dir) + "/1700000005") << "# Helvane Admin data file\nspac:0003:abc\nused:0001:7\n";
    std::ofstream(std::string(dir) + "/1700000001") << "# Helvane Admin data file\n";

    adm_handle_t *handle = bind();
    ASSERT_NE(handle, nullptr);
    int count = 0;
    int64_t *times = nullptr;
    ASSERT_EQ(adm_rinfo_list(handle, "vob_space", uuid1, uuid2, &count, &times), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    // Two files and times[1] is the later one, so the list comes back with 1700000001 first.
    EXPECT_EQ(times[1], 1700000005);
    EXPECT_EQ(adm_rinfo_list_free(handle, count, times), TBS_ST_OK);
    adm_rinfo_handle_t rinfo{};
    ASSERT_EQ(adm_rinfo_open(handle, "vob_space", uuid1, uuid2, 1700000005, &rinfo), TBS_ST_OK);
    adm_rinfo_record_t *records = nullptr;
    // Asks for up to 10 records. On return, count is overwritten with the number actually read,
    // here 2.
    ASSERT_EQ(adm_rinfo_get(handle, rinfo, 10, &count, &records), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(records[0].key, "spac");
    // The length field is stripped: spac:0003:abc yields the value "abc".
    EXPECT_STREQ(records[0].value, "abc");
    EXPECT_EQ(adm_rinfo_get_free(handle, count, records), TBS_ST_OK);
    EXPECT_EQ(adm_rinfo_close(handle, rinfo), TBS_ST_OK);
    // The first close released the handle, so a second close finds nothing and returns NOT_FOUND.
    EXPECT_EQ(adm_rinfo_close(handle, rinfo), TBS_ST_NOT_FOUND);
    adm_free_handle(&handle);
}

}  // namespace
