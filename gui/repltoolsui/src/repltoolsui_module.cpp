// The library's resources, module state, application object and version line.
#include <clocale>

#include "guiutillib/gu.h"
#include "kssvclib/verid.h"
#include "ntcompatlib/nt_resource.h"
#include "repltoolsui/repltoolsui.h"
#include "uiextlib/tbs_acl_editor.h"

#ifndef REPLTOOLSUI_VERSION
// Version printed by repltoolsui_print_verid when the build defines none.
#define REPLTOOLSUI_VERSION "0.0.0"
#endif

namespace {

// kHelpQuit is ignored by CFktoolsApp::WinHelp, and kHelpFinder opens the help contents. Any other
// command opens the topic directory.
constexpr UINT kHelpQuit = 2;
constexpr UINT kHelpFinder = 11;

// String, dialog, icon and bitmap resources are defined in code and registered once. Later calls
// return the same handle.
HINSTANCE resources() {
    // In IDS_COMMAND_LINE, FormatMessage inserts the program path, the options and a decimal
    // integer. IDS_NOT_MASTER_OF_BRANCH takes three string inserts.
    static HINSTANCE module = AfxDefineResourceModule(
        "repltoolsui",
        {
            {IDS_OBJECT_DESCRIPTOR, "Object Descriptor"},
            {IDS_MASTER_REPLICA, "Master Replica"},
            {IDS_CURRENT_REPLICA, "Current Replica"},
            {IDS_AUTHORIZED, "Authorized"},
            {IDS_UNAUTHORIZED, "Unauthorized"},
            {IDS_ENABLED, "Enabled"},
            {IDS_DISABLED, "Disabled"},
            {IDS_ALLOWED, "Allowed"},
            {IDS_NOT_ALLOWED, "Not Allowed"},
            {IDS_SETTINGS_AT_MASTER, "Permissions and Settings at Master Replica "},
            {IDS_SELECT_OBJECT, "Please select a Helvane object from the list before pressing the 'Show Request "
                                "Mastership Controls' button."},
            {IDS_RFM_ACL_CAPTION, "Request For Mastership Permissions"},
            {IDS_COMMAND_LINE, "%1 %2 %3!d!"},
            {IDS_COMMAND_OPTIONS, " /RFMProgress /RFMWindow "},
            {IDS_CONTROLS_UNAVAILABLE, "Mastership control information for replica '%1' is currently unavailable.  "
                                       "Please try again later."},
            {IDS_CONTROLS_RETRIEVING, "Mastership controls are being retrieved from replica '%2' for object '%1'."},
            {IDS_REQMST_NONE_SELECTED, "Request for mastership will not be performed, since no objects have been "
                                       "selected."},
            {IDS_CHGMST_NONE_SELECTED, "Change mastership will not be performed, since no objects have been selected."},
            {IDS_REQMST_IN_PROGRESS, "Request for mastership in progress..."},
            {IDS_PREVIEW_IN_PROGRESS, "Preview of request for mastership in progress..."},
            {IDS_REQMST_SUCCEEDED, "Request for Mastership of branch '%1' has succeeded.  Replica '%2' is the new "
                                   "master replica."},
            {IDS_PREVIEW_STILL_RUNNING, "A preview is still in progress, and must finish before you can issue another "
                                        "preview request. Please try again later."},
            {IDS_PREVIEW_BLOCKS_REQUEST, "A preview is still in progress, and must finish before you can issue a request "
                                         "for mastership. Please try again later."},
            {IDS_PREVIEW_PROGRESS_CAPTION, "Request Mastership Preview Progress"},
            {IDS_REQMST_PROGRESS_CAPTION, "Request Mastership Progress"},
            {IDS_REQMST_LIST_CAPTION, "H&elvane objects for request mastership:"},
            {IDS_PREVIEW_LIST_CAPTION, "H&elvane objects for request mastership preview:"},
            {IDS_REQMST_COMPLETED, "Request for mastership completed."},
            {IDS_PREVIEW_COMPLETED, "Preview of request for mastership completed."},
            {IDS_INDETERMINATE, "Indeterminate"},
            {IDS_CHGMST_NOT_YET_REPLICATED, "  This change will not be reflected at other replicas until "
                                            "synchronization occurs."},
            {IDS_NOT_MASTER_OF_BRANCH, "Mastership controls will not be displayed because replica '%1!s!' does not "
                                       "master branch '%2!s!'.  Please synchronize replica '%3!s!' with all other "
                                       "replicas in the VOB family before attempting any mastership-related "
                                       "operations."},
            {IDS_APP_NAME, "Farlink Tools"},
            {IDS_CHGMST_NO_REPLICAS, "Change mastership will not be performed, since an error occurred retrieving "
                                     "replica names."},
        },
        {
            {IDD_CHANGE_MASTERSHIP,
             "Change Mastership",
             {
                 {IDC_CHGMST_MASTER_LABEL, AFX_CTL_STATIC, "Master replica:", 0},
                 {IDC_CHGMST_MASTER, AFX_CTL_EDIT, "", ES_READONLY},
                 {0xFFFF, AFX_CTL_STATIC, "Options", 0},
                 {IDC_CHGMST_LIST_LABEL, AFX_CTL_STATIC,
                  "&Enter a check next to each object whose mastership you want to change:", 0},
                 {IDC_CHGMST_LIST, AFX_CTL_LIST, "", 0},
                 {IDC_CHGMST_SIBLINGS_LABEL, AFX_CTL_STATIC, "&Select a sibling replica to receive mastership:", 0},
                 {IDC_CHGMST_SIBLINGS, AFX_CTL_COMBO, "", 0},
                 {IDC_CHGMST_STREAMS, AFX_CTL_CHECKBOX,
                  "C&hange mastership of all objects controlled by the selected streams", 0},
                 {IDC_CHGMST_COMMENT_LABEL, AFX_CTL_STATIC, "C&omment:", 0},
                 {IDC_CHGMST_COMMENT, AFX_CTL_EDIT, "", 0},
                 {IDC_CHGMST_CHANGE, AFX_CTL_BUTTON, "&Change Mastership", 0},
                 {IDCANCEL, AFX_CTL_BUTTON, "Cancel", 0},
                 {IDC_CHGMST_HELP, AFX_CTL_BUTTON, "Help", 0},
             }},
            {IDD_REQUEST_MASTERSHIP,
             "Request Mastership",
             {
                 {IDC_REQMST_LIST_LABEL, AFX_CTL_STATIC,
                  "&Enter a check next to each object whose mastership you want to request:", 0},
                 {IDC_REQMST_LIST, AFX_CTL_LIST, "", 0},
                 {IDC_REQMST_CONTROLS, AFX_CTL_BUTTON, "&Show Request Mastership Controls", 0},
                 {IDC_REQMST_COMMENT_LABEL, AFX_CTL_STATIC, "C&omment:", 0},
                 {IDC_REQMST_COMMENT, AFX_CTL_EDIT, "", 0},
                 {IDC_REQMST_PREVIEW, AFX_CTL_BUTTON, "&Preview Request for Mastership", 0},
                 {IDC_REQMST_REQUEST, AFX_CTL_DEFBUTTON, "&Request Mastership", 0},
                 {IDCANCEL, AFX_CTL_BUTTON, "Cancel", 0},
                 {IDC_REQMST_HELP, AFX_CTL_BUTTON, "Help", 0},
             }},
            {IDD_REQMST_PROGRESS,
             "",
             {
                 {IDC_PROG_BAR, AFX_CTL_PROGRESS, "", 0},
                 {IDC_PROG_STATUS, AFX_CTL_STATIC, "", 0},
                 {IDC_PROG_LINE, AFX_CTL_STATIC, "", 0},
                 {IDC_PROG_LIST_LABEL, AFX_CTL_STATIC, "", 0},
                 {IDC_PROG_LIST, AFX_CTL_LIST, "", 0},
                 {IDC_PROG_MESSAGES_LABEL, AFX_CTL_STATIC, "Status messages:", 0},
                 {IDC_PROG_MESSAGES, AFX_CTL_EDIT, "", ES_READONLY},
                 {IDCANCEL, AFX_CTL_DEFBUTTON, "&Close", 0},
                 {IDC_PROG_HELP, AFX_CTL_BUTTON, "Help", 0},
             }},
            {IDD_RMC_IN_PROGRESS,
             "Request Mastership Controls In Progress",
             {
                 {IDC_RMC_TEXT, AFX_CTL_EDIT, "", ES_READONLY},
                 {IDC_RMC_CANCEL, AFX_CTL_BUTTON, "&Cancel", 0},
             }},
            {IDD_REQMST_CONTROLS,
             "Request Mastership Controls",
             {
                 {IDC_RMC_OBJECT_LABEL, AFX_CTL_STATIC, "H&elvane object:", 0},
                 {IDC_RMC_OBJECT, AFX_CTL_EDIT, "", ES_READONLY},
                 {IDC_RMC_KIND_LABEL, AFX_CTL_STATIC, "Object kind:", 0},
                 {IDC_RMC_KIND, AFX_CTL_EDIT, "", ES_READONLY},
                 {IDC_RMC_GROUP, AFX_CTL_STATIC, "", 0},
                 {IDC_RMC_ACL_LABEL, AFX_CTL_STATIC, "ACL permissions:", 0},
                 {IDC_RMC_ACL_PICTURE, AFX_CTL_PICTURE, "", 0},
                 {IDC_RMC_ACL_TEXT, AFX_CTL_EDIT, "", ES_READONLY},
                 {IDC_RMC_SETTINGS_GROUP, AFX_CTL_STATIC, "Settings", 0},
                 {IDC_RMC_MASTER_LABEL, AFX_CTL_STATIC, "Master replica:", 0},
                 {IDC_RMC_MASTER_PICTURE, AFX_CTL_PICTURE, "", 0},
                 {IDC_RMC_MASTER_TEXT, AFX_CTL_EDIT, "", ES_READONLY},
                 {IDC_RMC_TYPE_LABEL, AFX_CTL_STATIC, "Helvane object type:", 0},
                 {IDC_RMC_TYPE_PICTURE, AFX_CTL_PICTURE, "", 0},
                 {IDC_RMC_TYPE_TEXT, AFX_CTL_EDIT, "", ES_READONLY},
                 {IDC_RMC_OBJECT_SETTING_LABEL, AFX_CTL_STATIC, "Helvane object:", 0},
                 {IDC_RMC_OBJECT_PICTURE, AFX_CTL_PICTURE, "", 0},
                 {IDC_RMC_OBJECT_TEXT, AFX_CTL_EDIT, "", ES_READONLY},
                 {IDCANCEL, AFX_CTL_DEFBUTTON, "&Close", 0},
                 {IDC_RMC_HELP, AFX_CTL_BUTTON, "Help", 0},
             }},
        },
        {IDI_RFM_ACL_EDITOR}, {IDB_RMC_UNKNOWN, IDB_RMC_YES, IDB_RMC_NO});
    // This is the handle that module_state builds its AFX_MODULE_STATE from.
    return module;
}

// The state is allocated once and never freed, so the returned reference stays valid for the life
// of the process.
AFX_MODULE_STATE &module_state() {
    static auto *state = new AFX_MODULE_STATE(resources());
    return *state;
}

// The application object lives in the library's module state; it starts once.
CFktoolsApp &started_app() {
    // The lambda runs once. It switches to the library's module state before constructing the app,
    // so InitInstance loads strings and sets the resource handle for this module.
    static CFktoolsApp *app = [] {
        AFX_MANAGE_STATE(&module_state());
        auto *made = new CFktoolsApp;
        made->InitInstance();
        return made;
    }();
    return *app;
}

}  // namespace

