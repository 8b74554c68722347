// The request for mastership: the Request Mastership dialog, which runs a preview or request
// in the program repltoolsapp, and that program's progress dialog. The two talk by window
// messages and WM_COPYDATA blocks; a block is taken only from the window the receiver
// recorded at start and only when it reads whole within its size.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "guiutillib/gu.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "ntcompatlib/nt_process.h"
#include "repltoolsui/repltoolsui.h"
#include "repltoolsui_text.h"
#include "tbssvclib/tbs_product.h"

using repltoolsui::bounded;
using repltoolsui::CriticalSection;

namespace {

// Comment text read back from the request dialog is cut to this many characters.
constexpr int kCommentMax = 1024;
// The status-message pane keeps at most this many characters. bounded keeps the first ones, so
// once the pane is full, later text is dropped.
constexpr int kMessagesMax = 1024;
// Pixel widths of the three columns that add_columns gives both dialogs' lists.
constexpr int kDescriptorWidth = 300;
constexpr int kMasterWidth = 150;
constexpr int kCurrentWidth = 100;
// The progress dialog's poll timer fires every 1000 ms and is turned into WM_RFM_TICK.
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickPeriod = 1000;
// Passed to the app's WinHelp on destroy, where it returns without opening help.
constexpr UINT kHelpQuit = 2;
// Values passed unchanged as the kind and options of cmd_reqmaster.
constexpr uint32_t kRequestKind = 1;
constexpr uint32_t kRequestOptions = 7;
// DoModal results: kCancelled from Cancel, kRequestEnded when a request run ends, and 0 from
// WM_RFM_CLOSE.
constexpr int kCancelled = -4;
constexpr int kRequestEnded = -3;

// Both dialogs use this, so rows have the same layout in each.
void add_columns(CListCtrl &list) {
    const struct {
        UINT title;
        int width;
    } columns[] = {{IDS_OBJECT_DESCRIPTOR, kDescriptorWidth}, {IDS_MASTER_REPLICA, kMasterWidth},
                   {IDS_CURRENT_REPLICA, kCurrentWidth}};
    for (int i = 0; i < 3; ++i) {
        CString title;
        AfxLoadString(columns[i].title, title);
        list.InsertColumn(i, title, LVCFMT_LEFT, columns[i].width);
    }
}

// Column 0 holds the object, column 1 its master replica and column 2 its current replica.
void add_row(CListCtrl &list, int row, const CString &object, const CString &master, const CString &current) {
    list.InsertItem(row, object);
    list.SetItemText(row, 1, master);
    list.SetItemText(row, 2, current);
}

// A heap copy of text that the receiver of a posted message frees with free().
char *heap_copy(const CString &text) {
    // The +1 covers the terminating NUL, which memcpy copies too. malloc is used because the
    // receiver releases the copy with free().
    char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(text.GetLength()) + 1));
    if (copy == nullptr) AfxThrowMemoryException();
    std::memcpy(copy, text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
    return copy;
}

}  // namespace

// ---- the Request Mastership dialog ----

// Shared by the dialog and its retrieval threads, under the critical section.
struct rfm_retrievals {
    std::vector<CString> replicas;  // being retrieved; a replica may be there twice
    CString awaited;                // whose answer the dialog waits for ("" none)
    HWND dialog = nullptr;
    HWND wait_dialog = nullptr;     // the wait dialog while it is up
    bool answered = false;          // the awaited answer came before the wait dialog was up
};

