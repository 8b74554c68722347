// Element creation: the element's status, pools, role map, main branch and version 0 with its
// initial container, the cataloguing in a parent directory and the inherited trigger types;
// the component root of an element.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "elem/elem_write_fixture.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"

namespace {

// Values the tests pass to wk() where they need the directory element type, the derived pool and
// the default role map.
constexpr int kWkDirectoryType = 5;
constexpr int kWkDerivedPool = 15;
constexpr int kWkDefaultRolemap = 81;
// A uid that not_the_vob_owner installs as the VOB server's owner personality, so that the test
// process no longer counts as the VOB owner.
constexpr uid_t kStranger = 4242;

// Each test runs with the process umask fixed at 022, so every mode expectation below starts from
// the same mask.
class ElemCreate : public elemtest::ElemWriteTest {
protected:
    void SetUp() override {
        ElemWriteTest::SetUp();
        // umask returns the mask it replaces. That mask is kept so TearDown can put it back before
        // the base teardown, the reverse of the order used here.
        previous_umask_ = umask(022);
    }
    void TearDown() override {
        umask(previous_umask_);
        ElemWriteTest::TearDown();
    }

    // Every creation in these tests goes through this call with the fixture's VOB handle and event
    // record. A dir_version of 0 with a null name creates an element that is catalogued in no
    // directory.
    tbs_status_t make(tbs_dbid_t dir_version, const char *name, tbs_dbid_t eltype, int mode, tbs_dbid_t *element) {
        return elem_create_cat_loggable(vobh_, dir_version, name, eltype, 0, mode, 0, 0, &event_, 0, nullptr, 1,
                                        element);
    }
    // A directory element without a parent and its version 0.
    tbs_dbid_t directory(tbs_dbid_t *dir_version) {
        // The helper uses EXPECT_EQ because a gtest ASSERT cannot return from a function that
        // returns a value. A failed creation is recorded, and the test goes on with element 0.
        tbs_dbid_t element = 0;
        EXPECT_EQ(make(0, nullptr, wk(kWkDirectoryType), ELEM_MODE_DEFAULT, &element), TBS_ST_OK);
        *dir_version = version_zero(element);
        return element;
    }
    // Finds the element's main branch, then the version numbered 0 on that branch. If either
    // lookup fails, the result stays 0 and the failure is recorded.
    tbs_dbid_t version_zero(tbs_dbid_t element) {
        tbs_dbid_t main = 0;
        tbs_dbid_t zero = 0;
        EXPECT_EQ(elem_get_main_branch(vobh_, element, &main), TBS_ST_OK);
        EXPECT_EQ(branch_get_ver(vobh_, main, 0, &zero), TBS_ST_OK);
        return zero;
    }
    // The tests use kind 1 as the source pool, kind 2 as the derived pool and kind 3 as the
    // cleartext pool; their comparisons with source_pool_, wk(kWkDerivedPool) and cltxt_pool_ show
    // this. The result is 0 when the element has no pool of that kind.
    tbs_dbid_t pool(tbs_dbid_t element, int kind) {
        tbs_dbid_t found = 0;
        EXPECT_EQ(elem_get_pool(vobh_, element, kind, &found), TBS_ST_OK);
        return found;
    }
    // If the read fails, a zeroed record is returned, because fstat is value-initialised.
    tbs_fstat_db_t stored(tbs_dbid_t object) {
        tbs_fstat_db_t fstat{};
        EXPECT_EQ(map_obj_get_fstat_db_no_perm(vobh_, object, &fstat), TBS_ST_OK);
        return fstat;
    }
    // The object a name in the directory version stands for (0: none).
    tbs_dbid_t entry(tbs_dbid_t dir_version, const char *name) {
        db_dbid_t found = 0;
        db_db_h_t token = nullptr;
        // The lookup needs a read transaction of its own. The transaction is ended before the
        // status is examined, so a name that is not found still leaves no transaction open.
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        const db_status_t status = db_nsdir_ver_lookup_entry(token, dir_version, name, &found);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        // Any status other than DB_OK, not-found included, gives 0.
        return status == DB_OK ? found : 0;
    }
    // The VOB server answers a stranger as the VOB owner.
    void not_the_vob_owner() {
        // The cached VOB owner on the handle is cleared as well, so the next permission check uses
        // the new personality instead of the cached owner.
        control().set_personality("vobsvr.owner", std::to_string(kStranger));
        map_clear_vob_owner(vobh_);
    }

