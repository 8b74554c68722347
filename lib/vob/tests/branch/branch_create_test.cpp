// Branch creation on an element: the refusal of a checked-out parent, version 0 of a directory
// branch (the component roots left out of the root directory's), version 0 of a file branch
// with data of its own, concurrent changes that outlast the retries, and the removal of a
// directory entry by name that directory branches use.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "branch/checkout_fixture.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj_w.h"

namespace {

// The names in a directory version.
std::vector<std::string> names_in(vob_vob_h_t vobh, tbs_dbid_t dir_version) {
    // Names are copied out in the order the call returns them, and the tests compare whole
    // vectors, so their expected lists depend on that order.
    std::vector<std::string> names;
    char buffer[1024];
    tbs_dirent_t entries[16];
    int count = 0;
    int end = 0;
    // One call from position 0 fetches up to 16 entries, with the names packed into the 1024-byte
    // buffer; end is not consulted, so only that first batch is returned.
    EXPECT_EQ(nsdir_next_entries(vobh, dir_version, 0, buffer, sizeof buffer, entries, 16, &count, &end), TBS_ST_OK);
    // Each entry's name points into buffer, so it is copied into a std::string before buffer goes
    // out of scope.
    for (int i = 0; i < count; ++i) names.emplace_back(entries[i].name);
    return names;
}

// Sub-branches sprouted from a version.
int sub_branches(vob_vob_h_t vobh, tbs_dbid_t version) {
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t branches[8];
    int count = 0;
    // A single call with room for 8 branch ids; the count of that batch is the result.
    EXPECT_EQ(ver_next_sub_branches(vobh, version, &cursor, 8, branches, &count), TBS_ST_OK);
    // The cursor the call opened is closed before returning, so each use of the helper starts with
    // a fresh cursor.
    ob_cursor_close(vobh, &cursor);
    return count;
}

// Fixture on top of the checkout fixture. It adds a branch type named "feature" and a make_branch
// that sprouts a branch of that type from any version of an element, with the fixture's event.
class BranchCreate : public branchtest::CheckoutTest {
protected:
    void SetUp() override {
        CheckoutTest::SetUp();
        // The type is created and then mastered by the local replica in SetUp, before any test
        // makes a branch of it.
        feature_ = branch_type("feature");
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, feature_, local); });
    }
    tbs_status_t make_branch(tbs_dbid_t element, tbs_dbid_t from, tbs_dbid_t *branch) {
        // Every test passes the same fixed trailing arguments. The new branch id comes back
        // through branch, which the refusal test expects reset to 0.
        return elem_create_branch(vobh_, element, from, feature_, &event_, nullptr, 1, 0, nullptr, 0, 0, branch);
    }
    void catalog(tbs_dbid_t dir_version, const char *name, tbs_dbid_t object) {
        // Writes the name-to-object entry through the database-level procedure inside the
        // fixture's write helper.
        write([&](db_db_h_t dbh) { return db_nsdir_ver_catalog_obj(dbh, dir_version, name, object); });
    }
    // Version 0 of the root directory element's main branch, made when the VOB has none.
    tbs_dbid_t root_version_zero() {
        tbs_dbid_t root = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
        tbs_dbid_t main = 0;
        tbs_dbid_t zero = 0;
        // An existing main/0 is reused, so calling this twice yields the same version. Only when
        // the main branch or its version 0 is missing does directory_main_zero make them.
        if (elem_get_main_branch(vobh_, root, &main) == TBS_ST_OK && main != 0 &&
            branch_get_ver(vobh_, main, 0, &zero) == TBS_ST_OK) {
            return zero;
        }
        return directory_main_zero(root);
    }

    tbs_dbid_t feature_ = 0;
};

