#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/afxtest.h"
#include "repltoolsapp.h"
#include "repltoolsui/repltoolsui.h"

namespace {

std::vector<std::string> names_of(const CStringArray &array) {
    std::vector<std::string> names;
    for (const CString &name : array) names.push_back(name.str());
    return names;
}

void set_command_line(const std::vector<const char *> &arguments) {
    std::vector<const char *> argv = {"repltoolsapp"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    AfxSetCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(ReplToolsAppCommandLine, FlagsTakeTheirValuesInOrder) {
    const struct {
        std::vector<const char *> arguments;
        std::vector<std::string> objects;
        uintptr_t requester;
        uintptr_t notify;
        UINT command;
        bool reqmaster, progress;
    } cases[] = {
        // A value after "objects" is an object and also the value of a pending flag.
        {{"/objects", "a", "/RFMWindow", "12"}, {"a", "12"}, 12, 0, 0, false, false},
        {{"-RFMPROGRESS", "/rfmwindow", "4097"}, {}, 4097, 0, 0, false, true},
        {{"/reqmaster", "/objects", "brtype:x@/v", "brtype:y@/v"}, {"brtype:x@/v", "brtype:y@/v"}, 0, 0, 0, true, false},
        // Pending flags take values in the order RFMWindow, window, windowmsg.
        {{"/windowmsg", "/window", "/RFMWindow", "9", "ff", "2a"}, {}, 9, 0xff, 0x2a, false, false},
        {{"/unknown", "plain", "/window", "1F"}, {}, 0, 0x1f, 0, false, false},
    };
    for (const auto &c : cases) {
        set_command_line(c.arguments);
        CRepltoolsappApp app;
        CReplToolsAppCommandLineInfo info;
        app.ParseCommandLine(info);
        const std::string label = c.arguments.front();
        EXPECT_EQ(names_of(info.m_object_names), c.objects) << label;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(info.m_requester), c.requester) << label;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(info.m_notify_window), c.notify) << label;
        EXPECT_EQ(info.m_notify_command, c.command) << label;
        EXPECT_EQ(info.m_reqmaster, c.reqmaster) << label;
        EXPECT_EQ(info.m_rfmprogress, c.progress) << label;
    }
}

TEST(ReplToolsAppCommandLine, AQuestionMarkShowsTheUsage) {
    afxtest::reset();
    set_command_line({"/?"});
    CRepltoolsappApp app;
    CReplToolsAppCommandLineInfo info;
    app.ParseCommandLine(info);
    ASSERT_EQ(afxtest::message_boxes().size(), 1u);
    EXPECT_EQ(afxtest::message_boxes()[0].text, "{ /reqmaster /objects <string> ... |\n /RFMProgress /RFMWindow <number> }");
}

// A notification window named on the command line gets WM_COMMAND (its identifier, 1) when
// the progress dialog ended with a result other than 0: here -1, as the requester is gone.
TEST(ReplToolsAppStart, NotifiesTheWindowOfTheCommandLineAtTheEnd) {
    afxtest::reset();
    AFX_MODULE_STATE state(repltoolsapp_resources());
    AFX_MANAGE_STATE(&state);
    CRepltoolsappApp app;
    // The notified window: a dialog of the library, ended by the notification.
    CReqMstDlg notified(CStringArray(), CStringArray(), CStringArray(), nullptr);
    WPARAM notified_with = 0;
    afxtest::push_modal([&](CDialog &shown) {
        AFX_MAINTAIN_STATE2 program(&state);
        char window[32];
        std::snprintf(window, sizeof window, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(shown.m_hWnd)));
        // A requester number of this process that names no window.
        const std::string gone = std::to_string((reinterpret_cast<uintptr_t>(shown.m_hWnd) | 0x1ff));
        set_command_line({"/RFMProgress", "/RFMWindow", gone.c_str(), "/window", window, "/windowmsg", "2a"});
        app.InitInstance();
        EXPECT_EQ(app.m_result, -1);
    });
    afxtest::on_message([&](const MSG &msg) {
        if (msg.message != WM_COMMAND) return;
        notified_with = msg.wParam;
        notified.EndDialog(0);
    });
    {
        AFX_MAINTAIN_STATE2 library(repltoolsui_module_state());
        EXPECT_EQ(notified.DoModal(), 0);
    }
    afxtest::reset();
    EXPECT_EQ(notified_with, MAKEWPARAM(0x2a, 1));
    EXPECT_EQ(app.m_pszAppName, "Farlink Tools");
}

}  // namespace
