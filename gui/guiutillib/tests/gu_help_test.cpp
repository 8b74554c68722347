/*
 * Tests the help helpers of guiutillib from a fresh home. Each test fakes the machine registry
 * with a winreg/HKLM file whose ProductHome entry points at a product folder. In that folder, a
 * recorder script stands in for the help-start script and appends its argument count and arguments
 * to a runs file. The help override variable, the cached help root and the browse mode are
 * process-wide. SetUp and TearDown therefore reset all three, so no test sees another's root or
 * mode.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "guiutillib/gu.h"
#include "hvtest/fresh_home.h"
#include "mfc/afxtest.h"

namespace {

using ::testing::HasSubstr;

constexpr const char *kTopicFolder = "\\com.ostrel.helvane.help.desktop.win.doc\\topics\\";

class HelpTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        afxtest::reset();
        // The override, once set, wins over every root, so a leftover value would redirect every
        // later test.
        unsetenv("OSTRELHELPOVERRIDE");
        // A null root clears the cached root; the next lookup asks the registry again.
        gu_set_help_root(nullptr);
        gu_set_browse_mode(0);
        product_ = path("product");
        // The help code reads the product root from this ProductHome entry. product_ is the folder
        // the recorder script goes under.
        write_file("winreg/HKLM", "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion\\ProductHome=" + product_ + "\n");
    }
    void TearDown() override {
        unsetenv("OSTRELHELPOVERRIDE");
        gu_set_help_root(nullptr);
        FreshHome::TearDown();
    }

    // The recorder script: appends one line per run with its argument count and arguments.
    void install_script(int status = 0) {
        // The script sits in the topics folder below product/doc, the same folder kTopicFolder
        // names with backslashes.
        const std::string script = "product/doc/com.ostrel.helvane.help.desktop.win.doc/topics/help_start.topic.sh";
        write_file(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$*\" >> \"" + path("runs") + "\"\nexit " +
                               std::to_string(status) + "\n");
        // The script must be executable for gu_help to start it.
        chmod(path(script).c_str(), 0700);
    }
    std::string runs() const { return read_file("runs"); }

    std::string product_;
};

TEST_F(HelpTest, TheOverrideReplacesEveryDirectory) {
    setenv("OSTRELHELPOVERRIDE", "/x", 1);
    EXPECT_STREQ(gu_get_dir("doc\\"), "/x");
    EXPECT_STREQ(gu_get_dir("bin\\"), "/x");
    // The applet name is appended directly, with no separator, so "/x" plus "t" gives "/xt".
    EXPECT_STREQ(gu_get_applet_help_dir("t"), "/xt");
    setenv("OSTRELHELPOVERRIDE", std::string(2000, 'o').c_str(), 1);
    // A 2000-character override comes back cut to 1039 characters, so the returned directory stays
    // bounded.
    EXPECT_EQ(std::strlen(gu_get_dir("doc\\")), 1039u);
}

TEST_F(HelpTest, TheRootGetsItsBackslash) {
    gu_set_help_root("/opt/hv");
    EXPECT_STREQ(gu_get_help_root(), "/opt/hv\\");
    EXPECT_STREQ(gu_get_help_root_stdcall(), "/opt/hv\\");
    gu_set_help_root("C:\\hv\\");
    EXPECT_STREQ(gu_get_help_root(), "C:\\hv\\");
    // With a root set, directories are the root followed by the subdirectory, and applet help goes
    // below doc\help\.
    EXPECT_STREQ(gu_get_dir("doc\\"), "C:\\hv\\doc\\");
    EXPECT_STREQ(gu_get_applet_help_dir("x.htm"), "C:\\hv\\doc\\help\\x.htm");
    // A root of 1039 characters leaves no room for the added backslash. The call is refused and
    // the earlier root stays.
    gu_set_help_root(std::string(1039, 'r').c_str());  // no room for the backslash
    EXPECT_STREQ(gu_get_help_root(), "C:\\hv\\");
}

// An empty root is not cached, so the registry is read again on the next call. A found root is
// kept even after the registry changes.
TEST_F(HelpTest, TheRootIsReadLazilyAndAskedAgainWhileUnset) {
    write_file("winreg/HKLM", "");
    EXPECT_STREQ(gu_get_help_root(), "");
    EXPECT_STREQ(gu_get_dir("doc\\"), "doc\\");
    write_file("winreg/HKLM", "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion\\ProductHome=/opt/p\n");
    EXPECT_STREQ(gu_get_help_root(), "/opt/p\\");
    write_file("winreg/HKLM", "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion\\ProductHome=/opt/changed\n");
    EXPECT_STREQ(gu_get_help_root(), "/opt/p\\");
}

TEST_F(HelpTest, KindsPassTheTopicFolderAndTopicAsOneArgument) {
    install_script();
    const struct {
        const char *topic;
        int kind;
        std::string argument;
    } cases[] = {
        {"fk_gui/chgmst.htm", GU_HELP_TOPIC, std::string(kTopicFolder) + "fk_gui/chgmst.htm"},
        {"fk_gui", GU_HELP_TOPIC_DIR, std::string(kTopicFolder) + "fk_gui\\default_topic.htm"},
        {"ignored", GU_HELP_CONTENTS, ""},
        {nullptr, GU_HELP_CONTENTS, ""},
    };
    std::string expected;
    for (const auto &c : cases) {
        // Every kind gives the script exactly one argument. The recorder writes "1|" before it,
        // even when the argument is empty, as for contents with or without a topic.
        EXPECT_EQ(gu_help(nullptr, c.topic, c.kind, 0), 1) << c.kind;
        expected += "1|" + c.argument + "\n";
    }
    EXPECT_EQ(runs(), expected);
    EXPECT_TRUE(afxtest::message_boxes().empty());
}

TEST_F(HelpTest, BrowseModeTurnsSlashesIntoBackslashes) {
    install_script();
    EXPECT_EQ(gu_set_browse_mode(1), 1);
    // In browse mode, "fk_gui/reqmst.htm" reaches the script as "fk_gui\reqmst.htm".
    EXPECT_EQ(gu_help_stdcall(nullptr, "fk_gui/reqmst.htm", GU_HELP_TOPIC, 0), 1);
    EXPECT_EQ(runs(), "1|" + std::string(kTopicFolder) + "fk_gui\\reqmst.htm\n");
}

TEST_F(HelpTest, TheOverrideDirectoryHoldsTheScript) {
    // With the override pointing at product/doc, the script is still found and gets the same
    // argument as through the registry.
    setenv("OSTRELHELPOVERRIDE", (product_ + "/doc").c_str(), 1);
    install_script();
    EXPECT_EQ(gu_help(nullptr, "a.htm", GU_HELP_TOPIC, 0), 1);
    EXPECT_EQ(runs(), "1|" + std::string(kTopicFolder) + "a.htm\n");
}

TEST_F(HelpTest, AnUnsupportedKindShowsText11) {
    install_script();
    // Kind 2 is none of the supported kinds. It returns 0, shows an error box on the desktop
    // window and starts nothing.
    EXPECT_EQ(gu_help(nullptr, "t", 2, 0), 0);
    ASSERT_EQ(afxtest::message_boxes().size(), 1u);
    const auto &box = afxtest::message_boxes()[0];
    EXPECT_THAT(box.text, HasSubstr("Unsupported gu_help command: 2"));
    EXPECT_EQ(box.title, "Online Help");
    EXPECT_EQ(box.icon, MB_ICONERROR);
    EXPECT_EQ(box.buttons, MB_OK);
    EXPECT_EQ(box.owner, GetDesktopWindow());
    // The text of the last error box is kept and returned by gu_last_error_text.
    EXPECT_EQ(std::string(gu_last_error_text()), box.text);
    EXPECT_EQ(runs(), "");
}

TEST_F(HelpTest, AMissingScriptShowsText14WithTheSystemsText) {
    EXPECT_EQ(gu_help(nullptr, "t.htm", GU_HELP_TOPIC, 0), 0);
    ASSERT_EQ(afxtest::message_boxes().size(), 1u);
    // When the script is missing, the box adds the system's text for ENOENT after the fixed
    // message.
    EXPECT_THAT(afxtest::message_boxes()[0].text,
                HasSubstr(std::string("Unable to start Corvane Eclipse Help System\n ") + std::strerror(ENOENT)));
}

TEST_F(HelpTest, AFailingScriptShowsText13WithItsStatus) {
    install_script(3);
    EXPECT_EQ(gu_help(nullptr, "t.htm", GU_HELP_TOPIC, 0), 0);
    ASSERT_EQ(afxtest::message_boxes().size(), 1u);
    // The exit status 3 of the recorder comes back in the message.
    EXPECT_THAT(afxtest::message_boxes()[0].text, HasSubstr("Unable to start Web browser: Return status = 3"));
}

TEST_F(HelpTest, UnsafeTopicsStartNothing) {
    install_script();
    const char *topics[] = {"a\"&touch x", "a|b", "$(touch x)", "a b", "a;b", "../x.htm", "a/../../b", "a\\..\\b",
                            "..", "a\nb"};
    // The working directory becomes the home for the loop, so a topic that ran "touch x" would
    // leave the file that the check after the loop looks for.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(home_);
    for (const char *topic : topics) {
        for (int mode : {0, 1}) {
            gu_set_browse_mode(mode);
            for (int kind : {GU_HELP_TOPIC, GU_HELP_TOPIC_DIR}) {
                EXPECT_EQ(gu_help(nullptr, topic, kind, 0), 0) << topic;
            }
        }
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(runs(), "");
    EXPECT_FALSE(std::filesystem::exists(path("x")));
    // Each topic is tried in 2 browse modes with 2 kinds, so 10 topics give 40 boxes.
    ASSERT_EQ(afxtest::message_boxes().size(), std::size(topics) * 4);
    for (const auto &box : afxtest::message_boxes()) {
        EXPECT_THAT(box.text, HasSubstr("Unable to access Help Topic"));
        EXPECT_EQ(box.title, "Online Help");
    }
    // Dots inside a name, dashes and underscores are accepted, so the refusal does not fall on
    // every "..".
    EXPECT_EQ(gu_help(nullptr, "a..b/c-d_e.1.htm", GU_HELP_TOPIC, 0), 1);
}

TEST_F(HelpTest, TheKeptErrorTextIsCut) {
    gu_help(nullptr, "t", 3, 0);  // installs the keeper
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s", std::string(3000, 'e').c_str());
    // A 3000-character error kept by the keeper is cut to 1039 characters.
    EXPECT_EQ(std::strlen(gu_last_error_text()), 1039u);
}

TEST(GuCatalog, SixteenTextsUnderGuLib) {
    // The catalog holds 16 texts. The last message number is 16, as checked through numbers[15].
    const imsg_msg_table_t *catalog = _gu_gu_msg_table_adr();
    EXPECT_STREQ(catalog->library, "gu_lib");
    EXPECT_STREQ(catalog->module, "gu");
    EXPECT_EQ(catalog->facility, 3);
    ASSERT_EQ(catalog->count, 16);
    EXPECT_STREQ(catalog->texts[GU_MSG_UNSUPPORTED_COMMAND], "Unsupported gu_help command: %d\n");
    EXPECT_STREQ(catalog->texts[GU_MSG_BROWSER_STATUS], "Unable to start Web browser: Return status = %d\n");
    EXPECT_STREQ(catalog->texts[GU_MSG_HELP_SYSTEM], "Unable to start Corvane Eclipse Help System\n %s");
    EXPECT_STREQ(catalog->texts[GU_MSG_TOPIC_REFUSED], "Unable to access Help Topic");
    EXPECT_EQ(catalog->numbers[15], 16);
    testing::internal::CaptureStdout();
    guiutillib_print_verid();
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::StartsWith("guiutillib                        "));
}

}  // namespace

namespace {

// The shipped help-start script opens the page below the documentation folder.
TEST_F(HelpTest, TheShippedScriptOpensThePageThroughXdgOpen) {
    const std::string topics = "product/doc/com.ostrel.helvane.help.desktop.win.doc/topics";
    std::filesystem::create_directories(path(topics));
    std::filesystem::copy_file(GUIUTILLIB_SOURCE_DIR "/doc/help_start.topic.sh", path(topics + "/help_start.topic.sh"));
    // A recorder in place of xdg-open; the script starts it in the background.
    // It writes into a pipe that the test reads: the read waits for it, whenever it runs.
    ASSERT_EQ(mkfifo(path("opened").c_str(), 0600), 0);
    // The recorder writes its first argument into the pipe. The read below waits until it has run.
    write_file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" + path("opened") + "\"\n");
    chmod(path("bin/xdg-open").c_str(), 0700);
    const std::string saved_path = std::getenv("PATH");
    // The bin folder goes first on PATH so the script finds the recorder before any installed
    // xdg-open. PATH is restored before any assertion can end the test.
    setenv("PATH", (path("bin") + ":" + saved_path).c_str(), 1);
    const int started = gu_help(nullptr, "fk_gui/chgmst.htm", GU_HELP_TOPIC, 0);
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_EQ(started, 1);  // else nobody would write into the pipe
    const std::string doc = std::filesystem::canonical(path("product/doc")).string();
    // The expected text is the canonical documentation folder, then the doubled slash and the
    // topic path as the script passes them on.
    EXPECT_EQ(read_file("opened"), doc + "//com.ostrel.helvane.help.desktop.win.doc/topics/fk_gui/chgmst.htm\n");
}

}  // namespace