TEST_F(BranchCreate, ACheckedOutVersionSproutsNoBranch) {
    hvtest::Messages messages;
    // Starting at 1 rather than 0 lets the check below show that the failing call wrote 0 into it.
    tbs_dbid_t branch = 1;
    EXPECT_EQ(make_branch(element_, checkedout_, &branch), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can't create branch from checked out version."), std::string::npos) << messages.err;
    EXPECT_EQ(branch, 0u);
    // The refusal leaves no sub-branch on the checked-out version.
    EXPECT_EQ(sub_branches(vobh_, checkedout_), 0);
}

// Version 0 of a directory branch holds its parent's entries, except that the components'
// root directory elements stay behind in a branch from the root directory's main/0.
TEST_F(BranchCreate, ADirectoryBranchCopiesEntriesButNotComponentRootsOfTheRoot) {
    tbs_dbid_t component = 0;
    directory(&component);
    // Setting the element's crde to the element itself is what makes "comp" the entry the
    // root-directory case expects to be left out.
    write([&](db_db_h_t dbh) { return db_elem_set_crde(dbh, component, component); });
    tbs_dbid_t plain = 0;
    directory(&plain);
    tbs_dbid_t root = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
    tbs_dbid_t other = 0;
    // A braced initializer is evaluated left to right, so in the second case directory(&other)
    // fills other before the element field reads it.
    const struct {
        const char *what;
        tbs_dbid_t parent;
        tbs_dbid_t element;
        std::vector<std::string> kept;
    } cases[] = {
        {"the root directory's main/0", root_version_zero(), root, {"plain"}},
        {"another directory", directory(&other), other, {"comp", "plain"}},
    };
    tbs_fstat_db_t dir_fstat{};
    dir_fstat.type = TBS_FTYPE_DIR;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first gives the parent version a directory status and its branch an empty one,
        // then catalogs the same two entries into that parent.
        set_fstat(c.parent, dir_fstat);
        tbs_dbid_t parent_branch = 0;
        ASSERT_EQ(map_ver_get_branch(vobh_, c.parent, &parent_branch), TBS_ST_OK);
        set_fstat(parent_branch, tbs_fstat_db_t{});
        catalog(c.parent, "comp", component);
        catalog(c.parent, "plain", plain);
        tbs_dbid_t branch = 0;
        {
            // The scope limits the captured messages to the branch call, so its error text is
            // shown if that call fails.
            hvtest::Messages messages;
            ASSERT_EQ(make_branch(c.element, c.parent, &branch), TBS_ST_OK) << messages.err;
        }
        tbs_dbid_t zero = 0;
        ASSERT_EQ(branch_get_ver(vobh_, branch, 0, &zero), TBS_ST_OK);
        // From the root's main/0 only "plain" is copied; from the other directory both entries are
        // copied, in the order the parent lists them.
        EXPECT_EQ(names_in(vobh_, zero), c.kept);
        EXPECT_EQ(names_in(vobh_, c.parent), (std::vector<std::string>{"comp", "plain"})) << "the parent keeps all";
        vob_mtype_t mtype = 0;
        ASSERT_EQ(map_obj_get_mtype(vobh_, zero, &mtype), TBS_ST_OK);
        // Version 0 of the new branch is itself a directory version, not just a copy of the names.
        EXPECT_EQ(mtype, VOB_MTYPE_DIR_VERSION);
    }
}