    // The mask that was in force before SetUp, restored in TearDown.
    mode_t previous_umask_ = 0;
};

TEST_F(ElemCreate, FileElementWithoutParentTakesTheVobDefaults) {
    tbs_dbid_t element = 0;
    // With no parent directory, the element gets its pools and role map from the VOB defaults and
    // not from a directory.
    ASSERT_EQ(make(0, nullptr, wk(kWkTextFileType), ELEM_MODE_DEFAULT, &element), TBS_ST_OK);
    vob_mtype_t mtype = 0;
    ASSERT_EQ(map_obj_get_mtype(vobh_, element, &mtype), TBS_ST_OK);
    EXPECT_EQ(mtype, VOB_MTYPE_FILE_ELEM);
    EXPECT_EQ(pool(element, 1), source_pool_);
    EXPECT_EQ(pool(element, 3), cltxt_pool_);
    // Only directory elements get a derived pool (see the next tests), so kind 2 is 0 here.
    EXPECT_EQ(pool(element, 2), 0u) << "a file element has no derived pool";
    tbs_dbid_t rolemap = 0;
    ASSERT_EQ(obj_get_rolemap(vobh_, element, 1, 1, 0, &rolemap), TBS_ST_OK);
    EXPECT_EQ(rolemap, wk(kWkDefaultRolemap));
    const tbs_fstat_db_t fstat = stored(element);
    // ELEM_MODE_DEFAULT gives a file element 0444. A file is stored with one link; a directory is
    // stored with two.
    EXPECT_EQ(fstat.mode, 0444u);
    EXPECT_EQ(fstat.nlink, 1u);
    // Version 0 of the main branch holds the manager's initial container.
    const tbs_dbid_t zero = version_zero(element);
    char container[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_container_pname(vobh_, zero, 1, sizeof container, container), TBS_ST_OK);
    std::string relative = container;
    // The container path may use backslashes as separators. They are turned into '/' before the
    // path is joined under the pool directory.
    for (char &c : relative) {
        if (c == '\\') c = '/';
    }
    EXPECT_TRUE(std::filesystem::exists(pool_dir(source_pool_) + "/" + relative)) << relative;
    const auto runs = manager_runs();
    ASSERT_EQ(runs.size(), 1u);
    // Exactly one type-manager run is expected, and it is create_element. rfind(prefix, 0) == 0 is
    // the usual starts-with test.
    EXPECT_EQ(runs[0].rfind("create_element", 0), 0u) << runs[0];
}

TEST_F(ElemCreate, ModeIsDefaultedOrStrippedOfWriteBits) {
    struct Case {
        const char *what;
        bool directory;
        int mode;
        bool privileged;
        tbs_fmode_t expected;
        bool warned;
    };
    // The table works through the mode rules. For example, 07777 becomes 06555: each write bit
    // (0222) and the 01000 bit are cleared. An unprivileged owner's 0400 gains group read, giving
    // 0440 and a warning. A directory's 0500 is kept unchanged.
    const Case cases[] = {
        {"file default", false, ELEM_MODE_DEFAULT, true, 0444, false},
        {"directory default", true, ELEM_MODE_DEFAULT, true, 0755, false},
        {"write bits dropped", false, 07777, true, 06555, false},
        {"privileged keeps 0400", false, 0400, true, 0400, false},
        {"unprivileged gets group read", false, 0400, false, 0440, true},
        {"directory never changed", true, 0500, false, 0500, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The privilege override is set again for every case, but the owner personality is never
        // restored. The unprivileged cases therefore have to stay at the end of the table.
        credutl_set_privileged_override(c.privileged ? 1 : 0);
        if (!c.privileged) not_the_vob_owner();
        // Collects the error text that is searched for the warning, one case at a time.
        hvtest::Messages messages;
        tbs_dbid_t element = 0;
        ASSERT_EQ(make(0, nullptr, wk(c.directory ? kWkDirectoryType : kWkTextFileType), c.mode, &element),
                  TBS_ST_OK)
            << messages.err;
        EXPECT_EQ(stored(element).mode, c.expected);
        EXPECT_EQ(stored(element).nlink, c.directory ? 2u : 1u);
        const bool warned = messages.err.find("Adding group read rights so element owner will have read access to "
                                              "data containers.") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << messages.err;
    }
}

TEST_F(ElemCreate, ElementUnderDirectoryIsCataloguedWithTheParentsPoolsAndTriggers) {
    tbs_dbid_t dir_version = 0;
    const tbs_dbid_t parent = directory(&dir_version);
    // A directory element gets all three pools, unlike the file element above.
    EXPECT_EQ(pool(parent, 2), wk(kWkDerivedPool)) << "a directory element gets all three pools";
    // The parent's own source pool, and two trigger types on its inheritance list: one for
    // any element, one only for another element type.
    const tbs_dbid_t other_pool = create(VOB_MTYPE_POOL, "other_src");
    const vob_pool_info_t info{1, 0, 0, 96, nullptr};
    write([&](db_db_h_t dbh) { return db_pool_set_info(dbh, other_pool, &info); });
    std::filesystem::create_directories(replica().stg + "/s/other_src");
    // Only the source pool of the parent changes. A pool given as 0 leaves that pool as it was.
    ASSERT_EQ(elem_set_pools(vobh_, parent, other_pool, 0, 0), TBS_ST_OK);
    const tbs_dbid_t any = create(VOB_MTYPE_TRIGGER_TYPE, "any_elem");
    const tbs_dbid_t only_dirs = create(VOB_MTYPE_TRIGGER_TYPE, "only_dirs");
    // This restriction limits a trigger type to elements whose type is the directory element type.
    vob_trtype_restriction_t restriction{VOB_MTYPE_ELEM_TYPE, wk(kWkDirectoryType)};
    for (const tbs_dbid_t trtype : {any, only_dirs}) {
        vob_trtype_info_t info{};
        info.kind = 1;
        info.trclass = 2;
        // Only only_dirs gets the restriction. The value-initialised info leaves `any` with a
        // restriction count of 0 and no restrictions.
        if (trtype == only_dirs) {
            info.restriction_count = 1;
            info.restrictions = &restriction;
        }
        write([&](db_db_h_t dbh) { return db_trtype_set_info(dbh, trtype, &info); });
        write([&](db_db_h_t dbh) { return db_obj_add_trtype(dbh, parent, trtype, 0); });
    }

    tbs_dbid_t element = 0;
    // The new element takes the parent's source pool, other_pool, and not the VOB default. Its
    // cleartext pool is still cltxt_pool_.
    ASSERT_EQ(make(dir_version, "hello.c", wk(kWkTextFileType), ELEM_MODE_DEFAULT, &element), TBS_ST_OK);
    EXPECT_EQ(entry(dir_version, "hello.c"), element);
    EXPECT_EQ(pool(element, 1), other_pool);
    EXPECT_EQ(pool(element, 3), cltxt_pool_);
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t attached[8] = {};
    int count = 0;
    // Reads up to 8 trigger types attached to the new element. Only `any` applies, because hello.c
    // is a text file element, not a directory.
    ASSERT_EQ(obj_next_triggers(vobh_, element, OBJ_TRIGGERS_ATTACHED, &cursor, 8, attached, &count), TBS_ST_OK);
    ob_cursor_close(vobh_, &cursor);
    ASSERT_EQ(count, 1) << "the trigger type for directories is skipped";
    EXPECT_EQ(attached[0], any);

    // The name is taken now: a second creation under it leaves no element and no container.
    const auto containers = [&] {
        const auto all = files_named(pool_dir(other_pool), "");
        return std::count_if(all.begin(), all.end(), [](const std::string &path) {
            return std::filesystem::is_regular_file(path);
        });
    };
    const auto before = containers();
    const auto runs = manager_runs().size();
    hvtest::Messages messages;
    // The output starts at 1, so the check below proves that the refused call writes 0 to it.
    tbs_dbid_t again = 1;
    EXPECT_NE(make(dir_version, "hello.c", wk(kWkTextFileType), ELEM_MODE_DEFAULT, &again), TBS_ST_OK);
    EXPECT_EQ(again, 0u);
    // The manager runs once more for the refused creation, yet the file count stays the same, so
    // the container made for it does not remain.
    EXPECT_EQ(manager_runs().size(), runs + 1) << "the container was made before the write";
    EXPECT_EQ(containers(), before);
}

TEST_F(ElemCreate, PoolChangeNeedsTheVobOwner) {
    tbs_dbid_t element = 0;
    ASSERT_EQ(make(0, nullptr, wk(kWkTextFileType), ELEM_MODE_DEFAULT, &element), TBS_ST_OK);
    const tbs_dbid_t before = pool(element, 1);
    const tbs_dbid_t other_pool = create(VOB_MTYPE_POOL, "other_src");
    // Two changes are needed for the refusal: no privilege override, and a stranger as VOB owner.
    // The later success shows that the override alone is enough.
    credutl_set_privileged_override(0);
    not_the_vob_owner();
    hvtest::Messages messages;
    EXPECT_NE(elem_set_pools(vobh_, element, other_pool, 0, 0), TBS_ST_OK);
    EXPECT_FALSE(messages.err.empty());
    EXPECT_EQ(pool(element, 1), before);
    credutl_set_privileged_override(1);
    ASSERT_EQ(elem_set_pools(vobh_, element, other_pool, 0, 0), TBS_ST_OK);
    EXPECT_EQ(pool(element, 1), other_pool);
    EXPECT_EQ(pool(element, 3), cltxt_pool_) << "a pool given as 0 stays";
}

TEST_F(ElemCreate, RefusalsCreateNothing) {
    const tbs_dbid_t tree = make_eltype("tree", VOB_MTYPE_TREE_ELEM, "", {});
    const tbs_dbid_t unmanaged = make_eltype("unmanaged", VOB_MTYPE_FILE_ELEM, "", {});
    struct Case {
        const char *what;
        tbs_dbid_t eltype;
        tbs_status_t status;
        const char *message;
    };
    // For cases whose expected message is empty, the message check always passes, since find("")
    // returns 0. Those cases check only the status and the zeroed output.
    const Case cases[] = {
        {"tree element type", tree, TBS_ST_FAILED, ""},
        {"no type manager", unmanaged, TBS_ST_FAILED, "No type manager for type \"unmanaged\"."},
        {"no element type", 0, TBS_ST_INVALID_ARG, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::Messages messages;
        // Preset to 1, so each case proves that a refusal writes 0.
        tbs_dbid_t element = 1;
        EXPECT_EQ(make(0, nullptr, c.eltype, ELEM_MODE_DEFAULT, &element), c.status);
        EXPECT_EQ(element, 0u);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
    }
    // None of the refused creations got as far as running a type manager.
    EXPECT_TRUE(manager_runs().empty());
}

// Missing elements, types and outputs are refused whether or not "vob/elem" is traced.
TEST_F(ElemCreate, MissingArgumentsAreRefusedUntraced) {
    // The test only proves anything while tracing of "vob/elem" is off, so it stops at once
    // otherwise.
    ASSERT_FALSE(imsg_should_trace("vob/elem", 1));
    tbs_dbid_t dir_version = 0;
    const tbs_dbid_t root = directory(&dir_version);
    struct Case {
        const char *what;
        std::function<tbs_status_t()> call;
    };
    const Case cases[] = {
        {"pools of no element", [&] { return elem_set_pools(vobh_, 0, source_pool_, 0, 0); }},
        {"component root of no element", [&] { return elem_set_crde(vobh_, 0, root, 1, nullptr); }},
        {"no element type", [&] { tbs_dbid_t element = 0; return make(0, nullptr, 0, ELEM_MODE_DEFAULT, &element); }},
        {"no output", [&] { return make(0, nullptr, wk(kWkTextFileType), ELEM_MODE_DEFAULT, nullptr); }},
        {"triggers of no element", [&] { return elem_inherit_triggers(vobh_, 0, root, &event_); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_INVALID_ARG);
        EXPECT_NE(messages.err, "");
        // No refusal leaves a database transaction open on the handle.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    // Only directory() above may have run the manager; the refused calls added no runs.
    EXPECT_TRUE(manager_runs().size() <= 1u) << "only the directory's creation";
}

// Version 0 of a new element, under either kind of type manager and of a directory, is a
// version the element's next writes start from: a branch sprouts from it with a version 0 of
// the element's kind and no data, and a directory checks out from it.
TEST_F(ElemCreate, VersionZeroSproutsABranchAndADirectoryChecksOutFromIt) {
    ASSERT_NO_FATAL_FAILURE(give_root_a_main_branch(vobh_));
    // One "feature" branch type serves all three elements. Each element sprouts its own branch of
    // that type from its main version 0.
    const tbs_dbid_t feature = branch_type_here(vobh_, "feature");
    const struct {
        const char *what;
        int eltype;
        tbs_ftype_t kind;
    } cases[] = {
        {"delta file", kWkTextFileType, TBS_FTYPE_FILE},
        {"whole-copy file", kWkFileType, TBS_FTYPE_FILE},
        {"directory", kWkDirectoryType, TBS_FTYPE_DIR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        hvtest::Messages messages;
        tbs_dbid_t element = 0;
        ASSERT_EQ(make(0, nullptr, wk(c.eltype), ELEM_MODE_DEFAULT, &element), TBS_ST_OK) << messages.err;
        const tbs_dbid_t main_zero = version_zero(element);
        tbs_dbid_t branch = 0;
        ASSERT_EQ(elem_create_branch(vobh_, element, main_zero, feature, &event_, nullptr, 1, 0, nullptr, 0, 0,
                                     &branch),
                  TBS_ST_OK)
            << messages.err;
        tbs_dbid_t zero = 0;
        ASSERT_EQ(branch_get_ver(vobh_, branch, 0, &zero), TBS_ST_OK);
        // The sprouted branch's version 0 must match the element's kind and hold no data.
        EXPECT_EQ(stored(zero).type, c.kind);
        EXPECT_EQ(stored(zero).size, 0u);
        // A file's version 0 data reads back empty, and the loop moves on. Only the directory case
        // goes on to check out main.
        if (c.kind == TBS_FTYPE_FILE) {
            char data[POOL_PNAME_SIZE] = "";
            ASSERT_EQ(ver_get_data(vobh_, zero, 0, sizeof data, data), TBS_ST_OK);
            EXPECT_EQ(read(data), "");
            continue;
        }
        tbs_dbid_t main = 0;
        ASSERT_EQ(elem_get_main_branch(vobh_, element, &main), TBS_ST_OK);
        tbs_uuid_t view{};
        // A fresh view uuid is generated, so the checkout does not clash with any other view.
        tbs_uuid_gen(&view);
        tbs_dbid_t checked_out = 0;
        ASSERT_EQ(branch_checkout(vobh_, main, "h1", "/p1", &view, 0, 1, nullptr, 0, &event_, 0, nullptr,
                                  &checked_out),
                  TBS_ST_OK)
            << messages.err;
        EXPECT_EQ(stored(checked_out).type, TBS_FTYPE_DIR);
    }
}

TEST_F(ElemCreate, ComponentRootIsSetOnceAndLogged) {
    tbs_dbid_t dir_version = 0;
    const tbs_dbid_t root = directory(&dir_version);
    tbs_dbid_t other_version = 0;
    const tbs_dbid_t other_root = directory(&other_version);
    tbs_dbid_t element = 0;
    ASSERT_EQ(make(dir_version, "a.c", wk(kWkTextFileType), ELEM_MODE_DEFAULT, &element), TBS_ST_OK);
    struct Step {
        tbs_dbid_t crde;
        tbs_status_t status;
        tbs_dbid_t after;
    };
    // The steps trace the component-root rules. Setting root again is accepted. Setting other_root
    // while root is set is refused, and root stays. Setting 0 clears the root, after which
    // other_root is accepted.
    const Step steps[] = {
        {root, TBS_ST_OK, root},
        {root, TBS_ST_OK, root},
        {other_root, TBS_ST_FAILED, root},
        {0, TBS_ST_OK, 0},
        {other_root, TBS_ST_OK, other_root},
    };
    for (const Step &step : steps) {
        hvtest::Messages messages;
        EXPECT_EQ(elem_set_crde(vobh_, element, step.crde, 1, nullptr), step.status);
        tbs_dbid_t crde = 0;
        ASSERT_EQ(elem_get_crde(vobh_, element, &crde), TBS_ST_OK);
        EXPECT_EQ(crde, step.after);
        const bool refused = messages.err.find("Can't reassign element to a different component.") != std::string::npos;
        // The refusal message must appear in exactly the step that fails, and in no other.
        EXPECT_EQ(refused, step.status != TBS_ST_OK) << messages.err;
    }
    // A new element under a directory that belongs to a component joins it.
    ASSERT_EQ(elem_set_crde(vobh_, root, root, 1, nullptr), TBS_ST_OK);
    tbs_dbid_t member = 0;
    ASSERT_EQ(make(dir_version, "b.c", wk(kWkTextFileType), ELEM_MODE_DEFAULT, &member), TBS_ST_OK);
    tbs_dbid_t crde = 0;
    ASSERT_EQ(elem_get_crde(vobh_, member, &crde), TBS_ST_OK);
    EXPECT_EQ(crde, root);
}

}  // namespace
