// Branch and version procedures against the stand-in: the tree's writes read back, batch
// readers, array reads and their absence on an older server.
#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_checkout_procs.h"
#include "tree_support.h"

namespace {

using dbtest::SessionTest;

// SetUp makes branch types "main" and "dev" in one committed write transaction. It then builds an
// element whose main branch, of type "main", holds five versions numbered 0 to 4.
class Version : public SessionTest {
protected:
    // The server answers listings with at most 2 items per call.
    std::map<std::string, std::string> switches() const override { return {{"db.batch_size", "2"}}; }

    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
        branch_type_ = create(dbtest::kBranchTypeMtype, "main");
        dev_type_ = create(dbtest::kBranchTypeMtype, "dev");
        ASSERT_EQ(db_end_trans(dbh_), DB_OK);
        tree_ = make_tree(branch_type_, 5);
    }

    db_dbid_t branch_type_ = 0;
    db_dbid_t dev_type_ = 0;
    Tree tree_;
};

// With at most 2 per call, five versions come as 2, 2 and 1, so procedure 34 is called 3 times
// though each call asks for 10. The loop gives up at 10 calls if the cursor never reaches 0.
TEST_F(Version, BatchReaderTakesBatchesUntilTheZeroCursor) {
    control().reset_calls();
    std::vector<db_dbid_t> seen;
    db_rcursor_h_t cursor = 0;
    int last_count = -1;
    do {
        db_dbid_t batch[10] = {};
        int count = -1;
        ASSERT_EQ(db_branch_next_vers(dbh_, tree_.main, &cursor, 10, batch, &count), DB_OK);
        seen.insert(seen.end(), batch, batch + count);
        last_count = count;
    } while (cursor != 0 && calls(34) < 10);
    EXPECT_EQ(calls(34), 3u);
    EXPECT_EQ(last_count, 1) << "the last batch carries an item with its zero cursor";
    EXPECT_EQ(seen, tree_.versions);
}

