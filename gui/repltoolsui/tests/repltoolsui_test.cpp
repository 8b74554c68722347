// The mastership dialogs of the replication tools over a VOB family of three replicas (the
// third deleted) on the stand-ins, with the command library's scripted mastership calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kssvclib/clock.h"
#include "mfc/afxtest.h"
#include "mfc/mmsystem.h"
#include "repltoolsui/repltoolsui.h"
#include "vob_standin_test.h"
#include "xdrlib/locd_knob.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Builds a CStringArray from string literals, in order, for the operations that take object lists.
CStringArray names(std::initializer_list<const char *> list) {
    CStringArray array;
    for (const char *name : list) array.Add(name);
    return array;
}

// ---- records, values and the capture: no VOB needed ----

cmd_rfm_result_t result_with(tbs_status_t status, std::vector<std::pair<int, uint32_t>> words) {
    // Starts from a zeroed result, so every control word not listed reads as 0.
    cmd_rfm_result_t result{};
    result.text = "";
    result.status = status;
    // Each pair writes a 32-bit value at byte 4 × index of the controls area; for example {5, 3}
    // puts 3 into bytes 20 to 23.
    for (const auto &[index, value] : words) std::memcpy(result.controls + 4 * index, &value, sizeof value);
    return result;
}

TEST(RfmControls, TheFourValuesFollowTheStatusAndTheArea) {
    // Word 0 and words 5 to 7 are the only ones the cases set; the expected values show that 3
    // reads as 1 and 2 as 0 in words 5 to 7.
    const std::vector<std::pair<int, uint32_t>> words = {{0, 1}, {5, 3}, {6, 2}, {7, 3}};
    const struct {
        tbs_status_t status;
        std::vector<std::pair<int, uint32_t>> words;
        rfm_control_state expected;
    } cases[] = {
        {0, {}, {1, 1, 1, 1}},
        {1063, words, {0, 1, 0, 1}},
        {1041, words, {1, 1, 0, 1}},
        {1001, {{0, 2}, {5, 3}, {6, 2}, {7, 3}}, {1, -1, -1, -1}},  // word 0 other than 1
        {1039, {{0, 1}, {5, 4}, {6, 0}, {7, 2}}, {1, -1, -1, 0}},   // words other than 2 and 3
        {5, words, {-1, -1, -1, -1}},
    };
    // Each case decodes its own result; the status is printed on a mismatch to tell the cases
    // apart.
    for (const auto &c : cases) {
        const cmd_rfm_result_t result = result_with(c.status, c.words);
        const rfm_control_state values = decode_rfm_controls(c.status, result.controls);
        EXPECT_EQ((std::vector<int>{values.acl, values.master, values.type, values.object}),
                  (std::vector<int>{c.expected.acl, c.expected.master, c.expected.type, c.expected.object}))
            << c.status;
    }
}

// The record is one malloc'd block that begins with its 32-bit total length; the posted reader
// needs no size, because it takes the length from the block.
TEST(RfmStatusRecord, IsBuiltInOneBlockAndReadsBackFieldByField) {
    const cmd_rfm_request_t request{"rep", "objec"};
    cmd_rfm_result_t result = result_with(1063, {{0, 1}, {7, 3}});
    result.text = "";
    result.value = 42;
    std::size_t size = 0;
    // The optional size out-parameter receives the same total that the block stores in its first
    // four bytes.
    void *block = rfm_build_status_record(&request, &result, "message", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 231u);  // 216 + 3 + 5 + 7 + 0
    uint32_t length = 0;
    std::memcpy(&length, block, 4);
    EXPECT_EQ(length, 231u);
    rfm_status_view view{};
    // The posted reader copies nothing: replica, object, message and the result text are read back
    // through the view.
    ASSERT_TRUE(rfm_read_posted_status_record(block, &view));
    EXPECT_STREQ(view.replica, "rep");
    EXPECT_STREQ(view.object, "objec");
    EXPECT_EQ(view.status, 1063);
    EXPECT_STREQ(view.message, "message");
    EXPECT_EQ(std::memcmp(view.controls, result.controls, CMD_RFM_CONTROLS_SIZE), 0);
    EXPECT_EQ(view.value, 42u);
    EXPECT_STREQ(view.result_text, "");
    // Byte positions: the status after the two texts, the controls after the message.
    uint32_t status = 0;
    // Offset 14 is the 4-byte length, then the status's own 4 bytes, then "rep" and its
    // terminator, 4 more, then 6 for "objec" and its terminator; the status word follows.
    std::memcpy(&status, static_cast<char *>(block) + 4 + 4 + 6, 4);
    EXPECT_EQ(status, 1063u);
    std::free(block);

    // A null message is stored as an empty text, not refused.
    void *empty = rfm_build_status_record(&request, &result, nullptr, &size);
    ASSERT_NE(empty, nullptr);
    // The sized reader is the one that checks the block against its byte count.
    ASSERT_TRUE(rfm_read_status_record(empty, size, &view));
    EXPECT_STREQ(view.message, "");
    std::free(empty);
}

// The sized reader refuses any block whose stored length differs from its size, that is cut short,
// or whose last text has no terminator inside it.
TEST(RfmStatusRecord, ABlockThatDoesNotHoldItsFieldsIsRefused) {
    const cmd_rfm_request_t request{"rep", "obj"};
    const cmd_rfm_result_t result = result_with(0, {});
    std::size_t size = 0;
    void *built = rfm_build_status_record(&request, &result, "m", &size);
    ASSERT_NE(built, nullptr);
    const std::string good(static_cast<char *>(built), size);
    std::free(built);
    // Overwrites only the length prefix of a copy, leaving the fields intact, so the length check
    // alone decides.
    const auto with_length = [](std::string bytes, uint32_t length) {
        std::memcpy(bytes.data(), &length, 4);
        return bytes;
    };
    std::string unterminated = good;
    unterminated.back() = 'x';  // the result text runs to the end of the block
    const struct {
        const char *what;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"intact", good, true},
        {"short block", good.substr(0, 100), false},
        {"length past the block", with_length(good, static_cast<uint32_t>(size) + 50), false},
        {"length short of the block", with_length(good, static_cast<uint32_t>(size) - 1), false},
        {"text not ended inside", unterminated, false},
        {"three bytes", good.substr(0, 3), false},
    };
    for (const auto &c : cases) {
        rfm_status_view view{};
        EXPECT_EQ(rfm_read_status_record(c.bytes.data(), c.bytes.size(), &view), c.accepted) << c.what;
    }
}

