// Full updates of automatic views against the view-server stand-in: the merge of the given
// load scopes with the server's, generation numbers, the automatic scope and its per-VOB
// scopes, and which objects count as changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "standin/journal.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_observer.h"
#include "viewclilib/view_ws_state.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_view_test.h"

namespace {

// A load-scope record: the automatic oid when automatic, the replica when per-VOB.
view_frz_load_scope_info_t scope(const std::string &pname, unsigned int generation = 0, uint32_t flags = 0,
                                 bool automatic = false, const tbs_uuid_t *replica = nullptr) {
    view_frz_load_scope_info_t record{};
    std::snprintf(record.scope, sizeof record.scope, "%s", pname.c_str());
    record.generation = generation;
    record.flags = flags;
    if (automatic || replica != nullptr) std::memcpy(&record.oid, &WS_AUTOMATIC_SCOPE_OID, sizeof record.oid);
    if (replica != nullptr) record.replica = *replica;
    return record;
}

// The notifications of an automatic update as lines: "scope <pathname>", "vob_begin",
// "vob_end", "end <pathname>".
struct Trace {
    ws_load_observer_t observer{};
    std::vector<std::string> lines;
    Trace() {
        observer.user_data = this;
        observer.load_scope_begin_auto = [](ws_load_observer_t *obs, const char *pname, const tbs_oid_t *,
                                            const tbs_oid_t *, uint32_t *) -> tbs_status_t {
            static_cast<Trace *>(obs->user_data)->lines.push_back(std::string("scope ") + pname);
            return TBS_ST_OK;
        };
        observer.vob_begin = [](ws_load_observer_t *obs, const tbs_uuid_t *, const tbs_oid_t *,
                                uint32_t *) -> tbs_status_t {
            static_cast<Trace *>(obs->user_data)->lines.push_back("vob_begin");
            return TBS_ST_OK;
        };
        observer.vob_end = [](ws_load_observer_t *obs, uint32_t *) -> tbs_status_t {
            static_cast<Trace *>(obs->user_data)->lines.push_back("vob_end");
            return TBS_ST_OK;
        };
        observer.load_obj_end = [](ws_load_observer_t *obs, const char *pname, const view_ws_wso_upd_info_t *,
                                   uint32_t *) -> tbs_status_t {
            static_cast<Trace *>(obs->user_data)->lines.push_back(std::string("end ") + pname);
            return TBS_ST_OK;
        };
    }
    std::vector<std::string> with(const std::string &prefix) const {
        std::vector<std::string> found;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                     [&](const std::string &line) { return line.rfind(prefix, 0) == 0; });
        return found;
    }
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class WsAutomatic : public WsVobViewTest {
protected:
    void SetUp() override {
        WsVobViewTest::SetUp();
        one_word_tag("/vob");
    }
    void TearDown() override {
        ws_free_handle(&handle_);
        WsVobViewTest::TearDown();
    }

    // An automatic view whose VOB holds the table's lines, with these load scopes on the
    // server before the update.
    void make_view(const std::string &lines, const std::vector<view_frz_load_scope_info_t> &server) {
        ws_free_handle(&handle_);
        const unsigned char last = next_view_++;
        view_ = tbs_uuid_t{{0x5d, 0x1a, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last}};
        control().set_personality("view.prop.14." + text_of(view_), "1");
        const std::string name = "auto" + std::to_string(last);
        handle_ = snapshot_view(view_, name, "<no-gpath>", lines, name);
        ASSERT_NE(handle_, nullptr);
        root_ = home(name);
        // No VOB server copies the data: it is read where the view server wrote it.
        ws_set_load_preferences(handle_, WS_LOAD_PREF_WSFILE_NFTP_XPORT, 1);
        for (const view_frz_load_scope_info_t &record : server) {
            ASSERT_EQ(set_scope(nullptr, record), TBS_ST_OK);
        }
        seeded_ = server.size();
    }
    // Records a load scope on the server as a client of another process would.
    tbs_status_t set_scope(const tbs_oid_t *oid, const view_frz_load_scope_info_t &record) {
        view_clnt_h_t *view = nullptr;
        tbs_status_t status = view_get_handle_by_uuid(&view_, "", "", 1, &view);
        if (status != TBS_ST_OK) return status;
        status = view_frz_set_load_scope(view, oid != nullptr ? oid : reinterpret_cast<const tbs_oid_t *>(&record.oid),
                                         record.scope, &record.replica, &record);
        view_free_handle(view);
        return status;
    }
    view_frz_load_scope_info_t per_vob(unsigned int generation, uint32_t flags) {
        return scope("vob", generation, flags, false, &replica().uuid);
    }
    std::uint32_t calls(u_int procedure) { return control().calls(VIEW_PROGRAM, procedure); }
    // A full update with the given scopes; the session's generation is value + 1.
    tbs_status_t update(const std::vector<view_frz_load_scope_info_t> &given, unsigned int value, Trace *trace,
                        uint32_t prefs = 0) {
        ws_set_load_preferences(handle_, prefs, 1);
        ws_set_load_observer(handle_, &trace->observer);
        const tbs_status_t status =
            ws_load_scopes_auto(handle_, given.data(), static_cast<unsigned int>(given.size()), value);
        ws_set_load_observer(handle_, nullptr);
        ws_set_load_preferences(handle_, prefs, 0);
        return status;
    }
    // The changes of the view's load scopes since it was made.
    std::vector<std::string> journal() {
        std::vector<std::string> lines = lines_of(standin::read_journal("view_server", "load_scope"));
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(seeded_, lines.size())));
        return lines;
    }
    bool in_view(const std::string &rel) { return std::filesystem::exists(root_ + "/" + rel); }

    tbs_uuid_t view_{};
    std::string root_;
    ws_h_t *handle_ = nullptr;
    std::size_t seeded_ = 0;
    static inline unsigned char next_view_ = 1;
};

