/* repltoolsui, the GUI library of the replication tools: change of mastership, request for
 * mastership and the request-for-mastership controls of objects. The exported operations
 * switch to the library's module state for their duration; the library's application object
 * starts on the first of them (or when a host calls its InitInstance). */
#ifndef REPLTOOLSUI_REPLTOOLSUI_H
#define REPLTOOLSUI_REPLTOOLSUI_H

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmdlib/cmdlib.h"
#include "fkadmlib/fkadmlib.h"
#include "kssvclib/imsg.h"
#include "mfc/afxcmn.h"
#include "uiextlib/tbs_acl_editor.h"

/* ---- resources ---- */

/* Dialog templates. */
#define IDD_RMC_IN_PROGRESS 101u
#define IDD_CHANGE_MASTERSHIP 1008u
#define IDD_REQMST_PROGRESS 1010u
#define IDD_REQUEST_MASTERSHIP 1011u
#define IDD_REQMST_CONTROLS 1013u

/* Change Mastership (1008). */
#define IDC_CHGMST_CHANGE 1001
#define IDC_CHGMST_MASTER 1002
#define IDC_CHGMST_LIST 1003
#define IDC_CHGMST_SIBLINGS 1004
#define IDC_CHGMST_COMMENT 1037
#define IDC_CHGMST_HELP 1000
#define IDC_CHGMST_STREAMS 1058
#define IDC_CHGMST_MASTER_LABEL 1039
#define IDC_CHGMST_LIST_LABEL 1040
#define IDC_CHGMST_SIBLINGS_LABEL 1041
#define IDC_CHGMST_COMMENT_LABEL 1042

/* Request Mastership (1011). */
#define IDC_REQMST_LIST_LABEL 1049
#define IDC_REQMST_LIST 1008
#define IDC_REQMST_CONTROLS 1017
#define IDC_REQMST_COMMENT_LABEL 1050
#define IDC_REQMST_COMMENT 1018
#define IDC_REQMST_PREVIEW 1019
#define IDC_REQMST_REQUEST 1020
#define IDC_REQMST_HELP 1021

/* Request mastership progress (1010). */
#define IDC_PROG_BAR 1012
#define IDC_PROG_STATUS 1051
#define IDC_PROG_LINE 0xFFFF
#define IDC_PROG_LIST_LABEL 1052
#define IDC_PROG_LIST 1014
#define IDC_PROG_MESSAGES_LABEL 1053
#define IDC_PROG_MESSAGES 1038
#define IDC_PROG_HELP 1036

/* Request Mastership Controls In Progress (101). */
#define IDC_RMC_TEXT 1054
#define IDC_RMC_CANCEL 1055

/* Request Mastership Controls (1013). */
#define IDC_RMC_HELP 1022
#define IDC_RMC_OBJECT 1023
#define IDC_RMC_KIND 1024
#define IDC_RMC_GROUP 1025
#define IDC_RMC_MASTER_PICTURE 1026
#define IDC_RMC_TYPE_PICTURE 1027
#define IDC_RMC_OBJECT_PICTURE 1028
#define IDC_RMC_MASTER_TEXT 1029
#define IDC_RMC_TYPE_TEXT 1030
#define IDC_RMC_OBJECT_TEXT 1031
#define IDC_RMC_ACL_TEXT 1032
#define IDC_RMC_ACL_PICTURE 1033
#define IDC_RMC_OBJECT_LABEL 1043
#define IDC_RMC_KIND_LABEL 1044
#define IDC_RMC_ACL_LABEL 1045
#define IDC_RMC_MASTER_LABEL 1046
#define IDC_RMC_TYPE_LABEL 1047
#define IDC_RMC_OBJECT_SETTING_LABEL 1048
#define IDC_RMC_SETTINGS_GROUP 1057

/* Bitmaps of the indicator pictures: yes, no, indeterminate. */
#define IDB_RMC_YES 1006u
#define IDB_RMC_NO 1007u
#define IDB_RMC_UNKNOWN 1000u

/* Icon of the permissions editor. */
#define IDI_RFM_ACL_EDITOR 1000u