// The request block is nul-terminated texts: the object count, the preview flag, the comment, then
// an object, master and current triple for each object.
TEST(RfmRequestBlock, ReadsBackWhatWasBuiltAndRefusesBlocksThatDoNotHoldTheirCount) {
    rfm_request request;
    request.preview = true;
    request.comment = "why";
    request.objects = {{"brtype:a@/v", "r2", "r1"}, {"brtype:b@/v", "", "r1"}};
    const std::vector<char> built = rfm_build_request_block(request);
    const std::string good(built.begin(), built.end());
    // 42 bytes: "2" 2, "1" 2, "why" 4, first object 12, "r2" 3, "r1" 3, second object 12, empty
    // master 1, "r1" 3; the explicit length keeps the embedded nuls.
    EXPECT_EQ(good, std::string("2\0" "1\0" "why\0" "brtype:a@/v\0r2\0r1\0" "brtype:b@/v\0\0r1\0", 42));
    rfm_request read;
    // The reader fills preview, comment and objects; an empty master comes back as an empty
    // string.
    ASSERT_TRUE(rfm_read_request_block(good.data(), good.size(), &read));
    EXPECT_TRUE(read.preview);
    EXPECT_EQ(read.comment, "why");
    ASSERT_EQ(read.objects.size(), 2u);
    EXPECT_EQ(read.objects[1].object, "brtype:b@/v");
    EXPECT_EQ(read.objects[1].master, "");
    EXPECT_EQ(read.objects[1].current, "r1");

    // The count has to be a plain non-negative decimal that equals the number of whole triples; a
    // block cut anywhere before its last terminator is refused.
    const struct {
        const char *what;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"cut inside a name", good.substr(0, good.size() - 2), false},
        {"a triple cut short", good.substr(0, good.size() - 3), false},
        {"count past the triples", "3\0" + good.substr(2), false},
        {"count short of the triples", "1\0" + good.substr(2), false},
        {"a huge count", "4294967295\0" + good.substr(2), false},
        {"count not a number", "2x\0" + good.substr(2), false},
        {"negative count", "-2\0" + good.substr(2), false},
        {"no objects", std::string("0\0" "0\0" "c\0", 6), true},
        {"empty block", "", false},
    };
    for (const auto &c : cases) {
        // The same output is reused for every case; only the accepted flag is compared.
        EXPECT_EQ(rfm_read_request_block(c.bytes.data(), c.bytes.size(), &read), c.accepted) << c.what;
    }
}

// While a capture is installed, printed messages of every kind go into it instead of to the
// redirect procs, and Severity() follows the last message.
TEST(RfmCapture, CollectsEveryKindAndPutsTheOutputBack) {
    repltoolsui_app();  // its start suppresses the message prefix
    std::vector<std::string> before;
    // Stands in for the outer output: every proc appends its text to before, so any leak from the
    // capture shows there.
    imsg_out_proc_t outer[RFM_CAPTURE_KINDS] = {};
    for (imsg_out_proc_t &proc : outer) {
        proc = [](void *context, const char *text) { static_cast<std::vector<std::string> *>(context)->push_back(text); };
    }
    imsg_out_proc_t saved[RFM_CAPTURE_KINDS] = {};
    void *saved_context = nullptr;
    // The redirect procs in place before the test are saved, so they can be put back at the end.
    imsg_get_redirect_procs(RFM_CAPTURE_KINDS, saved, &saved_context);
    imsg_set_redirect_procs(RFM_CAPTURE_KINDS, outer, &before);
    {
        CImsgObject capture;
        capture.Install();
        capture.Install();  // a second install changes nothing
        const struct {
            int kind;
            int severity;
        } kinds[] = {{0, 3}, {2, 3}, {4, 2}, {6, 1}, {5, 2}, {7, 1}, {10, 3}};
        std::string expected;
        for (const auto &k : kinds) {
            imsg_print(k.kind, nullptr, IMSG_LITERAL, "k%d\n", k.kind);
            // Only kind 2 is captured with a leading tab; every other kind keeps its text as
            // printed.
            expected += (k.kind == 2 ? "\t" : "") + std::string("k") + std::to_string(k.kind) + "\n";
            EXPECT_EQ(capture.Severity(), k.severity) << "the last message decides, kind " << k.kind;
        }
        EXPECT_EQ(capture.Text().str(), expected);
        // Nothing printed under the capture reached the outer procs.
        EXPECT_TRUE(before.empty());
    }
    // The capture has been destroyed, so this line goes to the outer procs again.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "after\n");

    // Captures of two threads may end in either order; no line reaches one that ended.
    auto first = std::make_unique<CImsgObject>();
    auto second = std::make_unique<CImsgObject>();
    first->Install();
    second->Install();
    // The first capture is destroyed while the second is still installed; printing must not go to
    // the destroyed one.
    first.reset();
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "to the second\n");
    EXPECT_EQ(second->Text().str(), "to the second\n");
    second.reset();
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "back\n");
    imsg_set_redirect_procs(RFM_CAPTURE_KINDS, saved, saved_context);
    // Only the two lines printed with no capture installed reached the outer procs.
    EXPECT_EQ(before, (std::vector<std::string>{"after\n", "back\n"}));
}

// An F1 key-down with bit 30 of lParam clear, a first press rather than a repeat, is consumed;
// repeats and other keys are passed on.
TEST(RfmApp, APlainF1PressIsConsumed) {
    CFktoolsApp &app = repltoolsui_app();
    MSG f1{nullptr, WM_KEYDOWN, VK_F1, 0};
    MSG repeat{nullptr, WM_KEYDOWN, VK_F1, 0x40000000};
    MSG other{nullptr, WM_KEYDOWN, 'A', 0};
    EXPECT_TRUE(app.PreTranslateMessage(&f1));
    EXPECT_FALSE(app.PreTranslateMessage(&repeat));
    EXPECT_FALSE(app.PreTranslateMessage(&other));
    // The same application name is the title of the message boxes, as a later test checks.
    EXPECT_EQ(app.m_pszAppName, "Farlink Tools");
}

// ---- the dialogs over the VOB family ----

