// repltoolsapp: the Request Mastership dialog for objects, or the progress dialog of a
// request for a requesting window, and the notification of a window at the end.
#include "repltoolsapp.h"

#include <cstdlib>

#include "ntcompatlib/nt_osinfo.h"
#include "ntcompatlib/nt_resource.h"
#include "repltoolsui/repltoolsui.h"
#include "vobstorlib/vob_map.h"

namespace {

constexpr int kCacheEnableAll = 5;
constexpr WORD kNotifyCode = 1;

constexpr const char *kUsage = "{ /reqmaster /objects <string> ... |\n /RFMProgress /RFMWindow <number> }";

// strtoul gives 0 for text without digits, so such a value yields a null handle. A null requester
// later skips the progress mode.
HWND window_from(const char *text, int base) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoul(text, nullptr, base)));
}

}  // namespace

HINSTANCE repltoolsapp_resources() {
    // A static local defines the module only on its first call. main's two calls both get the same
    // handle.
    static HINSTANCE module = AfxDefineResourceModule("repltoolsapp", {{IDS_REPLTOOLSAPP_NAME, "Farlink Tools"}}, {});
    return module;
}

void CReplToolsAppCommandLineInfo::ParseParam(const char *param, BOOL flag, BOOL) {
    // A null parameter is parsed as empty text.
    const CString text(param != nullptr ? param : "");
    if (flag) {
        if (text.CompareNoCase("reqmaster") == 0) {
            m_reqmaster = true;
        } else if (text.CompareNoCase("objects") == 0) {
            m_objects = true;
        } else if (text.CompareNoCase("RFMProgress") == 0) {
            m_rfmprogress = true;
        } else if (text.CompareNoCase("RFMWindow") == 0) {
            m_rfmwindow_pending = true;
        } else if (text.CompareNoCase("window") == 0) {
            m_window_pending = true;
        } else if (text.CompareNoCase("windowmsg") == 0) {
            m_windowmsg_pending = true;
        } else if (text == "?") {
            AfxMessageBox(kUsage, MB_OK);
        }
        return;
    }
    // Once "objects" was seen, every later plain value is also an object name, even when it fills
    // a pending flag. For example, "/objects a /RFMWindow 12" gives the objects a and 12 and the
    // requester 12.
    if (m_objects) m_object_names.Add(text);
    if (m_rfmwindow_pending) {
        m_requester = window_from(text, 10);
        m_rfmwindow_pending = false;
    } else if (m_window_pending) {
        m_notify_window = window_from(text, 16);
        m_window_pending = false;
    } else if (m_windowmsg_pending) {
        m_notify_command = static_cast<UINT>(std::strtoul(text, nullptr, 16));
        m_windowmsg_pending = false;
    }
}

BOOL CRepltoolsappApp::InitInstance() {
    CWinApp::InitInstance();
    nt_disable_long_path();
    m_resource_library = nt_load_resource_dll(AfxGetInstanceHandle(), 0);
    // Without a resource library, the module's own resources stay in use.
    if (m_resource_library != nullptr) AfxSetResourceHandle(m_resource_library);
    CString name;
    AfxLoadString(IDS_REPLTOOLSAPP_NAME, name);
    m_pszAppName = name.str();
    repltoolsui_init_process(m_pszAppName.c_str());
    vob_ob_all_cache_action(nullptr, kCacheEnableAll, 1);

    CReplToolsAppCommandLineInfo info;
    ParseCommandLine(info);
    m_result = 0;
    if (info.m_reqmaster) {
        // An empty object list shows no dialog and leaves the result at 0.
        if (!info.m_object_names.IsEmpty()) {
            CByteArray results;
            fkRequestMastershipOp(info.m_object_names, nullptr, results);
        }
    } else if (info.m_rfmprogress && info.m_requester != nullptr) {
        m_result = fkReqMstProgressOp(info.m_requester, nullptr);
        // A result of 1 tells the requester that the progress dialog has ended.
        if (m_result == 1) ::PostMessage(info.m_requester, WM_RFM_DONE, 0, 0);
    }
    // The notification is sent only for a nonzero result, and the request-mastership path always
    // leaves 0. For example, a progress result of -1 with "/windowmsg 2a" posts WM_COMMAND with
    // MAKEWPARAM(0x2a, 1).
    if (m_result != 0 && info.m_notify_window != nullptr) {
        ::PostMessage(info.m_notify_window, WM_COMMAND, MAKEWPARAM(info.m_notify_command, kNotifyCode), 0);
    }
    // No message loop: the program ends here.
    return FALSE;
}