// A version stored without a status (version 0 of an element made by an older client), or with
// the empty one a replay of its creation stored, still sprouts a branch: its version 0 takes the
// kind of the parent's meta type and size 0.
TEST_F(BranchCreate, AVersionStoredWithoutAStatusSproutsABranchOfItsKind) {
    root_version_zero();  // a directory branch compares its parent with it
    tbs_dbid_t dir_element = 0;
    const tbs_dbid_t dir_zero = directory(&dir_element);
    tbs_dbid_t emptied_element = 0;
    // The element's version is made through add_version, and its status is then replaced with an
    // empty one for the third case.
    const tbs_dbid_t emptied_zero = add_version(file_element("emptied.c", &emptied_element), 0);
    set_fstat(emptied_zero, tbs_fstat_db_t{});
    const struct {
        const char *what;
        tbs_dbid_t element;
        tbs_dbid_t parent;
        tbs_ftype_t kind;
    } cases[] = {
        {"file", element_, v0_, TBS_FTYPE_FILE},
        {"directory", dir_element, dir_zero, TBS_FTYPE_DIR},
        {"file with the empty status", emptied_element, emptied_zero, TBS_FTYPE_FILE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tbs_dbid_t parent_branch = 0;
        ASSERT_EQ(map_ver_get_branch(vobh_, c.parent, &parent_branch), TBS_ST_OK);
        // As in the directory test, the parent's branch is given an empty status before the branch
        // is made.
        set_fstat(parent_branch, tbs_fstat_db_t{});
        tbs_dbid_t branch = 0;
        {
            hvtest::Messages messages;
            ASSERT_EQ(make_branch(c.element, c.parent, &branch), TBS_ST_OK) << messages.err;
        }
        tbs_dbid_t zero = 0;
        ASSERT_EQ(branch_get_ver(vobh_, branch, 0, &zero), TBS_ST_OK);
        tbs_fstat_db_t fstat{};
        ASSERT_EQ(map_obj_get_fstat_db(vobh_, zero, &fstat), TBS_ST_OK);
        EXPECT_EQ(fstat.type, c.kind);
        // Whatever the parent's size, version 0 here expects size 0 and the time of the fixture's
        // event.
        EXPECT_EQ(fstat.size, 0u);
        EXPECT_EQ(fstat.mtime.tv_sec, event_.time.tv_sec);
    }
}

// Removing a directory entry by name: the entry and its share of the version's status go, an
// unknown name and the lost+found entry of the root directory's main/0 are refused, and an
// element left without a parent goes into lost+found's latest version unless that is
// suppressed.
TEST_F(BranchCreate, AnEntryIsUncatalogedByName) {
    tbs_dbid_t dir_element = 0;
    const tbs_dbid_t dir = directory(&dir_element);
    const tbs_dbid_t kept = create(VOB_MTYPE_FILE_ELEM, "kept.c");
    const tbs_dbid_t orphan = create(VOB_MTYPE_FILE_ELEM, "orphan.c");
    catalog(dir, "kept.c", kept);
    catalog(dir, "orphan.c", orphan);
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_DIR;
    // A known size of 100 lets the test compute the drop the removal causes.
    fstat.size = 100;
    set_fstat(dir, fstat);

    tbs_dbid_t removed = 0;
    {
        hvtest::Messages messages;
        // The fourth argument is the no_lost_found value, as in the tables below. removed receives
        // the object whose entry was taken out.
        ASSERT_EQ(nsdir_uncatalog_obj(vobh_, dir, "kept.c", 1, 0, 0, 1, 1, &event_, nullptr, 1, 0, &removed, nullptr),
                  TBS_ST_OK)
            << messages.err;
    }
    EXPECT_EQ(removed, kept);
    EXPECT_EQ(names_in(vobh_, dir), std::vector<std::string>{"orphan.c"});
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, dir, &fstat), TBS_ST_OK);
    // The size falls from 100 by 6, the length of "kept.c", and a further 20, leaving 74.
    EXPECT_EQ(fstat.size, 100u - 6u - 20u);

    tbs_dbid_t lost_found = 0;
    // The object fetched here is the one cataloged as "lost+found" in the root's main/0 on the
    // next lines.
    ASSERT_EQ(map_get_wk_obj(vobh_, 17, &lost_found), TBS_ST_OK);
    const tbs_dbid_t root_zero = root_version_zero();
    catalog(root_zero, "lost+found", lost_found);
    const struct {
        tbs_dbid_t dir;
        const char *name;
        int no_lost_found;
        const char *message;
    } refusals[] = {
        {dir, "missing.c", 1, "Entry named \"missing.c\" does not exist."},
        {root_zero, "lost+found", 1, "Can't remove lost+found from initial version of VOB's root directory."},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.name);
        hvtest::Messages messages;
        EXPECT_EQ(nsdir_uncatalog_obj(vobh_, r.dir, r.name, r.no_lost_found, 0, 0, 1, 1, &event_, nullptr, 1, 0,
                                      &removed, nullptr),
                  TBS_ST_FAILED);
        EXPECT_NE(messages.err.find(r.message), std::string::npos) << messages.err;
        // removed still held kept from the first call, so 0 here shows that each refusal clears
        // it.
        EXPECT_EQ(removed, 0u);
    }
    // After both refusals the directory still lists exactly the one name left by the first
    // removal.
    EXPECT_EQ(names_in(vobh_, dir), std::vector<std::string>{"orphan.c"}) << "nothing half-done";

    const tbs_dbid_t lost_found_zero = directory_main_zero(lost_found);
    tbs_dbid_t lost_found_main = 0;
    ASSERT_EQ(map_ver_get_branch(vobh_, lost_found_zero, &lost_found_main), TBS_ST_OK);
    // lost+found gets a second version on its main branch. The test expects moved entries to land
    // there and not in version 0.
    const tbs_dbid_t lost_found_latest = add_version(lost_found_main, 1, VOB_MTYPE_DIR_VERSION);
    // fstat was re-read by the size check above, so this version gets type directory and size 74.
    set_fstat(lost_found_latest, fstat);
    const tbs_dbid_t stray = create(VOB_MTYPE_FILE_ELEM, "stray.c");
    const tbs_dbid_t unwanted = create(VOB_MTYPE_FILE_ELEM, "unwanted.c");
    // stray.c already sits in lost+found's latest version, so removing it there tests an orphan
    // whose destination is its own directory.
    catalog(lost_found_latest, "stray.c", stray);
    catalog(dir, "unwanted.c", unwanted);
    tbs_oid_t orphan_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, orphan, &orphan_oid), TBS_ST_OK);
    char oid_text[TBS_ID_DSTR_SIZE] = "";
    // The expected lost+found name for orphan.c is its name, a dot, and the object's oid in text
    // form.
    const std::string orphan_name = std::string("orphan.c.") + tbs_oid_to_dstr(&orphan_oid, oid_text);
    const struct {
        tbs_dbid_t dir;
        const char *name;
        int no_lost_found;
        tbs_dbid_t object;
        std::string found_as;  // empty: not moved
    } orphans[] = {
        {dir, "orphan.c", 0, orphan, orphan_name},
        {lost_found_latest, "stray.c", 0, stray, "stray.c"},
        {dir, "unwanted.c", 1, unwanted, ""},
    };
    for (const auto &o : orphans) {
        SCOPED_TRACE(o.name);
        hvtest::Messages messages;
        // Starting at -1 shows that the call writes 0 or 1 into moved in every case.
        int moved = -1;
        ASSERT_EQ(nsdir_uncatalog_obj(vobh_, o.dir, o.name, o.no_lost_found, 0, 0, 1, 1, &event_, nullptr, 1, 0,
                                      &removed, &moved),
                  TBS_ST_OK)
            << messages.err;
        EXPECT_EQ(removed, o.object);
        EXPECT_EQ(moved, o.found_as.empty() ? 0 : 1);
        db_dbid_t found = 0;
        if (o.found_as.empty()) {
            // When nothing is moved, no message may mention lost+found at all.
            EXPECT_EQ(messages.err.find("lost+found"), std::string::npos) << messages.err;
        } else {
            EXPECT_NE(messages.err.find("Object \"" + std::string(o.name) + "\" no longer referenced."),
                      std::string::npos)
                << messages.err;
            EXPECT_NE(messages.err.find("Moving object to vob lost+found directory as \"" + o.found_as + "\"."),
                      std::string::npos)
                << messages.err;
            write([&](db_db_h_t dbh) {
                // The lookup goes straight to the database entry in lost+found's latest version,
                // independent of the messages.
                return db_nsdir_ver_lookup_entry(dbh, lost_found_latest, o.found_as.c_str(), &found);
            });
            EXPECT_EQ(found, o.object);
        }
    }
    EXPECT_TRUE(names_in(vobh_, dir).empty());
    // Version 0 of lost+found, made above with no entries, gains none.
    EXPECT_EQ(names_in(vobh_, lost_found_zero), std::vector<std::string>{}) << "only the latest version gains";
    // stray.c, removed and then moved back, appears after the oid-suffixed orphan name.
    EXPECT_EQ(names_in(vobh_, lost_found_latest), (std::vector<std::string>{orphan_name, "stray.c"}));
}

