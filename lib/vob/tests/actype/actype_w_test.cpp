// Activity-type writes: the predefined types of a new VOB with their process definitions, the
// checks of a stored definition, naming templates and sequences, what a replicated VOB logs and
// refuses, the removal of a type with its activities, and the sessions of the public create.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_process_model_procs.h"
#include "elem/elem_write_fixture.h"
#include "event_comments.h"
#include "hvtest/messages.h"
#include "oplog/received_entry.h"
#include "replica/replica_write_fixture.h"
#include "trig/trig_recorder.h"
#include "actype/actype_w.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_resolve_sel.h"
#include "vobstorlib/vob_type.h"

namespace {

using ::testing::HasSubstr;

// Procedure number of the stored write of an information record, counted with
// control().calls(DB_PROGRAM, ...) to see whether a checked definition reached the database.
constexpr u_int kSetInfo = 244;
// Well-known slot of the root directory element, whose main-branch version 0 holds every element
// made by these tests.
constexpr int kWkRootDirectory = 2;
// Well-known slot used as the element type of process-definition elements and of the "pdir"
// directory element.
constexpr int kWkProcessDefType = 53;

// The element-write VOB of kind 2 with its root directory's main branch and version 0, a type
// manager for process-definition elements, and recorder programs for trigger probes.
class ActypeWrites : public elemtest::ElemWriteTest {
protected:
    // area_ is made when the fixture is constructed and released only here, so every record read
    // through info() stays valid for the whole test.
    ~ActypeWrites() override { stg_delete_area(area_); }
    // Subclasses override this and replicated() to choose the VOB built by vob_options(): kind 1
    // for the process-VOB fixture, replication for the replicated one.
    virtual int vob_kind() const { return 2; }
    virtual bool replicated() const { return false; }
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ElemWriteTest::vob_options();
        options.vob_type = vob_kind();
        options.replicated = replicated();
        // The root directory needs a version 0 on its main branch, since root_version() reads it
        // and elements are entered there.
        options.root_version = true;
        return options;
    }
    void SetUp() override {
        ElemWriteTest::SetUp();
        // A manager directory under the product tree whose "run" link points at HV_TYPEMGR_PATH,
        // so versions of process-definition elements can be created.
        const std::string manager = product_ + "/mgrs/binary_delta";
        std::filesystem::create_directories(manager);
        std::filesystem::create_symlink(HV_TYPEMGR_PATH, manager + "/run");
        // Recorder programs go under the home bin directory, where trigger types made by a test
        // can name them as actions.
        recorders_.open(standins().home() + "/bin");
    }
    void TearDown() override {
        imsg_reset_trace();
        ElemWriteTest::TearDown();
    }

    // Version 0 of the root directory's main branch; each lookup of "processes" and each created
    // element goes through it.
    tbs_dbid_t root_version() {
        tbs_dbid_t branch = 0;
        tbs_dbid_t version = 0;
        EXPECT_EQ(elem_get_main_branch(vobh_, wk(kWkRootDirectory), &branch), TBS_ST_OK);
        EXPECT_EQ(branch_get_ver(vobh_, branch, 0, &version), TBS_ST_OK);
        return version;
    }
    // A process-definition element under the root directory with versions 0 to last.
    Element process_element(const char *name, int last) {
        // Versions are added until versions holds last + 1 entries, so versions[i] is version i;
        // with last 1 the element gets versions 0 and 1.
        Element made = created_element(kWkProcessDefType, root_version(), name, 0444);
        while (static_cast<int>(made.versions.size()) <= last) add_version(made);
        return made;
    }
    // Passes 1 and 0 as the next two arguments: the type may be a root and has no supertype; no
    // process element, selector or oplog entry is given.
    tbs_dbid_t root_type(const char *name, vob_namegen_rule_t rule = VOB_NAMEGEN_GENERATED_IF_NONE,
                         const char *format = nullptr) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(actype_create(vobh_, name, 1, 0, TYPE_MASTER_SHARED, rule, format, 0, nullptr, &event_, nullptr,
                                &made),
                  TBS_ST_OK);
        return made;
    }
    // Read into area_, so the record's strings need no release here and stay valid until the
    // fixture ends.
    vob_actype_info_t info(tbs_dbid_t type) {
        vob_actype_info_t read{};
        EXPECT_EQ(actype_get_info(vobh_, type, area_, &read), TBS_ST_OK);
        return read;
    }
    // An object counts as present exactly when its meta type can still be read.
    bool exists(tbs_dbid_t object) {
        vob_mtype_t mtype = 0;
        return map_obj_get_mtype(vobh_, object, &mtype) == TBS_ST_OK;
    }
    // Moves the database to level (it only rises) and makes the handle read it again.
    void feature_level(int level) {
        // The raise is written in a database write transaction; a level lower than the current one
        // is not taken back.
        write([&](db_db_h_t dbh) { return db_ob_raise_feature_level(dbh, static_cast<vob_feature_level_t>(level)); });
        // The handle caches the feature level, so without this flush later calls would still see
        // the old level.
        ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }

    trigtest::Recorders recorders_;
    stg_area_t area_ = stg_create_area(1024);
};