namespace {

// The retrieval callback: forgets the replica and, when it is the awaited one, ends the wait
// dialog and hands the record to the request dialog.
void controls_answered(void *context, const cmd_rfm_request_t *request, const cmd_rfm_result_t *result) {
    // Runs on a retrieval thread, and every access to the shared record below is under the lock.
    auto *retrievals = static_cast<rfm_retrievals *>(context);
    CriticalSection section;
    auto &replicas = retrievals->replicas;
    // Only one occurrence is erased, matching the single push OnShowControls made for this
    // retrieval.
    const auto found = std::find(replicas.begin(), replicas.end(), CString(request->replica));
    if (found != replicas.end()) replicas.erase(found);
    // Answers for other replicas, or answers after the wait was given up (awaited empty), change
    // nothing more.
    if (retrievals->awaited.IsEmpty() || !(retrievals->awaited == request->replica)) return;
    // If the wait dialog is up, it is told directly. Otherwise the flag lets its OnInitDialog post
    // the message itself, so an answer that comes before the dialog exists is not lost.
    if (retrievals->wait_dialog != nullptr) {
        ::PostMessage(retrievals->wait_dialog, WM_RFM_CONTROLS, 0, 0);
    } else {
        retrievals->answered = true;
    }
    // The heap record passes to the request dialog, which frees it in OnControls or OnDestroy. It
    // is freed here only if the post fails.
    void *record = rfm_build_status_record(request, result, nullptr, nullptr);
    if (record == nullptr) AfxThrowMemoryException();
    if (!::PostMessage(retrievals->dialog, WM_RFM_CONTROLS, 0, reinterpret_cast<LPARAM>(record))) std::free(record);
}

// The wait dialog of the request dialog, known to the retrieval callback while it is up.
class ControlsWaitDialog : public CRMCInProgressDlg {
public:
    ControlsWaitDialog(const CString &object, const CString &replica, CWnd *parent,
                       std::shared_ptr<rfm_retrievals> retrievals)
        : CRMCInProgressDlg(object, replica, parent), retrievals_(std::move(retrievals)) {}
    // The handle is stored and the flag read under the same lock the callback takes. The callback
    // therefore either sees the handle or sets the flag, and the answer cannot slip between the
    // two.
    BOOL OnInitDialog() override {
        CRMCInProgressDlg::OnInitDialog();
        CriticalSection section;
        retrievals_->wait_dialog = m_hWnd;
        if (retrievals_->answered) PostMessage(WM_RFM_CONTROLS);
        return TRUE;
    }

private:
    std::shared_ptr<rfm_retrievals> retrievals_;
};

}  // namespace

BEGIN_MESSAGE_MAP(CReqMstDlg, CDialog)
ON_BN_CLICKED(IDC_REQMST_CONTROLS, OnShowControls)
ON_BN_CLICKED(IDC_REQMST_PREVIEW, OnPreview)
ON_BN_CLICKED(IDC_REQMST_REQUEST, OnRequest)
ON_BN_CLICKED(IDC_REQMST_HELP, OnHelp)
ON_COMMAND(ID_HELP, OnHelp)
{WM_COMMANDHELP, 0, 0, AFX_THUNK(self->OnHelp(); return TRUE)},
ON_MESSAGE(WM_RFM_PROGRESS_READY, OnProgressReady)
ON_MESSAGE(WM_RFM_DONE, OnDone)
ON_MESSAGE(WM_RFM_CLOSE, OnClose)
ON_MESSAGE(WM_RFM_CONTROLS, OnControls)
ON_WM_COPYDATA()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CReqMstDlg::CReqMstDlg(const CStringArray &objects, const CStringArray &masters, const CStringArray &currents,
                       CWnd *parent)
    : CDialog(IDD_REQUEST_MASTERSHIP, parent), m_objects(objects), m_masters(masters), m_currents(currents),
      m_retrievals(std::make_shared<rfm_retrievals>()) {
    // SetSize pads or truncates the master and current arrays to the object count, so index i is
    // valid for every parallel array.
    m_masters.SetSize(m_objects.GetSize());
    m_currents.SetSize(m_objects.GetSize());
    m_checks.SetSize(m_objects.GetSize());
    m_states.SetSize(m_objects.GetSize());
    for (BYTE &check : m_checks) check = 1;
    // Every object starts as not requested, which is also what OnCancel restores.
    for (BYTE &state : m_states) state = RFM_OBJECT_NOT_REQUESTED;
}

// m_retrievals is shared with the running threads and outlives this object; only its links to this
// dialog are cut here.
CReqMstDlg::~CReqMstDlg() {
    // A retrieval that outlives the dialog posts to no window.
    CriticalSection section;
    m_retrievals->dialog = nullptr;
    m_retrievals->awaited.Empty();
}

