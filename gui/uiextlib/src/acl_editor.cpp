// The ACL editor dialog.
#include <cstring>

#include "uiextlib/tbs_acl_editor.h"

namespace {

// Copies text into a buffer of size bytes, cut before a character that would not fit whole
// (UTF-8), and terminated.
void copy_text(char *buffer, int size, const char *text) {
    // A null buffer or a size of zero or less writes nothing.
    if (buffer == nullptr || size <= 0) return;
    size_t length = std::strlen(text);
    const size_t room = static_cast<size_t>(size) - 1;
    // Example: size 4 and text "ab" followed by a two-byte character: length 4 exceeds room 3,
    // text[3] is a continuation byte, so length backs off to 2 and "ab" is copied.
    if (length > room) {
        length = room;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// The access type of a mask under the generic map.
int access_of(tbs_acl_permission_set_t mask, const tbs_acl_generic_map &map) {
    // A zero mask in the map never matches, and a map mask matches only when every one of its bits
    // is in the entry's mask.
    const auto holds = [mask](tbs_acl_permission_set_t wanted) { return wanted != 0 && (mask & wanted) == wanted; };
    // Checked from widest to narrowest: with read 1, change 3 and full 7, mask 3 misses Full but
    // holds Change, and mask 0 is Non-standard.
    if (holds(map.full)) return ACL_ACCESS_FULL;
    if (holds(map.change)) return ACL_ACCESS_CHANGE;
    if (holds(map.read)) return ACL_ACCESS_READ;
    return ACL_ACCESS_NON_STANDARD;
}

tbs_acl_entry_t identity_of(const CAclEntry &entry) {
    // Kind, domain and name identify the entry; the mask is 0 here because set and remove take it
    // separately.
    return {static_cast<uint32_t>(entry.m_kind), entry.m_domain, entry.m_name, 0};
}

}  // namespace

namespace cfx {

const UINT CTbsAclEditor::nColumnHeaderIDs[3] = {IDS_ACL_COLUMN_KIND, IDS_ACL_COLUMN_NAME, IDS_ACL_COLUMN_ACCESS};
// Widths of the kind, name and access columns, in the order of nColumnHeaderIDs.
const int CTbsAclEditor::nColumnWidths[3] = {80, 160, 120};

BEGIN_MESSAGE_MAP(CTbsAclEditor, CDialog)
ON_NOTIFY(NM_CLICK, IDC_ACL_LIST, OnClickNameList)
ON_NOTIFY(NM_RCLICK, IDC_ACL_LIST, OnClickNameList)
ON_NOTIFY(NM_SETFOCUS, IDC_ACL_LIST, OnSetfocusNameList)
ON_NOTIFY(LVN_GETDISPINFO, IDC_ACL_LIST, OnGetdispinfoNameList)
ON_BN_CLICKED(IDC_ACL_ADD, OnBtnAdd)
ON_BN_CLICKED(IDC_ACL_DELETE, OnBtnDelete)
ON_CBN_SELCHANGE(IDC_ACL_ACCESS_TYPE, OnSelchangeAccessType)
ON_BN_CLICKED(IDC_ACL_HELP, OnBtnHelp)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

CTbsAclEditor::CTbsAclEditor(tbs_acl_h_t_struct *const &acl, tbs_acl_generic_map &map, bool ok, bool editable,
                             CWnd *parent, HICON icon, const char *object, const char *caption)
    : CDialog(IDD_TBS_ACL_EDITOR, parent), m_acl(acl), m_genericMap(map), m_ok(ok), m_editable(editable),
      m_icon(icon), m_object(object), m_caption(caption) {}

CTbsAclEditor::~CTbsAclEditor() {
    // Entries flagged as deleted stay in m_entries, so they are freed here too; the list rows only
    // point at them.
    for (CAclEntry *entry : m_entries) delete entry;
}

bool CTbsAclEditor::IsOk() const { return m_acl != nullptr && m_ok; }

INT_PTR CTbsAclEditor::DoModal() {
    if (!IsOk()) {
        AfxMessageBox(IDS_ACL_NOT_INITIALIZED, MB_OK | MB_ICONERROR);
        // The modal loop never runs in this case, and 3 is returned in place of a dialog result.
        return 3;
    }
    return CDialog::DoModal();
}

void CTbsAclEditor::DoDataExchange(CDataExchange *) {}

BOOL CTbsAclEditor::OnInitDialog() {
    CDialog::OnInitDialog();
    // The same check as in DoModal; it ends the dialog before any control is subclassed or filled.
    if (!IsOk()) {
        AfxMessageBox(IDS_ACL_NOT_INITIALIZED, MB_OK | MB_ICONERROR);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    m_nameList.SubclassDlgItem(IDC_ACL_LIST, this);
    m_btnAdd.SubclassDlgItem(IDC_ACL_ADD, this);
    m_btnDelete.SubclassDlgItem(IDC_ACL_DELETE, this);
    m_accessType.SubclassDlgItem(IDC_ACL_ACCESS_TYPE, this);
    if (!m_object.IsEmpty()) SetDlgItemText(IDC_ACL_OBJECT, m_object);
    if (m_icon != nullptr) {
        if (CWnd *picture = GetDlgItem(IDC_ACL_ICON)) picture->SetIcon(m_icon, FALSE);
    }
    if (!m_caption.IsEmpty()) SetWindowText(m_caption);

    m_nameList.SetExtendedStyle(m_nameList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    for (int column = 0; column < 3; ++column) {
        CString heading;
        heading.LoadString(nColumnHeaderIDs[column]);
        m_nameList.InsertColumn(column, heading, LVCFMT_LEFT, nColumnWidths[column]);
    }

    if (m_editable) {
        // Added in the order of ACL_ACCESS_FULL, CHANGE and READ, so a combo index equals an
        // access type.
        for (UINT id : {IDS_ACL_FULL, IDS_ACL_CHANGE, IDS_ACL_READ}) {
            CString text;
            text.LoadString(id);
            m_accessType.AddString(text);
        }
        // Nothing is selected yet, so this disables Delete and the access combo until a row is
        // picked.
        OnClickNameList(nullptr, nullptr);
    } else {
        m_accessType.EnableWindow(FALSE);
        m_btnAdd.EnableWindow(FALSE);
        m_btnDelete.EnableWindow(FALSE);
        if (CWnd *ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
        // OK is disabled, so Enter falls to Cancel and nothing is written to the ACL.
        SetDefID(IDCANCEL);
    }
    EnumerateACL();
    return TRUE;
}

void CTbsAclEditor::EnumerateACL() {
    if (m_acl == nullptr || !m_ok) return;
    const uint32_t count = tbs_acl_num_entries(m_acl);
    // Sized for the count and trimmed afterwards to the entries actually read, so an early end of
    // the enumeration leaves no empty slots.
    m_entries.SetSize(count);
    uint32_t cursor = 0;
    uint32_t read = 0;
    for (; read < count; ++read) {
        const tbs_acl_entry_t *found = tbs_acl_next_entry(m_acl, &cursor);
        if (found == nullptr) break;
        // The entry's access is derived from its mask under the caller's map, as in access_of.
        auto *entry = new CAclEntry(static_cast<int>(found->kind), found->domain, found->name,
                                    access_of(found->mask, m_genericMap));
        m_entries.SetAt(read, entry);
        AddEntry(entry);
    }
    m_entries.SetSize(read);
}

void CTbsAclEditor::AddEntry(CAclEntry *entry) {
    LVITEM item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = m_nameList.GetItemCount();
    // Every column asks OnGetdispinfoNameList for its text at each redraw; lParam holds the entry,
    // which m_entries owns, not the row.
    item.pszText = LPSTR_TEXTCALLBACK;
    item.lParam = reinterpret_cast<LPARAM>(entry);
    const int row = m_nameList.InsertItem(&item);
    m_nameList.SetItemText(row, 1, LPSTR_TEXTCALLBACK);
    m_nameList.SetItemText(row, 2, LPSTR_TEXTCALLBACK);
}

void CTbsAclEditor::OnGetdispinfoNameList(NMHDR *header, LRESULT *result) {
    auto *info = reinterpret_cast<NMLVDISPINFO *>(header);
    auto *entry = reinterpret_cast<CAclEntry *>(info->item.lParam);
    if (entry != nullptr && (info->item.mask & LVIF_TEXT)) {
        const char *text = "";
        switch (info->item.iSubItem) {
        case 0: text = entry->GetKindText(); break;
        case 1: text = entry->GetDisplayName(); break;
        case 2: text = entry->GetAccessText(); break;
        default: break;
        }
        // cchTextMax bounds the copy, and a text that is too long is cut at a character boundary.
        copy_text(info->item.pszText, info->item.cchTextMax, text);
    }
    if (result != nullptr) *result = 0;
}

void CTbsAclEditor::OnClickNameList(NMHDR *, LRESULT *result) {
    if (result != nullptr) *result = 0;
    if (!m_editable) return;
    const int row = m_nameList.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) {
        // With no selection, the combo shows nothing and both Delete and the combo are disabled.
        m_accessType.SetCurSel(-1);
        m_btnDelete.EnableWindow(FALSE);
        m_accessType.EnableWindow(FALSE);
        return;
    }
    const auto *entry = reinterpret_cast<const CAclEntry *>(m_nameList.GetItemData(row));
    m_accessType.SetCurSel(entry->m_access);
    m_btnDelete.EnableWindow(TRUE);
    // A Non-standard entry keeps its access, since the combo has no item for it.
    m_accessType.EnableWindow(entry->m_access != ACL_ACCESS_NON_STANDARD);
}

void CTbsAclEditor::OnSetfocusNameList(NMHDR *header, LRESULT *result) {
    if (result != nullptr) *result = 0;
    // Taking focus refreshes the buttons and the combo as a click would.
    if (m_editable) OnClickNameList(header, result);
}

void CTbsAclEditor::OnBtnAdd() {
    CEditNameDlg dialog(this);
    // The entry is taken from the dialog and its member cleared, so this editor becomes its only
    // owner.
    if (dialog.DoModal() != IDOK || dialog.m_entry == nullptr) return;
    CAclEntry *added = dialog.m_entry;
    dialog.m_entry = nullptr;
    for (int row = 0; row < m_nameList.GetItemCount(); ++row) {
        auto *existing = reinterpret_cast<CAclEntry *>(m_nameList.GetItemData(row));
        // Display names are compared without case, so "DOM\\ann" and "dom\\Ann" count as the same
        // entry.
        if (existing->GetDisplayName().CompareNoCase(added->GetDisplayName()) != 0) continue;
        CString question;
        question.FormatMessage(IDS_ACL_REPLACE, existing->GetDisplayName().GetString(),
                               existing->GetAccessText().GetString());
        if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            // Declining the replacement discards the new entry and keeps the existing one.
            delete added;
            return;
        }
        // The replaced entry leaves the ACL on OK, so the replacement is what remains.
        existing->m_deleted = true;
        m_nameList.DeleteItem(row);
        break;
    }
    // Appended after the replaced entry, so OnOK removes the old entry from the ACL before it sets
    // the new one.
    m_entries.Add(added);
    AddEntry(added);
    OnClickNameList(nullptr, nullptr);
}

void CTbsAclEditor::OnBtnDelete() {
    if (!m_editable) return;
    const int row = m_nameList.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    // The entry stays in m_entries, flagged, so OnOK removes it from the ACL and the destructor
    // frees it.
    reinterpret_cast<CAclEntry *>(m_nameList.GetItemData(row))->m_deleted = true;
    m_nameList.DeleteItem(row);
    OnClickNameList(nullptr, nullptr);
}

void CTbsAclEditor::OnSelchangeAccessType() {
    const int row = m_nameList.GetNextItem(-1, LVNI_SELECTED);
    const int access = m_accessType.GetCurSel();
    if (row < 0 || access < 0) return;
    auto *entry = reinterpret_cast<CAclEntry *>(m_nameList.GetItemData(row));
    // SetAccess clears the cached access text, and the redraw fetches the new text through the
    // display-info callback.
    entry->SetAccess(access);
    m_nameList.RedrawItems(row, row);
}

void CTbsAclEditor::OnOK() {
    // Entries are applied in m_entries order: those read from the ACL first, then those added in
    // this dialog.
    for (CAclEntry *entry : m_entries) {
        const tbs_acl_entry_t identity = identity_of(*entry);
        if (entry->m_deleted) {
            tbs_acl_remove_entry(m_acl, &identity);
            continue;
        }
        switch (entry->m_access) {
        case ACL_ACCESS_FULL: tbs_acl_set_entry(m_acl, &identity, m_genericMap.full); break;
        case ACL_ACCESS_CHANGE: tbs_acl_set_entry(m_acl, &identity, m_genericMap.change); break;
        case ACL_ACCESS_READ: tbs_acl_set_entry(m_acl, &identity, m_genericMap.read); break;
        default: break;  // Non-standard: left as the ACL has it
        }
    }
    // The changes are already in the ACL handle when AclWrite runs; a nonzero result keeps the
    // dialog open, and a later OK applies them again.
    if (AclWrite() == 0) CDialog::OnOK();
}

// Nothing is written to the ACL, since entries are applied only in OnOK.
void CTbsAclEditor::OnCancel() { CDialog::OnCancel(); }

// The Help button does nothing in this class; being virtual, it can be overridden.
void CTbsAclEditor::OnBtnHelp() {}

BOOL CTbsAclEditor::OnHelpInfo(HELPINFO *info) { return CDialog::OnHelpInfo(info); }

// This class stores nothing and always returns 0, so its OK always closes the dialog.
int CTbsAclEditor::AclWrite() { return 0; }

}  // namespace cfx
