/* The ACL editor: a dialog that lists the entries of a generic ACL (everyone, a domain, a
 * group or a user of a domain) with an access type of Full, Change, Read or Non-standard,
 * and, when editable, adds and deletes entries and changes their access, writing the changes
 * into the ACL on OK. A derived class stores the ACL in AclWrite. Hosts register the library's
 * resources with cfx::CfxInitExtensions. */
#ifndef UIEXTLIB_TBS_ACL_EDITOR_H
#define UIEXTLIB_TBS_ACL_EDITOR_H

#include "mfc/afxcmn.h"
#include "tbssvclib/tbs_acl.h"

/* Dialog templates. */
#define IDD_EDIT_NAME 26000u
#define IDD_TBS_ACL_EDITOR 26001u

/* Controls of the editor. */
#define IDC_ACL_OBJECT 24742
#define IDC_ACL_LIST_LABEL 24743
#define IDC_ACL_LIST 24744
#define IDC_ACL_TYPE_LABEL 24745
#define IDC_ACL_ACCESS_TYPE 24746
#define IDC_ACL_ADD 24747
#define IDC_ACL_DELETE 24748
#define IDC_ACL_HELP 24749
#define IDC_ACL_ICON 24750

/* Controls of the Add Name dialog. */
#define IDC_NAME_EVERYONE 24752
#define IDC_NAME_GROUP 24753
#define IDC_NAME_USER 24754
#define IDC_NAME_DOMAIN 24755
#define IDC_NAME_GROUP_DOMAIN_LABEL 24756
#define IDC_NAME_GROUP_DOMAIN 24757
#define IDC_NAME_GROUP_NAME 24758
#define IDC_NAME_USER_DOMAIN 24759
#define IDC_NAME_USER_NAME 24760
#define IDC_NAME_DOMAIN_NAME 24761
#define IDC_NAME_TYPE_LABEL 24763
#define IDC_NAME_ACCESS_TYPE 24764
#define IDC_NAME_USER_NAME_LABEL 24765
#define IDC_NAME_USER_DOMAIN_LABEL 24766
#define IDC_NAME_GROUP_NAME_LABEL 24767

/* String resources. */
#define IDS_ACL_EVERYONE 4000u
#define IDS_ACL_DOMAIN 4001u
#define IDS_ACL_GROUP 4002u
#define IDS_ACL_USER 4003u
#define IDS_ACL_FULL 4004u
#define IDS_ACL_CHANGE 4005u
#define IDS_ACL_READ 4006u
#define IDS_ACL_NON_STANDARD 4007u
#define IDS_ACL_NEED_DOMAIN 4008u
#define IDS_ACL_NEED_NAME 4009u
#define IDS_ACL_NEED_GROUP 4010u
#define IDS_ACL_NEED_USER 4011u
#define IDS_ACL_COLUMN_KIND 4012u
#define IDS_ACL_COLUMN_NAME 4013u
#define IDS_ACL_COLUMN_ACCESS 4014u
#define IDS_ACL_REPLACE 4015u
#define IDS_ACL_NOT_INITIALIZED 4016u

/* Access types of an entry; the first three are also the access combo boxes' indexes. */
enum {
    ACL_ACCESS_FULL = 0,
    ACL_ACCESS_CHANGE = 1,
    ACL_ACCESS_READ = 2,
    ACL_ACCESS_NON_STANDARD = 3
};

/* One row of the editor. kind is a tbs ACL entry kind: 1 user, 2 group, 3 domain, 4
 * everyone. The texts are built on first use; changing the access clears its text. */
class CAclEntry {
public:
    CAclEntry(int kind, const char *domain, const char *name, int access);

    int m_kind;
    CString m_domain;
    CString m_name;
    int m_access;
    bool m_deleted = false;

    /* "domain\name" for users and groups, the domain for a domain, string 4000 for
     * everyone. */
    const CString &GetDisplayName();
    const CString &GetKindText();
    const CString &GetAccessText();
    void SetAccess(int access);

private:
    CString m_displayName;
    CString m_kindText;
    CString m_accessText;
};

namespace cfx {

class CTbsAclEditor : public CDialog {
public:
    /* acl: the caller's ACL handle variable (the ACL stays the caller's); map: the masks of
     * Read, Change and Full; ok: the caller's verdict on the ACL; editable: offer Add, Delete,
     * access changes and OK; icon may be null; object and caption may be empty. */
    CTbsAclEditor(tbs_acl_h_t_struct *const &acl, tbs_acl_generic_map &map, bool ok, bool editable, CWnd *parent,
                  HICON icon, const char *object, const char *caption);
    ~CTbsAclEditor() override;

    /* True when the ACL handle is not null and the ok flag is set. */
    bool IsOk() const;
    /* The modal loop and its result; without IsOk, message 4016 in an error box and 3. */
    INT_PTR DoModal() override;

    static const UINT nColumnHeaderIDs[3];
    static const int nColumnWidths[3];

    BOOL OnInitDialog() override;
    /* Writes the entries into the ACL (deleted ones removed, Full, Change and Read set with
     * the map's masks, Non-standard ones left as they are), then ends with IDOK only when
     * AclWrite returns 0. */
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange *dx) override;
    virtual void OnBtnHelp();
    BOOL OnHelpInfo(HELPINFO *info) override;
    /* Stores the ACL; 0 when it is stored, anything else keeps the dialog open. */
    virtual int AclWrite();

    void AddEntry(CAclEntry *entry);
    void EnumerateACL();
    void OnClickNameList(NMHDR *header, LRESULT *result);
    void OnSetfocusNameList(NMHDR *header, LRESULT *result);
    void OnGetdispinfoNameList(NMHDR *header, LRESULT *result);
    void OnBtnAdd();
    void OnBtnDelete();
    void OnSelchangeAccessType();

protected:
    tbs_acl_h_t_struct *const &m_acl;
    tbs_acl_generic_map &m_genericMap;
    bool m_ok;
    bool m_editable;
    HICON m_icon;
    CString m_object;
    CString m_caption;
    CListCtrl m_nameList;
    CButton m_btnAdd;
    CButton m_btnDelete;
    CComboBox m_accessType;
    CTypedPtrArray<CPtrArray, CAclEntry *> m_entries;

    DECLARE_MESSAGE_MAP()
};

/* Joins the library to the resource chain of the calling module, so that a regular library
 * finds its templates and strings. */
void CfxInitExtensions();

}  // namespace cfx

/* The Add Name dialog: one new entry of the kind the user picks. */
class CEditNameDlg : public CDialog {
public:
    explicit CEditNameDlg(CWnd *parent = nullptr);
    ~CEditNameDlg() override;
    /* The new entry after OK (null before); whoever takes it clears the member. */
    CAclEntry *m_entry = nullptr;

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void OnEveryone();
    void OnDomain();
    void OnGroup();
    void OnUser();
    void EnableEdits(bool domain, bool group, bool user);

    CButton m_everyone;
    CButton m_domain;
    CButton m_group;
    CButton m_user;
    CEdit m_domainName;
    CEdit m_groupDomain;
    CEdit m_groupName;
    CEdit m_userDomain;
    CEdit m_userName;
    CComboBox m_accessType;

    DECLARE_MESSAGE_MAP()
};

#ifdef __cplusplus
extern "C" {
#endif
/* Prints the version line. */
void uiextlib_print_verid(void);
#ifdef __cplusplus
}
#endif

#endif
