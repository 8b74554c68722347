// The request-for-mastership controls: their retrieval with its wait dialogs and animation,
// and the dialog that shows them.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "guiutillib/gu.h"
#include "mfc/mmsystem.h"
#include "repltoolsui/repltoolsui.h"
#include "repltoolsui_text.h"
#include "tbssvclib/tbs_product.h"

namespace {

using repltoolsui::bounded;
using repltoolsui::kReplicaTextMax;

// Upper bound in characters for the object name shown by CReqMstControls; it is applied once, in
// the constructor, through bounded.
constexpr int kObjectTextMax = 256;
// Upper bound for the kind text and for every row text that text_for returns.
constexpr int kRowTextMax = 32;
// Answer status that show_controls_answer treats as "the asked replica does not master the
// object": a message box is shown instead of the controls dialog.
constexpr tbs_status_t kNotMaster = 1041;
// Result of a wait dialog that was cancelled, or whose posted record could not be read;
// fkRequestMastershipControlsOp passes it through, so a cancel returns -3.
constexpr int kRetrievalCancelled = -3;
// What show_controls_answer returns after reporting kNotMaster; it becomes the result of the wait
// dialog and of the exported operation.
constexpr int kNotMasterResult = -4;

// MCI device of the "avivideo" type, opened by the first start_rmc_animation that succeeds and
// then kept open; zero means it is not open yet, so the open is tried again on the next call.
std::atomic<UINT> g_type_device{0};
// Guards g_retrieval_thread, which fkRequestMastershipControlsOp writes and
// rfm_controls_retrieval_thread reads from any thread.
std::mutex g_thread_mutex;
// Handle of the retrieval started by the last fkRequestMastershipControlsOp, kept after its dialog
// ends, so that the next call can refuse while it still runs.
HANDLE g_retrieval_thread = nullptr;

// Shows an MCI failure in an error box; true when there was none.
bool mci_ok(MCIERROR error) {
    // Zero is the MCI code for success, so no box is shown.
    if (error == 0) return true;
    char text[128] = "";
    // If the error text cannot be fetched the buffer is emptied, so the box never shows a partly
    // written string.
    if (!mciGetErrorString(error, text, sizeof text)) text[0] = '\0';
    AfxMessageBox(text, MB_OK | MB_ICONHAND);
    return false;
}

// What a retrieval thread works on: its own copies, since it may outlive the dialog that
// started it.
struct Retrieval {
    // Replica and object are plain std::string copies, so nothing points into the dialog's
    // CStrings once it has ended.
    std::string replica;
    std::string object;
    // Called once by cmd_rfm_get_blocking with the answer; for the wait dialog this is
    // post_controls.
    cmd_rfm_controls_callback_t callback;
    // Shared ownership keeps the callback's context, such as the dialog's HWND, alive until the
    // thread has finished with it.
    std::shared_ptr<void> context;
};

// Thread entry started by start_controls_retrieval; it owns the Retrieval from here on and deletes
// it when it returns.
UINT retrieve_controls(LPVOID parameter) {
    // A worker thread starts without this module's MFC state, so it is switched in before any
    // resource or window call.
    AFX_MANAGE_STATE(repltoolsui_module_state());
    // Taking ownership first means the Retrieval is freed on every way out, including an exception
    // from the blocking call.
    std::unique_ptr<Retrieval> retrieval(static_cast<Retrieval *>(parameter));
    // Messages printed during the blocking call are collected by this capture rather than going to
    // the usual output, and are shown together afterwards.
    CImsgObject capture;
    capture.Install();
    const cmd_rfm_request_t request{retrieval->replica.c_str(), retrieval->object.c_str()};
    // Blocks until the answer for this single request (count 1) has been passed to the callback.
    cmd_rfm_get_blocking(retrieval->context.get(), retrieval->callback, 1, &request);
    show_captured_messages(capture);
    return 0;
}

// The callback of the exported operation's retrieval: the answer goes to the wait dialog.
void post_controls(void *context, const cmd_rfm_request_t *request, const cmd_rfm_result_t *result) {
    // The context is the HWND that CPreRMCDlg::OnInitDialog placed in a shared_ptr; the window may
    // already be gone by now.
    const HWND dialog = *static_cast<const HWND *>(context);
    // Request and result are copied into one malloc'd block, so the record outlives this callback
    // and can cross to the UI thread in a single pointer.
    void *record = rfm_build_status_record(request, result, nullptr, nullptr);
    // A failed build throws on the retrieval thread, and the wait dialog then gets no message.
    if (record == nullptr) AfxThrowMemoryException();
    // A successful post hands the block to OnControls, which frees it; if the post fails, for
    // example because the window is gone, nobody else will read it, so it is freed here.
    if (!::PostMessage(dialog, WM_RFM_CONTROLS, 0, reinterpret_cast<LPARAM>(record))) std::free(record);
}

// Shared by both wait dialogs: formats the "being retrieved" text from the object and the replica
// and puts it into IDC_RMC_TEXT.
void write_retrieving_text(CDialog &dialog, const CString &object, const CString &replica) {
    CString text;
    text.FormatMessage(IDS_CONTROLS_RETRIEVING, object.GetString(), replica.GetString());
    dialog.SetDlgItemText(IDC_RMC_TEXT, text);
}

// 1 gives the yes bitmap, 0 the no bitmap, and any other value, such as the -1 that
// decode_rfm_controls gives for an unknown word, the unknown bitmap.
UINT bitmap_for(int value) { return value == 1 ? IDB_RMC_YES : value == 0 ? IDB_RMC_NO : IDB_RMC_UNKNOWN; }

// Picks the yes text for 1, the no text for 0 and the indeterminate text otherwise; for example,
// acl 0 with IDS_AUTHORIZED and IDS_UNAUTHORIZED gives "Unauthorized".
CString text_for(int value, UINT yes, UINT no) {
    CString text;
    AfxLoadString(value == 1 ? yes : value == 0 ? no : IDS_INDETERMINATE, text);
    return bounded(text, kRowTextMax);
}

}  // namespace