TEST_F(Version, TreeWritesAreReadBack) {
    const std::vector<db_dbid_t> &v = tree_.versions;
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    // A dev branch sprouts from main/2 and gets dev/0 and dev/1.
    const db_dbid_t dev = create(dbtest::kBranchMtype, "dev", dev_type_);
    ASSERT_EQ(db_ver_sprout_branch(dbh_, v[2], dev), DB_OK);
    const db_dbid_t dev0 = create(dbtest::kVersionMtype, "");
    const db_dbid_t dev1 = create(dbtest::kVersionMtype, "");
    ASSERT_EQ(db_branch_add_ver(dbh_, dev, dev0, nullptr), DB_OK);
    ASSERT_EQ(db_ver_set_ver_num(dbh_, dev0, 0), DB_OK);
    ASSERT_EQ(db_branch_add_ver(dbh_, dev, dev1, nullptr), DB_OK);
    ASSERT_EQ(db_ver_set_ver_num(dbh_, dev1, 1), DB_OK);
    // A checked-out version joins no branch until its checkin: its checkout names dev/1.
    const db_dbid_t checked_out = create(dbtest::kVersionMtype, "");
    db_dbid_t checkout = 0;
    ASSERT_EQ(db_ckout_create(dbh_, checked_out, dev, 1, 0, 1, 0, &checkout), DB_OK);
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);

    using Read = std::function<db_status_t(db_dbid_t *)>;
    struct Case {
        const char *what;
        Read read;
        db_dbid_t expected;
    };
    // Adapts a version-number read to the db_dbid_t out-parameter shape, so number reads and id
    // reads fit one table.
    const auto number = [this](db_dbid_t version) {
        return [this, version](db_dbid_t *out) {
            vob_ver_num_t num = 0;
            const db_status_t status = db_ver_get_ver_num(dbh_, version, &num);
            *out = num;
            return status;
        };
    };
    // Worked answers: dev/0's predecessor is main/2, the version dev sprouts from. main's next
    // number is 5 after versions 0 to 4. The latest of main is v[4].
    const Case cases[] = {
        {"main branch", [&](db_dbid_t *out) { return db_elem_get_main_branch(dbh_, tree_.element, out); }, tree_.main},
        {"branch's element", [&](db_dbid_t *out) { return db_branch_get_elem(dbh_, dev, out); }, tree_.element},
        {"version's element", [&](db_dbid_t *out) { return db_ver_get_elem(dbh_, dev1, out); }, tree_.element},
        {"version's branch", [&](db_dbid_t *out) { return db_ver_get_branch(dbh_, dev1, out); }, dev},
        {"number of main/3", number(v[3]), 3},
        {"number of dev/1", number(dev1), 1},
        {"version numbered 4", [&](db_dbid_t *out) { return db_branch_get_ver(dbh_, tree_.main, 4, out); }, v[4]},
        {"pred of main/3", [&](db_dbid_t *out) { return db_ver_get_pred_ver(dbh_, v[3], out, nullptr, nullptr); },
         v[2]},
        {"pred of dev/0", [&](db_dbid_t *out) { return db_ver_get_pred_ver(dbh_, dev0, out, nullptr, nullptr); },
         v[2]},
        {"pred of dev/1", [&](db_dbid_t *out) { return db_ver_get_pred_ver(dbh_, dev1, out, nullptr, nullptr); },
         dev0},
        {"pred of a checkout",
         [&](db_dbid_t *out) { return db_ver_get_pred_ver(dbh_, checked_out, out, nullptr, nullptr); }, dev1},
        {"branch's sprout", [&](db_dbid_t *out) { return db_branch_get_pred_ver(dbh_, dev, out); }, v[2]},
        {"sub-branch of type dev",
         [&](db_dbid_t *out) { return db_branch_lookup_sub_branch(dbh_, tree_.main, dev_type_, out); }, dev},
        {"latest of main",
         [&](db_dbid_t *out) { return db_branch_get_latest_ver(dbh_, tree_.main, nullptr, out, nullptr); }, v[4]},
        {"next number of main",
         [&](db_dbid_t *out) {
             vob_ver_num_t num = 0;
             const db_status_t status = db_branch_get_next_ver_num(dbh_, tree_.main, &num);
             *out = num;
             return status;
         },
         5},
    };
    for (const Case &c : cases) {
        // Preset so that a read answering DB_OK without writing its out-parameter still fails the
        // second check.
        db_dbid_t got = 0xBEEF;
        EXPECT_EQ(c.read(&got), DB_OK) << c.what;
        EXPECT_EQ(got, c.expected) << c.what;
    }

    // Nothing to find: 2 for an object outside the tree or a missing answer, 8 for no object.
    const Case missing[] = {
        {"pred of main/0", [&](db_dbid_t *out) { return db_ver_get_pred_ver(dbh_, v[0], out, nullptr, nullptr); },
         DB_NOT_FOUND},
        {"sprout of main", [&](db_dbid_t *out) { return db_branch_get_pred_ver(dbh_, tree_.main, out); },
         DB_NOT_FOUND},
        {"branch of an element", [&](db_dbid_t *out) { return db_ver_get_branch(dbh_, tree_.element, out); },
         DB_NOT_FOUND},
        {"version numbered 9", [&](db_dbid_t *out) { return db_branch_get_ver(dbh_, tree_.main, 9, out); },
         DB_NOT_FOUND},
        {"sub-branch of type main",
         [&](db_dbid_t *out) { return db_branch_lookup_sub_branch(dbh_, tree_.main, branch_type_, out); },
         DB_NOT_FOUND},
        {"element of no object", [&](db_dbid_t *out) { return db_ver_get_elem(dbh_, 9999, out); },
         DB_DBID_NOT_FOUND},
    };
    for (const Case &c : missing) {
        db_dbid_t got = 0xBEEF;
        // expected holds a status in a db_dbid_t slot, hence the cast; every failed read must
        // leave got at its preset.
        EXPECT_EQ(c.read(&got), static_cast<db_status_t>(c.expected)) << c.what;
        EXPECT_EQ(got, 0xBEEFu) << c.what;
    }

    // The sub-branch listings, with element 0 standing for every element.
    struct Listing {
        const char *what;
        std::function<db_status_t(db_rcursor_h_t *, db_dbid_t *, int *)> read;
        std::vector<db_dbid_t> expected;
    };
    // Each listing fits in a batch of 4, so each ends with cursor 0. An element with no such
    // branches, like the unknown dbid, gives an empty listing and DB_OK rather than an error.
    const Listing listings[] = {
        {"branches from main/2",
         [&](db_rcursor_h_t *c, db_dbid_t *out, int *n) { return db_ver_next_sub_branches(dbh_, v[2], c, 4, out, n); },
         {dev}},
        {"branches from main/3",
         [&](db_rcursor_h_t *c, db_dbid_t *out, int *n) { return db_ver_next_sub_branches(dbh_, v[3], c, 4, out, n); },
         {}},
        {"sub-branches of main",
         [&](db_rcursor_h_t *c, db_dbid_t *out, int *n) {
             return db_branch_next_sub_branches(dbh_, tree_.main, c, 4, out, n);
         },
         {dev}},
        {"dev branches of every element",
         [&](db_rcursor_h_t *c, db_dbid_t *out, int *n) {
             return db_branch_next_named_branches(dbh_, 0, dev_type_, c, 4, out, n);
         },
         {dev}},
        {"main branches of the element",
         [&](db_rcursor_h_t *c, db_dbid_t *out, int *n) {
             return db_branch_next_named_branches(dbh_, tree_.element, branch_type_, c, 4, out, n);
         },
         {tree_.main}},
        {"main branches of another element",
         [&](db_rcursor_h_t *c, db_dbid_t *out, int *n) {
             return db_branch_next_named_branches(dbh_, tree_.element + 1000, branch_type_, c, 4, out, n);
         },
         {}},
    };
    for (const Listing &l : listings) {
        db_rcursor_h_t cursor = 0;
        db_dbid_t out[4] = {};
        int count = -1;
        EXPECT_EQ(l.read(&cursor, out, &count), DB_OK) << l.what;
        // max keeps a count left at -1 from building a vector of negative length.
        EXPECT_EQ(std::vector<db_dbid_t>(out, out + std::max(count, 0)), l.expected) << l.what;
        EXPECT_EQ(cursor, 0u) << l.what;
    }
}

