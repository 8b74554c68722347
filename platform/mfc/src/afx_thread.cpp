// Worker threads with exit codes.
#include <atomic>

#include "afx_internal.h"

// Shared through shared_ptr by the CWinThread, the worker lambda and the handle map, so waits and
// exit-code queries stay valid while any of them holds it. The mutex guards resumed, finished and
// exit_code, and changed is signalled both on resume and on finish.
struct CWinThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool resumed = false;
    bool finished = false;
    // Stays STILL_ACTIVE until the worker stores proc's result; GetExitCodeThread checks finished
    // instead of this value.
    DWORD exit_code = STILL_ACTIVE;
    std::thread thread;
};

namespace {

// Threads begun and not yet finished; pump_one reads it through running_threads() to decide
// whether a message could still arrive.
std::atomic<int> g_running{0};

std::mutex g_handles_mutex;
std::map<HANDLE, std::shared_ptr<CWinThread::State>> &handles() {
    // The map is never destroyed, so lookups and erasures made while the program exits still find
    // a live map.
    static auto *map = new std::map<HANDLE, std::shared_ptr<CWinThread::State>>;
    return *map;
}

// Returns a copy of the shared_ptr, so the State outlives its removal from the map while a caller
// waits on it.
std::shared_ptr<CWinThread::State> state_of(HANDLE handle) {
    std::lock_guard lock(g_handles_mutex);
    const auto found = handles().find(handle);
    return found == handles().end() ? nullptr : found->second;
}

}  // namespace

int afx::running_threads() { return g_running.load(); }

CWinThread *AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int, UINT, DWORD flags, void *) {
    if (proc == nullptr) AfxThrowInvalidArgException();
    auto *thread = new CWinThread;
    thread->state_ = std::make_shared<CWinThread::State>();
    // Held until the thread object is complete: an auto-deleting thread detaches it at its end.
    thread->state_->resumed = false;
    // The handle is the object's own address, so it is unique while the object lives and is the
    // key in the handle map.
    thread->m_hThread = thread;
    {
        std::lock_guard lock(g_handles_mutex);
        handles()[thread->m_hThread] = thread->state_;
    }
    // Counted before the thread exists so pump_one never sees zero running in between; the catch
    // path takes it back.
    ++g_running;
    // A local copy for the lambda to capture, keeping State alive even after an auto-deleting
    // thread deletes its CWinThread.
    auto state = thread->state_;
    try {
        state->thread = std::thread([state, thread, proc, param] {
            {
                std::unique_lock lock(state->mutex);
                // Blocks until ResumeThread sets resumed, so proc never starts before
                // AfxBeginThread has finished and never while the thread is created suspended.
                state->changed.wait(lock, [&] { return state->resumed; });
            }
            const UINT code = proc(param);
            bool auto_delete = false;
            {
                std::lock_guard lock(state->mutex);
                state->exit_code = code;
                state->finished = true;
                // Read under the lock after proc returns, so m_bAutoDelete may be changed while
                // the thread runs.
                auto_delete = thread->m_bAutoDelete != FALSE;
                state->changed.notify_all();
            }
            --g_running;
            // Wakes a pump_one that may now find nothing left that could queue a message and
            // return false.
            afx::notify_queue();
            if (auto_delete) {
                // Detaching leaves the std::thread unjoinable, so destroying it when the last
                // reference to State goes does not terminate the program; ~CWinThread skips the
                // join on its own thread.
                state->thread.detach();
                delete thread;
            }
        });
    } catch (const std::system_error &) {
        // Undoes the registration and count; resetting state_ makes ~CWinThread return at its
        // first check.
        --g_running;
        {
            std::lock_guard lock(g_handles_mutex);
            handles().erase(thread->m_hThread);
        }
        thread->state_.reset();
        delete thread;
        AfxThrowMemoryException();
    }
    if ((flags & CREATE_SUSPENDED) == 0) thread->ResumeThread();
    return thread;
}

// Returns 1 when this call released the thread and 0 when it was already running; no suspend count
// is kept, so repeated calls change nothing.
DWORD CWinThread::ResumeThread() {
    std::lock_guard lock(state_->mutex);
    const DWORD was_suspended = state_->resumed ? 0 : 1;
    state_->resumed = true;
    state_->changed.notify_all();
    return was_suspended;
}

CWinThread::~CWinThread() {
    if (!state_) return;
    {
        std::lock_guard lock(g_handles_mutex);
        // After erasure, GetExitCodeThread and WaitForSingleObject on this handle fail.
        handles().erase(m_hThread);
    }
    // Releases a thread still suspended so the join below can finish.
    ResumeThread();
    if (state_->thread.joinable() && state_->thread.get_id() != std::this_thread::get_id()) state_->thread.join();
}

BOOL GetExitCodeThread(HANDLE thread, DWORD *code) {
    const auto state = state_of(thread);
    if (state == nullptr || code == nullptr) return FALSE;
    std::lock_guard lock(state->mutex);
    *code = state->finished ? state->exit_code : STILL_ACTIVE;
    return TRUE;
}

// WAIT_FAILED for an unknown handle; a wait of 0 ms only polls, and a finite wait returns
// WAIT_TIMEOUT if the thread is still running when it expires.
DWORD WaitForSingleObject(HANDLE thread, DWORD milliseconds) {
    const auto state = state_of(thread);
    if (state == nullptr) return WAIT_FAILED;
    std::unique_lock lock(state->mutex);
    const auto done = [&] { return state->finished; };
    if (milliseconds == INFINITE) {
        state->changed.wait(lock, done);
        return WAIT_OBJECT_0;
    }
    return state->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), done) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