class Mastership : public vobtest::VobStandinTest {
protected:
    // Replica2 masters the branch types sib_br and sib_br2; the third replica exists but is
    // deleted, so it must not be offered as a target.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.third_replica = true;
        options.third_replica_deleted = true;
        options.sibling_mastered_brtypes = {"sib_br", "sib_br2"};
        return options;
    }

    void SetUp() override {
        VobStandinTest::SetUp();
        // Maps the VOB tag through keep(), which holds the handle for the test.
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &keep()), TBS_ST_OK);
        // Clears recorded message boxes, queued modal scripts and recorded MCI commands, so each
        // test sees only its own.
        afxtest::reset();
        afxtest::mci_reset();
        // Makes sure the application object exists before any dialog runs.
        repltoolsui_app();
    }
    void TearDown() override {
        // Every push_modal script must have been used by a dialog, so a dialog that never opened
        // fails the test.
        EXPECT_EQ(afxtest::pending_scripts(), 0u);
        // A retrieval thread left running is given time to end before the VOB is torn down under
        // it.
        wait_for_retrieval();
        VobStandinTest::TearDown();
        // Tests that switched to the fake clock get the real one back.
        ks_clock_use_real();
    }

    void script(const std::string &text) {
        // The command library reads its script from this home, so the directory is made before the
        // file is written.
        std::filesystem::create_directories(standins().home() + "/cmdlib");
        std::ofstream(standins().home() + "/" + CMD_UTL_SCRIPT) << text;
    }

    // The recorded calls of the command library, each split at its tabs.
    std::vector<std::vector<std::string>> calls() {
        std::vector<std::vector<std::string>> lines;
        // One line per recorded call, fields separated by tabs, the call's name first.
        std::ifstream in(standins().home() + "/" + CMD_CALLS_FILE);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            std::string field;
            while (std::getline(split, field, '\t')) fields.push_back(field);
            lines.push_back(fields);
        }
        return lines;
    }
    // Keeps only the calls whose first field is the given name.
    std::vector<std::vector<std::string>> calls_of(const std::string &name) {
        std::vector<std::vector<std::string>> found;
        for (auto &call : calls()) {
            if (!call.empty() && call[0] == name) found.push_back(call);
        }
        return found;
    }

    static std::vector<std::string> box_texts() {
        std::vector<std::string> texts;
        for (const auto &box : afxtest::message_boxes()) texts.push_back(box.text);
        return texts;
    }

    // Lets a retrieval thread left running end (the test moved the clock past its delay).
    static void wait_for_retrieval() {
        // Null means no call has stored a thread yet.
        HANDLE thread = rfm_controls_retrieval_thread();
        if (thread == nullptr) return;
        DWORD code = 0;
        // Polls at most 5000 times, 1 ms apart, about five seconds in all; it stops once the
        // thread has ended or its handle is already closed.
        for (int i = 0; i < 5000 && GetExitCodeThread(thread, &code) && code == STILL_ACTIVE; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static constexpr const char *kBranchType = "brtype:sib_br@/vobs/test";

    // The script of the wait dialog while the controls of kBranchType come from replica2.
    static void expect_retrieving_from_replica2(CDialog &dialog) {
        EXPECT_EQ(afxtest::text(dialog, IDC_RMC_TEXT),
                  std::string("Mastership controls are being retrieved from replica 'replica2' for object '") +
                      kBranchType + "'.");
    }
};

TEST_F(Mastership, WithNoRowCheckedNothingChangesAndTheDialogStaysOpen) {
    // Each push_modal queues a script that the next modal dialog runs, in queue order.
    afxtest::push_modal([](CDialog &dialog) {
        EXPECT_FALSE(afxtest::visible(dialog, IDC_CHGMST_STREAMS)) << "no name holds \"stream:\"";
        EXPECT_EQ(afxtest::text(dialog, IDC_CHGMST_MASTER), "original");
        // With no stream in the list there is a single column, 500 wide.
        EXPECT_EQ(afxtest::columns(dialog, IDC_CHGMST_LIST), (std::vector<std::pair<std::string, int>>{{"Object Descriptor", 500}}));
        EXPECT_EQ(afxtest::rows(dialog, IDC_CHGMST_LIST), (Rows{{kBranchType}, {"brtype:main@/vobs/test"}}));
        EXPECT_EQ(afxtest::selected_row(dialog, IDC_CHGMST_LIST), 0);
        // Unchecks each row; afterwards nothing is checked.
        EXPECT_TRUE(afxtest::check_row(dialog, IDC_CHGMST_LIST, 0, false));
        EXPECT_TRUE(afxtest::check_row(dialog, IDC_CHGMST_LIST, 1, false));
        // Change with nothing checked shows the "no objects" box but leaves the dialog open, as
        // the next line shows.
        EXPECT_TRUE(afxtest::click(dialog, IDC_CHGMST_CHANGE));
        EXPECT_TRUE(afxtest::visible(dialog, IDC_CHGMST_CHANGE)) << "still open";
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL));
    });
    // Cancelling gives -3 after the refused Change.
    EXPECT_EQ(fkChangeMastershipOp(names({kBranchType, "brtype:main@/vobs/test"}), nullptr), -3);
    ASSERT_EQ(afxtest::message_boxes().size(), 1u);
    EXPECT_EQ(afxtest::message_boxes()[0].text,
              "Change mastership will not be performed, since no objects have been selected.");
    EXPECT_EQ(afxtest::message_boxes()[0].icon, MB_ICONHAND);
    EXPECT_EQ(afxtest::message_boxes()[0].title, "Farlink Tools");
    // The refused Change made no library call.
    EXPECT_TRUE(calls_of("cmd_chmaster").empty());
}

TEST_F(Mastership, AChangeSendsTheCheckedRowsToTheSelectedSibling) {
    const CStringArray objects = names({"brtype:main@/vobs/test", "stream:s1@/vobs/test", kBranchType});
    afxtest::push_modal([](CDialog &dialog) {
        // Only replica2 is offered: the local replica and the deleted third are both left out.
        EXPECT_EQ(afxtest::entries(dialog, IDC_CHGMST_SIBLINGS), std::vector<std::string>{"replica2"})
            << "neither the local nor the deleted replica";
        // A name with "stream:" shows the streams box.
        EXPECT_TRUE(afxtest::visible(dialog, IDC_CHGMST_STREAMS));
        // The stream row is unchecked, so the request carries only the two branch types.
        EXPECT_TRUE(afxtest::check_row(dialog, IDC_CHGMST_LIST, 1, false));
        EXPECT_TRUE(afxtest::click(dialog, IDC_CHGMST_STREAMS));
        EXPECT_TRUE(afxtest::type(dialog, IDC_CHGMST_COMMENT, "moving on"));
        EXPECT_TRUE(afxtest::click(dialog, IDC_CHGMST_CHANGE));
    });
    EXPECT_EQ(fkChangeMastershipOp(objects, nullptr), 1);
    const auto recorded = calls_of("cmd_chmaster");
    ASSERT_EQ(recorded.size(), 1u);
    // The recorded fields: the call's name, a 4, the object count 2, the objects joined by "|",
    // the target sibling, the streams flag 1 and the comment.
    EXPECT_EQ(recorded[0], (std::vector<std::string>{"cmd_chmaster", "4", "2",
                                                     "brtype:main@/vobs/test|brtype:sib_br@/vobs/test", "replica2",
                                                     "1", "moving on"}));
    ASSERT_EQ(afxtest::message_boxes().size(), 1u);
    EXPECT_EQ(afxtest::message_boxes()[0].text,
              "Changed mastership of \"brtype:main@/vobs/test\" to \"replica2\".\n"
              "Changed mastership of \"brtype:sib_br@/vobs/test\" to \"replica2\".\n"
              "  This change will not be reflected at other replicas until synchronization occurs.");
    EXPECT_EQ(afxtest::message_boxes()[0].icon, MB_ICONINFORMATION);
}