// Starts the blocking retrieval on its own worker thread and returns that thread's handle; the
// callback receives the answer on that thread, not on the caller's.
HANDLE repltoolsui::start_controls_retrieval(const CString &replica, const CString &object,
                                            cmd_rfm_controls_callback_t callback, std::shared_ptr<void> context) {
    // Owned by this function until AfxBeginThread succeeds, and by retrieve_controls after that.
    auto *retrieval = new Retrieval{replica.str(), object.str(), callback, std::move(context)};
    CWinThread *thread = nullptr;
    // If thread creation throws, the thread will never free the Retrieval, so it is deleted here
    // and the exception goes on to the caller.
    try {
        thread = AfxBeginThread(retrieve_controls, retrieval, 0, 0, CREATE_SUSPENDED);
    } catch (...) {
        delete retrieval;
        throw;
    }
    // The thread deletes itself when it ends: its handle is read before it may run.
    HANDLE handle = thread->m_hThread;
    // Only now may the thread run and end, which also deletes the CWinThread and closes its
    // handle.
    thread->ResumeThread();
    return handle;
}

// ---- animation ----

void start_rmc_animation(CDialog &dialog, UINT *device) {
    // The device type is opened once and kept; opening it may fail, and then no animation is shown
    // and the dialog works without it.
    if (g_type_device == 0) {
        MCI_DGV_OPEN_PARMS type{};
        type.lpstrDeviceType = "avivideo";
        if (!mci_ok(mciSendCommand(0, MCI_OPEN, MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&type)))) return;
        g_type_device = type.wDeviceID;
    }
    char element[1100] = "";
    // A missing AVI path ends the animation attempt without any box; *device stays 0, so
    // stop_rmc_animation has nothing to close.
    if (tbs_product_tool_dir(element, "RMCInProgress.avi") != TBS_ST_OK) return;
    MCI_DGV_OPEN_PARMS open{};
    open.lpstrElementName = element;
    // The video plays in a child window of the dialog, so it goes away with the dialog.
    open.dwStyle = WS_CHILD;
    open.hWndParent = dialog.m_hWnd;
    if (!mci_ok(mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_DGV_OPEN_PARENT | MCI_DGV_OPEN_WS,
                               reinterpret_cast<DWORD_PTR>(&open)))) {
        return;
    }
    *device = open.wDeviceID;
    MCI_DGV_WINDOW_PARMS window{};
    window.nCmdShow = SW_SHOW;
    if (!mci_ok(mciSendCommand(*device, MCI_WINDOW, MCI_DGV_WINDOW_STATE, reinterpret_cast<DWORD_PTR>(&window)))) return;
    MCI_DGV_STATUS_PARMS status{};
    status.dwItem = MCI_DGV_STATUS_HWND;
    // Each step shows its own error box and stops the set-up, but the device stays open and
    // recorded.
    if (!mci_ok(mciSendCommand(*device, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)))) return;
    MCI_DGV_RECT_PARMS where{};
    if (!mci_ok(mciSendCommand(*device, MCI_WHERE, MCI_DGV_WHERE_SOURCE, reinterpret_cast<DWORD_PTR>(&where)))) return;
    // Nothing is drawn here, so the video window is not moved.
    MCI_DGV_PLAY_PARMS play{};
    // With MCI_NOTIFY the completion notice goes to the dialog window; MCI_DGV_PLAY_REPEAT loops
    // the clip until the device is closed.
    play.dwCallback = reinterpret_cast<DWORD_PTR>(dialog.m_hWnd);
    mci_ok(mciSendCommand(*device, MCI_PLAY, MCI_NOTIFY | MCI_DGV_PLAY_REPEAT, reinterpret_cast<DWORD_PTR>(&play)));
}

