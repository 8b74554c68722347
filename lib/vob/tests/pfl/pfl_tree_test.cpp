// Streams, folders and projects on a replicated project VOB whose "RootFolder" is a folder:
// each logged write made live at the original replica and replayed at the second. Streams
// come with their internal folders, travel their config spec only by the full update and
// take their timelines with them; the tree's moves refuse cycles, a deletion is refused live
// while something hangs below and moves the contents to the "RootFolder" on replay, as does a
// replayed parent this replica lacks; the gates of the feature level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "pfl/pfl_write_test.h"
#include "actype/actype_records.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/vob_pfl_folder.h"
#include "vobstorlib/vob_pfl_project.h"
#include "vobstorlib/vob_pfl_stream.h"
#include "vobstorlib/vob_pfl_timeline.h"

namespace {

using ::testing::HasSubstr;
using pfltest::codes;
using pfltest::Decoded;
using vobtest::error_output;

// Type numbers handed to make_actype for the five object types, in SetUp and in the level-6 test;
// each replica gets the same number for the same type name.
constexpr int kWkFolderType = 55;
constexpr int kWkProjectType = 56;
constexpr int kWkStreamType = 57;
constexpr int kWkTimelineType = 62;
constexpr int kWkInternalType = 63;
// Procedure numbers of DB_PROGRAM that db_calls counts, so a test can check how many times a write
// asked the database for ancestry, for child timelines or to store a template's record.
constexpr u_int kIsAncestor = 357;
constexpr u_int kChildTimelines = 396;
constexpr u_int kProjectTemplateSetInfo = 438;
constexpr u_int kStreamTemplateSetInfo = 440;

// Counts overlapping matches because the search resumes one character after each hit: "aa" occurs
// 3 times in "aaaa". Used to check how many times a message line appears in captured error output.
int count_of(const std::string &text, const std::string &part) {
    int found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// Fixture for a pair of replicas, original_ and second_. Each test writes at original_, collects
// the logged entries with sent() and feeds them to replay(), which applies them at second_. Index
// 0 of roots_ and projects_ is the original replica and index 1 is the second.
class PflTreeWrites : public pfltest::PflWriteTest {
protected:
    vobtest::VobOptions vob_options() const override { return replica_pair(8); }

    // The five actypes are created in every replica's database before the replicas are opened. The
    // root folder is then made, and its id is read back at each replica.
    void SetUp() override {
        PflWriteTest::SetUp();
        for (const vobtest::TestReplica &each : replicas_) {
            ASSERT_NO_FATAL_FAILURE(in_database(each, [&](db_db_h_t token) {
                vobtest::make_actype(token, "folder", "folder%Nd", 0, kWkFolderType);
                vobtest::make_actype(token, "project", "project%Nd", 0, kWkProjectType);
                vobtest::make_actype(token, "stream", "stream%Nd", 0, kWkStreamType);
                vobtest::make_actype(token, "timeline", "%n%Nd", 0, kWkTimelineType);
                vobtest::make_actype(token, "internal", "internal%Nd", 0, kWkInternalType);
            }));
        }
        ASSERT_NO_FATAL_FAILURE(open_replicas());
        ASSERT_NO_FATAL_FAILURE(make_root_folder());
        roots_ = {root(original_), root(second_)};
        projects_ = shared_object(VOB_MTYPE_PROJECT, "proj");
    }

    // Returns 0 when the well-known root lookup fails. The failed EXPECT is recorded, but the test
    // keeps running.
    tbs_dbid_t root(vob_vob_h_t vobh) {
        tbs_dbid_t found = 0;
        EXPECT_EQ(map_get_wk_obj(vobh, PFL_FOLDER_WK_ROOT, &found), TBS_ST_OK);
        return found;
    }
    // All three make_ helpers write live at original_ with the shared event_ and return 0 on
    // failure. Project create takes event_ before is_template, while stream create takes it after.
    tbs_dbid_t make_folder(const char *name, tbs_dbid_t parent) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(vob_pfl_folder_create(original_, name, parent, &event_, &made), TBS_ST_OK);
        return made;
    }
    tbs_dbid_t make_project(const char *name, tbs_dbid_t parent, int is_template = 0) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(vob_pfl_project_create(original_, name, parent, &event_, is_template, &made), TBS_ST_OK);
        return made;
    }
    tbs_dbid_t make_stream(const char *name, tbs_dbid_t parent, int is_template = 0) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(vob_pfl_stream_create(original_, name, parent, is_template, &event_, &made), TBS_ST_OK);
        return made;
    }
    // Each entry replayed at the second replica by the write its code names; the objects
    // created there, in order.
    std::vector<tbs_dbid_t> replay(std::vector<oplogtest::ReceivedEntry> &entries) {
        // The returned vector holds only copies from create entries. A test can therefore index it
        // by the position of each creation among the replayed entries, and deletions and moves add
        // nothing.
        std::vector<tbs_dbid_t> made;
        EXPECT_FALSE(entries.empty());
        if (entries.empty()) return made;
        // Replay is positioned one id before the first entry's oplog id, so that first entry is
        // the next one expected at second_.
        replay_from(entries[0].oplog_id - 1);
        for (oplogtest::ReceivedEntry &entry : entries) {
            const vob_oplog_entry_t *received = entry.entry();
            tbs_dbid_t copy = 0;
            // Starts as FAILED, so an op code the switch doesn't handle fails the check below
            // instead of passing silently.
            tbs_status_t status = TBS_ST_FAILED;
            switch (entry.op) {
                case VOB_OPLOG_OP_MKSTREAM:
                    // The live arguments are null or zero because the replayed write takes its
                    // name, parent and oids from the received entry.
                    status = pfl_stream_create(second_, nullptr, 0, 0, nullptr, received, &copy);
                    break;
                case VOB_OPLOG_OP_MODSTREAM_CSPEC:
                    // The final 1 is the full-update flag. Only full updates are logged, so every
                    // replayed config spec arrives with it.
                    status = pfl_stream_set_cspec(second_, 0, nullptr, nullptr, received, 1);
                    break;
                case VOB_OPLOG_OP_RMSTREAM: status = pfl_stream_delete(second_, 0, nullptr, received); break;
                case VOB_OPLOG_OP_MKTIMELINE:
                    status = pfl_timeline_create(second_, nullptr, 0, nullptr, received, &copy);
                    break;
                case VOB_OPLOG_OP_RMTIMELINE: status = pfl_timeline_delete(second_, 0, nullptr, received); break;
                case VOB_OPLOG_OP_MKFOLDER:
                    status = pfl_folder_create(second_, nullptr, 0, nullptr, received, &copy);
                    break;
                case VOB_OPLOG_OP_CHFOLDER: status = pfl_folder_set_parent(second_, 0, 0, nullptr, received); break;
                case VOB_OPLOG_OP_RMFOLDER: status = pfl_folder_delete(second_, 0, nullptr, received); break;
                case VOB_OPLOG_OP_MKPROJECT:
                    status = pfl_project_create(second_, nullptr, 0, nullptr, received, 0, &copy);
                    break;
                case VOB_OPLOG_OP_CHPROJECT: status = pfl_project_set_parent(second_, 0, 0, nullptr, received); break;
                case VOB_OPLOG_OP_RMPROJECT: status = pfl_project_delete(second_, 0, nullptr, received); break;
                default: break;
            }
            EXPECT_EQ(status, TBS_ST_OK) << "entry " << entry.op;
            // A zero copy means the entry created nothing at second_, either because it was a move
            // or delete or because the create failed.
            if (copy != 0) made.push_back(copy);
        }
        return made;
    }
    tbs_dbid_t folder_parent(vob_vob_h_t vobh, tbs_dbid_t folder) {
        // 99 is a sentinel different from 0, so a parent of 0 seen afterwards, as for the root
        // folder, must have been written by the getter.
        tbs_dbid_t parent = 99;
        EXPECT_EQ(vob_pfl_folder_get_parent(vobh, folder, &parent), TBS_ST_OK);
        return parent;
    }
    tbs_dbid_t project_parent(vob_vob_h_t vobh, tbs_dbid_t project) {
        tbs_dbid_t parent = 99;
        EXPECT_EQ(vob_pfl_project_get_parent(vobh, project, &parent), TBS_ST_OK);
        return parent;
    }
    // The three internal folders of the stream, in the record's order, and their variables.
    std::vector<tbs_dbid_t> folders(vob_vob_h_t vobh, tbs_dbid_t stream) {
        tbs_dbid_t activity = 0, streams = 0, timelines = 0;
        // The order of the output parameters is activity, streams, timelines. The mkstream log
        // record names the stream folder before the activity folder, so tests compare by index
        // into this vector.
        EXPECT_EQ(vob_pfl_stream_get_legacy_info(vobh, stream, &activity, &streams, &timelines), TBS_ST_OK);
        return {activity, streams, timelines};
    }
    std::string folder_type(vob_vob_h_t vobh, tbs_dbid_t folder) {
        char *text = nullptr;
        if (obj_get_process_var(vobh, folder, "SUM_Stream_special_folder_type", STG_AREA_HEAP, &text) != TBS_ST_OK) {
            return "<none>";
        }
        std::string found = text;
        obj_free_process_var(vobh, text);
        return found;
    }
    tbs_oid_t oid_of(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh, object, &oid), TBS_ST_OK);
        return oid;
    }
    std::string cspec(vob_vob_h_t vobh, tbs_dbid_t stream) {
        char *text = nullptr;
        EXPECT_EQ(vob_pfl_stream_get_cspec(vobh, stream, &text), TBS_ST_OK);
        // A null result becomes "<null>", which keeps it distinct from the stored empty text the
        // config-spec test expects.
        std::string found = text != nullptr ? text : "<null>";
        stg_free(text);
        return found;
    }
    // Counts calls to one DB_PROGRAM procedure since the last control().reset_calls(). A test
    // therefore resets just before the write it wants to measure.
    std::uint32_t db_calls(u_int procedure) { return control().calls(DB_PROGRAM, procedure); }

    std::vector<tbs_dbid_t> roots_;     // at each replica
    std::vector<tbs_dbid_t> projects_;  // one project object, without a record, at each replica
};