/* String resources. */
#define IDS_OBJECT_DESCRIPTOR 502u
#define IDS_MASTER_REPLICA 503u
#define IDS_CURRENT_REPLICA 504u
#define IDS_AUTHORIZED 505u
#define IDS_UNAUTHORIZED 506u
#define IDS_ENABLED 507u
#define IDS_DISABLED 508u
#define IDS_ALLOWED 509u
#define IDS_NOT_ALLOWED 510u
#define IDS_SETTINGS_AT_MASTER 511u
#define IDS_SELECT_OBJECT 512u
#define IDS_RFM_ACL_CAPTION 513u
#define IDS_COMMAND_LINE 514u
#define IDS_COMMAND_OPTIONS 515u
#define IDS_CONTROLS_UNAVAILABLE 516u
#define IDS_CONTROLS_RETRIEVING 519u
#define IDS_REQMST_NONE_SELECTED 521u
#define IDS_CHGMST_NONE_SELECTED 522u
#define IDS_REQMST_IN_PROGRESS 523u
#define IDS_PREVIEW_IN_PROGRESS 524u
#define IDS_REQMST_SUCCEEDED 525u
#define IDS_PREVIEW_STILL_RUNNING 526u
#define IDS_PREVIEW_BLOCKS_REQUEST 527u
#define IDS_PREVIEW_PROGRESS_CAPTION 528u
#define IDS_REQMST_PROGRESS_CAPTION 529u
#define IDS_REQMST_LIST_CAPTION 530u
#define IDS_PREVIEW_LIST_CAPTION 531u
#define IDS_REQMST_COMPLETED 532u
#define IDS_PREVIEW_COMPLETED 533u
#define IDS_INDETERMINATE 534u
#define IDS_CHGMST_NOT_YET_REPLICATED 535u
#define IDS_NOT_MASTER_OF_BRANCH 536u
#define IDS_APP_NAME 537u
#define IDS_CHGMST_NO_REPLICAS 538u

/* Window messages of the request for mastership (WM_USER + 100 to 108). */
#define WM_RFM_DONE (WM_USER + 100)
#define WM_RFM_PROGRESS_READY (WM_USER + 101)
#define WM_RFM_TICK (WM_USER + 102)
#define WM_RFM_FINISHED (WM_USER + 103)
#define WM_RFM_STATUS (WM_USER + 104)
#define WM_RFM_MESSAGES (WM_USER + 105)
#define WM_RFM_CLOSE (WM_USER + 106)
#define WM_RFM_CONTROLS (WM_USER + 107)
#define WM_RFM_CONTROLS_CLOSE (WM_USER + 108)

/* ---- message capture ---- */

/* Number of message kinds the capture takes over. */
#define RFM_CAPTURE_KINDS 11

/* Takes over the kernel-services message output, kind i going to Output(i, text), until
 * removed or destroyed. The output is process-wide: the capture installed last collects what
 * every thread prints meanwhile, and captures may end in any order; when the last one ends,
 * the output in force before the first is put back. */
class CIMsgCallBack {
public:
    CIMsgCallBack() = default;
    virtual ~CIMsgCallBack();
    CIMsgCallBack(const CIMsgCallBack &) = delete;
    CIMsgCallBack &operator=(const CIMsgCallBack &) = delete;
    /* Installs the capture; a second call does nothing. */
    void Install();
    /* Removes it (a derived destructor calls this first); nothing when not installed. */
    void Uninstall();
    /* One message of the kind (0 to 10); does nothing here. */
    virtual void Output(int kind, const char *text);

private:
    bool installed_ = false;
};

/* Collects the captured messages: their text (kinds 2 and 3 after a tab) and the severity of
 * the last one (1 error for kinds 6 and 7, 2 warning for 4 and 5, 3 information else; 0 while
 * none came). Safe to feed from several threads. */
class CImsgObject : public CIMsgCallBack {
public:
    CImsgObject() = default;
    ~CImsgObject() override;
    void Output(int kind, const char *text) override;
    CString Text() const;
    int Severity() const;

private:
    mutable std::mutex mutex_;
    CString text_;
    int severity_ = 0;
};

/* Shows the string resource string_id (0: none), a line break when both are present, then
 * the captured text in a box whose icon follows the severity; nothing when both are empty. */
void show_captured_messages(const CImsgObject &capture, UINT string_id = 0);

/* ---- the status record of the request callbacks ---- */

/* Tri-state values of the controls: 1 yes, 0 no, -1 indeterminate. */
struct rfm_control_state {
    int acl = -1;
    int master = -1;
    int type = -1;
    int object = -1;
};

