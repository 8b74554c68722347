// Derived objects enumerated by directory element: by name, one level below a sub-path, and
// as candidates for dependency hashes, with the cursor's end.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "do/do_fixture.h"
#include "hvtest/messages.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/map_db.h"

namespace {

using DoEnumerations = vobtest::DoTest;

// Sub-path "a" takes "a\\x.o" and "a/z.o" (either separator), but not "a\\b\\y.o" (two levels
// down), "ab\\x.o" (only a prefix match) or other's "a\\w.o".
TEST_F(DoEnumerations, TheJunkDirectoryGivesTheNamesExactlyOneLevelBelowTheSubPath) {
    tbs_dbid_t dir = 0;
    tbs_dbid_t other = 0;
    directory(&dir);
    directory(&other);
    const tbs_dbid_t a_x = vobtest::cataloged_do(vobh_, {{dir, "a\\x.o"}});
    // Also cataloged as "z.o" in other; only its name in dir is matched against the sub-path.
    const tbs_dbid_t a_z = vobtest::cataloged_do(vobh_, {{other, "z.o"}, {dir, "a/z.o"}});
    const tbs_dbid_t a_b_y = vobtest::cataloged_do(vobh_, {{dir, "a\\b\\y.o"}});
    vobtest::cataloged_do(vobh_, {{dir, "ab\\x.o"}});
    const tbs_dbid_t plain = vobtest::cataloged_do(vobh_, {{dir, "x.o"}});
    vobtest::cataloged_do(vobh_, {{other, "a\\w.o"}});

    // Each sub-path with exactly the objects it selects; the empty sub-path keeps only the name
    // with no directory part.
    const struct {
        const char *sub_path;
        std::set<tbs_dbid_t> selected;
    } cases[] = {
        {"a", {a_x, a_z}},
        {"", {plain}},
        {"a\\b", {a_b_y}},
        {"nothing", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sub_path);
        // A multiset, so an object delivered twice fails the comparison with the case's set.
        std::multiset<tbs_dbid_t> found;
        ob_cursor_t *cursor = nullptr;
        int calls = 0;
        do {
            tbs_dbid_t objects[2] = {};
            // Starting at 0 matters: the call that ends the enumeration leaves the count as it
            // was, so it then adds nothing.
            int count = 0;
            ASSERT_EQ(do_next_dos_in_junk_dir(vobh_, dir, c.sub_path, &cursor, 2, objects, &count), TBS_ST_OK);
            found.insert(objects, objects + count);
        } while (cursor != nullptr && ++calls < 10);
        EXPECT_EQ(found, std::multiset<tbs_dbid_t>(c.selected.begin(), c.selected.end()));
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A last batch that fills the caller's maximum comes with a live cursor; the call after it
// ends the enumeration without touching the count.
TEST_F(DoEnumerations, AFullLastBatchKeepsTheCursorForOneMoreCall) {
    tbs_dbid_t dir = 0;
    directory(&dir);
    // Two objects, the second with two names, so both enumerators must return it once to fill
    // exactly two slots.
    const std::set<tbs_dbid_t> objects_made = {vobtest::cataloged_do(vobh_, {{dir, "one.o"}}),
                                               vobtest::cataloged_do(vobh_, {{dir, "two.o"}, {dir, "2.o"}})};
    // One case per enumerator, so the same sequence of calls checks both with a maximum of two.
    struct Case {
        const char *name;
        std::function<tbs_status_t(ob_cursor_t **, tbs_dbid_t *, int *)> next;
    };
    const Case cases[] = {
        {"junk directory",
         [&](ob_cursor_t **cursor, tbs_dbid_t *objects, int *count) {
             return do_next_dos_in_junk_dir(vobh_, dir, "", cursor, 2, objects, count);
         }},
        {"every name",
         [&](ob_cursor_t **cursor, tbs_dbid_t *objects, int *count) {
             return do_next_dos_in_dir(vobh_, dir, cursor, 2, objects, count);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t objects[2] = {};
        int count = -1;
        // The first call delivers both objects and fills the maximum.
        ASSERT_EQ(c.next(&cursor, objects, &count), TBS_ST_OK);
        EXPECT_EQ(std::set<tbs_dbid_t>(objects, objects + count), objects_made);
        // Although nothing is left, a full batch still comes with a live cursor.
        ASSERT_NE(cursor, nullptr);
        // A sentinel of 77 shows whether the ending call writes the count.
        count = 77;
        EXPECT_EQ(c.next(&cursor, objects, &count), TBS_ST_OK);
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(count, 77) << "the count is left as it was";
    }

    // One name; a name nothing has frees the cursor in its first call.
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t objects[4] = {};
    int count = -1;
    // Only the second object has "2.o", so one result comes back; the state of the cursor after
    // this call is not checked.
    ASSERT_EQ(do_next_named_dos(vobh_, dir, "2.o", &cursor, 4, objects, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(objects_made.count(objects[0]), 1u);
    // The next call ends the enumeration and hands the cursor back as null.
    EXPECT_EQ(do_next_named_dos(vobh_, dir, "2.o", &cursor, 4, objects, &count), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    // A name that nothing has ends the enumeration at once: count 0 and a null cursor after the
    // first call.
    ASSERT_EQ(do_next_named_dos(vobh_, dir, "none.o", &cursor, 4, objects, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(DoEnumerations, HashCandidatesComeOneACallAndTheLastFreesTheCursor) {
    tbs_dbid_t dir = 0;
    directory(&dir);
    // Two different dependency hashes; only objects built with wanted are candidates.
    const tbs_cr_dep_hash_t wanted{11, 12};
    const tbs_cr_dep_hash_t other{21, 22};
    char bytes[] = "cr";
    const tbs_cr_compressed_t content{1, 2, bytes};
    // Each object is cataloged as "hello.o" in dir, gets a config record carrying one hash, and is
    // then tied to that record through db_do_set_info.
    const auto built = [&](const tbs_cr_dep_hash_t &hash) {
        const tbs_dbid_t object = vobtest::cataloged_do(vobh_, {{dir, "hello.o"}});
        const tbs_oid_t oid = oid_of(object);
        tbs_dbid_t record = 0;
        EXPECT_EQ(cr_create(vobh_, nullptr, nullptr, nullptr, &content, &oid, 1, nullptr, 0, 0, 0, &hash, 1, &record),
                  TBS_ST_OK);
        char name[] = "hello.o";
        char *names[] = {name};
        write([&](db_db_h_t dbh) { return db_do_set_info(dbh, object, &dir, names, 1, 0, 0, 0, record); });
        return object;
    };
    // Two candidates with the wanted hash; the third object, with the other hash, must never be
    // returned.
    const std::set<tbs_dbid_t> candidates = {built(wanted), built(wanted)};
    built(other);

    std::set<tbs_dbid_t> found;
    ob_cursor_t *cursor = nullptr;
    int calls = 0;
    do {
        tbs_dbid_t object = 0;
        // Each call returns a single object for name "hello.o" and one wanted hash, moving the
        // cursor on.
        ASSERT_EQ(do_next_named_hash_do(vobh_, dir, "hello.o", 0, 0, &wanted, 1, &cursor, &object), TBS_ST_OK);
        // Every call, the last included, returns an object; the last candidate arrives along with
        // the null cursor.
        ASSERT_NE(object, 0u) << "call " << calls;
        found.insert(object);
    } while (cursor != nullptr && ++calls < 5);
    EXPECT_EQ(found, candidates) << "the last candidate came with the null cursor";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
