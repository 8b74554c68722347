// The application of repltoolsapp and the parse of its command line.
#ifndef REPLTOOLSAPP_REPLTOOLSAPP_H
#define REPLTOOLSAPP_REPLTOOLSAPP_H

#include "mfc/afxwin.h"

// The program's string resources.
#define IDS_REPLTOOLSAPP_NAME 1u

// Flags begin with "/" or "-" and are compared without regard to case; unknown ones are
// ignored. A plain parameter is an object name once "objects" was seen, and then the value of
// the first pending flag of "RFMWindow" (decimal), "window" and "windowmsg" (hexadecimal).
// "?" shows the usage in a box.
class CReplToolsAppCommandLineInfo : public CCommandLineInfo {
public:
    void ParseParam(const char *param, BOOL flag, BOOL last) override;

    bool m_window_pending = false;
    bool m_windowmsg_pending = false;
    bool m_rfmwindow_pending = false;
    bool m_reqmaster = false;
    bool m_objects = false;
    bool m_rfmprogress = false;
    HWND m_notify_window = nullptr;
    UINT m_notify_command = 0;
    HWND m_requester = nullptr;
    CStringArray m_object_names;
};

// Runs the mode of the command line in InitInstance, which returns without a message loop.
class CRepltoolsappApp : public CWinApp {
public:
    BOOL InitInstance() override;

    HINSTANCE m_resource_library = nullptr;
    int m_result = 0;
};

// The program's resource module.
HINSTANCE repltoolsapp_resources();

#endif