class ActypeWritesProcessVob : public ActypeWrites {
protected:
    int vob_kind() const override { return 1; }
};

class ActypeWritesReplicated : public ActypeWrites {
protected:
    bool replicated() const override { return true; }
};

// The predefined types of a project VOB: each with its ".pdo" element and a five-state default
// process on that element's version 0.
TEST_F(ActypeWrites, ACreatedProjectVobGetsEveryPredefinedType) {
    // An old level of -1 is the creation case, and level 2 is a project VOB, so every predefined
    // type in the table below is made.
    ASSERT_EQ(actype_define_default(vobh_, -1, 2, &event_), TBS_ST_OK);
    tbs_dbid_t processes = 0;
    ASSERT_EQ(nsdir_lookup_obj(vobh_, root_version(), "processes", &processes), TBS_ST_OK);
    vob_object_flags_t flags = 0;
    ASSERT_EQ(map_obj_get_flags(vobh_, processes, &flags), TBS_ST_OK);
    EXPECT_NE(flags & OBJ_FLAG_PREDEFINED, 0u);
    tbs_dbid_t processes_branch = 0;
    tbs_dbid_t processes_version = 0;
    ASSERT_EQ(elem_get_main_branch(vobh_, processes, &processes_branch), TBS_ST_OK);
    ASSERT_EQ(branch_get_latest_ver(vobh_, processes_branch, &processes_version), TBS_ST_OK);
    const struct {
        const char *name;
        int wk_type;
        uint32_t process_flags;
    } types[] = {{"activity", 34, 0}, {"folder", 55, 0},    {"project", 56, 0},  {"stream", 57, 1},
                 {"sum-root", 58, 0}, {"component", 61, 1}, {"timeline", 62, 1}, {"internal", 63, 0}};
    for (const auto &expected : types) {
        SCOPED_TRACE(expected.name);
        const tbs_dbid_t type = wk(expected.wk_type);
        ASSERT_NE(type, 0u);
        char name[256] = "";
        ASSERT_EQ(map_obj_get_name(vobh_, type, sizeof name, name), TBS_ST_OK);
        EXPECT_STREQ(name, expected.name);
        const vob_actype_info_t stored = info(type);
        EXPECT_EQ(stored.namegen_rule, VOB_NAMEGEN_GENERATED_IF_NONE);
        EXPECT_STREQ(stored.namegen_format, "%n%Nd");
        EXPECT_EQ(stored.namegen_seq, 0u);
        EXPECT_STREQ(stored.process_ver_selector, "/main/0");
        int master_kind = 0;
        ASSERT_EQ(type_get_master_kind(vobh_, type, &master_kind), TBS_ST_OK);
        EXPECT_EQ(master_kind, TYPE_MASTER_SHARED);
        EXPECT_THAT(vobtest::event_comments(vobh_, type),
                    ::testing::Contains("Predefined \"" + std::string(expected.name) + "\" activity type."));

        // The element named in the type's record must be the same object listed as "<name>.pdo" in
        // the latest version of "processes".
        const tbs_dbid_t element = stored.process_elem;
        tbs_dbid_t listed = 0;
        ASSERT_EQ(nsdir_lookup_obj(vobh_, processes_version, (std::string(expected.name) + ".pdo").c_str(), &listed),
                  TBS_ST_OK);
        EXPECT_EQ(listed, element);
        tbs_fstat_db_t fstat{};
        ASSERT_EQ(map_obj_get_fstat_db(vobh_, element, &fstat), TBS_ST_OK);
        EXPECT_EQ(fstat.mode & 0777, 0444u);
        // The "activity" type's element is also well-known object 52; the other elements are
        // marked as predefined instead.
        if (expected.wk_type == 34) {
            EXPECT_EQ(wk(52), element);
        } else {
            ASSERT_EQ(map_obj_get_flags(vobh_, element, &flags), TBS_ST_OK);
            EXPECT_NE(flags & OBJ_FLAG_PREDEFINED, 0u);
        }
        tbs_dbid_t version = 0;
        // The stored selector "/main/0" resolves to version 0 of the process element.
        ASSERT_EQ(actype_find_procdef_ver(vobh_, type, &version), TBS_ST_OK);
        vob_ver_num_t number = 99;
        ASSERT_EQ(ver_get_ver_num(vobh_, version, &number), TBS_ST_OK);
        EXPECT_EQ(number, 0u);
        vob_procdef_rec_t *record = nullptr;
        ASSERT_EQ(procdef_fetch_for_ver(vobh_, version, nullptr, &record), TBS_ST_OK);
        EXPECT_EQ(record->format_version, 2u);
        EXPECT_STREQ(record->help_text, "Default process");
        ASSERT_EQ(record->state_count, 5u);
        EXPECT_EQ(record->process_flags, expected.process_flags);
        // States are indexed from 0, so index 2 is the third state and index 4 the fifth and last
        // of the five.
        EXPECT_EQ(record->states[2].successor_count, 1u) << "Active leads to Complete";
        EXPECT_EQ(record->states[4].y, 1) << "Abandoned is flagged";
        EXPECT_EQ(procdef_free(vobh_, record), TBS_ST_OK);
    }

    // Once the types exist, sum-root (slot 58) is locked as obsolete with no excluded users, and
    // the lock is commented on that type.
    ASSERT_EQ(actype_lock_default(vobh_, &event_), TBS_ST_OK);
    vob_lock_info_t lock{};
    ASSERT_EQ(obj_get_lock(vobh_, wk(58), area_, &lock), TBS_ST_OK);
    EXPECT_TRUE(lock.obsolete);
    EXPECT_EQ(lock.nusers_count, 0u);
    EXPECT_THAT(vobtest::event_comments(vobh_, wk(58)), ::testing::Contains(HasSubstr("Lock sum-root activity type.")));
}

