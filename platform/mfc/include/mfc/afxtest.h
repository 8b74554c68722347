/* The test driver of the headless framework: scripts for modal dialogs, clicks, typing,
 * selection, row checks, recorded message boxes with queued answers, recorded help calls,
 * and the fake clock. */
#ifndef MFC_AFXTEST_H
#define MFC_AFXTEST_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mfc/afxcmn.h"

namespace afxtest {

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string title;
    UINT icon;     // MB_ICON* bits
    UINT buttons;  // MB_OK, MB_YESNO, ...
};

struct HelpCall {
    DWORD_PTR data;
    UINT command;
};

/* Forgets scripts, boxes, answers and help calls. */
void reset();
/* Queues a script for the next dialog that becomes modal (nested dialogs take the next ones
 * in order). It runs after OnInitDialog; the message loop runs after it returns. */
void push_modal(std::function<void(CDialog &)> script);
/* Scripts not yet taken. */
size_t pending_scripts();

/* Queues the answer of the next message box (IDYES, IDNO, ...); without one a box answers
 * its first button. */
void answer(int result);
const std::vector<MessageBoxRecord> &message_boxes();
const std::vector<HelpCall> &help_calls();

/* The child id of parent, or null. */
CWnd *item(CWnd &parent, int id);
bool enabled(CWnd &parent, int id);
bool visible(CWnd &parent, int id);
std::string text(CWnd &parent, int id);
int check(CWnd &parent, int id);
bool is_default(CWnd &parent, int id);

/* Clicks a button, radio button or check box as a user would: false (nothing happens) when
 * it is disabled or hidden. */
bool click(CWnd &parent, int id);
/* Types text into an edit (replacing its text) and notifies EN_CHANGE; false when disabled. */
bool type(CWnd &parent, int id, const std::string &text);
/* Selects an entry of a combo box and notifies CBN_SELCHANGE; false when disabled. */
bool select(CWnd &parent, int id, int index);
/* Selects a row of a list (-1: none) and notifies NM_CLICK. */
bool click_row(CWnd &parent, int id, int row);
/* Sets a row's check box and notifies LVN_ITEMCHANGED. */
bool check_row(CWnd &parent, int id, int row, bool checked);
/* Presses a key in a window (WM_KEYDOWN through the loop's pre-translation). */
bool press_key(CWnd &window, UINT key);

/* List contents: texts of every row by column (callback cells asked of the parent),
 * columns as (title, width), selected row (-1), redraw count. */
std::vector<std::vector<std::string>> rows(CWnd &parent, int id);
std::vector<std::pair<std::string, int>> columns(CWnd &parent, int id);
int selected_row(CWnd &parent, int id);
int redraws(CWnd &parent, int id);
/* Combo entries. */
std::vector<std::string> entries(CWnd &parent, int id);

/* Calls observer after each message a modal loop has handled (null: none); reset() removes
 * it. The observer may post, send and end dialogs. */
void on_message(std::function<void(const MSG &)> observer);

/* Advances the fake clock (kssvclib) by seconds, running due timers; returns their count. */
int advance(long seconds);

}  // namespace afxtest

#endif