void stop_rmc_animation(UINT *device) {
    // Zero means no device was opened, or it has already been closed, so a second stop (after a
    // cancel and then an answer) does nothing.
    if (*device == 0) return;
    MCI_GENERIC_PARMS close{};
    mci_ok(mciSendCommand(*device, MCI_CLOSE, 0, reinterpret_cast<DWORD_PTR>(&close)));
    *device = 0;
}

// Turns a retrieved status into the user's answer: a box and kNotMasterResult when the replica is
// not master, otherwise the modal controls dialog and its result.
int repltoolsui::show_controls_answer(const rfm_status_view &view, const CString &object, const CString &master,
                                      const CString *current, CWnd *parent) {
    if (view.status == kNotMaster) {
        // A caller that already knows the local replica passes it; otherwise it is looked up from
        // the object.
        const CString local = current != nullptr ? *current : current_replica_name(object);
        CString text;
        text.FormatMessage(IDS_NOT_MASTER_OF_BRANCH, master.GetString(), object.GetString(), local.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONHAND);
        return kNotMasterResult;
    }
    // The status and the raw control words become four values, each 1, 0 or -1, which
    // CReqMstControls shows as texts and bitmaps.
    const rfm_control_state values = decode_rfm_controls(view.status, view.controls);
    CReqMstControls controls(object, object_kind_text(object), master, values, parent);
    // CReqMstControls::OnCancel ends with 1, so closing the controls dialog makes the whole
    // operation return 1.
    return static_cast<int>(controls.DoModal());
}

// ---- the wait dialog of the exported operation ----

BEGIN_MESSAGE_MAP(CPreRMCDlg, CDialog)
ON_BN_CLICKED(IDC_RMC_CANCEL, OnCancel)
ON_MESSAGE(WM_RFM_CONTROLS, OnControls)
{WM_RFM_CONTROLS_CLOSE, 0, 0, AFX_THUNK(stop_rmc_animation(&self->m_device); self->EndDialog(0); return 0)},
END_MESSAGE_MAP()

CPreRMCDlg::CPreRMCDlg(const CString &object, const CString &replica, CWnd *parent)
    : CDialog(IDD_RMC_IN_PROGRESS, parent), m_object(object), m_replica(replica) {}

