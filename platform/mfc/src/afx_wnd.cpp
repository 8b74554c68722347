// Windows, the message queue, message maps, timers, dialogs, message boxes and the application.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

#include "afx_internal.h"
#include "kssvclib/clock.h"
#include "kssvclib/rt.h"

namespace afx {
namespace {

// One queued message and at most one way of returning its result; posted messages leave reply,
// answer and keep empty.
struct Queued {
    MSG msg;
    std::shared_ptr<std::promise<LRESULT>> reply;  // set for a send from another thread
    std::function<void(LRESULT)> answer;          // set for a send from another process
    std::shared_ptr<void> keep;                   // what lParam points into, for that send
};

// The low kWindowSlotBits of each handle hold its slot; slot 0 is never handed out since next_slot
// starts at 1.
constexpr unsigned kWindowSlots = 1u << kWindowSlotBits;

// One repeating timer; handle is the pending rt callback, replaced on each firing so the kill
// paths cancel the current one.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    rt_handle_t handle;
};

// Window, queue, timer and focus state of the process, guarded by mutex().
struct State {
    std::map<HWND, std::unique_ptr<WindowData>> windows;
    unsigned next_slot = 1;
    std::deque<unsigned> free_slots;  // of destroyed windows, reused oldest first
    std::deque<Queued> queue;
    // condition_variable_any is needed to wait on the recursive mutex; it is notified when
    // messages are queued or dropped, a reply is set or a worker thread ends.
    std::condition_variable_any queue_changed;
    // Keyed by serial so a re-armed timer gets a new key and a late callback for an old serial
    // finds nothing and does nothing.
    std::map<unsigned long, Timer> timers;  // by serial
    unsigned long next_timer = 1;
    HWND focus = nullptr;
};

State &state() {
    static auto *instance = new State;
    return *instance;
}

void schedule(unsigned long serial);

// Runs on the rt callback; posts WM_TIMER and schedules the same serial again, which makes the
// timer periodic until its entry is erased.
void timer_fired(void *argument) {
    const auto serial = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(argument));
    std::lock_guard lock(mutex());
    const auto found = state().timers.find(serial);
    if (found == state().timers.end()) return;
    post(found->second.hwnd, WM_TIMER, found->second.id, 0);
    schedule(serial);
}

// Caller holds the lock.
void schedule(unsigned long serial) {
    Timer &timer = state().timers.at(serial);
    struct timeval delay {};
    // Splits milliseconds into a timeval: elapse 1500 gives tv_sec 1 and tv_usec 500000.
    delay.tv_sec = timer.elapse / 1000;
    delay.tv_usec = static_cast<suseconds_t>((timer.elapse % 1000) * 1000);
    // The serial travels as the callback's pointer argument and is unpacked in timer_fired.
    timer.handle = rt_sched_rel(&delay, timer_fired, reinterpret_cast<void *>(static_cast<uintptr_t>(serial)));
}

}  // namespace

// Recursive because locked functions call others that lock, such as destroy_window calling data,
// kill_timers, drop_messages and itself.
std::recursive_mutex &mutex() {
    static auto *instance = new std::recursive_mutex;
    return *instance;
}

// The returned pointer outlives the lock; it stays valid only until destroy_window removes the
// window.
WindowData *data(HWND hwnd) {
    std::lock_guard lock(mutex());
    const auto found = state().windows.find(hwnd);
    return found == state().windows.end() ? nullptr : found->second.get();
}

// Fresh slots are used until kWindowSlots is reached, then freed slots oldest first; with neither
// left it throws.
WindowData &create_window(HWND parent) {
    std::lock_guard lock(mutex());
    unsigned slot = 0;
    if (state().next_slot < kWindowSlots) {
        slot = state().next_slot++;
    } else if (!state().free_slots.empty()) {
        slot = state().free_slots.front();
        state().free_slots.pop_front();
    } else {
        AfxThrowMemoryException();
    }
    auto window = std::make_unique<WindowData>();
    // The process id sits above the slot bits: pid 100 and slot 3 give (100 << kWindowSlotBits) |
    // 3.
    window->hwnd = reinterpret_cast<HWND>((static_cast<uintptr_t>(getpid()) << kWindowSlotBits) | slot);
    window->parent = parent;
    // send compares this with the caller's thread to choose a direct call or a queued one.
    window->thread = std::this_thread::get_id();
    WindowData &made = *window;
    state().windows[made.hwnd] = std::move(window);
    // A null or unknown parent finds no entry, so top-level windows join no child list.
    if (WindowData *owner = data(parent)) owner->children.push_back(made.hwnd);
    return made;
}

