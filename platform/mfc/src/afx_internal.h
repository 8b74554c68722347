// The stand-in's window records, message queue and test hooks, shared by its sources.
#ifndef MFC_AFX_INTERNAL_H
#define MFC_AFX_INTERNAL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mfc/afxcmn.h"

namespace afx {

struct ListRow {
    std::vector<std::string> texts;     // one per column
    std::vector<bool> callbacks;        // true: asked of the parent
    int image = -1;
    LPARAM data = 0;
    UINT state = 0;
    bool checked = false;
};

struct ComboItem {
    std::string text;
    DWORD_PTR data = 0;
};

// One window: a dialog or a control.
struct WindowData {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    UINT id = 0;
    bool is_dialog = false;
    AfxControlKind kind = AFX_CTL_STATIC;
    int radio_group = 0;
    std::string text;
    DWORD style = 0;
    bool enabled = true;
    bool visible = true;
    CWnd *object = nullptr;                   // the attached object
    std::unique_ptr<CWnd> framework_object;   // made by FromHandle
    std::thread::id thread;
    std::vector<HWND> children;
    // buttons and pictures
    int check = 0;
    bool default_button = false;
    HBITMAP bitmap = nullptr;
    HICON icon = nullptr;
    // list
    DWORD ex_style = 0;
    std::vector<std::pair<std::string, int>> columns;
    std::vector<ListRow> rows;
    CImageList *images[2] = {nullptr, nullptr};
    int redraws = 0;
    // combo
    std::vector<ComboItem> items;
    int cur_sel = -1;
    // progress
    int lower = 0;
    int upper = 100;
    int position = 0;
    int step = 10;
    // messages this window takes from other processes besides the few every window takes
    std::set<UINT> remote_allowed;
};

// Every window of the process; guarded by mutex().
std::recursive_mutex &mutex();
// The record of a window, null when it does not exist. Callers on the window's own thread may
// use it without the lock.
WindowData *data(HWND hwnd);
// Makes a window record with a new number.
WindowData &create_window(HWND parent);
// Removes the window and its children: timers stopped, queued messages dropped, objects
// detached.
void destroy_window(HWND hwnd);
// The object that handles the window's messages (FromHandle).
CWnd *object_of(HWND hwnd);

// The queue: posts, cross-thread sends and the modal loop's wait.
bool post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message sent from another process; answer(result) runs once it is handled (0
// when it is dropped). keep lives until then. False when the window does not exist.
bool queue_send(const MSG &msg, std::function<void(LRESULT)> answer, std::shared_ptr<void> keep);
// Handles one queued message; false when the loop has nothing left to wait for.
bool pump_one();
void drop_messages(HWND hwnd, UINT message, WPARAM wParam, bool any_message);
void kill_timers(HWND hwnd);

// Waits until done() holds (asked under mutex()), meanwhile handling the messages sent to
// windows of the calling thread, so that two threads (or processes) sending to each other do
// not wait for each other forever. Whoever makes done() true calls notify_queue.
void wait_handling_sends(const std::function<bool()> &done);

// Window numbers name their process: the process id above the slot bits. They fit 31 bits
// (process ids stay below 2^22), so that a number passes through a signed decimal text.
constexpr unsigned kWindowSlotBits = 9;
inline unsigned long window_process(HWND hwnd) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hwnd) >> kWindowSlotBits);
}

// Windows of other processes (afx_remote.cpp): a channel per process in $HELVANE_HOME/run/,
// named by the process id, carries posted and sent messages; a send waits for the answer.
// Serves this process's windows at the channel of the current home (again when the home
// changed or its channel vanished); nothing when the channel cannot be made.
void serve_remote();
// A window of another process: posts or sends over its process's channel. False / 0 when
// the process cannot be reached or the message cannot be carried.
bool is_remote(HWND hwnd);
bool remote_post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT remote_send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// True while another process may still write to this one: a connection is open or a started
// program runs.
bool remote_keeps_waiting();
// Test hook (afxtest.h): each message the loop has handled.
void observe_message(const MSG &msg);

// Test hooks (afxtest.h).
std::function<void(CDialog &)> next_modal_script();
int record_message_box(HWND owner, const char *text, const char *caption, UINT type);
void record_win_help(DWORD_PTR data, UINT command);
int running_threads();
void notify_queue();

}  // namespace afx

#endif
