// Checkouts: the record with its view's host and pathname, and the lookups.
#include "db_session_fixture.h"

namespace {

using dbtest::DbSessionTest;

// Each test starts from one committed view with one reserved checkout on it, so every lookup has a
// known record to find.
class Checkouts : public DbSessionTest {
protected:
    void SetUp() override {
        DbSessionTest::SetUp();
        uuid_.bytes[3] = 0x5C;
        ASSERT_EQ(begin(), DB_OK);
        ASSERT_EQ(db_view_create(dbh_, &uuid_, "hvhost2", "/views/anna.vws", &view_, nullptr), DB_OK);
        // The checkout ties version 500 and branch 400 to from-version 3, reserve 1 and flags
        // 0x40, and the first test reads each of these back.
        ASSERT_EQ(db_ckout_create(dbh_, 500, 400, 3, view_, 1, 0x40, &checkout_), DB_OK);
        ASSERT_EQ(commit(), DB_OK);
    }

    // uuid_ is kept for the lookup by the view's uuid; only byte 3 is set, to 0x5C.
    tbs_uuid_t uuid_{};
    db_dbid_t view_ = 0;
    db_dbid_t checkout_ = 0;
};

TEST_F(Checkouts, InfoCarriesTheViewsStringsIntoTheCallersBuffers) {
    db_dbid_t version = 0, branch = 0, view = 0;
    tbs_boolean_t reserve = 0;
    vob_object_flags_t flags = 0;
    vob_ver_num_t from_ver_num = 0;
    tbs_uuid_t uuid{};
    char host[256] = "";
    char path[1024] = "";
    // Null is passed for the outputs this test does not check, and the call fills only the
    // pointers it is given.
    ASSERT_EQ(db_ckout_get_info(dbh_, checkout_, &version, &branch, &view, &reserve, &flags, nullptr, &from_ver_num,
                                nullptr, &uuid, sizeof host, host, sizeof path, path),
              DB_OK);
    EXPECT_EQ(version, 500u);
    EXPECT_EQ(branch, 400u);
    EXPECT_EQ(view, view_);
    EXPECT_EQ(reserve, 1);
    EXPECT_EQ(flags, 0x40u);
    EXPECT_EQ(from_ver_num, 3u);
    EXPECT_EQ(uuid.bytes[3], 0x5C);
    EXPECT_STREQ(host, "hvhost2");
    EXPECT_STREQ(path, "/views/anna.vws");

    // Without buffers both sizes still travel and the strings are dropped.
    ASSERT_EQ(db_ckout_get_info(dbh_, checkout_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, 256, nullptr, 1024, nullptr),
              DB_OK);
    // The journal shows the two sizes as the server received them, 256 and then 1024.
    EXPECT_EQ(dbstandin::journal("ckout_sizes"), "256,1024");

    // A 4-byte buffer cannot hold "hvhost2" with its terminator, which needs 8 bytes, so the call
    // fails with DB_NAME_TOO_LONG and does not cut the name.
    char small[4] = "";
    EXPECT_EQ(db_ckout_get_info(dbh_, checkout_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, sizeof small, small, sizeof path, path),
              DB_NAME_TOO_LONG);

    db_dbid_t found = 0;
    // The lookup by branch 400 and the view's uuid finds the checkout and fills in the view's
    // strings as well.
    ASSERT_EQ(db_ckout_get_view_info(dbh_, 400, &uuid_, &found, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, sizeof host, host, sizeof path, path),
              DB_OK);
    EXPECT_EQ(found, checkout_);
    tbs_uuid_t other{};
    // A uuid that differs from uuid_ matches no view, so the same lookup answers DB_NOT_FOUND.
    EXPECT_EQ(db_ckout_get_view_info(dbh_, 400, &other, &found, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, sizeof host, host, sizeof path, path),
              DB_NOT_FOUND);
}

TEST_F(Checkouts, LookupsFollowTheRecord) {
    // Each case wraps a different lookup in one shared signature, so a single loop can check that
    // they all land on checkout_.
    struct Case {
        const char *what;
        db_status_t (*find)(db_db_h_t, db_dbid_t view, db_dbid_t *);
    };
    // The lambdas capture nothing, so they convert to the function pointer; those that ignore view
    // still take it in order to fit.
    const Case cases[] = {
        {"by branch and view", [](db_db_h_t dbh, db_dbid_t view, db_dbid_t *out) { return db_ckout_find(dbh, 400, view, out); }},
        {"locking the branch", [](db_db_h_t dbh, db_dbid_t, db_dbid_t *out) { return db_branch_get_locking_ckout(dbh, 400, out); }},
        {"of the version", [](db_db_h_t dbh, db_dbid_t, db_dbid_t *out) { return db_ver_get_ckout(dbh, 500, out); }},
    };
    for (const Case &c : cases) {
        db_dbid_t found = 0;
        EXPECT_EQ(c.find(dbh_, view_, &found), DB_OK) << c.what;
        EXPECT_EQ(found, checkout_) << c.what;
    }

    db_dbid_t checkouts[4] = {};
    int count = -1;
    db_rcursor_h_t cursor = 0;
    // Listing by view_ with 0 as the first id finds just the one checkout, well inside the 4
    // slots.
    ASSERT_EQ(db_next_ckouts(dbh_, 0, view_, &cursor, 4, checkouts, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(checkouts[0], checkout_);

    ASSERT_EQ(begin(), DB_OK);
    // This update is what makes the branch lookup below answer DB_NOT_FOUND.
    ASSERT_EQ(db_ckout_set_info(dbh_, checkout_, 0, 0), DB_OK);
    db_dbid_t found = 0;
    EXPECT_EQ(db_branch_get_locking_ckout(dbh_, 400, &found), DB_NOT_FOUND) << "an unreserved checkout locks nothing";
    // After the delete, the version's checkout lookup fails too; all of this happens inside the
    // open transaction, before the commit.
    ASSERT_EQ(db_ckout_delete(dbh_, checkout_), DB_OK);
    EXPECT_EQ(db_ver_get_ckout(dbh_, 500, &found), DB_NOT_FOUND);
    EXPECT_EQ(commit(), DB_OK);
}

}  // namespace