// Removing an entry from a checked-out directory version adds the removal to its checkout
// event's comment, line by line; without a checkout event the removal is refused whole.
TEST_F(BranchCreate, AnUncatalogOfACheckedOutDirectoryNotesItInTheCheckoutComment) {
    tbs_dbid_t directory_element = 0;
    const tbs_dbid_t first = directory(&directory_element);
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_DIR;
    set_fstat(first, fstat);
    // Three file elements are cataloged into version 1 before the checkout, to be removed from the
    // checked-out version.
    for (const char *name : {"a.c", "b.c", "c.c"}) catalog(first, name, create(VOB_MTYPE_FILE_ELEM, name));
    tbs_dbid_t branch = 0;
    ASSERT_EQ(elem_get_main_branch(vobh_, directory_element, &branch), TBS_ST_OK);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // The main branch is mastered by the local replica before it is checked out.
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, branch, local); });
    // This text becomes the checkout event's comment, the first line of the expected result.
    event_.comment = const_cast<char *>("tidy up");
    tbs_dbid_t checked_out = 0;
    ASSERT_EQ(checkout(branch, fresh_uuid_, 0, true, &checked_out), TBS_ST_OK);
    // Reads the checkout event's comment into heap storage, copies it and frees the info. A null
    // comment is read as an empty string.
    auto checkout_comment = [&] {
        vob_event_info_t info{};
        EXPECT_EQ(obj_find_event(vobh_, checked_out, VOB_EVKIND_CHECKOUT, STG_AREA_HEAP, nullptr, &info), TBS_ST_OK);
        std::string comment = info.comment != nullptr ? info.comment : "";
        event_info_free(vobh_, &info);
        return comment;
    };
    // The removals carry an empty comment, so the checkout comment changes only by the lines the
    // removals add.
    event_.comment = const_cast<char *>("");
    for (const char *name : {"a.c", "b.c"}) {
        hvtest::Messages messages;
        // With no_lost_found set, each removal should only append a line to the checkout comment.
        ASSERT_EQ(nsdir_uncatalog_obj(vobh_, checked_out, name, 1, 1, 0, 0, 0, &event_, nullptr, 1, 0, nullptr,
                                      nullptr),
                  TBS_ST_OK)
            << messages.err;
    }
    // Lines are joined with a newline after the original comment, and there is no trailing
    // newline.
    EXPECT_EQ(checkout_comment(), "tidy up\nUncataloged file element \"a.c\".\nUncataloged file element \"b.c\".");

    {
        hvtest::Messages messages;
        // This call differs from the ones above only in the sixth argument. It still succeeds, but
        // the test expects no line for c.c.
        EXPECT_EQ(nsdir_uncatalog_obj(vobh_, checked_out, "c.c", 1, 1, 1, 0, 0, &event_, nullptr, 1, 0, nullptr,
                                      nullptr),
                  TBS_ST_OK)
            << messages.err;
        EXPECT_EQ(checkout_comment().find("c.c"), std::string::npos) << "no history without events";
    }
    // c.c is cataloged again so the last removal has an entry to act on.
    catalog(checked_out, "c.c", create(VOB_MTYPE_FILE_ELEM, "c.c"));
    tbs_dbid_t checkout_event = 0;
    // STG_AREA_NULL with a null info pointer asks only for the event's id.
    ASSERT_EQ(obj_find_event(vobh_, checked_out, VOB_EVKIND_CHECKOUT, STG_AREA_NULL, &checkout_event, nullptr),
              TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_event_delete(dbh, checkout_event); });
    hvtest::Messages messages;
    // With the checkout event deleted, the removal is expected to fail.
    EXPECT_EQ(nsdir_uncatalog_obj(vobh_, checked_out, "c.c", 1, 1, 0, 0, 0, &event_, nullptr, 1, 0, nullptr, nullptr),
              TBS_ST_FAILED);
    // c.c is still listed, so the failed call removed nothing.
    EXPECT_EQ(names_in(vobh_, checked_out), std::vector<std::string>{"c.c"}) << "nothing half-done";
}

