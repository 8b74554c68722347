/* Headless stand-in of the framework's windows, dialogs, message maps, resources, module
 * state, application and threads. Windows are numbered records kept in memory; nothing is
 * drawn. A modal dialog runs a message loop over the process's message queue; tests drive it
 * through afxtest.h. */
#ifndef MFC_AFXWIN_H
#define MFC_AFXWIN_H

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mfc/afx.h"

typedef struct nt_window *HWND;

/* ---- messages ---- */
#define WM_NULL 0x0000u
#define WM_DESTROY 0x0002u
#define WM_SETTEXT 0x000Cu
#define WM_CLOSE 0x0010u
#define WM_COPYDATA 0x004Au
#define WM_NOTIFY 0x004Eu
#define WM_HELP 0x0053u
#define WM_KEYDOWN 0x0100u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_TIMER 0x0113u
#define WM_USER 0x0400u
#define WM_COMMANDHELP 0x0365u

/* The framework's help command. */
#define ID_HELP 0xE146u
#define WM_REFLECT_BASE 0xBC00u

#define VK_F1 0x70u

/* Notification codes. */
#define BN_CLICKED 0
#define CBN_SELCHANGE 1
#define EN_CHANGE 0x0300
#define NM_CLICK (-2)
#define NM_DBLCLK (-3)
#define NM_RCLICK (-5)
#define NM_SETFOCUS (-7)
#define NM_KILLFOCUS (-8)
#define LVN_ITEMCHANGED (-101)
#define LVN_KEYDOWN (-155)
#define LVN_GETDISPINFO (-150)

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDHELP 9

#define MB_OK 0x0u
#define MB_OKCANCEL 0x1u
#define MB_ABORTRETRYIGNORE 0x2u
#define MB_YESNOCANCEL 0x3u
#define MB_YESNO 0x4u
#define MB_RETRYCANCEL 0x5u
#define MB_TYPEMASK 0xFu
#define MB_ICONHAND 0x10u
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x20u
#define MB_ICONEXCLAMATION 0x30u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x40u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0xF0u

#define SW_HIDE 0
#define SW_SHOW 5

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x4u

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
} MSG;

typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    int code;
} NMHDR;

typedef struct tagHELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
} HELPINFO;

typedef struct tagCOPYDATASTRUCT {
    DWORD_PTR dwData;
    DWORD cbData;
    void *lpData;
} COPYDATASTRUCT;

/* ---- resources and module state ---- */

/* Kinds of the controls of a dialog template. */
enum AfxControlKind {
    AFX_CTL_STATIC,
    AFX_CTL_ICON,
    AFX_CTL_PICTURE,
    AFX_CTL_EDIT,
    AFX_CTL_BUTTON,
    AFX_CTL_DEFBUTTON,
    AFX_CTL_RADIO,
    AFX_CTL_CHECKBOX,
    AFX_CTL_COMBO,
    AFX_CTL_LIST,
    AFX_CTL_PROGRESS
};

/* Control styles the stand-in keeps. */
#define ES_READONLY 0x0800u
#define WS_DISABLED 0x08000000u
#define WS_GROUP 0x00020000u

struct AfxControlTemplate {
    UINT id;
    AfxControlKind kind;
    const char *text;
    DWORD style;
};

struct AfxDialogTemplate {
    UINT id;
    const char *caption;
    std::vector<AfxControlTemplate> controls;
};

struct AfxStringResource {
    UINT id;
    const char *text;
};

/* A module's resources (the module instance handle points at it). */
struct nt_module {
    std::string name;
    std::map<UINT, std::string> strings;
    std::map<UINT, AfxDialogTemplate> dialogs;
    std::set<UINT> icons;
    std::set<UINT> bitmaps;
};

/* Makes the resource module of a library; it lives as long as the process. */
HINSTANCE AfxDefineResourceModule(const char *name, const std::vector<AfxStringResource> &strings,
                                  const std::vector<AfxDialogTemplate> &dialogs, const std::vector<UINT> &icons = {},
                                  const std::vector<UINT> &bitmaps = {});

class CDynLinkLibrary;
class CWinApp;

/* The state of one module: its instance and resource handles, its application, and the
 * extension libraries joined to its resource chain. */
struct AFX_MODULE_STATE {
    explicit AFX_MODULE_STATE(HINSTANCE instance = nullptr) : m_hCurrentInstanceHandle(instance), m_hCurrentResourceHandle(instance) {}
    /* Frees the extension-library records still in the chain. */
    ~AFX_MODULE_STATE();
    AFX_MODULE_STATE(const AFX_MODULE_STATE &) = delete;
    AFX_MODULE_STATE &operator=(const AFX_MODULE_STATE &) = delete;
    HINSTANCE m_hCurrentInstanceHandle;
    HINSTANCE m_hCurrentResourceHandle;
    CWinApp *m_pCurrentWinApp = nullptr;
    std::vector<CDynLinkLibrary *> m_libraryList;
};