TEST_F(Mastership, FailuresOfTheChangeAndOfTheReplicaListing) {
    // The scripted call fails with status 1001 and this message, which then appears as the error
    // box.
    script("chmaster 1001 The master has moved on.\n");
    afxtest::push_modal([](CDialog &dialog) {
        EXPECT_FALSE(afxtest::visible(dialog, IDC_CHGMST_STREAMS));
        EXPECT_TRUE(afxtest::click(dialog, IDC_CHGMST_CHANGE));
    });
    // A failed change still ends the operation with 0 and reports the library's message.
    EXPECT_EQ(fkChangeMastershipOp(names({kBranchType}), nullptr), 0);
    ASSERT_EQ(calls_of("cmd_chmaster").size(), 1u);
    EXPECT_EQ(calls_of("cmd_chmaster")[0][5], "0") << "the hidden streams box gives 0";
    EXPECT_EQ(box_texts(), std::vector<std::string>{"The master has moved on.\n"});
    EXPECT_EQ(afxtest::message_boxes()[0].icon, MB_ICONHAND);

    afxtest::reset();
    // A failing replica listing gives two boxes and -1 before any dialog opens, so no modal script
    // is pushed.
    script("get_replicas 1001\n");
    EXPECT_EQ(fkChangeMastershipOp(names({kBranchType}), nullptr), -1);
    EXPECT_EQ(box_texts(), (std::vector<std::string>{
                               "Unable to list the replicas of the VOB.\n",
                               "Change mastership will not be performed, since an error occurred retrieving "
                               "replica names."}));
    // An empty object list throws rather than opening a dialog.
    EXPECT_THROW(fkChangeMastershipOp(CStringArray(), nullptr), CInvalidArgException);
}

TEST_F(Mastership, ControlsAreShownWithTheirTextsAndBitmaps) {
    // The scripted answer for replica2 has status 1063 and control words whose expected rows match
    // the 1063 case of the decoding test: Unauthorized, Enabled, Not Allowed, Allowed.
    script("controls replica2 1063 0 1 3 2 3\n");
    afxtest::push_modal(expect_retrieving_from_replica2);
    // The controls dialog opens from the wait dialog's OnControls, after the wait script has run.
    afxtest::push_modal([](CDialog &dialog) {
        EXPECT_EQ(afxtest::text(dialog, IDC_RMC_OBJECT), kBranchType);
        EXPECT_EQ(afxtest::text(dialog, IDC_RMC_KIND), "branch type");
        EXPECT_EQ(afxtest::text(dialog, IDC_RMC_GROUP), "Permissions and Settings at Master Replica 'replica2'");
        const std::vector<std::pair<int, std::string>> texts = {{IDC_RMC_ACL_TEXT, "Unauthorized"},
                                                                {IDC_RMC_MASTER_TEXT, "Enabled"},
                                                                {IDC_RMC_TYPE_TEXT, "Not Allowed"},
                                                                {IDC_RMC_OBJECT_TEXT, "Allowed"}};
        for (const auto &[id, text] : texts) EXPECT_EQ(afxtest::text(dialog, id), text) << id;
        const std::vector<std::pair<int, UINT>> bitmaps = {{IDC_RMC_ACL_PICTURE, IDB_RMC_NO},
                                                           {IDC_RMC_MASTER_PICTURE, IDB_RMC_YES},
                                                           {IDC_RMC_TYPE_PICTURE, IDB_RMC_NO},
                                                           {IDC_RMC_OBJECT_PICTURE, IDB_RMC_YES}};
        for (const auto &[id, bitmap] : bitmaps) {
            EXPECT_EQ(static_cast<CStatic *>(afxtest::item(dialog, id))->GetBitmap(), AfxLoadBitmap(bitmap)) << id;
        }
        // Closing the controls dialog makes the wait dialog, and so the operation, return 1.
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL));
    });
    EXPECT_EQ(fkRequestMastershipControlsOp(kBranchType, nullptr), 1);
    EXPECT_TRUE(afxtest::message_boxes().empty());
    EXPECT_EQ(calls_of("cmd_rfm_get_blocking"),
              (std::vector<std::vector<std::string>>{{"cmd_rfm_get_blocking", "replica2", kBranchType}}));
    // The animation played in the wait dialog and was closed with it.
    const std::vector<std::string> mci = afxtest::mci_commands();
    // The open of the AVI element is searched for first, so that the play found next belongs to
    // it.
    const auto open = std::find_if(mci.begin(), mci.end(), [](const std::string &command) {
        return command.rfind("open ", 0) == 0 && command.find("RMCInProgress.avi") != std::string::npos;
    });
    ASSERT_NE(open, mci.end());
    const auto play = std::find_if(open, mci.end(), [](const std::string &command) {
        return command.rfind("play ", 0) == 0 && command.find(" repeat") != std::string::npos;
    });
    ASSERT_NE(play, mci.end());
    // The device ID is the word after "play "; for "play 7 ... repeat" it is "7", and the last MCI
    // command must be "close 7".
    const std::string device = play->substr(5, play->find(' ', 5) - 5);
    EXPECT_EQ(mci.back(), "close " + device);
}

TEST_F(Mastership, AReplicaThatDoesNotMasterTheObjectShowsNoControls) {
    // Status 1041 is the not-master answer, so a box replaces the controls dialog and the result
    // is -4.
    script("controls replica2 1041 0 1 3 3 3\n");
    // The wait dialog needs no action: the answer itself ends it.
    afxtest::push_modal([](CDialog &) {});
    EXPECT_EQ(fkRequestMastershipControlsOp(kBranchType, nullptr), -4);
    EXPECT_EQ(box_texts(), std::vector<std::string>{
                               std::string("Mastership controls will not be displayed because replica 'replica2' does "
                                           "not master branch '") +
                               kBranchType +
                               "'.  Please synchronize replica 'original' with all other replicas in the VOB family "
                               "before attempting any mastership-related operations."});
}

TEST_F(Mastership, ASecondRetrievalWaitsForTheFirstEvenAfterACancel) {
    // The fake clock starts at the present, so that the VOB library's timers keep their times.
    ks_clock_use_fake(std::time(nullptr));
    // The scripted answer waits on the fake clock, so the retrieval thread is still running after
    // the cancel.
    script("controls replica2 0 5 0 0 0 0\n");
    afxtest::push_modal([](CDialog &dialog) { EXPECT_TRUE(afxtest::click(dialog, IDC_RMC_CANCEL)); });
    // A cancel ends the first call with -3 while its thread runs on.
    EXPECT_EQ(fkRequestMastershipControlsOp(kBranchType, nullptr), -3);
    // The recorded thread still runs, so the second call is refused with -2 and a box, and opens
    // no dialog.
    EXPECT_EQ(fkRequestMastershipControlsOp(kBranchType, nullptr), -2);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Mastership control information for replica 'replica2' is "
                                                    "currently unavailable.  Please try again later."});
    // Once the retrieval has begun to wait, the clock moves past its delay.
    for (int i = 0; i < 5000 && calls_of("cmd_rfm_get_blocking").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The clock is moved forward 5, past the point the held answer waits for.
    ks_clock_advance(5, 0);
    wait_for_retrieval();
    // The ended retrieval is forgotten: the next call retrieves again.
    script("controls replica2 0 0 0 0 0 0\n");
    // Wait dialog first, then the controls dialog.
    afxtest::push_modal([](CDialog &) {});
    afxtest::push_modal([](CDialog &dialog) {
        EXPECT_EQ(afxtest::text(dialog, IDC_RMC_ACL_TEXT), "Authorized");
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL));
    });
    EXPECT_EQ(fkRequestMastershipControlsOp(kBranchType, nullptr), 1);
    // Two blocking calls in all: the cancelled one and this one.
    EXPECT_EQ(calls_of("cmd_rfm_get_blocking").size(), 2u);
}

