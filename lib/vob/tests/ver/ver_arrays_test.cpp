// Version reads over arrays: batches per transaction and the handled counts that advance
// them, the per-version reads of a server without the array procedures, the guard against a
// server that makes no progress, component roots and branch types.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_admin_procs.h"
#include "hvtest/messages.h"
#include "version_tree.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/vob_ver.h"

namespace {

// Procedure numbers that db_calls counts, so each test can tell how many batches an array read
// sent to the server.
constexpr u_int kGetElems = 354;
constexpr u_int kGetDetails = 352;
constexpr u_int kGetBranchTypes = 345;
constexpr u_int kGetElemsCrdes = 344;
constexpr int kMainBranchType = 3;

// Adds a second file element, other_, with its own main branch and version 0, so that one array
// read can mix versions of two elements.
class VerArrays : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        ASSERT_NO_FATAL_FAILURE(make_other_element());
        // Calls made while building the tree and other.c are cleared, so each test counts only its
        // own reads.
        control().reset_calls();
    }

    // count versions, alternately on the main branches of element_ and other_, numbered from
    // 10 on each, made in one write transaction; their elements into *elements.
    std::vector<tbs_dbid_t> many_versions(int count, std::vector<tbs_dbid_t> *elements) {
        std::vector<tbs_dbid_t> versions;
        write([&](db_db_h_t dbh) {
            db_status_t status = DB_OK;
            for (int i = 0; status == DB_OK && i < count; ++i) {
                tbs_dbid_t version = 0;
                status = db_obj_create(dbh, nullptr, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &version);
                // Even i goes to element_'s main branch and odd i to other_'s, so 250 versions
                // give 125 on each branch.
                if (status == DB_OK) status = db_branch_add_ver(dbh, i % 2 == 0 ? main_ : other_main_, version, nullptr);
                // i / 2 numbers the two branches in step: i = 0 and 1 both get 10, i = 2 and 3
                // both get 11, and so on up to 134.
                if (status == DB_OK) status = db_ver_set_ver_num(dbh, version, static_cast<vob_ver_num_t>(10 + i / 2));
                versions.push_back(version);
                elements->push_back(i % 2 == 0 ? element_ : other_);
            }
            return status;
        });
        return versions;
    }

    tbs_dbid_t other_ = 0;
    tbs_dbid_t other_main_ = 0;
    tbs_dbid_t other0_ = 0;

private:
    // Kept void so its ASSERTs can stop it, and SetUp wraps it in ASSERT_NO_FATAL_FAILURE so a
    // failure here ends the test.
    void make_other_element() {
        tbs_dbid_t main_type = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kMainBranchType, &main_type), TBS_ST_OK);
        other_ = create(VOB_MTYPE_FILE_ELEM, "other.c");
        other_main_ = create(VOB_MTYPE_BRANCH, "", main_type);
        write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, other_, other_main_); });
        other0_ = add_version(other_main_, 0);
    }
};

// 250 versions: 100, 100 and 50 per call; a server that handles fewer is asked again from
// where it stopped; one without the procedure is read version by version, same answers.
TEST_F(VerArrays, ElementsOfManyVersionsInBatchesOfAHundred) {
    std::vector<tbs_dbid_t> expected;
    const std::vector<tbs_dbid_t> versions = many_versions(250, &expected);
    // calls is how many times procedure 354 runs for 250 versions: 3 by default (100 + 100 + 50),
    // and 9 when the server handles only 30 per call (8 × 30 = 240, then 10).
    const struct {
        const char *key;
        const char *value;
        std::uint32_t calls;  // of procedure 354
    } cases[] = {
        {"db.batch_handled", "", 3},
        {"db.batch_handled", "30", 9},
        {"db.older_server", "1", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        control().set_personality(c.key, c.value);
        control().reset_calls();
        // Every slot starts at 77, so any slot the read leaves unwritten fails the comparison with
        // expected.
        std::vector<tbs_dbid_t> elements(versions.size(), 77);
        ASSERT_EQ(vob_ver_get_elems(vobh_, static_cast<int>(versions.size()), versions.data(), elements.data()),
                  TBS_ST_OK);
        EXPECT_EQ(elements, expected);
        EXPECT_EQ(db_calls(kGetElems), c.calls);
        // However many batches the read sends, it must leave no database transaction open.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        // Restores the default so the next case does not inherit this case's server behaviour.
        control().set_personality(c.key, "");
    }
}

// A batch answered with nothing handled and status 0 ends the read as an internal error,
// every output cleared, instead of asking the same batch for ever.
TEST_F(VerArrays, ABatchThatHandlesNothingIsAnInternalError) {
    const std::vector<tbs_dbid_t> versions = {v1_, dev0_, fix0_};
    std::vector<tbs_dbid_t> first(3, 77);
    std::vector<tbs_dbid_t> second(3, 77);
    std::vector<vob_ver_num_t> numbers(3, 77);
    const struct {
        const char *read;
        u_int procedure;
        std::function<tbs_status_t()> call;
    } cases[] = {
        {"elements", kGetElems, [&] { return vob_ver_get_elems(vobh_, 3, versions.data(), first.data()); }},
        {"details", kGetDetails,
         [&] { return vob_ver_get_details(vobh_, 3, versions.data(), first.data(), second.data(), numbers.data()); }},
        {"component roots", kGetElemsCrdes,
         [&] { return vob_ver_get_elems_crdes(vobh_, 3, versions.data(), first.data(), second.data()); }},
        {"branch types", kGetBranchTypes,
         [&] { return vob_ver_get_branch_types(vobh_, 3, versions.data(), first.data()); }},
    };
    // Every batch is answered with zero handled, so each of the four reads below meets the guard
    // on its first batch.
    control().set_personality("db.batch_handled", "0");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.read);
        control().reset_calls();
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_FAILED);
        EXPECT_NE(messages.err, "");
        // Exactly one call shows that the read gives up at once and does not ask for the same
        // batch again.
        EXPECT_EQ(db_calls(c.procedure), 1u);
        EXPECT_EQ(first, std::vector<tbs_dbid_t>(3, 0));
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    // Checked after the loop because only some of the reads write second and numbers, and each
    // read that does write them must clear them.
    EXPECT_EQ(second, std::vector<tbs_dbid_t>(3, 0));
    EXPECT_EQ(numbers, std::vector<vob_ver_num_t>(3, 0));
}