/* The calling thread's module state (the process's application state unless switched). */
AFX_MODULE_STATE *AfxGetModuleState();
/* The application's module state. */
AFX_MODULE_STATE *AfxGetAppModuleState();

/* Switches the calling thread to a module state for the life of the object. */
class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE *state);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2 &) = delete;
    AFX_MAINTAIN_STATE2 &operator=(const AFX_MAINTAIN_STATE2 &) = delete;

private:
    AFX_MODULE_STATE *previous_;
};
#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE2 _ctlState(state)

/* An extension library's record of itself. */
struct AFX_EXTENSION_MODULE {
    bool bInitialized = false;
    HINSTANCE hModule = nullptr;
    HINSTANCE hResource = nullptr;
};
BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE &module, HINSTANCE instance);
/* Ends the module: its records leave every resource chain. */
void AfxTermExtensionModule(AFX_EXTENSION_MODULE &module);

/* An extension library joined to the resource chain of the module state current when it is
 * made. The chain owns it (freed by AfxTermExtensionModule). */
class CDynLinkLibrary {
public:
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE &module);
    ~CDynLinkLibrary();
    CDynLinkLibrary(const CDynLinkLibrary &) = delete;
    CDynLinkLibrary &operator=(const CDynLinkLibrary &) = delete;
    HINSTANCE m_hModule;
    HINSTANCE m_hResource;
    AFX_EXTENSION_MODULE *m_module;
    AFX_MODULE_STATE *m_state;
};

HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resource);
HINSTANCE AfxGetInstanceHandle();
/* The module whose resources hold a string (kind 's'), dialog ('d'), icon ('i') or bitmap
 * ('b') id: the current module's resource handle first, then its extension libraries in the
 * order they joined; null when none has it. */
HINSTANCE AfxFindResourceHandle(UINT id, char kind);
/* The string resource id through the chain; false (text empty) when absent. */
bool AfxLoadString(UINT id, CString &text);
/* Formats the string resource id with one or two "%1"/"%2" texts. */
void AfxFormatString1(CString &text, UINT id, const char *insert1);
void AfxFormatString2(CString &text, UINT id, const char *insert1, const char *insert2);
/* A handle for the icon or bitmap resource id, null when no module of the chain has it. */
HICON AfxLoadIcon(UINT id);
HBITMAP AfxLoadBitmap(UINT id);

/* ---- message maps ---- */

class CCmdTarget;
typedef LRESULT (*AFX_PMSG)(CCmdTarget *target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_*
    int nCode;      // notification code of WM_COMMAND / WM_NOTIFY
    UINT nID;       // control id (0: any)
    AFX_PMSG pfn;   // null ends the map
};

struct AFX_MSGMAP {
    const AFX_MSGMAP *(*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY *lpEntries;
};

#define DECLARE_MESSAGE_MAP()                      \
protected:                                         \
    static const AFX_MSGMAP *GetThisMessageMap();  \
    const AFX_MSGMAP *GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
    const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP *theClass::GetThisMessageMap() {                              \
        using ThisClass [[maybe_unused]] = theClass;                               \
        using TheBaseClass = baseClass;                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                 \
    {0, 0, 0, nullptr}};                                                                  \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                   \
    }

#define AFX_THUNK(body) [](CCmdTarget *t, WPARAM wParam, LPARAM lParam) -> LRESULT { \
    auto *self = static_cast<ThisClass *>(t);                                         \
    (void)self; (void)wParam; (void)lParam;                                           \
    body;                                                                             \
}
#define ON_COMMAND(id, fn) {WM_COMMAND, BN_CLICKED, (UINT)(id), AFX_THUNK(self->fn(); return 0)},
#define ON_BN_CLICKED(id, fn) ON_COMMAND(id, fn)
#define ON_CBN_SELCHANGE(id, fn) {WM_COMMAND, CBN_SELCHANGE, (UINT)(id), AFX_THUNK(self->fn(); return 0)},
#define ON_EN_CHANGE(id, fn) {WM_COMMAND, EN_CHANGE, (UINT)(id), AFX_THUNK(self->fn(); return 0)},
#define ON_NOTIFY(code, id, fn)                                                     \
    {WM_NOTIFY, (int)(code), (UINT)(id), AFX_THUNK(LRESULT result = 0;               \
                                                    self->fn(reinterpret_cast<NMHDR *>(lParam), &result); \
                                                    return result)},
