/*
 * Tests a Windows-style dialog framework in one process, mostly through modal dialogs. Each test
 * queues a script with afxtest::push_modal before calling DoModal, and the script runs once the
 * dialog is shown. The script clicks, types, posts or sends messages, and the dialog's message
 * loop then dispatches what it queued. Nested DoModal calls take the next queued script in turn.
 * The AfxTest fixture resets the afxtest records and swaps in a fake clock before each test, so
 * timers move only through afxtest::advance. Message boxes, help calls and MCI commands are
 * recorded by afxtest so the tests can check them afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "hvtest/fresh_home.h"
#include "kssvclib/clock.h"
#include "mfc/afxcmn.h"
#include "mfc/afxtest.h"
#include "mfc/mmsystem.h"

namespace {

constexpr UINT kDialog = 100;
constexpr UINT kOther = 101;  // a button that ends the dialog with 7
constexpr UINT kEdit = 102;
constexpr UINT kList = 103;

// Built on first use and kept in a static, so every test shares one module. String 1 is the
// pattern that FormatMessage(1u, ...) expands, and string 2 is what LoadString(2) and
// AfxMessageBox(2u) show.
HINSTANCE test_module() {
    static HINSTANCE module = AfxDefineResourceModule(
        "afxtest", {{1, "%1 %2 %3!d!"}, {2, "Hello"}},
        {{kDialog, "Test",
          {{IDOK, AFX_CTL_DEFBUTTON, "OK", 0},
           {IDCANCEL, AFX_CTL_BUTTON, "Cancel", 0},
           {kOther, AFX_CTL_BUTTON, "Other", 0},
           {kEdit, AFX_CTL_EDIT, "", 0},
           {kList, AFX_CTL_LIST, "", 0}}}});
    return module;
}

// Records each handled message as a short string in log, so a test can compare the order of
// arrival against a plain vector.
class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(kDialog) {}
    std::vector<std::string> log;
    int timer_ticks = 0;
    // Optional hook run after the base OnInitDialog; when it is empty, initialisation is just the
    // base class's.
    std::function<void(TestDialog &)> on_init;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (on_init) on_init(*this);
        return TRUE;
    }
    // Ends the modal loop with 7, which the button case table and the nested test both expect as
    // the result of clicking kOther.
    void OnOther() { EndDialog(7); }
    LRESULT OnUser5(WPARAM wParam, LPARAM) {
        log.push_back("user5:" + std::to_string(wParam));
        return 0;
    }
    LRESULT OnUser6(WPARAM wParam, LPARAM) {
        log.push_back("user6:" + std::to_string(wParam));
        return 0;
    }
    void OnTimer(UINT_PTR id) override { log.push_back("timer:" + std::to_string(id)); }
    void OnEditChange() { log.push_back("edit"); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_BN_CLICKED(kOther, OnOther)
ON_MESSAGE(WM_USER + 5, OnUser5)
ON_MESSAGE(WM_USER + 6, OnUser6)
ON_WM_TIMER()
ON_EN_CHANGE(kEdit, OnEditChange)
END_MESSAGE_MAP()

// A home of its own: a modal dialog serves its windows to other processes from there.
class AfxTest : public FreshHome {
protected:
    // afxtest::reset comes before the test queues any script, so records left by an earlier test
    // cannot leak into this one.
    void SetUp() override {
        FreshHome::SetUp();
        afxtest::reset();
        ks_clock_use_fake(1000000);
    }
    void TearDown() override {
        ks_clock_use_real();
        // Any script that was queued but never taken by a DoModal fails the test here.
        EXPECT_EQ(afxtest::pending_scripts(), 0u);
        FreshHome::TearDown();
    }
    // Each test passes this state to AFX_MANAGE_STATE, so its dialog template and strings come
    // from test_module.
    AFX_MODULE_STATE state_{test_module()};
};

TEST_F(AfxTest, DoModalReturnsTheCodeTheButtonEndsItWith) {
    AFX_MANAGE_STATE(&state_);
    const struct {
        UINT button;
        INT_PTR expected;
    } cases[] = {{IDOK, IDOK}, {IDCANCEL, IDCANCEL}, {kOther, 7}};
    for (const auto &c : cases) {
        TestDialog dialog;
        afxtest::push_modal([&](CDialog &shown) {
            EXPECT_EQ(afxtest::text(shown, IDOK), "OK");
            EXPECT_TRUE(afxtest::click(shown, static_cast<int>(c.button)));
        });
        EXPECT_EQ(dialog.DoModal(), c.expected);
        // A null handle after DoModal shows the dialog's window was destroyed when the loop ended.
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
}

// A disabled or hidden button makes click return false and leaves the dialog open, so only the
// kOther click ends it, with 7.
TEST_F(AfxTest, DisabledButtonsCannotBeClicked) {
    AFX_MANAGE_STATE(&state_);
    TestDialog dialog;
    afxtest::push_modal([&](CDialog &shown) {
        shown.GetDlgItem(IDOK)->EnableWindow(FALSE);
        EXPECT_FALSE(afxtest::click(shown, IDOK));
        shown.GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
        EXPECT_FALSE(afxtest::click(shown, IDCANCEL));
        EXPECT_TRUE(afxtest::click(shown, kOther));
    });
    EXPECT_EQ(dialog.DoModal(), 7);
}

// The handler for WM_USER + 7 throws a framework exception. The test below expects the loop to
// show it as one MB_ICONHAND box reading "invalid argument" and then go on to handle user5 and
// IDOK.
class ThrowingDialog : public TestDialog {
public:
    LRESULT OnUser7(WPARAM, LPARAM) { AfxThrowInvalidArgException(); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThrowingDialog, TestDialog)
ON_MESSAGE(WM_USER + 7, OnUser7)
END_MESSAGE_MAP()

TEST_F(AfxTest, AFrameworkExceptionOfAHandlerIsReportedAndTheLoopGoesOn) {
    AFX_MANAGE_STATE(&state_);
    ThrowingDialog dialog;
    afxtest::push_modal([&](CDialog &shown) {
        shown.PostMessage(WM_USER + 7);
        shown.PostMessage(WM_USER + 5, 1);
        shown.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.log, std::vector<std::string>{"user5:1"});
    ASSERT_EQ(afxtest::message_boxes().size(), 1u);
    EXPECT_EQ(afxtest::message_boxes()[0].text, "invalid argument");
    EXPECT_EQ(afxtest::message_boxes()[0].icon, MB_ICONHAND);
}

TEST_F(AfxTest, PostedMessagesArriveInOrder) {
    AFX_MANAGE_STATE(&state_);
    TestDialog dialog;
    afxtest::push_modal([&](CDialog &shown) {
        shown.PostMessage(WM_USER + 6, 1);
        shown.PostMessage(WM_USER + 5, 2);
        shown.PostMessage(WM_USER + 6, 3);
        shown.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
        // Posting only queues; none of the handlers run until the script returns and the loop
        // dispatches.
        EXPECT_TRUE(dialog.log.empty());
        // A message can be looked at, and taken out of the queue, before its turn.
        MSG msg{};
        // PM_NOREMOVE leaves user5:2 in the queue, while the PM_REMOVE below takes out user6:1.
        // That is why the log ends up as user5:2 then user6:3.
        EXPECT_TRUE(PeekMessage(&msg, shown.m_hWnd, WM_USER + 5, WM_USER + 5, PM_NOREMOVE));
        EXPECT_EQ(msg.wParam, 2u);
        EXPECT_TRUE(PeekMessage(&msg, shown.m_hWnd, WM_USER + 6, WM_USER + 6, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 1u);
        EXPECT_FALSE(PeekMessage(&msg, shown.m_hWnd, WM_USER + 7, WM_USER + 9, PM_REMOVE));
        // The queued messages belong to the dialog, so a filter for another window finds none of
        // them.
        EXPECT_FALSE(PeekMessage(&msg, GetDesktopWindow(), 0, 0, PM_REMOVE));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"user5:2", "user6:3"}));
}

TEST_F(AfxTest, ATimerFiresOncePerPeriodOfTheFakeClock) {
    AFX_MANAGE_STATE(&state_);
    TestDialog dialog;
    afxtest::push_modal([&](CDialog &shown) {
        EXPECT_EQ(shown.SetTimer(9, 1000, nullptr), 9u);
        EXPECT_EQ(afxtest::advance(2), 2);
        shown.PostMessage(WM_USER + 5, 0);
    });
    dialog.on_init = [](TestDialog &) {};
    afxtest::push_modal(nullptr);  // placeholder: replaced below
    afxtest::reset();
    // A 1000 period with advance(2) reports two ticks, and the log then expects exactly two
    // timer:9 entries, one per tick.
    afxtest::push_modal([&](CDialog &shown) {
        EXPECT_EQ(shown.SetTimer(9, 1000, nullptr), 9u);
        EXPECT_EQ(afxtest::advance(2), 2);
        shown.PostMessage(WM_COMMAND, MAKEWPARAM(kOther, BN_CLICKED));
    });
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"timer:9", "timer:9"}));
}

TEST_F(AfxTest, KillTimerStopsItAndDropsQueuedTicks) {
    AFX_MANAGE_STATE(&state_);
    TestDialog dialog;
    afxtest::push_modal([&](CDialog &shown) {
        // advance(1) queues one tick. KillTimer must both stop the timer and drop that queued
        // tick, because the log is expected to stay empty. The second KillTimer fails since the id
        // is gone, and later advances report no ticks.
        shown.SetTimer(3, 500, nullptr);
        afxtest::advance(1);
        EXPECT_TRUE(shown.KillTimer(3));
        EXPECT_FALSE(shown.KillTimer(3));
        EXPECT_EQ(afxtest::advance(5), 0);
        shown.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.log.empty());
}

TEST_F(AfxTest, ADialogWithNothingToWaitForEndsWithMinusOne) {
    AFX_MANAGE_STATE(&state_);
    TestDialog dialog;
    // With no script queued, nothing ends the dialog, and DoModal returns -1 instead of waiting.
    EXPECT_EQ(dialog.DoModal(), -1);
}

TEST_F(AfxTest, NestedDialogsTakeTheNextScripts) {
    AFX_MANAGE_STATE(&state_);
    TestDialog outer;
    INT_PTR inner_result = 0;
    // The outer dialog takes this script, and the inner DoModal inside it takes the next one,
    // which clicks kOther, so inner_result is 7. Typing into the edit afterwards raises EN_CHANGE,
    // which is logged as "edit".
    afxtest::push_modal([&](CDialog &shown) {
        TestDialog inner;
        inner.m_pParentWnd = &shown;
        inner_result = inner.DoModal();
        afxtest::type(shown, kEdit, "typed");
        afxtest::click(shown, IDOK);
    });
    afxtest::push_modal([](CDialog &shown) { afxtest::click(shown, kOther); });
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(inner_result, 7);
    EXPECT_EQ(outer.log, std::vector<std::string>{"edit"});
}

TEST_F(AfxTest, FormatMessageInsertsByPosition) {
    AFX_MANAGE_STATE(&state_);
    CString text;
    // %n inserts arguments by position and !fmt! gives a printf format. %% yields a literal
    // percent, and a position may repeat. For example, "%1!04x!" with 255 yields "00ff".
    text.FormatMessage("%1 %2 %3!d!", "a", "b", 12);
    EXPECT_EQ(text, "a b 12");
    text.FormatMessage(1u, "x", "y", -3);
    EXPECT_EQ(text, "x y -3");
    text.FormatMessage("%2-%1 100%% %1", "first", "second");
    EXPECT_EQ(text, "second-first 100% first");
    text.FormatMessage("%1!04x!", 255);
    EXPECT_EQ(text, "00ff");
}

TEST_F(AfxTest, StringsComeThroughTheResourceChain) {
    AFX_MODULE_STATE regular(AfxDefineResourceModule("regular", {{9, "mine"}}, {}));
    AFX_MANAGE_STATE(&regular);
    CString text;
    // The regular module holds only string 9. A failed load of string 2 also leaves text empty.
    EXPECT_TRUE(text.LoadString(9));
    EXPECT_FALSE(text.LoadString(2));
    EXPECT_TRUE(text.IsEmpty());
    AFX_EXTENSION_MODULE extension;
    AfxInitExtensionModule(extension, test_module());
    // Registering the extension adds test_module to the lookup chain, so string 2 resolves to
    // "Hello" until AfxTermExtensionModule takes it out again.
    new CDynLinkLibrary(extension);
    EXPECT_TRUE(text.LoadString(2));
    EXPECT_EQ(text, "Hello");
    AfxTermExtensionModule(extension);
    EXPECT_FALSE(text.LoadString(2));
}

TEST_F(AfxTest, MessageBoxesAreRecordedAndAnswered) {
    AFX_MANAGE_STATE(&state_);
    // The answer is expected to apply only to the next box. The later YES/NO box gets IDYES and
    // the plain box gets IDOK.
    afxtest::answer(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Title", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(AfxMessageBox("Plain"), IDOK);
    EXPECT_EQ(AfxMessageBox(2u, MB_YESNO | MB_ICONWARNING), IDYES);
    const auto &boxes = afxtest::message_boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Sure?");
    EXPECT_EQ(boxes[0].title, "Title");
    EXPECT_EQ(boxes[0].icon, MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].buttons, MB_YESNO);
    EXPECT_EQ(boxes[2].text, "Hello");
    EXPECT_EQ(boxes[2].icon, MB_ICONWARNING);
}

TEST_F(AfxTest, ListRowsSelectionAndChecks) {
    AFX_MANAGE_STATE(&state_);
    TestDialog dialog;
    afxtest::push_modal([&](CDialog &shown) {
        CListCtrl list;
        ASSERT_TRUE(list.SubclassDlgItem(kList, &shown));
        list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        list.InsertColumn(0, "Name", LVCFMT_LEFT, 80);
        list.InsertColumn(1, "Kind", LVCFMT_LEFT, 40);
        // Inserting "a" at 0 pushes "b" to row 1. An index past the end, like 9, puts "c" last at
        // row 2. SetItemText(1, 1) then fills b's second column.
        EXPECT_EQ(list.InsertItem(0, "b"), 0);
        EXPECT_EQ(list.InsertItem(0, "a"), 0);
        EXPECT_EQ(list.InsertItem(9, "c"), 2);
        list.SetItemText(1, 1, "second");
        EXPECT_TRUE(afxtest::click_row(shown, kList, 1));
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
        POSITION position = list.GetFirstSelectedItemPosition();
        EXPECT_EQ(list.GetNextSelectedItem(position), 1);
        EXPECT_EQ(position, nullptr);
        afxtest::check_row(shown, kList, 2, true);
        EXPECT_TRUE(list.GetCheck(2));
        EXPECT_EQ(afxtest::rows(shown, kList),
                  (std::vector<std::vector<std::string>>{{"a", ""}, {"b", "second"}, {"c", ""}}));
        EXPECT_EQ(afxtest::columns(shown, kList), (std::vector<std::pair<std::string, int>>{{"Name", 80}, {"Kind", 40}}));
        // Deleting row 0 shifts the selected "b" up, so the selection is then reported as row 0.
        EXPECT_TRUE(list.DeleteItem(0));
        EXPECT_EQ(afxtest::selected_row(shown, kList), 0);
        afxtest::click(shown, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

UINT worker(LPVOID param) {
    auto *gate = static_cast<std::atomic<bool> *>(param);
    while (!gate->load()) std::this_thread::yield();
    return 42;
}

TEST_F(AfxTest, WorkerThreadsReportStillActiveThenTheirExitCode) {
    std::atomic<bool> gate{false};
    // Created suspended so m_bAutoDelete can be cleared before the thread runs. Otherwise the
    // thread object could be deleted when the thread ends, taking m_hThread with it before the
    // test reads the exit code.
    CWinThread *thread = AfxBeginThread(worker, &gate, 0, 0, CREATE_SUSPENDED);
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    gate = true;
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, 42u);
    HANDLE handle = thread->m_hThread;
    // Deleting the object closes its handle, so the saved handle no longer answers
    // GetExitCodeThread.
    delete thread;
    EXPECT_FALSE(GetExitCodeThread(handle, &code));
}

UINT poster(LPVOID param) {
    auto *dialog = static_cast<CDialog *>(param);
    // SendMessage from the worker runs the handler on the dialog's thread and returns only after
    // it has run. The IDOK post therefore comes after user5:11 is logged.
    dialog->SendMessage(WM_USER + 5, 11);
    ::PostMessage(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
}

TEST_F(AfxTest, AWorkerSendsAndPostsToTheDialogsThread) {
    AFX_MANAGE_STATE(&state_);
    TestDialog dialog;
    afxtest::push_modal([&](CDialog &shown) { AfxBeginThread(poster, &shown); });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.log, std::vector<std::string>{"user5:11"});
}

class HelpApp : public CWinApp {
public:
    HelpApp() : CWinApp("Help App") {}
    // F1 key downs are turned into a WinHelp call with command 11 and go no further. Every other
    // message is left to normal handling.
    BOOL PreTranslateMessage(MSG *msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
            WinHelp(msg->lParam, 11);
            return TRUE;
        }
        return FALSE;
    }
};

class CopyDataDialog : public TestDialog {
public:
    std::string received;
    BOOL OnCopyData(CWnd *, COPYDATASTRUCT *data) {
        received.assign(static_cast<const char *>(data->lpData), data->cbData);
        return TRUE;
    }
    BOOL OnHelpInfo(HELPINFO *info) override {
        received = "help:" + std::to_string(info->iCtrlId);
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CopyDataDialog, TestDialog)
ON_WM_COPYDATA()
ON_WM_HELPINFO()
END_MESSAGE_MAP()

TEST_F(AfxTest, TheApplicationSeesKeysAndDialogsGetCopyDataAndHelp) {
    AFX_MANAGE_STATE(&state_);
    HelpApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_STREQ(AfxGetAppName(), "Help App");
    CopyDataDialog dialog;
    afxtest::push_modal([&](CDialog &shown) {
        char block[] = "payload";
        COPYDATASTRUCT data{1, 7, block};
        // The handler copies exactly cbData bytes (7), so the terminating NUL of block is not part
        // of received.
        EXPECT_EQ(shown.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE);
        EXPECT_EQ(dialog.received, "payload");
        // iCtrlId is kEdit, which is 102, so the handler writes "help:102".
        HELPINFO info{sizeof(HELPINFO), 1, kEdit, nullptr, 0};
        shown.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(dialog.received, "help:102");
        afxtest::press_key(shown, VK_F1);
        shown.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(afxtest::help_calls().size(), 1u);
    EXPECT_EQ(afxtest::help_calls()[0].command, 11u);
}

TEST_F(AfxTest, ComboEditProgressAndDataExchange) {
    AFX_MANAGE_STATE(&state_);
    TestDialog dialog;
    afxtest::push_modal([&](CDialog &shown) {
        CWnd *edit = shown.GetDlgItem(kEdit);
        edit->SetWindowText("text");
        CString value;
        CDataExchange save(&shown, TRUE);
        DDX_Text(&save, kEdit, value);
        EXPECT_EQ(value, "text");
        CComboBox combo;  // any window can carry combo entries
        ASSERT_TRUE(combo.SubclassDlgItem(kList, &shown));
        EXPECT_EQ(combo.AddString("one"), 0);
        // Inserting at 0 moves "one" to index 1. SetCurSel(5) is out of range, so it returns -1
        // and the selection stays unset. FindStringExact matches without case, finding "ONE" at 1.
        EXPECT_EQ(combo.InsertString(0, "zero"), 0);
        EXPECT_EQ(combo.SetCurSel(5), -1);
        EXPECT_EQ(combo.GetCurSel(), -1);
        EXPECT_EQ(combo.FindStringExact(-1, "ONE"), 1);
        EXPECT_TRUE(afxtest::select(shown, kList, 1));
        EXPECT_EQ(combo.GetCurSel(), 1);
        combo.Detach();
        CProgressCtrl progress;
        ASSERT_TRUE(progress.SubclassDlgItem(kOther, &shown));
        progress.SetRange32(0, 20);
        progress.SetStep(15);
        // With range 0 to 20 and step 15, the first step lands on 15. The second would reach 30,
        // past the top, and wraps to 0. SetPos returns the old 0 and clamps 99 to 20.
        progress.StepIt();
        EXPECT_EQ(progress.GetPos(), 15);
        progress.StepIt();
        EXPECT_EQ(progress.GetPos(), 0);
        EXPECT_EQ(progress.SetPos(99), 0);
        EXPECT_EQ(progress.GetPos(), 20);
        afxtest::click(shown, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(AfxData, ArraysAndExceptions) {
    CStringArray names;
    names.Add("a");
    // SetAtGrow(2) extends the array to three entries and leaves index 1 empty. Index 3 and
    // removing two entries from index 2 both run past the end and throw CInvalidArgException.
    names.SetAtGrow(2, "c");
    EXPECT_EQ(names.GetSize(), 3);
    EXPECT_TRUE(names[1].IsEmpty());
    EXPECT_THROW(names.GetAt(3), CInvalidArgException);
    EXPECT_THROW(names.RemoveAt(2, 2), CInvalidArgException);
    CTypedPtrArray<CPtrArray, int *> pointers;
    int value = 5;
    pointers.Add(&value);
    EXPECT_EQ(*pointers[0], 5);
    EXPECT_THROW(AfxThrowMemoryException(), CMemoryException);
    EXPECT_EQ(CString("Dom\\Alice").CompareNoCase("dom\\alice"), 0);
}

TEST(AfxMci, TheVideoDeviceRecordsItsCommandsAndRefusesWhatIsNotOpen) {
    afxtest::mci_reset();
    MCI_DGV_OPEN_PARMS type{};
    type.lpstrDeviceType = "waveaudio";
    // Opening by device type alone is refused, while opening a file element succeeds and fills
    // wDeviceID. The recorded commands use that id.
    EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&type)), MCIERR_INVALID_DEVICE_NAME);
    MCI_DGV_OPEN_PARMS element{};
    element.lpstrElementName = "clip.avi";
    ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&element)), 0u);
    const std::string id = std::to_string(element.wDeviceID);
    MCI_DGV_PLAY_PARMS play{};
    EXPECT_EQ(mciSendCommand(element.wDeviceID, MCI_PLAY, MCI_NOTIFY | MCI_DGV_PLAY_REPEAT,
                             reinterpret_cast<DWORD_PTR>(&play)),
              0u);
    MCI_GENERIC_PARMS close{};
    EXPECT_EQ(mciSendCommand(element.wDeviceID, MCI_CLOSE, 0, reinterpret_cast<DWORD_PTR>(&close)), 0u);
    // A second close finds no open device and is not recorded, so the command list ends with one
    // close.
    const MCIERROR closed = mciSendCommand(element.wDeviceID, MCI_CLOSE, 0, reinterpret_cast<DWORD_PTR>(&close));
    EXPECT_EQ(closed, MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(afxtest::mci_commands(), (std::vector<std::string>{"open clip.avi", "play " + id + " repeat", "close " + id}));
    char text[16];
    ASSERT_TRUE(mciGetErrorString(closed, text, sizeof text));
    // The message is cut to 15 characters plus the NUL of the 16-byte buffer. The unknown code
    // 12345 gets no message at all.
    EXPECT_EQ(std::string(text).size(), sizeof text - 1) << "cut to the buffer";
    EXPECT_FALSE(mciGetErrorString(12345, text, sizeof text));
}

TEST(AfxApp, TheCommandLineReachesParseParamInOrder) {
    struct Recorder : CCommandLineInfo {
        void ParseParam(const char *param, BOOL flag, BOOL last) override {
            seen.push_back(std::string(flag ? "flag " : "plain ") + param + (last ? " (last)" : ""));
            CCommandLineInfo::ParseParam(param, flag, last);
        }
        std::vector<std::string> seen;
    };
    // "/objects" and "-RFMWindow" arrive as flags with their prefix stripped. Only the final
    // argument is marked last. The first plain argument, "a", becomes m_strFileName.
    const char *argv[] = {"prog", "/objects", "a", "-RFMWindow", "12"};
    AfxSetCommandLine(5, argv);
    CWinApp app("test");
    Recorder info;
    app.ParseCommandLine(info);
    EXPECT_EQ(info.seen, (std::vector<std::string>{"flag objects", "plain a", "flag RFMWindow", "plain 12 (last)"}));
    EXPECT_EQ(info.m_strFileName, "a");
    // With only the program name left, ParseParam is never called.
    AfxSetCommandLine(1, argv);
    Recorder none;
    app.ParseCommandLine(none);
    EXPECT_TRUE(none.seen.empty());
}

}  // namespace
