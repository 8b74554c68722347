// Directory reads: names looked up in a directory version and its entries in batches, inner
// and public.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/vob_nsdir.h"

namespace {

using standin::Fault;
using vobtest::ObjRelTest;

// Procedure number under DB_PROGRAM that the batch tests count with db_calls and on which a
// timeout is injected; if it differs from the procedure the next-entries reads send, the counts
// read 0 and the fault never fires.
constexpr u_int kNextEntries = 23;

// One name-to-object binding as read back; the defaulted == lets whole vectors be compared, so
// order and duplicates both matter.
struct Entry {
    std::string name;
    tbs_dbid_t object;
    bool operator==(const Entry &) const = default;
};

// A directory version cataloguing five elements; "b.c" and "again.c" name the same one.
class NsdirReads : public ObjRelTest {
protected:
    // Entries are catalogued in the order of expected_, and the read tests expect a listing to
    // return that same order; file_ is catalogued twice so that object-filtered reads have two
    // matches.
    void SetUp() override {
        ObjRelTest::SetUp();
        dir_ = add_object(VOB_MTYPE_DIR_VERSION);
        file_ = add_object(VOB_MTYPE_FILE_ELEM);
        const tbs_dbid_t other = add_object(VOB_MTYPE_FILE_ELEM);
        const tbs_dbid_t sub = add_object(VOB_MTYPE_DIR_ELEM);
        const tbs_dbid_t link = add_object(VOB_MTYPE_SYMLINK);
        expected_ = {{"a.c", other}, {"b.c", file_}, {"sub", sub}, {"again.c", file_}, {"link", link}};
        write([&](db_db_h_t token) {
            for (const Entry &entry : expected_) {
                ASSERT_EQ(db_nsdir_ver_catalog_obj(token, dir_, entry.name.c_str(), entry.object), DB_OK);
            }
        });
        // Clears the counts left by the catalog writes above, so db_calls sees only the test's own
        // calls.
        control().reset_calls();
    }

    // Reads every entry of dir_ (of object only, when not 0) in batches of batch through read;
    // the end flags of the batches in batches_ended.
    template <class Read>
    std::vector<Entry> read_all(int batch, Read read, std::vector<int> *batches_ended) {
        // Entries are appended across batches, so a name returned twice or skipped shows up in the
        // final comparison.
        std::vector<Entry> read_entries;
        vob_nsdir_offset_t position = 0;
        // At most 20 calls, so a read that never sets its end flag cannot loop forever; five
        // entries in batches of 1 need only 5.
        for (int calls = 0; calls < 20; ++calls) {
            char names[256];
            std::vector<tbs_dirent_t> entries(static_cast<std::size_t>(batch));
            // Both start at -1 so that a read that leaves count or end unset fails the checks
            // below instead of passing by chance.
            int count = -1;
            int end = -1;
            const tbs_status_t status = read(position, names, sizeof names, entries.data(), batch, &count, &end);
            EXPECT_EQ(status, TBS_ST_OK);
            // Stops on failure so that a count left from a failed call is never used to read the
            // entries.
            if (status != TBS_ST_OK) break;
            EXPECT_LE(count, batch);
            for (int i = 0; i < count; ++i) read_entries.push_back({entries[i].name, entries[i].object});
            // The next batch resumes from the offset of the last entry returned; a batch with no
            // entries keeps the old position.
            if (count > 0) position = entries[count - 1].offset;
            batches_ended->push_back(end);
            // The end flag ends the listing, so a read that flags end early loses entries and
            // fails the comparison.
            if (end) break;
        }
        return read_entries;
    }

