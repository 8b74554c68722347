// Trigger sessions of type writes: which trigger types of the VOB apply, and their actions
// run as programs, a pre-operation one able to veto.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "trig/trig_recorder.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/trig.h"

namespace {

constexpr vob_op_t kModifyType = 1;
constexpr vob_op_t kMktype = 5;
constexpr vob_op_t kMkpolicy = 123;
constexpr vob_op_t kMkrolemap = 125;
constexpr vob_op_t kRmrolemap = 126;
constexpr vob_op_t kModrolemap = 131;

// Each test writes a shell script that appends one line per run to a file. Trigger types run it
// with a label and an exit status, and tests read the lines back to see which actions ran and what
// they saw.
class TrigSession : public vobtest::VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        trigtest::readable_policies([this](auto call) { write(call); }, vobh_);
        // Both paths are in the standins home directory, so each test has its own script and
        // record file.
        script_ = standins().home() + "/record.sh";
        fired_ = standins().home() + "/fired";
        // Records its first argument and trigger variables, and exits with its second.
        std::ofstream(script_) << "#!/bin/sh\nprintf '%s %s %s %s%s %s\\n' \"$1\" \"$HELVANE_OP_KIND\" "
                                  "\"$HELVANE_MTYPE\" \"$HELVANE_POLICY\" \"$HELVANE_ROLEMAP\" \"$HELVANE_TRTYPE_KIND\" >> "
                               << fired_ << "\nexit $2\n";
        // Executable, so an action can start the script as a program directly, through its #!
        // line.
        chmod(script_.c_str(), 0755);
    }
    template <class Call>
    void write(Call call) {
        // An ASSERT inside the lambda only leaves the lambda. The wrapper turns that fatal failure
        // into a return from write as well.
        ASSERT_NO_FATAL_FAILURE(in_database(replica(), [&](db_db_h_t dbh) { ASSERT_EQ(call(dbh), DB_OK); }));
    }
    tbs_dbid_t create(vob_mtype_t mtype, const char *name) {
        tbs_dbid_t made = 0;
        // made stays 0 if the write fails.
        write([&](db_db_h_t dbh) { return db_obj_create(dbh, nullptr, mtype, name, 0, 0, nullptr, &made); });
        return made;
    }
    // A type trigger type attached to the VOB object: kind 1 pre, 2 post; its action runs the
    // script with label and exit_status; restricted to mtype when not 0.
    void trigger_type(const char *name, uint32_t kind, vob_op_t op, const std::string &label, int exit_status,
                      vob_mtype_t mtype = 0) {
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        std::vector<vob_trtype_restriction_t> restrictions;
        // A restriction of {mtype, 0} covers every object of that meta type.
        if (mtype != 0) restrictions.push_back({mtype, 0});
        // The action is the script path followed by the label and the exit status, e.g.
        // ".../record.sh veto 3".
        trigtest::make_trigger_type([this](auto call) { write(call); },
                                    {name, kind, 1, {op}, restrictions,
                                     script_ + " " + label + " " + std::to_string(exit_status)},
                                    vob_object);
    }
    // A missing record file gives no lines, since the stream fails and getline stops at once.
    std::vector<std::string> fired() const {
        std::ifstream in(fired_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string script_;
    std::string fired_;
};

TEST_F(TrigSession, WithoutTriggerTypesNoSessionIsMade) {
    // Starting from a non-null value shows the setup itself writes null when nothing applies.
    trig_session_t *session = reinterpret_cast<trig_session_t *>(1);
    ASSERT_EQ(trig_mktype(vobh_, "r1", VOB_MTYPE_ROLEMAP, nullptr, nullptr, &session), TBS_ST_OK);
    EXPECT_EQ(session, nullptr);
    // Firing and ending with a null session are accepted and do nothing.
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &session), TBS_ST_OK);
    EXPECT_EQ(trig_fire_post_triggers(vobh_, &session, 0), TBS_ST_OK);
    trig_end_session(&session);
}

// A trigger type applies when its operations hold the operation (or any change of a type)
// and its restriction, if any, names the meta type.
TEST_F(TrigSession, OnlyTriggerTypesOfTheOperationAndMetaTypeApply) {
    trigger_type("on_policies", 1, kMkpolicy, "policies", 0, VOB_MTYPE_POLICY);
    trigger_type("on_removal", 1, kRmrolemap, "removal", 0, VOB_MTYPE_ROLEMAP);
    trigger_type("on_label_types", 1, kModifyType, "labels", 0, VOB_MTYPE_LABEL_TYPE);
    const tbs_dbid_t rolemap = create(VOB_MTYPE_ROLEMAP, "r1");
    struct Case {
        const char *what;
        bool removal;
        vob_mtype_t mtype;
        const char *label;  // of the action that runs, null: no session
    };
    // A role map has no trigger type for creation, so its case expects no session. Removing it
    // matches on_removal through kRmrolemap.
    for (const Case &test : {Case{"make role map", false, VOB_MTYPE_ROLEMAP, nullptr},
                             Case{"make policy", false, VOB_MTYPE_POLICY, "policies"},
                             Case{"remove role map", true, VOB_MTYPE_ROLEMAP, "removal"}}) {
        // Each case starts without a record file, so its lines come only from its own firing.
        std::remove(fired_.c_str());
        trig_session_t *session = nullptr;
        const tbs_status_t status =
            test.removal ? trig_rmtype(vobh_, rolemap, 0, nullptr, nullptr, &session)
                         : trig_mktype(vobh_, "new", test.mtype, nullptr, nullptr, &session);
        ASSERT_EQ(status, TBS_ST_OK) << test.what;
        EXPECT_EQ(session != nullptr, test.label != nullptr) << test.what;
        // Fired even when no session was made, which must still return OK.
        EXPECT_EQ(trig_fire_pre_triggers(vobh_, &session), TBS_ST_OK) << test.what;
        const std::vector<std::string> lines = fired();
        if (test.label == nullptr) {
            EXPECT_TRUE(lines.empty()) << test.what;
        } else {
            ASSERT_EQ(lines.size(), 1u) << test.what;
            // The first word of the line is the label argument, naming which action ran.
            EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')), test.label);
        }
        trig_end_session(&session);
        // Ending the session sets the caller's pointer to null.
        EXPECT_EQ(session, nullptr);
    }
}

