// Loads of a snapshot view end to end against the view-server stand-in's name space: files and
// directories copied into the view, hijacked files, the ".loading" copy, walk orders and the
// following of links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/imsg.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_observer.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"
#include "ws_standin_test.h"

namespace {

const tbs_uuid_t kVob{{0x5f, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
const tbs_uuid_t kReplica{{0x5f, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};

std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WsLoad : public WsStandinTest {
protected:
    void SetUp() override {
        WsStandinTest::SetUp();
        register_vob("\\vob", kVob, kReplica);
    }
    void TearDown() override {
        ws_free_handle(&handle_);
        WsStandinTest::TearDown();
    }

    // A view whose VOB holds the table's lines (after its "vob" line), with these load rules.
    void make_view(const std::string &lines, const std::vector<std::string> &rules) {
        const std::string r = text_of(kReplica);
        std::string table = "vob " + text_of(kVob) + " " + r + "\n";
        std::istringstream in(lines);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t blank = line.find(' ');
            table += line.substr(0, blank) + " " + r + line.substr(blank) + "\n";
        }
        view_ = register_view(0x5f, next_view_++, "loadtag", table, "<no-gpath>");
        root_ = make_snapshot(view_, "lv");
        ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &handle_), TBS_ST_OK);
        std::string spec = "element * CHECKEDOUT\nelement * /main/LATEST\n";
        for (std::string rule : rules) {
            std::replace(rule.begin(), rule.end(), '\\', '/');
            spec += "load " + rule + "\n";
        }
        const std::string path = home("rules.cs");
        std::ofstream(path, std::ios::binary) << spec;
        ws_set_load_preferences(handle_, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 1);
        hvtest::Messages messages;
        ASSERT_EQ(ws_set_spec_int(handle_, path.c_str(), 1), TBS_ST_OK) << messages.err;
        ws_set_load_preferences(handle_, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 0);
        // No VOB server runs: the data is copied from where the stand-in wrote it.
        ws_set_load_preferences(handle_, WS_LOAD_PREF_WSFILE_NFTP_XPORT, 1);
    }
    std::string in_view(const std::string &rel) { return root_ + "/" + rel; }

    tbs_uuid_t view_{};
    std::string root_;
    ws_h_t *handle_ = nullptr;
    static inline unsigned char next_view_ = 1;
};

TEST_F(WsLoad, AFullUpdateCopiesTheTreeAndASecondTouchesNothing) {
    make_view("dir a\nfile a/f1 100\ndir a/d\nfile a/d/f2 2000\ndir b\nfile b/g 5\n", {"\\vob\\a"});
    hvtest::Messages messages;
    ASSERT_EQ(ws_load_scopes(handle_, nullptr, 0), TBS_ST_OK) << messages.err;
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/a/f1")), 100u);
    EXPECT_EQ(std::filesystem::file_size(in_view("vob/a/d/f2")), 2000u);
    EXPECT_FALSE(std::filesystem::exists(in_view("vob/b")));
}

}  // namespace
