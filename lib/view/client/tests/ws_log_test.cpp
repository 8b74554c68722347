// The update log: the lines of a whole session against a golden text, the errors collected
// while objects load, quoting that keeps every record on its line, append mode, one log per
// process, and a log whose writes fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/date.h"
#include "kssvclib/date_pname.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_ws_log.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"

namespace {

// kPrevious and kCurrent are the previous and current versions of every update(). The expected log
// holds their text forms through id().
const tbs_uuid_t kPrevious{{0x11, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
const tbs_uuid_t kCurrent{{0x11, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 2}};

// Records the notifications passed on to it.
struct Chained {
    ws_load_observer_t observer{};
    // Grows by "end <pname>;" for each load_obj_end and by "removed <count>;" for each
    // removed_scopes passed on.
    std::string calls;
};

class WsUpdateLog : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        // The root contains a blank, and the expected log shows it quoted in the SnapshotView
        // line.
        std::snprintf(handle_.root_pname, sizeof handle_.root_pname, "%s", "/views/my ws");
        chained_.observer.user_data = &chained_;
        // Only these two callbacks are set. begin, adding and unvisited notifications therefore
        // leave no trace in calls.
        chained_.observer.load_obj_end = [](ws_load_observer_t *obs, const char *pname,
                                            const view_ws_wso_upd_info_t *, uint32_t *cancel) -> tbs_status_t {
            static_cast<Chained *>(obs->user_data)->calls += std::string("end ") + pname + ";";
            *cancel = 0;
            return TBS_ST_OK;
        };
        chained_.observer.removed_scopes = [](ws_load_observer_t *obs, const char *const *, uint32_t count,
                                              uint32_t *cancel) -> tbs_status_t {
            static_cast<Chained *>(obs->user_data)->calls += "removed " + std::to_string(count) + ";";
            *cancel = 1;
            return TBS_ST_OK;
        };
    }

    void TearDown() override {
        // Reset here as well as at 606, so a test that stops early does not leave the prefix
        // suppressed.
        imsg_suppress_prefix(0);
        FreshHome::TearDown();
    }

    static std::string id(const tbs_uuid_t &uuid) {
        tbs_oid_t oid{};
        // The uuid's bytes are copied into a tbs_oid_t so that the version text comes from the
        // same formatter the log uses.
        std::memcpy(oid.bytes, uuid.bytes, sizeof oid.bytes);
        char text[TBS_ID_STR_SIZE];
        return tbs_oid_to_str(&oid, text);
    }

    static view_ws_wso_upd_info_t update(int name_state, int action, uint32_t flags = 0) {
        view_ws_wso_upd_info_t upd{};
        upd.name_state = static_cast<view_ws_name_state_t>(name_state);
        upd.action = static_cast<view_ws_wso_upd_action_t>(action);
        upd.flags = flags;
        upd.fstat.type = TBS_FTYPE_FILE;
        // Every object has size 1000, so BytesCopied 3000 in the expected log is the sizes of
        // three objects.
        upd.fstat.size = 1000;
        upd.prev_version = kPrevious;
        upd.cur_version = kCurrent;
        return upd;
    }

    // One object through the log observer as the engine would send it.
    static void object(ws_load_observer_t *obs, const char *pname, const view_ws_wso_upd_info_t &upd) {
        // Begin and end are always sent. Adding is sent only for a nonzero action, so "with
        // blank.c" (action 0) gets no adding call.
        uint32_t cancel = 7;
        obs->load_obj_begin(obs, pname, &cancel);
        if (static_cast<int>(upd.action) != 0) obs->load_obj_adding_wso(obs, pname, &upd, &cancel);
        obs->load_obj_end(obs, pname, &upd, &cancel);
    }

    // The log with its time values masked.
    std::string masked(const std::string &relative) const {
        // Whatever follows the StartTime/EndTime label and its padding, up to the line end,
        // becomes "<time>". $1 keeps the label and blanks, so the columns still match.
        return std::regex_replace(read_file(relative), std::regex("(StartTime: +|EndTime: +)[^\n]*"), "$1<time>");
    }

    ws_handle handle_{};
    Chained chained_;
};

TEST_F(WsUpdateLog, ASessionInTheLogFormat) {
    // The log passes messages on to what printed them before it started.
    hvtest::Messages messages;
    imsg_suppress_prefix(1);
    const std::string log_pname = path("update.updt");
    // The chained observer is passed on to. chained_.calls must list all five ends and the one
    // removed_scopes.
    ws_load_observer_t *obs = ws_log_init_observer(log_pname.c_str(), 0, &chained_.observer);
    ASSERT_NE(obs, nullptr);
    // "ann@hvhost1" and "4242" appear unchanged as UserID and ProcessID.
    ASSERT_EQ(ws_log_start(obs, &handle_, "ann@hvhost1", "4242", 1, 0), TBS_ST_OK);
    const char *scopes[] = {"vob\\src"};
    // The scope gives the "UpdatePname: vob\src" line.
    ASSERT_EQ(ws_log_add_scopes(obs, scopes, 1), TBS_ST_OK);

    object(obs, "vob\\src\\new.c", update(2, 1));
    object(obs, "vob\\src\\old.c", update(7, 1));
    // Setting rename_leaf gives two lines: "HijackedRenamed ... hi.c.keep", then "Updated ...
    // HIJACKED".
    view_ws_wso_upd_info_t hijacked = update(7, 2, WS_WSO_UPD_MODIFIED_WSO);
    std::snprintf(hijacked.rename_leaf, sizeof hijacked.rename_leaf, "%s", "hi.c.keep");
    object(obs, "vob\\src\\hi.c", hijacked);
    // A name with a blank is quoted and its backslashes doubled: "vob\\src\\with blank.c" inside
    // quotes.
    object(obs, "vob\\src\\with blank.c", update(5, 0, WS_WSO_UPD_MODIFIED_WSO | WS_WSO_UPD_NOCHECKOUT_MOD_WSO));
    // Errors met while an object loads go in its line, one line however many they were; a
    // quote or line end in them cannot start a line of its own.
    uint32_t cancel = 7;
    obs->load_obj_begin(obs, "vob\\src\\bad.c", &cancel);
    // In the log, the line ends become '|' and the quotes are escaped with a backslash. "New:
    // forged" thus stays inside bad.c's Error line.
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "first\nsecond \"quoted\"\nNew: forged\n");
    // The message still reaches the earlier output with its real line ends.
    EXPECT_NE(messages.err.find("first\nsecond"), std::string::npos);
    view_ws_wso_upd_info_t bad = update(7, 1);
    // A failed status turns the object's line into an Error line carrying the errors collected
    // since its begin.
    bad.status = TBS_ST_FAILED;
    obs->load_obj_end(obs, "vob\\src\\bad.c", &bad, &cancel);
    // Outside an object an error is written at once.
    imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "between objects\n");
    char dir[] = "vob\\src";
    char leaf[] = "gone.c";
    ws_unvisited_wso_t unvisited{};
    unvisited.dir_pname = dir;
    unvisited.leaf = leaf;
    unvisited.state = WS_UNVISITED_OUT_OF_SCOPE;
    unvisited.remove_action = WS_REMOVE_WSO_REMOVE;
    // WS_REMOVE_WSO_REMOVE gives "UnloadDeleted: vob\src\gone.c".
    obs->unvisited_wso(obs, &unvisited, &cancel);
    // An unloaded file kept aside: both lines.
    char kept_leaf[] = "kept.c";
    std::string saved = "/views/my ws\\vob\\src\\kept.c.unloaded";
    unvisited.leaf = kept_leaf;
    unvisited.remove_action = WS_REMOVE_WSO_RENAME;
    unvisited.saved_pname = saved.data();
    // A rename gives UnloadRenamed with the saved name's leaf "kept.c.unloaded", followed by a
    // HijackedRenamed line.
    obs->unvisited_wso(obs, &unvisited, &cancel);
    unvisited.state = WS_UNVISITED_UNKNOWN;
    // WS_UNVISITED_UNKNOWN gives "UnloadUnavailable: vob\src\kept.c".
    obs->unvisited_wso(obs, &unvisited, &cancel);
    const char *removed[] = {"vob\\x"};
    // Cleared first, so the 1 checked below can only come from the chained observer.
    cancel = 0;
    obs->removed_scopes(obs, removed, 1, &cancel);
    EXPECT_EQ(cancel, 1u);
    // The comment is written as "# done".
    ASSERT_EQ(ws_log_add_comment(obs, "done"), TBS_ST_OK);
    ASSERT_EQ(ws_log_end(obs, 0), TBS_ST_OK);
    imsg_suppress_prefix(0);
    EXPECT_EQ(chained_.calls,
              "end vob\\src\\new.c;end vob\\src\\old.c;end vob\\src\\hi.c;end vob\\src\\with blank.c;"
              "end vob\\src\\bad.c;removed 1;");

    const std::string p = id(kPrevious);
    const std::string c = id(kCurrent);
    const std::string expected =
        "# Helvane snapshot view update log\n"
        "# Update session parameters:\n"
        "# \n"
        "FormatVersion:           4\n"
        "SnapshotView:            \"/views/my ws\"\n"
        "StartTime:               <time>\n"
        "UserID:                  ann@hvhost1\n"
        "ProcessID:               4242\n"
        "ConfigSpecSet:           TRUE\n"
        "PreviewOnly:             FALSE\n"
        "PreserveVOBTimes:        FALSE\n"
        "UpdateHijackedFiles:     FALSE\n"
        "RenameHijackedFiles:     FALSE\n"
        "# \n"
        "# Actions taken to update the view:\n"
        "# \n"
        "UpdatePname:             vob\\src\n"
        "New:                     vob\\src\\new.c " + c + " \n"
        "Updated:                 vob\\src\\old.c " + p + " " + c + "  \n"
        "HijackedRenamed:         vob\\src\\hi.c " + p + " " + c + " hi.c.keep \n"
        "Updated:                 vob\\src\\hi.c " + p + " " + c + " HIJACKED \n"
        "HijackedPreserved:       \"vob\\\\src\\\\with blank.c\" " + p + " " + c + " NOCHECKOUT  \n"
        "Error:                   vob\\src\\bad.c \"first|second \\\"quoted\\\"|New: forged\"\n"
        "NonfileError:            \"between objects\"\n"
        "UnloadDeleted:           vob\\src\\gone.c\n"
        "UnloadRenamed:           vob\\src\\kept.c kept.c.unloaded\n"
        "HijackedRenamed:         vob\\src\\kept.c  \"\" kept.c.unloaded\n"
        "UnloadUnavailable:       vob\\src\\kept.c\n"
        "# done\n"
        "# \n"
        "# Update session status:\n"
        "# \n"
        "EndTime:                 <time>\n"
        "BytesCopied:             3000\n"
        "CancelledByUser:         FALSE\n";
    EXPECT_EQ(masked("update.updt"), expected);
}