// Every exported operation reaches this through AFX_MANAGE_STATE, so the first operation starts
// the app and runs InitInstance. started_app uses module_state directly, not this function, so the
// two do not recurse.
AFX_MODULE_STATE *repltoolsui_module_state() {
    started_app();
    return &module_state();
}

// Returns the same application object, started on first use.
CFktoolsApp &repltoolsui_app() { return started_app(); }

// ---- application ----

BOOL CHVWinApp::PreTranslateMessage(MSG *msg) {
    // Bit 30 of a key-down's lParam marks a repeat; the stand-in holds no modifier keys.
    constexpr LPARAM kRepeat = 0x40000000;
    // For the first F1 key-down, returning TRUE marks the message handled, so it is neither
    // translated nor dispatched. Repeats and every other message go to CWinApp.
    if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_F1 && (msg->lParam & kRepeat) == 0) {
        return TRUE;
    }
    return CWinApp::PreTranslateMessage(msg);
}

CFktoolsApp::CFktoolsApp() = default;

// If the resource DLL loads, it becomes the resource handle and its title is taken. IDS_APP_NAME
// then replaces m_pszAppName, looked up through whichever resource handle is current.
BOOL CFktoolsApp::InitInstance() {
    CWinApp::InitInstance();
    m_resource_library = nt_load_resource_dll(AfxGetInstanceHandle(), 0);
    if (m_resource_library != nullptr) {
        AfxSetResourceHandle(m_resource_library);
        CString title;
        if (AfxLoadString(AFX_IDS_APP_TITLE, title)) m_pszAppName = title.str();
    }
    cfx::CfxInitExtensions();
    CString name;
    AfxLoadString(IDS_APP_NAME, name);
    m_pszAppName = name.str();
    // Process initialization receives the final name taken from IDS_APP_NAME.
    repltoolsui_init_process(m_pszAppName.c_str());
    return TRUE;
}