// Children go first, then timers and queued messages (pending sends are answered 0), focus, the
// parent's link and the slot.
void destroy_window(HWND hwnd) {
    std::unique_ptr<WindowData> removed;
    {
        std::lock_guard lock(mutex());
        WindowData *window = data(hwnd);
        if (window == nullptr) return;
        // Iterates a copy because each recursive call erases that child from this list.
        for (HWND child : std::vector<HWND>(window->children)) destroy_window(child);
        kill_timers(hwnd);
        drop_messages(hwnd, 0, 0, true);
        if (state().focus == hwnd) state().focus = nullptr;
        if (WindowData *owner = data(window->parent)) {
            auto &siblings = owner->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
        }
        // The WindowData is moved out and destroyed when the function returns, outside the lock;
        // its framework object goes with it.
        removed = std::move(state().windows[hwnd]);
        state().windows.erase(hwnd);
        state().free_slots.push_back(static_cast<unsigned>(reinterpret_cast<uintptr_t>(hwnd) & (kWindowSlots - 1)));
    }
    // Clears the attached object's handle so it cannot refer to a slot that gets reused.
    if (removed->object != nullptr) removed->object->m_hWnd = nullptr;
    if (removed->framework_object) removed->framework_object->m_hWnd = nullptr;
}

CWnd *object_of(HWND hwnd) { return CWnd::FromHandle(hwnd); }

void notify_queue() {
    std::lock_guard lock(mutex());
    state().queue_changed.notify_all();
}

bool post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::unique_lock lock(mutex());
    if (data(hwnd) == nullptr) {
        lock.unlock();
        // The lock is dropped before any forwarding; a handle that is neither local nor remote is
        // not posted.
        return is_remote(hwnd) && remote_post(hwnd, message, wParam, lParam);
    }
    state().queue.push_back({{hwnd, message, wParam, lParam}, nullptr, nullptr, nullptr});
    state().queue_changed.notify_all();
    return true;
}