/* The four values from a controls answer: status 0 all yes; 1001, 1039, 1041, 1063 the ACL
 * permission (no for 1063) and, when word 0 of the area is 1, each setting word 2 no, 3 yes;
 * everything else indeterminate. */
rfm_control_state decode_rfm_controls(tbs_status_t status, const unsigned char *controls);

/* A status record read back: views into the record's block. */
struct rfm_status_view {
    const char *replica;
    const char *object;
    tbs_status_t status;
    const char *message;
    const unsigned char *controls;  // CMD_RFM_CONTROLS_SIZE bytes
    uint32_t value;
    const char *result_text;
};

/* Builds the record (length, replica, object, status, message, controls, value, result text;
 * texts NUL-terminated, absent ones empty) in one malloc block the receiver frees with
 * free(); null when it cannot be allocated. *size (when given) is its length. */
void *rfm_build_status_record(const cmd_rfm_request_t *request, const cmd_rfm_result_t *result,
                              const char *message, std::size_t *size);
/* Reads a record of size bytes: false unless its length field equals size, every text ends
 * inside it and the fixed fields fit. */
bool rfm_read_status_record(const void *block, std::size_t size, rfm_status_view *view);
/* Reads a record posted within the process, bounded by its own length field. */
bool rfm_read_posted_status_record(const void *block, rfm_status_view *view);

/* ---- the request block of the request dialog ---- */

/* One object of a request: its name, master replica and current replica. */
struct rfm_request_object {
    std::string object;
    std::string master;
    std::string current;
};

/* A request: preview or request, the comment, the objects in row order. */
struct rfm_request {
    bool preview = false;
    std::string comment;
    std::vector<rfm_request_object> objects;
};

/* The block: NUL-terminated texts, the number of objects ("%d"), the preview flag ("%u"),
 * the comment, then per object its name, master replica and current replica; nothing else. */
std::vector<char> rfm_build_request_block(const rfm_request &request);
/* Reads a block of size bytes (numbers as strutl_strtoul reads them, base 0): false unless
 * both numbers are whole numbers, every text ends inside the block and the block holds
 * exactly as many triples as its count says. */
bool rfm_read_request_block(const void *block, std::size_t size, rfm_request *request);

/* ---- VOB lookups (each under the critical section; empty text when a step fails) ---- */

/* The name of the local replica of the object's VOB; its messages shown. */
CString current_replica_name(const CString &object);
/* The same without capturing or showing messages. */
CString current_replica_name_quiet(const CString &object);
/* The name of the object's master replica, read with the handle's caches off; shown. */
CString master_replica_name(const CString &object);
/* The meta-type word of the object; shown. */
CString object_kind_text(const CString &object);
/* The names of the replicas of the object's VOB that are neither deleted nor the local one;
 * shown. 1 when the last call made succeeded, else 0. */
int sibling_replica_names(const CString &object, CStringArray &names);

/* ---- dialogs ---- */

/* Change Mastership (1008). Ends with 1 changed, 0 failed, -3 cancelled. */
class CChgMstDlg : public CDialog {
public:
    CChgMstDlg(const CString &master, const CStringArray &objects, const CStringArray &siblings, CWnd *parent);
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange *dx) override;

    CString m_master;
    CStringArray m_objects;
    CByteArray m_checks;
    CListCtrl m_list;
    CString m_comment;
    CStringArray m_siblings;
    CComboBox m_combo;
    CString m_selected;
    int m_streams = 0;

protected:
    void OnChangeMastership();
    void OnHelp();
    DECLARE_MESSAGE_MAP()
};

/* The animation of the wait dialogs: opens the device type once per process, then plays the
 * element in the product's tool directory in a child window of the dialog; the element's
 * device is stored in *device. MCI failures are shown in an error box. */
void start_rmc_animation(CDialog &dialog, UINT *device);
/* Closes the element's device (when open) and forgets it. */
void stop_rmc_animation(UINT *device);

/* The wait dialog of fkRequestMastershipControlsOp (101): runs the retrieval in its own
 * thread and then the controls dialog. Ends with that dialog's result, -4 after message 536
 * (status 1041), -3 when cancelled. */
class CPreRMCDlg : public CDialog {
public:
    CPreRMCDlg(const CString &object, const CString &replica, CWnd *parent);
    BOOL OnInitDialog() override;
    void OnCancel() override;

