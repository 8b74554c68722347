// Element reads: branches by path name, version ids, checkouts, labels for many elements,
// events, task links and the flags of an element.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dbwirelib/db_task.h"
#include "dbwirelib/db_task_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "ver/version_tree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/vob_elem.h"

namespace {

using vobtest::VersionTree;

class ElemReads : public VersionTree {
protected:
    // Changing the level takes three steps: set the personality value, close the database, then
    // flush the cached feature level, so the next call reads the new level instead of a cached
    // one.
    void set_level(int level) {
        control().set_personality("db.feature_level", std::to_string(level));
        ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
        ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
};

TEST_F(ElemReads, BranchesByPathName) {
    // Each case pairs a branch path name with the status, branch dbid and error text expected; an
    // empty message means standard error must stay empty.
    const struct {
        const char *pname;
        tbs_status_t status;
        tbs_dbid_t branch;
        const char *message;
    } cases[] = {
        {"\\main", TBS_ST_OK, main_, ""},
        {"/main/dev\\fix", TBS_ST_OK, fix_, ""},
        {"main\\dev", TBS_ST_OK, dev_, ""},  // read as "\main\dev"
        {"dev", TBS_ST_NOT_FOUND, 0, ""},    // read as "\dev": not the main branch
        {"\\main\\fix", TBS_ST_NOT_FOUND, 0, ""},
        {"\\main\\nosuch", TBS_ST_NOT_FOUND, 0, ""},
        {"...\\fix", TBS_ST_OK, fix_, ""},
        {"\\main\\...\\fix", TBS_ST_OK, fix_, ""},
        {"\\main\\...\\dev\\fix", TBS_ST_OK, fix_, ""},
        {"\\main\\...\\dev", TBS_ST_OK, dev_, ""},  // the wildcard may stand for no branch
        {"\\dev\\...\\fix", TBS_ST_NOT_FOUND, 0, ""},
        {"...\\main\\fix", TBS_ST_NOT_FOUND, 0, ""},
        {"...\\nosuch", TBS_ST_NOT_FOUND, 0, ""},
        {"\\main\\...\\", TBS_ST_FAILED, 0, "Malformed branch pathname: \"\\main\\...\\\".\n"},
        {"\\main\\...\\...\\fix", TBS_ST_FAILED, 0, "Malformed branch pathname"},
        {"\\main...\\fix", TBS_ST_FAILED, 0, "Malformed branch pathname"},
        {"\\main\\...fix", TBS_ST_FAILED, 0, "Malformed branch pathname"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pname);
        hvtest::Messages messages;
        // The output starts at 1, so the 0 expected on every failure shows the call clears it
        // rather than leaving it untouched.
        tbs_dbid_t branch = 1;
        EXPECT_EQ(elem_get_branch(vobh_, element_, c.pname, &branch), c.status);
        EXPECT_EQ(branch, c.branch);
        if (c.message[0] == '\0') {
            EXPECT_EQ(messages.err, "");
        } else {
            // Only a substring is required, so the shorter table messages match the full text that
            // quotes the path.
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        }
        // Every lookup, failing or not, must leave no database transaction open.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(ElemReads, AWildcardMatchingTwoBranchesIsAmbiguous) {
    // With a second fix branch sprouted from v0_, the full path still singles out fix_, but the
    // wildcard path now matches two branches.
    sprout(v0_, fix_type_);  // \main\fix beside \main\dev\fix
    tbs_dbid_t branch = 0;
    ASSERT_EQ(elem_get_branch(vobh_, element_, "\\main\\dev\\fix", &branch), TBS_ST_OK);
    EXPECT_EQ(branch, fix_);
    hvtest::Messages messages;
    EXPECT_EQ(elem_get_branch(vobh_, element_, "...\\fix", &branch), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Ambiguous branch pathname: \"...\\fix\".\n"), std::string::npos) << messages.err;
    // On the ambiguity failure the output is zeroed, not left at fix_ from the call before.
    EXPECT_EQ(branch, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ElemReads, VersionIds) {
    // With a limit of 1500 seconds, \main\LATEST resolves to v0_ instead of v1_, so the time
    // bounds which version counts as latest.
    struct timeval between {};
    between.tv_sec = 1500;
    const struct {
        const char *idstr;
        const struct timeval *limit;
        tbs_status_t status;
        tbs_dbid_t version;
        const char *message;
    } cases[] = {
        {"\\main\\3", nullptr, TBS_ST_NOT_FOUND, 0, ""},
        {"\\main\\1", nullptr, TBS_ST_OK, v1_, ""},
        {"/main/dev/0", nullptr, TBS_ST_OK, dev0_, ""},
        {"main\\dev\\fix\\0", nullptr, TBS_ST_OK, fix0_, ""},
        {"...\\fix\\0", nullptr, TBS_ST_OK, fix0_, ""},
        {"\\main\\REL1", nullptr, TBS_ST_OK, v1_, ""},
        {"REL2", nullptr, TBS_ST_OK, dev0_, ""},
        {"\\main\\LATEST", nullptr, TBS_ST_OK, v1_, ""},
        {"\\main\\LATEST", &between, TBS_ST_OK, v0_, ""},
        {"\\main\\NOLABEL", nullptr, TBS_ST_NOT_FOUND, 0, ""},
        {"\\nosuch\\0", nullptr, TBS_ST_NOT_FOUND, 0, ""},
        {"3", nullptr, TBS_ST_FAILED, 0, "Ambiguous version id: \"3\".\n"},
        {"\\main\\", nullptr, TBS_ST_FAILED, 0, "Invalid version id: \"\\main\\\".\n"},
        {"\\main\\{lbtype(REL1)}", nullptr, TBS_ST_OK, v1_, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.idstr);
        hvtest::Messages messages;
        // version starts at 1 so each failing case shows the call writing 0; flag is not checked.
        tbs_dbid_t version = 1;
        int flag = 0;
        EXPECT_EQ(elem_idstr_time_to_version(vobh_, element_, c.idstr, c.limit, &version, &flag), c.status);
        EXPECT_EQ(version, c.version);
        if (c.message[0] == '\0') {
            EXPECT_EQ(messages.err, "");
        } else {
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        }
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

// A bare label name goes to the version maps first: an incremental map that labels nothing
// on the element falls back on its base.
TEST_F(ElemReads, ABareLabelIsAskedOfTheVersionMapsFirst) {
    tbs_dbid_t backstop = 0;
    // The label types form a chain: BASE_INC's supertype is BASE_FULL, whose supertype is the
    // object fetched as well-known object 75.
    ASSERT_EQ(map_get_wk_obj(vobh_, 75, &backstop), TBS_ST_OK);
    const tbs_dbid_t full = create(VOB_MTYPE_LABEL_TYPE, "BASE_FULL");
    const tbs_dbid_t increment = create(VOB_MTYPE_LABEL_TYPE, "BASE_INC");
    write([&](db_db_h_t dbh) { return db_type_set_supertypes(dbh, full, &backstop, 1); });
    write([&](db_db_h_t dbh) { return db_type_set_supertypes(dbh, increment, &full, 1); });
    write([&](db_db_h_t dbh) { return db_label_apply(dbh, full, v0_); });
    tbs_dbid_t version = 0;
    // Only BASE_FULL is on v0_ so far, yet the bare name BASE_INC resolves to v0_ through the
    // chain; qualified by a branch, the same name is looked up as a label of its own and found
    // nowhere.
    ASSERT_EQ(elem_idstr_to_version(vobh_, element_, "BASE_INC", &version), TBS_ST_OK);
    EXPECT_EQ(version, v0_);
    EXPECT_EQ(elem_idstr_to_version(vobh_, element_, "\\main\\BASE_INC", &version), TBS_ST_NOT_FOUND)
        << "on a branch the label itself is asked";
    // Once BASE_INC labels v1_ itself, its map answers v1_ directly, while the map at the chain's
    // base labels nothing on the element.
    write([&](db_db_h_t dbh) { return db_label_apply(dbh, increment, v1_); });
    ASSERT_EQ(vermap_lookup_ver(vobh_, increment, element_, &version), TBS_ST_OK);
    EXPECT_EQ(version, v1_);
    EXPECT_EQ(vermap_lookup_ver(vobh_, backstop, element_, &version), TBS_ST_NOT_FOUND);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ElemReads, TheCheckoutBranchOfAView) {
    tbs_dbid_t branch = 0;
    // The view named by view2_uuid_ has the fix branch checked out, while view_uuid_ has dev
    // checked out.
    ASSERT_EQ(elem_get_ckout_branch(vobh_, element_, "otherhost", "/views/other.vws", &view2_uuid_, 0, &branch),
              TBS_ST_OK);
    EXPECT_EQ(branch, fix_);
    ver_ckout_info_t info{};
    ASSERT_EQ(elem_get_ckout(vobh_, element_, &view_uuid_, &info), TBS_ST_OK);
    EXPECT_EQ(info.branch, dev_);

    tbs_uuid_t unknown{};
    tbs_uuid_gen(&unknown);
    // For an unknown view uuid, passing 1 makes the miss a silent NOT_FOUND; passing 0 makes it
    // FAILED with a message naming host and view path.
    hvtest::Messages messages;
    EXPECT_EQ(elem_get_ckout_branch(vobh_, element_, "nohost", "/views/none.vws", &unknown, 1, &branch),
              TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(elem_get_ckout_branch(vobh_, element_, "nohost", "/views/none.vws", &unknown, 0, &branch),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("No branch of element is checked out to view \"nohost:/views/none.vws\".\n"),
              std::string::npos)
        << messages.err;

    // A second checkout of the element in one view, both governed here.
    check_out(add_version(main_, VER_NUM_CHECKEDOUT), main_, view_);
    // The captured errors are cleared so the search below sees only the message from the next
    // call.
    messages.err.clear();
    // A new checked-out version on main_ in view_ gives that view two checked-out branches, and
    // the lookup refuses to pick one.
    EXPECT_EQ(elem_get_ckout_branch(vobh_, element_, "viewhost", "/views/mine.vws", &view_uuid_, 0, &branch),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("More than one branch of element is checked out to view \"viewhost:/views/mine.vws\""),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// 250 elements: three calls of 353 on a current server; an older server answers 12 and every
// element is asked on its own, with the same versions.
TEST_F(ElemReads, LabelledVersionsOfManyElements) {
    // Every third slot, indices 0, 3 up to 249, names an element with no REL1 label, so 84 slots
    // expect 0 and the other 166 expect v1_.
    const tbs_dbid_t unlabelled = create(VOB_MTYPE_FILE_ELEM, "plain.c");
    std::vector<tbs_dbid_t> elements;
    std::vector<tbs_dbid_t> expected;
    for (int i = 0; i < 250; ++i) {
        elements.push_back(i % 3 == 0 ? unlabelled : element_);
        expected.push_back(i % 3 == 0 ? 0 : v1_);
    }
    // Prefilling with 99 shows each slot is written, the unlabelled ones with 0.
    std::vector<tbs_dbid_t> versions(elements.size(), 99);
    ASSERT_EQ(elem_get_label_vers(vobh_, 250, elements.data(), rel1_, versions.data()), TBS_ST_OK);
    EXPECT_EQ(versions, expected);
    EXPECT_EQ(db_calls(353), 3u);
    // Call 94 must not appear while the current server answers.
    EXPECT_EQ(db_calls(94), 0u);

    control().set_personality("db.older_server", "1");
    // Call counts restart so only the older-server run is measured, and the outputs are refilled
    // with 99 for the same reason as before.
    control().reset_calls();
    std::fill(versions.begin(), versions.end(), 99);
    ASSERT_EQ(elem_get_label_vers(vobh_, 250, elements.data(), rel1_, versions.data()), TBS_ST_OK);
    EXPECT_EQ(versions, expected);
    EXPECT_EQ(db_calls(94), 250u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ElemReads, TwoVersionsWithOneLabelAreAnError) {
    // REL1 now sits on v0_ as well as v1_; the single lookup fails with a message, and the batched
    // lookup fails too, leaving every output 0 even for three copies of the same element.
    write([&](db_db_h_t dbh) { return db_label_apply(dbh, rel1_, v0_); });
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    EXPECT_EQ(elem_get_label_ver(vobh_, element_, rel1_, &version), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("More than one version with label of type \"REL1\".\n"), std::string::npos)
        << messages.err;
    std::vector<tbs_dbid_t> versions(3);
    const tbs_dbid_t elements[] = {element_, element_, element_};
    EXPECT_EQ(elem_get_label_vers(vobh_, 3, elements, rel1_, versions.data()), TBS_ST_FAILED);
    EXPECT_EQ(versions, std::vector<tbs_dbid_t>(3, 0));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Below feature level 7 the legacy records come back in the current form, their millionths 0.
TEST_F(ElemReads, EventsInTheCurrentFormAtEitherLevel) {
    for (const int level : {6, 8}) {
        SCOPED_TRACE(level);
        // Each pass reopens the database at its own level before counting calls.
        set_level(level);
        control().reset_calls();
        std::vector<vob_event_long_info_t> events;
        ob_cursor_t *cursor = nullptr;
        // Events arrive in batches of at most 2 and are kept only while the cursor is non-null, so
        // the call that ends the walk adds nothing.
        do {
            vob_event_long_info_t batch[2];
            int count = 0;
            ASSERT_EQ(elem_next_long_events(vobh_, element_, &cursor, 2, batch, &count), TBS_ST_OK);
            if (cursor != nullptr) events.insert(events.end(), batch, batch + count);
        } while (cursor != nullptr);
        // Level 6 reads through call 216 and level 8 through call 465, each exactly twice for
        // three events, and never through the other.
        EXPECT_EQ(db_calls(level < 7 ? 216 : 465), 2u);
        EXPECT_EQ(db_calls(level < 7 ? 465 : 216), 0u);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].obj_dbid, checkedout_) << "newest first";
        EXPECT_EQ(events[0].event.kind, VOB_EVKIND_CHECKOUT);
        EXPECT_EQ(events[0].event.time.tv_sec, 3000);
        // The checkout at 3000 seconds carries 750000 microseconds only at level 8, where the
        // current form is read directly.
        EXPECT_EQ(events[0].event.time.tv_usec, level < 7 ? 0 : 750000);
        EXPECT_STREQ(events[2].event.login_name, "alice");
        // All five strings in every event are released with stg_free once the checks are done.
        for (vob_event_long_info_t &event : events) {
            for (char *text : {event.event.login_name, event.event.group_name, event.event.full_name,
                               event.event.host_name, event.event.comment}) {
                stg_free(text);
            }
        }
    }
}

TEST_F(ElemReads, VersionsWithTaskLinksInBatches) {
    const tbs_dbid_t other = create(VOB_MTYPE_FILE_ELEM, "other.c");
    tbs_dbid_t main_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
    const tbs_dbid_t other_main = create(VOB_MTYPE_BRANCH, "", main_type);
    // other.c gets its own main branch and version 0, so one of the four task links lies outside
    // element_.
    write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, other, other_main); });
    const tbs_dbid_t other0 = add_version(other_main, 0);
    for (const tbs_dbid_t version : {v0_, dev0_, fix0_, other0}) {
        vob_task_info_t task{1, 0, const_cast<char *>("TASK-1")};
        write([&](db_db_h_t dbh) {
            const db_status_t status = db_obj_tasks_associate(dbh, version, 0, 1, &task);
            // The task record is freed inside the same write, whatever the associate status, and
            // that status is then returned.
            db_obj_free_tasks(dbh, 1, &task);
            return status;
        });
    }
    set_level(8);
    std::set<tbs_dbid_t> found;
    std::vector<int> batches;
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t batch[2];
        // count starts at -1 so each batch shows the call setting it.
        int count = -1;
        ASSERT_EQ(elem_get_vers_with_tasks(vobh_, element_, &cursor, 2, batch, &count), TBS_ST_OK);
        // As in the event walk, counts are kept only while the cursor is live: three linked
        // versions in batches of 2 come back as 2 then 1, and other0 is left out.
        if (cursor != nullptr) {
            batches.push_back(count);
            found.insert(batch, batch + count);
        }
    } while (cursor != nullptr);
    EXPECT_EQ(found, (std::set<tbs_dbid_t>{v0_, dev0_, fix0_}));
    EXPECT_EQ(batches, (std::vector<int>{2, 1}));

    set_level(6);
    tbs_dbid_t batch[2];
    int count = -1;
    ASSERT_EQ(elem_get_vers_with_tasks(vobh_, element_, &cursor, 2, batch, &count), TBS_ST_OK);
    // The cursor is null here after the finished walk, and at level 6 it stays null with a count
    // of 0.
    EXPECT_EQ(cursor, nullptr) << "no task links below feature level 7";
    EXPECT_EQ(count, 0);

    hvtest::Messages messages;
    // A null batch buffer and a null vob handle are each refused with INVALID_ARG.
    EXPECT_EQ(elem_get_vers_with_tasks(vobh_, element_, &cursor, 2, nullptr, &count), TBS_ST_INVALID_ARG);
    EXPECT_EQ(elem_get_vers_with_tasks(nullptr, element_, &cursor, 2, batch, &count), TBS_ST_INVALID_ARG);
}

TEST_F(ElemReads, SyncLockIsFlag0x80000) {
    // locked starts at 7 so both the 0 and the 1 answers are seen being written.
    int locked = 7;
    ASSERT_EQ(vob_elem_is_sync_locked(vobh_, element_, &locked), TBS_ST_OK);
    EXPECT_EQ(locked, 0);
    const tbs_dbid_t other = create(VOB_MTYPE_FILE_ELEM, "locked.c");
    write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, other, 0x80000); });
    ASSERT_EQ(vob_elem_is_sync_locked(vobh_, other, &locked), TBS_ST_OK);
    EXPECT_EQ(locked, 1);
    write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, element_, 0x40000); });
    // The flags cache is flushed after the write, so the next check reads element_'s new flags
    // rather than the earlier lookup.
    ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    ASSERT_EQ(vob_elem_is_sync_locked(vobh_, element_, &locked), TBS_ST_OK);
    EXPECT_EQ(locked, 0) << "another bit";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ElemReads, RulesForANewBranch) {
    tbs_dbid_t lost_found = 0;
    // Well-known object 17 serves as an element here; creating a branch on it fails with the
    // lost+found message.
    ASSERT_EQ(map_get_wk_obj(vobh_, 17, &lost_found), TBS_ST_OK);
    const tbs_dbid_t once = branch_type("once", 1);
    const tbs_dbid_t fresh = branch_type("fresh");
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, fresh, local); });  // the access check's mastership
    // After this sprout, once already has a branch on the element, so a second branch of that type
    // is refused.
    sprout(v0_, once);
    const struct {
        tbs_dbid_t element;
        tbs_dbid_t version;
        tbs_dbid_t type;
        int access;
        int quiet;
        tbs_status_t status;
        tbs_dbid_t existing;
        const char *message;
    } cases[] = {
        {element_, v1_, fresh, 0, 0, TBS_ST_OK, 0, ""},
        {element_, dev0_, fix_type_, 0, 1, TBS_ST_NOT_FOUND, fix_, ""},
        {element_, dev0_, fix_type_, 0, 0, TBS_ST_FAILED, fix_, "Branch \"\\main\\dev\" already has sub-branch \"fix\".\n"},
        {element_, 0, fix_type_, 0, 0, TBS_ST_OK, 0, ""},
        {element_, v1_, once, 0, 0, TBS_ST_FAILED, 0, "Element already has a branch of type \"once\" (\"\\main\\once\").\n"},
        {lost_found, v1_, fresh, 0, 0, TBS_ST_FAILED, 0, "Can't create branch on lost+found directory element.\n"},
        {element_, v1_, fresh, 1, 0, TBS_ST_OK, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        hvtest::Messages messages;
        // existing starts at 1 and is compared only when the case names an existing branch or
        // expects success, where it must come back 0.
        tbs_dbid_t existing = 1;
        EXPECT_EQ(elem_ok_to_create_branch(vobh_, c.element, c.version, c.type, c.access, c.quiet, 0, &existing),
                  c.status);
        if (c.existing != 0 || c.status == TBS_ST_OK) {
            EXPECT_EQ(existing, c.existing);
        }
        if (c.message[0] == '\0') {
            EXPECT_EQ(messages.err, "");
        } else {
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        }
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(ElemReads, PoolsMainBranchAndCatalog) {
    tbs_dbid_t source = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &source), TBS_ST_OK);
    tbs_dbid_t pool = 9;
    ASSERT_EQ(elem_get_pool(vobh_, element_, ELEM_POOL_SOURCE, &pool), TBS_ST_OK);
    EXPECT_EQ(pool, source);
    ASSERT_EQ(elem_get_pool(vobh_, element_, ELEM_POOL_CLEARTEXT, &pool), TBS_ST_OK);
    EXPECT_EQ(pool, 0u) << "beyond the pools the database answers";
    tbs_dbid_t branch = 0;
    ASSERT_EQ(vob_elem_get_main_branch(vobh_, element_, &branch), TBS_ST_OK);
    EXPECT_EQ(branch, main_);
    hvtest::Messages messages;
    // Passing a branch dbid where an element is expected fails with an unsupported-type message.
    EXPECT_EQ(elem_get_main_branch(vobh_, main_, &branch), TBS_ST_FAILED) << "checked untraced";
    EXPECT_NE(messages.err.find("not supported for object of type"), std::string::npos) << messages.err;

    const imsg_msg_table_t *elem = _elem_vob_msg_table_adr();
    // The element message table is expected under facility 22 with 58 entries, and the branch
    // table under 20 with 33.
    EXPECT_EQ(elem->facility, 22);
    EXPECT_EQ(elem->count, 58);
    EXPECT_EQ(_branch_vob_msg_table_adr()->facility, 20);
    EXPECT_EQ(_branch_vob_msg_table_adr()->count, 33);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