// The retrieval starts here, after the window exists, because its callback posts to m_hWnd.
BOOL CPreRMCDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The handle is kept in m_thread so that fkRequestMastershipControlsOp can record it after
    // DoModal, even after a cancel.
    m_thread = repltoolsui::start_controls_retrieval(m_replica, m_object, post_controls, std::make_shared<HWND>(m_hWnd));
    write_retrieving_text(*this, m_object, m_replica);
    start_rmc_animation(*this, &m_device);
    // The dialog is shown explicitly, so it appears while the retrieval thread is still waiting.
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CPreRMCDlg::OnCancel() {
    // The retrieval runs on; a new call is refused until it has ended.
    stop_rmc_animation(&m_device);
    // The record that may still be posted later finds no window, and post_controls then frees it.
    EndDialog(kRetrievalCancelled);
}

// Runs on the UI thread when post_controls delivers the answer; this handler frees the record.
LRESULT CPreRMCDlg::OnControls(WPARAM, LPARAM lParam) {
    void *record = reinterpret_cast<void *>(lParam);
    // A null record leaves the dialog open, still waiting.
    if (record == nullptr) return 0;
    rfm_status_view view{};
    // An unreadable record ends the dialog as if it had been cancelled.
    int result = kRetrievalCancelled;
    if (rfm_read_posted_status_record(record, &view)) {
        // The replica that was asked is passed as the master, and the controls dialog runs modally
        // over this still-open wait dialog.
        result = repltoolsui::show_controls_answer(view, m_object, m_replica, nullptr, this);
    }
    // Freed only after show_controls_answer returns, since the view may point into the block.
    std::free(record);
    stop_rmc_animation(&m_device);
    EndDialog(result);
    return 0;
}

// ---- the wait dialog of the request dialog ----

BEGIN_MESSAGE_MAP(CRMCInProgressDlg, CDialog)
ON_BN_CLICKED(IDC_RMC_CANCEL, OnCancel)
ON_MESSAGE(WM_RFM_CONTROLS, OnControls)
END_MESSAGE_MAP()

CRMCInProgressDlg::CRMCInProgressDlg(const CString &object, const CString &replica, CWnd *parent)
    : CDialog(IDD_RMC_IN_PROGRESS, parent), m_object(object), m_replica(replica) {}

// Unlike CPreRMCDlg this dialog starts no retrieval; it shows only the text and the animation
// until WM_RFM_CONTROLS or a cancel ends it.
BOOL CRMCInProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    write_retrieving_text(*this, m_object, m_replica);
    start_rmc_animation(*this, &m_device);
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CRMCInProgressDlg::OnCancel() {
    stop_rmc_animation(&m_device);
    // 0 tells the caller the wait was cancelled; OnControls ends with 1 instead.
    EndDialog(0);
}

// Neither message parameter is read here; the message only tells that the answer has come.
LRESULT CRMCInProgressDlg::OnControls(WPARAM, LPARAM) {
    stop_rmc_animation(&m_device);
    EndDialog(1);
    return 0;
}

// ---- the controls dialog ----

BEGIN_MESSAGE_MAP(CReqMstControls, CDialog)
ON_BN_CLICKED(IDC_RMC_HELP, OnHelp)
ON_COMMAND(ID_HELP, OnHelp)
{WM_COMMANDHELP, 0, 0, AFX_THUNK(self->OnHelp(); return TRUE)},
END_MESSAGE_MAP()

CReqMstControls::CReqMstControls(const CString &object, const CString &kind, const CString &master,
                                 const rfm_control_state &values, CWnd *parent)
    : CDialog(IDD_REQMST_CONTROLS, parent), m_object(bounded(object, kObjectTextMax)), m_kind(bounded(kind, kRowTextMax)),
      m_master(master), m_values(values) {}