TEST_F(Version, NumbersAreUniquePerBranchAndTheCounterResets) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    // v[1] cannot take 3 while v[3] holds it on the same branch.
    EXPECT_EQ(db_ver_set_ver_num(dbh_, tree_.versions[1], 3), DB_EXISTS);
    // Renumbering v[4] to 9 lifts the next number to 10, one past the highest. After it goes back
    // to 4, only the reset recomputes the next number as 5.
    EXPECT_EQ(db_ver_set_ver_num(dbh_, tree_.versions[4], 9), DB_OK);
    vob_ver_num_t next = 0;
    EXPECT_EQ(db_branch_get_next_ver_num(dbh_, tree_.main, &next), DB_OK);
    EXPECT_EQ(next, 10u);
    EXPECT_EQ(db_ver_set_ver_num(dbh_, tree_.versions[4], 4), DB_OK);
    EXPECT_EQ(db_vtr_utl_reset_next_gen_num(dbh_, tree_.main), DB_OK);
    EXPECT_EQ(db_branch_get_next_ver_num(dbh_, tree_.main, &next), DB_OK);
    EXPECT_EQ(next, 5u);
    // The checked-out number counts neither when set nor when the counter is recomputed.
    EXPECT_EQ(db_ver_set_ver_num(dbh_, tree_.versions[4], 0xFFFFFFFFu), DB_OK);
    EXPECT_EQ(db_branch_get_next_ver_num(dbh_, tree_.main, &next), DB_OK);
    EXPECT_EQ(next, 5u);
    EXPECT_EQ(db_vtr_utl_reset_next_gen_num(dbh_, tree_.main), DB_OK);
    EXPECT_EQ(db_branch_get_next_ver_num(dbh_, tree_.main, &next), DB_OK);
    EXPECT_EQ(next, 4u);
    // Adding a version already on the branch, or sprouting a second main branch, is DB_EXISTS.
    // Adding to an element, which is no branch, is DB_NOT_FOUND.
    EXPECT_EQ(db_branch_add_ver(dbh_, tree_.main, tree_.versions[0], nullptr), DB_EXISTS);
    EXPECT_EQ(db_elem_sprout_main_branch(dbh_, tree_.element, tree_.main), DB_EXISTS);
    EXPECT_EQ(db_branch_add_ver(dbh_, tree_.element, tree_.versions[0], nullptr), DB_NOT_FOUND) << "no branch";
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);
}

