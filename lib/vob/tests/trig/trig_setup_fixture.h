// The setups' fixture: the hello.c element of the mounted test VOB seen in the view "mine",
// trigger types running recorder copies, and the environment the setups leave.
#ifndef VOBSTORLIB_TESTS_TRIG_TRIG_SETUP_FIXTURE_H
#define VOBSTORLIB_TESTS_TRIG_TRIG_SETUP_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kssvclib/credutl.h"
#include "resolve/resolve_fixture.h"
#include "trig/trig_recorder.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map.h"
#include "vobstorlib/trig.h"

namespace trigtest {

// The value the environment holds for name, "(unset)" when none.
inline std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "(unset)";
}

// The event of the writes the trigger tests make: user "ann", no comment.
inline vob_event_info_t ann_event() {
    vob_event_info_t event{};
    event.area = STG_AREA_HEAP;
    event.time.tv_sec = 1'700'000'000;
    event.login_name = const_cast<char *>("ann");
    event.comment = const_cast<char *>("");
    return event;
}

// The names of the candidates a session keeps enabled.
inline std::vector<std::string> enabled(const trig_session_t *session) {
    std::vector<std::string> names;
    for (int i = 0; session != nullptr && i < session->trtype_count; ++i) {
        if (session->trtype_infos[i].kind != 0) names.emplace_back(session->trtype_names[i]);
    }
    return names;
}

// The hello.c element of the mounted test VOB, seen in the view "mine" (the current view) at
// <mount>\hello.c.
class TrigSetups : public vobtest::ResolvePaths {
protected:
    std::map<std::string, std::string> switches() const override { return {{"vobsvr.owner", "4242"}}; }
    void SetUp() override {
        ResolvePaths::SetUp();
        credutl_set_privileged_override(1);
        trigtest::readable_policies([this](auto call) { write(call); }, vobh_);
        recorders_.open(standins().home() + "/bin");
        serve(element_, "\\hello.c");
        vobtest::resolve_view.current_tag = "mine";
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object_), TBS_ST_OK);
        const char *mount = nullptr;
        ASSERT_EQ(map_get_mount_dir_pname(vobh_, 1, 1, &mount), TBS_ST_OK);
        mount_ = mount;
    }
    void TearDown() override {
        trig_end_session(&list_);
        ResolvePaths::TearDown();
    }

    // A trigger type running a recorder copy of its own name, attached to attach_to.
    tbs_dbid_t trigger(TriggerType type, tbs_dbid_t attach_to, int exit_status = 0) {
        type.program = recorders_.recorder(type.name, exit_status);
        return trigtest::make_trigger_type([this](auto call) { write(call); }, type, attach_to);
    }
    // The values one probe saw, each variable named without its prefix.
    static void expect_seen(const Recording &seen, const std::vector<std::pair<std::string, std::string>> &values) {
        ASSERT_TRUE(seen.ran);
        for (const auto &[name, value] : values) EXPECT_EQ(seen.variable("HELVANE_" + name), value) << name;
    }
    // The saved assignments of session.
    static std::vector<std::string> saved(const trig_session_t *session) {
        std::vector<std::string> texts;
        for (char **text = session->saved_evs; text != nullptr && *text != nullptr; ++text) texts.emplace_back(*text);
        return texts;
    }
    // Fires the pre-operation triggers of the list once: what each of names saw.
    std::map<std::string, Recording> fire(std::initializer_list<const char *> names,
                                          tbs_status_t expected = TBS_ST_OK) {
        for (const char *name : names) recorders_.forget(name);
        EXPECT_EQ(trig_fire_pre_triggers(vobh_, &list_), expected);
        std::map<std::string, Recording> seen;
        for (const char *name : names) seen[name] = recorders_.recording(name);
        return seen;
    }
    trigtest::Recording fire_pre(const std::string &name) {
        recorders_.forget(name);
        EXPECT_EQ(trig_fire_pre_triggers(vobh_, &list_), TBS_ST_OK);
        return recorders_.recording(name);
    }

    Recorders recorders_;
    tbs_dbid_t vob_object_ = 0;
    std::string mount_;
    trig_session_t *list_ = nullptr;
};

// TrigSetups with typed elements: hello.c of type text_file and the directory sub (of type
// directory, with its main branch and version 0) seen at <mount>\sub.
class TrigTyped : public TrigSetups {
protected:
    static constexpr int kWkDirectoryType = 5;
    static constexpr int kWkTextFileType = 8;

    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = TrigSetups::vob_options();
        options.type_records = true;
        return options;
    }
    void SetUp() override {
        TrigSetups::SetUp();
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkTextFileType, &text_file_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkDirectoryType, &directory_type_), TBS_ST_OK);
        sub_version_ = directory(&sub_);
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element_, text_file_); });
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, sub_, directory_type_); });
        ASSERT_EQ(map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        ASSERT_EQ(elem_get_main_branch(vobh_, sub_, &sub_main_), TBS_ST_OK);
        serve(sub_version_, "\\sub");
        serve(sub_, "\\sub");
        sub_pn_ = mount_ + "\\sub";
        hello_pn_ = mount_ + "\\hello.c";
    }

    tbs_dbid_t text_file_ = 0;
    tbs_dbid_t directory_type_ = 0;
    tbs_dbid_t sub_ = 0;
    tbs_dbid_t sub_main_ = 0;
    tbs_dbid_t sub_version_ = 0;
    std::string sub_pn_;
    std::string hello_pn_;
};

}  // namespace trigtest

#endif
