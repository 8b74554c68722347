// The generic type reads over element types seeded through the database: the supertype chain
// up and down, lists with two supertypes and circles of them, the batch readers and their
// cursors, lookups by name and the public calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "vob_records_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_type.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// The call number that db_calls counts for closing a cursor on the server; a reader stopped early
// must show exactly one such call.
constexpr u_int kCursorClose = 6;
// Indexes handed to wk() for well-known types; the seeded text_file type reports wk(kWkFile) as
// its supertype, and the diamond test finds its manager there.
constexpr int kWkFile = 7;
constexpr int kWkFileSystemObject = 4;

// Adds to the records fixture a one-transaction writer, a chain builder and a check that no cursor
// or transaction is left open.
class TypeReads : public vobtest::VobRecordsTest {
protected:
    // Tracing is reset before the base teardown so that a trace level set in one test does not
    // carry into the next.
    void TearDown() override {
        imsg_reset_trace();
        VobRecordsTest::TearDown();
    }
    // Runs body inside one write transaction on the main area and ends it afterwards, so the
    // change is committed before any read that follows.
    void write(const std::function<void(db_db_h_t)> &body) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        body(token);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
    // Replaces the type's list of supertypes, as a database that holds any list would.
    void set_supertypes(tbs_dbid_t type, const std::vector<db_dbid_t> &supertypes) {
        write([&](db_db_h_t token) {
            // Goes straight to the database procedure, so the list is stored exactly as given;
            // this is how the circle test makes a pair of types that name each other.
            EXPECT_EQ(db_type_set_supertypes(token, type, supertypes.data(), static_cast<int>(supertypes.size())),
                      DB_OK);
        });
    }
    // A chain of count element types, each the supertype of the next, the first with none.
    std::vector<tbs_dbid_t> chain(const std::string &prefix, int count) {
        // chain("level", 5) gives level0 to level4: level0 has no supertype, level1 has level0,
        // and so on, so types[4] is the bottom of the chain.
        std::vector<tbs_dbid_t> types;
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            std::vector<db_dbid_t> above;
            // The first type gets an empty list because nothing has been made yet; each later one
            // gets only the type made just before it.
            if (!types.empty()) above.push_back(types.back());
            types.push_back(make_eltype(name.c_str(), VOB_MTYPE_FILE_ELEM, "", above));
        }
        return types;
    }
    // Creates one object of mtype under the given type in its own transaction and returns its
    // dbid, which stays 0 if the creation failed.
    tbs_dbid_t add_object(vob_mtype_t mtype, const char *name, tbs_dbid_t type) {
        db_dbid_t dbid = 0;
        write([&](db_db_h_t token) {
            EXPECT_EQ(db_obj_create(token, nullptr, mtype, name, type, 0, nullptr, &dbid), DB_OK);
        });
        return dbid;
    }
    // Called after each read so that a read which leaks a cursor, or which returns with its
    // transaction still open, fails the test that made it.
    void expect_clean() {
        EXPECT_EQ(vobh_->open_cursors, 0);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
};