// The command library's request stand-in, which the request dialogs rely on: one report per
// object with the status and message of the script, and a granted request moves the master.
TEST_F(Mastership, TheScriptedRequestReportsEachObjectAndMovesGrantedMasters) {
    // The first object is granted and the second refused with 1001; each line also carries the
    // message that the report passes on.
    script("reqmaster brtype:sib_br@/vobs/test 0 1 granted\n"
           "reqmaster brtype:main@/vobs/test 1001 0 refused\n");
    struct Report {
        std::string replica, object, message;
        tbs_status_t status;
    };
    std::vector<Report> reports;
    // Each report is collected with the master asked, the object, the message and the status.
    cmd_rfm_set_status_callback(&reports, [](void *context, const cmd_rfm_request_t *request,
                                             const cmd_rfm_result_t *result, const char *message) {
        static_cast<std::vector<Report> *>(context)->push_back(
            {request->replica, request->object, message != nullptr ? message : "", result->status});
    });
    // Writable arrays, because the argument structure holds char pointers.
    char first[] = "brtype:sib_br@/vobs/test";
    char second[] = "brtype:main@/vobs/test";
    char *objects[] = {first, second};
    reqmaster_args_t args{};
    args.kind = 1;
    args.objects = objects;
    args.count = 2;
    args.options = 7;
    args.comment = "please";
    // A preview runs first, so the master is still replica2 when the real request runs.
    for (const uint32_t preview : {1u, 0u}) {
        reports.clear();
        args.preview = preview;
        // The call returns 1001, the status of the refused object, in both passes.
        EXPECT_EQ(cmd_reqmaster(&args), 1001);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].replica, "replica2") << "the master when the request was made";
        EXPECT_EQ(reports[0].status, 0);
        EXPECT_EQ(reports[0].message, "granted");
        EXPECT_EQ(reports[1].object, second);
        EXPECT_EQ(reports[1].status, 1001);
        // A preview moves nothing.
        EXPECT_EQ(master_replica_name(kBranchType).str(), preview != 0 ? "replica2" : "original") << preview;
    }
    // The callback and its context are cleared, so no later report reaches the local vector after
    // the test.
    cmd_rfm_set_status_callback(nullptr, nullptr);
    const auto recorded = calls_of("cmd_reqmaster");
    ASSERT_EQ(recorded.size(), 2u);
    // The second recorded call is the real request: kind 1, two objects joined by "|", options 7,
    // preview 0, then the comment.
    EXPECT_EQ(recorded[1], (std::vector<std::string>{"cmd_reqmaster", "1", "2",
                                                     "brtype:sib_br@/vobs/test|brtype:main@/vobs/test", "7", "0",
                                                     "please"}));
}

TEST_F(Mastership, RequestForMastershipIsEnabledOnlyWhenTheSiteKnobSaysSo) {
    // With the site knob unset the request is reported as disabled.
    EXPECT_EQ(fkReqMasterEnabledOnSite(), 0) << "unset";
    ASSERT_EQ(locd_knob_set_boolean(5, 1), TBS_ST_OK);
    EXPECT_EQ(fkReqMasterEnabledOnSite(), 1);
    ASSERT_EQ(locd_knob_set_boolean(5, 0), TBS_ST_OK);
    EXPECT_EQ(fkReqMasterEnabledOnSite(), 0);
}

// ---- the request for mastership ----

// The request dialog and its progress dialog, both in this process: the test hands the
// request dialog to fkReqMstProgressOp in place of the program.
class Request : public Mastership {
protected:
    // Second branch type mastered by replica2, so the request dialog lists two rows.
    static constexpr const char *kSecond = "brtype:sib_br2@/vobs/test";

    void TearDown() override {
        afxtest::reset();
        Mastership::TearDown();
    }

    // Null for any window that is not a progress dialog, so hooks can ignore other messages.
    static CReqMstProgDlg *progress_of(HWND hwnd) { return dynamic_cast<CReqMstProgDlg *>(CWnd::FromHandle(hwnd)); }
    // A reference cast, which throws if the dialog is not the request dialog.
    static CReqMstDlg &request_of(CDialog &dialog) { return dynamic_cast<CReqMstDlg &>(dialog); }

    // Sends bytes as WM_COPYDATA with the sender window in wParam and returns the handler's
    // result; the copy gives the structure a writable buffer.
    static LRESULT send_block(HWND to, HWND from, const std::string &bytes) {
        std::string copy = bytes;
        COPYDATASTRUCT data{0, static_cast<DWORD>(copy.size()), copy.data()};
        return ::SendMessage(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data));
    }

    // Builds a status record for replica2 with the given object and status and no message, as the
    // request dialog receives them.
    static std::string status_record(const char *object, tbs_status_t status) {
        const cmd_rfm_request_t request{"replica2", object};
        cmd_rfm_result_t result{};
        result.text = "";
        result.status = status;
        std::size_t size = 0;
        void *block = rfm_build_status_record(&request, &result, nullptr, &size);
        std::string bytes(static_cast<char *>(block), size);
        std::free(block);
        return bytes;
    }
};