    CString m_object;
    CString m_replica;
    HANDLE m_thread = nullptr;
    UINT m_device = 0;

protected:
    LRESULT OnControls(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

/* The wait dialog of the request dialog (101): ends with 1 at WM_RFM_CONTROLS, 0 when
 * cancelled. */
class CRMCInProgressDlg : public CDialog {
public:
    CRMCInProgressDlg(const CString &object, const CString &replica, CWnd *parent);
    BOOL OnInitDialog() override;
    void OnCancel() override;

    CString m_object;
    CString m_replica;
    UINT m_device = 0;

protected:
    LRESULT OnControls(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

/* Request Mastership Controls (1013): the object, its kind and the four values with their
 * texts and indicator bitmaps. Ends with 1. */
class CReqMstControls : public CDialog {
public:
    CReqMstControls(const CString &object, const CString &kind, const CString &master, const rfm_control_state &values,
                    CWnd *parent);
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange *dx) override;

    CString m_object;
    CString m_kind;
    CString m_master;
    rfm_control_state m_values;
    /* The indicator pictures: ACL, master replica, type, object. */
    CStatic m_pictures[4];

protected:
    void OnHelp();
    DECLARE_MESSAGE_MAP()
};

/* The outcome of each object of a request, as fkRequestMastershipOp returns it. */
enum rfm_object_state : BYTE {
    RFM_OBJECT_FAILED = 0,          // requested; a failure was reported
    RFM_OBJECT_SUCCEEDED = 1,       // requested; success (status 0) was reported
    RFM_OBJECT_NOT_REQUESTED = 252, // selected, no request made (every object after Cancel)
    RFM_OBJECT_NO_RESULT = 253,     // selected, no result before the request ended
    RFM_OBJECT_NOT_SELECTED = 254,  // not selected when the request started
};

struct rfm_retrievals;

/* Request Mastership (1011): the objects with check boxes and their master and current
 * replicas, the comment, the controls of a row's object, and a preview or request run by
 * the program repltoolsapp in another process. Ends with -4 cancelled, -3 when a request's
 * progress dialog closed, 0 at WM_RFM_CLOSE. */
class CReqMstDlg : public CDialog {
public:
    CReqMstDlg(const CStringArray &objects, const CStringArray &masters, const CStringArray &currents, CWnd *parent);
    ~CReqMstDlg() override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange *dx) override;

    CStringArray m_objects;
    CByteArray m_checks;
    CStringArray m_masters;
    CStringArray m_currents;
    CListCtrl m_list;
    CString m_comment;
    bool m_preview = false;
    int m_checked = 0;
    int m_results = 0;
    CByteArray m_states;  // rfm_object_state per object
    /* The progress dialog of the run in progress: blocks are taken from it alone. */
    HWND m_progress_window = nullptr;
    /* The row whose controls were asked last. */
    int m_controls_row = -1;

protected:
    void OnShowControls();
    void OnPreview();
    void OnRequest();
    void Run(bool preview);
    void OnHelp();
    LRESULT OnProgressReady(WPARAM wParam, LPARAM lParam);
    LRESULT OnDone(WPARAM wParam, LPARAM lParam);
    LRESULT OnClose(WPARAM wParam, LPARAM lParam);
    LRESULT OnControls(WPARAM wParam, LPARAM lParam);
    BOOL OnCopyData(CWnd *sender, COPYDATASTRUCT *data);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    /* The replicas whose controls are being retrieved and the one awaited, shared with the
     * retrieval threads (which may outlive the dialog) under the critical section. */
    std::shared_ptr<rfm_retrievals> m_retrievals;
};

/* The progress dialog of a request (1010), run by repltoolsapp for the requester window:
 * announces itself, takes the request block, runs the request in a worker and polls the
 * masters every second. Ends with 1 once closed and the worker has finished. */
class CReqMstProgDlg : public CDialog {
public:
    CReqMstProgDlg(HWND requester, CWnd *parent);
    ~CReqMstProgDlg() override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;

    CProgressCtrl m_progress;
    HWND m_requester;
    CStringArray m_objects;
    CStringArray m_masters;
    CStringArray m_currents;
    CListCtrl m_list;
    CString m_status_messages;
    bool m_preview = false;
    CString m_comment;
    CByteArray m_done;              // changed under the critical section
    std::atomic<int> m_done_count{0};
    CWinThread *m_worker = nullptr;
    UINT_PTR m_timer = 0;
    bool m_timer_running = false;
    bool m_worker_finished = true;
    bool m_close_requested = false;

    /* The request callback of the worker: marks and counts a reported object, posts its
     * record to this dialog and sends one to the requester. */
    static void StatusCallback(void *context, const cmd_rfm_request_t *request, const cmd_rfm_result_t *result,
                               const char *message);

protected:
    BOOL OnCopyData(CWnd *sender, COPYDATASTRUCT *data);
    LRESULT OnStatus(WPARAM wParam, LPARAM lParam);
    LRESULT OnTick(WPARAM wParam, LPARAM lParam);
    LRESULT OnMessages(WPARAM wParam, LPARAM lParam);
    LRESULT OnFinished(WPARAM wParam, LPARAM lParam);
    void OnHelp();
    void AppendMessage(const char *text);
    void ShowProgress();
    DECLARE_MESSAGE_MAP()
};

/* The editor of the request-for-mastership ACL of the local replica of an object's VOB: set
 * up through the command library, its masks read from the replication administration, and
 * the ACL written back there on OK. Runs (IsOk) only when set-up and mask read succeeded and
 * gave an ACL; editable when the set-up allows changes. */
class CRfmAclEditor : public cfx::CTbsAclEditor {
public:
    CRfmAclEditor(const CString &object, CWnd *parent);
    ~CRfmAclEditor() override;
    void OnBtnHelp() override;
    /* Stores the ACL; its status (0 lets the editor close). Messages are shown. */
    int AclWrite() override;

    tbs_acl_h_t_struct *m_aclHandle = nullptr;
    tbs_acl_generic_map m_accessMap{};
    fkadm_handle_t m_adminHandle = nullptr;
    fkadm_rfm_handle_t m_permsHandle = nullptr;
    tbs_oid_t m_replica = TBS_OID_NULL;
    uint32_t m_permWord1 = 0;
    uint32_t m_permWord2 = 0;
};

/* The process-wide handle of the last controls retrieval thread (null when none is
 * recorded). */
HANDLE rfm_controls_retrieval_thread();

/* ---- the application ---- */

/* The product's application base: a plain F1 key press is consumed. */
class CHVWinApp : public CWinApp {
public:
    using CWinApp::CWinApp;
    BOOL PreTranslateMessage(MSG *msg) override;
};

/* The library's application object. */
class CFktoolsApp : public CHVWinApp {
public:
    CFktoolsApp();
    BOOL InitInstance() override;
    int ExitInstance() override;
    void WinHelp(DWORD_PTR data, UINT command = 0) override;

    HINSTANCE m_resource_library = nullptr;
};

/* The set-up of a process of the library and of its program: the user's default locale,
 * the kernel services, a GUI process, the message application name without prefix. */
void repltoolsui_init_process(const char *app_name);

/* The library's module state and its application (started on first use). */
AFX_MODULE_STATE *repltoolsui_module_state();
CFktoolsApp &repltoolsui_app();

/* ---- exported operations ---- */

/* 1 when request for mastership is enabled at this site (knob 5), 0 when not or unreadable. */
int fkReqMasterEnabledOnSite();
/* The Change Mastership dialog for the objects (not empty: else CInvalidArgException): 1
 * changed, 0 failed, -3 cancelled; -1 after message 538 when the sibling replicas cannot be
 * listed. */
int fkChangeMastershipOp(const CStringArray &objects, CWnd *parent);
/* The controls of the object at its master replica: the wait dialog's result; -2 after
 * message 516 while the retrieval of an earlier call still runs. */
int fkRequestMastershipControlsOp(const CString &object, CWnd *parent);
/* The Request Mastership dialog for the objects; appends one rfm_object_state per object, in
 * their order, to results. The dialog's result. */
int fkRequestMastershipOp(const CStringArray &objects, CWnd *parent, CByteArray &results);
/* The progress dialog for the requester window: its result (1 once closed). */
int fkReqMstProgressOp(HWND requester, CWnd *parent);
/* The permissions editor for the object: 1 after OK, 2 after Cancel; -1 without showing it
 * when it could not be set up (the messages shown). */
int fkReqMstAclEdit(const CString &object, CWnd *parent);

extern "C" {
/* Prints the version line. */
void repltoolsui_print_verid(void);
}

#endif
