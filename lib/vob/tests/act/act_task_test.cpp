// Task links of legacy and change-set activities through their public and inner calls:
// listed, replaced, added and removed, looked up from the task, refused below feature level
// 7, undone whole when one link fails, checked by kind under failure tracing, and logged at
// one replica and replayed at another.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "obj/replicated_version_fixture.h"
#include "ver/version_tree.h"
#include "vobstorlib/act_task.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/pfl_activity_task.h"
#include "vobstorlib/vob_ver.h"

namespace {

constexpr u_int kAssociate = 461;
constexpr u_int kRemove = 460;
constexpr u_int kAppendLog = 230;

using Texts = std::vector<std::string>;
using Dbids = std::vector<tbs_dbid_t>;

// The calls of one kind of activity, so that each case runs on both kinds.
struct Kind {
    const char *name;
    vob_mtype_t mtype;
    const char *tag;
    decltype(&vob_act_get_tasks) get;
    decltype(&vob_act_free_tasks) free;
    decltype(&vob_act_task_get_acts) get_acts;
    decltype(&vob_act_set_tasks) set;
    decltype(&vob_act_clear_tasks) clear;
    decltype(&vob_act_add_task) add;
    decltype(&vob_act_rm_task) rm;
    decltype(&act_get_tasks) inner_get;
    decltype(&act_free_tasks) inner_free;
    decltype(&act_task_get_acts) inner_get_acts;
    decltype(&act_update_task) update_task;
};

const Kind kLegacy{"act",
                   VOB_MTYPE_ACTIVITY,
                   "vob/act",
                   vob_act_get_tasks,
                   vob_act_free_tasks,
                   vob_act_task_get_acts,
                   vob_act_set_tasks,
                   vob_act_clear_tasks,
                   vob_act_add_task,
                   vob_act_rm_task,
                   act_get_tasks,
                   act_free_tasks,
                   act_task_get_acts,
                   act_update_task};
const Kind kChangeSet{"pfl_activity",
                      VOB_MTYPE_CSET_ACTIVITY,
                      "vob/activity",
                      vob_pfl_activity_get_tasks,
                      vob_pfl_activity_free_tasks,
                      vob_pfl_activity_task_get_acts,
                      vob_pfl_activity_set_tasks,
                      vob_pfl_activity_clear_tasks,
                      vob_pfl_activity_add_task,
                      vob_pfl_activity_rm_task,
                      pfl_activity_get_tasks,
                      pfl_activity_free_tasks,
                      pfl_activity_task_get_acts,
                      pfl_activity_update_task};
const Kind *const kKinds[] = {&kLegacy, &kChangeSet};

// The activity's task texts through the kind's public list, two at a time.
Texts tasks_of(const Kind &kind, vob_vob_h_t vobh, tbs_dbid_t activity) {
    Texts texts;
    ob_cursor_t *cursor = nullptr;
    do {
        char *batch[2] = {};
        int count = 0;
        EXPECT_EQ(kind.get(vobh, activity, &cursor, 2, batch, &count), TBS_ST_OK) << kind.name;
        for (int i = 0; i < count; ++i) texts.emplace_back(batch[i] != nullptr ? batch[i] : "");
        kind.free(vobh, count, batch);
    } while (cursor != nullptr);
    return texts;
}

// The objects linked to task through the kind's public lookup, two at a time, sorted.
Dbids objects_of(const Kind &kind, vob_vob_h_t vobh, const char *task) {
    Dbids found;
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t batch[2] = {};
        int count = 0;
        EXPECT_EQ(kind.get_acts(vobh, task, &cursor, 2, batch, &count), TBS_ST_OK) << kind.name;
        found.insert(found.end(), batch, batch + count);
    } while (cursor != nullptr);
    std::sort(found.begin(), found.end());
    return found;
}

// An activity as the library makes one: its master replica recorded and the caller as its
// owner and group.
tbs_dbid_t owned_object(db_db_h_t dbh, const tbs_oid_t *oid, vob_mtype_t mtype, const char *name, tbs_dbid_t master) {
    credutl_sid_credentials_t caller{};
    EXPECT_EQ(credutl_get_sid_credentials(&caller), TBS_ST_OK);
    tbs_fstat_db_t fstat{};
    fstat.owner = caller.user;
    fstat.group = caller.group;
    db_dbid_t made = 0;
    EXPECT_EQ(db_obj_create(dbh, oid, mtype, name, 0, master, &fstat, &made), DB_OK);
    return made;
}