#define ON_NOTIFY_REFLECT(code, fn)                                                               \
    {WM_REFLECT_BASE + WM_NOTIFY, (int)(code), 0, AFX_THUNK(LRESULT result = 0;                  \
                                                             self->fn(reinterpret_cast<NMHDR *>(lParam), &result); \
                                                             return result)},
#define ON_MESSAGE(message, fn) {(UINT)(message), 0, 0, AFX_THUNK(return self->fn(wParam, lParam))},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, AFX_THUNK(self->OnTimer(static_cast<UINT_PTR>(wParam)); return 0)},
#define ON_WM_HELPINFO() {WM_HELP, 0, 0, AFX_THUNK(return self->OnHelpInfo(reinterpret_cast<HELPINFO *>(lParam)))},
#define ON_WM_COPYDATA()                                                                               \
    {WM_COPYDATA, 0, 0, AFX_THUNK(return self->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                          reinterpret_cast<COPYDATASTRUCT *>(lParam)))},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, AFX_THUNK(self->OnClose(); return 0)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, AFX_THUNK(self->OnDestroy(); return 0)},

/* Base of the classes with message maps. */
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    /* Runs the first entry of the map chain for the message; false when none matches. */
    bool DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);

protected:
    static const AFX_MSGMAP *GetThisMessageMap();
    virtual const AFX_MSGMAP *GetMessageMap() const;
};

/* ---- windows ---- */

class CDataExchange;

/* A window: a numbered record with text, state and, for controls, their contents. A CWnd
 * object is attached to at most one window. */
class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd &) = delete;
    CWnd &operator=(const CWnd &) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    /* The object attached to the window, or a framework-owned one made for it (for a window
     * of another process, one per calling thread); null for a window of this process that
     * does not exist. */
    static CWnd *FromHandle(HWND hwnd);
    /* Attaches this object to the child id of parent and calls PreSubclassWindow. */
    BOOL SubclassDlgItem(UINT id, CWnd *parent);
    BOOL SubclassWindow(HWND hwnd);
    HWND Detach();
    virtual void PreSubclassWindow() {}

    CWnd *GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    CWnd *GetParent() const;
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    void SetWindowText(const char *text);
    void GetWindowText(CString &text) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int id, const char *text);
    UINT GetDlgItemText(int id, CString &text) const;
    CWnd *SetFocus();
    static CWnd *GetFocus();
    BOOL SetIcon(HICON icon, BOOL big);
    void SetRedraw(BOOL redraw = TRUE);
    BOOL DestroyWindow();

    /* Queued for the window's message loop; false for a window that does not exist. */
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    /* Runs the window's handler now (from another thread: queued, and waited for). */
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    /* Posts WM_TIMER with id every elapse milliseconds on the process clock until
     * KillTimer. Returns id, 0 for a window that does not exist or a zero elapse. */
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void *unused);
    /* Stops the timer and drops its queued WM_TIMER messages; false when it is not set. */
    BOOL KillTimer(UINT_PTR id);
    /* A recorded message box (afxtest.h) owned by this window; the test's answer. */
    int MessageBox(const char *text, const char *caption = nullptr, UINT type = MB_OK);
    /* Handles data exchange: calls DoDataExchange; false when it failed. */
    BOOL UpdateData(BOOL save = TRUE);

    /* The window procedure: reflection of WM_NOTIFY to the sending control, the message map,
     * else DefWindowProc. */
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG *msg);
    virtual void DoDataExchange(CDataExchange *) {}
    virtual BOOL OnHelpInfo(HELPINFO *) { return FALSE; }
    virtual void OnTimer(UINT_PTR) {}

protected:
    DECLARE_MESSAGE_MAP()
    friend struct AfxWindowAccess;
    bool owned_by_framework_ = false;
};

/* The desktop window (the owner of boxes whose caller names none). */
HWND GetDesktopWindow();
BOOL IsWindow(HWND hwnd);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/* Takes the first queued message of the window (null: any) whose number lies in first..last
 * (both 0: any) into msg: with PM_REMOVE it leaves the queue. False when none is queued. Sent
 * messages are not taken. */
#define PM_NOREMOVE 0x0u
#define PM_REMOVE 0x1u
BOOL PeekMessage(MSG *msg, HWND hwnd, UINT first, UINT last, UINT remove);

/* Windows of other processes of this user are reached through PostMessage and SendMessage
 * like local ones (the window number names the process; a send waits for the receiver's
 * answer). A window takes from another process only WM_NULL, WM_CLOSE, WM_COMMAND and the
 * messages it allows here, since only its owner knows which of its messages carry no
 * pointer; a WM_COPYDATA block is copied for its handler, goes only with a send, and must
 * name a window of the sending process as wParam. Others are dropped. */
#define MSGFLT_RESET 0u
#define MSGFLT_ALLOW 1u
#define MSGFLT_DISALLOW 2u
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, void *unused);

