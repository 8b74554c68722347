/*
 * Checks how CM_CmiResult writes its answer as JSON, how cm_load_message formats catalog entries
 * and falls back, what the two message catalogs hold, and the version line. Answers are read back
 * through CMI_JSON_Object, so tests compare parsed members and unescaped texts instead of raw
 * strings. The version test routes imsg output to a callback that fills a global string, then
 * restores the default output.
 */
#include "jiralinkprov/cm_result.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "jsonlib/cmi_json.h"

namespace {

// A set ignores order, so this checks only which members appear; the order test builds its own
// list.
std::set<std::string> keys_of(const CMI_JSON_Object &object) {
    std::set<std::string> keys;
    for (const auto &pair : object) keys.insert(pair.first);
    return keys;
}

// Unset messages, lists and flags are left out entirely. CM_ST_BAD_INPUT comes out as the string
// "10002", and remove_escape must give back the message with its newline.
TEST(CmResultTest, ErrorOnlyResultHasExactlyStatusAndError) {
    CM_CmiResult result;
    result.status_code = CM_ST_BAD_INPUT;
    result.error_message = "Format error or missing data in provider context.\n";
    CMI_JSON_Object answer(result.to_json());
    ASSERT_TRUE(answer.parsed());
    EXPECT_EQ((std::set<std::string>{"status_code", "error_message"}), keys_of(answer));
    EXPECT_EQ("10002", answer.get_value("status_code")->text());
    EXPECT_EQ(result.error_message, CMI_JSON_Object::remove_escape(answer.get_value("error_message")->text()));
}

// Texts with quotes, backslashes and newlines must round-trip through escaping. The task list and
// the task are given on the heap, and the test deletes neither.
TEST(CmResultTest, EveryFieldInItsOrderAndTextsEscaped) {
    CM_CmiResult result;
    result.info_message = "info";
    result.warning_message = "warn \\ back";
    result.error_message = "say \"no\"\nnext line";
    result.repair_info = {"first \"one\"", "second\n"};
    result.continue_flag = "true";
    result.cursor = "q7";
    auto *tasks = new CMI_JSON_Array();
    result.set_cmtasks(tasks);
    auto *task = new CMI_JSON_Object();
    task->add_pair("id", new CMI_JSON_Value("A-1"));
    result.set_cmtask(task);

    const std::string text = result.to_json();
    CMI_JSON_Object answer(text);
    ASSERT_TRUE(answer.parsed()) << text;
    std::string order;
    for (const auto &pair : answer) order += pair.first + ",";
    // Members come in this fixed order, whatever order the fields were set in.
    EXPECT_EQ("status_code,info_message,warning_message,error_message,repair_info,cmtasks,continue,cursor,cmtask,",
              order);
    EXPECT_EQ(result.error_message, CMI_JSON_Object::remove_escape(answer.get_value("error_message")->text()));
    EXPECT_EQ(result.warning_message, CMI_JSON_Object::remove_escape(answer.get_value("warning_message")->text()));
    const auto *repairs = dynamic_cast<CMI_JSON_Array *>(answer.get_value("repair_info"));
    ASSERT_NE(nullptr, repairs);
    std::vector<std::string> repair_texts;
    for (const auto &entry : *repairs) repair_texts.push_back(CMI_JSON_Object::remove_escape(entry->text()));
    EXPECT_EQ(std::vector<std::string>(result.repair_info.begin(), result.repair_info.end()), repair_texts);
    EXPECT_EQ("[]", answer.get_value("cmtasks")->to_string());  // an empty list is still written
    EXPECT_EQ("true", answer.get_value("continue")->text());
    EXPECT_EQ("q7", answer.get_value("cursor")->text());
    EXPECT_EQ("{\"id\":\"A-1\"}", answer.get_value("cmtask")->to_string());
    // The record keeps its task list and object: a second answer is the same.
    EXPECT_EQ(text, result.to_json());
}

TEST(CmResultTest, ContinueIsWrittenAsGiven) {
    CM_CmiResult result;
    result.continue_flag = "a\\tb";  // valid escaped content stays as it is
    // status_code "0" is written even when continue is the only other field set.
    EXPECT_EQ(R"({"status_code":"0","continue":"a\tb"})", result.to_json());
}

TEST(CmResultTest, LoadMessageFormatsAndFallsBack) {
    const imsg_msg_table_t *tw = _cm_tw_CM_Oslc_msg_table_adr();
    std::string text;
    // Entry 24 with a URL argument fills its placeholder. An unknown index gives a fallback text
    // instead of failing, and an argument as long as CM_MESSAGE_BUFFER_SIZE makes the result too
    // long, which is reported by number.
    cm_load_message(text, tw, 24, "http://tracker");
    EXPECT_EQ("Initialize failed for server at \"http://tracker\".\n", text);
    cm_load_message(text, tw, 99);
    EXPECT_EQ("Internal error: could not load message 99", text);
    const std::string huge(CM_MESSAGE_BUFFER_SIZE, 'x');
    cm_load_message(text, tw, 4, huge.c_str());
    EXPECT_EQ("Internal error: message 4 is too long", text);
    // Arguments of mixed types, here a string and an int, fill entry 29 of the second catalog.
    cm_load_message(text, _cm_oslc_CM_Oslc_msg_table_adr(), 29, "step", 7);
    EXPECT_EQ("Internal error , \"step\"  \"7\".\n", text);
}

TEST(CmResultTest, CatalogsHaveTheirSparseIdsAndTexts) {
    struct Case {
        const imsg_msg_table_t *catalog;
        unsigned short facility;
        int count;
        int index;
        unsigned short number;
        const char *text;
    } cases[] = {
        {_cm_tw_CM_Oslc_msg_table_adr(), 1, 46, 0, 1, "Format error or missing data in provider context.\n"},
        {_cm_tw_CM_Oslc_msg_table_adr(), 1, 46, 32, 33, "Commit already complete for \"%s\"."},
        {_cm_tw_CM_Oslc_msg_table_adr(), 1, 46, 34, 103,
         "Change Management Integration configuration error detected: \"%s\" missing from \"%s\" provider "
         "context."},
        {_cm_tw_CM_Oslc_msg_table_adr(), 1, 46, 41, 182,
         "No contents stored in the integration cookie jar file %s.\n"},
        {_cm_tw_CM_Oslc_msg_table_adr(), 1, 46, 42, 184,
         "Could not transition \"%s\".\nMultiple default actions defined in the provider context.\n"},
        {_cm_tw_CM_Oslc_msg_table_adr(), 1, 46, 45, 187,
         "Please apply the %s transition and supply required values (to move to the %s state)."},
        {_cm_oslc_CM_Oslc_msg_table_adr(), 2, 39, 32, 33, "Unable to update credential file %s.\n"},
        {_cm_oslc_CM_Oslc_msg_table_adr(), 2, 39, 33, 35, "Conversion to UTF-8 failed for %s.\n"},
        {_cm_oslc_CM_Oslc_msg_table_adr(), 2, 39, 38, 42,
         "Too many repeated failed login attempts. Error from Jira server is: \"%s\"\n"},
    };
    // Numbers are sparse and differ from indexes: entry 34 of the first catalog carries number
    // 103. Both catalogs share one library name and differ in facility and count.
    for (const Case &c : cases) {
        EXPECT_STREQ("CM_Oslc_CM_Provider", c.catalog->library);
        EXPECT_EQ(c.facility, c.catalog->facility);
        EXPECT_EQ(c.count, c.catalog->count);
        EXPECT_EQ(c.number, c.catalog->numbers[c.index]) << c.index;
        EXPECT_STREQ(c.text, c.catalog->texts[c.index]);
    }
    // Numbers only ever grow.
    for (const imsg_msg_table_t *catalog : {_cm_tw_CM_Oslc_msg_table_adr(), _cm_oslc_CM_Oslc_msg_table_adr()}) {
        // Each number must be strictly greater than the one before, so no number repeats within a
        // catalog.
        for (int i = 1; i < catalog->count; ++i) EXPECT_LT(catalog->numbers[i - 1], catalog->numbers[i]);
    }
}

// Filled by capture and cleared at the start of the test that reads it.
std::string captured;
void capture(void *, const char *text) { captured += text; }

TEST(CmResultTest, VersionLine) {
    captured.clear();
    // Only the first output hook is set, and all four are reset afterwards so later output goes
    // back to its default.
    imsg_redirect_output(capture, nullptr, nullptr, nullptr);
    jiralinkprov_print_verid();
    imsg_redirect_output(nullptr, nullptr, nullptr, nullptr);
    // The line starts with the library name padded with spaces to a fixed column, holds " (" and
    // ends with a newline.
    EXPECT_EQ(0u, captured.find("jiralinkprov                      "));
    EXPECT_NE(std::string::npos, captured.find(" (")) << captured;
    EXPECT_EQ('\n', captured.back());
}

}  // namespace