// Branches of elements whose data is stored through the type managers.
class BranchCreateData : public vobtest::VerDataTest {
protected:
    void SetUp() override {
        VerDataTest::SetUp();
        // Privileged mode is forced for every test here and reset to -1 in TearDown.
        credutl_set_privileged_override(1);
        event_ = branchtest::caller_event(7000);
        // The element gets a status of its own, which is written to the element and, later, to its
        // main branch.
        element_ = make_element(kWkTextFileType, "branched.c");
        const tbs_fstat_db_t element_fstat = own_fstat();
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, element_.element, &element_fstat); });
        add_version(element_);
        // The first version is stored with empty data; v1_ is the one branched from.
        store_and_record(element_, "");
        v1_ = add_version(element_);
        // "shared text\n" is 12 bytes, matching the size 12 recorded in v1_'s status below.
        store_and_record(element_, "shared text\n");
        v1_fstat_ = own_fstat();
        v1_fstat_.size = 12;
        // An mtime of 3000 differs from the event's time, so the tests can tell which of the two a
        // version 0 took.
        v1_fstat_.mtime.tv_sec = 3000;
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, v1_, &v1_fstat_); });
        feature_ = branch_type("feature");
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, element_.main, &element_fstat); });
        // v1_'s data container is remembered so the tests can check that version 0 gets a
        // different one.
        ASSERT_EQ(ver_get_data_pred_ver(vobh_, v1_, &data_pred_, &container_), TBS_ST_OK);
        // Calls counted during SetUp are cleared, so manager_runs sees only the test's own calls.
        control().reset_calls();
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        VerDataTest::TearDown();
    }
    // A branch type mastered here.
    tbs_dbid_t branch_type(const char *name) {
        const tbs_dbid_t type = create(VOB_MTYPE_BRANCH_TYPE, name);
        // The type's info is set before it is mastered; this fixture does not use CheckoutTest's
        // helper.
        write([&](db_db_h_t dbh) { return db_type_set_info(dbh, type, 2, 0, ""); });
        const tbs_dbid_t local = wk(MAP_WKOBJ_LOCAL_REPLICA);
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, type, local); });
        return type;
    }
    tbs_status_t make_branch(tbs_dbid_t *branch) {
        // Every branch here sprouts from v1_ with the fixed arguments; only the branch type
        // varies, by way of feature_.
        return elem_create_branch(vobh_, element_.element, v1_, feature_, &event_, nullptr, 1, 0, nullptr, 0, 0,
                                  branch);
    }

    vob_event_info_t event_{};
    Element element_;
    tbs_dbid_t v1_ = 0;
    tbs_fstat_db_t v1_fstat_{};
    tbs_dbid_t feature_ = 0;
    tbs_dbid_t data_pred_ = 0;
    tbs_dbid_t container_ = 0;
};