// The checked-out version must get VER_NUM_CHECKEDOUT both with the array procedure ("0") and with
// the per-version reads of an older server ("1"), with the same elements and branches.
TEST_F(VerArrays, DetailsGiveACheckedOutVersionItsNumberWithOrWithoutTheArrayProcedure) {
    const std::vector<tbs_dbid_t> versions = {v1_, dev0_, checkedout_, fix0_, other0_};
    const std::vector<tbs_dbid_t> elements_expected = {element_, element_, element_, element_, other_};
    const std::vector<tbs_dbid_t> branches_expected = {main_, dev_, dev_, fix_, other_main_};
    const std::vector<vob_ver_num_t> numbers_expected = {1, 0, VER_NUM_CHECKEDOUT, 0, 0};
    for (const char *older : {"0", "1"}) {
        SCOPED_TRACE(older);
        control().set_personality("db.older_server", older);
        std::vector<tbs_dbid_t> elements(versions.size());
        std::vector<tbs_dbid_t> branches(versions.size());
        std::vector<vob_ver_num_t> numbers(versions.size());
        ASSERT_EQ(ver_get_details(vobh_, static_cast<int>(versions.size()), versions.data(), elements.data(),
                                  branches.data(), numbers.data()),
                  TBS_ST_OK);
        EXPECT_EQ(elements, elements_expected);
        EXPECT_EQ(branches, branches_expected);
        EXPECT_EQ(numbers, numbers_expected);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

// Sixty versions go out in two calls, 50 and then 10, and each repeat of a version gets its own
// answer.
TEST_F(VerArrays, BranchTypesFiftyAtATime) {
    tbs_dbid_t main_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kMainBranchType, &main_type), TBS_ST_OK);
    std::vector<tbs_dbid_t> versions;
    std::vector<tbs_dbid_t> expected;
    for (int i = 0; i < 20; ++i) {
        versions.insert(versions.end(), {v1_, dev0_, fix0_});
        expected.insert(expected.end(), {main_type, dev_type_, fix_type_});
    }
    std::vector<tbs_dbid_t> types(versions.size());
    ASSERT_EQ(vob_ver_get_branch_types(vobh_, 60, versions.data(), types.data()), TBS_ST_OK);
    EXPECT_EQ(types, expected);
    EXPECT_EQ(db_calls(kGetBranchTypes), 2u);
}

// Component roots come from the database; when the first is unknown and the VOB's root
// directory marks the VOB as one component, every entry is the root directory.
TEST_F(VerArrays, ComponentRootsFromTheDatabaseOrTheMarkedRootDirectory) {
    const tbs_dbid_t component = create(VOB_MTYPE_DIR_ELEM, "component");
    // element_ gets a component root and other_ gets none, so the two versions in each pair expect
    // different roots.
    write([&](db_db_h_t dbh) { return db_elem_set_crde(dbh, element_, component); });
    write([&](db_db_h_t dbh) { return db_elem_set_crde(dbh, other_, 0); });
    std::vector<tbs_dbid_t> versions;
    for (int i = 0; i < 30; ++i) versions.insert(versions.end(), {other0_, v1_});
    std::vector<tbs_dbid_t> elements(versions.size());
    std::vector<tbs_dbid_t> crdes(versions.size());
    ASSERT_EQ(vob_ver_get_elems_crdes(vobh_, 60, versions.data(), elements.data(), crdes.data()), TBS_ST_OK);
    // Sixty entries take two calls. Entries 58 and 59 are checked because they come from the
    // second call.
    EXPECT_EQ(db_calls(kGetElemsCrdes), 2u);
    EXPECT_EQ(elements[58], other_);
    EXPECT_EQ(elements[59], element_);
    EXPECT_EQ(crdes[58], 0u) << "no marked root directory";
    EXPECT_EQ(crdes[59], component);
    tbs_dbid_t crde = 77;
    ASSERT_EQ(elem_get_crde(vobh_, other_, &crde), TBS_ST_OK);
    EXPECT_EQ(crde, 0u) << "the single read agrees";

    tbs_dbid_t root = 0;
    tbs_dbid_t marker = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
    // Linking the root directory to itself with the well-known object 66 marks the VOB as one
    // component.
    ASSERT_EQ(map_get_wk_obj(vobh_, 66, &marker), TBS_ST_OK);
    hyperlink(marker, root, root);
    // Now the first entry, other0_, has no root in the database, so both entries, including v1_
    // whose element has a root, must come back as the root directory.
    ASSERT_EQ(vob_ver_get_elems_crdes(vobh_, 2, versions.data(), elements.data(), crdes.data()), TBS_ST_OK);
    EXPECT_EQ(crdes[0], root);
    EXPECT_EQ(crdes[1], root);
    ASSERT_EQ(elem_get_crde(vobh_, other_, &crde), TBS_ST_OK);
    EXPECT_EQ(crde, root);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