void CReqMstDlg::DoDataExchange(CDataExchange *dx) {
    DDX_Control(dx, IDC_REQMST_LIST, m_list);
    DDX_Text(dx, IDC_REQMST_COMMENT, m_comment);
    if (dx->m_bSaveAndValidate) {
        m_comment = bounded(m_comment, kCommentMax);
        for (int row = 0; row < m_list.GetItemCount() && row < m_checks.GetSize(); ++row) {
            m_checks[row] = m_list.GetCheck(row) ? 1 : 0;
        }
    }
}

BOOL CReqMstDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The progress dialog of the other process reaches this one with these.
    for (const UINT message : {WM_RFM_PROGRESS_READY, WM_RFM_DONE, WM_RFM_CLOSE, static_cast<UINT>(WM_COPYDATA)}) {
        ChangeWindowMessageFilterEx(m_hWnd, message, MSGFLT_ALLOW, nullptr);
    }
    {
        CriticalSection section;
        // The handle is stored under the lock because controls_answered reads it from another
        // thread.
        m_retrievals->dialog = m_hWnd;
    }
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES);
    add_columns(m_list);
    // m_checked counts the rows checked at start. With m_results at 0, Run's in-progress check
    // passes on the first run.
    m_checked = 0;
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        const int row = static_cast<int>(i);
        add_row(m_list, row, m_objects[i], m_masters[i], m_currents[i]);
        m_list.SetCheck(row, m_checks[i] != 0);
        if (m_checks[i] != 0) ++m_checked;
    }
    if (m_list.GetItemCount() > 0) m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_results = 0;
    return TRUE;
}