TEST_F(BranchCreateData, VersionZeroOfAFileBranchHasTheParentsDataInAContainerOfItsOwn) {
    tbs_dbid_t branch = 0;
    {
        hvtest::Messages messages;
        ASSERT_EQ(make_branch(&branch), TBS_ST_OK) << messages.err;
    }
    tbs_dbid_t zero = 0;
    ASSERT_EQ(branch_get_ver(vobh_, branch, 0, &zero), TBS_ST_OK);
    tbs_dbid_t zero_pred = 0;
    tbs_dbid_t zero_container = 0;
    ASSERT_EQ(ver_get_data_pred_ver(vobh_, zero, &zero_pred, &zero_container), TBS_ST_OK);
    // A data predecessor equal to the version itself shows that version 0 holds data of its own.
    EXPECT_EQ(zero_pred, zero);
    EXPECT_NE(zero_container, container_);
    char data[POOL_PNAME_SIZE] = "";
    // ver_get_data returns a pool path name, which read() opens to compare the contents.
    ASSERT_EQ(ver_get_data(vobh_, zero, 0, sizeof data, data), TBS_ST_OK);
    EXPECT_EQ(read(data), "shared text\n");

    tbs_fstat_db_t fstat{};
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, zero, &fstat), TBS_ST_OK);
    // Size is copied from the parent: 12 bytes.
    EXPECT_EQ(fstat.size, v1_fstat_.size) << "the parent's size";
    // With times not kept, the mtime is the event's time and not 3000.
    EXPECT_EQ(fstat.mtime.tv_sec, event_.time.tv_sec);
    tbs_fstat_db_t main_fstat{};
    // The main branch's status is read after the first branch is made, so the nlink check below
    // counts only the second branch.
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, element_.main, &main_fstat), TBS_ST_OK);
    tbs_dbid_t parent = 0;
    ASSERT_EQ(branch_get_pred_ver(vobh_, branch, &parent), TBS_ST_OK);
    EXPECT_EQ(parent, v1_);

    // With the times kept, version 0 keeps the parent's modification time.
    tbs_dbid_t kept = 0;
    const tbs_dbid_t other = branch_type("other");
    // Apart from the branch type, this call differs from make_branch only in the eleventh
    // argument, set to 1.
    ASSERT_EQ(elem_create_branch(vobh_, element_.element, v1_, other, &event_, nullptr, 1, 0, nullptr, 0, 1, &kept),
              TBS_ST_OK);
    ASSERT_EQ(branch_get_ver(vobh_, kept, 0, &zero), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, zero, &fstat), TBS_ST_OK);
    // Here the mtime stays 3000, the parent's value.
    EXPECT_EQ(fstat.mtime.tv_sec, v1_fstat_.mtime.tv_sec);
    tbs_fstat_db_t main_after{};
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, element_.main, &main_after), TBS_ST_OK);
    // The second branch from v1_ raises the main branch's nlink by one.
    EXPECT_EQ(main_after.nlink, main_fstat.nlink + 1) << "one sub-branch more on the parent branch";
}

