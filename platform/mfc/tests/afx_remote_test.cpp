// Windows of two processes: this test and a second run of this program that plays the peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "hvtest/fresh_home.h"
#include "mfc/afxtest.h"
#include "ntcompatlib/nt_process.h"

namespace {

constexpr UINT kDialog = 200;
constexpr UINT kReady = WM_USER + 2;      // peer to test: lParam the peer's window
constexpr UINT kRefused = WM_USER + 3;    // test to peer: the peer does not take it
constexpr UINT kReport = WM_USER + 4;     // peer to test: what it received
constexpr const char *kPeerWindow = "AFX_TEST_PEER_OF";

HINSTANCE remote_module() {
    static HINSTANCE module = AfxDefineResourceModule("afxremote", {}, {{kDialog, "Remote", {}}});
    return module;
}

// The dialog of either side: records blocks; the peer answers one with a block of its own.
class RemoteDialog : public CDialog {
public:
    explicit RemoteDialog(HWND other) : CDialog(kDialog), other_(other) {}
    HWND other_;
    std::string received;
    WPARAM received_from = 0;
    int blocks = 0;
    int refused_seen = 0;

    BOOL OnCopyData(CWnd *sender, COPYDATASTRUCT *data) {
        ++blocks;
        received.assign(static_cast<const char *>(data->lpData), data->cbData);
        received_from = reinterpret_cast<WPARAM>(sender != nullptr ? sender->m_hWnd : nullptr);
        if (getenv(kPeerWindow) != nullptr) {
            // Answered while the test process still waits for this send.
            char pong[] = "pong";
            COPYDATASTRUCT reply{0, 4, pong};
            ::SendMessage(other_, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&reply));
        }
        return static_cast<BOOL>(data->cbData * 10 + data->dwData);
    }
    LRESULT OnRefused(WPARAM, LPARAM) {
        ++refused_seen;
        return 0;
    }
    void OnCancel() override {
        ::PostMessage(other_, kReport, static_cast<WPARAM>(refused_seen), blocks);
        CDialog::OnCancel();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RemoteDialog, CDialog)
ON_WM_COPYDATA()
ON_MESSAGE(kRefused, OnRefused)
END_MESSAGE_MAP()

std::string own_program() {
    char path[PATH_MAX] = "";
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// Runs only as the peer started by the test below.
TEST(AfxRemotePeer, AnswersTheTestProcess) {
    const char *other = getenv(kPeerWindow);
    if (other == nullptr) GTEST_SKIP() << "started by AfxRemote only";
    AFX_MODULE_STATE state(remote_module());
    AFX_MANAGE_STATE(&state);
    RemoteDialog dialog(reinterpret_cast<HWND>(std::strtoul(other, nullptr, 10)));
    afxtest::push_modal([](CDialog &shown) {
        ChangeWindowMessageFilterEx(shown.m_hWnd, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
        ::PostMessage(static_cast<RemoteDialog &>(shown).other_, kReady, 0, reinterpret_cast<LPARAM>(shown.m_hWnd));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

class AfxRemote : public FreshHome {};

TEST_F(AfxRemote, MessagesAndBlocksReachAWindowOfAnotherProcess) {
    AFX_MODULE_STATE state(remote_module());
    AFX_MANAGE_STATE(&state);
    afxtest::reset();
    RemoteDialog dialog(nullptr);
    HWND peer = nullptr;
    LRESULT answered = 0;
    LRESULT foreign = -1;
    std::string reply;
    WPARAM reply_from = 0;
    WPARAM refused_seen = 99;
    LPARAM peer_blocks = -1;
    afxtest::push_modal([&](CDialog &shown) {
        for (const UINT message : {WM_COPYDATA, kReady, kReport}) {
            ChangeWindowMessageFilterEx(shown.m_hWnd, message, MSGFLT_ALLOW, nullptr);
        }
        setenv(kPeerWindow, std::to_string(reinterpret_cast<uintptr_t>(shown.m_hWnd)).c_str(), 1);
        // The peer runs its one test whatever shard of the tests this process runs.
        std::vector<std::pair<std::string, std::string>> shard;
        for (const char *name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"}) {
            if (const char *value = getenv(name)) shard.emplace_back(name, value);
            unsetenv(name);
        }
        const std::string line = "\"" + own_program() + "\" --gtest_filter=AfxRemotePeer.*";
        EXPECT_EQ(nt_start_process(line.c_str(), nullptr), 0);
        unsetenv(kPeerWindow);
        for (const auto &entry : shard) setenv(entry.first.c_str(), entry.second.c_str(), 1);
    });
    afxtest::on_message([&](const MSG &msg) {
        if (msg.message == kReady) {
            peer = reinterpret_cast<HWND>(msg.lParam);
            EXPECT_NE(peer, nullptr);
            char hello[] = "hello";
            COPYDATASTRUCT block{7, 5, hello};
            answered = ::SendMessage(peer, WM_COPYDATA, reinterpret_cast<WPARAM>(dialog.m_hWnd),
                                     reinterpret_cast<LPARAM>(&block));
            reply = dialog.received;
            reply_from = dialog.received_from;
            // A block that names a window of another process than its sender's is dropped,
            // as is a message the peer does not take and any posted block.
            foreign = ::SendMessage(peer, WM_COPYDATA, reinterpret_cast<WPARAM>(peer), reinterpret_cast<LPARAM>(&block));
            ::PostMessage(peer, kRefused, 0, 0);
            EXPECT_FALSE(::PostMessage(peer, WM_COPYDATA, reinterpret_cast<WPARAM>(dialog.m_hWnd),
                                       reinterpret_cast<LPARAM>(&block)));
            ::PostMessage(peer, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else if (msg.message == kReport) {
            refused_seen = msg.wParam;
            peer_blocks = msg.lParam;
            dialog.EndDialog(IDOK);
        }
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    afxtest::reset();
    EXPECT_EQ(answered, 57) << "the peer's answer to the send";
    EXPECT_EQ(reply, "pong") << "sent back while this process waited for its own send";
    EXPECT_EQ(reply_from, reinterpret_cast<WPARAM>(peer));
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(refused_seen, 0u);
    EXPECT_EQ(peer_blocks, 1);
}

}  // namespace