// Fills the group caption, the object and kind, four text rows and four bitmaps from the values
// given to the constructor.
BOOL CReqMstControls::OnInitDialog() {
    CDialog::OnInitDialog();
    CString caption;
    AfxLoadString(IDS_SETTINGS_AT_MASTER, caption);
    // The master is quoted after the loaded caption, for example "Permissions and Settings at
    // Master Replica 'replica2'".
    SetDlgItemText(IDC_RMC_GROUP, caption + "'" + bounded(m_master, kReplicaTextMax) + "'");
    SetDlgItemText(IDC_RMC_OBJECT, m_object);
    SetDlgItemText(IDC_RMC_KIND, m_kind);
    SetDlgItemText(IDC_RMC_ACL_TEXT, text_for(m_values.acl, IDS_AUTHORIZED, IDS_UNAUTHORIZED));
    SetDlgItemText(IDC_RMC_MASTER_TEXT, text_for(m_values.master, IDS_ENABLED, IDS_DISABLED));
    SetDlgItemText(IDC_RMC_TYPE_TEXT, text_for(m_values.type, IDS_ALLOWED, IDS_NOT_ALLOWED));
    SetDlgItemText(IDC_RMC_OBJECT_TEXT, text_for(m_values.object, IDS_ALLOWED, IDS_NOT_ALLOWED));
    // Each picture shows the bitmap of its value.
    const int values[] = {m_values.acl, m_values.master, m_values.type, m_values.object};
    // The values here and the picture IDs in DoDataExchange are in the same order: acl, master,
    // type, object.
    for (int i = 0; i < 4; ++i) m_pictures[i].SetBitmap(AfxLoadBitmap(bitmap_for(values[i])));
    return TRUE;
}

// CDialog::OnInitDialog runs UpdateData(FALSE), which calls this and attaches m_pictures to the
// controls before OnInitDialog sets their bitmaps.
void CReqMstControls::DoDataExchange(CDataExchange *dx) {
    const int pictures[] = {IDC_RMC_ACL_PICTURE, IDC_RMC_MASTER_PICTURE, IDC_RMC_TYPE_PICTURE, IDC_RMC_OBJECT_PICTURE};
    for (int i = 0; i < 4; ++i) DDX_Control(dx, pictures[i], m_pictures[i]);
}

// Closing the dialog ends it with 1, the success result of the controls operation.
void CReqMstControls::OnCancel() { EndDialog(1); }

void CReqMstControls::OnHelp() { gu_help(nullptr, "fk_gui/reqmstcntrls.htm", GU_HELP_TOPIC, 0); }

// ---- the exported operation ----

HANDLE rfm_controls_retrieval_thread() {
    // Taken under the mutex, so the reader sees either the old handle or the new one, not a
    // half-written value.
    std::lock_guard lock(g_thread_mutex);
    return g_retrieval_thread;
}

// Entry point: shows the controls of the object's master replica, unless the retrieval from a
// previous call is still running.
int fkRequestMastershipControlsOp(const CString &object, CWnd *parent) {
    AFX_MANAGE_STATE(repltoolsui_module_state());
    // The master replica is the one whose controls are retrieved.
    const CString replica = master_replica_name(object);
    {
        std::lock_guard lock(g_thread_mutex);
        if (g_retrieval_thread != nullptr) {
            DWORD code = 0;
            // The handle of a self-deleting thread is closed when it ends, so a failing call marks
            // a finished retrieval.
            if (!GetExitCodeThread(g_retrieval_thread, &code)) {
                // The thread has ended and its handle is gone.
                g_retrieval_thread = nullptr;
            } else if (code == STILL_ACTIVE) {
                CString text;
                text.FormatMessage(IDS_CONTROLS_UNAVAILABLE, replica.GetString());
                AfxMessageBox(text, MB_OK | MB_ICONHAND);
                // -2 means refused because an earlier retrieval is still running; a thread that
                // ended with its handle still valid falls through and a new retrieval starts.
                return -2;
            }
        }
    }
    // The modal dialog runs without the lock held, since it can last as long as the user keeps it
    // open.
    CPreRMCDlg dialog(object, replica, parent);
    const int result = static_cast<int>(dialog.DoModal());
    std::lock_guard lock(g_thread_mutex);
    // The handle is stored whatever the result, so a retrieval left running after a cancel blocks
    // the next call until it has ended.
    g_retrieval_thread = dialog.m_thread;
    return result;
}
