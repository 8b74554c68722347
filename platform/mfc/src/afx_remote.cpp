// Windows of other processes: one channel per process in $HELVANE_HOME/run/ ("wnd-<pid>",
// the process named by the window number), over the compatibility layer's local channels
// (private directory, peer user checked). A connection carries frames both ways: posts, sends
// and the answers to sends. WM_COPYDATA blocks are copied into the receiver for the time of
// its handler.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "afx_internal.h"
#include "kssvclib/ks_home.h"
#include "mfc/afxframe.h"
#include "ntcompatlib/nt_pipe.h"
#include "ntcompatlib/nt_process.h"

namespace afxframe {

// Writes the header fields in a fixed order, in host byte order with no padding, then a 32-bit
// data length, then the data itself. The buffer is sized as kHeader plus the data, so the field
// sizes must add up to kHeader.
std::vector<char> encode(const Frame &frame) {
    std::vector<char> bytes(kHeader + frame.data.size());
    char *at = bytes.data();
    const auto put = [&at](const auto &value) {
        std::memcpy(at, &value, sizeof value);
        at += sizeof value;
    };
    put(frame.kind);
    put(frame.serial);
    put(frame.hwnd);
    put(frame.message);
    put(frame.wparam);
    put(frame.lparam);
    put(frame.dw_data);
    put(static_cast<uint32_t>(frame.data.size()));
    std::memcpy(at, frame.data.data(), frame.data.size());
    return bytes;
}

// Decodes into a temporary and assigns it only when every check passes, so *frame is left
// untouched on failure.
bool decode(const void *bytes, std::size_t size, Frame *frame) {
    if (bytes == nullptr || frame == nullptr || size < kHeader) return false;
    const char *at = static_cast<const char *>(bytes);
    const auto get = [&at](auto &value) {
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
    };
    Frame read;
    uint32_t length = 0;
    get(read.kind);
    get(read.serial);
    get(read.hwnd);
    get(read.message);
    get(read.wparam);
    get(read.lparam);
    get(read.dw_data);
    get(length);
    // The kind must be 1 to 3, the length must equal exactly the bytes after the header, and it
    // must not exceed kMaxData.
    if (read.kind < 1 || read.kind > 3 || length != size - kHeader || length > kMaxData) return false;
    // Only sends (kind 2) may carry data; a post or an answer that carries data is rejected.
    if (length != 0 && read.kind != 2) return false;
    read.data.assign(at, length);
    *frame = std::move(read);
    return true;
}

}  // namespace afxframe

