// Snapshot views over the view-server stand-in's name space: a view whose VOB "\\vob" holds a
// table's objects, with its load rules set, and an observer that records its notifications.
#ifndef VIEWCLILIB_TESTS_WS_LOAD_FIXTURE_H
#define VIEWCLILIB_TESTS_WS_LOAD_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_observer.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"
#include "ws_standin_test.h"

// kVob is the id under which SetUp registers "\\vob", with kReplica as its replica. make_view
// writes the text form of both into the view's table.
inline const tbs_uuid_t kVob{{0x5f, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
inline const tbs_uuid_t kReplica{{0x5f, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};

inline std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The observer's notifications as lines: "begin <pathname>", "adding <pathname>", "end
// <pathname> <name state>", "dir <pathname>", "unvisited <leaf> <action>".
struct Trace {
    // Value-initialised, so every callback that the constructor does not set stays null.
    ws_load_observer_t observer{};
    std::vector<std::string> lines;
    Trace() {
        // user_data points back at this Trace. Keep a Trace where it was built: a copy's observer
        // would still hold the original's address and write to its lines.
        observer.user_data = this;
        // The lambdas capture nothing, so they convert to the observer's plain function pointers
        // and find their Trace through user_data instead.
        observer.load_obj_begin = [](ws_load_observer_t *obs, const char *pname, uint32_t *) -> tbs_status_t {
            static_cast<Trace *>(obs->user_data)->lines.push_back(std::string("begin ") + pname);
            return TBS_ST_OK;
        };
        observer.load_obj_adding_wso = [](ws_load_observer_t *obs, const char *pname, const view_ws_wso_upd_info_t *,
                                          uint32_t *) -> tbs_status_t {
            static_cast<Trace *>(obs->user_data)->lines.push_back(std::string("adding ") + pname);
            return TBS_ST_OK;
        };
        observer.load_obj_end = [](ws_load_observer_t *obs, const char *pname, const view_ws_wso_upd_info_t *upd,
                                   uint32_t *) -> tbs_status_t {
            // The name state is written as a number. For example, a hijacked file in HijackedFiles
            // ends as "end vob\a\f 6".
            static_cast<Trace *>(obs->user_data)->lines.push_back(std::string("end ") + pname + " " +
                                                                 std::to_string(upd->name_state));
            return TBS_ST_OK;
        };
        observer.load_dir_ents_begin = [](ws_load_observer_t *obs, const char *pname, uint32_t *) -> tbs_status_t {
            static_cast<Trace *>(obs->user_data)->lines.push_back(std::string("dir ") + pname);
            return TBS_ST_OK;
        };
        observer.unvisited_wso = [](ws_load_observer_t *obs, const ws_unvisited_wso_t *record,
                                    uint32_t *) -> tbs_status_t {
            // remove_action is written as a number after the leaf, giving lines such as "unvisited
            // d 2".
            static_cast<Trace *>(obs->user_data)->lines.push_back(std::string("unvisited ") + record->leaf + " " +
                                                                 std::to_string(record->remove_action));
            return TBS_ST_OK;
        };
    }
    // The lines that start with prefix, in the order they were recorded. For example,
    // with("unvisited") keeps "unvisited f 0" and drops "end vob\d 0".
    std::vector<std::string> with(const std::string &prefix) const {
        std::vector<std::string> found;
        for (const std::string &line : lines) {
            // rfind(prefix, 0) can only match at position 0, so it is a starts-with test.
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }
};

class WsLoad : public WsStandinTest {
protected:
    // "\\vob" is registered before any test calls make_view, which builds its table on kVob and
    // kReplica.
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
        // Each table line becomes "<kind> <replica> <rest>". For example, "file a/f1 100" turns
        // into "file " + r + " a/f1 100". Every line needs a blank: with none, find gives npos and
        // line.substr(npos) throws std::out_of_range.
        const std::string r = text_of(kReplica);
        std::string table = "vob " + text_of(kVob) + " " + r + "\n";
        std::istringstream in(lines);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t blank = line.find(' ');
            table += line.substr(0, blank) + " " + r + line.substr(blank) + "\n";
        }
        // next_view_ is shared by all tests and steps once per view, so each view made in the
        // process gets its own id byte. Being an unsigned char, it wraps after 255.
        view_ = register_view(0x5f, next_view_++, "loadtag", table, "<no-gpath>");
        root_ = make_snapshot(view_, "lv");
        ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &handle_), TBS_ST_OK);
        // After the two element rules comes one "load" rule per entry, with backslashes turned
        // into slashes. For example, "\\vob\\a" becomes "load /vob/a".
        std::string spec = "element * CHECKEDOUT\nelement * /main/LATEST\n";
        for (std::string rule : rules) {
            std::replace(rule.begin(), rule.end(), '\\', '/');
            spec += "load " + rule + "\n";
        }
        const std::string path = home("rules.cs");
        std::ofstream(path, std::ios::binary) << spec;
        // The flag is on only around ws_set_spec_int and off again afterwards. Loading is left to
        // update() or ws_load_scopes, the same bracket the tests use when they change rules.
        ws_set_load_preferences(handle_, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 1);
        hvtest::Messages messages;
        // messages collects the error output, shown when the assertion fails.
        ASSERT_EQ(ws_set_spec_int(handle_, path.c_str(), 1), TBS_ST_OK) << messages.err;
        ws_set_load_preferences(handle_, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 0);
        // No VOB server runs: the data is copied from where the stand-in wrote it.
        ws_set_load_preferences(handle_, WS_LOAD_PREF_WSFILE_NFTP_XPORT, 1);
    }
    // rel uses forward slashes, as in "vob/a/f1".
    std::string in_view(const std::string &rel) { return root_ + "/" + rel; }
    // The stand-in's cleartext of the table's n-th object (the VOB root is 1).
    std::string cleartext(int id) { return home("view_server/vobstore/" + text_of(kReplica) + "/" + std::to_string(id)); }
    // The trace's observer is installed for this one ws_load_scopes call over every scope
    // (nullptr, 0) and removed afterwards. A Trace that dies after the call is therefore never
    // called back.
    tbs_status_t update(Trace *trace = nullptr) {
        ws_set_load_observer(handle_, trace != nullptr ? &trace->observer : nullptr);
        const tbs_status_t status = ws_load_scopes(handle_, nullptr, 0);
        ws_set_load_observer(handle_, nullptr);
        return status;
    }
    // Makes a loaded file writable and changes its data (same size).
    void hijack(const std::string &rel, const std::string &data) {
        // Owner write is added first so that ofstream can open the loaded file.
        std::filesystem::permissions(in_view(rel), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        std::ofstream(in_view(rel), std::ios::binary) << data;
        // The time is moved 5 s past its current value, so it differs from the one the load gave
        // the file even when the write lands within the same clock tick.
        const auto time = std::filesystem::last_write_time(in_view(rel));
        std::filesystem::last_write_time(in_view(rel), time + std::chrono::seconds(5));
    }

    tbs_uuid_t view_{};
    std::string root_;
    // Stays null until make_view's ws_get_handle succeeds.
    ws_h_t *handle_ = nullptr;
    static inline unsigned char next_view_ = 1;
};

#endif