void CReqMstDlg::OnShowControls() {
    // GetNextItem returns the first selected row, or -1 when none is selected.
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0 || row >= m_objects.GetSize()) {
        AfxMessageBox(IDS_SELECT_OBJECT, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const CString replica = m_masters[row];
    const CString object = m_objects[row];
    {
        CriticalSection section;
        auto &replicas = m_retrievals->replicas;
        // A replica with a retrieval still running is refused, so each replica has at most one
        // retrieval pushed by this dialog at a time.
        if (std::find(replicas.begin(), replicas.end(), replica) != replicas.end()) {
            CString text;
            text.FormatMessage(IDS_CONTROLS_UNAVAILABLE, replica.GetString());
            AfxMessageBox(text, MB_OK | MB_ICONHAND);
            return;
        }
        replicas.push_back(replica);
        // awaited is set before the thread starts, so the callback can match the answer even if it
        // arrives at once.
        m_retrievals->awaited = replica;
        m_retrievals->answered = false;
    }
    m_controls_row = row;
    // The returned handle is not kept; the callback and the shared record carry everything back.
    repltoolsui::start_controls_retrieval(replica, object, controls_answered, m_retrievals);
    ControlsWaitDialog wait(object, replica, this, m_retrievals);
    const INT_PTR waited = wait.DoModal();
    CriticalSection section;
    m_retrievals->wait_dialog = nullptr;
    // When the wait dialog ends with 0, the answer is no longer awaited, and a record that arrives
    // later is freed without being shown.
    if (waited == 0) m_retrievals->awaited.Empty();
}

// The posted record is owned here and freed at the end on every path except the null one.
LRESULT CReqMstDlg::OnControls(WPARAM, LPARAM lParam) {
    void *record = reinterpret_cast<void *>(lParam);
    if (record == nullptr) return 0;
    rfm_status_view view{};
    bool awaited = false;
    if (rfm_read_posted_status_record(record, &view)) {
        CriticalSection section;
        // Only an answer for the replica still awaited is shown, and the comparison is made under
        // the lock.
        awaited = !m_retrievals->awaited.IsEmpty() && m_retrievals->awaited == view.replica;
    }
    // m_controls_row is checked against the object count before it indexes the arrays.
    if (awaited && m_controls_row >= 0 && m_controls_row < m_objects.GetSize()) {
        repltoolsui::show_controls_answer(view, m_objects[m_controls_row], m_masters[m_controls_row],
                                          &m_currents[m_controls_row], this);
        CriticalSection section;
        m_retrievals->awaited.Empty();
    }
    std::free(record);
    return 0;
}

void CReqMstDlg::OnPreview() { Run(true); }

void CReqMstDlg::OnRequest() { Run(false); }

void CReqMstDlg::Run(bool preview) {
    // Results have begun but not all have arrived, so a run is in progress. For example, with 3
    // checked objects, 1 result blocks a new run, while 0 or 3 results allow it.
    if (m_results != 0 && m_results != m_checked) {
        AfxMessageBox(preview ? IDS_PREVIEW_STILL_RUNNING : IDS_PREVIEW_BLOCKS_REQUEST, MB_OK | MB_ICONHAND);
        return;
    }
    // The mode is stored before the program starts, because OnProgressReady builds the request
    // block from it.
    m_preview = preview;
    if (!UpdateData(TRUE)) return;
    // Counts rows whose check byte is exactly 1; DoDataExchange writes only 0 or 1.
    m_checked = static_cast<int>(std::count(m_checks.begin(), m_checks.end(), 1));
    if (m_checked == 0) {
        AfxMessageBox(IDS_REQMST_NONE_SELECTED, MB_OK | MB_ICONHAND);
        return;
    }
    char program[TBS_PRODUCT_PATH_MAX] = "";
    tbs_product_tool_dir_quoted(program, "repltoolsapp");
    CString options;
    AfxLoadString(IDS_COMMAND_OPTIONS, options);
    CString line;
    // The command line passes this window's handle as a decimal int, so the progress dialog knows
    // where to post. For example, handle 0x1A2B gives 6699.
    line.FormatMessage(IDS_COMMAND_LINE, program, options.GetString(),
                       static_cast<int>(reinterpret_cast<uintptr_t>(m_hWnd)));
    // Run returns once the process starts; the run continues when WM_RFM_PROGRESS_READY arrives.
    if (const int error = nt_start_process(line, nullptr); error != 0) {
        AfxMessageBox(imsg_strerror(error), MB_OK | MB_ICONHAND);
    }
}

LRESULT CReqMstDlg::OnProgressReady(WPARAM, LPARAM lParam) {
    const HWND progress = reinterpret_cast<HWND>(lParam);
    if (progress == nullptr) return 0;
    // This recorded handle is the only sender OnCopyData accepts.
    m_progress_window = progress;
    // Checks and comment are read again, since the user could change them after Run.
    UpdateData(TRUE);
    rfm_request request;
    request.preview = m_preview;
    request.comment = m_comment.str();
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        // Unchecked objects are marked not selected and left out of the block.
        if (m_checks[i] == 0) {
            m_states[i] = RFM_OBJECT_NOT_SELECTED;
            continue;
        }
        m_states[i] = RFM_OBJECT_NOT_REQUESTED;
        request.objects.push_back({m_objects[i].str(), m_masters[i].str(), m_currents[i].str()});
    }
    // m_checked now counts only the objects sent, and m_results restarts. Run compares the two to
    // detect a run in progress.
    m_checked = static_cast<int>(request.objects.size());
    m_results = 0;
    std::vector<char> block = rfm_build_request_block(request);
    COPYDATASTRUCT copy{0, static_cast<DWORD>(block.size()), block.data()};
    ::SendMessage(progress, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&copy));
    // For a preview the dialog stays visible with its run buttons disabled until OnDone. For a
    // request it is hidden.
    if (m_preview) {
        GetDlgItem(IDC_REQMST_PREVIEW)->EnableWindow(FALSE);
        GetDlgItem(IDC_REQMST_REQUEST)->EnableWindow(FALSE);
    } else {
        ShowWindow(SW_HIDE);
    }
    return 0;
}

