/* The media control interface as the GUI tools use it: a no-op "avivideo" device that
 * records what it is asked (open, window, status, where, play, close) and answers success.
 * Devices get increasing identifiers from 1; a command on an identifier that is not open
 * fails with MCIERR_INVALID_DEVICE_ID. */
#ifndef MFC_MMSYSTEM_H
#define MFC_MMSYSTEM_H

#include <string>
#include <vector>

#include "mfc/afxwin.h"

typedef UINT MCIDEVICEID;
typedef DWORD MCIERROR;

#define MCI_OPEN 0x0803u
#define MCI_CLOSE 0x0804u
#define MCI_PLAY 0x0806u
#define MCI_STATUS 0x0814u
#define MCI_WHERE 0x0843u
#define MCI_WINDOW 0x0841u

#define MCI_NOTIFY 0x00000001u
#define MCI_WAIT 0x00000002u
#define MCI_OPEN_TYPE 0x00002000u
#define MCI_OPEN_ELEMENT 0x00000200u
#define MCI_STATUS_ITEM 0x00000100u
#define MCI_DGV_OPEN_WS 0x00010000u
#define MCI_DGV_OPEN_PARENT 0x00020000u
#define MCI_DGV_WINDOW_STATE 0x00040000u
#define MCI_DGV_WHERE_SOURCE 0x00020000u
#define MCI_DGV_PLAY_REPEAT 0x00010000u
#define MCI_DGV_STATUS_HWND 0x00004001u

#define MCIERR_INVALID_DEVICE_ID 257u
#define MCIERR_INVALID_DEVICE_NAME 263u

#define WS_CHILD 0x40000000u

typedef struct tagMCI_DGV_OPEN_PARMS {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;
    LPCSTR lpstrDeviceType;
    LPCSTR lpstrElementName;
    LPCSTR lpstrAlias;
    DWORD dwStyle;
    HWND hWndParent;
} MCI_DGV_OPEN_PARMS;

typedef struct tagMCI_DGV_WINDOW_PARMS {
    DWORD_PTR dwCallback;
    HWND hWnd;
    UINT nCmdShow;
    LPSTR lpstrText;
} MCI_DGV_WINDOW_PARMS;

typedef struct tagMCI_DGV_STATUS_PARMS {
    DWORD_PTR dwCallback;
    DWORD_PTR dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
} MCI_DGV_STATUS_PARMS;

typedef struct tagRECT {
    long left;
    long top;
    long right;
    long bottom;
} RECT;

typedef struct tagMCI_DGV_RECT_PARMS {
    DWORD_PTR dwCallback;
    RECT rc;
} MCI_DGV_RECT_PARMS;

typedef struct tagMCI_DGV_PLAY_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
} MCI_DGV_PLAY_PARMS;

typedef struct tagMCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
} MCI_GENERIC_PARMS;

/* Runs the command on the device: 0, or an error for MCIERR_* texts. MCI_OPEN with
 * MCI_OPEN_TYPE of a type other than "avivideo" fails with MCIERR_INVALID_DEVICE_NAME. */
MCIERROR mciSendCommand(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);
/* The error's text, truncated to size; false for an unknown error. */
BOOL mciGetErrorString(MCIERROR error, LPSTR text, UINT size);

namespace afxtest {
/* The commands the device was sent, one text each: "open avivideo", "open <element>",
 * "window <id> <show>", "status <id>", "where <id>", "play <id> repeat", "close <id>". */
std::vector<std::string> mci_commands();
/* Forgets the commands (open devices stay open). */
void mci_reset();
}  // namespace afxtest

#endif
