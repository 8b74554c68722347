// Views, pools, the pools of elements, and the dump and load of a database.
#include <cstring>
#include <string>
#include <vector>

#include "db_session_fixture.h"

namespace {

using dbtest::DbSessionTest;
using dbtest::kHost;

class Admin : public DbSessionTest {};

// Creating a view a second time with the same uuid, host and path returns the first view's id and
// clears created, so db_view_create acts as find-or-create.
TEST_F(Admin, ViewRecordsFillTheCallersBuffers) {
    tbs_uuid_t uuid{};
    // Setting both the first and the last byte lets the memcmp below catch a uuid that comes back
    // cut short or shifted.
    uuid.bytes[0] = 0x11;
    uuid.bytes[15] = 0x99;
    ASSERT_EQ(begin(), DB_OK);
    db_dbid_t view = 0;
    tbs_boolean_t created = 0;
    ASSERT_EQ(db_view_create(dbh_, &uuid, "hvhost2", "/views/anna.vws", &view, &created), DB_OK);
    EXPECT_TRUE(created);
    db_dbid_t again = 0;
    ASSERT_EQ(db_view_create(dbh_, &uuid, "hvhost2", "/views/anna.vws", &again, &created), DB_OK);
    EXPECT_FALSE(created);
    EXPECT_EQ(again, view);
    ASSERT_EQ(commit(), DB_OK);

    tbs_uuid_t read{};
    char host[256];
    char path[1024];
    // Each buffer is passed with its own size, 256 and 1024, so the call can bound the host and
    // path it copies.
    ASSERT_EQ(db_view_get(dbh_, view, &read, sizeof host, host, sizeof path, path), DB_OK);
    EXPECT_EQ(std::memcmp(&read, &uuid, sizeof uuid), 0);
    EXPECT_STREQ(host, "hvhost2");
    EXPECT_STREQ(path, "/views/anna.vws");

    db_dbid_t found = 0;
    EXPECT_EQ(db_view_find(dbh_, &uuid, &found), DB_OK);
    EXPECT_EQ(found, view);
    db_dbid_t views[2] = {};
    // count starts at -1, so the check below proves that the call wrote it.
    int count = -1;
    db_rcursor_h_t cursor = 0;
    // With a zero cursor and room for 2 ids, the single view fits in one batch, and the cursor
    // comes back as 0.
    ASSERT_EQ(db_next_views(dbh_, nullptr, nullptr, &cursor, 2, views, &count), DB_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cursor, 0u);
}

// Sets three pool ids on element 77, reads them back in the order they were given, and then clears
// them. It also covers the element's creation pool and a pool's info record with its alert command
// string.
TEST_F(Admin, ElementPoolsComeInPoolKindOrder) {
    ASSERT_EQ(begin(), DB_OK);
    db_dbid_t pools[3] = {21, 22, 23};
    ASSERT_EQ(db_elem_set_info(dbh_, 77, pools, 3), DB_OK);
    // read has room for 4 ids but only 3 are set, so count bounds the comparison, not the array
    // size.
    db_dbid_t read[4] = {};
    int count = -1;
    ASSERT_EQ(db_elem_get_info(dbh_, 77, 4, read, &count), DB_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<db_dbid_t>(read, read + 3), std::vector<db_dbid_t>(pools, pools + 3));

    ASSERT_EQ(db_elem_set_info(dbh_, 77, nullptr, 0), DB_OK);
    EXPECT_EQ(dbstandin::journal("elem_set_pools"), "0:0") << "the count 0 and an empty array";
    // Clearing with a null array must not fail, and the next read must return a count of 0.
    ASSERT_EQ(db_elem_get_info(dbh_, 77, 4, read, &count), DB_OK);
    EXPECT_EQ(count, 0);

    ASSERT_EQ(db_elem_set_crde(dbh_, 77, 70), DB_OK);
    db_dbid_t crde = 0, second = 0;
    // Only one id, 70, was set, yet both outputs are filled, and the second must equal the first.
    ASSERT_EQ(db_elem_get_crde(dbh_, 77, &crde, &second), DB_OK);
    EXPECT_EQ(crde, 70u);
    EXPECT_EQ(second, crde);

    vob_pool_info_t info{};
    info.kind = 1;
    info.size_max = 512;
    // alert_cmd is a plain char pointer, so the string literal needs a const_cast to be stored in
    // it.
    info.alert_cmd = const_cast<char *>("notify admin");
    ASSERT_EQ(db_pool_set_info(dbh_, 21, &info), DB_OK);
    vob_pool_info_t back{};
    ASSERT_EQ(db_pool_get_info(dbh_, 21, &back), DB_OK);
    EXPECT_EQ(back.size_max, 512);
    EXPECT_STREQ(back.alert_cmd, "notify admin");
    // The record filled by db_pool_get_info is handed to db_pool_free_info once the checks are
    // done.
    EXPECT_EQ(db_pool_free_info(dbh_, &back), DB_OK);
    EXPECT_EQ(commit(), DB_OK);
}

TEST_F(Admin, OversizedPoolArrayIsRefused) {
    // The injected oversize fault on procedure 173 makes the reply carry more ids than the 2 the
    // caller allows, and the call must refuse it.
    control().inject(standin::Fault::oversize(DB_PROGRAM, 173));
    // messages collects the printed error text while it is in scope, so the refusal's output stays
    // out of the test log.
    dbtest::Messages messages;
    // Only 2 slots are offered; read[2] holds 0xBEEF as a guard that must come through untouched.
    db_dbid_t read[3] = {0, 0, 0xBEEF};
    int count = -1;
    EXPECT_EQ(db_elem_get_info(dbh_, 77, 2, read, &count), DB_ERROR);
    EXPECT_EQ(read[2], 0xBEEFu);
}

// The objects of one database reach a new one through the server-side dump and load.
TEST_F(Admin, DumpLoadedIntoANewDatabaseGivesTheSameObjects) {
    ASSERT_EQ(begin(), DB_OK);
    std::vector<db_dbid_t> made;
    // Two file elements and one branch type are made, so one meta type has more than one object to
    // compare.
    for (vob_mtype_t mtype : {VOB_MTYPE_FILE_ELEM, VOB_MTYPE_FILE_ELEM, VOB_MTYPE_BRANCH_TYPE}) {
        made.push_back(make_object(mtype));
        ASSERT_NE(made.back(), 0u);
    }
    ASSERT_EQ(commit(), DB_OK);

    // The dump goes to a file in the home directory, and the load later reads it back by the same
    // path.
    const std::string dump_file = standins().home() + "/vob.dump";
    db_dump_h_t dump = 0;
    ASSERT_EQ(db_dump_open(dbh_, dump_file.c_str(), 0, &dump), DB_OK);
    tbs_boolean_t done = 0;
    int steps = 0;
    // The cap of 100 steps ends the loop if done never comes, and the ASSERT_TRUE(done) after it
    // turns that into a failure.
    while (!done && steps++ < 100) {
        char text[64];
        // cut starts at 1, so a step that does not clear it counts as a cut message; each step's
        // text must fit the 64-byte buffer.
        tbs_boolean_t cut = 1;
        ASSERT_EQ(db_dump_more(dbh_, dump, sizeof text, text, &done, &cut), DB_OK);
        EXPECT_FALSE(cut) << text;
    }
    ASSERT_TRUE(done);
    ASSERT_EQ(db_dump_close(dbh_, &dump), DB_OK);
    // Closing resets the caller's handle to 0.
    EXPECT_EQ(dump, 0u);

    const std::string copy_path = standins().home() + "/vob2/db";
    // The copy gets a fresh database with schema 80 at a second path before anything is loaded
    // into it.
    ASSERT_EQ(db_create_db_schema(kHost, copy_path.c_str(), 1, 80), DB_OK);
    db_db_h_t copy = nullptr;
    ASSERT_EQ(db_open_db(kHost, copy_path.c_str(), DB_INTENT_WRITE, 9, &copy), DB_OK);
    int tables = 0;
    db_load_h_t load = 0;
    // tables reports the number of tables the load expects, and more than 2 are expected here.
    ASSERT_EQ(db_load_open(copy, dump_file.c_str(), 0, &tables, &load), DB_OK);
    EXPECT_GT(tables, 2);
    done = 0;
    steps = 0;
    while (!done && steps++ < 100) {
        char text[64];
        ASSERT_EQ(db_load_more(copy, load, sizeof text, text, &done), DB_OK);
    }
    ASSERT_TRUE(done);
    ASSERT_EQ(db_load_close(copy, &load), DB_OK);

    // VOB_MTYPE_VOB is compared as well, although the test made no object of that type, so objects
    // the database already held must also arrive in the copy.
    for (vob_mtype_t mtype : {VOB_MTYPE_VOB, VOB_MTYPE_FILE_ELEM, VOB_MTYPE_BRANCH_TYPE}) {
        db_dbid_t original[8] = {}, loaded[8] = {};
        // The counts start at different values, -1 and -2, so equal counts can only come from the
        // two calls.
        int original_count = -1, loaded_count = -2;
        db_rcursor_h_t cursor = 0;
        ASSERT_EQ(db_next_objs(dbh_, mtype, &cursor, 8, original, &original_count), DB_OK);
        // The cursor is reset so that the second listing also starts from the beginning, this time
        // in the copy.
        cursor = 0;
        ASSERT_EQ(db_next_objs(copy, mtype, &cursor, 8, loaded, &loaded_count), DB_OK);
        ASSERT_EQ(loaded_count, original_count) << "meta type " << mtype;
        EXPECT_EQ(std::vector<db_dbid_t>(loaded, loaded + loaded_count),
                  std::vector<db_dbid_t>(original, original + original_count));
    }
    vob_gen_num_t gen_num = 0;
    // Reading the generation number checks that the loaded copy answers a plain query before it is
    // closed.
    EXPECT_EQ(db_get_db_gen_num(copy, &gen_num), DB_OK);
    EXPECT_EQ(db_close_db(copy), DB_OK);
}

TEST_F(Admin, StepsOfAnUnknownHandleAreRefused) {
    char text[16];
    tbs_boolean_t done = 0;
    // 999 names no open dump or load, so each step, and a close given no handle, answers
    // DB_NOT_FOUND.
    EXPECT_EQ(db_dump_more(dbh_, 999, sizeof text, text, &done, nullptr), DB_NOT_FOUND);
    EXPECT_EQ(db_load_more(dbh_, 999, sizeof text, text, &done), DB_NOT_FOUND);
    EXPECT_EQ(db_dump_close(dbh_, nullptr), DB_NOT_FOUND) << "a null handle travels absent";
}

}  // namespace