BOOL CReqMstDlg::OnCopyData(CWnd *sender, COPYDATASTRUCT *data) {
    // Only the progress dialog of the run, and only a record that reads whole.
    rfm_status_view view{};
    // Anything from another window, or a record that fails to read within cbData, is refused with
    // FALSE.
    if (sender == nullptr || m_progress_window == nullptr || sender->m_hWnd != m_progress_window || data == nullptr ||
        !rfm_read_status_record(data->lpData, data->cbData, &view)) {
        return FALSE;
    }
    bool matched = false;
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        // Every row with the same object text takes the status, but m_results grows by one per
        // record that matched any row.
        if (!(m_objects[i] == view.object)) continue;
        matched = true;
        // A preview leaves the states unchanged, so the caller's results reflect only real
        // requests.
        if (!m_preview) m_states[i] = view.status == TBS_ST_OK ? RFM_OBJECT_SUCCEEDED : RFM_OBJECT_FAILED;
    }
    if (matched) ++m_results;
    return TRUE;
}

// A preview only re-enables the buttons. After a request, any object neither resolved nor
// deselected is marked as having no result, and the dialog ends.
LRESULT CReqMstDlg::OnDone(WPARAM, LPARAM) {
    if (m_preview) {
        GetDlgItem(IDC_REQMST_PREVIEW)->EnableWindow(TRUE);
        GetDlgItem(IDC_REQMST_REQUEST)->EnableWindow(TRUE);
        return 0;
    }
    for (BYTE &state : m_states) {
        if (state != RFM_OBJECT_FAILED && state != RFM_OBJECT_SUCCEEDED && state != RFM_OBJECT_NOT_SELECTED) {
            state = RFM_OBJECT_NO_RESULT;
        }
    }
    EndDialog(kRequestEnded);
    return 0;
}

LRESULT CReqMstDlg::OnClose(WPARAM, LPARAM) {
    EndDialog(0);
    return 0;
}

// Resetting every state makes the caller's results report nothing requested.
void CReqMstDlg::OnCancel() {
    for (BYTE &state : m_states) state = RFM_OBJECT_NOT_REQUESTED;
    EndDialog(kCancelled);
}

void CReqMstDlg::OnDestroy() {
    // kHelpQuit returns at once in CFktoolsApp::WinHelp.
    repltoolsui_app().WinHelp(0, kHelpQuit);
    // No retrieval posts here any more; records it posted before are freed unread.
    CriticalSection section;
    m_retrievals->dialog = nullptr;
    m_retrievals->awaited.Empty();
    MSG msg{};
    // Only this window's WM_RFM_CONTROLS messages are removed. Each lParam is a record owned by
    // the receiver, and free of a null is a no-op.
    while (PeekMessage(&msg, m_hWnd, WM_RFM_CONTROLS, WM_RFM_CONTROLS, PM_REMOVE)) {
        std::free(reinterpret_cast<void *>(msg.lParam));
    }
}

void CReqMstDlg::OnHelp() { gu_help(nullptr, "fk_gui/reqmst.htm", GU_HELP_TOPIC, 0); }

// Master and current replicas are looked up per object before the dialog opens. One state per
// object is appended to results, after any entries it already holds.
int fkRequestMastershipOp(const CStringArray &objects, CWnd *parent, CByteArray &results) {
    AFX_MANAGE_STATE(repltoolsui_module_state());
    CStringArray masters;
    CStringArray currents;
    for (const CString &object : objects) {
        masters.Add(master_replica_name(object));
        currents.Add(current_replica_name(object));
    }
    CReqMstDlg dialog(objects, masters, currents, parent);
    const int result = static_cast<int>(dialog.DoModal());
    for (const BYTE state : dialog.m_states) results.Add(state);
    return result;
}

// ---- the progress dialog ----

