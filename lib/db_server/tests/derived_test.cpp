// Derived objects, reference counts and config records through the stand-in.
#include <string>
#include <vector>

#include "db_session_fixture.h"
#include "dbwirelib/db_derived.h"

namespace {

using dbtest::DbSessionTest;
using dbtest::same_oid;

// Adds to the session fixture a way to build view uuids that differ only in their first byte, so
// view(1) and view(2) are distinct keys for the per-view counts below.
class Derived : public DbSessionTest {
protected:
    tbs_uuid_t view(unsigned char n) {
        tbs_uuid_t uuid{};
        uuid.bytes[0] = n;
        return uuid;
    }
};

TEST_F(Derived, InfoWrittenIsReadBackAndMoved) {
    ASSERT_EQ(begin(), DB_OK);
    const db_dbid_t directories[2] = {11, 12};
    char first[] = "hello.o";
    char second[] = "alias.o";
    char *names[2] = {first, second};
    // Writes the info of dbid 90 with two directory/name pairs, hello.o in directory 11 and
    // alias.o in directory 12; the read-back below shows that shared, location and pool come from
    // the move that follows, while the config record 600 stays from this set.
    ASSERT_EQ(db_do_set_info(dbh_, 90, directories, names, 2, 0, 500, 0, 600), DB_OK);
    ASSERT_EQ(db_do_move(dbh_, 90, 1, 501, 502), DB_OK);
    // Dbid 91 was never written, so moving it reports DB_NOT_FOUND.
    EXPECT_EQ(db_do_move(dbh_, 91, 1, 501, 502), DB_NOT_FOUND);
    ASSERT_EQ(commit(), DB_OK);

    db_dbid_t *read_directories = nullptr;
    ks_char_ptr_t *read_names = nullptr;
    int count = 0;
    tbs_boolean_t shared = 0;
    db_dbid_t location = 0;
    db_dbid_t pool = 0;
    db_dbid_t config_record = 0;
    // Read after the commit; the caller owns the returned directory and name arrays and hands them
    // back through db_do_free_info with the same count.
    ASSERT_EQ(db_do_get_info(dbh_, 90, &read_directories, &read_names, &count, &shared, &location, &pool,
                             &config_record),
              DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(read_directories[1], 12u);
    EXPECT_STREQ(read_names[0], "hello.o");
    EXPECT_STREQ(read_names[1], "alias.o");
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(location, 501u);
    EXPECT_EQ(pool, 502u);
    EXPECT_EQ(config_record, 600u);
    EXPECT_EQ(db_do_free_info(dbh_, read_directories, read_names, count), DB_OK);
    // Null out-pointers are allowed, so only shared and pool are asked for here.
    EXPECT_EQ(db_do_get_info(dbh_, 91, nullptr, nullptr, nullptr, &shared, nullptr, &pool, nullptr), DB_NOT_FOUND)
        << "an info nobody wrote";

    // A cursor of 0 starts the scan of directory 12; filtered by the name alias.o, it finds only
    // object 90.
    db_rcursor_h_t cursor = 0;
    db_dbid_t objects[4] = {};
    int found = -1;
    ASSERT_EQ(db_do_next_named_dos(dbh_, &cursor, 12, "alias.o", 4, objects, &found), DB_OK);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(objects[0], 90u);
    // A null name matches any name, but directory 12 holds only the alias.o entry of object 90, so
    // one object is found again.
    ASSERT_EQ(db_do_next_named_dos(dbh_, &cursor, 12, nullptr, 4, objects, &found), DB_OK) << "every name";
    EXPECT_EQ(found, 1);
}

// The containers' texts land in the caller's buffer; the infos point into it.
TEST_F(Derived, ContainersOfSharedObjects) {
    ASSERT_EQ(begin(), DB_OK);
    tbs_oid_t oids[2] = {};
    const db_dbid_t object = make_object(VOB_MTYPE_DERIVED_OBJECT, &oids[0]);
    ASSERT_NE(object, 0u);
    oids[1] = next_oid();  // no derived object has it
    // No names, shared 1 and the value 4321 in the position whose decimal text the containers call
    // returns below.
    ASSERT_EQ(db_do_set_info(dbh_, object, nullptr, nullptr, 0, 1, 4321, 7, 0), DB_OK);
    ASSERT_EQ(commit(), DB_OK);

    vob_do_container_info_t infos[2] = {};
    char text[16] = {};
    uint64_t length = 0;
    int answered = -1;
    // Of the two oids asked, only oids[0] has a derived object, so one is answered; its four
    // characters land in the 16-byte buffer, and infos[0] gives its oid index, offset and length
    // there.
    ASSERT_EQ(db_do_containers(dbh_, oids, 2, infos, sizeof text, text, &length, &answered), DB_OK);
    ASSERT_EQ(answered, 1);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(infos[0].oid_index, 0u);
    EXPECT_EQ(std::string(text + infos[0].offset, infos[0].length), "4321");
    char small[2] = {};
    // A 2-byte buffer cannot hold the four characters, so the call fails with DB_NAME_TOO_LONG.
    EXPECT_EQ(db_do_containers(dbh_, oids, 2, infos, sizeof small, small, nullptr, nullptr), DB_NAME_TOO_LONG);
}

TEST_F(Derived, ReferenceCountsPerView) {
    const tbs_oid_t object = next_oid();
    const tbs_oid_t other = next_oid();
    const tbs_uuid_t first = view(1);
    const tbs_uuid_t second = view(2);
    // Link counts are written in a transaction begun on the DB_AREA_DO_LINKS area.
    ASSERT_EQ(begin(DB_AREA_DO_LINKS), DB_OK);
    // Object gets +1 twice under view 1, and the batch adds 1 to object and 3 to other under view
    // 2, so object totals 3 across both views.
    ASSERT_EQ(db_do_lc_update(dbh_, &object, &first, 1), DB_OK);
    ASSERT_EQ(db_do_lc_update(dbh_, &object, &first, 1), DB_OK);
    const tbs_oid_t both[2] = {object, other};
    const int changes[2] = {1, 3};
    ASSERT_EQ(db_do_lc_update_batch(dbh_, both, &second, changes, 2), DB_OK);
    // Other has no count under view 1, so taking one away fails instead of going below zero.
    EXPECT_EQ(db_do_lc_update(dbh_, &other, &first, -1), DB_NOT_FOUND) << "no references to take";
    ASSERT_EQ(commit(), DB_OK);

    int total = 0;
    ASSERT_EQ(db_do_lc_get(dbh_, &object, &total), DB_OK);
    EXPECT_EQ(total, 3);
    const tbs_oid_t unknown = next_oid();
    EXPECT_EQ(db_do_lc_get(dbh_, &unknown, &total), DB_NOT_FOUND);

    db_rcursor_h_t cursor = 0;
    tbs_uuid_t views[4] = {};
    int counts[4] = {};
    int found = -1;
    // Object's counts per view: view 1 first with 2, then view 2 with 1.
    ASSERT_EQ(db_do_lc_next_views(dbh_, &object, &cursor, 4, views, counts, &found), DB_OK);
    ASSERT_EQ(found, 2);
    EXPECT_EQ(views[0].bytes[0], 1);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 1);

    const tbs_oid_t asked[3] = {other, unknown, object};
    int view_counts[3] = {};
    int answered = -1;
    // Counts under view 2 come back in the order asked; the unknown oid yields 0 instead of an
    // error, so all three are answered.
    ASSERT_EQ(db_do_get_view_link_counts(dbh_, &second, asked, 3, view_counts, &answered), DB_OK);
    ASSERT_EQ(answered, 3);
    EXPECT_EQ(view_counts[0], 3);
    EXPECT_EQ(view_counts[1], 0);
    EXPECT_EQ(view_counts[2], 1);

    tbs_oid_t objects[4] = {};
    cursor = 0;
    // Only other and object have counts under view 2, so the scan finds 2.
    ASSERT_EQ(db_do_lc_next_view_link_counts(dbh_, &second, &cursor, 4, objects, counts, &found), DB_OK);
    EXPECT_EQ(found, 2);

    ASSERT_EQ(begin(DB_AREA_DO_LINKS), DB_OK);
    // Deleting removes the counts of every view, so the total is not found afterwards.
    ASSERT_EQ(db_do_lc_delete(dbh_, &object), DB_OK);
    ASSERT_EQ(commit(), DB_OK);
    EXPECT_EQ(db_do_lc_get(dbh_, &object, &total), DB_NOT_FOUND);
}

class ConfigRecords : public Derived {
protected:
    // A config record of two derived objects, one sub-record-free record and two hashes.
    db_dbid_t make_record(unsigned char first_oid) {
        char bytes[] = "compressed-cr";
        // Format 3, and a length that includes the terminating NUL, 14 bytes, which is why the
        // read-back compares 14 bytes.
        const tbs_cr_compressed_t data{3, sizeof bytes, bytes};
        tbs_oid_t objects[2] = {};
        objects[0].bytes[0] = first_oid;
        objects[1].bytes[0] = static_cast<unsigned char>(first_oid + 1);
        const tbs_cr_dep_hash_t hashes[2] = {{0x11, 0x22}, {0x33, 0x44}};
        db_dbid_t record = 0;
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; on failure the caller gets record 0 to check.
        EXPECT_EQ(db_cr_create(dbh_, 77, &data, objects, 2, nullptr, 0, 0xAB, 0xCD, hashes, 2, &record), DB_OK);
        return record;
    }
};

TEST_F(ConfigRecords, CreatedRecordReadsBackWholeAndIsReleasedByTheCaller) {
    ASSERT_EQ(begin(), DB_OK);
    const db_dbid_t base = make_record(10);
    ASSERT_NE(base, 0u);
    char bytes[] = "top";
    const tbs_cr_compressed_t data{1, sizeof bytes, bytes};
    tbs_oid_t object{};
    object.bytes[0] = 20;
    db_dbid_t record = 0;
    // The new record names base as its single sub-record and holds object 20.
    ASSERT_EQ(db_cr_create(dbh_, 77, &data, &object, 1, &base, 1, 1, 2, nullptr, 0, &record), DB_OK);
    // The same view and object 20 again give DB_EXISTS.
    EXPECT_EQ(db_cr_create(dbh_, 77, &data, &object, 1, nullptr, 0, 1, 2, nullptr, 0, nullptr), DB_EXISTS);
    const db_dbid_t missing = record + 100;
    object.bytes[0] = 21;
    // A sub-record id that was never created gives DB_NOT_FOUND, even with the new object 21.
    EXPECT_EQ(db_cr_create(dbh_, 77, &data, &object, 1, &missing, 1, 1, 2, nullptr, 0, nullptr), DB_NOT_FOUND);
    ASSERT_EQ(commit(), DB_OK);

    db_dbid_t view = 0;
    tbs_cr_compressed_t *read_data = nullptr;
    tbs_oid_t *objects = nullptr;
    int object_count = 0;
    db_dbid_t *subrecords = nullptr;
    int subrecord_count = 0;
    ks_uint32_t word_1 = 0;
    ks_uint32_t word_2 = 0;
    tbs_cr_dep_hash_t *hashes = nullptr;
    int hash_count = 0;
    ASSERT_EQ(db_cr_get(dbh_, base, &view, &read_data, &objects, &object_count, &subrecords, &subrecord_count, &word_1,
                        &word_2, &hashes, &hash_count),
              DB_OK);
    // Every out-pointer was given, so all seven want flags sent are 1.
    EXPECT_EQ(dbstandin::journal("cr_wants"), "1,1,1,1,1,1,1");
    EXPECT_EQ(view, 77u);
    ASSERT_NE(read_data, nullptr);
    EXPECT_EQ(read_data->format, 3u);
    EXPECT_EQ(std::string(read_data->bytes, read_data->length), std::string("compressed-cr", 14));
    ASSERT_EQ(object_count, 2);
    // The second object of a record made from 10 has first byte 11.
    EXPECT_EQ(objects[1].bytes[0], 11);
    EXPECT_EQ(subrecord_count, 0);
    EXPECT_EQ(word_1, 0xABu);
    EXPECT_EQ(word_2, 0xCDu);
    ASSERT_EQ(hash_count, 2);
    EXPECT_EQ(hashes[1].ver_hash, 0x44u);
    // The caller releases every array it received, passing the counts it was given.
    EXPECT_EQ(db_cr_free(dbh_, read_data, objects, object_count, subrecords, subrecord_count, hashes, hash_count),
              DB_OK);

    // Only the sub-records are asked for, which shows the link from record to base.
    ASSERT_EQ(db_cr_get(dbh_, record, nullptr, nullptr, nullptr, nullptr, &subrecords, &subrecord_count, nullptr,
                        nullptr, nullptr, nullptr),
              DB_OK);
    ASSERT_EQ(subrecord_count, 1);
    EXPECT_EQ(subrecords[0], base);
    EXPECT_EQ(db_cr_free(dbh_, nullptr, nullptr, 0, subrecords, subrecord_count, nullptr, 0), DB_OK);
}

TEST_F(ConfigRecords, OnlyTheWantedPartsAreAskedFor) {
    ASSERT_EQ(begin(), DB_OK);
    const db_dbid_t record = make_record(30);
    ASSERT_EQ(commit(), DB_OK);
    tbs_cr_dep_hash_t *hashes = nullptr;
    int hash_count = 0;
    ASSERT_EQ(db_cr_get(dbh_, record, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &hashes,
                        &hash_count),
              DB_OK);
    // Only the hashes were wanted, so only the last flag is 1.
    EXPECT_EQ(dbstandin::journal("cr_wants"), "0,0,0,0,0,0,1");
    EXPECT_EQ(hash_count, 2);
    EXPECT_EQ(db_cr_free(dbh_, nullptr, nullptr, 0, nullptr, 0, hashes, hash_count), DB_OK);
}

// A server that answers part of the oids: the caller resends from the first unanswered one.
TEST_F(ConfigRecords, LookupByObjectsAnswersAPrefix) {
    ASSERT_EQ(begin(), DB_OK);
    const db_dbid_t record = make_record(40);
    ASSERT_EQ(commit(), DB_OK);
    // From here the server answers at most two oids per call.
    control().set_personality("db.batch_size", "2");

    tbs_oid_t oids[3] = {};
    oids[0].bytes[0] = 41;
    oids[1].bytes[0] = 99;
    oids[2].bytes[0] = 40;
    const tbs_oid_t *pointers[3] = {&oids[0], &oids[1], &oids[2]};
    db_dbid_t records[3] = {};
    int answered = -1;
    // Three oids against a batch of two: only the first two are answered; 41 is the second object
    // of the record made from 40, and 99 belongs to none, so its slot stays 0.
    ASSERT_EQ(db_cr_lookup_by_dos(dbh_, 3, pointers, records, &answered), DB_OK);
    ASSERT_EQ(answered, 2);
    // The caller resends from the first unanswered oid, the third.
    ASSERT_EQ(db_cr_lookup_by_dos(dbh_, 1, pointers + 2, records + 2, &answered), DB_OK);
    EXPECT_EQ(records[0], record);
    EXPECT_EQ(records[1], 0u);
    EXPECT_EQ(records[2], record);

    db_dbid_t single = 0;
    ASSERT_EQ(db_cr_lookup_by_do(dbh_, &oids[2], &single), DB_OK);
    EXPECT_EQ(single, record);
    const tbs_oid_t *with_null[2] = {&oids[0], nullptr};
    // A null oid pointer in the list makes the whole call fail with DB_ERROR.
    EXPECT_EQ(db_cr_lookup_by_dos(dbh_, 2, with_null, records, &answered), DB_ERROR);
}

TEST_F(ConfigRecords, RecordsOfARemovedViewGoInBatches) {
    // Set before the records exist, so each removal call handles at most two records.
    control().set_personality("db.batch_size", "2");
    ASSERT_EQ(begin(), DB_OK);
    for (unsigned char first_oid : {50, 60, 70}) {
        ASSERT_NE(make_record(first_oid), 0u);
    }
    ASSERT_EQ(commit(), DB_OK);
    int total = 0;
    int calls = 0;
    db_rcursor_h_t cursor = 0;
    // Each call removes records of view 77 in its own transaction and leaves the cursor non-zero
    // while more remain; three records take two calls, 2 then 1, and the bound of five calls stops
    // the loop if the cursor never returns to 0.
    do {
        ASSERT_EQ(begin(), DB_OK);
        int removed = 0;
        ASSERT_EQ(db_cr_remove_by_view(dbh_, 77, &cursor, &removed), DB_OK);
        ASSERT_EQ(commit(), DB_OK);
        total += removed;
        ++calls;
    } while (cursor != 0 && calls < 5);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(calls, 2);
}

}  // namespace