// Ordinary scopes first, each stamped with the session's generation; the one loaded in this
// operation already is skipped and counts as success; the automatic scope comes last; the
// server's scope no longer given goes.
TEST_F(WsAutomatic, AFullUpdateMergesTheGivenScopesWithTheServers) {
    make_view("dir a\nfile a/f 10\ndir b\nfile b/g 20\ndir old\n",
              {scope("\\vob\\old", 1), scope("\\vob\\b", 5), scope("\\", 1, 0, true)});
    Trace trace;
    hvtest::Messages messages;
    ASSERT_EQ(update({scope("\\", 0, 0, true), scope("\\vob\\a"), scope("\\vob\\b")}, 4, &trace), TBS_ST_OK)
        << messages.err;
    EXPECT_EQ(trace.with("scope"), (std::vector<std::string>{"scope \\vob\\a", "scope \\"}));
    EXPECT_EQ(journal(), (std::vector<std::string>{"set \\vob\\a 0 0", "set \\vob\\a 5 0", "invalidate \\",
                                                   "set \\ 5 0", "remove \\vob\\old"}));
    EXPECT_TRUE(in_view("vob/a/f"));
    EXPECT_FALSE(in_view("vob/b/g"));
}

// Broken merge input is refused before anything reaches the server.
TEST_F(WsAutomatic, GivenScopesMustBeSortedUniqueAndHoldTheAutomaticScope) {
    make_view("dir a\n", {scope("\\", 1, 0, true)});
    const std::vector<std::vector<view_frz_load_scope_info_t>> cases = {
        {scope("\\", 0, 0, true), scope("\\vob\\b"), scope("\\vob\\a")},
        {scope("\\", 0, 0, true), scope("\\vob\\a"), scope("/vob/a")},
        {scope("\\vob\\a"), scope("\\vob\\b")},
    };
    for (const auto &given : cases) {
        SCOPED_TRACE(given.size());
        control().reset_calls();
        Trace trace;
        hvtest::Messages messages;
        EXPECT_EQ(update(given, 4, &trace), TBS_ST_INVALID_ARG);
        for (u_int procedure : {72u, 127u, 125u, 129u, 130u}) EXPECT_EQ(calls(procedure), 0u) << procedure;
        EXPECT_TRUE(trace.lines.empty());
    }
}