// A window of the calling thread is handled by a direct WindowProc call; another thread's window
// gets a queued send with a promise, and this thread serves sends aimed at it while waiting, so
// two threads sending to each other both progress.
LRESULT send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<std::promise<LRESULT>> reply;
    {
        std::unique_lock lock(mutex());
        WindowData *window = data(hwnd);
        if (window == nullptr) {
            // The lock is not held while waiting for another process.
            lock.unlock();
            return is_remote(hwnd) ? remote_send(hwnd, message, wParam, lParam) : 0;
        }
        if (window->thread != std::this_thread::get_id()) {
            reply = std::make_shared<std::promise<LRESULT>>();
            state().queue.push_back({{hwnd, message, wParam, lParam}, reply, nullptr, nullptr});
            state().queue_changed.notify_all();
        }
    }
    if (reply) {
        auto answer = reply->get_future();
        // wait_for with zero only polls; handle() calls notify_queue after setting the value,
        // which wakes this wait.
        wait_handling_sends([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }
    CWnd *target = object_of(hwnd);
    return target != nullptr ? target->WindowProc(message, wParam, lParam) : 0;
}

bool queue_send(const MSG &msg, std::function<void(LRESULT)> answer, std::shared_ptr<void> keep) {
    std::lock_guard lock(mutex());
    // Nothing is queued and false is returned once the window is gone.
    if (data(msg.hwnd) == nullptr) return false;
    state().queue.push_back({msg, nullptr, std::move(answer), std::move(keep)});
    state().queue_changed.notify_all();
    return true;
}

// With any_message every message for hwnd goes; otherwise only those matching message and wParam.
// Waiting senders get 0 so none waits forever.
void drop_messages(HWND hwnd, UINT message, WPARAM wParam, bool any_message) {
    std::lock_guard lock(mutex());
    auto &queue = state().queue;
    for (auto it = queue.begin(); it != queue.end();) {
        const bool match = it->msg.hwnd == hwnd && (any_message || (it->msg.message == message && it->msg.wParam == wParam));
        if (match) {
            if (it->reply) it->reply->set_value(0);
            if (it->answer) it->answer(0);
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    state().queue_changed.notify_all();
}

void kill_timers(HWND hwnd) {
    std::lock_guard lock(mutex());
    auto &timers = state().timers;
    for (auto it = timers.begin(); it != timers.end();) {
        if (it->second.hwnd == hwnd) {
            rt_unsched(it->second.handle);
            it = timers.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// Only posted messages are pre-translated, application first; if either hook takes one it is not
// dispatched and its result is 0. observe_message sees every message, even one with no target.
void handle(Queued &next) {
    CWnd *target = object_of(next.msg.hwnd);
    LRESULT result = 0;
    if (target != nullptr) {
        CWinApp *app = AfxGetApp();
        const bool taken = next.reply == nullptr && !next.answer &&
                           ((app != nullptr && app->PreTranslateMessage(&next.msg)) || target->PreTranslateMessage(&next.msg));
        if (!taken) {
            // As the framework does, an exception of its own that a handler raises is reported
            // in an error box and the loop goes on; the message's answer is 0.
            try {
                result = target->WindowProc(next.msg.message, next.msg.wParam, next.msg.lParam);
            } catch (const CException &error) {
                AfxMessageBox(error.what(), MB_OK | MB_ICONHAND);
                result = 0;
            }
        }
    }
    if (next.reply) {
        next.reply->set_value(result);
        // Wakes the sender blocked in wait_handling_sends.
        notify_queue();
    }
    if (next.answer) next.answer(result);
    observe_message(next.msg);
}

}  // namespace

// Takes the oldest message for any window and handles it outside the lock. Returns false when the
// queue is empty and nothing could fill it: no running thread, no timer that can fire (none fire
// on a fake clock) and no remote wait.
bool pump_one() {
    Queued next;
    {
        std::unique_lock lock(mutex());
        for (;;) {
            if (!state().queue.empty()) break;
            const bool timers_can_fire = !state().timers.empty() && !ks_clock_is_fake();
            if (running_threads() == 0 && !timers_can_fire && !remote_keeps_waiting()) return false;
            state().queue_changed.wait(lock);
        }
        next = std::move(state().queue.front());
        state().queue.pop_front();
    }
    handle(next);
    return true;
}

// Serves only sends to windows of this thread, oldest first, leaving posted messages queued; the
// lock is dropped around handle so the handler and other threads may take it.
void wait_handling_sends(const std::function<bool()> &done) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex());
    while (!done()) {
        auto &queue = state().queue;
        const auto mine = std::find_if(queue.begin(), queue.end(), [self](const Queued &queued) {
            const WindowData *window = data(queued.msg.hwnd);
            return (queued.reply != nullptr || queued.answer) && window != nullptr && window->thread == self;
        });
        if (mine == queue.end()) {
            state().queue_changed.wait(lock);
            continue;
        }
        Queued next = std::move(*mine);
        queue.erase(mine);
        lock.unlock();
        handle(next);
        lock.lock();
    }
}

}  // namespace afx

// ---- message maps ----

const AFX_MSGMAP *CCmdTarget::GetThisMessageMap() {
    // Empty entry list ended by a null pfn and no base map, so the walk in DispatchMessage stops
    // here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP *CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Walks maps from the most derived to the base and runs the first entry that matches. WM_COMMAND
// compares code and id, a reflected WM_NOTIFY only code, other messages the message alone. The
// code is sign-extended: wParam 0xFFFF0001 gives code -1 and id 1.
bool CCmdTarget::DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
    int code = 0;
    UINT id = 0;
    if (message == WM_COMMAND) {
        code = static_cast<short>(HIWORD(wParam));
        id = LOWORD(wParam);
    } else if (message == WM_NOTIFY || message == WM_REFLECT_BASE + WM_NOTIFY) {
        const auto *header = reinterpret_cast<const NMHDR *>(lParam);
        // A notification without a header cannot be matched and is left undispatched.
        if (header == nullptr) return false;
        code = header->code;
        id = static_cast<UINT>(header->idFrom);
    }
    const bool keyed = message == WM_COMMAND || message == WM_NOTIFY;
    for (const AFX_MSGMAP *map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY *entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (entry->nMessage != message) continue;
            if (message == WM_REFLECT_BASE + WM_NOTIFY && entry->nCode != code) continue;
            if (keyed && (entry->nCode != code || entry->nID != id)) continue;
            *result = entry->pfn(this, wParam, lParam);
            return true;
        }
    }
    return false;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

// ---- windows ----

struct AfxWindowAccess {
    // Links object and window both ways, replacing any object attached before.
    static void attach(CWnd *object, afx::WindowData &window) {
        object->m_hWnd = window.hwnd;
        window.object = object;
    }
};

CWnd::~CWnd() {
    std::lock_guard lock(afx::mutex());
    afx::WindowData *window = afx::data(m_hWnd);
    // Unlinks only if the window still points at this object; the window itself stays.
    if (window != nullptr && window->object == this) window->object = nullptr;
}

// Returns the attached object, else a per-window object made on first use and destroyed with the
// window; a remote handle gets a per-thread object kept for that thread's life; an unknown local
// handle gives null.
CWnd *CWnd::FromHandle(HWND hwnd) {
    std::lock_guard lock(afx::mutex());
    afx::WindowData *window = afx::data(hwnd);
    if (window == nullptr) {
        if (!afx::is_remote(hwnd)) return nullptr;
        // A window of another process: a stand-in object that posts and sends to it.
        static thread_local std::map<HWND, std::unique_ptr<CWnd>> remote_objects;
        auto &object = remote_objects[hwnd];
        if (!object) {
            object = std::make_unique<CWnd>();
            object->m_hWnd = hwnd;
            object->owned_by_framework_ = true;
        }
        return object.get();
    }
    if (window->object != nullptr) return window->object;
    if (!window->framework_object) {
        window->framework_object = std::make_unique<CWnd>();
        window->framework_object->m_hWnd = hwnd;
        window->framework_object->owned_by_framework_ = true;
    }
    return window->framework_object.get();
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    afx::WindowData *window = afx::data(hwnd);
    // Fails for an unknown window or when this object already has one; PreSubclassWindow runs
    // after linking.
    if (window == nullptr || m_hWnd != nullptr) return FALSE;
    AfxWindowAccess::attach(this, *window);
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd *parent) {
    CWnd *child = parent != nullptr ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
    return child != nullptr && SubclassWindow(child->m_hWnd);
}

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    // Unlinks only if the window still points at this object.
    if (afx::WindowData *window = afx::data(hwnd); window != nullptr && window->object == this) window->object = nullptr;
    m_hWnd = nullptr;
    return hwnd;
}

// Finds the first direct child with that id; grandchildren are not searched.
CWnd *CWnd::GetDlgItem(int id) const {
    afx::WindowData *window = afx::data(m_hWnd);
    if (window == nullptr) return nullptr;
    for (HWND child : window->children) {
        if (afx::WindowData *found = afx::data(child); found != nullptr && found->id == static_cast<UINT>(id)) {
            return FromHandle(child);
        }
    }
    return nullptr;
}

int CWnd::GetDlgCtrlID() const {
    afx::WindowData *window = afx::data(m_hWnd);
    return window != nullptr ? static_cast<int>(window->id) : 0;
}

CWnd *CWnd::GetParent() const {
    afx::WindowData *window = afx::data(m_hWnd);
    return window != nullptr ? FromHandle(window->parent) : nullptr;
}

BOOL CWnd::ShowWindow(int command) {
    afx::WindowData *window = afx::data(m_hWnd);
    if (window == nullptr) return FALSE;
    const BOOL was = window->visible;
    // Any command other than SW_HIDE shows; the previous visibility is returned.
    window->visible = command != SW_HIDE;
    return was;
}

BOOL CWnd::IsWindowVisible() const {
    afx::WindowData *window = afx::data(m_hWnd);
    return window != nullptr && window->visible;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    afx::WindowData *window = afx::data(m_hWnd);
    if (window == nullptr) return FALSE;
    // Returns nonzero when the window was disabled before this call.
    const BOOL was_disabled = !window->enabled;
    window->enabled = enable != FALSE;
    return was_disabled;
}

BOOL CWnd::IsWindowEnabled() const {
    afx::WindowData *window = afx::data(m_hWnd);
    return window != nullptr && window->enabled;
}

void CWnd::SetWindowText(const char *text) {
    if (afx::WindowData *window = afx::data(m_hWnd)) window->text = text != nullptr ? text : "";
}

void CWnd::GetWindowText(CString &text) const {
    afx::WindowData *window = afx::data(m_hWnd);
    text = window != nullptr ? window->text.c_str() : "";
}

int CWnd::GetWindowTextLength() const {
    afx::WindowData *window = afx::data(m_hWnd);
    return window != nullptr ? static_cast<int>(window->text.size()) : 0;
}

void CWnd::SetDlgItemText(int id, const char *text) {
    if (CWnd *child = GetDlgItem(id)) child->SetWindowText(text);
}

UINT CWnd::GetDlgItemText(int id, CString &text) const {
    text.Empty();
    if (CWnd *child = GetDlgItem(id)) child->GetWindowText(text);
    // The length read, or 0 when there is no such control.
    return static_cast<UINT>(text.GetLength());
}

// An unknown window leaves focus unchanged, yet the previous focus (possibly null) is still
// returned.
CWnd *CWnd::SetFocus() {
    std::lock_guard lock(afx::mutex());
    CWnd *previous = FromHandle(afx::state().focus);
    if (afx::data(m_hWnd) != nullptr) afx::state().focus = m_hWnd;
    return previous;
}

CWnd *CWnd::GetFocus() {
    std::lock_guard lock(afx::mutex());
    return FromHandle(afx::state().focus);
}

BOOL CWnd::SetIcon(HICON icon, BOOL) {
    afx::WindowData *window = afx::data(m_hWnd);
    if (window == nullptr) return FALSE;
    window->icon = icon;
    return TRUE;
}

void CWnd::SetRedraw(BOOL) {}

BOOL CWnd::DestroyWindow() {
    if (afx::data(m_hWnd) == nullptr) return FALSE;
    // Sent before teardown so handlers still see their children and timers.
    SendMessage(WM_DESTROY);
    afx::destroy_window(m_hWnd);
    return TRUE;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { return afx::post(m_hWnd, message, wParam, lParam); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return afx::send(m_hWnd, message, wParam, lParam); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void *) {
    std::lock_guard lock(afx::mutex());
    // Zero for an unknown window or a zero period; an existing timer with this id is replaced,
    // dropping its queued WM_TIMER messages.
    if (afx::data(m_hWnd) == nullptr || elapse == 0) return 0;
    KillTimer(id);
    const unsigned long serial = afx::state().next_timer++;
    afx::state().timers[serial] = {m_hWnd, id, elapse, 0};
    afx::schedule(serial);
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    std::lock_guard lock(afx::mutex());
    auto &timers = afx::state().timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->second.hwnd == m_hWnd && it->second.id == id) {
            rt_unsched(it->second.handle);
            timers.erase(it);
            // Already queued ticks of this timer are discarded too.
            afx::drop_messages(m_hWnd, WM_TIMER, id, false);
            return TRUE;
        }
    }
    return FALSE;
}