namespace afx {
namespace {

constexpr uint32_t kPost = 1;
constexpr uint32_t kSend = 2;
constexpr uint32_t kAnswer = 3;

// A pending send's result. The reader thread sets it under mutex(). forget also marks it done and
// leaves the value at 0.
struct Answer {
    bool done = false;
    LRESULT value = 0;
};

// One connection to another process of this user.
struct Peer : std::enable_shared_from_this<Peer> {
    Peer() = default;
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    // Closed only when nobody can write to it any more.
    ~Peer() {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    // Taken from the socket's peer credentials, not from anything the peer sends.
    unsigned long pid = 0;
    // Serialises whole frames, so writes from several threads never interleave.
    std::mutex write_mutex;
    bool closed = false;                                   // under mutex()
    uint32_t next_serial = 1;                              // under mutex()
    std::map<uint32_t, std::shared_ptr<Answer>> pending;  // under mutex()
};

// listener and served_path are guarded by serve_mutex. peers is guarded by mutex() so it can
// change together with window data and pending answers.
struct Remote {
    std::mutex serve_mutex;
    std::string served_path;
    int listener = -1;
    std::vector<std::shared_ptr<Peer>> peers;  // under mutex()
};

Remote &remote() {
    static auto *instance = new Remote;
    return *instance;
}

// Returns an empty string when ks_home_path fails, and callers treat an empty string as no
// channel.
std::string channel_path(unsigned long pid) {
    char path[108];
    const std::string relative = "run/wnd-" + std::to_string(pid);
    if (ks_home_path(path, sizeof path, relative.c_str()) != 0) return std::string();
    return path;
}

// Returns 0 when the credentials cannot be read; callers then drop the connection.
unsigned long peer_pid(int fd) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return 0;
    return static_cast<unsigned long>(credentials.pid);
}

// The frame is encoded before the lock is taken, so only the write itself is serialised. Returns
// true only if nt_pipe_send reports success.
bool write_frame(Peer &peer, const afxframe::Frame &frame) {
    const std::vector<char> bytes = afxframe::encode(frame);
    std::lock_guard lock(peer.write_mutex);
    return nt_pipe_send(peer.fd, bytes.data(), bytes.size()) == 0;
}

// Messages any window takes from another process: they carry no pointer.
bool carried_to(const WindowData &window, UINT message) {
    // These three are always accepted; any other message must be allowed on the window through
    // ChangeWindowMessageFilterEx.
    if (message == WM_NULL || message == WM_CLOSE || message == WM_COMMAND) return true;
    return window.remote_allowed.count(message) != 0;
}

// Handles one frame of peer; a frame that breaks the rules is dropped.
void deliver(Peer &peer, const afxframe::Frame &frame) {
    // An answer completes the matching pending send and wakes the waiters. A serial that is not
    // pending is ignored, for example one that arrives after forget has cleared the map.
    if (frame.kind == kAnswer) {
        std::lock_guard lock(mutex());
        const auto found = peer.pending.find(frame.serial);
        if (found == peer.pending.end()) return;
        found->second->done = true;
        found->second->value = static_cast<LRESULT>(frame.lparam);
        peer.pending.erase(found);
        notify_queue();
        return;
    }
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(frame.hwnd));
    bool wanted = false;
    {
        // The window is looked up under mutex() so its data cannot change while the filter is
        // checked.
        std::lock_guard lock(mutex());
        const WindowData *window = data(hwnd);
        wanted = window != nullptr && carried_to(*window, frame.message);
    }
    // A block must come from a window of the process that sent it.
    if (wanted && frame.message == WM_COPYDATA) {
        // wParam must name a window owned by the sending process, and a WM_COPYDATA that arrives
        // as a post is never wanted.
        wanted = frame.kind == kSend && window_process(reinterpret_cast<HWND>(static_cast<uintptr_t>(frame.wparam))) == peer.pid;
    }
    // Posts need no reply, so an unwanted post is simply dropped.
    if (frame.kind == kPost) {
        if (wanted) post(hwnd, frame.message, static_cast<WPARAM>(frame.wparam), static_cast<LPARAM>(frame.lparam));
        return;
    }
    // Answered once handled; the reader goes on meanwhile, so that the handler may itself
    // send to the peer and read its answer.
    const uint32_t serial = frame.serial;
    // The closure holds a shared_ptr to the Peer, which keeps its fd open until the answer is
    // written, even after the reader thread has forgotten the peer.
    auto answer = [keep_peer = peer.shared_from_this(), serial](LRESULT result) {
        afxframe::Frame reply;
        reply.kind = kAnswer;
        reply.serial = serial;
        reply.lparam = static_cast<uint64_t>(result);
        write_frame(*keep_peer, reply);
    };
    // A refused send is still answered with 0, so the sender's wait ends.
    if (!wanted) {
        answer(0);
        return;
    }
    MSG msg{hwnd, frame.message, static_cast<WPARAM>(frame.wparam), static_cast<LPARAM>(frame.lparam)};
    // msg.lParam points into the block, and keep goes to queue_send with it so the block lives as
    // long as the queued send.
    std::shared_ptr<void> keep;
    if (frame.message == WM_COPYDATA) {
        struct Block {
            std::string bytes;
            COPYDATASTRUCT copy;
        };
        auto block = std::make_shared<Block>();
        block->bytes = frame.data;
        // An empty block is passed with a size of 0 and a null lpData.
        block->copy = {static_cast<DWORD_PTR>(frame.dw_data), static_cast<DWORD>(block->bytes.size()),
                       block->bytes.empty() ? nullptr : block->bytes.data()};
        msg.lParam = reinterpret_cast<LPARAM>(&block->copy);
        keep = block;
    }
    // If the send cannot be queued, it is answered at once with 0.
    if (!queue_send(msg, answer, keep)) answer(0);
}

// Marks the peer closed so peer_for and remote_send stop using it. It completes every pending send
// with 0, removes the peer from the list and wakes the waiters.
void forget(const std::shared_ptr<Peer> &peer) {
    std::lock_guard lock(mutex());
    peer->closed = true;
    for (auto &[serial, answer] : peer->pending) answer->done = true;
    peer->pending.clear();
    auto &peers = remote().peers;
    peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end());
    notify_queue();
}