TEST_F(Request, AGrantedObjectIsDoneAtTheFirstTickAndAFailureAtItsReport) {
    // The fake clock makes the progress polling run only when the test moves it.
    ks_clock_use_fake(std::time(nullptr));
    script("reqmaster brtype:sib_br@/vobs/test 0 1 granted\n"
           "reqmaster brtype:sib_br2@/vobs/test 1001 0 refused\n");
    std::vector<std::string> progress_texts;
    int progress_position = -1;
    // The first modal is the request dialog; the progress operation runs inside its script and
    // returns 1 once the progress dialog has been run.
    afxtest::push_modal([](CDialog &dialog) {
        EXPECT_EQ(afxtest::columns(dialog, IDC_REQMST_LIST),
                  (std::vector<std::pair<std::string, int>>{
                      {"Object Descriptor", 300}, {"Master Replica", 150}, {"Current Replica", 100}}));
        EXPECT_EQ(afxtest::rows(dialog, IDC_REQMST_LIST),
                  (Rows{{kBranchType, "replica2", "original"}, {kSecond, "replica2", "original"}}));
        EXPECT_EQ(afxtest::selected_row(dialog, IDC_REQMST_LIST), 0);
        EXPECT_TRUE(afxtest::type(dialog, IDC_REQMST_COMMENT, "need it"));
        // The progress dialog opens modally within this call, so the second script applies to it.
        EXPECT_EQ(fkReqMstProgressOp(dialog.m_hWnd, nullptr), 1);
    });
    afxtest::push_modal([](CDialog &dialog) {
        // The progress dialog stays hidden until the request block from the requester arrives.
        EXPECT_FALSE(dialog.IsWindowVisible()) << "hidden until the request block arrives";
    });
    // The hook sees each message dispatched; only those for the progress dialog matter here.
    afxtest::on_message([&](const MSG &msg) {
        CReqMstProgDlg *progress = progress_of(msg.hwnd);
        if (progress == nullptr) return;
        // The worker has ended (what the request printed came before): the clock moves on.
        if (msg.message == WM_RFM_FINISHED) {
            EXPECT_TRUE(progress->IsWindowVisible());
            EXPECT_EQ(afxtest::text(*progress, IDC_PROG_STATUS), "Request for mastership in progress...");
            // At WM_RFM_FINISHED one of two objects is done, the failure, so the bar is at 50.
            EXPECT_EQ(progress->m_done_count.load(), 1) << "the failure; a success is counted by the polling";
            EXPECT_EQ(progress->m_progress.GetPos(), 50);
            // Moving the clock by 1 brings the tick whose polling counts the granted object.
            afxtest::advance(1);
        } else if (msg.message == WM_RFM_TICK) {
            progress_texts = {afxtest::text(*progress, IDC_PROG_MESSAGES), afxtest::text(*progress, IDC_PROG_STATUS)};
            progress_position = progress->m_progress.GetPos();
            CString caption;
            progress->GetWindowText(caption);
            EXPECT_EQ(caption.str(), "Request Mastership Progress");
            // The tick's state is saved before the cancel ends the dialog.
            EXPECT_TRUE(afxtest::click(*progress, IDCANCEL));
        }
    });
    CByteArray results;
    // Cancelling the progress dialog ends the request dialog with -3; the results follow the order
    // of the objects.
    EXPECT_EQ(fkRequestMastershipOp(names({kBranchType, kSecond}), nullptr, results), -3);
    EXPECT_EQ(std::vector<BYTE>(results.begin(), results.end()),
              (std::vector<BYTE>{RFM_OBJECT_SUCCEEDED, RFM_OBJECT_FAILED}));
    EXPECT_EQ(progress_texts,
              (std::vector<std::string>{
                  // The reports' messages, then what the request printed, then the polling's.
                  std::string("grantedrefusedgranted\nrefused\nRequest for Mastership of branch '") + kBranchType +
                      "' has succeeded.  Replica 'original' is the new master replica.",
                  "Request for mastership completed."}));
    // Both objects are counted after the tick, so the bar is at 100.
    EXPECT_EQ(progress_position, 100);
    EXPECT_EQ(calls_of("cmd_reqmaster"),
              (std::vector<std::vector<std::string>>{{"cmd_reqmaster", "1", "2", std::string(kBranchType) + "|" + kSecond,
                                                      "7", "0", "need it"}}));
    EXPECT_TRUE(afxtest::message_boxes().empty());
}

TEST_F(Request, ClosedBeforeTheWorkerEndsTheProgressDialogHidesAndEndsWithIt) {
    // While this file exists the scripted request is held; removing it lets the worker finish.
    const std::string gate = standins().home() + "/cmdlib/hold";
    script("reqmaster_hold cmdlib/hold\n");
    std::ofstream(gate) << "held\n";
    std::vector<std::string> seen;
    afxtest::push_modal([](CDialog &dialog) {
        request_of(dialog).m_preview = true;  // a preview, run here: the dialog stays
        EXPECT_EQ(fkReqMstProgressOp(dialog.m_hWnd, nullptr), 1);
        // Once the progress operation returns, the request dialog is told to close.
        dialog.PostMessage(WM_RFM_CLOSE);
    });
    afxtest::push_modal([](CDialog &) {});
    afxtest::on_message([&](const MSG &msg) {
        // The request dialog learns of its progress window through WM_RFM_PROGRESS_READY, and the
        // test looks it up there.
        if (msg.message == WM_RFM_PROGRESS_READY) {
            CReqMstProgDlg *progress = progress_of(request_of(*dynamic_cast<CDialog *>(CWnd::FromHandle(msg.hwnd)))
                                                       .m_progress_window);
            ASSERT_NE(progress, nullptr);
            EXPECT_TRUE(progress->IsWindowVisible());
            EXPECT_EQ(afxtest::text(*progress, IDC_PROG_STATUS), "Preview of request for mastership in progress...");
            EXPECT_TRUE(afxtest::click(*progress, IDCANCEL));
            // A close while the worker runs only hides the dialog; it ends once the worker has
            // ended.
            EXPECT_FALSE(progress->IsWindowVisible()) << "hidden while the worker runs";
            seen.push_back("closed");
        } else if (msg.message == WM_RFM_DONE) {
            seen.push_back("done");
            // The close has been announced, so the held worker may now end.
            std::filesystem::remove(gate);
        } else if (msg.message == WM_RFM_FINISHED) {
            seen.push_back("finished");
        }
    });
    CByteArray results;
    EXPECT_EQ(fkRequestMastershipOp(names({kBranchType}), nullptr, results), 0);
    // The close comes first, then the done announcement, then the worker's finish.
    EXPECT_EQ(seen, (std::vector<std::string>{"closed", "done", "finished"}));
}