// From the bottom, the root read climbs four supertypes to level0; from level0 it stops at once.
TEST_F(TypeReads, AFiveLevelChainReadUpAndDown) {
    const std::vector<tbs_dbid_t> types = chain("level", 5);
    tbs_dbid_t root = 0;
    ASSERT_EQ(type_get_root_type(vobh_, types[4], &root), TBS_ST_OK);
    EXPECT_EQ(root, types[0]);
    ASSERT_EQ(type_get_root_type(vobh_, types[0], &root), TBS_ST_OK);
    EXPECT_EQ(root, types[0]) << "a type without a supertype is its own root";
    // Started at 99 so the test shows that the call writes 0 for "no supertype", not that it
    // leaves the output untouched.
    tbs_dbid_t supertype = 99;
    ASSERT_EQ(type_get_supertype(vobh_, types[0], &supertype), TBS_ST_OK);
    EXPECT_EQ(supertype, 0u);

    // Started at -1 so that a count of 4 can only come from the call.
    int count = -1;
    tbs_dbid_t *subtypes = nullptr;
    // The read goes down the whole chain, not just one level, so all four lower types come back;
    // their order is not fixed, hence UnorderedElementsAre.
    ASSERT_EQ(type_get_subtypes(vobh_, types[0], STG_AREA_HEAP, &count, &subtypes), TBS_ST_OK);
    ASSERT_EQ(count, 4);
    EXPECT_THAT(std::vector<tbs_dbid_t>(subtypes, subtypes + count),
                UnorderedElementsAre(types[1], types[2], types[3], types[4]));
    stg_free(subtypes);
    // The bottom type has no subtypes, yet an array is still handed out, so the caller frees it in
    // both cases.
    ASSERT_EQ(type_get_subtypes(vobh_, types[4], STG_AREA_HEAP, &count, &subtypes), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_NE(subtypes, nullptr) << "an empty array, still the caller's";
    stg_free(subtypes);

    // Each case pairs a flag read with the value it must write; every flag starts at -1 so an
    // untouched output shows up.
    const struct {
        const char *what;
        std::function<tbs_status_t(int *)> read;
        int flag;
    } flags[] = {
        {"bottom has no subtype", [&](int *flag) { return type_has_subtype(vobh_, types[4], flag); }, 0},
        {"top has a subtype", [&](int *flag) { return type_has_subtype(vobh_, types[0], flag); }, 1},
        {"top is up the bottom's chain", [&](int *flag) { return type_has_supertype(vobh_, types[4], types[0], flag); },
         1},
        {"bottom is not up the top's chain",
         [&](int *flag) { return type_has_supertype(vobh_, types[0], types[4], flag); }, 0},
        {"a type is not its own supertype",
         [&](int *flag) { return type_has_supertype(vobh_, types[2], types[2], flag); }, 0},
        {"a null type has none", [&](int *flag) { return type_has_supertype(vobh_, 0, types[0], flag); }, 0},
    };
    // All six cases run even if one fails; its text names it in the report.
    for (const auto &c : flags) {
        int flag = -1;
        EXPECT_EQ(c.read(&flag), TBS_ST_OK) << c.what;
        EXPECT_EQ(flag, c.flag) << c.what;
    }
    expect_clean();
}

// The database holds two supertypes for "two". The readers that expect one refuse it, report
// "Unexpected case" and zero their outputs from 99.
TEST_F(TypeReads, ASecondSupertypeIsAnInternalError) {
    const tbs_dbid_t two = make_eltype("two", VOB_MTYPE_FILE_ELEM, "", {wk(kWkFileSystemObject), wk(kWkFile)});
    // Captures what the calls print while it is in scope; the check below reads the error part.
    hvtest::Messages messages;
    tbs_dbid_t supertype = 99;
    EXPECT_EQ(type_get_supertype(vobh_, two, &supertype), TBS_ST_FAILED);
    EXPECT_EQ(supertype, 0u);
    EXPECT_THAT(messages.err, HasSubstr("Unexpected case"));
    tbs_dbid_t root = 99;
    EXPECT_EQ(type_get_root_type(vobh_, two, &root), TBS_ST_FAILED);
    EXPECT_EQ(root, 0u);
    expect_clean();
}

// Every walk along supertypes meets a circle of two types seeded in the database and stops
// with an internal error instead of going round for ever.
TEST_F(TypeReads, EveryWalkStopsAtACircleOfSupertypes) {
    // "a" is made first with no supertype and "b" above it; only then is a's list replaced by b,
    // which closes the circle a to b to a.
    const tbs_dbid_t a = make_eltype("circle_a", VOB_MTYPE_FILE_ELEM, "", {});
    const tbs_dbid_t b = make_eltype("circle_b", VOB_MTYPE_FILE_ELEM, "", {a});
    set_supertypes(a, {b});
    // "below" sits under the circle, so each walk that starts from it climbs straight into the
    // circle.
    const tbs_dbid_t below = make_eltype("below", VOB_MTYPE_FILE_ELEM, "", {a});
    // Each case is one read that walks supertypes; every one must fail rather than loop.
    const struct {
        const char *what;
        std::function<tbs_status_t()> walk;
    } walks[] = {
        {"type_get_root_type",
         [&] {
             tbs_dbid_t root = 0;
             return type_get_root_type(vobh_, below, &root);
         }},
        {"type_has_supertype",
         [&] {
             int flag = 0;
             // wk(kWkFile) is not on below's chain, so no match can end the walk early; the walk
             // has to meet the circle.
             return type_has_supertype(vobh_, below, wk(kWkFile), &flag);
         }},
        {"type_get_subtypes",
         [&] {
             int count = 0;
             tbs_dbid_t *subtypes = nullptr;
             // It starts from wk(kWkFile), outside the circle, and still fails. On failure the
             // output array stays null, so there is nothing to free.
             const tbs_status_t status = type_get_subtypes(vobh_, wk(kWkFile), STG_AREA_HEAP, &count, &subtypes);
             EXPECT_EQ(subtypes, nullptr);
             return status;
         }},
        {"type_find_mgr_name",
         [&] {
             char name[256];
             // A null carrier pointer is passed here; only the name buffer is written.
             return type_find_mgr_name(vobh_, below, nullptr, sizeof name, name);
         }},
        {"type_compare_type_data",
         [&] {
             int equal = -1;
             // below is compared with itself and still fails; equal goes from -1 to 0 instead of
             // being left unset.
             const tbs_status_t status = type_compare_type_data(vobh_, below, vobh_, below, nullptr, &equal);
             EXPECT_EQ(equal, 0);
             return status;
         }},
    };
    // Each walk gets its own Messages and its own clean check, so a cursor or transaction left
    // behind by a failed walk is caught on that walk.
    for (const auto &c : walks) {
        hvtest::Messages messages;
        EXPECT_EQ(c.walk(), TBS_ST_FAILED) << c.what;
        EXPECT_THAT(messages.err, HasSubstr("Unexpected case")) << c.what;
        expect_clean();
    }
}

// The search passes over "left" a second time without failing, goes on to wk(kWkFile), and reports
// that type as the carrier of "whole_copy".
TEST_F(TypeReads, ManagerSearchSkipsATypeReachedTwiceWithoutCallingItACircle) {
    // "diamond" reaches the manager-less "left" twice: directly and through "right".
    const tbs_dbid_t left = make_eltype("left", VOB_MTYPE_FILE_ELEM, "", {});
    const tbs_dbid_t right = make_eltype("right", VOB_MTYPE_FILE_ELEM, "", {left});
    // The list order is left, right, then wk(kWkFile); neither left nor right carries a manager,
    // so the name can only come from the third entry.
    const tbs_dbid_t diamond = make_eltype("diamond", VOB_MTYPE_FILE_ELEM, "", {left, right, wk(kWkFile)});
    char name[256];
    tbs_dbid_t carrier = 0;
    ASSERT_EQ(type_find_mgr_name(vobh_, diamond, &carrier, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "whole_copy");
    EXPECT_EQ(carrier, wk(kWkFile));
    expect_clean();
}

// Each batch reader, read to its end or stopped after its first batch: the handle's count of
// open cursors comes back to 0 and a stopped one closes its server cursor once.
TEST_F(TypeReads, BatchReadersEndTheirCursorsWholeOrEarly) {
    // "listed" gets three elements and three attached attribute types, and exactly one supertype,
    // which is why the supertype reader expects a total of 1.
    const tbs_dbid_t type = make_eltype("listed", VOB_MTYPE_FILE_ELEM, "", {wk(kWkFile)});
    for (const char *name : {"e1", "e2", "e3"}) add_object(VOB_MTYPE_FILE_ELEM, name, type);
    std::vector<tbs_dbid_t> attr_types;
    for (const char *name : {"A1", "A2", "A3"}) {
        // Attribute types are created under type 0.
        attr_types.push_back(add_object(VOB_MTYPE_ATTR_TYPE, name, 0));
        write([&](db_db_h_t token) { EXPECT_EQ(db_type_add_attr_type(token, type, attr_types.back()), DB_OK); });
    }
    using Reader = std::function<tbs_status_t(ob_cursor_t **, int, tbs_dbid_t *, int *)>;
    const struct {
        const char *what;
        Reader read;
        // The number of items the reader must hand out in all, summed over every batch.
        std::size_t total;
    } readers[] = {
        {"type_next_objs",
         [&](ob_cursor_t **cursor, int max, tbs_dbid_t *items, int *count) {
             return type_next_objs(vobh_, type, cursor, max, items, count);
         },
         3},
        {"type_next_attr_types",
         [&](ob_cursor_t **cursor, int max, tbs_dbid_t *items, int *count) {
             return type_next_attr_types(vobh_, type, cursor, max, items, count);
         },
         3},
        {"type_next_supertypes",
         [&](ob_cursor_t **cursor, int max, tbs_dbid_t *items, int *count) {
             return type_next_supertypes(vobh_, type, cursor, max, items, count);
         },
         1},
        {"vob_type_next_objs",
         [&](ob_cursor_t **cursor, int max, tbs_dbid_t *items, int *count) {
             return vob_type_next_objs(vobh_, type, cursor, max, items, count);
         },
         3},
    };
    // Batches of 2 make each three-item list span several calls. The loop stops at 10 calls so a
    // cursor that never ends cannot hang the test.
    for (const auto &c : readers) {
        std::vector<tbs_dbid_t> all;
        ob_cursor_t *cursor = nullptr;
        int calls = 0;
        do {
            tbs_dbid_t batch[2] = {};
            int count = -1;
            ASSERT_EQ(c.read(&cursor, 2, batch, &count), TBS_ST_OK) << c.what;
            // A batch counts only while the cursor is still open after the call. For 3 items in
            // batches of 2, the batches are 2, then 1, then an empty call that clears the cursor.
            if (cursor != nullptr) all.insert(all.end(), batch, batch + count);
            ++calls;
        } while (cursor != nullptr && calls < 10);
        EXPECT_EQ(all.size(), c.total) << c.what;
        expect_clean();

        // Counts are reset so the close count below sees only this stop.
        control().reset_calls();
        tbs_dbid_t first = 0;
        int count = 0;
        ASSERT_EQ(c.read(&cursor, 1, &first, &count), TBS_ST_OK) << c.what;
        // With a single item, a batch of one may already hold everything, so the early close is
        // checked only for readers with more than one.
        if (c.total > 1) {
            ASSERT_NE(cursor, nullptr) << c.what;
            EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
            EXPECT_EQ(db_calls(kCursorClose), 1u) << c.what;
        }
        while (cursor != nullptr) c.read(&cursor, 1, &first, &count);
        expect_clean();
    }
    // The listed type has three elements, so type_objs_exist reports 1; a freshly made type with
    // none reports 0.
    int exists = -1;
    ASSERT_EQ(type_objs_exist(vobh_, type, &exists), TBS_ST_OK);
    EXPECT_EQ(exists, 1);
    ASSERT_EQ(type_objs_exist(vobh_, make_eltype("empty", VOB_MTYPE_FILE_ELEM, "", {}), &exists), TBS_ST_OK);
    EXPECT_EQ(exists, 0);
    expect_clean();
}

// "old" is marked obsolete directly in the database. A lookup whose fourth argument is 0 still
// finds it; with 1, the lookup refuses it, zeroes found and names it.
TEST_F(TypeReads, LookupByNameAndTheObsoleteCheck) {
    const tbs_dbid_t old = make_eltype("old", VOB_MTYPE_FILE_ELEM, "", {wk(kWkFile)});
    write([&](db_db_h_t token) {
        const vob_lock_info_t lock{0, nullptr, 1};
        EXPECT_EQ(db_obj_set_lock(token, old, &lock, OBJ_FLAG_OBSOLETE), DB_OK);
    });
    tbs_dbid_t found = 0;
    EXPECT_EQ(vob_type_lookup(vobh_, VOB_MTYPE_ELEM_TYPE, "old", 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, old);
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_type_lookup(vobh_, VOB_MTYPE_ELEM_TYPE, "old", 1, &found), TBS_ST_FAILED);
        EXPECT_EQ(found, 0u);
        EXPECT_THAT(messages.err, HasSubstr("Type is obsolete: \"old\".\n"));
    }
    // An unknown name is a plain not-found, not a failure.
    EXPECT_EQ(vob_type_lookup(vobh_, VOB_MTYPE_ELEM_TYPE, "nothing", 1, &found), TBS_ST_NOT_FOUND);
    hvtest::Messages messages;
    // Tracing is confirmed off so the check shows that the refusal of a wrong meta type is printed
    // anyway.
    ASSERT_FALSE(imsg_should_trace("vob/type", 1));
    EXPECT_EQ(vob_type_lookup(vobh_, VOB_MTYPE_FILE_ELEM, "file", 0, &found), TBS_ST_FAILED)
        << "meta type 5 is no type kind, tracing off";
    EXPECT_THAT(messages.err, HasSubstr("type_lookup"));
    expect_clean();
}

// Every refusal below must still print an error, with tracing confirmed off first.
TEST_F(TypeReads, NullArgumentsAreRefusedWithoutTracing) {
    ASSERT_FALSE(imsg_should_trace("vob/type", 1));
    const tbs_dbid_t file = wk(kWkFile);
    int value = 0;
    tbs_dbid_t dbid = 0;
    char name[64];
    ob_cursor_t *cursor = nullptr;
    // One row per argument that must be refused: a null handle, type, output or buffer, spread
    // over the reads.
    const struct {
        const char *what;
        std::function<tbs_status_t()> call;
    } calls[] = {
        {"occurs, null type", [&] { return type_get_occurs(vobh_, 0, &value); }},
        {"occurs, null output", [&] { return type_get_occurs(vobh_, file, nullptr); }},
        {"occurs, null handle", [&] { return type_get_occurs(nullptr, file, &value); }},
        {"globalness, null output", [&] { return type_get_globalness(vobh_, file, nullptr); }},
        {"master kind, null handle", [&] { return type_get_master_kind(nullptr, file, &value); }},
        {"supertype, null output", [&] { return type_get_supertype(vobh_, file, nullptr); }},
        {"root, null type", [&] { return type_get_root_type(vobh_, 0, &dbid); }},
        {"manager, null type", [&] { return type_find_mgr_name(vobh_, 0, nullptr, sizeof name, name); }},
        {"own manager, null buffer", [&] { return type_get_mgr_name(vobh_, file, sizeof name, nullptr); }},
        {"batch, null handle", [&] { return type_next_objs(nullptr, file, &cursor, 1, &dbid, &value); }},
        {"subtypes, null output", [&] { return type_get_subtypes(vobh_, file, STG_AREA_HEAP, &value, nullptr); }},
        {"lookup, null name", [&] { return type_lookup(vobh_, VOB_MTYPE_ELEM_TYPE, nullptr, 0, &dbid); }},
    };
    // Each call gets its own Messages, so an empty error stream belongs to that call alone.
    for (const auto &c : calls) {
        hvtest::Messages messages;
        EXPECT_EQ(c.call(), TBS_ST_INVALID_ARG) << c.what;
        EXPECT_FALSE(messages.err.empty()) << c.what;
    }
    expect_clean();
}

// The root directory is an object but not a type. Both subtype reads refuse it, each message
// naming its own operation, and the array pointer stays null.
TEST_F(TypeReads, SubtypesAndTheirTestRefuseObjectsThatAreNoTypes) {
    hvtest::Messages messages;
    int flag = -1;
    EXPECT_EQ(type_has_subtype(vobh_, wk(MAP_WKOBJ_ROOT_DIR), &flag), TBS_ST_FAILED);
    int count = -1;
    tbs_dbid_t *subtypes = nullptr;
    EXPECT_EQ(type_get_subtypes(vobh_, wk(MAP_WKOBJ_ROOT_DIR), STG_AREA_HEAP, &count, &subtypes), TBS_ST_FAILED);
    EXPECT_EQ(subtypes, nullptr);
    EXPECT_THAT(messages.err, HasSubstr("Operation \"type_has_subtype\" not supported"));
    EXPECT_THAT(messages.err, HasSubstr("Operation \"type_get_subtypes\" not supported"));
    expect_clean();
}

TEST_F(TypeReads, PublicReadsAnswerAsTheInnerOnes) {
    // wk(8) and wk(53) are seeded types; the expected names below are what the seeded data holds
    // for them.
    const tbs_dbid_t text_file = wk(8);
    char name[256] = "";
    ASSERT_EQ(vob_type_get_name(vobh_, text_file, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "text_file");
    ASSERT_EQ(vob_type_get_mgr_name(vobh_, text_file, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "text_file_delta");
    tbs_dbid_t carrier = 0;
    // The manager is looked up from wk(53), so the search ends where it first finds one.
    ASSERT_EQ(vob_type_find_mgr_name(vobh_, wk(53), &carrier, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "binary_delta");
    tbs_dbid_t supertype = 0;
    ASSERT_EQ(vob_type_get_supertype(vobh_, text_file, &supertype), TBS_ST_OK);
    EXPECT_EQ(supertype, wk(kWkFile));
    int value = -1;
    ASSERT_EQ(vob_type_get_occurs(vobh_, text_file, &value), TBS_ST_OK);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(vob_type_get_master_kind(vobh_, text_file, &value), TBS_ST_OK);
    EXPECT_EQ(value, TYPE_MASTER_NONE) << "element types have no mastership kind";
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[4] = {};
    // A batch of 4 holds text_file's single supertype in one call.
    ASSERT_EQ(vob_type_next_supertypes(vobh_, text_file, &cursor, 4, batch, &value), TBS_ST_OK);
    EXPECT_THAT(std::vector<tbs_dbid_t>(batch, batch + value), ElementsAre(wk(kWkFile)));
    while (cursor != nullptr) vob_type_next_supertypes(vobh_, text_file, &cursor, 4, batch, &value);
    ASSERT_EQ(vob_type_next_attr_types(vobh_, text_file, &cursor, 4, batch, &value), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr) << "an empty list ends at once";
    expect_clean();
}

}  // namespace