// VOB at feature level 6. Its SetUp calls PflWriteTest::SetUp directly and skips
// PflTreeWrites::SetUp, so there are no actypes and no root folder, and roots_ and projects_ stay
// empty.
class PflTreeLevel6 : public PflTreeWrites {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.vob_type = 2;
        options.feature_level = 6;
        return options;
    }
    void SetUp() override {
        PflWriteTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(open_replicas());
    }
};

// Every folder, stream and mkproject/chproject write is refused with FEATURE_LEVEL_LOW even though
// objects 7 and 8 don't exist. The level gate is therefore checked before any lookup. A project
// deletion still works at this level.
TEST_F(PflTreeLevel6, WritesNeedFeatureLevel7ButAProjectGoesAtAnyLevel) {
    struct Case {
        const char *word;
        std::function<tbs_status_t()> write;
    };
    const std::vector<Case> cases = {
        {"mkstream", [&] { tbs_dbid_t made = 0; return vob_pfl_stream_create(original_, "S", 7, 0, &event_, &made); }},
        {"modstream_cspec", [&] { return vob_pfl_stream_set_cspec(original_, 7, "element * /main/0\n", &event_, 1); }},
        {"rmstream", [&] { return vob_pfl_stream_delete(original_, 7, &event_); }},
        {"mkfolder", [&] { tbs_dbid_t made = 0; return vob_pfl_folder_create(original_, "F", 7, &event_, &made); }},
        {"chfolder", [&] { return vob_pfl_folder_set_parent(original_, 7, 8, &event_); }},
        {"rmfolder", [&] { return vob_pfl_folder_delete(original_, 7, &event_); }},
        {"mkproject",
         [&] { tbs_dbid_t made = 0; return vob_pfl_project_create(original_, "P", 7, &event_, 0, &made); }},
        {"chproject", [&] { return vob_pfl_project_set_parent(original_, 7, 8, &event_); }},
    };
    // Each write gets its own Messages capture, so the expected text holds exactly one error line
    // naming the refused operation.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        hvtest::Messages messages;
        EXPECT_EQ(c.write(), TBS_ST_FEATURE_LEVEL_LOW);
        EXPECT_EQ(messages.err, error_output(std::string("Operation \"") + c.word +
                                             "\" not valid while VOB feature level is less than 7.\n"));
    }
    tbs_dbid_t project = 0;
    // The project is created straight in the database of replica 0, bypassing the gated create.
    // The local replica is its master, and the test process's uid and gid, converted to SIDs, are
    // its owner and group.
    in_database(replica(0), [&](db_db_h_t token) {
        const tbs_dbid_t type = vobtest::make_actype(token, "project", "project%Nd", 0, kWkProjectType);
        db_dbid_t master = 0;
        ASSERT_EQ(db_get_wk_obj(token, MAP_WKOBJ_LOCAL_REPLICA, &master), DB_OK);
        tbs_fstat_db_t owned{};
        credutl_uid_to_sid(getuid(), &owned.owner);
        credutl_gid_to_sid(getgid(), &owned.group);
        ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_PROJECT, "old", type, master, &owned, &project), DB_OK);
    });
    // Deletion at level 6 succeeds and removes the object, unlike the eight gated writes above.
    ASSERT_EQ(vob_pfl_project_delete(original_, project, &event_), TBS_ST_OK);
    EXPECT_FALSE(exists(original_, project));
}

