// The Change Mastership dialog and the exported operations that need no retrieval thread.
#include <algorithm>
#include <memory>
#include <vector>

#include "guiutillib/gu.h"
#include "kssvclib/stg.h"
#include "repltoolsui/repltoolsui.h"
#include "repltoolsui_text.h"
#include "xdrlib/locd_knob.h"

namespace {

using repltoolsui::bounded;
using repltoolsui::kReplicaTextMax;

// Comment text read back from the dialog is cut to this many characters.
constexpr int kCommentMax = 1024;
// Width in pixels of the one column in the object list.
constexpr int kDescriptorWidth = 500;
// Knob identifier that fkReqMasterEnabledOnSite reads as a boolean.
constexpr int kKnobRequestForMastership = 5;
// DoModal result when the user cancels. It differs from the 0 (failure) and 1 (success) that
// OnChangeMastership ends with.
constexpr int kCancelled = -3;

}  // namespace

BEGIN_MESSAGE_MAP(CChgMstDlg, CDialog)
ON_BN_CLICKED(IDC_CHGMST_CHANGE, OnChangeMastership)
ON_BN_CLICKED(IDC_CHGMST_HELP, OnHelp)
ON_COMMAND(ID_HELP, OnHelp)
{WM_COMMANDHELP, 0, 0, AFX_THUNK(self->OnHelp(); return TRUE)},
END_MESSAGE_MAP()

CChgMstDlg::CChgMstDlg(const CString &master, const CStringArray &objects, const CStringArray &siblings, CWnd *parent)
    : CDialog(IDD_CHANGE_MASTERSHIP, parent), m_master(bounded(master, kReplicaTextMax)), m_objects(objects),
      m_siblings(siblings) {
    // m_checks runs parallel to m_objects by index, and every object starts checked.
    m_checks.SetSize(m_objects.GetSize());
    for (BYTE &check : m_checks) check = 1;
}

void CChgMstDlg::DoDataExchange(CDataExchange *dx) {
    DDX_Control(dx, IDC_CHGMST_LIST, m_list);
    DDX_Control(dx, IDC_CHGMST_SIBLINGS, m_combo);
    DDX_Text(dx, IDC_CHGMST_MASTER, m_master);
    DDX_Text(dx, IDC_CHGMST_COMMENT, m_comment);
    DDX_Check(dx, IDC_CHGMST_STREAMS, m_streams);
    // Only when reading controls back: the comment and the selected sibling are cut to their
    // limits, and each row's check is copied. The loop stops at the shorter of the list and the
    // array, so neither is indexed past its end.
    if (dx->m_bSaveAndValidate) {
        m_comment = bounded(m_comment, kCommentMax);
        const int selected = m_combo.GetCurSel();
        m_selected.Empty();
        // With no selection GetCurSel gives -1, and m_selected stays empty.
        if (selected >= 0) m_combo.GetLBText(selected, m_selected);
        m_selected = bounded(m_selected, kReplicaTextMax);
        for (int row = 0; row < m_list.GetItemCount() && row < m_checks.GetSize(); ++row) {
            m_checks[row] = m_list.GetCheck(row) ? 1 : 0;
        }
    }
}

BOOL CChgMstDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The checkbox style is added before the rows, so the SetCheck calls below have boxes to set.
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES);
    CString heading;
    AfxLoadString(IDS_OBJECT_DESCRIPTOR, heading);
    m_list.InsertColumn(0, heading, LVCFMT_LEFT, kDescriptorWidth);
    bool streams = false;
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        const int row = m_list.InsertItem(static_cast<int>(i), m_objects[i]);
        m_list.SetCheck(row, m_checks[i] != 0);
        // One object whose text contains "stream:" is enough to keep the streams checkbox shown.
        if (m_objects[i].Find("stream:") >= 0) streams = true;
    }
    if (m_list.GetItemCount() > 0) m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The list is a sorted drop-down.
    std::vector<CString> siblings(m_siblings.begin(), m_siblings.end());
    // The sort compares str() values with operator<, and after sorting the first entry is
    // preselected below.
    std::sort(siblings.begin(), siblings.end(), [](const CString &a, const CString &b) { return a.str() < b.str(); });
    for (const CString &sibling : siblings) m_combo.AddString(sibling);
    // With no sibling to receive mastership, the Change button is disabled and OnChangeMastership
    // cannot be reached by a click.
    if (m_combo.GetCount() > 0) {
        m_combo.SetCurSel(0);
    } else if (CWnd *change = GetDlgItem(IDC_CHGMST_CHANGE)) {
        change->EnableWindow(FALSE);
    }
    // When the box is hidden, m_streams is forced to 0, and OnChangeMastership also checks
    // visibility before using it.
    if (!streams) {
        m_streams = 0;
        if (CWnd *box = GetDlgItem(IDC_CHGMST_STREAMS)) box->ShowWindow(SW_HIDE);
    }
    return TRUE;
}