// A per-VOB scope under the automatic scope: held back by flag 0x1 unless forced; loaded
// between the VOB notifications and stamped; removed where an explicit rule names its VOB.
// Its directories come from the server's record of what is loaded, unless the server marks
// them read.
TEST_F(WsAutomatic, PerVobScopes) {
    struct Case {
        const char *name;
        uint32_t flags;
        uint32_t prefs;
        bool explicit_rule;
        const char *script;
        std::vector<std::string> scopes;
        std::vector<std::string> stamps;
        bool file_loaded;
    };
    const uint32_t update_auto = WS_LOAD_PREF_AUTOMATIC_UPDATE_AUTO_SCOPE;
    const uint32_t force = update_auto | WS_LOAD_PREF_AUTOMATIC_FORCE_UPDATE;
    const std::vector<Case> cases = {
        {"held", 0x1, update_auto, false, "", {"scope \\"}, {"set \\ 5 0"}, false},
        {"forced", 0x1, force, false, "", {"scope \\", "vob_begin", "vob_end"}, {"set vob 5 1", "set \\ 5 0"}, false},
        {"read live", 0, update_auto, false, "vob=0x4000", {"scope \\", "vob_begin", "vob_end"},
         {"set vob 5 0", "set \\ 5 0"}, true},
        {"explicit rule", 0, update_auto, true, "", {"scope \\vob", "scope \\"},
         {"set \\vob 5 0", "remove vob", "set \\ 5 0"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control().set_personality("view.ws_load_flags", c.script);
        std::vector<view_frz_load_scope_info_t> server = {scope("\\", 1, 0, true), per_vob(1, c.flags)};
        std::vector<view_frz_load_scope_info_t> given = {scope("\\", 0, 0, true)};
        if (c.explicit_rule) {
            server.push_back(scope("\\vob", 1));
            given.push_back(scope("\\vob"));
        }
        make_view("file f 10\n", server);
        Trace trace;
        hvtest::Messages messages;
        ASSERT_EQ(update(given, 4, &trace, c.prefs), TBS_ST_OK) << messages.err;
        std::vector<std::string> notified = trace.with("scope");
        for (const std::string &line : trace.with("vob_")) notified.push_back(line);
        EXPECT_EQ(notified, c.scopes);
        EXPECT_EQ(journal(), c.stamps);
        EXPECT_EQ(in_view("vob/f"), c.file_loaded);
    }
    control().set_personality("view.ws_load_flags", "");
}

// In an automatic view an object's end is notified only when it changed since its scope was
// loaded: a newer last-modified generation unless surgically updated, or the scope changed.
TEST_F(WsAutomatic, OnlyChangedObjectsAreReported) {
    struct Case {
        const char *name;
        unsigned int scope_generation;
        const char *script;
        std::vector<std::string> ends;
    };
    const std::vector<Case> cases = {
        {"unchanged", 5, "", {}},
        {"scope changed", 5, "vob\\a\\f=0x20000", {"end vob\\a\\f"}},
        {"newer", 3, "", {"end vob\\a\\f", "end vob\\a"}},
        {"surgically updated", 3, "vob\\a\\f=0x10000", {"end vob\\a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_view("dir a\nfile a/f 10\n", {scope("\\", 1, 0, true)});
        const std::vector<view_frz_load_scope_info_t> given = {scope("\\", 0, 0, true), scope("\\vob\\a")};
        Trace first;
        hvtest::Messages messages;
        ASSERT_EQ(update(given, 4, &first), TBS_ST_OK) << messages.err;
        // The scope as stamped, or as loaded in an earlier operation.
        ASSERT_EQ(set_scope(nullptr, scope("\\vob\\a", c.scope_generation)), TBS_ST_OK);
        control().set_personality("view.ws_load_flags", c.script);
        Trace second;
        ASSERT_EQ(update(given, 9, &second), TBS_ST_OK) << messages.err;
        control().set_personality("view.ws_load_flags", "");
        EXPECT_EQ(second.with("end"), c.ends);
    }
}

}  // namespace