TEST_F(Version, ArrayReadsAnswerOneEntryPerIdentifier) {
    const std::vector<db_dbid_t> &v = tree_.versions;
    // Asked out of order, so the answers must follow the request, not the tree.
    const db_dbid_t asked[3] = {v[4], v[0], v[2]};

    // The fourth slot of each array keeps its preset, showing only count entries are written.
    db_dbid_t elements[4] = {0, 0, 0, 0xBEEF};
    vob_ver_num_t numbers[4] = {0, 0, 0, 0xBEEF};
    int count = -1;
    // A null array skips that output; the numbers come back in the asked order 4, 0, 2.
    ASSERT_EQ(db_ver_get_details(dbh_, asked, 3, elements, nullptr, numbers, &count), DB_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<db_dbid_t>(elements, elements + 4),
              (std::vector<db_dbid_t>{tree_.element, tree_.element, tree_.element, 0xBEEF}));
    EXPECT_EQ(std::vector<vob_ver_num_t>(numbers, numbers + 4), (std::vector<vob_ver_num_t>{4, 0, 2, 0xBEEF}));

    db_dbid_t types[3] = {};
    ASSERT_EQ(db_ver_get_branch_types(dbh_, asked, 3, types, nullptr), DB_OK);
    EXPECT_EQ(std::vector<db_dbid_t>(types, types + 3),
              (std::vector<db_dbid_t>{branch_type_, branch_type_, branch_type_}));
    db_dbid_t single[1] = {};
    ASSERT_EQ(db_ver_get_elems(dbh_, asked, 1, single, &count), DB_OK);
    EXPECT_EQ(single[0], tree_.element);
    db_dbid_t first_crdes[3] = {9, 9, 9};
    // Every entry is written, including the third, which overwrites its preset 9 with 0.
    ASSERT_EQ(db_ver_get_elems_crdes(dbh_, asked, 3, elements, first_crdes, nullptr, &count), DB_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(first_crdes[2], 0u);
    const db_dbid_t branches[1] = {tree_.main};
    ASSERT_EQ(db_branch_get_elems_crdes(dbh_, 1, branches, 1, single, nullptr, &count), DB_OK);
    EXPECT_EQ(single[0], tree_.element);

    // None asked: nothing touched.
    count = -1;
    elements[0] = 0xBEEF;
    // With nothing asked the call succeeds, count is 0 and the arrays are untouched.
    EXPECT_EQ(db_ver_get_details(dbh_, asked, 0, elements, nullptr, nullptr, &count), DB_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(elements[0], 0xBEEFu);

    // An identifier that is no version answers nothing.
    const db_dbid_t wrong[2] = {v[1], tree_.element};
    // One identifier that is no version fails the whole call, and even v[1]'s slot is left
    // unwritten.
    EXPECT_EQ(db_ver_get_elems(dbh_, wrong, 2, elements, &count), DB_NOT_FOUND);
    EXPECT_EQ(elements[0], 0xBEEFu);
}

TEST_F(Version, MergeIsTheHyperlinkOfTheTypeBetweenTheVersions) {
    const db_dbid_t from = tree_.versions[1];
    const db_dbid_t to = tree_.versions[3];
    tbs_oid_t from_oid{};
    tbs_oid_t to_oid{};
    // Both version oids are read before the write transaction; the arrow below joins them by oid.
    ASSERT_EQ(db_obj_get_oid(dbh_, from, &from_oid), DB_OK);
    ASSERT_EQ(db_obj_get_oid(dbh_, to, &to_oid), DB_OK);
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    const db_dbid_t merge_type = create(9, "Merge");
    const db_dbid_t hlink = create(10, "");
    tbs_oid_t hlink_oid{};
    ASSERT_EQ(db_obj_get_oid(dbh_, hlink, &hlink_oid), DB_OK);
    db_dbid_t arrow = 0;
    // An arrow of merge_type runs from the from version to the to version through the new
    // hyperlink object.
    ASSERT_EQ(db_arrow_create(dbh_, merge_type, nullptr, &hlink_oid, nullptr, &from_oid, nullptr, &to_oid, &arrow),
              DB_OK);
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);

    db_dbid_t found = 0;
    EXPECT_EQ(db_branch_find_merge(dbh_, merge_type, from, to, &found), DB_OK);
    EXPECT_EQ(found, hlink);
    found = 0;
    // Swapping the versions or asking for another type finds nothing, and found stays 0.
    EXPECT_EQ(db_branch_find_merge(dbh_, merge_type, to, from, &found), DB_NOT_FOUND) << "the arrow has a direction";
    EXPECT_EQ(db_branch_find_merge(dbh_, merge_type + 1, from, to, &found), DB_NOT_FOUND);
    EXPECT_EQ(found, 0u);
}

class OlderServerTree : public Version {
protected:
    // The same tree as Version's SetUp, built on a server answering as an older one.
    std::map<std::string, std::string> switches() const override { return {{"db.older_server", "1"}}; }
};

TEST_F(OlderServerTree, ArrayReadsAreUnknownAndTheSingleReadsAnswer) {
    dbtest::Messages messages;
    const db_dbid_t asked[2] = {tree_.versions[1], tree_.versions[3]};
    db_dbid_t elements[2] = {0xBEEF, 0xBEEF};
    db_dbid_t branches[2] = {0xBEEF, 0xBEEF};
    vob_ver_num_t numbers[2] = {0xBEEF, 0xBEEF};
    int count = -1;
    // Both array reads are DB_INCOMPATIBLE. No output is written, count stays -1, and no error
    // message is printed.
    EXPECT_EQ(db_ver_get_details(dbh_, asked, 2, elements, branches, numbers, &count), DB_INCOMPATIBLE);
    EXPECT_EQ(db_ver_get_elems(dbh_, asked, 2, elements, &count), DB_INCOMPATIBLE);
    EXPECT_EQ(elements[0], 0xBEEFu);
    EXPECT_EQ(numbers[1], 0xBEEFu);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(messages.err, "");

    for (int i = 0; i < 2; ++i) {
        // The single reads still answer on the older server and give the same elements, branches
        // and numbers one version at a time.
        ASSERT_EQ(db_ver_get_elem(dbh_, asked[i], &elements[i]), DB_OK);
        ASSERT_EQ(db_ver_get_branch(dbh_, asked[i], &branches[i]), DB_OK);
        ASSERT_EQ(db_ver_get_ver_num(dbh_, asked[i], &numbers[i]), DB_OK);
    }
    EXPECT_EQ(elements[1], tree_.element);
    EXPECT_EQ(branches[0], tree_.main);
    EXPECT_EQ(numbers[1], 3u);
}

}  // namespace