// The texts as the array the set calls take; texts must outlive it.
std::vector<char *> pointers(const Texts &texts) {
    std::vector<char *> out;
    for (const std::string &text : texts) out.push_back(const_cast<char *>(text.c_str()));
    return out;
}
std::vector<char *> pointers(const Texts &&texts) = delete;

class ActTasks : public vobtest::VersionTree {
protected:
    void SetUp() override {
        vobtest::VersionTree::SetUp();
        credutl_set_privileged_override(1);
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) {
            legacy_ = owned_object(dbh, nullptr, VOB_MTYPE_ACTIVITY, "old_style", local);
            cset_ = owned_object(dbh, nullptr, VOB_MTYPE_CSET_ACTIVITY, "fixit", local);
            return DB_OK;
        });
        control().reset_calls();
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        vobtest::VersionTree::TearDown();
    }
    tbs_dbid_t activity(const Kind &kind) const { return &kind == &kLegacy ? legacy_ : cset_; }

    tbs_dbid_t legacy_ = 0;
    tbs_dbid_t cset_ = 0;
};

TEST_F(ActTasks, SetAddRemoveAndClearLeaveExactlyTheLinksAsked) {
    for (const Kind *kind : kKinds) {
        const tbs_dbid_t act = activity(*kind);
        const Texts linked{"T1", "T2"};
        std::vector<char *> two = pointers(linked);
        ASSERT_EQ(kind->set(vobh_, act, 2, two.data()), TBS_ST_OK) << kind->name;
        EXPECT_EQ(tasks_of(*kind, vobh_, act), (Texts{"T1", "T2"})) << kind->name;
        ASSERT_EQ(kind->add(vobh_, act, "T3"), TBS_ST_OK);
        ASSERT_EQ(kind->rm(vobh_, act, "T1"), TBS_ST_OK);
        EXPECT_EQ(tasks_of(*kind, vobh_, act), (Texts{"T2", "T3"})) << kind->name;

        // The inner list hands out the records themselves.
        ob_cursor_t *cursor = nullptr;
        vob_task_info_t records[4] = {};
        int count = 0;
        ASSERT_EQ(kind->inner_get(vobh_, act, &cursor, 4, records, &count), TBS_ST_OK);
        ASSERT_EQ(count, 2) << kind->name;
        EXPECT_STREQ(records[0].text, "T2");
        EXPECT_EQ(kind->inner_free(vobh_, count, records), TBS_ST_OK);
        EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);

        ASSERT_EQ(kind->set(vobh_, act, 0, nullptr), TBS_ST_OK) << kind->name;
        EXPECT_EQ(tasks_of(*kind, vobh_, act), Texts{}) << kind->name;
        ASSERT_EQ(kind->add(vobh_, act, "T4"), TBS_ST_OK);
        ASSERT_EQ(kind->clear(vobh_, act), TBS_ST_OK);
        EXPECT_EQ(tasks_of(*kind, vobh_, act), Texts{}) << kind->name;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    EXPECT_EQ(db_calls(kAssociate), 8u);
    EXPECT_EQ(db_calls(kRemove), 8u);

    // An empty batch leaves the caller's array as it was.
    char keep[] = "untouched";
    char *batch[2] = {keep, keep};
    ob_cursor_t *cursor = nullptr;
    int count = 7;
    EXPECT_EQ(vob_pfl_activity_get_tasks(vobh_, cset_, &cursor, 2, batch, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(batch[0], keep);
}

// Versions and both kinds of activity link one task; either kind's lookup finds them all,
// whatever their meta type, and the cursor is not left counted.
TEST_F(ActTasks, TheLookupFromATaskFindsEveryObjectLinkedToIt) {
    ASSERT_EQ(vob_ver_add_task(vobh_, v1_, "T1"), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_activity_add_task(vobh_, cset_, "T1"), TBS_ST_OK);
    ASSERT_EQ(vob_act_add_task(vobh_, legacy_, "T1"), TBS_ST_OK);
    ASSERT_EQ(vob_act_add_task(vobh_, legacy_, "T2"), TBS_ST_OK);
    // The version call links an activity too, as the task-link tool does.
    ASSERT_EQ(vob_ver_add_task(vobh_, cset_, "T2"), TBS_ST_OK);
    const int open = vobh_->open_cursors;
    Dbids all{v1_, cset_, legacy_};
    std::sort(all.begin(), all.end());
    for (const Kind *kind : kKinds) {
        EXPECT_EQ(objects_of(*kind, vobh_, "T1"), all) << kind->name;
        EXPECT_EQ(objects_of(*kind, vobh_, "T2"), (Dbids{std::min(cset_, legacy_), std::max(cset_, legacy_)}))
            << kind->name;
        EXPECT_EQ(objects_of(*kind, vobh_, "none"), Dbids{}) << kind->name;
        EXPECT_EQ(vobh_->open_cursors, open) << kind->name;

        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t batch[2] = {};
        int count = 5;
        hvtest::Messages messages;
        EXPECT_EQ(kind->inner_get_acts(vobh_, nullptr, nullptr, &cursor, 2, batch, &count), TBS_ST_INVALID_ARG);
        EXPECT_EQ(kind->inner_get_acts(nullptr, "T1", nullptr, &cursor, 2, batch, &count), TBS_ST_INVALID_ARG);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(cursor, nullptr);
    }
}

// A replacement is one transaction: when the second link fails, the removal of the old link
// and the first new link are undone too, and the failure is returned.
TEST_F(ActTasks, AReplacementWhoseSecondLinkFailsChangesNothing) {
    for (const Kind *kind : kKinds) {
        const tbs_dbid_t act = activity(*kind);
        ASSERT_EQ(kind->add(vobh_, act, "OLD"), TBS_ST_OK);
        control().inject(standin::Fault::status(DB_PROGRAM, kAssociate, DB_NOT_FOUND, 2));
        const Texts replacing{"N1", "N2"};
        std::vector<char *> two = pointers(replacing);
        EXPECT_EQ(kind->set(vobh_, act, 2, two.data()), TBS_ST_NOT_FOUND) << kind->name;
        control().clear_faults();
        EXPECT_EQ(tasks_of(*kind, vobh_, act), Texts{"OLD"}) << kind->name;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

// While failure tracing of a kind is on, its operations refuse an activity of the other
// kind and a null one (1001) before any write; untraced, a null activity is refused by the
// object write (1072), and another kind is taken as it is.
TEST_F(ActTasks, FailureTracingChecksTheActivityBeforeTheWrite) {
    char text[] = "T";
    const vob_task_info_t link{0, 1, text};
    struct Case {
        const Kind *kind;
        tbs_dbid_t activity;
        bool traced;
        tbs_status_t status;
        std::string message;
    };
    const Case cases[] = {
        {&kLegacy, cset_, true, TBS_ST_FAILED,
         "Operation \"act_update_task\" not supported for object of type \"activity\""},
        {&kChangeSet, legacy_, true, TBS_ST_FAILED, "Operation \"pfl_activity_update_task\" not supported"},
        {&kLegacy, 0, true, TBS_ST_FAILED, "act_update_task"},
        {&kChangeSet, 0, false, TBS_ST_INVALID_ARG, "obj_update_task"},
    };
    for (const Case &c : cases) {
        if (c.traced) imsg_set_trace(c.kind->tag, 1);
        hvtest::Messages messages;
        EXPECT_EQ(c.kind->update_task(vobh_, c.activity, &link), c.status) << c.message;
        imsg_set_trace(c.kind->tag, 0);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_act_add_task(vobh_, 0, "T"), TBS_ST_INVALID_ARG);
        EXPECT_EQ(vob_pfl_activity_rm_task(vobh_, 0, "T"), TBS_ST_INVALID_ARG);
    }
    EXPECT_EQ(db_calls(kAssociate) + db_calls(kRemove), 0u);

    // Untraced, the kind is not read: the link is made on whatever object is given.
    EXPECT_EQ(act_update_task(vobh_, cset_, &link), TBS_ST_OK);
    EXPECT_EQ(tasks_of(kChangeSet, vobh_, cset_), Texts{"T"});
}

class ActTasksLevel6 : public ActTasks {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "6"}}; }
};