namespace {

// What the worker works on: its own copies, read before it starts.
struct RequestWork {
    // Pointer the status callback receives as its context. window is the target of the worker's
    // final posts.
    CReqMstProgDlg *dialog;
    HWND window;
    std::vector<std::string> objects;
    bool preview;
    std::string comment;
};

// Worker-thread entry point; the unique_ptr deletes the work copies when the function returns.
UINT run_request(LPVOID parameter) {
    AFX_MANAGE_STATE(repltoolsui_module_state());
    std::unique_ptr<RequestWork> work(static_cast<RequestWork *>(parameter));
    CImsgObject capture;
    capture.Install();
    stg_area_t area = stg_create_area(2024);
    std::vector<char *> names;
    // names points into work->objects, which stays alive until the function returns.
    for (std::string &object : work->objects) names.push_back(object.data());
    reqmaster_args_t args{};
    args.kind = kRequestKind;
    args.area = area;
    args.objects = names.data();
    args.count = static_cast<uint32_t>(names.size());
    args.options = kRequestOptions;
    args.preview = work->preview ? 1 : 0;
    args.comment = work->comment.c_str();
    {
        // The status callback is installed only for the duration of cmd_reqmaster and cleared
        // before the lock is released.
        CriticalSection section;
        cmd_rfm_set_status_callback(work->dialog, CReqMstProgDlg::StatusCallback);
        work->dialog->m_worker_finished = false;
        cmd_reqmaster(&args);
        cmd_rfm_set_status_callback(nullptr, nullptr);
    }
    stg_delete_area(area);
    // The captured text goes before the end of the request, at which the dialog may end: a
    // text posted after it could be left unread in the queue of a destroyed dialog.
    const CString captured = capture.Text();
    // An empty capture posts nothing.
    if (!captured.IsEmpty()) {
        char *text = heap_copy(captured);
        // OnMessages frees the text when the post succeeds; it is freed here when the post fails.
        if (!::PostMessage(work->window, WM_RFM_MESSAGES, 0, reinterpret_cast<LPARAM>(text))) std::free(text);
    }
    // Nothing of the dialog is touched after this.
    ::PostMessage(work->window, WM_RFM_FINISHED, 0, 0);
    return 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CReqMstProgDlg, CDialog)
ON_BN_CLICKED(IDC_PROG_HELP, OnHelp)
ON_COMMAND(ID_HELP, OnHelp)
{WM_COMMANDHELP, 0, 0, AFX_THUNK(self->OnHelp(); return TRUE)},
ON_WM_COPYDATA()
ON_WM_TIMER()
ON_MESSAGE(WM_RFM_STATUS, OnStatus)
ON_MESSAGE(WM_RFM_TICK, OnTick)
ON_MESSAGE(WM_RFM_MESSAGES, OnMessages)
ON_MESSAGE(WM_RFM_FINISHED, OnFinished)
END_MESSAGE_MAP()

CReqMstProgDlg::CReqMstProgDlg(HWND requester, CWnd *parent) : CDialog(IDD_REQMST_PROGRESS, parent), m_requester(requester) {}

CReqMstProgDlg::~CReqMstProgDlg() {
    // Waits for the worker.
    delete m_worker;
}

BOOL CReqMstProgDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The requester's request block arrives as WM_COPYDATA, so it must pass the message filter.
    ChangeWindowMessageFilterEx(m_hWnd, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    // The dialog stays hidden until a valid block arrives; OnCopyData shows it.
    ShowWindow(SW_HIDE);
    m_progress.SubclassDlgItem(IDC_PROG_BAR, this);
    m_list.SubclassDlgItem(IDC_PROG_LIST, this);
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    add_columns(m_list);
    ::PostMessage(m_requester, WM_RFM_PROGRESS_READY, 0, reinterpret_cast<LPARAM>(m_hWnd));
    return TRUE;
}

BOOL CReqMstProgDlg::OnCopyData(CWnd *sender, COPYDATASTRUCT *data) {
    // One block, from the requester, read within its size.
    rfm_request request;
    // A non-null m_worker refuses a second block, so each dialog runs once.
    if (m_worker != nullptr || sender == nullptr || sender->m_hWnd != m_requester || data == nullptr ||
        !rfm_read_request_block(data->lpData, data->cbData, &request)) {
        return FALSE;
    }
    // A block that reads whole but holds no objects throws.
    if (request.objects.empty()) AfxThrowInvalidArgException();
    m_preview = request.preview;
    m_comment = request.comment;
    for (const rfm_request_object &object : request.objects) {
        // Add returns the new index, which is also the list row, keeping the rows aligned with the
        // arrays.
        const int row = static_cast<int>(m_objects.Add(object.object));
        m_masters.Add(object.master);
        m_currents.Add(object.current);
        add_row(m_list, row, object.object, object.master, object.current);
    }
    m_done.SetSize(m_objects.GetSize());
    for (BYTE &done : m_done) done = 0;
    m_done_count = 0;
    CString text;
    AfxLoadString(m_preview ? IDS_PREVIEW_PROGRESS_CAPTION : IDS_REQMST_PROGRESS_CAPTION, text);
    SetWindowText(text);
    AfxLoadString(m_preview ? IDS_PREVIEW_IN_PROGRESS : IDS_REQMST_IN_PROGRESS, text);
    SetDlgItemText(IDC_PROG_STATUS, text);
    AfxLoadString(m_preview ? IDS_PREVIEW_LIST_CAPTION : IDS_REQMST_LIST_CAPTION, text);
    SetDlgItemText(IDC_PROG_LIST_LABEL, text);

    // The worker gets its own copies, and its thread never reads the dialog's arrays.
    auto *work = new RequestWork{this, m_hWnd, {}, m_preview, m_comment.str()};
    for (const CString &object : m_objects) work->objects.push_back(object.str());
    try {
        // The thread starts suspended so m_bAutoDelete can be cleared before it runs. A fast
        // thread could otherwise delete itself and leave m_worker pointing at freed memory.
        m_worker = AfxBeginThread(run_request, work, 0, 0, CREATE_SUSPENDED);
    } catch (...) {
        delete work;
        throw;
    }
    // Deleted by this dialog, which waits for it then.
    m_worker->m_bAutoDelete = FALSE;
    m_worker_finished = false;
    m_worker->ResumeThread();
    ShowWindow(SW_SHOW);
    m_timer = SetTimer(kTickTimer, kTickPeriod, nullptr);
    // If SetTimer fails, m_timer_running stays false and neither OnTick nor OnCancel kills the
    // timer.
    m_timer_running = m_timer != 0;
    return TRUE;
}

void CReqMstProgDlg::OnTimer(UINT_PTR id) {
    // The tick is posted, so OnTick runs through the message queue like the other notifications.
    if (id == kTickTimer) PostMessage(WM_RFM_TICK);
}

// Runs on the worker thread. A null result counts as success.
void CReqMstProgDlg::StatusCallback(void *context, const cmd_rfm_request_t *request, const cmd_rfm_result_t *result,
                                    const char *message) {
    auto *dialog = static_cast<CReqMstProgDlg *>(context);
    const tbs_status_t status = result != nullptr ? result->status : TBS_ST_OK;
    // Failed objects, and every object in a preview, count as done at once. A successful request
    // waits for OnTick to see the master change.
    if (status != TBS_ST_OK || dialog->m_preview) {
        CriticalSection section;
        for (INT_PTR i = 0; i < dialog->m_objects.GetSize(); ++i) {
            // Only the first row still pending for this object is marked, so duplicate rows are
            // counted one per callback.
            if (dialog->m_done[i] != 0 || !(dialog->m_objects[i] == request->object)) continue;
            dialog->m_done[i] = 1;
            ++dialog->m_done_count;
            break;
        }
    }
    // Two records are built. The one with the message text is posted here and freed by OnStatus.
    // The one without it is sent synchronously to the requester and freed after the send returns.
    void *posted = rfm_build_status_record(request, result, message, nullptr);
    if (posted == nullptr) AfxThrowMemoryException();
    if (!dialog->PostMessage(WM_RFM_STATUS, 0, reinterpret_cast<LPARAM>(posted))) std::free(posted);
    std::size_t size = 0;
    void *sent = rfm_build_status_record(request, result, nullptr, &size);
    if (sent == nullptr) AfxThrowMemoryException();
    COPYDATASTRUCT copy{0, static_cast<DWORD>(size), sent};
    ::SendMessage(dialog->m_requester, WM_COPYDATA, reinterpret_cast<WPARAM>(dialog->m_hWnd),
                  reinterpret_cast<LPARAM>(&copy));
    std::free(sent);
}

void CReqMstProgDlg::AppendMessage(const char *text) {
    // bounded keeps the leading text. For example, once 1024 characters are held, later messages
    // no longer appear.
    m_status_messages = bounded(m_status_messages + text, kMessagesMax);
    SetDlgItemText(IDC_PROG_MESSAGES, m_status_messages);
}

void CReqMstProgDlg::ShowProgress() {
    const INT_PTR objects = m_objects.GetSize();
    // The percentage uses integer division: 2 of 3 objects gives 200 / 3 = 66.
    if (objects > 0) m_progress.SetPos(static_cast<int>(m_done_count.load() * 100 / objects));
}

LRESULT CReqMstProgDlg::OnStatus(WPARAM, LPARAM lParam) {
    void *record = reinterpret_cast<void *>(lParam);
    rfm_status_view view{};
    if (record != nullptr && rfm_read_posted_status_record(record, &view)) {
        AppendMessage(view.message);
        // The bar moves only for records that StatusCallback counted as done.
        if (view.status != TBS_ST_OK || m_preview) ShowProgress();
    }
    std::free(record);
    return 0;
}

// The master lookup runs without the lock. A row is then marked done only after re-checking under
// the lock, since StatusCallback may have marked it meanwhile, so each row is counted once.
LRESULT CReqMstProgDlg::OnTick(WPARAM, LPARAM) {
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        {
            CriticalSection section;
            if (m_done[i] != 0) continue;
        }
        // The request has arrived once the object's master is the replica it was asked for.
        const CString master = master_replica_name(m_objects[i]);
        // An empty master, or one that is not yet the object's current replica, leaves the row
        // pending for the next tick.
        if (master.IsEmpty() || !(master == m_currents[i])) continue;
        CriticalSection section;
        if (m_done[i] != 0) continue;
        m_done[i] = 1;
        ++m_done_count;
        CString text;
        text.FormatMessage(IDS_REQMST_SUCCEEDED, m_objects[i].GetString(), master.GetString());
        AppendMessage(text);
    }
    CriticalSection section;
    ShowProgress();
    // m_timer_running makes the timer stop and the completed status appear only once, even if more
    // ticks are queued.
    if (m_done_count == m_objects.GetSize() && m_timer_running) {
        KillTimer(kTickTimer);
        m_timer_running = false;
        CString text;
        AfxLoadString(m_preview ? IDS_PREVIEW_COMPLETED : IDS_REQMST_COMPLETED, text);
        SetDlgItemText(IDC_PROG_STATUS, text);
    }
    return 0;
}

