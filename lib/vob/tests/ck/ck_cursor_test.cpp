// The referenced-container cursors of source and derived pools, and the version cursor they
// rest on, over elements whose data the library stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "hvtest/messages.h"

#include "ver/ver_data_fixture.h"
#include "vobstorlib/ck.h"

namespace {

using vobtest::VerDataTest;

// Fixture for the container and version cursor tests; the helper below drains a source-pool
// container cursor in batches of a chosen size.
class CkUtlCursorTest : public VerDataTest {
protected:
    // Every entry of a whole source-pool enumeration, with the number of calls it took.
    std::vector<ck_db_cont_t> all_source_entries(int batch, int *calls) {
        // Accumulates the entries of every call in the order they were handed out, so callers can
        // compare positions against creation order.
        std::vector<ck_db_cont_t> all;
        // Reused buffer for each call; only its first count slots are meaningful after a call.
        std::vector<ck_db_cont_t> entries(static_cast<std::size_t>(batch));
        // A null cursor asks the first call to open a new enumeration; the library sets it back to
        // null once the enumeration is finished.
        ck_db_cont_cursor_t *cursor = nullptr;
        *calls = 0;
        // Loops until the library nulls the cursor; the 100-call cap keeps a cursor that never
        // closes from hanging the test.
        do {
            int count = -1;
            EXPECT_EQ(ck_spool_next_db_conts(vobh_, &cursor, batch, entries.data(), &count), TBS_ST_OK);
            // Appends only the prefix that this call filled.
            all.insert(all.end(), entries.begin(), entries.begin() + count);
            ++*calls;
        } while (cursor != nullptr && *calls < 100);
        return all;
    }
};

// Two versions bound to one container must produce a single entry, for the element and the source
// pool.
TEST_F(CkUtlCursorTest, SharedContainerIsHandedOutOnce) {
    Element element = make_element(kWkFileType, "shared");
    add_version(element);
    store_and_record(element, "one\n");
    // A second version bound to the first one's container, as a delta manager keeps them.
    const tbs_dbid_t second = add_version(element);
    // Reads the container id of the first version so it can be bound to the second version
    // directly in the database.
    db_dbid_t container = 0;
    write([&](db_db_h_t dbh) { return db_ver_get_container(dbh, element.versions[0], &container); });
    write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, second, container); });

    // Exactly one batch: the entry, then a call with none that closes the cursor.
    ck_db_cont_cursor_t *cursor = nullptr;
    ck_db_cont_t entries[4] = {};
    int count = -1;
    // The first call delivers the only entry but still leaves the cursor open.
    ASSERT_EQ(ck_spool_next_db_conts(vobh_, &cursor, 4, entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].container, container);
    EXPECT_EQ(entries[0].object, element.element);
    EXPECT_EQ(entries[0].pool, source_pool_);
    ASSERT_NE(cursor, nullptr);
    // The second call finds nothing more, reports zero entries and closes the cursor itself, so a
    // single batch always takes two calls.
    ASSERT_EQ(ck_spool_next_db_conts(vobh_, &cursor, 4, entries, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
}

// Three stored elements read with a batch size of 2 come back in creation order: 2 entries, then
// 1, then a call with 0 that closes the cursor, for 3 calls in all.
TEST_F(CkUtlCursorTest, EveryElementOnceAcrossBatches) {
    std::vector<tbs_dbid_t> elements;
    for (const char *name : {"a", "b", "c"}) {
        Element element = make_element(kWkFileType, name);
        add_version(element);
        store_and_record(element, std::string(name) + "\n");
        elements.push_back(element.element);
    }
    int calls = 0;
    const std::vector<ck_db_cont_t> all = all_source_entries(2, &calls);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].object, elements[i]);
    EXPECT_EQ(calls, 3) << "two batches, then the call that closes";
}