TEST_F(WsUpdateLog, AppendModeNeedsTheLogAndWritesNoHeaderOrTrailer) {
    const std::string log_pname = path("append.updt");
    {
        hvtest::Messages messages;
        // Append mode refuses a missing file and returns nullptr after the error message.
        EXPECT_EQ(ws_log_init_observer(log_pname.c_str(), WS_LOAD_PREF_APPEND_LOG, nullptr), nullptr);
        EXPECT_NE(messages.err.find("\"" + log_pname + "\" does not exist for appending."), std::string::npos)
            << messages.err;
    }
    write_file("append.updt", "# earlier\n");
    ws_load_observer_t *obs = ws_log_init_observer(log_pname.c_str(), WS_LOAD_PREF_APPEND_LOG, nullptr);
    ASSERT_NE(obs, nullptr);
    ASSERT_EQ(ws_log_start(obs, &handle_, "u", "p", 0, 0), TBS_ST_OK);
    const char *scopes[] = {"vob"};
    ws_log_add_scopes(obs, scopes, 1);
    object(obs, "vob\\f", update(4, 1));
    ASSERT_EQ(ws_log_end(obs, 1), TBS_ST_OK);
    // The appended part has the "Post-update operations" heading instead of the session header and
    // trailer, and comes after the existing "# earlier".
    EXPECT_EQ(read_file("append.updt"),
              "# earlier\n# \n# Post-update operations:\n# \nNew:                     vob\\f " + id(kCurrent) + " \n");
}

