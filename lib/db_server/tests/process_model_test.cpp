// Activities, users, work entries, role maps and domains.
#include <vector>

#include "db_session_fixture.h"

namespace {

using dbtest::DbSessionTest;

// Activity used throughout; activity 800 serves as its parent and 901 as a second activity.
constexpr ks_uint32_t kActivity = 900;

// Adds nothing to the session fixture; each test opens and commits its own transactions through
// begin() and commit().
class ProcessModel : public DbSessionTest {};

// Each cset_modify call reports a count one higher than the call before, so two calls give n and
// n+1; set_count then overwrites the count with 40, which get_info later reports.
TEST_F(ProcessModel, ChangeSetCountAndStampBelongToTheActivity) {
    ASSERT_EQ(begin(), DB_OK);
    u_int first = 0, second = 0;
    ASSERT_EQ(db_activity_cset_modify(dbh_, kActivity, &first), DB_OK);
    ASSERT_EQ(db_activity_cset_modify(dbh_, kActivity, &second), DB_OK);
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(db_activity_cset_set_count(dbh_, kActivity, 40), DB_OK);
    ASSERT_EQ(db_activity_set_dtsm(dbh_, kActivity, 1700000000), DB_OK);

    vob_activity_info_t info{};
    info.title = const_cast<char *>("fix the parser");
    info.parent = 800;
    tbs_dbid_t users[2] = {31, 32};
    info.users_count = 2;
    info.users = users;
    // The mask 0xFFFFFF is passed alike on every set and get of activity info in this file.
    ASSERT_EQ(db_activity_set_info(dbh_, kActivity, 0xFFFFFFu, &info), DB_OK);
    vob_activity_info_t parent{};
    parent.title = const_cast<char *>("release 2");
    // Activity 800 is written as the parent named in info.parent, which the ancestor and
    // sub-activity checks below depend on.
    ASSERT_EQ(db_activity_set_info(dbh_, 800, 0xFFFFFFu, &parent), DB_OK);
    ASSERT_EQ(commit(), DB_OK);

    vob_activity_info_t read{};
    int64_t stamp = 0;
    u_int count = 0;
    // get_info fills the title and users array of read, released by free_info, and also returns
    // the stamp and change-set count set above.
    ASSERT_EQ(db_activity_get_info(dbh_, kActivity, 0xFFFFFFu, &read, &stamp, &count), DB_OK);
    EXPECT_STREQ(read.title, "fix the parser");
    ASSERT_EQ(read.users_count, 2u);
    EXPECT_EQ(read.users[1], 32u);
    EXPECT_EQ(stamp, 1700000000);
    EXPECT_EQ(count, 40u);
    EXPECT_EQ(db_activity_free_info(dbh_, &read), DB_OK);
    // The stamp and count outputs may be null; the record read again still needs its free call.
    EXPECT_EQ(db_activity_get_info(dbh_, kActivity, 0xFFFFFFu, &read, nullptr, nullptr), DB_OK);
    db_activity_free_info(dbh_, &read);

    tbs_boolean_t answer = 0;
    // 800 is an ancestor of 900 because it is 900's parent; the reverse question answers false.
    EXPECT_EQ(db_activity_is_anc_activity(dbh_, 800, kActivity, &answer), DB_OK);
    EXPECT_TRUE(answer);
    EXPECT_EQ(db_activity_is_anc_activity(dbh_, kActivity, 800, &answer), DB_OK);
    EXPECT_FALSE(answer);
    // Listing the sub-activities of 800 with room for four gives the single child 900.
    db_dbid_t children[4] = {};
    int children_count = -1;
    db_rcursor_h_t cursor = 0;
    ASSERT_EQ(db_activity_next_sub_activities(dbh_, 800, &cursor, 4, children, &children_count), DB_OK);
    ASSERT_EQ(children_count, 1);
    EXPECT_EQ(children[0], kActivity);
}

// Every get here hands out an array that goes back through its matching free call together with
// the count it returned.
TEST_F(ProcessModel, HandedOverArraysAreReleasedByTheirCalls) {
    ASSERT_EQ(begin(), DB_OK);
    db_dbid_t users[3] = {5, 6, 7};
    // Role 60 maps to all three users, role 61 to the first one only.
    ASSERT_EQ(db_role_set_map(dbh_, kActivity, 60, users, 3), DB_OK);
    ASSERT_EQ(db_role_set_map(dbh_, kActivity, 61, users, 1), DB_OK);
    // Each timeline entry's first field reads back as time and its third as dbid.
    const vob_timeline_t timeline[2] = {{100, 1, 70}, {200, 2, 71}};
    ASSERT_EQ(db_activity_set_timeline(dbh_, kActivity, 2, timeline), DB_OK);
    ASSERT_EQ(commit(), DB_OK);

    db_dbid_t *map = nullptr;
    int count = -1;
    ASSERT_EQ(db_role_get_map(dbh_, kActivity, 60, &map, &count), DB_OK);
    ASSERT_EQ(count, 3);
    // The three users of role 60 come back in the order they were written.
    EXPECT_EQ(std::vector<db_dbid_t>(map, map + count), std::vector<db_dbid_t>(users, users + 3));
    EXPECT_EQ(db_role_free_map(dbh_, map, count), DB_OK);
    // Role 62 has no map: get_map answers DB_NOT_FOUND, while get_users answers DB_OK with count
    // 0, and that empty answer is still freed.
    EXPECT_EQ(db_role_get_map(dbh_, kActivity, 62, &map, &count), DB_NOT_FOUND);
    ASSERT_EQ(db_role_get_users(dbh_, kActivity, 62, &map, &count), DB_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(db_role_free_users(dbh_, map, count), DB_OK);

    // The map entries of the activity are listed with their roles in a parallel array, role 60
    // before 61.
    db_dbid_t entries[4] = {}, roles[4] = {};
    db_rcursor_h_t cursor = 0;
    ASSERT_EQ(db_role_next_map_entries(dbh_, kActivity, &cursor, 4, entries, roles, &count), DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(roles[0], 60u);
    EXPECT_EQ(roles[1], 61u);

    vob_timeline_t *read = nullptr;
    u_int entry_count = 0;
    ASSERT_EQ(db_activity_get_timeline(dbh_, kActivity, &entry_count, &read), DB_OK);
    ASSERT_EQ(entry_count, 2u);
    EXPECT_EQ(read[1].time, 200);
    EXPECT_EQ(read[1].dbid, 71u);
    EXPECT_EQ(db_activity_free_timeline(dbh_, entry_count, read), DB_OK);
    // Activity 901 has no timeline, yet the call answers DB_OK with count 0, and the empty answer
    // is still freed.
    ASSERT_EQ(db_activity_get_timeline(dbh_, 901, &entry_count, &read), DB_OK);
    EXPECT_EQ(entry_count, 0u);
    EXPECT_EQ(db_activity_free_timeline(dbh_, entry_count, read), DB_OK);

    // In a new transaction, deleting role 60's map twice answers DB_NOT_FOUND the second time.
    ASSERT_EQ(begin(), DB_OK);
    ASSERT_EQ(db_role_delete_map(dbh_, kActivity, 60), DB_OK);
    EXPECT_EQ(db_role_delete_map(dbh_, kActivity, 60), DB_NOT_FOUND);
    EXPECT_EQ(commit(), DB_OK);
}

// User 31 carries one domain entry for domain 12, whose login name and identity both resolve back
// to 31; the same login name looked up in domain 13 is not found.
TEST_F(ProcessModel, UsersAreFoundByLoginAndIdentity) {
    ASSERT_EQ(begin(), DB_OK);
    vob_user_domain_entry_t domain{};
    domain.domain = 12;
    domain.login_name = const_cast<char *>("anna");
    domain.identity = const_cast<char *>("S-1-22-1-1000");
    vob_user_info_t info{};
    info.full_name = const_cast<char *>("Anna Berg");
    info.domain_count = 1;
    info.domains = &domain;
    ASSERT_EQ(db_user_set_info(dbh_, 31, &info), DB_OK);
    vob_domain_info_t domain_info{};
    domain_info.domain_id = const_cast<char *>("corp");
    ASSERT_EQ(db_domain_set_info(dbh_, 12, &domain_info), DB_OK);
    tbs_byte_t image[3] = {0x89, 0x50, 0x4E};
    // Three bytes of image kind 2 are stored for user 31; get_image returns the same kind, length
    // and bytes.
    ASSERT_EQ(db_user_set_image(dbh_, 31, 2, image, 3), DB_OK);
    ASSERT_EQ(commit(), DB_OK);

    db_dbid_t user = 0;
    EXPECT_EQ(db_user_lookup_login_name(dbh_, 12, "anna", &user), DB_OK);
    EXPECT_EQ(user, 31u);
    EXPECT_EQ(db_user_lookup_identity(dbh_, 12, "S-1-22-1-1000", &user), DB_OK);
    EXPECT_EQ(db_user_lookup_login_name(dbh_, 13, "anna", &user), DB_NOT_FOUND);

    vob_user_info_t read{};
    ASSERT_EQ(db_user_get_info(dbh_, 31, &read), DB_OK);
    EXPECT_STREQ(read.full_name, "Anna Berg");
    ASSERT_EQ(read.domain_count, 1u);
    EXPECT_STREQ(read.domains[0].login_name, "anna");
    // The user and domain records hold what the reads handed out and go back through their free
    // calls; those return codes are left unchecked here.
    db_user_free_info(dbh_, &read);
    vob_domain_info_t domain_read{};
    ASSERT_EQ(db_domain_get_info(dbh_, 12, &domain_read), DB_OK);
    EXPECT_STREQ(domain_read.domain_id, "corp");
    db_domain_free_info(dbh_, &domain_read);

    vob_image_kind_t kind = 0;
    tbs_byte_t *bytes = nullptr;
    uint64_t length = 0;
    ASSERT_EQ(db_user_get_image(dbh_, 31, &kind, &bytes, &length), DB_OK);
    EXPECT_EQ(kind, 2u);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(bytes[2], 0x4Eu);
    // The image bytes are released with the length they came with.
    EXPECT_EQ(db_user_free_image(dbh_, bytes, length), DB_OK);
}

// Each work entry binds an activity, a user and a view; create_entry writes the new entry's id
// when given a place for it, and null skips that output.
TEST_F(ProcessModel, WorkEntriesBindActivityUserAndView) {
    ASSERT_EQ(begin(), DB_OK);
    db_dbid_t first = 0, second = 0;
    ASSERT_EQ(db_work_create_entry(dbh_, kActivity, 31, 3, &first), DB_OK);
    ASSERT_EQ(db_work_create_entry(dbh_, 901, 32, 3, &second), DB_OK);
    // This entry sits in view 4, so the view-3 listing below leaves it out.
    ASSERT_EQ(db_work_create_entry(dbh_, 901, 32, 4, nullptr), DB_OK);
    ASSERT_EQ(commit(), DB_OK);

    db_dbid_t entries[4] = {};
    int count = -1;
    db_rcursor_h_t cursor = 0;
    // The listing for view 3 gives the two view-3 entries in the order they were created.
    ASSERT_EQ(db_work_next_entries(dbh_, 0, 0, 3, &cursor, 4, entries, &count), DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[0], first);
    EXPECT_EQ(entries[1], second);
    db_dbid_t activity = 0, user = 0, view = 0;
    ASSERT_EQ(db_work_get_entry(dbh_, second, &activity, &user, &view), DB_OK);
    EXPECT_EQ(activity, 901u);
    EXPECT_EQ(user, 32u);
    EXPECT_EQ(view, 3u);

    ASSERT_EQ(begin(), DB_OK);
    ASSERT_EQ(db_work_delete_entry(dbh_, first), DB_OK);
    // Once deleted, the entry answers DB_DBID_NOT_FOUND; the user and view outputs may be null.
    EXPECT_EQ(db_work_get_entry(dbh_, first, &activity, nullptr, nullptr), DB_DBID_NOT_FOUND);
    EXPECT_EQ(commit(), DB_OK);
}

}  // namespace