// The variables of the operation replace those the process had.
TEST_F(TrigSession, AFailingPreOperationActionVetoes) {
    // Exit status 3 makes this pre-operation action fail and so veto the operation.
    trigger_type("no_rolemaps", 1, kMkrolemap, "veto", 3, VOB_MTYPE_ROLEMAP);
    setenv("HELVANE_OP_KIND", "stale", 1);
    trig_session_t *session = nullptr;
    ASSERT_EQ(trig_mktype(vobh_, "r1", VOB_MTYPE_ROLEMAP, nullptr, nullptr, &session), TBS_ST_OK);
    ASSERT_NE(session, nullptr);
    hvtest::Messages messages;
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &session), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Trigger \"no_rolemaps\" has refused to let mkrolemap proceed."), std::string::npos)
        << messages.err;
    ASSERT_EQ(fired().size(), 1u);
    // $HELVANE_POLICY is empty here and is printed right before $HELVANE_ROLEMAP, so "r1" follows
    // "rolemap " directly. HELVANE_OP_KIND reads "mkrolemap", not the "stale" value set above.
    EXPECT_EQ(fired()[0], "veto mkrolemap rolemap r1 pre-operation");
    // Removed so later tests in this process do not start with it.
    unsetenv("HELVANE_OP_KIND");
    trig_end_session(&session);
}

// The action is a program with arguments, never a shell command line.
TEST_F(TrigSession, AnActionIsRunWithoutAShell) {
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    // The action text contains a ";" and a second command; only /bin/echo may run, with the rest
    // as its arguments.
    trigtest::make_trigger_type([this](auto call) { write(call); },
                                {"shell_words", 1, 1, {kMktype}, {{VOB_MTYPE_LABEL_TYPE, 0}},
                                 "/bin/echo hello;touch " + standins().home() + "/injected"},
                                vob_object);
    trig_session_t *session = nullptr;
    ASSERT_EQ(trig_mktype(vobh_, "l", VOB_MTYPE_LABEL_TYPE, nullptr, nullptr, &session), TBS_ST_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &session), TBS_ST_OK);
    struct stat status {};
    // stat fails because the file was never made, showing no shell ran the text after ";".
    EXPECT_NE(stat((standins().home() + "/injected").c_str(), &status), 0);
    trig_end_session(&session);
}

// A role map's change is operation 131; every post-operation action runs, and a failing
// one makes the result 1001.
TEST_F(TrigSession, PostOperationActionsAllRunAfterAChange) {
    // after_modrolemap exits with 1 and also_after with 0. Both run, and the first one's failure
    // decides the result.
    trigger_type("after_modrolemap", 2, kModrolemap, "after", 1, VOB_MTYPE_ROLEMAP);
    trigger_type("also_after", 2, kModrolemap, "also", 0, VOB_MTYPE_ROLEMAP);
    const tbs_dbid_t rolemap = create(VOB_MTYPE_ROLEMAP, "r1");
    trig_session_t *session = nullptr;
    // A type change on a role map gives the operation kModrolemap, which both trigger types list.
    ASSERT_EQ(trig_modtype(vobh_, rolemap, nullptr, nullptr, &session), TBS_ST_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(trig_fire_pre_triggers(vobh_, &session), TBS_ST_OK);
    EXPECT_TRUE(fired().empty()) << "no pre-operation trigger type";
    hvtest::Messages messages;
    EXPECT_EQ(trig_fire_post_triggers(vobh_, &session, rolemap), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Trigger script for \"after_modrolemap\" returned failed exit status"),
              std::string::npos)
        << messages.err;
    ASSERT_EQ(fired().size(), 2u);
    for (const std::string &line : fired()) {
        // "modrolemap rolemap" is 10 + 1 + 7 = 18 characters: the operation kind and the meta type
        // after the label.
        EXPECT_EQ(line.substr(line.find(' ') + 1, 18), "modrolemap rolemap") << line;
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "post-operation") << line;
    }
    trig_end_session(&session);
}

}  // namespace