// A version with no stored data references no container, so both the source and the derived cursor
// return no entries and close on the first call, and no close call is needed.
TEST_F(CkUtlCursorTest, NothingReferencedGivesNoEntriesAndNoCursor) {
    Element element = make_element(kWkFileType, "empty");
    add_version(element);  // no data
    ck_db_cont_cursor_t *cursor = nullptr;
    ck_db_cont_t entries[4] = {};
    int count = -1;
    EXPECT_EQ(ck_spool_next_db_conts(vobh_, &cursor, 4, entries, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(ck_dpool_next_db_conts(vobh_, &cursor, 4, entries, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
}

// A cursor opened by the source-pool calls is rejected by the derived-pool next and close calls,
// which leave the caller's pointer unchanged.
TEST_F(CkUtlCursorTest, CursorsOfTheOtherKindAreRefused) {
    Element element = make_element(kWkFileType, "kinds");
    add_version(element);
    store_and_record(element, "x\n");
    ck_db_cont_cursor_t *cursor = nullptr;
    ck_db_cont_t entries[1] = {};
    int count = -1;
    ASSERT_EQ(ck_spool_next_db_conts(vobh_, &cursor, 1, entries, &count), TBS_ST_OK);
    ASSERT_NE(cursor, nullptr);
    ck_db_cont_cursor_t *const held = cursor;
    EXPECT_EQ(ck_dpool_next_db_conts(vobh_, &cursor, 1, entries, &count), TBS_ST_FAILED);
    EXPECT_EQ(ck_dpool_close_db_cont_cursor(vobh_, &cursor), TBS_ST_FAILED);
    EXPECT_EQ(cursor, held);
    // Only the matching close frees the cursor and nulls the pointer; a second close on the null
    // pointer still succeeds.
    EXPECT_EQ(ck_spool_close_db_cont_cursor(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(ck_spool_close_db_cont_cursor(vobh_, &cursor), TBS_ST_OK);
}

// Each call yields at most one version; a zero id means this call produced none, so it is not
// recorded.
TEST_F(CkUtlCursorTest, VersionCursorWalksEveryVersion) {
    Element element = make_element(kWkFileType, "walk");
    for (int i = 0; i < 3; ++i) add_version(element);
    std::vector<tbs_dbid_t> seen;
    ck_ver_cursor_t *cursor = nullptr;
    int calls = 0;
    do {
        tbs_dbid_t version = 0;
        ASSERT_EQ(ck_next_ver(vobh_, &cursor, &version), TBS_ST_OK);
        if (version != 0) seen.push_back(version);
    } while (cursor != nullptr && ++calls < 1000);
    for (const tbs_dbid_t version : element.versions) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), version), seen.end()) << version;
    }
    // The cursor is already null here, and closing a null cursor still returns OK.
    EXPECT_EQ(ck_ver_cursor_close(vobh_, &cursor), TBS_ST_OK);
}

// Container lookup by name, VOB lock reporting and the object-to-pathname call without a view.
TEST_F(CkUtlCursorTest, ReferencedContainersAndTheVobLock) {
    Element element = make_element(kWkFileType, "ref");
    add_version(element);
    const Stored stored = store_and_record(element, "r\n");
    int referenced = -1;
    EXPECT_EQ(ck_utl_cont_is_referenced(vobh_, stored.container.c_str(), &referenced), TBS_ST_OK);
    EXPECT_EQ(referenced, 1);
    // An unknown container name is not an error: the call succeeds and reports it as unreferenced.
    EXPECT_EQ(ck_utl_cont_is_referenced(vobh_, "no\\such\\container", &referenced), TBS_ST_OK);
    EXPECT_EQ(referenced, 0);

    int locked = -1;
    {
        hvtest::Messages messages;
        // With 0 as the second argument, the unlocked state is also reported on the error stream.
        EXPECT_EQ(ck_utl_is_vob_locked(vobh_, 0, &locked), TBS_ST_OK);
        EXPECT_EQ(locked, 0);
        EXPECT_NE(messages.err.find("is not locked"), std::string::npos) << messages.err;
    }
    {
        hvtest::Messages messages;
        // With 1 as the second argument, the same query prints nothing.
        EXPECT_EQ(ck_utl_is_vob_locked(vobh_, 1, &locked), TBS_ST_OK);
        EXPECT_EQ(messages.err, "");
    }
    // The buffer starts as "x" so the check can tell that the call really wrote the empty name.
    char pname[64] = "x";
    EXPECT_EQ(ck_utl_obj_to_pname(vobh_, element.element, "", sizeof pname, pname), TBS_ST_OK);
    EXPECT_STREQ(pname, "");
}

}  // namespace