TEST_F(Request, BlocksAreTakenOnlyWholeAndOnlyFromTheRecordedWindow) {
    afxtest::push_modal([](CDialog &dialog) {
        CReqMstDlg &request = request_of(dialog);
        const HWND list = afxtest::item(dialog, IDC_REQMST_LIST)->m_hWnd;
        const HWND comment = afxtest::item(dialog, IDC_REQMST_COMMENT)->m_hWnd;
        const std::string good = status_record(kBranchType, 0);
        // Before a run no progress window is recorded, so every block is refused.
        EXPECT_EQ(send_block(dialog.m_hWnd, list, good), FALSE) << "no run yet: no window to take blocks from";
        // The list control is made the recorded progress window, so that the sender check can be
        // tried with a second window.
        request.m_progress_window = list;
        std::string lying = good;
        // The length prefix claims 40 bytes more than the block holds.
        const uint32_t longer = static_cast<uint32_t>(good.size()) + 40;
        std::memcpy(lying.data(), &longer, 4);
        const struct {
            const char *what;
            HWND from;
            std::string bytes;
            LRESULT taken;
        } cases[] = {
            {"from another window", comment, good, FALSE},
            {"short", list, good.substr(0, good.size() - 1), FALSE},
            {"length past the block", list, lying, FALSE},
            {"whole, from the progress window", list, good, TRUE},
        };
        for (const auto &c : cases) EXPECT_EQ(send_block(dialog.m_hWnd, c.from, c.bytes), c.taken) << c.what;
        // Only the whole block from the recorded window counted, giving one result, a success for
        // row 0.
        EXPECT_EQ(request.m_results, 1);
        EXPECT_EQ(request.m_states[0], RFM_OBJECT_SUCCEEDED);
        // The progress dialog takes the request block from its requester alone.
        EXPECT_EQ(fkReqMstProgressOp(dialog.m_hWnd, nullptr), 1);
    });
    afxtest::push_modal([](CDialog &dialog) {
        rfm_request request;
        request.comment = "c";
        request.objects = {{kBranchType, "replica2", "original"}};
        const std::vector<char> built = rfm_build_request_block(request);
        const std::string good(built.begin(), built.end());
        // The requester recorded by the progress dialog is the only sender whose block it takes.
        const HWND requester = progress_of(dialog.m_hWnd)->m_requester;
        const struct {
            const char *what;
            HWND from;
            std::string bytes;
        } cases[] = {
            {"from another window", dialog.m_hWnd, good},
            {"short", requester, good.substr(0, good.size() - 2)},
            {"count past the triples", requester, "3" + good.substr(1)},
        };
        for (const auto &c : cases) EXPECT_EQ(send_block(dialog.m_hWnd, c.from, c.bytes), FALSE) << c.what;
        // A whole block without objects is an invalid argument (from another process, the
        // framework reports it in a box).
        EXPECT_THROW(send_block(dialog.m_hWnd, requester, std::string("0\0" "0\0" "c\0", 6)), CInvalidArgException);
        // No refused block added a row or started a worker.
        EXPECT_TRUE(afxtest::rows(dialog, IDC_PROG_LIST).empty());
        EXPECT_EQ(progress_of(dialog.m_hWnd)->m_worker, nullptr) << "no request runs";
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL)) << "closes at once: no worker to wait for";
    });
    CByteArray results;
    // The announcement of the closed progress dialog is handled last, then its end.
    EXPECT_EQ(fkRequestMastershipOp(names({kBranchType}), nullptr, results), -3);
    EXPECT_EQ(std::vector<BYTE>(results.begin(), results.end()), std::vector<BYTE>{RFM_OBJECT_NO_RESULT});
    EXPECT_TRUE(calls_of("cmd_reqmaster").empty());
}

TEST_F(Request, ARunNeedsACheckedRowAndAFinishedPreview) {
    afxtest::push_modal([](CDialog &dialog) {
        CReqMstDlg &request = request_of(dialog);
        EXPECT_TRUE(afxtest::check_row(dialog, IDC_REQMST_LIST, 0, false));
        EXPECT_TRUE(afxtest::check_row(dialog, IDC_REQMST_LIST, 1, false));
        // With nothing checked both Preview and Request show the "no objects" box.
        EXPECT_TRUE(afxtest::click(dialog, IDC_REQMST_PREVIEW));
        EXPECT_TRUE(afxtest::click(dialog, IDC_REQMST_REQUEST));
        // Results of an earlier preview arrived for some rows only.
        EXPECT_TRUE(afxtest::check_row(dialog, IDC_REQMST_LIST, 0, true));
        // Two rows are checked but only one result has arrived, so a preview counts as still
        // running.
        request.m_checked = 2;
        request.m_results = 1;
        EXPECT_TRUE(afxtest::click(dialog, IDC_REQMST_PREVIEW));
        EXPECT_TRUE(afxtest::click(dialog, IDC_REQMST_REQUEST));
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL));
    });
    CByteArray results;
    // Cancelling ends the dialog with -4, and no object was requested.
    EXPECT_EQ(fkRequestMastershipOp(names({kBranchType, kSecond}), nullptr, results), -4);
    EXPECT_EQ(std::vector<BYTE>(results.begin(), results.end()),
              (std::vector<BYTE>{RFM_OBJECT_NOT_REQUESTED, RFM_OBJECT_NOT_REQUESTED}));
    const std::string none = "Request for mastership will not be performed, since no objects have been selected.";
    EXPECT_EQ(box_texts(), (std::vector<std::string>{
                               none, none,
                               "A preview is still in progress, and must finish before you can issue another preview "
                               "request. Please try again later.",
                               "A preview is still in progress, and must finish before you can issue a request for "
                               "mastership. Please try again later."}));
    for (const auto &box : afxtest::message_boxes()) EXPECT_EQ(box.icon, MB_ICONHAND);
}

TEST_F(Request, TheControlsOfTheSelectedRowAreShownOnce) {
    script("controls replica2 1063 0 1 3 2 3\n");
    afxtest::push_modal([](CDialog &dialog) {
        // Clicking no row clears the selection, so the controls button shows the information box
        // instead.
        EXPECT_TRUE(afxtest::click_row(dialog, IDC_REQMST_LIST, -1));
        EXPECT_TRUE(afxtest::click(dialog, IDC_REQMST_CONTROLS));
        EXPECT_TRUE(afxtest::click_row(dialog, IDC_REQMST_LIST, 0));
        // With row 0 selected the click starts the retrieval and opens the wait dialog.
        EXPECT_TRUE(afxtest::click(dialog, IDC_REQMST_CONTROLS));
        // The answer is queued by now; the dialog ends after it.
        dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    });
    // The wait dialog opened by the click, then the controls dialog.
    afxtest::push_modal(expect_retrieving_from_replica2);
    afxtest::push_modal([](CDialog &dialog) {
        EXPECT_EQ(afxtest::text(dialog, IDC_RMC_OBJECT), kBranchType);
        EXPECT_EQ(afxtest::text(dialog, IDC_RMC_ACL_TEXT), "Unauthorized");
        EXPECT_EQ(afxtest::text(dialog, IDC_RMC_TYPE_TEXT), "Not Allowed");
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL));
    });
    CByteArray results;
    EXPECT_EQ(fkRequestMastershipOp(names({kBranchType}), nullptr, results), -4);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Please select a Helvane object from the list before pressing "
                                                    "the 'Show Request Mastership Controls' button."});
    EXPECT_EQ(afxtest::message_boxes()[0].icon, MB_ICONINFORMATION);
    // Only the click with a selected row retrieved anything.
    EXPECT_EQ(calls_of("cmd_rfm_get_blocking").size(), 1u);
}

// The request dialog here, the program repltoolsapp in a second process, installed in the
// product's tool directory.
class RequestAcrossProcesses : public Request {
protected:
    // The program is linked into a tool directory under a product home in the test's home, and the
    // environment variable points there.
    void SetUp() override {
        Request::SetUp();
        const std::string product = standins().home() + "/product";
        std::filesystem::create_directories(product + "/tool");
        std::filesystem::create_symlink(REPLTOOLSAPP_PROGRAM, product + "/tool/repltoolsapp");
        setenv("HELVANE_PRODUCT_HOME", product.c_str(), 1);
    }
    void TearDown() override {
        // Unset before the base tear-down, so no later test finds this product home.
        unsetenv("HELVANE_PRODUCT_HOME");
        Request::TearDown();
    }
    // A handle whose value shifted right by 9 differs from this process's id belongs to another
    // process.
    static bool of_another_process(HWND hwnd) {
        return (reinterpret_cast<uintptr_t>(hwnd) >> 9) != static_cast<uintptr_t>(getpid());
    }
};

