// Version reads through batch cursors: the hyperlinks a version inherits along its tree and
// the versions of a task, with the life of their cursors.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_task.h"
#include "dbwirelib/db_task_procs.h"
#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/vob_ver_cursor.h"

namespace {

// Procedure numbers counted with control().calls; the two kWk values are the well-known objects
// read as hyperlink types.
constexpr u_int kCursorClose = 6;
constexpr u_int kInherited = 149;
constexpr u_int kTaskObjs = 462;
constexpr int kWkMerge = 13;
constexpr int kWkIntegrate = 23;

// Before each test, merge hyperlinks run to target_ from three versions on dev0_'s path back to
// the root, plus one integrate hyperlink from \main\1, and task PROJ-7 is linked to those same
// three versions.
class VerCursors : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkMerge, &merge_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkIntegrate, &integrate_), TBS_ST_OK);
        target_ = create(VOB_MTYPE_FILE_ELEM, "target");
        // Merge hyperlinks from \main\0, \main\1 and \main\dev\0, and one of another type.
        for (const tbs_dbid_t version : {v0_, v1_, dev0_}) hlink_from(version, merge_);
        hlink_from(v1_, integrate_);
        for (const tbs_dbid_t version : {v0_, v1_, dev0_}) link_task(version, "PROJ-7");
        control().reset_calls();
    }

    // Makes a hyperlink object of hltype, then an arrow from version to target_ inside this VOB.
    // The arrow's id is kept in hlinks_ so tests can match the hlink fields they read back.
    void hlink_from(tbs_dbid_t version, tbs_dbid_t hltype) {
        tbs_oid_t vob{};
        tbs_oid_t from{};
        tbs_oid_t to{};
        ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, version, &from), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, target_, &to), TBS_ST_OK);
        db_dbid_t hlink = 0;
        write([&](db_db_h_t dbh) { return db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK, nullptr, hltype, 0, nullptr, &hlink); });
        tbs_oid_t hlink_oid{};
        ASSERT_EQ(map_obj_get_oid(vobh_, hlink, &hlink_oid), TBS_ST_OK);
        db_dbid_t arrow = 0;
        write([&](db_db_h_t dbh) { return db_arrow_create(dbh, hltype, &vob, &hlink_oid, &vob, &from, &vob, &to, &arrow); });
        hlinks_[version].push_back(arrow);
    }
    // The associate status is returned after the link is freed.
    void link_task(tbs_dbid_t version, const char *task) {
        write([&](db_db_h_t dbh) {
            vob_task_info_t link{1, 0, const_cast<char *>(task)};
            const db_status_t status = db_obj_tasks_associate(dbh, version, 0, 1, &link);
            db_obj_free_tasks(dbh, 1, &link);
            return status;
        });
    }
    // Closing the database and flushing the cached feature level make the next call read the level
    // again. The reset keeps that reopen out of the counts.
    void use_feature_level(int level) {
        control().set_personality("db.feature_level", std::to_string(level));
        ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
        ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        control().reset_calls();
    }

    // One cursor under test: next(&cursor, max, &count) over three items, empty(...) over
    // none, and the procedure they call.
    using Next = std::function<tbs_status_t(ob_cursor_t **, int, int *)>;
    // next yields three items: the merge hyperlinks inherited from dev0_ back to \main\0, or the
    // three versions of PROJ-7. empty uses rel1_ or PROJ-0, which match nothing.
    struct Cursor {
        const char *name;
        u_int procedure;
        Next next;
        Next empty;
    };
    std::vector<Cursor> cursors() {
        const auto inherited = [this](tbs_dbid_t hltype) -> Next {
            return [this, hltype](ob_cursor_t **cursor, int max, int *count) {
                // items holds 8, so max must stay at 8 or below. Only count is checked.
                ver_inh_hlink_t items[8] = {};
                return vob_ver_next_inh_hlinks(vobh_, dev0_, v0_, hltype, 0, cursor, max, items, count);
            };
        };
        const auto task = [this](const char *name) -> Next {
            return [this, name](ob_cursor_t **cursor, int max, int *count) {
                tbs_dbid_t items[8] = {};
                return vob_ver_task_get_vers(vobh_, name, cursor, max, items, count);
            };
        };
        return {
            {"inherited hyperlinks", kInherited, inherited(merge_), inherited(rel1_)},
            {"versions of a task", kTaskObjs, task("PROJ-7"), task("PROJ-0")},
        };
    }

    tbs_dbid_t merge_ = 0;
    tbs_dbid_t integrate_ = 0;
    tbs_dbid_t target_ = 0;
    std::map<tbs_dbid_t, std::vector<db_dbid_t>> hlinks_;  // arrows by their from version
};

