// The request-for-mastership permissions editor and its exported operation.
#include "guiutillib/gu.h"
#include "repltoolsui/repltoolsui.h"
#include "repltoolsui_text.h"

using repltoolsui::CriticalSection;

// The caption passed to the base is loaded from a resource by a lambda that runs immediately,
// because the base is constructed before this body runs.
CRfmAclEditor::CRfmAclEditor(const CString &object, CWnd *parent)
    : cfx::CTbsAclEditor(m_aclHandle, m_accessMap, false, false, parent, AfxLoadIcon(IDI_RFM_ACL_EDITOR), object,
                         [] {
                             CString caption;
                             AfxLoadString(IDS_RFM_ACL_CAPTION, caption);
                             return caption;
                         }()) {
    // Messages printed during setup, including those from the replica-name lookup further down,
    // are collected here and shown together once the critical section has been left.
    CImsgObject capture;
    capture.Install();
    {
        CriticalSection section;
        int may_change = 0;
        const tbs_status_t status =
            cmd_rfm_acl_setup(object, &m_replica, &m_adminHandle, &m_permsHandle, &m_aclHandle, &may_change);
        // m_ok is set only if all of these hold: setup returns OK, an administration handle
        // exists, at least one of the permissions or ACL handles exists, and the application
        // permissions are read. Otherwise IsOk is false and fkReqMstAclEdit returns -1 without
        // showing the dialog.
        if (status == TBS_ST_OK && m_adminHandle != nullptr && (m_permsHandle != nullptr || m_aclHandle != nullptr) &&
            fkadm_rfm_get_app_perms(m_adminHandle, m_permsHandle, &m_permWord1, &m_permWord2, &m_accessMap) ==
                TBS_ST_OK) {
            m_ok = true;
            m_editable = may_change != 0;
        }
    }
    // For an object "\\proj" whose local replica is "east", this gives "replica:east@\\proj". The
    // lookup shows no message box itself, because its messages still go to the capture above.
    m_object = "replica:" + current_replica_name_quiet(object) + "@" + object;
    show_captured_messages(capture);
}

CRfmAclEditor::~CRfmAclEditor() {
    // The handles are freed under the same critical section that guarded their setup.
    CriticalSection section;
    if (m_aclHandle != nullptr) tbs_acl_free(&m_aclHandle);
    // A permissions handle that came without an administration handle is freed as well.
    if (m_permsHandle != nullptr) fkadm_rfm_free_handle(m_adminHandle, m_permsHandle);
    m_permsHandle = nullptr;
    if (m_adminHandle != nullptr) fkadm_free_handle(&m_adminHandle);
}

void CRfmAclEditor::OnBtnHelp() { gu_help(nullptr, "fk_gui/rfmacleditor.htm", GU_HELP_TOPIC, 0); }

// Writes m_aclHandle back for m_replica and returns the raw status as an int, with TBS_ST_OK
// meaning the write succeeded.
int CRfmAclEditor::AclWrite() {
    CImsgObject capture;
    capture.Install();
    tbs_status_t status = TBS_ST_OK;
    {
        CriticalSection section;
        status = fkadm_vob_rfm_set_acl(m_adminHandle, m_permsHandle, m_replica, 1, m_aclHandle);
    }
    show_captured_messages(capture);
    return static_cast<int>(status);
}

int fkReqMstAclEdit(const CString &object, CWnd *parent) {
    // The module state is switched so that the dialog's resources are loaded from this module.
    AFX_MANAGE_STATE(repltoolsui_module_state());
    CRfmAclEditor editor(object, parent);
    if (!editor.IsOk()) return -1;
    return static_cast<int>(editor.DoModal());
}