// An oversized message (EMSGSIZE) is skipped and reading goes on. Any other error, or a
// zero-length read, ends the connection. A frame that does not decode is dropped.
void read_frames(std::shared_ptr<Peer> peer) {
    std::vector<char> buffer(afxframe::kMaxFrame);
    for (;;) {
        size_t length = 0;
        const int error = nt_pipe_receive(peer->fd, buffer.data(), buffer.size(), &length);
        if (error == EMSGSIZE) continue;
        if (error != 0 || length == 0) break;
        afxframe::Frame frame;
        if (afxframe::decode(buffer.data(), length, &frame)) deliver(*peer, frame);
    }
    forget(peer);
}

// The peer is listed before its reader starts. If the thread cannot be created, forget unlists it
// and nullptr is returned; the fd then closes when the last reference goes.
std::shared_ptr<Peer> add_peer(int fd, unsigned long pid) {
    auto peer = std::make_shared<Peer>();
    peer->fd = fd;
    peer->pid = pid;
    {
        std::lock_guard lock(mutex());
        remote().peers.push_back(peer);
    }
    try {
        std::thread(read_frames, peer).detach();
    } catch (const std::system_error &) {
        forget(peer);
        return nullptr;
    }
    return peer;
}

void accept_connections(int listener) {
    for (;;) {
        int fd = -1;
        const int error = nt_pipe_accept(listener, &fd);
        // These errors affect only one connection attempt or are temporary, so accepting goes on.
        if (error == EACCES || error == ECONNABORTED || error == EMFILE || error == ENFILE) continue;
        if (error != 0) break;  // the listener was shut
        const unsigned long pid = peer_pid(fd);
        // A connection whose process cannot be identified is closed at once.
        if (pid == 0) {
            close(fd);
            continue;
        }
        add_peer(fd, pid);
    }
    close(listener);
}

// Only wakes the queue's waiters so they check their conditions again.
void process_ended() { notify_queue(); }

// Registered with atexit, so the channel file of the current listener is removed when the process
// exits.
void remove_channel() {
    std::lock_guard lock(remote().serve_mutex);
    if (!remote().served_path.empty()) unlink(remote().served_path.c_str());
}

// The connection to pid: one already open either way, else a new one to its channel.
std::shared_ptr<Peer> peer_for(unsigned long pid) {
    {
        // A connection is reused whichever side opened it, as long as it is not closed.
        std::lock_guard lock(mutex());
        for (const auto &peer : remote().peers) {
            if (peer->pid == pid && !peer->closed) return peer;
        }
    }
    const std::string path = channel_path(pid);
    int fd = -1;
    if (path.empty() || nt_pipe_connect(path.c_str(), &fd) != 0) return nullptr;
    // A stale channel of a process that ended may have been taken by another one.
    if (peer_pid(fd) != pid) {
        close(fd);
        return nullptr;
    }
    return add_peer(fd, pid);
}

// The window handle is cut to 32 bits to fit the frame's hwnd field; dw_data, serial and data are
// left at their defaults.
afxframe::Frame frame_of(uint32_t kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    afxframe::Frame frame;
    frame.kind = kind;
    frame.hwnd = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
    frame.message = message;
    frame.wparam = static_cast<uint64_t>(wParam);
    frame.lparam = static_cast<uint64_t>(lParam);
    return frame;
}

}  // namespace