TEST_F(VerCursors, ExactlyAFullBatchEndsOnTheNextCall) {
    for (const Cursor &c : cursors()) {
        SCOPED_TRACE(c.name);
        control().reset_calls();
        ob_cursor_t *cursor = nullptr;
        int count = -1;
        // A batch filled to max may have more behind it, so the cursor stays open.
        ASSERT_EQ(c.next(&cursor, 3, &count), TBS_ST_OK);
        EXPECT_EQ(count, 3);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(vobh_->open_cursors, 1);
        // A value other than 0, so the check shows that the ending call sets count itself.
        count = 42;
        ASSERT_EQ(c.next(&cursor, 3, &count), TBS_ST_OK);
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(count, 0) << "the ending call counts 0";
        EXPECT_EQ(vobh_->open_cursors, 0);
        // Two next calls but one server call: ending the full batch needs no second fetch.
        EXPECT_EQ(control().calls(DB_PROGRAM, c.procedure), 1u);

        // A batch that comes back empty at the end frees the cursor at once.
        ASSERT_EQ(c.empty(&cursor, 3, &count), TBS_ST_OK);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(vobh_->open_cursors, 0);

        // Left early: one close on the server.
        control().reset_calls();
        ASSERT_EQ(c.next(&cursor, 2, &count), TBS_ST_OK);
        EXPECT_EQ(count, 2);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
        EXPECT_EQ(control().calls(DB_PROGRAM, kCursorClose), 1u);
        EXPECT_EQ(vobh_->open_cursors, 0);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(VerCursors, InheritedHyperlinksWalkBackToTheAncestor) {
    ver_inh_hlink_t *hlinks = nullptr;
    int count = 0;
    const stg_area_t area = stg_create_area(1024);
    // The ancestor is \main\1, so the walk from dev0_ yields only dev0_ and v1_, in increasing
    // order.
    ASSERT_EQ(ver_get_inh_hlinks(vobh_, dev0_, v1_, merge_, 0, 1, area, &hlinks, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2) << "\\main\\0 lies before the ancestor";
    EXPECT_EQ(hlinks[0].ver, dev0_);
    EXPECT_EQ(hlinks[1].ver, v1_);
    EXPECT_LT(hlinks[0].order, hlinks[1].order);
    EXPECT_EQ(hlinks[0].hlink, hlinks_[dev0_][0]);
    EXPECT_EQ(hlinks[1].hlink, hlinks_[v1_][0]);

    // Every type back to the root of the tree, in one fetch of 8.
    control().reset_calls();
    // Zero ancestor and zero type walk to the root and take every type: three merge hyperlinks
    // plus the integrate one, four in all, in one call.
    ASSERT_EQ(ver_get_inh_hlinks(vobh_, dev0_, 0, 0, 0, 0, area, &hlinks, &count), TBS_ST_OK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(control().calls(DB_PROGRAM, kInherited), 1u);
    // hlinks lived in area, so they must not be read after this.
    stg_delete_area(area);

    hvtest::Messages messages;
    // A heap area is refused with an error message, and no cursor is left open.
    EXPECT_EQ(ver_get_inh_hlinks(vobh_, dev0_, 0, 0, 0, 0, STG_AREA_HEAP, &hlinks, &count), TBS_ST_INVALID_ARG);
    EXPECT_NE(messages.err, "");
    EXPECT_EQ(vobh_->open_cursors, 0);
}

// Arguments that are versions or hyperlink types of the wrong kind fail before any server call.
// With version 0 the cursor is never made.
TEST_F(VerCursors, TracedArgumentsOfAnotherKindAreRefused) {
    hvtest::Traces traces("vob/ver", 1);
    hvtest::Messages messages;
    ob_cursor_t *cursor = nullptr;
    ver_inh_hlink_t items[4] = {};
    int count = -1;
    EXPECT_EQ(ver_next_inh_hlinks(vobh_, dev0_, element_, merge_, 0, &cursor, 4, items, &count), TBS_ST_FAILED);
    EXPECT_EQ(count, 0);
    // Closing after a failed next still succeeds.
    EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(ver_next_inh_hlinks(vobh_, dev0_, v0_, rel1_, 0, &cursor, 4, items, &count), TBS_ST_FAILED);
    EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(ver_next_inh_hlinks(vobh_, 0, v0_, merge_, 0, &cursor, 4, items, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(control().calls(DB_PROGRAM, kInherited), 0u);
}

TEST_F(VerCursors, TaskVersionsNeedFeatureLevelSeven) {
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t versions[4] = {};
    int count = -1;
    const vob_task_type_t kind = 1;
    // Kind filter 1 returns the three PROJ-7 versions in one batch of 4.
    ASSERT_EQ(ver_task_get_vers(vobh_, "PROJ-7", &kind, &cursor, 4, versions, &count), TBS_ST_OK);
    EXPECT_EQ(std::vector<tbs_dbid_t>(versions, versions + count), (std::vector<tbs_dbid_t>{v0_, v1_, dev0_}));
    EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);

    hvtest::Messages messages;
    EXPECT_EQ(ver_task_get_vers(vobh_, nullptr, nullptr, &cursor, 4, versions, &count), TBS_ST_INVALID_ARG);

    // Below level 7 the read succeeds with no versions, no cursor and no server call.
    use_feature_level(6);
    count = -1;
    ASSERT_EQ(ver_task_get_vers(vobh_, "PROJ-7", nullptr, &cursor, 4, versions, &count), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vobh_->open_cursors, 0);
    EXPECT_EQ(control().calls(DB_PROGRAM, kTaskObjs), 0u);
}

TEST_F(VerCursors, TaskTextsOfAVersionAreCopies) {
    link_task(v1_, "PROJ-8");
    ob_cursor_t *cursor = nullptr;
    char *texts[4] = {};
    int count = 0;
    // Both task texts of v1_ come back as copies that the caller frees.
    ASSERT_EQ(vob_ver_get_tasks(vobh_, v1_, &cursor, 4, texts, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(texts[0], "PROJ-7");
    EXPECT_STREQ(texts[1], "PROJ-8");
    vob_ver_free_tasks(vobh_, count, texts);
    // Freeing also sets the freed slots to null.
    EXPECT_EQ(texts[0], nullptr);
    // A second read of the same two texts also ends with no cursor left open.
    ASSERT_EQ(vob_ver_get_tasks(vobh_, v1_, &cursor, 4, texts, &count), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(vobh_->open_cursors, 0);
}

}  // namespace