LRESULT CReqMstProgDlg::OnMessages(WPARAM, LPARAM lParam) {
    char *text = reinterpret_cast<char *>(lParam);
    if (text != nullptr) AppendMessage(text);
    std::free(text);
    return 0;
}

// If Close was pressed while the worker ran, the dialog ends now. Otherwise the flag lets a later
// Close end it at once.
LRESULT CReqMstProgDlg::OnFinished(WPARAM, LPARAM) {
    if (m_close_requested) {
        EndDialog(1);
    } else {
        m_worker_finished = true;
    }
    return 0;
}

// The requester is always told the run is done. The dialog ends only once the worker has finished;
// until then it is hidden and ends when WM_RFM_FINISHED arrives.
void CReqMstProgDlg::OnCancel() {
    ::PostMessage(m_requester, WM_RFM_DONE, 0, 0);
    if (m_worker_finished) {
        if (m_timer_running) {
            KillTimer(kTickTimer);
            m_timer_running = false;
        }
        EndDialog(1);
        return;
    }
    ShowWindow(SW_HIDE);
    m_close_requested = true;
}

void CReqMstProgDlg::OnHelp() { gu_help(nullptr, "fk_gui/reqmstprog.htm", GU_HELP_TOPIC, 0); }

// Opens the progress dialog for the requester window whose handle came on the command line, and
// returns its DoModal result.
int fkReqMstProgressOp(HWND requester, CWnd *parent) {
    AFX_MANAGE_STATE(repltoolsui_module_state());
    CReqMstProgDlg dialog(requester, parent);
    return static_cast<int>(dialog.DoModal());
}