// Nothing happens when the path is unchanged and its file still exists. A new path, for example a
// different pid, or a removed file, makes it stop the old listener and listen afresh.
void serve_remote() {
    Remote &state = remote();
    std::lock_guard lock(state.serve_mutex);
    const std::string path = channel_path(static_cast<unsigned long>(getpid()));
    struct stat status {};
    if (path.empty() || (path == state.served_path && lstat(path.c_str(), &status) == 0)) return;
    if (state.listener >= 0) {
        // The accepting thread ends and closes it.
        shutdown(state.listener, SHUT_RDWR);
        state.listener = -1;
        if (path != state.served_path) unlink(state.served_path.c_str());
        state.served_path.clear();
    }
    // Runs only on the first call that gets this far, so the hooks are installed once per process.
    static const bool hooks = [] {
        nt_set_process_end_hook(process_ended);
        std::atexit(remove_channel);
        return true;
    }();
    (void)hooks;
    int listener = -1;
    // If listening fails, the process is left with no listener and no recorded path.
    if (nt_pipe_listen(path.c_str(), &listener) != 0) return;
    try {
        std::thread(accept_connections, listener).detach();
    } catch (const std::system_error &) {
        close(listener);
        unlink(path.c_str());
        return;
    }
    state.listener = listener;
    state.served_path = path;
}

// A pid of 0 means the window's owner is unknown, and that counts as not remote.
bool is_remote(HWND hwnd) {
    const unsigned long pid = window_process(hwnd);
    return pid != 0 && pid != static_cast<unsigned long>(getpid());
}

// Returns true once the frame is written, not once it is handled. It also returns false when no
// connection to the owner can be made.
bool remote_post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A block goes only with a send, which keeps it alive until the receiver is done.
    if (message == WM_COPYDATA) return false;
    const auto peer = peer_for(window_process(hwnd));
    return peer != nullptr && write_frame(*peer, frame_of(kPost, hwnd, message, wParam, lParam));
}

// Blocks until the peer answers. It returns 0 when there is no connection, the block is invalid or
// larger than kMaxData, the peer is closed, the write fails, or the peer is lost while waiting.
LRESULT remote_send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto peer = peer_for(window_process(hwnd));
    if (peer == nullptr) return 0;
    afxframe::Frame frame = frame_of(kSend, hwnd, message, wParam, lParam);
    if (message == WM_COPYDATA) {
        const auto *copy = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
        if (copy == nullptr || copy->cbData > afxframe::kMaxData || (copy->cbData != 0 && copy->lpData == nullptr)) {
            return 0;
        }
        // The sender's pointer means nothing in the other process, so only the bytes and dwData
        // travel; the receiver supplies a pointer to its own copy.
        frame.lparam = 0;
        frame.dw_data = static_cast<uint64_t>(copy->dwData);
        const auto *bytes = static_cast<const char *>(copy->lpData);
        frame.data.assign(bytes, bytes + copy->cbData);
    }
    // The send is registered before the write, so an answer that arrives straight away finds it.
    auto answer = std::make_shared<Answer>();
    {
        std::lock_guard lock(mutex());
        if (peer->closed) return 0;
        frame.serial = peer->next_serial++;
        peer->pending[frame.serial] = answer;
    }
    if (!write_frame(*peer, frame)) {
        std::lock_guard lock(mutex());
        peer->pending.erase(frame.serial);
        return 0;
    }
    // done is set either by the matching answer or by forget, so this wait ends even if the peer
    // disappears.
    wait_handling_sends([&answer] { return answer->done; });
    return answer->value;
}

// Keeps waiting while any started process is still running or any peer connection is open.
bool remote_keeps_waiting() {
    if (nt_started_processes_running() > 0) return true;
    std::lock_guard lock(mutex());
    return !remote().peers.empty();
}

}  // namespace afx

// Edits the set of extra messages that carried_to accepts from other processes. An unknown window
// or an unknown action returns FALSE.
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, void *) {
    std::lock_guard lock(afx::mutex());
    afx::WindowData *window = afx::data(hwnd);
    if (window == nullptr) return FALSE;
    switch (action) {
    case MSGFLT_ALLOW: window->remote_allowed.insert(message); return TRUE;
    case MSGFLT_DISALLOW: window->remote_allowed.erase(message); return TRUE;
    case MSGFLT_RESET: window->remote_allowed.clear(); return TRUE;
    default: return FALSE;
    }
}