TEST_F(RequestAcrossProcesses, ARequestReportsEachCheckedObjectAndTheUncheckedOneIsLeftOut) {
    script("reqmaster brtype:sib_br@/vobs/test 0 0 asked\n"
           "reqmaster brtype:sib_br2@/vobs/test 1001 0 refused\n");
    HWND progress = nullptr;
    int records = 0;
    bool hidden = false;
    afxtest::push_modal([](CDialog &dialog) {
        // Row 2 is unchecked, so its object is left out and reported as not selected.
        EXPECT_TRUE(afxtest::check_row(dialog, IDC_REQMST_LIST, 2, false));
        EXPECT_TRUE(afxtest::type(dialog, IDC_REQMST_COMMENT, "across"));
        EXPECT_TRUE(afxtest::click(dialog, IDC_REQMST_REQUEST));
    });
    afxtest::on_message([&](const MSG &msg) {
        CWnd *window = CWnd::FromHandle(msg.hwnd);
        auto *request = dynamic_cast<CReqMstDlg *>(window);
        if (request == nullptr) return;
        if (msg.message == WM_RFM_PROGRESS_READY) {
            // The progress window is announced to the request dialog; a request, unlike a preview,
            // hides the dialog.
            progress = request->m_progress_window;
            hidden = !request->IsWindowVisible();
        } else if (msg.message == WM_COPYDATA && ++records == 2) {
            // Both objects reported: the user closes the progress dialog of the other process.
            ::PostMessage(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
    });
    CByteArray results;
    // Closing the other process's progress dialog ends the request dialog with -3.
    EXPECT_EQ(fkRequestMastershipOp(names({kBranchType, kSecond, "brtype:main@/vobs/test"}), nullptr, results), -3);
    EXPECT_EQ(std::vector<BYTE>(results.begin(), results.end()),
              (std::vector<BYTE>{RFM_OBJECT_SUCCEEDED, RFM_OBJECT_FAILED, RFM_OBJECT_NOT_SELECTED}));
    EXPECT_TRUE(progress != nullptr && of_another_process(progress)) << "the program announced its dialog";
    EXPECT_TRUE(hidden) << "a request hides the dialog";
    // One status record per checked object came over WM_COPYDATA.
    EXPECT_EQ(records, 2);
    EXPECT_EQ(calls_of("cmd_reqmaster"),
              (std::vector<std::vector<std::string>>{
                  {"cmd_reqmaster", "1", "2", std::string(kBranchType) + "|" + kSecond, "7", "0", "across"}}));
}

TEST_F(RequestAcrossProcesses, APreviewClosedEarlyEndsWithTheWorkerAndIsAnnouncedTwice) {
    const std::string gate = standins().home() + "/cmdlib/hold";
    // The request is held at the gate; once released, the scripted line answers the object.
    script("reqmaster_hold cmdlib/hold\n"
           "reqmaster brtype:sib_br@/vobs/test 0 0 fine\n");
    std::ofstream(gate) << "held\n";
    HWND progress = nullptr;
    int records = 0;
    std::vector<int> records_at_done;
    std::vector<bool> enabled_at_done;
    afxtest::push_modal([](CDialog &dialog) { EXPECT_TRUE(afxtest::click(dialog, IDC_REQMST_PREVIEW)); });
    afxtest::on_message([&](const MSG &msg) {
        auto *request = dynamic_cast<CReqMstDlg *>(CWnd::FromHandle(msg.hwnd));
        if (request == nullptr) return;
        if (msg.message == WM_RFM_PROGRESS_READY) {
            progress = request->m_progress_window;
            EXPECT_TRUE(request->IsWindowVisible()) << "a preview keeps the dialog";
            // Preview and Request stay disabled while a preview runs.
            EXPECT_FALSE(afxtest::enabled(*request, IDC_REQMST_PREVIEW));
            EXPECT_FALSE(afxtest::enabled(*request, IDC_REQMST_REQUEST));
            // Closed while the request is held.
            ::PostMessage(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else if (msg.message == WM_COPYDATA) {
            ++records;
        } else if (msg.message == WM_RFM_DONE) {
            records_at_done.push_back(records);
            enabled_at_done.push_back(afxtest::enabled(*request, IDC_REQMST_PREVIEW) &&
                                      afxtest::enabled(*request, IDC_REQMST_REQUEST));
            if (records_at_done.size() == 1) std::filesystem::remove(gate);
            // After the program's done the request dialog is closed, which ends the operation with
            // 0.
            if (records_at_done.size() == 2) request->PostMessage(WM_RFM_CLOSE);
        }
    });
    CByteArray results;
    EXPECT_EQ(fkRequestMastershipOp(names({kBranchType, kSecond}), nullptr, results), 0);
    // The dialog announced its close at once, and the program once the held worker ended.
    EXPECT_EQ(records_at_done, (std::vector<int>{0, 2}));
    // Both buttons are enabled again at each done.
    EXPECT_EQ(enabled_at_done, (std::vector<bool>{true, true}));
    EXPECT_EQ(std::vector<BYTE>(results.begin(), results.end()),
              (std::vector<BYTE>{RFM_OBJECT_NOT_REQUESTED, RFM_OBJECT_NOT_REQUESTED}))
        << "a preview requests nothing";
    ASSERT_EQ(calls_of("cmd_reqmaster").size(), 1u);
    // Field 5 of the recorded call is the preview flag.
    EXPECT_EQ(calls_of("cmd_reqmaster")[0][5], "1") << "preview flag";
}

// A VOB that is not replicated has no sibling to receive mastership.
class MastershipAlone : public vobtest::VobStandinTest {
protected:
    // The base options describe a VOB that is not replicated, so no sibling exists.
    void SetUp() override {
        VobStandinTest::SetUp();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &keep()), TBS_ST_OK);
        afxtest::reset();
    }
};

TEST_F(MastershipAlone, WithoutASiblingTheListIsEmptyAndNothingCanBeChanged) {
    afxtest::push_modal([](CDialog &dialog) {
        EXPECT_TRUE(afxtest::entries(dialog, IDC_CHGMST_SIBLINGS).empty());
        // With no sibling the Change button is disabled and a click on it is refused.
        EXPECT_FALSE(afxtest::enabled(dialog, IDC_CHGMST_CHANGE));
        EXPECT_FALSE(afxtest::click(dialog, IDC_CHGMST_CHANGE));
        EXPECT_TRUE(afxtest::click(dialog, IDCANCEL));
    });
    // Cancelling gives -3 with no box, since no change was tried.
    EXPECT_EQ(fkChangeMastershipOp(names({"brtype:main@/vobs/test"}), nullptr), -3);
    EXPECT_TRUE(afxtest::message_boxes().empty());
}

}  // namespace
