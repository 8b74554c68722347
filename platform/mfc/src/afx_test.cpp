// The test driver and the records it reads.
#include "mfc/afxtest.h"

#include "afx_internal.h"
#include "kssvclib/rt.h"

namespace {

// All state the test driver scripts or records, guarded by mutex. It holds the queued dialog
// scripts, the queued message box answers, the logs of boxes and help calls, and an optional
// message observer.
struct Recorded {
    std::mutex mutex;
    std::deque<std::function<void(CDialog &)>> scripts;
    std::deque<int> answers;
    std::vector<afxtest::MessageBoxRecord> boxes;
    std::vector<afxtest::HelpCall> help;
    std::function<void(const MSG &)> observer;
};

Recorded &recorded() {
    static auto *instance = new Recorded;
    return *instance;
}

// The answer used when none is queued: the first button of the box, so MB_YESNOCANCEL gives IDYES
// and MB_OK gives IDOK.
int first_button(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

// Returns nullptr when the parent has no such child or the child has no window data.
afx::WindowData *child(CWnd &parent, int id) {
    CWnd *found = parent.GetDlgItem(id);
    return found != nullptr ? afx::data(found->m_hWnd) : nullptr;
}

// A control takes simulated input only while it is both enabled and visible.
bool usable(const afx::WindowData *window) { return window != nullptr && window->enabled && window->visible; }

// The control id and notification code go into wParam and the control's handle into lParam; the
// parent handles the message before this returns.
void notify_command(const afx::WindowData &window, int code) {
    ::SendMessage(window.parent, WM_COMMAND, MAKEWPARAM(window.id, code), reinterpret_cast<LPARAM>(window.hwnd));
}

void notify(const afx::WindowData &window, NMHDR *header) {
    header->hwndFrom = window.hwnd;
    header->idFrom = window.id;
    ::SendMessage(window.parent, WM_NOTIFY, window.id, reinterpret_cast<LPARAM>(header));
}

}  // namespace

// Scripts are used in the order they were pushed; an empty queue returns nullptr.
std::function<void(CDialog &)> afx::next_modal_script() {
    std::lock_guard lock(recorded().mutex);
    if (recorded().scripts.empty()) return nullptr;
    auto script = std::move(recorded().scripts.front());
    recorded().scripts.pop_front();
    return script;
}

int afx::record_message_box(HWND owner, const char *text, const char *caption, UINT type) {
    std::lock_guard lock(recorded().mutex);
    // A null caption is recorded as "Error", and the style is split into its icon and button bits.
    recorded().boxes.push_back({owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error",
                                type & MB_ICONMASK, type & MB_TYPEMASK});
    if (recorded().answers.empty()) return first_button(type);
    const int answer = recorded().answers.front();
    recorded().answers.pop_front();
    return answer;
}

// The observer is copied under the lock and called outside it, so it may itself call on_message or
// reset without deadlocking.
void afx::observe_message(const MSG &msg) {
    std::function<void(const MSG &)> observer;
    {
        std::lock_guard lock(recorded().mutex);
        observer = recorded().observer;
    }
    if (observer) observer(msg);
}

void afx::record_win_help(DWORD_PTR data, UINT command) {
    std::lock_guard lock(recorded().mutex);
    recorded().help.push_back({data, command});
}

namespace afxtest {

// Clears only the driver's records; windows and the MCI log are left as they are.
void reset() {
    std::lock_guard lock(recorded().mutex);
    recorded().scripts.clear();
    recorded().answers.clear();
    recorded().boxes.clear();
    recorded().help.clear();
    recorded().observer = nullptr;
}

void on_message(std::function<void(const MSG &)> observer) {
    std::lock_guard lock(recorded().mutex);
    recorded().observer = std::move(observer);
}

void push_modal(std::function<void(CDialog &)> script) {
    std::lock_guard lock(recorded().mutex);
    recorded().scripts.push_back(std::move(script));
}

size_t pending_scripts() {
    std::lock_guard lock(recorded().mutex);
    return recorded().scripts.size();
}

void answer(int result) {
    std::lock_guard lock(recorded().mutex);
    recorded().answers.push_back(result);
}

// Returned by reference without the lock, so read it only while nothing else is recording.
const std::vector<MessageBoxRecord> &message_boxes() { return recorded().boxes; }

const std::vector<HelpCall> &help_calls() { return recorded().help; }

CWnd *item(CWnd &parent, int id) { return parent.GetDlgItem(id); }

bool enabled(CWnd &parent, int id) {
    const afx::WindowData *window = child(parent, id);
    return window != nullptr && window->enabled;
}

bool visible(CWnd &parent, int id) {
    const afx::WindowData *window = child(parent, id);
    return window != nullptr && window->visible;
}

std::string text(CWnd &parent, int id) {
    const afx::WindowData *window = child(parent, id);
    return window != nullptr ? window->text : std::string();
}

int check(CWnd &parent, int id) {
    const afx::WindowData *window = child(parent, id);
    return window != nullptr ? window->check : 0;
}

bool is_default(CWnd &parent, int id) {
    const afx::WindowData *window = child(parent, id);
    return window != nullptr && window->default_button;
}

// A radio button clears every radio in its group among the parent's children and then checks
// itself. A check box toggles, and other kinds keep their state. A disabled or hidden control
// returns false and sends nothing.
bool click(CWnd &parent, int id) {
    afx::WindowData *window = child(parent, id);
    if (!usable(window)) return false;
    if (window->kind == AFX_CTL_RADIO) {
        if (afx::WindowData *owner = afx::data(window->parent)) {
            for (HWND sibling : owner->children) {
                afx::WindowData *other = afx::data(sibling);
                if (other != nullptr && other->kind == AFX_CTL_RADIO && other->radio_group == window->radio_group) {
                    other->check = BST_UNCHECKED;
                }
            }
        }
        window->check = BST_CHECKED;
    } else if (window->kind == AFX_CTL_CHECKBOX) {
        window->check = window->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    }
    notify_command(*window, BN_CLICKED);
    return true;
}

bool type(CWnd &parent, int id, const std::string &text) {
    afx::WindowData *window = child(parent, id);
    // A read-only edit refuses the text just like a disabled one.
    if (!usable(window) || (window->style & ES_READONLY)) return false;
    window->text = text;
    notify_command(*window, EN_CHANGE);
    return true;
}

bool select(CWnd &parent, int id, int index) {
    afx::WindowData *window = child(parent, id);
    // index must be within the control's items.
    if (!usable(window) || index < 0 || static_cast<size_t>(index) >= window->items.size()) return false;
    window->cur_sel = index;
    notify_command(*window, CBN_SELCHANGE);
    return true;
}

bool click_row(CWnd &parent, int id, int row) {
    afx::WindowData *window = child(parent, id);
    if (!usable(window) || row >= static_cast<int>(window->rows.size())) return false;
    for (size_t i = 0; i < window->rows.size(); ++i) {
        auto &state = window->rows[i].state;
        // Only the clicked row keeps selected and focused state; every other row loses both.
        state = static_cast<int>(i) == row ? (state | LVIS_SELECTED | LVIS_FOCUSED) : (state & ~(LVIS_SELECTED | LVIS_FOCUSED));
    }
    NMHDR header{};
    header.code = NM_CLICK;
    notify(*window, &header);
    return true;
}

bool check_row(CWnd &parent, int id, int row, bool checked) {
    afx::WindowData *window = child(parent, id);
    if (!usable(window) || row < 0 || row >= static_cast<int>(window->rows.size())) return false;
    auto &target = window->rows[static_cast<size_t>(row)];
    // The old and new states come from the row's checked flag before and after the change, and the
    // notification is sent even when the flag does not change.
    const UINT old_state = target.checked ? 0x2000u : 0x1000u;
    target.checked = checked;
    NMLISTVIEW change{};
    change.hdr.code = LVN_ITEMCHANGED;
    change.iItem = row;
    change.uChanged = LVIF_STATE;
    change.uOldState = old_state;
    change.uNewState = checked ? 0x2000u : 0x1000u;
    change.lParam = target.data;
    notify(*window, &change.hdr);
    return true;
}

// The key is posted, not sent, so it is handled later by the message loop; the return value says
// only whether the post succeeded.
bool press_key(CWnd &window, UINT key) { return window.PostMessage(WM_KEYDOWN, key, 0) != FALSE; }

std::vector<std::vector<std::string>> rows(CWnd &parent, int id) {
    std::vector<std::vector<std::string>> result;
    CWnd *found = parent.GetDlgItem(id);
    afx::WindowData *window = found != nullptr ? afx::data(found->m_hWnd) : nullptr;
    if (window == nullptr) return result;
    CListCtrl list;
    // Borrowed from the real control and detached before the temporary goes out of scope, so it
    // never keeps the window.
    list.m_hWnd = found->m_hWnd;  // read through the control's own calls, callbacks included
    for (int row = 0; row < list.GetItemCount(); ++row) {
        std::vector<std::string> texts;
        // Each row reads as many columns as it has stored texts, so rows may differ in length.
        for (size_t column = 0; column < window->rows[static_cast<size_t>(row)].texts.size(); ++column) {
            texts.push_back(list.GetItemText(row, static_cast<int>(column)).str());
        }
        result.push_back(std::move(texts));
    }
    list.m_hWnd = nullptr;
    return result;
}

std::vector<std::pair<std::string, int>> columns(CWnd &parent, int id) {
    const afx::WindowData *window = child(parent, id);
    return window != nullptr ? window->columns : std::vector<std::pair<std::string, int>>{};
}

// Returns the first selected row, or -1 when there is none or the control is missing.
int selected_row(CWnd &parent, int id) {
    const afx::WindowData *window = child(parent, id);
    if (window == nullptr) return -1;
    for (size_t i = 0; i < window->rows.size(); ++i) {
        if (window->rows[i].state & LVIS_SELECTED) return static_cast<int>(i);
    }
    return -1;
}

int redraws(CWnd &parent, int id) {
    const afx::WindowData *window = child(parent, id);
    return window != nullptr ? window->redraws : 0;
}

std::vector<std::string> entries(CWnd &parent, int id) {
    std::vector<std::string> result;
    if (const afx::WindowData *window = child(parent, id)) {
        for (const afx::ComboItem &entry : window->items) result.push_back(entry.text);
    }
    return result;
}

// Moves the runtime's clock forward by the given number of seconds through rt_advance.
int advance(long seconds) { return rt_advance(seconds); }

}  // namespace afxtest