// The root folder has the predefined name and the same oid at both replicas. Defining the default
// again, with either argument pair, returns the existing root and logs nothing. Deleting it is
// refused and also logs nothing.
TEST_F(PflTreeWrites, TheRootFolderIsPredefinedAndOnlyMadeWhileAVobIsCreated) {
    EXPECT_EQ(roots_[0] != 0, true);
    char name[256] = "";
    ASSERT_EQ(map_obj_get_name(original_, roots_[0], sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "RootFolder");
    tbs_oid_t here{};
    tbs_oid_t there{};
    ASSERT_EQ(map_obj_get_oid(original_, roots_[0], &here), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_oid(second_, roots_[1], &there), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&here, &there)) << "one object at both replicas";
    // Both pairs are passed unchanged as the second and third arguments of
    // pfl_folder_define_default. After each call the well-known root must still be the original
    // object.
    for (const std::pair<int, int> &levels : {std::pair{0, 8}, std::pair{-1, 6}}) {
        ASSERT_EQ(pfl_folder_define_default(original_, levels.first, levels.second, &event_), TBS_ST_OK);
        EXPECT_EQ(root(original_), roots_[0]);
    }
    EXPECT_TRUE(sent().empty());

    hvtest::Messages messages;
    EXPECT_EQ(vob_pfl_folder_delete(original_, roots_[0], &event_), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Cannot delete a predefined object.\n"));
    EXPECT_TRUE(exists(original_, roots_[0]));
    EXPECT_TRUE(sent().empty());
}

// Tree built here: RootFolder holds F. F holds G, P and the template T, and G holds Q. Stream S
// sits under P, and stream U under S.
TEST_F(PflTreeWrites, ReadsFollowTheTree) {
    const tbs_dbid_t f = make_folder("F", roots_[0]);
    const tbs_dbid_t g = make_folder("G", f);
    const tbs_dbid_t p = make_project("P", f);
    const tbs_dbid_t q = make_project("Q", g);
    const tbs_dbid_t t = make_project("T", f, 1);
    tbs_dbid_t s = 0;
    tbs_dbid_t u = 0;
    ASSERT_EQ(vob_pfl_stream_create(original_, "S", p, 0, &event_, &s), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_stream_create(original_, "U", s, 0, &event_, &u), TBS_ST_OK);
    using Next = std::function<tbs_status_t(ob_cursor_t **, tbs_dbid_t *, int *)>;
    // Pages through a read with a two-slot buffer until the cursor comes back null. "all folders"
    // returns root and F, then G. The 20-item cap stops the loop if a cursor never closes.
    const auto all = [&](Next next) {
        std::vector<tbs_dbid_t> found;
        ob_cursor_t *cursor = nullptr;
        do {
            tbs_dbid_t items[2] = {};
            int count = 0;
            EXPECT_EQ(next(&cursor, items, &count), TBS_ST_OK);
            found.insert(found.end(), items, items + count);
        } while (cursor != nullptr && found.size() < 20);
        return found;
    };
    const struct {
        const char *read;
        Next next;
        std::vector<tbs_dbid_t> expected;
    } cases[] = {
        {"child folders", [&](ob_cursor_t **c, tbs_dbid_t *i, int *n) {
             return vob_pfl_folder_get_child_folders(original_, roots_[0], c, 0, 2, i, n); }, {f}},
        {"all child folders", [&](ob_cursor_t **c, tbs_dbid_t *i, int *n) {
             return vob_pfl_folder_get_child_folders(original_, roots_[0], c, 1, 2, i, n); }, {f, g}},
        {"child projects", [&](ob_cursor_t **c, tbs_dbid_t *i, int *n) {
             return vob_pfl_folder_get_child_projects(original_, f, c, 0, 2, i, n); }, {p}},
        {"all child projects", [&](ob_cursor_t **c, tbs_dbid_t *i, int *n) {
             return vob_pfl_folder_get_child_projects(original_, f, c, 1, 2, i, n); }, {p, q}},
        {"project templates", [&](ob_cursor_t **c, tbs_dbid_t *i, int *n) {
             return vob_pfl_folder_get_project_templates(original_, f, c, 0, 2, i, n); }, {t}},
        {"all folders", [&](ob_cursor_t **c, tbs_dbid_t *i, int *n) {
             return vob_pfl_folder_next_folders_all(original_, c, 2, i, n); }, {roots_[0], f, g}},
        {"all projects", [&](ob_cursor_t **c, tbs_dbid_t *i, int *n) {
             return vob_pfl_project_next_projects_all(original_, c, 2, i, n); }, {p, q}},
        {"child streams (max before recursive)", [&](ob_cursor_t **c, tbs_dbid_t *i, int *n) {
             return vob_pfl_project_next_child_streams(original_, p, c, 2, 0, i, n); }, {s}},
        {"all child streams", [&](ob_cursor_t **c, tbs_dbid_t *i, int *n) {
             return vob_pfl_project_next_child_streams(original_, p, c, 2, 1, i, n); }, {s, u}},
    };
    for (const auto &c : cases) EXPECT_EQ(all(c.next), c.expected) << c.read;

    tbs_boolean_t has = 0;
    // G counts as having children because project Q sits in it.
    ASSERT_EQ(vob_pfl_folder_has_children(original_, g, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(folder_parent(original_, g), f);
    EXPECT_EQ(folder_parent(original_, roots_[0]), 0u) << "the root has no parent";
    EXPECT_EQ(project_parent(original_, q), g);
    EXPECT_EQ(vob_pfl_project_get_info(original_, p, nullptr), TBS_ST_OK);
    tbs_dbid_t unchanged = 77;
    // Asking for a folder's parent on a project, or for project info on a folder, gives NOT_FOUND.
    // The output variable keeps its prior value 77.
    EXPECT_EQ(vob_pfl_folder_get_parent(original_, p, &unchanged), TBS_ST_NOT_FOUND) << "not a folder's record";
    EXPECT_EQ(unchanged, 77u);
    EXPECT_EQ(vob_pfl_project_get_info(original_, f, nullptr), TBS_ST_NOT_FOUND);
}

// F and D are replayed first so the later move can be checked at second_ against the copies.
// copies[0] is F and copies[1] is D, matching their creation order.
TEST_F(PflTreeWrites, MovesKeepTheTreeFreeOfCyclesAndAMoveInPlaceIsStillLogged) {
    const tbs_dbid_t f = make_folder("F", roots_[0]);
    const tbs_dbid_t d = make_folder("D", f);
    std::vector<oplogtest::ReceivedEntry> made = sent();
    const std::vector<tbs_dbid_t> copies = replay(made);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(folder_parent(second_, copies[1]), copies[0]);

    struct Case {
        tbs_dbid_t parent;
        std::string named;
        std::uint32_t ancestor_calls;
    };
    // Moving F under its child D costs one ancestry query. Moving F under itself is refused
    // without any query. Both refusals leave F under the root and log nothing.
    for (const Case &c : {Case{d, "D", 1}, Case{f, "F", 0}}) {
        SCOPED_TRACE(c.named);
        control().reset_calls();
        hvtest::Messages messages;
        EXPECT_EQ(vob_pfl_folder_set_parent(original_, f, c.parent, &event_), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Cycles not allowed in folder tree (folder \"F\" is an ancetor of folder \"" +
                                             c.named + "\").\n"));
        EXPECT_EQ(db_calls(kIsAncestor), c.ancestor_calls);
        EXPECT_EQ(folder_parent(original_, f), roots_[0]);
    }
    EXPECT_TRUE(sent().empty());

    // A move to the current parent still succeeds and logs one CHFOLDER entry without an event.
    // Its replay reports that the folder is already in place.
    ASSERT_EQ(vob_pfl_folder_set_parent(original_, f, roots_[0], &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> in_place = sent();
    ASSERT_EQ(in_place.size(), 1u);
    EXPECT_EQ(in_place[0].op, VOB_OPLOG_OP_CHFOLDER);
    EXPECT_FALSE(in_place[0].has_event) << "nothing changed, nothing recorded";
    {
        hvtest::Messages messages;
        replay(in_place);
        EXPECT_THAT(messages.err, HasSubstr("Folder \"F\" is already in \"RootFolder\".\n"));
    }

    const tbs_dbid_t e = make_folder("E", roots_[0]);
    // sent() returns two entries here, the MKFOLDER for E and the CHFOLDER for D. That is why
    // replay yields exactly one copy, E's, and D's copy ends up under it.
    ASSERT_EQ(vob_pfl_folder_set_parent(original_, d, e, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> moved = sent();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1].comment, "Moved folder \"D\" from parent \"F\" to new parent \"E\".");
    const std::vector<tbs_dbid_t> e_copy = replay(moved);
    ASSERT_EQ(e_copy.size(), 1u);
    EXPECT_EQ(folder_parent(second_, copies[1]), e_copy[0]);
}

TEST_F(PflTreeWrites, ALiveDeletionOfAFolderOrProjectWithContentsIsRefused) {
    const tbs_dbid_t f = make_folder("F", roots_[0]);
    const tbs_dbid_t p = make_project("P", f);
    tbs_dbid_t stream = 0;
    ASSERT_EQ(vob_pfl_stream_create(original_, "S", p, 0, &event_, &stream), TBS_ST_OK);
    // Drops the creation entries, so the final check sees only entries logged by the refused
    // deletions, which must be none.
    sent();
    const struct {
        std::function<tbs_status_t()> write;
        std::string message;
    } cases[] = {
        {[&] { return vob_pfl_folder_delete(original_, f, &event_); },
         "Cannot delete folder \"F\": it still holds folders or projects.\n"},
        {[&] { return vob_pfl_project_delete(original_, p, &event_); },
         "Cannot delete project \"P\": it still has streams.\n"},
    };
    // A folder holding a project and a project holding a stream are each refused with their own
    // message.
    for (const auto &c : cases) {
        hvtest::Messages messages;
        EXPECT_EQ(c.write(), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output(c.message));
    }
    EXPECT_TRUE(exists(original_, f));
    EXPECT_TRUE(exists(original_, p));
    EXPECT_TRUE(sent().empty());

    // Emptying from the bottom up works: first the stream, then the project, then the folder. The
    // last logged entry is the folder's RMFOLDER.
    ASSERT_EQ(vob_pfl_stream_delete(original_, stream, &event_), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_project_delete(original_, p, &event_), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_folder_delete(original_, f, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> removed = sent();
    ASSERT_FALSE(removed.empty());
    EXPECT_EQ(removed.back().op, VOB_OPLOG_OP_RMFOLDER);
    EXPECT_THAT(removed.back().comment, HasSubstr("Destroyed folder \""));
}

// G and Q exist only at second_ under F's copy. Replaying F's deletion removes the copy and moves
// both of them to that replica's root folder.
TEST_F(PflTreeWrites, AReplayedDeletionMovesWhatTheFolderGainedHereToTheRootFolder) {
    const tbs_dbid_t f = make_folder("F", roots_[0]);
    std::vector<oplogtest::ReceivedEntry> made = sent();
    const std::vector<tbs_dbid_t> copies = replay(made);
    ASSERT_EQ(copies.size(), 1u);
    // Made at the second replica only (its own writes, outside replay mode).
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    tbs_dbid_t child = 0;
    tbs_dbid_t project = 0;
    ASSERT_EQ(vob_pfl_folder_create(second_, "G", copies[0], &event_, &child), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_project_create(second_, "Q", copies[0], &event_, 0, &project), TBS_ST_OK);

    // F is empty at the original replica, so the live deletion passes its contents check there.
    ASSERT_EQ(vob_pfl_folder_delete(original_, f, &event_), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> removed = sent();
    hvtest::Messages messages;
    replay(removed);
    EXPECT_EQ(count_of(messages.err, "Removing \"F\", moving its former contents"), 1) << messages.err;
    // Three lines end this way: the single "Removing \"F\"..." line and the two "Moving" lines for
    // G and Q.
    EXPECT_EQ(count_of(messages.err, "to PFL VOB's RootFolder.\n"), 3) << messages.err;  // text 9 once, 8 twice
    EXPECT_THAT(messages.err, HasSubstr("Moving \"G\" to PFL VOB's RootFolder.\n"));
    EXPECT_THAT(messages.err, HasSubstr("Moving \"Q\" to PFL VOB's RootFolder.\n"));
    EXPECT_FALSE(exists(second_, copies[0]));
    EXPECT_EQ(folder_parent(second_, child), roots_[1]);
    EXPECT_EQ(project_parent(second_, project), roots_[1]);
}

// Only G's and P's create entries are replayed. F's copy never exists at second_, so each child
// reports its missing parent and is placed under that replica's root. copies[0] is G and copies[1]
// is P.
TEST_F(PflTreeWrites, AReplayedParentThisReplicaLacksIsTheRootFolder) {
    const tbs_dbid_t f = make_folder("F", roots_[0]);
    const tbs_dbid_t g = make_folder("G", f);
    const tbs_dbid_t p = make_project("P", f);
    ASSERT_NE(g, 0u);
    ASSERT_NE(p, 0u);
    std::vector<oplogtest::ReceivedEntry> made = sent();
    ASSERT_EQ(made.size(), 3u);
    // The second replica replays the children without ever having seen F.
    std::vector<oplogtest::ReceivedEntry> children(made.begin() + 1, made.end());
    hvtest::Messages messages;
    const std::vector<tbs_dbid_t> copies = replay(children);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(count_of(messages.err, "Unable to find intended parent folder with oid: \""), 2) << messages.err;
    EXPECT_THAT(messages.err, HasSubstr("Moving \"G\" to PFL VOB's RootFolder.\n"));
    EXPECT_THAT(messages.err, HasSubstr("Moving \"P\" to PFL VOB's RootFolder.\n"));
    EXPECT_EQ(folder_parent(second_, copies[0]), roots_[1]);
    EXPECT_EQ(project_parent(second_, copies[1]), roots_[1]);
}

TEST_F(PflTreeWrites, ProjectsMoveBetweenFoldersAndKnowTheirStreams) {
    const tbs_dbid_t f = make_folder("F", roots_[0]);
    // Calls are reset before the template is made, so the count below covers T's creation and
    // later T's replay.
    control().reset_calls();
    make_project("T", roots_[0], 1);
    EXPECT_EQ(db_calls(kProjectTemplateSetInfo), 1u) << "a template's record";
    const tbs_dbid_t p = make_project("P", roots_[0]);
    EXPECT_EQ(db_calls(kProjectTemplateSetInfo), 1u);
    tbs_boolean_t has = 1;
    ASSERT_EQ(vob_pfl_project_has_children(original_, p, &has), TBS_ST_OK);
    EXPECT_EQ(has, 0);
    tbs_dbid_t stream = 0;
    ASSERT_EQ(vob_pfl_stream_create(original_, "S", p, 0, &event_, &stream), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_project_has_children(original_, p, &has), TBS_ST_OK);
    EXPECT_EQ(has, 1);

    std::vector<oplogtest::ReceivedEntry> made = sent();
    // The last entry sent is S's MKSTREAM. Dropping it keeps second_ without the stream, and the
    // copies are F, T and P in that order.
    made.pop_back();  // the stream stays here
    const std::vector<tbs_dbid_t> copies = replay(made);  // F, T, P
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(db_calls(kProjectTemplateSetInfo), 2u) << "the replayed template too";

    // The first move targets P's current parent and logs no event. The second logs a MODIFY_MD
    // event. Replaying both leaves P's copy under F's copy.
    ASSERT_EQ(vob_pfl_project_set_parent(original_, p, roots_[0], &event_), TBS_ST_OK);
    ASSERT_EQ(vob_pfl_project_set_parent(original_, p, f, &event_), TBS_ST_OK);
    EXPECT_EQ(project_parent(original_, p), f);
    std::vector<oplogtest::ReceivedEntry> moves = sent();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_FALSE(moves[0].has_event);
    EXPECT_TRUE(moves[1].has_event);
    EXPECT_EQ(moves[1].event_kind, VOB_EVKIND_MODIFY_MD);
    EXPECT_THAT(moves[1].comment, HasSubstr("Moved project \""));
    hvtest::Messages messages;
    replay(moves);
    EXPECT_THAT(messages.err, HasSubstr("Project \"P\" is already in \"RootFolder\".\n"));
    EXPECT_EQ(project_parent(second_, copies[2]), copies[0]);
}

TEST_F(PflTreeWrites, AStreamComesWithItsThreeFoldersAtBothReplicas) {
    // The second stream is a template with a null name and a stream, not a project, as its parent.
    // Its name is generated and written into the log record.
    const tbs_dbid_t top = make_stream("integration", projects_[0]);
    const tbs_dbid_t dev = make_stream(nullptr, top, 1);
    ASSERT_NE(dev, 0u);
    const std::vector<tbs_dbid_t> made = folders(original_, top);
    const std::vector<std::string> kTypes = {"Activity Folder", "Stream Folder", "Timeline Folder"};
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(folder_type(original_, made[i]), kTypes[i]) << i;

    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(codes(entries), (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MKSTREAM, VOB_OPLOG_OP_MKSTREAM}));
    {
        Decoded body(entries[0].body);
        const vob_oplog_mkstream_t &record = body.data().body.mkstream;
        EXPECT_STREQ(record.name_p, "integration");
        // The record carries the parent project's oid and the oids of the stream and activity
        // folders. The replica can then create folder copies that share oids with the original.
        const tbs_oid_t project = oid_of(original_, projects_[0]);
        EXPECT_TRUE(tbs_oid_eq(&record.parent_oid, &project));
        const tbs_oid_t activity = oid_of(original_, made[0]);
        const tbs_oid_t stream = oid_of(original_, made[1]);
        EXPECT_TRUE(tbs_oid_eq(&record.stream_folder_oid, &stream)) << "the stream folder comes first";
        EXPECT_TRUE(tbs_oid_eq(&record.activity_folder_oid, &activity));
        EXPECT_EQ(record.is_template, 0);
    }
    {
        Decoded body(entries[1].body);
        EXPECT_STRNE(body.data().body.mkstream.name_p, "") << "the generated name is logged";
        EXPECT_EQ(body.data().body.mkstream.is_template, 1);
    }

    // The reset here means the count below covers the replay alone, in which only the template
    // stream stores a template record.
    control().reset_calls();
    const std::vector<tbs_dbid_t> copies = replay(entries);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(db_calls(kStreamTemplateSetInfo), 1u) << "the template's record";
    // The internal folders of the replayed top stream have the same oids as the original ones and
    // carry the same type variable.
    const std::vector<tbs_dbid_t> copied = folders(second_, copies[0]);
    for (size_t i = 0; i < copied.size(); ++i) {
        const tbs_oid_t there = oid_of(second_, copied[i]);
        const tbs_oid_t here = oid_of(original_, made[i]);
        EXPECT_TRUE(tbs_oid_eq(&there, &here)) << i;
        EXPECT_EQ(folder_type(second_, copied[i]), kTypes[i]) << i;
    }
    vob_pfl_stream_info_t info{};
    ASSERT_EQ(vob_pfl_stream_get_info(second_, copies[1], STG_AREA_HEAP, &info), TBS_ST_OK);
    EXPECT_EQ(info.parent, copies[0]);
    EXPECT_EQ(info.is_template, 1u);
    EXPECT_EQ(vob_pfl_stream_free_info(second_, &info), TBS_ST_OK);
    tbs_dbid_t parent = 0;
    // For top, which sits under a project, the reported parent stream is top itself.
    ASSERT_EQ(vob_pfl_stream_get_parent_stream(second_, copies[0], &parent), TBS_ST_OK);
    EXPECT_EQ(parent, copies[0]) << "a stream under a project is its own parent stream";
}

TEST_F(PflTreeWrites, OnlyTheFullUpdateTravelsAndItsReplayStoresTheNewText) {
    const tbs_dbid_t stream = make_stream("dev", projects_[0]);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    const std::vector<tbs_dbid_t> copies = replay(entries);

    // The final flag 0 changes the text locally but logs nothing. Only flag 1 produces a
    // MODSTREAM_CSPEC entry, and replaying that entry stores its text at second_.
    ASSERT_EQ(vob_pfl_stream_set_cspec(original_, stream, "element * /main/1\n", &event_, 0), TBS_ST_OK);
    EXPECT_EQ(cspec(original_, stream), "element * /main/1\n");
    EXPECT_TRUE(sent().empty()) << "an update without the full flag stays here";

    ASSERT_EQ(vob_pfl_stream_set_cspec(original_, stream, "element * /main/2\n", &event_, 1), TBS_ST_OK);
    entries = sent();
    ASSERT_EQ(codes(entries), std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_MODSTREAM_CSPEC});
    EXPECT_EQ(entries[0].comment, "Updated config_spec.");
    replay(entries);
    EXPECT_EQ(cspec(second_, copies[0]), "element * /main/2\n");

    // An older peer's entry carries the empty text, which is what its replay stores.
    ASSERT_EQ(vob_pfl_stream_set_cspec(original_, stream, "", &event_, 1), TBS_ST_OK);
    entries = sent();
    replay(entries);
    EXPECT_EQ(cspec(second_, copies[0]), "");
}

TEST_F(PflTreeWrites, ADeletionTakesTheTimelinesInBatchesOf16AndItsReplayNone) {
    const tbs_dbid_t stream = make_stream("S", projects_[0]);
    // Twenty timelines are more than one batch of 16. Replay creates the stream and then 20
    // timeline copies, 21 objects in all.
    for (int i = 0; i < 20; ++i) {
        tbs_dbid_t timeline = 0;
        ASSERT_EQ(vob_pfl_timeline_create(original_, ("T" + std::to_string(i)).c_str(), stream, &event_, &timeline),
                  TBS_ST_OK);
    }
    std::vector<oplogtest::ReceivedEntry> made = sent();
    const std::vector<tbs_dbid_t> copies = replay(made);
    ASSERT_EQ(copies.size(), 21u) << "the stream and its timelines";
    const std::vector<tbs_dbid_t> kept = folders(second_, copies[0]);
    // The 32-slot buffer takes all 20 copies in one call. The unused slots stay 0 and are skipped
    // by the existence loop further down.
    std::vector<tbs_dbid_t> timelines(32);
    ob_cursor_t *cursor = nullptr;
    int count = 0;
    ASSERT_EQ(vob_pfl_stream_next_timelines(second_, copies[0], &cursor, 32, timelines.data(), &count), TBS_ST_OK);
    ASSERT_EQ(count, 20);
    ASSERT_EQ(ob_cursor_close(second_, &cursor), TBS_ST_OK);

    control().reset_calls();
    ASSERT_EQ(vob_pfl_stream_delete(original_, stream, &event_), TBS_ST_OK);
    // Twenty timelines need two child-timeline reads, a full batch of 16 and then the remaining 4.
    EXPECT_EQ(db_calls(kChildTimelines), 2u) << "16, then 4";
    EXPECT_FALSE(exists(original_, stream));
    std::vector<oplogtest::ReceivedEntry> removed = sent();
    // The deletion logs one RMTIMELINE per timeline, 20 in all, followed by the stream's RMSTREAM.
    ASSERT_EQ(removed.size(), 21u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(removed[i].op, VOB_OPLOG_OP_RMTIMELINE) << i;
        EXPECT_THAT(removed[i].comment, HasSubstr("Destroyed timeline \"")) << i;
    }
    EXPECT_EQ(removed[20].op, VOB_OPLOG_OP_RMSTREAM);
    EXPECT_EQ(removed[20].comment, "Destroyed stream \"S\".");

    // Replaying only the stream's entry leaves the timelines to their own entries.
    std::vector<oplogtest::ReceivedEntry> last(removed.begin() + 20, removed.end());
    replay(last);
    EXPECT_FALSE(exists(second_, copies[0]));
    for (const tbs_dbid_t timeline : timelines) {
        if (timeline != 0) {
            EXPECT_TRUE(exists(second_, timeline)) << "the timelines wait for their own entries";
        }
    }
    // Replaying the stream's deletion also removes its internal folders at second_, while the
    // timeline copies remain.
    for (const tbs_dbid_t folder : kept) EXPECT_FALSE(exists(second_, folder));
}

// The stream folder is removed straight from the database. The stream deletion then still succeeds
// and writes no error output, and it removes the other two internal folders.
TEST_F(PflTreeWrites, AMissingInternalFolderIsSkippedSilently) {
    const tbs_dbid_t stream = make_stream("S", projects_[0]);
    const std::vector<tbs_dbid_t> made = folders(original_, stream);
    in_database(replica(0), [&](db_db_h_t token) { ASSERT_EQ(db_obj_delete(token, made[1]), DB_OK); });
    hvtest::Messages messages;
    ASSERT_EQ(vob_pfl_stream_delete(original_, stream, &event_), TBS_ST_OK);
    EXPECT_EQ(messages.err, "");
    EXPECT_FALSE(exists(original_, made[0]));
    EXPECT_FALSE(exists(original_, made[2]));
}

}  // namespace
