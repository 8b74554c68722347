// Directory versions, their entries read into the caller's names buffer, and containers (forgotten
// once nothing refers to them).
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "db_session_fixture.h"
#include "dbwirelib/db_derived.h"

namespace {

using dbtest::DbSessionTest;

// Directory version that SetUp fills for every test here; the first test copies it to version 41
// and then reads its entries from both versions.
constexpr ks_uint32_t kDirVersion = 40;
// A pathname that db_container_create accepts again and again, giving a new container each time,
// as the placeholder tests show. Any other pathname gets DB_EXISTS on its second create.
constexpr const char *kPlaceholder = "..bogus-temporary-relocate-container..";

// Each test starts with directory version kDirVersion already committed, holding four names.
class Directory : public DbSessionTest {
protected:
    // All four names are catalogued in one transaction and committed, so each test starts outside
    // a transaction. "beta.c" and "delta" both map to object 102, which is why the object-filtered
    // scan finds exactly two entries. The catalogue order alpha, beta.c, gamma, delta is also the
    // order the full scan expects back.
    void SetUp() override {
        DbSessionTest::SetUp();
        ASSERT_EQ(begin(), DB_OK);
        for (const auto &[name, object] : std::vector<std::pair<const char *, ks_uint32_t>>{
                 {"alpha", 101}, {"beta.c", 102}, {"gamma", 103}, {"delta", 102}}) {
            ASSERT_EQ(db_nsdir_ver_catalog_obj(dbh_, kDirVersion, name, object), DB_OK);
        }
        ASSERT_EQ(commit(), DB_OK);
    }
};

TEST_F(Directory, NamesAreCataloguedLookedUpAndRemoved) {
    ASSERT_EQ(begin(), DB_OK);
    db_dbid_t object = 0;
    EXPECT_EQ(db_nsdir_ver_lookup_entry(dbh_, kDirVersion, "beta.c", &object), DB_OK);
    EXPECT_EQ(object, 102u);
    // A name already in the version is refused with DB_EXISTS even when it points at a different
    // object (9 here). The existing mapping to 102 is what the lookup above saw.
    EXPECT_EQ(db_nsdir_ver_catalog_obj(dbh_, kDirVersion, "beta.c", 9), DB_EXISTS);
    EXPECT_EQ(db_nsdir_ver_uncatalog_obj(dbh_, kDirVersion, "beta.c"), DB_OK);
    // Removal is not idempotent: removing the same name a second time reports DB_NOT_FOUND.
    EXPECT_EQ(db_nsdir_ver_uncatalog_obj(dbh_, kDirVersion, "beta.c"), DB_NOT_FOUND);
    EXPECT_EQ(db_nsdir_ver_lookup_entry(dbh_, kDirVersion, "beta.c", &object), DB_NOT_FOUND);

    // The copy takes the entries version 40 has at this point, after "beta.c" was removed, so
    // "gamma" resolves to 103 under both versions.
    ASSERT_EQ(db_nsdir_ver_copy(dbh_, kDirVersion, 41), DB_OK);
    EXPECT_EQ(db_nsdir_ver_lookup_entry(dbh_, 41, "gamma", &object), DB_OK);
    EXPECT_EQ(object, 103u);

    db_dbid_t parents[4] = {};
    int count = -1;
    db_rcursor_h_t cursor = 0;
    // Object 103 is now named in two directory versions, so its parent scan gives 40 and then 41.
    // Four slots hold both in one call.
    ASSERT_EQ(db_obj_next_parent_nsdirs(dbh_, 103, 0, &cursor, 4, parents, &count), DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(parents[0], kDirVersion);
    EXPECT_EQ(parents[1], 41u);
    EXPECT_EQ(commit(), DB_OK);
}

// A scan passes the offset of the last entry received; every name is read once, the end
// flag arrives with the last entries, and each name points into the caller's buffer, which
// outlives the replies.
TEST_F(Directory, EntriesAreReadIntoTheCallersBuffer) {
    std::vector<std::string> names;
    std::vector<std::vector<char>> buffers;
    vob_nsdir_offset_t start = 0;
    int end = 0;
    // Each reply gets a fresh 64-byte buffer prefilled with '#', and the loop runs until the end
    // flag is set.
    while (end == 0) {
        // Keeping every buffer alive leaves the names of earlier replies readable, which the check
        // on buffers[1] after the loop relies on.
        buffers.emplace_back(64, '#');
        char *buffer = buffers.back().data();
        tbs_dirent_t entries[3] = {};
        int count = -1;
        u_int length = 0;
        ASSERT_EQ(db_nsdir_ver_next_entries(dbh_, kDirVersion, 0, start, buffer, 64, &length, entries, 3, &count,
                                            &end),
                  DB_OK);
        ASSERT_GT(count, 0);
        for (int i = 0; i < count; ++i) {
            // Every name pointer must lie in [buffer, buffer + length), so names are stored in the
            // caller's buffer and length reports the bytes used.
            ASSERT_GE(entries[i].name, buffer);
            ASSERT_LT(entries[i].name, buffer + length);
            names.emplace_back(entries[i].name);
        }
        // The next scan starts from the offset of the last entry received and resumes after it, so
        // no name appears twice in the result.
        start = entries[count - 1].offset;
        // With at most three entries per reply, the four names take exactly two calls. The first
        // reply gives alpha, beta.c and gamma; the second gives delta with the end flag set.
        ASSERT_LE(buffers.size(), 2u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta.c", "gamma", "delta"}));
    // The second buffer begins "delta" with its terminator at index 5.
    EXPECT_STREQ(buffers[1].data(), "delta") << "the buffer stays the caller's after the reply is released";
    // Index 6 still holds the '#' fill, so the reply wrote only the six bytes of its one name.
    EXPECT_EQ(buffers[1][6], '#');

    // Only the entries of one object.
    char buffer[32];
    tbs_dirent_t entries[4] = {};
    int count = -1;
    // Filtering on object 102 from offset 0 gives "beta.c" and "delta", 13 bytes with terminators,
    // which fits in 32. A nullptr length shows that the length output is optional.
    ASSERT_EQ(db_nsdir_ver_next_entries(dbh_, kDirVersion, 102, 0, buffer, sizeof buffer, nullptr, entries, 4, &count,
                                        &end),
              DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(entries[1].name, "delta");
    // Both matching entries came in this reply, so the end flag is already set on it.
    EXPECT_EQ(end, 1);
}

// The first name, "alpha", needs six bytes with its terminator but only four are given. The whole
// call is refused and no entry's name is set.
TEST_F(Directory, NamesThatDoNotFitTheBufferAreRefused) {
    char buffer[4] = {'?', '?', '?', '?'};
    tbs_dirent_t entries[2] = {};
    int count = -1;
    int end = -1;
    EXPECT_EQ(db_nsdir_ver_next_entries(dbh_, kDirVersion, 0, 0, buffer, sizeof buffer, nullptr, entries, 2, &count,
                                        &end),
              DB_NAME_TOO_LONG);
    EXPECT_EQ(entries[0].name, nullptr);
    // The refusal is a status, not a transport failure, so the connection stays usable.
    EXPECT_FALSE(dbh_->connection->broken);
}

TEST_F(Directory, ContainersKeepTheirPathnames) {
    ASSERT_EQ(begin(), DB_OK);
    db_dbid_t container = 0;
    // Container pathnames are backslash-separated. A second create of the same pathname gives
    // DB_EXISTS, and its dbid output may be nullptr.
    ASSERT_EQ(db_container_create(dbh_, "s\\sdft\\2f\\1", &container), DB_OK);
    EXPECT_EQ(db_container_create(dbh_, "s\\sdft\\2f\\1", nullptr), DB_EXISTS);
    db_dbid_t found = 0;
    EXPECT_EQ(db_container_lookup(dbh_, "s\\sdft\\2f\\1", &found), DB_OK);
    EXPECT_EQ(found, container);
    EXPECT_EQ(db_container_lookup(dbh_, "s\\none", &found), DB_NOT_FOUND);

    ASSERT_EQ(db_container_set_pname(dbh_, container, "s\\sdft\\3a\\7"), DB_OK);
    char pathname[16] = "";
    // "s\sdft\3a\7" is 11 characters plus its terminator, so it fits 16 bytes.
    EXPECT_EQ(db_container_get_pname(dbh_, container, sizeof pathname, pathname), DB_OK);
    EXPECT_STREQ(pathname, "s\\sdft\\3a\\7");
    // With only 5 bytes it is refused with DB_NAME_TOO_LONG rather than truncated.
    EXPECT_EQ(db_container_get_pname(dbh_, container, 5, pathname), DB_NAME_TOO_LONG);

    // A version's container reference is what keeps a container known; the last test shows a
    // container is forgotten once no reference remains.
    ASSERT_EQ(db_ver_set_container(dbh_, 300, container), DB_OK);
    EXPECT_EQ(db_ver_get_container(dbh_, 300, &found), DB_OK);
    EXPECT_EQ(found, container);
    EXPECT_EQ(commit(), DB_OK);
}

// Every version relocated without its data has a placeholder record of its own; any other
// pathname stays one container's.
TEST_F(Directory, TheRelocationPlaceholderNamesAContainerPerVersion) {
    ASSERT_EQ(begin(), DB_OK);
    db_dbid_t made[3] = {};
    // Three creates of the placeholder all succeed, each with a larger dbid than the one before.
    for (db_dbid_t &container : made) ASSERT_EQ(db_container_create(dbh_, kPlaceholder, &container), DB_OK);
    EXPECT_LT(made[0], made[1]);
    EXPECT_LT(made[1], made[2]);
    db_dbid_t found = 0;
    EXPECT_EQ(db_container_lookup(dbh_, kPlaceholder, &found), DB_OK);
    // Looking up the placeholder gives the lowest-numbered container that still carries it.
    EXPECT_EQ(found, made[0]);
    // The data of the first arrives under a name of its own.
    ASSERT_EQ(db_container_set_pname(dbh_, made[0], "s\\sdft\\1\\a"), DB_OK);
    // Once made[0] has its own pathname, the placeholder lookup moves on to made[1].
    EXPECT_EQ(db_container_lookup(dbh_, kPlaceholder, &found), DB_OK);
    EXPECT_EQ(found, made[1]);
    // Renaming a placeholder container to a pathname another container already holds gives
    // DB_ERROR, not DB_EXISTS. made[1] keeps the placeholder, as the read-back below shows.
    EXPECT_EQ(db_container_set_pname(dbh_, made[1], "s\\sdft\\1\\a"), DB_ERROR);
    EXPECT_EQ(db_container_create(dbh_, "s\\sdft\\1\\a", nullptr), DB_EXISTS);
    char pathname[64] = "";
    EXPECT_EQ(db_container_get_pname(dbh_, made[1], sizeof pathname, pathname), DB_OK);
    EXPECT_STREQ(pathname, kPlaceholder);
    EXPECT_EQ(commit(), DB_OK);
}

// A database whose container table held every pathname unique, as databases were made
// before, takes placeholders too, keeping its containers and never handing out a dbid twice.
TEST_F(Directory, AnOlderDatabaseTakesPlaceholdersToo) {
    // The session is closed so that the file can be rewritten directly through SQLite while no
    // session has it open.
    db_close_db(dbh_);
    dbh_ = nullptr;
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((db_path_ + "/vob_db.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The containers table is rebuilt with a UNIQUE pathname column. Inserting dbid 9 and then
    // deleting it leaves AUTOINCREMENT's high-water mark at 9, while the highest live row is 5.
    const int made_old = sqlite3_exec(
        db,
        "DROP TABLE containers;"
        "CREATE TABLE containers (dbid INTEGER PRIMARY KEY AUTOINCREMENT, pathname TEXT UNIQUE);"
        "INSERT INTO containers (dbid, pathname) VALUES (5, 's\\a'), (9, 's\\gone');"
        "DELETE FROM containers WHERE dbid = 9;",
        nullptr, nullptr, nullptr);
    // The handle is closed before the result is asserted, so a failing assert does not leave the
    // file open.
    sqlite3_close(db);
    ASSERT_EQ(made_old, SQLITE_OK);

    // The database is reopened with write intent on the same path, through the library again.
    ASSERT_EQ(db_open_db(dbtest::kHost, db_path_.c_str(), DB_INTENT_WRITE, 9, &dbh_), DB_OK);
    ASSERT_EQ(begin(), DB_OK);
    db_dbid_t made[2] = {};
    for (db_dbid_t &container : made) ASSERT_EQ(db_container_create(dbh_, kPlaceholder, &container), DB_OK);
    // New dbids start above 9, so the deleted dbid is not handed out again even though 5 is the
    // highest row left.
    EXPECT_GT(made[0], 9u);
    EXPECT_GT(made[1], made[0]);
    db_dbid_t found = 0;
    // The container from the old table keeps its dbid 5 and its pathname stays unique.
    EXPECT_EQ(db_container_lookup(dbh_, "s\\a", &found), DB_OK);
    EXPECT_EQ(found, 5u);
    EXPECT_EQ(db_container_create(dbh_, "s\\a", nullptr), DB_EXISTS);
    EXPECT_EQ(commit(), DB_OK);
}

TEST_F(Directory, AContainerNothingRefersToAnyMoreIsForgotten) {
    ASSERT_EQ(begin(), DB_OK);
    const char *const pathnames[3] = {"s\\a", "s\\b", "s\\c"};
    db_dbid_t containers[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(db_container_create(dbh_, pathnames[i], &containers[i]), DB_OK);
    db_dbid_t found = 0;
    // Still held by another version, then by none.
    ASSERT_EQ(db_ver_set_container(dbh_, 300, containers[0]), DB_OK);
    ASSERT_EQ(db_ver_set_container(dbh_, 301, containers[0]), DB_OK);
    ASSERT_EQ(db_ver_set_container(dbh_, 300, containers[1]), DB_OK);
    EXPECT_EQ(db_container_lookup(dbh_, "s\\a", &found), DB_OK);
    // Container 0 clears version 301's reference. With no version left on containers[0], its
    // pathname can no longer be looked up.
    ASSERT_EQ(db_ver_set_container(dbh_, 301, 0), DB_OK);
    EXPECT_EQ(db_container_lookup(dbh_, "s\\a", &found), DB_NOT_FOUND);
    // Held by a shared derived object.
    char name[] = "hello.o";
    char *names[1] = {name};
    const db_dbid_t directories[1] = {11};
    // Derived object 90 is recorded as shared, with containers[2] as its location and 0 for the
    // last two arguments.
    ASSERT_EQ(db_do_set_info(dbh_, 90, directories, names, 1, 1, containers[2], 0, 0), DB_OK);
    ASSERT_EQ(db_ver_set_container(dbh_, 302, containers[2]), DB_OK);
    // Version 302 leaves containers[2], but the derived object's reference still keeps "s\c"
    // found.
    ASSERT_EQ(db_ver_set_container(dbh_, 302, containers[1]), DB_OK);
    EXPECT_EQ(db_container_lookup(dbh_, "s\\c", &found), DB_OK);
    EXPECT_EQ(commit(), DB_OK);
}

}  // namespace