TEST_F(WsUpdateLog, AFullDiskIsWarnedAboutOnceAndFailsTheEnd) {
    hvtest::Messages messages;
    // Every write to /dev/full fails, yet the observer is still made.
    ws_load_observer_t *obs = ws_log_init_observer("/dev/full", 0, nullptr);
    ASSERT_NE(obs, nullptr);
    ws_log_start(obs, &handle_, "u", "p", 0, 0);
    // One log at a time: the message output is the process's.
    EXPECT_EQ(ws_log_init_observer(path("second.updt").c_str(), 0, nullptr), nullptr);
    object(obs, "vob\\f", update(2, 1));
    EXPECT_NE(ws_log_end(obs, 1), TBS_ST_OK);
    const std::size_t first = messages.err.find("/dev/full");
    ASSERT_NE(first, std::string::npos) << messages.err;
    // The failing log is named once in the errors, however many writes failed.
    EXPECT_EQ(messages.err.find("/dev/full", first + 1), std::string::npos) << messages.err;
    // The message output is the process's own again, and a new log may start.
    obs = ws_log_init_observer(path("next.updt").c_str(), 0, nullptr);
    ASSERT_NE(obs, nullptr);
    EXPECT_EQ(ws_log_end(obs, 0), TBS_ST_OK);
}

TEST_F(WsUpdateLog, TheDefaultNameIsThePrefixAndTheTime) {
    // A fixed fake time makes the token in the default name predictable.
    ks_clock_use_fake(1772712000);
    char token[DATE_FMT_TOKEN_NUMERIC_SIZE];
    date_fmt_token_date_time_pname(1772712000, token);
    char buffer[1024] = "/views/ws";
    ASSERT_EQ(ws_log_make_def_pname("update.", sizeof buffer, buffer), TBS_ST_OK);
    // The result is the directory in buffer, a backslash, the prefix, the time token and ".updt".
    EXPECT_EQ(std::string(buffer), std::string("/views/ws\\update.") + token + ".updt");
    char in_dir[1024] = "C:\\ws\\";
    // With a null prefix the name is the token alone. A buffer that already ends in a backslash
    // gets no second one.
    ASSERT_EQ(ws_log_make_def_pname(nullptr, sizeof in_dir, in_dir), TBS_ST_OK);
    EXPECT_EQ(std::string(in_dir), std::string("C:\\ws\\") + token + ".updt");
    char small[16] = "/views/ws";
    // "/views/ws" + "\\" + "update." is already 17 characters, more than the 16 of small, so the
    // name does not fit.
    EXPECT_EQ(ws_log_make_def_pname("update.", sizeof small, small), TBS_ST_NAME_TOO_LONG);
    ks_clock_use_real();
}

}  // namespace
