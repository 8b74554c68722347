// The Add Name dialog of the ACL editor.
#include "kssvclib/credutl.h"
#include "uiextlib/tbs_acl_editor.h"

BEGIN_MESSAGE_MAP(CEditNameDlg, CDialog)
ON_BN_CLICKED(IDC_NAME_EVERYONE, OnEveryone)
ON_BN_CLICKED(IDC_NAME_DOMAIN, OnDomain)
ON_BN_CLICKED(IDC_NAME_GROUP, OnGroup)
ON_BN_CLICKED(IDC_NAME_USER, OnUser)
END_MESSAGE_MAP()

CEditNameDlg::CEditNameDlg(CWnd *parent) : CDialog(IDD_EDIT_NAME, parent) {}

// Frees the entry OnOK last built, if any.
CEditNameDlg::~CEditNameDlg() { delete m_entry; }

BOOL CEditNameDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Subclassing ties each member control to its template item, which exists only after the base
    // OnInitDialog has created the controls.
    m_everyone.SubclassDlgItem(IDC_NAME_EVERYONE, this);
    m_domain.SubclassDlgItem(IDC_NAME_DOMAIN, this);
    m_group.SubclassDlgItem(IDC_NAME_GROUP, this);
    m_user.SubclassDlgItem(IDC_NAME_USER, this);
    m_domainName.SubclassDlgItem(IDC_NAME_DOMAIN_NAME, this);
    m_groupDomain.SubclassDlgItem(IDC_NAME_GROUP_DOMAIN, this);
    m_groupName.SubclassDlgItem(IDC_NAME_GROUP_NAME, this);
    m_userDomain.SubclassDlgItem(IDC_NAME_USER_DOMAIN, this);
    m_userName.SubclassDlgItem(IDC_NAME_USER_NAME, this);
    m_accessType.SubclassDlgItem(IDC_NAME_ACCESS_TYPE, this);
    // The list order Full, Change, Read is taken as the access value by SetCurSel below and by
    // OnOK, so it must match the ACL_ACCESS_* order; Non-standard is never offered here.
    for (UINT id : {IDS_ACL_FULL, IDS_ACL_CHANGE, IDS_ACL_READ}) {
        CString text;
        text.LoadString(id);
        m_accessType.AddString(text);
    }
    m_accessType.SetCurSel(ACL_ACCESS_READ);
    m_everyone.SetCheck(BST_CHECKED);
    // Everyone starts checked and needs no text, so every edit starts disabled.
    EnableEdits(false, false, false);
    const char *domain = credutl_get_domain();
    // Each kind's domain edit starts with the domain credutl_get_domain reports, e.g. "corp" in
    // the tests, so usually only a name needs typing.
    for (CEdit *edit : {&m_domainName, &m_groupDomain, &m_userDomain}) edit->SetWindowText(domain);
    return TRUE;
}

void CEditNameDlg::EnableEdits(bool domain, bool group, bool user) {
    m_domainName.EnableWindow(domain);
    m_groupDomain.EnableWindow(group);
    m_groupName.EnableWindow(group);
    m_userDomain.EnableWindow(user);
    m_userName.EnableWindow(user);
}

void CEditNameDlg::OnEveryone() { EnableEdits(false, false, false); }

void CEditNameDlg::OnDomain() { EnableEdits(true, false, false); }

void CEditNameDlg::OnGroup() { EnableEdits(false, true, false); }

void CEditNameDlg::OnUser() { EnableEdits(false, false, true); }

void CEditNameDlg::OnOK() {
    // Each kind asks for its texts; an empty one is refused and the dialog stays open.
    const auto require = [](const CEdit &edit, UINT message, CString &text) {
        edit.GetWindowText(text);
        if (!text.IsEmpty()) return true;
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
        return false;
    };
    // If no other radio is checked the entry stays Everyone, with empty domain and name.
    int kind = TBS_SID_ACL_KIND_EVERYONE;
    CString domain;
    CString name;
    if (m_group.GetCheck() == BST_CHECKED) {
        // The || stops at the first empty field, and the domain is checked before the name, so
        // with both empty only the domain warning shows.
        if (!require(m_groupDomain, IDS_ACL_NEED_DOMAIN, domain) || !require(m_groupName, IDS_ACL_NEED_GROUP, name)) return;
        kind = TBS_SID_ACL_KIND_GROUP;
    } else if (m_user.GetCheck() == BST_CHECKED) {
        if (!require(m_userDomain, IDS_ACL_NEED_DOMAIN, domain) || !require(m_userName, IDS_ACL_NEED_USER, name)) return;
        kind = TBS_SID_ACL_KIND_USER;
    } else if (m_domain.GetCheck() == BST_CHECKED) {
        if (!require(m_domainName, IDS_ACL_NEED_DOMAIN, domain)) return;
        kind = TBS_SID_ACL_KIND_DOMAIN;
    }
    // Deleting first keeps a dialog that is run again from leaking its earlier entry.
    delete m_entry;
    // The combo index becomes the access directly; with nothing selected it is CB_ERR (-1), which
    // GetAccessText treats as out of range.
    m_entry = new CAclEntry(kind, domain, name, m_accessType.GetCurSel());
    CDialog::OnOK();
}