TEST_F(ActTasksLevel6, BelowFeatureLevel7NothingIsListedAndNothingLinked) {
    const int open = vobh_->open_cursors;
    for (const Kind *kind : kKinds) {
        const tbs_dbid_t act = activity(*kind);
        ob_cursor_t *cursor = nullptr;
        char *texts[2] = {};
        int count = 3;
        EXPECT_EQ(kind->get(vobh_, act, &cursor, 2, texts, &count), TBS_ST_OK);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(cursor, nullptr);
        tbs_dbid_t objects[2] = {};
        count = 3;
        EXPECT_EQ(kind->get_acts(vobh_, "T", &cursor, 2, objects, &count), TBS_ST_OK);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(vobh_->open_cursors, open) << kind->name;

        for (const bool add : {true, false}) {
            hvtest::Messages messages;
            EXPECT_EQ(add ? kind->add(vobh_, act, "T") : kind->rm(vobh_, act, "T"), TBS_ST_FEATURE_LEVEL_LOW);
            EXPECT_NE(messages.err.find(std::string("Operation \"") + (add ? "make task" : "remove task") +
                                        "\" not valid while VOB feature level is less than 7.\n"),
                      std::string::npos)
                << messages.err;
        }
    }
    EXPECT_EQ(db_calls(kAssociate) + db_calls(kRemove), 0u);
}