// Version 0 of a branch from a derived-object version with data records its own container
// and the element's pool in its derived-object info.
TEST_F(BranchCreateData, ADerivedObjectVersionZeroRecordsItsOwnContainer) {
    // v1_ is turned into a derived-object version before its derived-object info is written.
    ASSERT_EQ(obj_set_mtype(vobh_, v1_, VOB_MTYPE_DO_VERSION), TBS_ST_OK);
    tbs_oid_t v1_oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, v1_, &v1_oid), TBS_ST_OK);
    db_dbid_t record = 0;
    // A record is created for v1_'s oid, and its id is stored in v1_'s derived-object info on the
    // next line.
    write([&](db_db_h_t dbh) { return db_cr_create(dbh, 0, nullptr, &v1_oid, 1, nullptr, 0, 0, 0, nullptr, 0, &record); });
    // Reading back at the same positions below, the test expects shared 1, location, pool and
    // record.
    write([&](db_db_h_t dbh) { return db_do_set_info(dbh, v1_, nullptr, nullptr, 0, 1, container_, source_pool_, record); });
    tbs_dbid_t branch = 0;
    {
        hvtest::Messages messages;
        ASSERT_EQ(make_branch(&branch), TBS_ST_OK) << messages.err;
    }
    tbs_dbid_t zero = 0;
    ASSERT_EQ(branch_get_ver(vobh_, branch, 0, &zero), TBS_ST_OK);
    tbs_dbid_t zero_pred = 0;
    tbs_dbid_t zero_container = 0;
    ASSERT_EQ(ver_get_data_pred_ver(vobh_, zero, &zero_pred, &zero_container), TBS_ST_OK);
    tbs_boolean_t shared = 0;
    db_dbid_t location = 0;
    db_dbid_t pool = 0;
    db_dbid_t zero_record = 0;
    write([&](db_db_h_t dbh) {
        return db_do_get_info(dbh, zero, nullptr, nullptr, nullptr, &shared, &location, &pool, &zero_record);
    });
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(location, zero_container);
    // The location is version 0's own container, made during branch creation, not v1_'s.
    EXPECT_NE(location, container_) << "not the parent's";
    EXPECT_EQ(pool, source_pool_);
    // The pool and the record are carried over from the parent unchanged.
    EXPECT_EQ(zero_record, record);
}

// Another process changing the parent's container at every try: five tries, then message 41
// and 1001, with no branch and no new container left behind.
TEST_F(BranchCreateData, ConcurrentChangesAtEveryTryGiveUpAfterFive) {
    const auto pool_files = [&] {
        // The listing is sorted so the comparison after the failed call does not depend on
        // directory order.
        std::vector<std::string> files = files_named(pool_dir(source_pool_), "");
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<std::string> containers = pool_files();
    // The personality gets v1_'s container id as text and is cleared once the failing call
    // returns.
    control().set_personality("db.churn_container", std::to_string(container_));
    // Starting at 1 shows that the failed call resets the branch id to 0.
    tbs_dbid_t branch = 1;
    {
        hvtest::Messages messages;
        EXPECT_EQ(make_branch(&branch), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Element was modified by another process during this operation."),
                  std::string::npos)
            << messages.err;
    }
    control().set_personality("db.churn_container", "");
    EXPECT_EQ(branch, 0u);
    EXPECT_EQ(sub_branches(vobh_, v1_), 0);
    // The pool directory holds exactly the files it held before, so no container made during the
    // tries is left.
    EXPECT_EQ(pool_files(), containers) << "every new container deleted";
    const std::vector<std::string> runs = manager_runs();
    // At least five manager runs are expected, one for each try at storing the data.
    EXPECT_GE(runs.size(), 5u) << "the data was stored at each of the five tries";

    // With the personality cleared, the same call now succeeds.
    ASSERT_EQ(make_branch(&branch), TBS_ST_OK) << "the next try without a change succeeds";
}

}  // namespace
