/*
 * Tests the log client calls against the server that AdmStandinTest provides: listing logs,
 * opening a session by name, positioning, reading entries and closing. Each test binds a handle
 * first and frees it last. Sessions come from adm_log_open on that handle and are then passed to
 * the per-session calls. control() sets personalities or injects faults before the call they
 * should affect, and counts the calls the server saw for procedure 3.
 */
#include <string>

#include "admproplib/adm_log.h"
#include "adm_test_support.h"

namespace {

class AdmLogTest : public AdmStandinTest {};

TEST_F(AdmLogTest, ListOpenReadAndClose) {
    adm_handle_t *handle = bind();
    ASSERT_NE(handle, nullptr);
    int count = 0;
    adm_log_desc_t *logs = nullptr;
    ASSERT_EQ(adm_log_list(handle, &count, &logs), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(logs[1].name, "locd_log");
    // The list is freed with the same count the listing reported.
    EXPECT_EQ(adm_log_dealloc_list(handle, count, logs), TBS_ST_OK);

    int32_t kind = 0;
    adm_log_session_t *session = nullptr;
    ASSERT_EQ(adm_log_open(handle, "locd_log", &kind, &session), TBS_ST_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(kind, 2);
    EXPECT_NE(session->session, 0);
    EXPECT_EQ(adm_log_position(session, 0, 1700000000), TBS_ST_OK);
    adm_log_entry_t *entries = nullptr;
    ASSERT_EQ(adm_log_get(session, 10, 0, &count, &entries), TBS_ST_OK);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(entries[2].text, "locd_log line 3");
    EXPECT_EQ(adm_log_dealloc_entries(session, count, entries), TBS_ST_OK);
    // adm_log_close takes the session's address, and afterwards the caller's pointer must be null.
    EXPECT_EQ(adm_log_close(&session), TBS_ST_OK);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(control().calls(ADM_PROGRAM, 3), 1u);

    // An unknown log gives no session number: nothing to close.
    EXPECT_EQ(adm_log_open(handle, "no_such_log", nullptr, &session), TBS_ST_NOT_FOUND);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(control().calls(ADM_PROGRAM, 3), 1u);
    adm_free_handle(&handle);
}

TEST_F(AdmLogTest, AFailedOpenClosesTheSessionItWasGiven) {
    // This personality makes the server answer the open with 1001. The client must still report
    // TBS_ST_FAILED, leave the session null and make exactly one procedure 3 call, the same count
    // a normal open and close makes.
    control().set_personality("admin.log_open_status", "1001");
    adm_handle_t *handle = bind();
    ASSERT_NE(handle, nullptr);
    adm_log_session_t *session = nullptr;
    EXPECT_EQ(adm_log_open(handle, "admin_log", nullptr, &session), TBS_ST_FAILED);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(control().calls(ADM_PROGRAM, 3), 1u);
    adm_free_handle(&handle);
}

TEST_F(AdmLogTest, CloseFreesTheSessionWhenTheServerRefuses) {
    adm_handle_t *handle = bind();
    ASSERT_NE(handle, nullptr);
    adm_log_session_t *session = nullptr;
    ASSERT_EQ(adm_log_open(handle, "admin_log", nullptr, &session), TBS_ST_OK);
    // The fault hits only procedure 3. Close still reports TBS_ST_OK and nulls the session, so the
    // client releases its side whatever the server answers.
    control().inject(standin::Fault::status(ADM_PROGRAM, 3, TBS_ST_NO_PERMISSION));
    EXPECT_EQ(adm_log_close(&session), TBS_ST_OK);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(control().calls(ADM_PROGRAM, 3), 1u);
    adm_free_handle(&handle);
}

}  // namespace