// Besides the fixture's version, a change-set activity held by the original and the second
// replica under one oid, mastered by the original.
class ActTasksReplicated : public vobtest::ReplicatedVersion {
protected:
    void SetUp() override {
        vobtest::ReplicatedVersion::SetUp();
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_oid_t oid{};
        tbs_uuid_to_oid(&uuid, &oid);
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(in_database(replica(i), [&](db_db_h_t dbh) {
                db_dbid_t original = 0;
                ASSERT_EQ(db_obj_oid_to_dbid(dbh, &replica(0).replica_oid, &original), DB_OK);
                (i == 0 ? original_act_ : second_act_) =
                    owned_object(dbh, &oid, VOB_MTYPE_CSET_ACTIVITY, "shared", original);
            }));
        }
        control().reset_calls();
    }

    tbs_dbid_t original_act_ = 0;
    tbs_dbid_t second_act_ = 0;
};

TEST_F(ActTasksReplicated, OneLinkIsOneLogEntryThatReplaysOnce) {
    ASSERT_EQ(vob_pfl_activity_add_task(original_, original_act_, "T1"), TBS_ST_OK);
    EXPECT_EQ(db_calls(kAppendLog), 1u);
    std::vector<oplogtest::ReceivedEntry> entries = log();
    ASSERT_EQ(entries.size(), 1u);
    oplogtest::ReceivedEntry linked = entries[0];
    EXPECT_EQ(linked.op, VOB_OPLOG_OP_MKTASK);

    ASSERT_NO_FATAL_FAILURE(replay_at_second(linked));
    EXPECT_EQ(obj_update_task(second_, 0, nullptr, linked.entry()), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(end_replay());
    EXPECT_EQ(tasks_of(kChangeSet, second_, second_act_), Texts{"T1"});

    // The same entry again is already applied.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(2).replica_oid), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(obj_update_task(second_, 0, nullptr, linked.entry()), TBS_ST_OPLOG_APPLIED);
    }
    ASSERT_NO_FATAL_FAILURE(end_replay());

    // An entry whose code is not its body's writes nothing, traced or not: a removal's body
    // under the code of a link, and a link's body under the code of a removal.
    ASSERT_EQ(vob_pfl_activity_rm_task(original_, original_act_, "T1"), TBS_ST_OK);
    entries = log();
    ASSERT_EQ(entries.size(), 2u);
    oplogtest::ReceivedEntry removal_as_link = entries[1];
    removal_as_link.op = VOB_OPLOG_OP_MKTASK;
    oplogtest::ReceivedEntry link_as_removal = linked;
    link_as_removal.op = VOB_OPLOG_OP_RMTASK;
    link_as_removal.oplog_id = entries[1].oplog_id;
    for (oplogtest::ReceivedEntry *entry : {&removal_as_link, &link_as_removal}) {
        ASSERT_NO_FATAL_FAILURE(replay_at_second(*entry));
        hvtest::Messages messages;
        const tbs_status_t status = entry->op == VOB_OPLOG_OP_MKTASK
                                        ? obj_update_task(second_, 0, nullptr, entry->entry())
                                        : obj_remove_task(second_, 0, nullptr, entry->entry());
        EXPECT_EQ(status, TBS_ST_INVALID_ARG) << entry->op;
        ASSERT_NO_FATAL_FAILURE(end_replay());
    }
    EXPECT_EQ(tasks_of(kChangeSet, second_, second_act_), Texts{"T1"});
}

// The access check reads the activity's recorded master: the original replica links, the
// second is refused with the master named and links nothing.
TEST_F(ActTasksReplicated, OnlyTheMasterReplicaLinksTasksToTheActivity) {
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_pfl_activity_add_task(original_, original_act_, "T1"), TBS_ST_OK);
        EXPECT_EQ(messages.err, "");
    }
    hvtest::Messages messages;
    EXPECT_EQ(vob_pfl_activity_add_task(second_, second_act_, "T2"), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to perform operation \"make task\" in replica \"replica2\""),
              std::string::npos)
        << messages.err;
    EXPECT_NE(messages.err.find("\"shared\" is \"original\".\n"), std::string::npos) << messages.err;
    EXPECT_EQ(tasks_of(kChangeSet, second_, second_act_), Texts{});
    EXPECT_EQ(db_calls(kAssociate), 1u);
}

}  // namespace