/* Message boxes: recorded with their text, title, icon and buttons and answered from the
 * test's queue (afxtest.h). The title of AfxMessageBox is the application's title. */
int MessageBoxA(HWND owner, const char *text, const char *caption, UINT type);
int AfxMessageBox(const char *text, UINT type = MB_OK, UINT help_id = 0);
int AfxMessageBox(UINT prompt_id, UINT type = MB_OK, UINT help_id = 0);

/* ---- data exchange ---- */

class CDataExchange {
public:
    CDataExchange(CWnd *dialog, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;
    CWnd *m_pDlgWnd;
    /* Raised by a failed exchange; UpdateData answers FALSE. */
    [[noreturn]] void Fail();
};
void DDX_Control(CDataExchange *dx, int id, CWnd &control);
void DDX_Text(CDataExchange *dx, int id, CString &value);
void DDX_Check(CDataExchange *dx, int id, int &value);

/* ---- dialogs ---- */

class CDialog : public CWnd {
public:
    explicit CDialog(UINT template_id = 0, CWnd *parent = nullptr) : m_nIDHelp(template_id), m_pParentWnd(parent) {}

    /* Makes the window from the template found through the resource chain, runs
     * OnInitDialog, hands the dialog to the test's next modal script (afxtest.h), then runs
     * the message loop until EndDialog (a framework exception raised by a handler of the loop
     * is shown in an error box, and the loop goes on); returns the end code. -1 when the template is not
     * found, or when the loop has nothing left to wait for (no message queued, no worker
     * thread running) before the dialog ended. */
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    /* Ends the modal loop with result once the current message is handled. */
    void EndDialog(int result);
    /* The default push button. */
    void SetDefID(UINT id);
    DWORD GetDefID() const;
    void GotoDlgCtrl(CWnd *control);

    UINT m_nIDHelp;
    CWnd *m_pParentWnd;

protected:
    DECLARE_MESSAGE_MAP()
    bool ended_ = false;
    int end_code_ = 0;
};

/* ---- application ---- */

/* The parse of the program's command line: ParseParam sees each argument after the program
 * name in order, a flag (beginning with "/" or "-") without its first character. The default
 * takes the first plain argument as the file name. */
class CCommandLineInfo {
public:
    virtual ~CCommandLineInfo() = default;
    virtual void ParseParam(const char *param, BOOL flag, BOOL last);
    CString m_strFileName;
};

/* The arguments ParseCommandLine hands out (argv[0] the program); without a call, those of
 * the process. */
void AfxSetCommandLine(int argc, const char *const *argv);

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const char *app_name = nullptr);
    ~CWinApp() override;
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    /* Hands every argument of the command line to info.ParseParam. */
    void ParseCommandLine(CCommandLineInfo &info);
    /* Opens help: recorded (afxtest.h). */
    virtual void WinHelp(DWORD_PTR data, UINT command = 0);
    /* Sees every message before its window; true when it handled it. */
    virtual BOOL PreTranslateMessage(MSG *) { return FALSE; }
    HICON LoadIcon(UINT id) const { return AfxLoadIcon(id); }

    /* The title: app_name when given, else string resource 0xE000, else the program's name. */
    std::string m_pszAppName;
    CWnd *m_pMainWnd = nullptr;
};
CWinApp *AfxGetApp();
const char *AfxGetAppName();

/* ---- threads ---- */

typedef UINT (*AFX_THREADPROC)(LPVOID);

/* A worker thread. With m_bAutoDelete (the default) the object deletes itself when the thread
 * ends; otherwise its owner deletes it, which waits for the thread. Change m_bAutoDelete only
 * on a thread started with CREATE_SUSPENDED, before ResumeThread. */
class CWinThread {
public:
    ~CWinThread();
    CWinThread(const CWinThread &) = delete;
    CWinThread &operator=(const CWinThread &) = delete;
    DWORD ResumeThread();
    HANDLE m_hThread = nullptr;
    BOOL m_bAutoDelete = TRUE;

    struct State;  // the stand-in's record of the thread

private:
    friend CWinThread *AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, void *);
    CWinThread() = default;
    std::shared_ptr<State> state_;
};
/* Starts proc(param) on a new thread (held until ResumeThread with CREATE_SUSPENDED).
 * Throws CMemoryException when no thread can be made. */
CWinThread *AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = 0, UINT stack_size = 0,
                           DWORD flags = 0, void *security = nullptr);
/* STILL_ACTIVE (259) while the thread runs, then its exit code; false for an unknown handle. */
BOOL GetExitCodeThread(HANDLE thread, DWORD *code);
/* Waits for the thread to end: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for an unknown
 * handle. */
DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds);

#endif