int CWnd::MessageBox(const char *text, const char *caption, UINT type) {
    return afx::record_message_box(m_hWnd, text, caption != nullptr ? caption : AfxGetAppName(), type);
}

namespace {
// Private type so only UpdateData catches it; Fail ends the exchange at the first failing DDX
// call, and fields exchanged before keep their values.
struct DataExchangeFailure {};
}  // namespace

void CDataExchange::Fail() { throw DataExchangeFailure{}; }

BOOL CWnd::UpdateData(BOOL save) {
    CDataExchange exchange(this, save);
    try {
        DoDataExchange(&exchange);
    } catch (const DataExchangeFailure &) {
        return FALSE;
    }
    return TRUE;
}

// For WM_NOTIFY the sender's attached object gets a reflected copy first, unless it is this
// object; if it handles it, this window's map is skipped.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NOTIFY && lParam != 0) {
        // The sending control handles its own notifications first.
        const auto *header = reinterpret_cast<const NMHDR *>(lParam);
        afx::WindowData *sender = afx::data(header->hwndFrom);
        if (sender != nullptr && sender->object != nullptr && sender->object != this &&
            sender->object->DispatchMessage(WM_REFLECT_BASE + WM_NOTIFY, wParam, lParam, &result)) {
            return result;
        }
    }
    if (DispatchMessage(message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

BOOL CWnd::PreTranslateMessage(MSG *) { return FALSE; }

HWND GetDesktopWindow() {
    // Created once, without a parent, on the first call.
    static HWND desktop = [] {
        afx::WindowData &window = afx::create_window(nullptr);
        window.text = "Desktop";
        return window.hwnd;
    }();
    return desktop;
}

BOOL IsWindow(HWND hwnd) { return afx::data(hwnd) != nullptr; }

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { return afx::post(hwnd, message, wParam, lParam); }

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { return afx::send(hwnd, message, wParam, lParam); }

// Only posted messages are seen, in queue order; first and last both 0 accept every message and a
// null hwnd any window. Without PM_REMOVE the message stays queued.
BOOL PeekMessage(MSG *msg, HWND hwnd, UINT first, UINT last, UINT remove) {
    if (msg == nullptr) return FALSE;
    std::lock_guard lock(afx::mutex());
    auto &queue = afx::state().queue;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        const bool in_range = (first == 0 && last == 0) || (it->msg.message >= first && it->msg.message <= last);
        if (it->reply != nullptr || it->answer || (hwnd != nullptr && it->msg.hwnd != hwnd) || !in_range) continue;
        *msg = it->msg;
        if (remove & PM_REMOVE) queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

int MessageBoxA(HWND owner, const char *text, const char *caption, UINT type) {
    return afx::record_message_box(owner, text, caption, type);
}

int AfxMessageBox(const char *text, UINT type, UINT) {
    CWnd *focus = CWnd::GetFocus();
    // The box is owned by the focused window, or by none.
    return afx::record_message_box(focus != nullptr ? focus->m_hWnd : nullptr, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT prompt_id, UINT type, UINT help_id) {
    CString text;
    AfxLoadString(prompt_id, text);
    return AfxMessageBox(text, type, help_id);
}

// ---- data exchange ----

void DDX_Control(CDataExchange *dx, int id, CWnd &control) {
    // Subclassing happens once; a missing control fails the exchange.
    if (control.m_hWnd == nullptr && !control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd)) dx->Fail();
}

void DDX_Text(CDataExchange *dx, int id, CString &value) {
    if (dx->m_bSaveAndValidate) {
        dx->m_pDlgWnd->GetDlgItemText(id, value);
    } else {
        dx->m_pDlgWnd->SetDlgItemText(id, value);
    }
}

void DDX_Check(CDataExchange *dx, int id, int &value) {
    afx::WindowData *window = nullptr;
    if (CWnd *child = dx->m_pDlgWnd->GetDlgItem(id)) window = afx::data(child->m_hWnd);
    // Fail throws, so a null window is never read below.
    if (window == nullptr) dx->Fail();
    if (dx->m_bSaveAndValidate) {
        value = window->check;
    } else {
        window->check = value;
    }
}

// ---- dialogs ----

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
{WM_CLOSE, 0, 0, AFX_THUNK(self->OnCancel(); return 0)},
END_MESSAGE_MAP()

INT_PTR CDialog::DoModal() {
    HINSTANCE module = AfxFindResourceHandle(m_nIDHelp, 'd');
    // -1 without the dialog resource or when this object already has a window.
    if (module == nullptr || m_hWnd != nullptr) return -1;
    const AfxDialogTemplate &dialog = module->dialogs.at(m_nIDHelp);
    // Another process may be handed this dialog's number.
    afx::serve_remote();
    {
        afx::WindowData &window = afx::create_window(m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr);
        window.is_dialog = true;
        window.text = dialog.caption != nullptr ? dialog.caption : "";
        AfxWindowAccess::attach(this, window);
        // Counts WS_GROUP controls seen so far: styles GROUP, none, GROUP give groups 1, 1, 2, and
        // controls before the first WS_GROUP get 0.
        int group = 0;
        for (const AfxControlTemplate &control : dialog.controls) {
            afx::WindowData &child = afx::create_window(m_hWnd);
            child.id = control.id;
            child.kind = control.kind;
            child.text = control.text != nullptr ? control.text : "";
            child.style = control.style;
            child.enabled = (control.style & WS_DISABLED) == 0;
            child.default_button = control.kind == AFX_CTL_DEFBUTTON;
            if (control.style & WS_GROUP) ++group;
            child.radio_group = group;
        }
    }
    ended_ = false;
    end_code_ = 0;
    OnInitDialog();
    std::function<void(CDialog &)> script = afx::next_modal_script();
    // The function from next_modal_script runs once after OnInitDialog, unless the dialog has
    // already ended.
    if (!ended_ && script) script(*this);
    // Messages of every window are pumped until EndDialog sets ended_.
    while (!ended_) {
        if (!afx::pump_one()) {
            // Nothing queued and nothing that could queue: the dialog would wait forever.
            EndDialog(-1);
        }
    }
    DestroyWindow();
    return end_code_;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
    // Only records the result; the loop in DoModal sees it after the current message.
    ended_ = true;
    end_code_ = result;
}

// Marks the push button with this id as default and clears the others; an id matching none clears
// all.
void CDialog::SetDefID(UINT id) {
    afx::WindowData *window = afx::data(m_hWnd);
    if (window == nullptr) return;
    for (HWND child : window->children) {
        afx::WindowData *control = afx::data(child);
        if (control != nullptr && (control->kind == AFX_CTL_BUTTON || control->kind == AFX_CTL_DEFBUTTON)) {
            control->default_button = control->id == id;
        }
    }
}

DWORD CDialog::GetDefID() const {
    afx::WindowData *window = afx::data(m_hWnd);
    if (window == nullptr) return 0;
    for (HWND child : window->children) {
        afx::WindowData *control = afx::data(child);
        // The control id is in the low word with a fixed constant in the high word; 0 means no
        // default button.
        if (control != nullptr && control->default_button) return control->id | (0x534Bu << 16);
    }
    return 0;
}

void CDialog::GotoDlgCtrl(CWnd *control) {
    if (control != nullptr) control->SetFocus();
}

// ---- application ----

CWinApp::CWinApp(const char *app_name) {
    if (app_name != nullptr) m_pszAppName = app_name;
    // Each constructed application becomes current in the module state.
    AfxGetModuleState()->m_pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    // Clears whichever module state still points at this application.
    for (AFX_MODULE_STATE *state : {AfxGetModuleState(), AfxGetAppModuleState()}) {
        if (state->m_pCurrentWinApp == this) state->m_pCurrentWinApp = nullptr;
    }
}

void CWinApp::WinHelp(DWORD_PTR data, UINT command) { afx::record_win_help(data, command); }

CWinApp *AfxGetApp() {
    CWinApp *app = AfxGetModuleState()->m_pCurrentWinApp;
    // The current module's application first, then the application module's.
    return app != nullptr ? app : AfxGetAppModuleState()->m_pCurrentWinApp;
}

const char *AfxGetAppName() {
    // Thread-local, so the returned pointer holds until the next call on the same thread. Falls
    // back from the application's name to the title string resource and then the program's short
    // name.
    static thread_local CString name;
    CWinApp *app = AfxGetApp();
    if (app != nullptr && !app->m_pszAppName.empty()) {
        name = app->m_pszAppName.c_str();
    } else if (!AfxLoadString(AFX_IDS_APP_TITLE, name)) {
        name = program_invocation_short_name;
    }
    return name;
}
