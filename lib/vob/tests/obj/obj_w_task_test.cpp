// Task links written on objects and versions: linked and removed through the database,
// listed back, refused below feature level 7, logged at one replica and replayed at another.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "dbwirelib/db_version_procs.h"
#include "obj/replicated_version_fixture.h"
#include "ver/version_tree.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_w.h"
#include "vobstorlib/vob_ver.h"

namespace {

constexpr u_int kAssociate = 461;
constexpr u_int kRemove = 460;

// The task texts linked to object, as the library lists them.
std::vector<std::string> tasks_of(vob_vob_h_t vobh, tbs_dbid_t object) {
    std::vector<std::string> texts;
    ob_cursor_t *cursor = nullptr;
    do {
        // A batch of two makes any list longer than two take several calls, so the cursor path is
        // exercised. The array is zeroed so slots that were not filled hold null texts.
        vob_task_info_t batch[2] = {};
        int count = 0;
        EXPECT_EQ(obj_get_tasks(vobh, object, &cursor, 2, batch, &count), TBS_ST_OK);
        // A null text is kept as an empty string so the whole list can still be compared.
        for (int i = 0; i < count; ++i) texts.emplace_back(batch[i].text != nullptr ? batch[i].text : "");
        // Each batch is released with the count actually filled, before the next pass reuses the
        // array.
        obj_free_tasks(vobh, count, batch);
    } while (cursor != nullptr);
    return texts;
}

using Texts = std::vector<std::string>;

// The fixture links tasks to the tree's version v1_ with the privileged override turned on.
class TaskWrites : public vobtest::VersionTree {
protected:
    void SetUp() override {
        vobtest::VersionTree::SetUp();
        // The override is set to 1 for the test's writes. TearDown sets it back to -1 before the
        // tree is torn down.
        credutl_set_privileged_override(1);
        version_ = v1_;
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        vobtest::VersionTree::TearDown();
    }
    // The object every test writes to. It is 0 until SetUp copies v1_ into it.
    tbs_dbid_t version_ = 0;
};

// Links list in the order they were made, and removing the first leaves only the second. The calls
// counted under kAssociate and kRemove match the writes one for one.
TEST_F(TaskWrites, ALinkWrittenOnAVersionIsListedWithTheObjectsLinksAndRemovedAgain) {
    ASSERT_EQ(vob_ver_add_task(vobh_, version_, "T1"), TBS_ST_OK);
    ASSERT_EQ(vob_ver_add_task(vobh_, version_, "T2"), TBS_ST_OK);
    EXPECT_EQ(tasks_of(vobh_, version_), (Texts{"T1", "T2"}));
    ASSERT_EQ(vob_ver_rm_task(vobh_, version_, "T1"), TBS_ST_OK);
    EXPECT_EQ(tasks_of(vobh_, version_), (Texts{"T2"}));
    EXPECT_EQ(db_calls(kAssociate), 2u);
    EXPECT_EQ(db_calls(kRemove), 1u);
    // Each write must close its own transaction.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // Captures the error output that the failing removal prints.
    hvtest::Messages messages;
    // A second removal of the same text fails. It leaves the remaining link and the transaction
    // state as they were.
    EXPECT_NE(vob_ver_rm_task(vobh_, version_, "T1"), TBS_ST_OK) << "no such link";
    EXPECT_EQ(tasks_of(vobh_, version_), (Texts{"T2"}));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Each case runs on the list the previous case left. replace_all 0 adds to the list and 1 replaces
// it.
TEST_F(TaskWrites, UpdatingTasksAddsToOrReplacesTheObjectsLinks) {
    struct Case {
        int replace_all;
        Texts texts;
        Texts after;
    };
    // Trace: the list starts as A,B. Adding C gives A,B,C. Replacing with D,E gives D,E. Adding D
    // again keeps D,E, and replacing with no texts empties the list.
    const Case cases[] = {
        {0, {"A", "B"}, {"A", "B"}},
        {0, {"C"}, {"A", "B", "C"}},
        {1, {"D", "E"}, {"D", "E"}},
        {0, {"D"}, {"D", "E"}},  // linking again changes nothing
        {1, {}, {}},
    };
    for (const Case &c : cases) {
        std::vector<char *> texts;
        // obj_update_tasks takes char**, so the buffers of c.texts are cast. The strings outlive
        // the call.
        for (const std::string &text : c.texts) texts.push_back(const_cast<char *>(text.c_str()));
        EXPECT_EQ(obj_update_tasks(vobh_, version_, c.replace_all, static_cast<int>(texts.size()), texts.data()),
                  TBS_ST_OK);
        // The stream message names the failing case by its flag and its text count.
        EXPECT_EQ(tasks_of(vobh_, version_), c.after) << c.replace_all << " " << c.texts.size();
    }
    // Many links are all removed, beyond one listing batch.
    std::vector<std::string> many;
    // Texts M100 to M139 are all distinct, so forty links are made.
    for (int i = 0; i < 40; ++i) many.push_back("M" + std::to_string(100 + i));
    std::vector<char *> texts;
    for (const std::string &text : many) texts.push_back(const_cast<char *>(text.c_str()));
    ASSERT_EQ(obj_update_tasks(vobh_, version_, 0, static_cast<int>(texts.size()), texts.data()), TBS_ST_OK);
    EXPECT_EQ(tasks_of(vobh_, version_).size(), 40u);
    // ver_update_tasks with replace_all 1 and no texts clears all forty links.
    EXPECT_EQ(ver_update_tasks(vobh_, version_, 1, 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(tasks_of(vobh_, version_), Texts{});
}

TEST_F(TaskWrites, PublicSetAndClearReplaceEveryLinkOfTheVersion) {
    // A single link with text T0, passed to the one-link form of the write.
    const vob_task_info_t one{0, 1, const_cast<char *>("T0")};
    ASSERT_EQ(ver_update_task(vobh_, version_, &one), TBS_ST_OK);
    EXPECT_EQ(tasks_of(vobh_, version_), (Texts{"T0"}));
    char *texts[] = {const_cast<char *>("A"), const_cast<char *>("B")};
    // vob_ver_set_tasks replaces whatever is linked, here T0, with exactly the given texts.
    ASSERT_EQ(vob_ver_set_tasks(vobh_, version_, 2, texts), TBS_ST_OK);
    EXPECT_EQ(tasks_of(vobh_, version_), (Texts{"A", "B"}));
    // A count of 0 with a null array empties the list.
    ASSERT_EQ(vob_ver_set_tasks(vobh_, version_, 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(tasks_of(vobh_, version_), Texts{});
    // The list is filled again so that vob_ver_clear_tasks has links to remove.
    ASSERT_EQ(vob_ver_set_tasks(vobh_, version_, 2, texts), TBS_ST_OK);
    ASSERT_EQ(vob_ver_clear_tasks(vobh_, version_), TBS_ST_OK);
    EXPECT_EQ(tasks_of(vobh_, version_), Texts{});
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A null handle, a zero object or a null link each return TBS_ST_INVALID_ARG before any database
// call is counted.
TEST_F(TaskWrites, NullArgumentsAreRefusedWithoutACall) {
    const vob_task_info_t link{0, 1, const_cast<char *>("T")};
    hvtest::Messages messages;
    EXPECT_EQ(obj_update_task(nullptr, version_, &link, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_update_task(vobh_, 0, &link, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_update_task(vobh_, version_, nullptr, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_remove_task(vobh_, 0, &link, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_update_tasks(vobh_, 0, 0, 0, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_remove_all_tasks(vobh_, 0), TBS_ST_INVALID_ARG);
    EXPECT_EQ(db_calls(kAssociate) + db_calls(kRemove), 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// The same fixture, opened at database feature level 6.
class TaskWritesLevel6 : public TaskWrites {
protected:
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "6"}}; }
};

TEST_F(TaskWritesLevel6, BelowFeatureLevel7BothWritesAreRefused) {
    const vob_task_info_t link{0, 1, const_cast<char *>("T")};
    struct Case {
        bool add;
        const char *word;
    };
    // The add and the removal are each checked. The word in each refusal names the operation:
    // "make task" or "remove task".
    for (const Case &c : {Case{true, "make task"}, Case{false, "remove task"}}) {
        hvtest::Messages messages;
        EXPECT_EQ(c.add ? obj_update_task(vobh_, version_, &link, nullptr)
                        : obj_remove_task(vobh_, version_, &link, nullptr),
                  TBS_ST_FEATURE_LEVEL_LOW);
        // The message is matched in full, with the operation word spliced in.
        EXPECT_NE(messages.err.find(std::string("Operation \"") + c.word +
                                    "\" not valid while VOB feature level is less than 7"),
                  std::string::npos)
            << messages.err;
    }
    // Both refusals come before either database call.
    EXPECT_EQ(db_calls(kAssociate) + db_calls(kRemove), 0u);
}

// The object "v" exists at the original and the second replica under one oid.
using TaskWritesReplicated = vobtest::ReplicatedVersion;

// Two adds and one removal at the original give three log entries in order. Each carries the
// object's oid, task kind 1 and the text, and no event.
TEST_F(TaskWritesReplicated, EachLinkWriteIsLoggedAndReplaysAtTheOtherReplica) {
    ASSERT_EQ(vob_ver_add_task(original_, original_version_, "B"), TBS_ST_OK);
    ASSERT_EQ(vob_ver_add_task(original_, original_version_, "A"), TBS_ST_OK);
    ASSERT_EQ(vob_ver_rm_task(original_, original_version_, "A"), TBS_ST_OK);
    // The entries received from the original's writes, in the order they were written.
    std::vector<oplogtest::ReceivedEntry> entries = log();
    ASSERT_EQ(entries.size(), 3u);
    // The expected op and text of each entry, indexed alike.
    const vob_oplog_op_t ops[] = {VOB_OPLOG_OP_MKTASK, VOB_OPLOG_OP_MKTASK, VOB_OPLOG_OP_RMTASK};
    const char *texts[] = {"B", "A", "A"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].op, ops[i]) << i;
        vob_oplog_data_t body{};
        vob_oplog_data_t *decoded = nullptr;
        // Fills body and returns decoded, which oplog_decode_free releases after the checks on
        // that entry.
        ASSERT_EQ(oplog_decode_data(entries[i].body.data(), static_cast<u_int>(entries[i].body.size()), &body,
                                    &decoded),
                  TBS_ST_OK);
        EXPECT_EQ(body.op, ops[i]);
        // The removal entry is read through the mktask member too, so both ops share that layout
        // here.
        EXPECT_TRUE(tbs_oid_eq(&body.body.mktask.obj_oid, &oid_)) << i;
        EXPECT_EQ(body.body.mktask.task_kind, 1) << i;
        EXPECT_STREQ(body.body.mktask.task_text_p, texts[i]) << i;
        oplog_decode_free(&decoded);
        EXPECT_FALSE(entries[i].has_event) << "no event for a task link";
    }

    // Replaying B, A and then the removal of A at the second replica leaves only B.
    ASSERT_NO_FATAL_FAILURE(replay_task_entries(entries));
    EXPECT_EQ(tasks_of(second_, second_version_), Texts{"B"});
    std::vector<oplogtest::ReceivedEntry> kept;
    // The second replica's log keeps all three received entries.
    ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(1), &kept));
    EXPECT_EQ(kept.size(), 3u) << "every received entry is kept";

    // A received entry of the other task write is refused and writes nothing.
    ASSERT_NO_FATAL_FAILURE(replay_at_second(entries[0]));
    hvtest::Messages messages;
    // Object 0 and a null link are passed, so the call has only the entry to go on. It returns
    // TBS_ST_INVALID_ARG.
    EXPECT_EQ(obj_remove_task(second_, 0, nullptr, entries[0].entry()), TBS_ST_INVALID_ARG);
    // Replay is ended before the list is read back.
    ASSERT_NO_FATAL_FAILURE(end_replay());
    EXPECT_EQ(tasks_of(second_, second_version_), Texts{"B"});
}

}  // namespace