    tbs_dbid_t dir_ = 0;
    tbs_dbid_t file_ = 0;
    std::vector<Entry> expected_;
};

TEST_F(NsdirReads, ANameLooksUpItsObjectAndAMissingOneIsNotFoundSilently) {
    tbs_dbid_t object = 0;
    // The inner and the public lookup both find an object by name, including a second name for the
    // same element.
    ASSERT_EQ(nsdir_lookup_obj(vobh_, dir_, "again.c", &object), TBS_ST_OK);
    EXPECT_EQ(object, file_);
    ASSERT_EQ(vob_nsdir_lookup_obj(vobh_, dir_, "sub", &object), TBS_ST_OK);
    EXPECT_EQ(object, expected_[2].object);

    hvtest::Messages messages;
    // Set to a nonzero value first, to show that a failed lookup clears the object to 0.
    object = 99;
    EXPECT_EQ(nsdir_lookup_obj(vobh_, dir_, "missing.c", &object), TBS_ST_NOT_FOUND);
    EXPECT_EQ(object, 0u);
    EXPECT_EQ(vob_nsdir_lookup_obj(vobh_, dir_, "B.C", &object), TBS_ST_NOT_FOUND) << "names match exactly";
    // A missing name is reported only through the status: nothing is printed.
    EXPECT_EQ(messages.err, "");
    // Each read ends its own transaction; none is left open after success or after not-found.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(NsdirReads, BatchesReturnEveryEntryOnceInOrderAndTheLastOneEnds) {
    for (const int batch : {1, 2, 4, 5, 8}) {
        SCOPED_TRACE(batch);
        control().reset_calls();
        std::vector<int> ended;
        const auto entries = read_all(
            batch,
            [&](vob_nsdir_offset_t position, char *names, size_t size, tbs_dirent_t *out, int max, int *count,
                int *end) {
                return vob_nsdir_next_entries(vobh_, dir_, position, names, size, out, max, count, end);
            },
            &ended);
        EXPECT_EQ(entries, expected_);
        // Batches needed, rounded up: batch 2 gives (5 + 1) / 2 = 3 calls, batch 5 gives 1, and
        // batch 8 gives (5 + 7) / 8 = 1. End is therefore flagged on the batch that returns the
        // last entry, not on an extra empty one.
        const std::size_t calls = (expected_.size() + static_cast<std::size_t>(batch) - 1) / batch;
        ASSERT_EQ(ended.size(), calls);
        EXPECT_EQ(ended.back(), 1);
        for (std::size_t i = 0; i + 1 < ended.size(); ++i) EXPECT_EQ(ended[i], 0) << i;
        // Each batch costs exactly one database call.
        EXPECT_EQ(db_calls(kNextEntries), calls);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(NsdirReads, ObjectBatchesReturnOnlyTheEntriesNamingTheObject) {
    std::vector<int> ended;
    const auto entries = read_all(
        1,
        [&](vob_nsdir_offset_t position, char *names, size_t size, tbs_dirent_t *out, int max, int *count, int *end) {
            // With batch 1, the first match, "b.c", comes back with end 0 and the second,
            // "again.c", with end 1; the three other entries are never returned.
            return nsdir_obj_next_entries(vobh_, dir_, file_, position, names, size, out, max, count, end);
        },
        &ended);
    EXPECT_EQ(entries, (std::vector<Entry>{{"b.c", file_}, {"again.c", file_}}));
    EXPECT_EQ(ended, (std::vector<int>{0, 1}));
}

TEST_F(NsdirReads, AFailedBatchClearsTheCountOfTheWholeListingOnly) {
    // Two bytes cannot hold even the shortest name, "a.c" with its terminator, so both reads fail.
    char names[2];  // no entry name fits
    tbs_dirent_t entries[4];
    int end = 0;
    hvtest::Messages messages;
    int count = 7;
    EXPECT_EQ(nsdir_next_entries(vobh_, dir_, 0, names, sizeof names, entries, 4, &count, &end),
              TBS_ST_FAILED);
    // The inner listing clears count on failure, while the object-filtered public call below
    // leaves it at 7.
    EXPECT_EQ(count, 0);
    count = 7;
    EXPECT_EQ(vob_nsdir_obj_next_entries(vobh_, dir_, file_, 0, names, sizeof names, entries, 4, &count, &end),
              TBS_ST_FAILED);
    EXPECT_EQ(count, 7) << "left as the database left it";

    char room[256];
    // Makes the next-entries procedure answer DB_TIMED_OUT, which the public call reports as
    // TBS_ST_DB_TIMEOUT with count cleared.
    control().inject(Fault::status(DB_PROGRAM, kNextEntries, DB_TIMED_OUT, 1));
    EXPECT_EQ(vob_nsdir_next_entries(vobh_, dir_, 0, room, sizeof room, entries, 4, &count, &end),
              TBS_ST_DB_TIMEOUT);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(NsdirReads, WithFailureTracingTheDirectoryMustBeADirectoryVersion) {
    char names[256];
    tbs_dirent_t entries[4];
    int count = 0;
    int end = 0;
    tbs_dbid_t object = 0;
    {
        hvtest::Messages messages;
        // Tracing "vob/nsdir" makes the inner calls check the meta type first, so a file element
        // passed as the directory is refused.
        imsg_set_trace("vob/nsdir", 1);
        EXPECT_EQ(nsdir_lookup_obj(vobh_, file_, "a.c", &object), TBS_ST_FAILED);
        EXPECT_EQ(nsdir_next_entries(vobh_, file_, 0, names, sizeof names, entries, 4, &count, &end), TBS_ST_FAILED);
        EXPECT_EQ(nsdir_obj_next_entries(vobh_, file_, file_, 0, names, sizeof names, entries, 4, &count, &end),
                  TBS_ST_FAILED);
        // A real directory version still passes while tracing is on.
        EXPECT_EQ(nsdir_lookup_obj(vobh_, dir_, "a.c", &object), TBS_ST_OK);
        imsg_reset_trace();
        EXPECT_NE(messages.err.find("nsdir_next_entries"), std::string::npos) << messages.err;
        // The refusals happen before any next-entries call reaches the database.
        EXPECT_EQ(db_calls(kNextEntries), 0u);
    }
    // Untraced, the meta type is not read: the database answers for whatever it is given.
    EXPECT_EQ(nsdir_lookup_obj(vobh_, file_, "a.c", &object), TBS_ST_NOT_FOUND);
    // No transaction is left open, whether the call was refused under tracing or answered by the
    // database.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