// Only the stored handle is cleared before the base class finishes.
int CFktoolsApp::ExitInstance() {
    m_resource_library = nullptr;
    return CWinApp::ExitInstance();
}

// The data argument is ignored; only the command chooses among quit, contents and topic directory.
void CFktoolsApp::WinHelp(DWORD_PTR, UINT command) {
    if (command == kHelpQuit) return;
    if (command == kHelpFinder) {
        gu_help(nullptr, nullptr, GU_HELP_CONTENTS, 0);
        return;
    }
    gu_help(nullptr, "fk_gui", GU_HELP_TOPIC_DIR, 0);
}

// The locale is set from the environment first, so the kernel-services setup that follows runs
// under it. Messages are then forced into GUI mode, tagged with the app name and printed without
// their prefix.
void repltoolsui_init_process(const char *app_name) {
    std::setlocale(LC_ALL, "");
    ks_system_init();
    ks_set_force_gui(1);
    imsg_set_app_name(app_name);
    imsg_suppress_prefix(1);
}

// extern "C" makes this callable by its unmangled name. "%-*s" with 33 pads "repltoolsui" (11
// characters) with 22 spaces, followed by the version and the build date.
extern "C" void repltoolsui_print_verid(void) {
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "repltoolsui", REPLTOOLSUI_VERSION, __DATE__);
}