// Only the creation of a VOB or the raise of its feature level gets the predefined types:
// another caller asking across a level is refused.
TEST_F(ActypeWrites, ARaiseOfAnExistingVobMakesNoPredefinedType) {
    {
        hvtest::Messages messages;
        // 1 to 2 is a raise of an existing VOB across the level that brings the predefined types;
        // it is refused and an internal error is logged.
        EXPECT_EQ(actype_define_default(vobh_, 1, 2, &event_), TBS_ST_FAILED);
        EXPECT_FALSE(messages.err.empty()) << "an internal error is logged";
    }
    // 2 to 3 crosses no level that brings types, so it succeeds without a write of its own.
    EXPECT_EQ(actype_define_default(vobh_, 2, 3, &event_), TBS_ST_OK) << "nothing to make";
    // Flushing the well-known cache makes wk() read the database, so the zeros below prove nothing
    // was made.
    ASSERT_EQ(map_wkobj_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    EXPECT_EQ(wk(34), 0u);
    EXPECT_EQ(wk(55), 0u);
    tbs_dbid_t processes = 0;
    EXPECT_EQ(nsdir_lookup_obj(vobh_, root_version(), "processes", &processes), TBS_ST_NOT_FOUND);
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

TEST_F(ActypeWritesProcessVob, ACreatedProcessVobGetsOnlyTheRootType) {
    // Kind 1 gets only the root "activity" type (slot 34) and its default element (slot 52); the
    // folder and sum-root slots stay empty.
    ASSERT_EQ(actype_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
    const tbs_dbid_t activity = wk(34);
    ASSERT_NE(activity, 0u);
    EXPECT_THAT(vobtest::event_comments(vobh_, activity), ::testing::Contains("Predefined root activity type."));
    EXPECT_THAT(vobtest::event_comments(vobh_, wk(52)),
                ::testing::Contains("Predefined default process definition element."));
    EXPECT_EQ(wk(55), 0u);
    EXPECT_EQ(wk(58), 0u);
}

// The checks of a definition before it is stored, and what is stored.
TEST_F(ActypeWrites, ADefinitionIsCheckedBeforeItIsStored) {
    // Both types are made as roots; set_info below then gives "task" the supertype root.
    const tbs_dbid_t root = root_type("root");
    const tbs_dbid_t type = root_type("task");
    // A plain text file element, whose element type is not the process-definition type, for the
    // first refusal.
    const Element text_file = created_element();
    // A directory element of the process-definition type, refused because a process element must
    // be a file element.
    const tbs_dbid_t directory = create(VOB_MTYPE_DIR_ELEM, "pdir", wk(kWkProcessDefType));
    const Element process = process_element("task.pdo", 1);
    const struct {
        const char *name;
        tbs_dbid_t element;
        const char *selector;
        vob_namegen_rule_t rule;
        tbs_status_t status;
        const char *said;
        bool stored;
    } cases[] = {
        {"an element of another type", text_file.element, "/main/0", 3, TBS_ST_FAILED,
         "The element type of the specified process element is not process_def_object\n", false},
        {"a directory element", directory, "/main/0", 3, TBS_ST_FAILED, "Process element must be specified.\n", false},
        {"no selector", process.element, "", 3, TBS_ST_FAILED,
         "Must specify both process element and process version selector or inherit both from an ancestor type "
         "(\"task\").\n",
         false},
        {"a selector without an element", 0, "/main/0", 3, TBS_ST_FAILED, "Must specify both", false},
        {"a version that is not there", process.element, "/main/9", 3, TBS_ST_OK,
         "Unable to resolve \"/main/9\" to a process version.\n", true},
        {"a naming rule of none", process.element, "/main/1", 0, TBS_ST_INVALID_ARG, "", false},
        {"a version that is there", process.element, "/main/1", 1, TBS_ST_OK, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        control().reset_calls();
        // Every case proposes template "t%Nd" and sequence 4; only the rule, element and selector
        // differ.
        const vob_actype_info_t given{c.rule, const_cast<char *>("t%Nd"), 4, c.element,
                                      const_cast<char *>(c.selector)};
        hvtest::Messages messages;
        // The checks run before the write: an unresolvable selector is stored with a warning,
        // while rule 0 is refused as an invalid argument.
        EXPECT_EQ(actype_set_info(&given, vobh_, type, root, TYPE_MASTER_SHARED), c.status);
        EXPECT_THAT(messages.err + messages.out, HasSubstr(c.said));
        // Only the cases marked stored may reach the database write procedure, exactly once each.
        EXPECT_EQ(control().calls(DB_PROGRAM, kSetInfo), c.stored ? 1u : 0u);
        EXPECT_FALSE(map_db_trans_in_progress(vobh_));
        // Refused cases store nothing, so the stored record is read back only after a successful
        // write.
        if (!c.stored) continue;
        const vob_actype_info_t stored = info(type);
        EXPECT_EQ(stored.process_elem, process.element);
        EXPECT_STREQ(stored.process_ver_selector, c.selector);
        tbs_dbid_t supertype = 0;
        ASSERT_EQ(type_get_supertype(vobh_, type, &supertype), TBS_ST_OK);
        EXPECT_EQ(supertype, root);
    }
    tbs_dbid_t version = 0;
    // The last stored case used "/main/1", so the definition resolves to versions[1] of the
    // process element.
    ASSERT_EQ(actype_find_procdef_ver(vobh_, type, &version), TBS_ST_OK);
    EXPECT_EQ(version, process.versions[1]);

    // A local create checks the pair before anything is written.
    tbs_dbid_t made = 99;
    hvtest::Messages messages;
    // A process element with an empty selector is refused before anything is written, as the
    // set_info check refuses it.
    EXPECT_EQ(actype_create(vobh_, "half", 1, 0, 1, 3, nullptr, process.element, "", &event_, nullptr, &made),
              TBS_ST_INVALID_ARG);
    EXPECT_EQ(actype_create(vobh_, "orphan", 0, 0, 1, 3, nullptr, 0, nullptr, &event_, nullptr, &made),
              TBS_ST_INVALID_ARG)
        << "a type needs a supertype unless it may be a root";
    // made starts at 99 and is cleared by the refused creates, so a caller sees no type id on
    // failure.
    EXPECT_EQ(made, 0u);
}

// An empty template is stored as the default one; a redefinition keeps the sequence of
// generated names going.
TEST_F(ActypeWrites, ARedefinitionKeepsTheSequenceOfGeneratedNames) {
    // An empty template is stored as the default "%n%Nd", as read back on the next line.
    const tbs_dbid_t root = root_type("root", VOB_NAMEGEN_ALWAYS_GENERATED, "");
    EXPECT_STREQ(info(root).namegen_format, "%n%Nd");
    tbs_dbid_t type = 0;
    ASSERT_EQ(vob_actype_create(vobh_, "task", root, TYPE_MASTER_SHARED, VOB_NAMEGEN_ALWAYS_GENERATED, "%n.%i", 0,
                                nullptr, nullptr, &event_, &type),
              TBS_ST_OK);
    std::vector<std::string> names;
    // Each generated name advances the stored sequence by one; %i is replaced by that number,
    // giving "task.1" and then "task.2".
    const auto generate = [&] {
        char name[256] = "";
        ASSERT_EQ(type_gen_name(vobh_, type, "", sizeof name, name), TBS_ST_OK);
        names.emplace_back(name);
    };
    generate();
    generate();
    EXPECT_EQ(info(type).namegen_seq, 2u);
    // A redefinition with template "%n-%i" keeps sequence 2, so the next name is "task-3" and the
    // sequence becomes 3.
    ASSERT_EQ(vob_actype_redefine(vobh_, type, root, TYPE_MASTER_SHARED, VOB_NAMEGEN_ALWAYS_GENERATED, "%n-%i", 0,
                                  nullptr, nullptr, &event_),
              TBS_ST_OK);
    EXPECT_EQ(info(type).namegen_seq, 2u);
    EXPECT_STREQ(info(type).namegen_format, "%n-%i");
    EXPECT_THAT(vobtest::event_comments(vobh_, type), ::testing::Contains("Changed definition of type."));
    generate();
    EXPECT_EQ(info(type).namegen_seq, 3u);
    EXPECT_THAT(names, ::testing::ElementsAre("task.1", "task.2", "task-3"));

    hvtest::Messages messages;
    // A supertype of 0 is refused for a redefinition, unlike a root create.
    EXPECT_EQ(actype_redefine(vobh_, type, 0, 1, 1, nullptr, 0, nullptr, &event_, nullptr), TBS_ST_INVALID_ARG)
        << "a redefinition names a supertype";
}

// Unreplicated: the activities of a type keep it, unless removed with it.
TEST_F(ActypeWrites, RemoveAllDeletesTheActivitiesFirst) {
    const tbs_dbid_t type = root_type("task");
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // Forty activities are written straight to the database, each of type "task" and mastered by
    // the local replica.
    std::vector<tbs_dbid_t> activities(40);
    const tbs_fstat_db_t owner = own_fstat();
    write([&](db_db_h_t dbh) {
        db_status_t status = DB_OK;
        for (std::size_t i = 0; status == DB_OK && i < activities.size(); ++i) {
            const std::string name = "a" + std::to_string(i);
            vob_activity_info_t record{};
            record.title = const_cast<char *>(name.c_str());
            status = db_obj_create(dbh, nullptr, VOB_MTYPE_ACTIVITY, name.c_str(), type, local, &owner,
                                   &activities[i]);
            if (status == DB_OK) status = db_activity_set_info(dbh, activities[i], 0xffffffffu, &record);
        }
        return status;
    });
    {
        hvtest::Messages messages;
        // Remove-all 0 with activities present fails with the message below and leaves the type in
        // place.
        EXPECT_EQ(vob_actype_delete(vobh_, type, 0, nullptr, &event_), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("There are activities of type \"task\".\n"));
    }
    EXPECT_TRUE(exists(type));
    // Remove-all 1 deletes every activity first, then the type, and records the removal on the VOB
    // object.
    ASSERT_EQ(vob_actype_delete(vobh_, type, 1, nullptr, &event_), TBS_ST_OK);
    for (const tbs_dbid_t activity : activities) EXPECT_FALSE(exists(activity));
    EXPECT_FALSE(exists(type));
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    EXPECT_THAT(vobtest::event_comments(vobh_, vob_object), ::testing::Contains("Destroyed activity type \"task\"."));
}

// Below level 7 the process engine opens its session around each public write, which ends
// with it. A vetoing pre-operation trigger: no type, and both sessions end.
TEST_F(ActypeWrites, AVetoedPublicCreateMakesNoType) {
    // At level 6 the create, redefinition and removal each open and end the process engine's
    // session around the write.
    ASSERT_NO_FATAL_FAILURE(feature_level(6));
    const tbs_dbid_t root = root_type("root");
    tbs_dbid_t made = 0;
    ASSERT_EQ(vob_actype_create(vobh_, "task", root, TYPE_MASTER_SHARED, 3, nullptr, 0, nullptr, nullptr, &event_,
                                &made),
              TBS_ST_OK);
    EXPECT_EQ(vob_actype_redefine(vobh_, made, root, TYPE_MASTER_SHARED, 1, "%n%i", 0, nullptr, nullptr, &event_),
              TBS_ST_OK);
    EXPECT_EQ(vob_actype_delete(vobh_, made, 1, nullptr, &event_), TBS_ST_OK);
    EXPECT_FALSE(exists(made));

    // The trigger types of this test are stored in the current record form only.
    ASSERT_NO_FATAL_FAILURE(feature_level(9));
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    // A trigger type on activity types whose action is the "veto" recorder, made against the VOB
    // object.
    const trigtest::TriggerType veto{"veto", 1, 1, {5}, {{VOB_MTYPE_ACTIVITY_TYPE, 0}}, recorders_.recorder("veto", 1)};
    trigtest::make_trigger_type([&](auto call) { write(call); }, veto, vob_object);
    // Set to 99 so the test can see the refused create clear it.
    made = 99;
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_actype_create(vobh_, "vetoed", root, TYPE_MASTER_SHARED, 3, nullptr, 0, nullptr, nullptr,
                                    &event_, &made),
                  TBS_ST_FAILED);
    }
    // The recorder ran, so the trigger fired before the create was refused.
    EXPECT_TRUE(recorders_.recording("veto").ran);
    EXPECT_EQ(made, 0u);
    tbs_dbid_t found = 0;
    // The vetoed name resolves to no type, so nothing was left behind by the refusal.
    EXPECT_NE(vob_resolve_type(vobh_, VOB_MTYPE_ACTIVITY_TYPE, "vetoed", 0, 1, &found), TBS_ST_OK);
    EXPECT_FALSE(map_db_trans_in_progress(vobh_));
}

// A replicated VOB logs a creation in the layout of its level and never removes a type.
TEST_F(ActypeWritesReplicated, CreationsAreLoggedByLevelAndRemovalsRefused) {
    // At level 1 a local root creation is logged with entry code 92.
    ASSERT_NO_FATAL_FAILURE(feature_level(1));
    const tbs_dbid_t root = root_type("root");
    std::vector<oplogtest::ReceivedEntry> log;
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(0), &log));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().op, 92u);

    // A relayed creation entry with code 150 and a fresh oid, as another replica would send it.
    vob_oplog_data_t body{};
    body.op = 150;
    body.body.mkactype.actype_oid = replicatest::fresh_oid();
    body.body.mkactype.name_p = const_cast<char *>("relayed");
    body.body.mkactype.namegen_rule = 3;
    oplogtest::ReceivedEntry relayed = replicatest::received(replica(0).replica_oid, body);
    tbs_dbid_t made = 99;
    {
        hvtest::Messages messages;
        // At level 1 an entry of code 150 is refused as FEATURE_LEVEL_LOW with the message below,
        // and no type is made.
        EXPECT_EQ(actype_create(vobh_, nullptr, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, relayed.entry(), &made),
                  TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_THAT(messages.err,
                    HasSubstr("Operation \"v4 mkelem\" not valid while VOB feature level is less than 2.\n"));
    }
    EXPECT_EQ(made, 0u);

    ASSERT_NO_FATAL_FAILURE(feature_level(2));
    tbs_dbid_t type = 0;
    // From level 2 a local creation is logged with code 150, the same code the relayed entry used.
    ASSERT_EQ(actype_create(vobh_, "task", 0, root, TYPE_MASTER_UNSHARED, 3, "t%Nd", 0, nullptr, &event_, nullptr,
                            &type),
              TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(0), &log));
    EXPECT_EQ(log.back().op, 150u);

    // Removals are refused whatever the request; an entry of another code is never read.
    vob_oplog_data_t removal{};
    // A removal entry, code 93, naming the type; it is used both for the relayed removal and as a
    // wrong entry for the redefinition.
    removal.op = 93;
    removal.body.rmtype.type_oid = oid(type);
    oplogtest::ReceivedEntry removed = replicatest::received(replica(0).replica_oid, removal);
    vob_oplog_data_t change{};
    // A redefinition entry, code 95, given to the removal to show that it is refused without being
    // read.
    change.op = 95;
    change.body.modactype.actype_oid = oid(type);
    change.body.modactype.supertype_oid = oid(root);
    change.body.modactype.namegen_rule = 3;
    oplogtest::ReceivedEntry changed = replicatest::received(replica(0).replica_oid, change);
    const struct {
        const char *name;
        std::function<tbs_status_t()> call;
        tbs_status_t status;
        const char *said;
    } cases[] = {
        {"local", [&] { return vob_actype_delete(vobh_, type, 0, nullptr, &event_); }, TBS_ST_FAILED,
         "Can't delete activity types when VOB is replicated.\n"},
        {"with remove-all", [&] { return actype_delete(vobh_, type, 1, &event_, nullptr); }, TBS_ST_FAILED,
         "Can't delete activity types when VOB is replicated.\n"},
        {"relayed", [&] { return actype_delete(vobh_, 0, 0, nullptr, removed.entry()); }, TBS_ST_FAILED,
         "Can't delete activity types when VOB is replicated.\n"},
        {"a removal entry to the redefinition",
         [&] { return actype_redefine(vobh_, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, removed.entry()); },
         TBS_ST_INVALID_ARG, ""},
        {"a redefinition entry to the removal", [&] { return actype_delete(vobh_, 0, 0, nullptr, changed.entry()); },
         TBS_ST_INVALID_ARG, ""},
    };
    // Whatever each call returns, the type must still exist and no transaction may be left open.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), c.status);
        EXPECT_THAT(messages.err, HasSubstr(c.said));
        EXPECT_TRUE(exists(type));
        EXPECT_FALSE(map_db_trans_in_progress(vobh_));
    }
}

}  // namespace