// Cancel and Esc end the dialog with kCancelled instead of IDCANCEL.
void CChgMstDlg::OnCancel() { EndDialog(kCancelled); }

void CChgMstDlg::OnHelp() { gu_help(nullptr, "fk_gui/chgmst.htm", GU_HELP_TOPIC, 0); }

void CChgMstDlg::OnChangeMastership() {
    // UpdateData(TRUE) fills m_checks, m_selected and m_comment. If validation fails, the dialog
    // stays open.
    if (!UpdateData(TRUE)) return;
    std::vector<std::unique_ptr<char[]>> names;
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        if (m_checks[i] == 0) continue;
        const CString &name = m_objects[i];
        // Each checked name is copied into an owned NUL-terminated buffer, since args.objects
        // takes non-const char pointers. The unique_ptrs keep the copies alive until cmd_chmaster
        // returns.
        names.emplace_back(new char[static_cast<size_t>(name.GetLength()) + 1]);
        std::copy_n(name.GetString(), name.GetLength() + 1, names.back().get());
    }
    if (names.empty()) {
        AfxMessageBox(IDS_CHGMST_NONE_SELECTED, MB_OK | MB_ICONHAND);
        return;
    }
    std::vector<char *> pointers;
    for (const auto &name : names) pointers.push_back(name.get());
    const CWnd *streams_box = GetDlgItem(IDC_CHGMST_STREAMS);
    // The streams option applies only when the box is both visible and checked.
    const bool streams = streams_box != nullptr && streams_box->IsWindowVisible() && m_streams != 0;

    // The capture collects the messages issued during cmd_chmaster so they can be shown
    // afterwards.
    CImsgObject capture;
    capture.Install();
    stg_area_t area = stg_create_area(2024);
    chmaster_args_t args{};
    args.kind = 4;
    args.area = area;
    args.objects = pointers.data();
    args.count = static_cast<uint32_t>(pointers.size());
    args.target_replica = m_selected;
    args.all_streams = streams ? 1 : 0;
    args.comment = m_comment;
    const tbs_status_t status = cmd_chmaster(&args);
    // The area is deleted right after the call, whatever the status.
    stg_delete_area(area);
    int result = 0;
    // On success the captured text and the synchronization note share one information box, and the
    // dialog ends with 1. On failure the captured messages are shown and it ends with 0.
    if (status == TBS_ST_OK) {
        CString note;
        AfxLoadString(IDS_CHGMST_NOT_YET_REPLICATED, note);
        AfxMessageBox(capture.Text() + note, MB_OK | MB_ICONINFORMATION);
        result = 1;
    } else {
        show_captured_messages(capture);
    }
    EndDialog(result);
}

// Returns 1 only when the knob read succeeds and the value is true. A failed read counts as
// disabled.
int fkReqMasterEnabledOnSite() {
    AFX_MANAGE_STATE(repltoolsui_module_state());
    int enabled = 0;
    if (locd_knob_get_boolean(kKnobRequestForMastership, 0, &enabled) != TBS_ST_OK) return 0;
    return enabled != 0 ? 1 : 0;
}

int fkChangeMastershipOp(const CStringArray &objects, CWnd *parent) {
    AFX_MANAGE_STATE(repltoolsui_module_state());
    // An empty list throws, because objects[0] is read for both replica lookups.
    if (objects.IsEmpty()) AfxThrowInvalidArgException();
    // Mastership changes only at the master: the local replica is shown as the master.
    const CString master = current_replica_name(objects[0]);
    CStringArray siblings;
    // A zero result is treated as an error: the message is shown and -1 is returned without
    // opening the dialog. The possible results are therefore -1, kCancelled (-3), 0 and 1.
    if (sibling_replica_names(objects[0], siblings) == 0) {
        AfxMessageBox(IDS_CHGMST_NO_REPLICAS, MB_OK | MB_ICONHAND);
        return -1;
    }
    CChgMstDlg dialog(master, objects, siblings, parent);
    return static_cast<int>(dialog.DoModal());
}
