// One row of the ACL editor.
#include "uiextlib/tbs_acl_editor.h"

CAclEntry::CAclEntry(int kind, const char *domain, const char *name, int access)
    : m_kind(kind), m_domain(domain), m_name(name), m_access(access) {}

const CString &CAclEntry::GetDisplayName() {
    // The text is built once and cached, with emptiness as the not-yet-built mark, so a kind with
    // no case, or a Domain entry with an empty domain, is rebuilt on every call.
    if (m_displayName.IsEmpty()) {
        switch (m_kind) {
        case TBS_SID_ACL_KIND_USER:
        // User and Group join domain and name with a backslash, e.g. "dom" and "alice" give
        // "dom\alice".
        case TBS_SID_ACL_KIND_GROUP: m_displayName = m_domain + "\\" + m_name; break;
        case TBS_SID_ACL_KIND_DOMAIN: m_displayName = m_domain; break;
        case TBS_SID_ACL_KIND_EVERYONE: m_displayName.LoadString(IDS_ACL_EVERYONE); break;
        default: break;
        }
    }
    return m_displayName;
}

const CString &CAclEntry::GetKindText() {
    if (m_kindText.IsEmpty()) {
        switch (m_kind) {
        case TBS_SID_ACL_KIND_USER: m_kindText.LoadString(IDS_ACL_USER); break;
        case TBS_SID_ACL_KIND_GROUP: m_kindText.LoadString(IDS_ACL_GROUP); break;
        case TBS_SID_ACL_KIND_DOMAIN: m_kindText.LoadString(IDS_ACL_DOMAIN); break;
        case TBS_SID_ACL_KIND_EVERYONE: m_kindText.LoadString(IDS_ACL_EVERYONE); break;
        default: break;
        }
    }
    return m_kindText;
}

const CString &CAclEntry::GetAccessText() {
    // The string id is IDS_ACL_FULL plus the access value, so the access strings must follow the
    // access values in the order Full, Change, Read, Non-standard; a value outside that range
    // gives empty text.
    if (m_accessText.IsEmpty() && m_access >= ACL_ACCESS_FULL && m_access <= ACL_ACCESS_NON_STANDARD) {
        m_accessText.LoadString(IDS_ACL_FULL + static_cast<UINT>(m_access));
    }
    return m_accessText;
}

void CAclEntry::SetAccess(int access) {
    m_access = access;
    // Clearing the cache makes the next GetAccessText load the text of the new access.
    m_accessText.Empty();
}
