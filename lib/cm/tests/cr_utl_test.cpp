// Config-record utilities that need no VOB: build scripts, continuation lines, dependency-hash
// arrays, object iterators and small helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cm/cr_utl.h"
#include "cm_test_util.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"

namespace {

// Builds an OID whose bytes are all zero except byte 15, which holds n, so equal n gives equal
// OIDs and different n gives different ones; the type must be at least 16 bytes for this to stay
// in bounds.
tbs_oid_t oid_of(unsigned char n) {
    tbs_oid_t oid{};
    std::memset(&oid, 0, sizeof oid);
    reinterpret_cast<unsigned char *>(&oid)[15] = n;
    return oid;
}

// A script list made from scripts, destroyed with the object.
struct ScriptList {
    // pointers_ points into the strings owned by texts_, which is not changed again, so the char*
    // handed to the list builder stays valid for the object's lifetime; the status is kept for the
    // test to check, not asserted here.
    explicit ScriptList(std::vector<std::string> texts) : texts_(std::move(texts)) {
        for (std::string &text : texts_) pointers_.push_back(text.data());
        status = cr_utl_get_bs_list_from_bs_array(static_cast<uint32_t>(pointers_.size()), pointers_.data(), &list);
    }
    // Because the list is freed in the destructor, it is released even when an ASSERT in the test
    // returns early.
    ~ScriptList() { cr_utl_destroy_bs_list(list); }
    std::vector<std::string> texts_;
    std::vector<char *> pointers_;
    list_t *list = nullptr;
    tbs_status_t status = 0;
};

// From the table, two scripts that each end in the complete line "ab\n" give twice the one-script
// value, because the unfinished "cd" adds nothing, and an empty list gives 0.
TEST(CrUtlTables, BuildScriptHashIsTheStoredOne) {
    struct Case {
        std::vector<std::string> scripts;
        uint32_t hash;
    };
    const Case cases[] = {
        {{}, 0u},
        {{"ab\n"}, 12611u},
        {{"ab\n\xe9\n"}, 12588u},  // 0xE9 counts as -23
        {{"ab"}, 0u},              // no newline: no line
        {{"ab\n", "ab\ncd"}, 2 * 12611u},
    };
    for (const Case &c : cases) {
        ScriptList scripts(c.scripts);
        ASSERT_EQ(scripts.status, 0);
        // Preset to 77 so that the empty-list case shows the output is written as 0 and not left
        // alone.
        uint32_t hash = 77;
        ASSERT_EQ(cr_utl_build_scripts_hash(scripts.list, &hash), 0);
        EXPECT_EQ(hash, c.hash) << (c.scripts.empty() ? "<none>" : c.scripts[0]);
    }
    // A null list is accepted: the call still returns 0 and leaves the output at its preset 77.
    uint32_t untouched = 77;
    EXPECT_EQ(cr_utl_build_scripts_hash(nullptr, &untouched), 0);
    EXPECT_EQ(untouched, 77u);
}

// The empty second script survives as "" at index 1, and the third loses its last line because
// that line has no newline.
TEST(CrUtlTables, ScriptListsAndArraysRoundTripWithoutUnfinishedLines) {
    ScriptList scripts({"cc -c a.c\nld a.o\n", "", "echo x\ntail without newline"});
    ASSERT_EQ(scripts.status, 0);
    uint32_t count = 0;
    char **array = nullptr;
    ASSERT_EQ(cr_utl_get_bs_array_from_bs_list(scripts.list, &count, &array), 0);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(array[0], "cc -c a.c\nld a.o\n");
    EXPECT_STREQ(array[1], "");
    EXPECT_STREQ(array[2], "echo x\n");
    // The array is destroyed with the count the conversion reported.
    EXPECT_EQ(cr_utl_destroy_bs_array(count, array), 0);
}

// In the cases, the next line's leading whitespace is dropped and one blank joins the pieces;
// strip also drops blanks before the backslash ("a \\\n   b" gives "a b" with strip, "a  b"
// without); keep gives one blank per continuation (three continuations give "a   b").
TEST(CrUtlTables, ContinuationLinesJoinWithOneBlank) {
    struct Case {
        const char *line;
        int strip;
        int keep;
        const char *expected;  // null: unchanged
    };
    const Case cases[] = {
        {"a \\\n   b\n", 1, 0, "a b\n"},
        {"a \\\n   b\n", 0, 0, "a  b\n"},
        {"a\\  \t\n\tb\n", 0, 0, "a b\n"},
        {"a \\\n \\\n\t\\ \nb\n", 1, 0, "a b\n"},
        {"a \\\n \\\n\t\\ \nb\n", 1, 1, "a   b\n"},
        {"   \\\nb\n", 1, 0, " b\n"},
        {"caf\xc3\xa9 \\\n x\n", 1, 0, "caf\xc3\xa9 x\n"},
        {"plain line\n", 1, 0, nullptr},
        {"a \\ b\n", 1, 0, nullptr},  // a backslash followed by text is no continuation
        {"\xe9 \\\n b\n", 1, 0, nullptr},  // no UTF-8: left as it is
    };
    for (const Case &c : cases) {
        int changed = -1;
        char *canonical = nullptr;
        ASSERT_EQ(cr_utl_canonicalize_line(c.line, c.strip, c.keep, &changed, &canonical), 0) << c.line;
        // An unchanged line comes back as the input pointer itself, not a copy, so it must not be
        // freed.
        if (c.expected == nullptr) {
            EXPECT_EQ(changed, 0) << c.line;
            EXPECT_EQ(canonical, c.line);
        } else {
            EXPECT_EQ(changed, 1) << c.line;
            EXPECT_STREQ(canonical, c.expected) << c.line;
            // A changed line is a new allocation that the caller frees with stg_free.
            stg_free(canonical);
        }
    }
}

// A requested capacity of 0 still gives room for 1; five appends raise it to 8 in this test.
TEST(CrUtlTables, DependencyHashArraysGrowCloneAndKeepTheirKinds) {
    cr_utl_dep_hash_array_t *array = cr_utl_new_dep_hash_array(0, STG_AREA_HEAP);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->max_num_deps, 1u);
    std::vector<tbs_oid_t> oids;
    for (unsigned char n = 1; n <= 10; ++n) oids.push_back(oid_of(n));
    for (int i = 0; i < 4; ++i) {
        // Pair i takes its element hash from oids[i] and its version hash from oids[i + 5], so
        // pair 2 is checked against oids[2] and oids[7].
        ASSERT_EQ(cr_utl_add_dep_hash(array, nullptr, "src/a.c", &oids[i], &oids[i + 5]), 0);
    }
    // A DO dependency has no element OID, so its element hash comes from the name ("obj/a.o"), its
    // element OID stays null and its kind is CR_UTL_DEP_DO.
    ASSERT_EQ(cr_utl_add_do_dep_hash(array, nullptr, "obj/a.o", &oids[9]), 0);
    uint32_t count = 0;
    const tbs_cr_dep_hash_t *pairs = cr_utl_get_dep_hash_array(array, &count);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(array->max_num_deps, 8u);
    EXPECT_EQ(pairs[2].elem_hash, tbs_oid_to_hash32(&oids[2]));
    EXPECT_EQ(pairs[2].ver_hash, tbs_oid_to_hash32(&oids[7]));
    EXPECT_EQ(pairs[4].elem_hash, strutl_str_to_hash32(0, "obj/a.o"));
    EXPECT_EQ(pairs[4].ver_hash, tbs_oid_to_hash32(&oids[9]));
    EXPECT_EQ(array->descs[4].kind, static_cast<uint32_t>(CR_UTL_DEP_DO));
    EXPECT_TRUE(tbs_oid_eq(&array->descs[4].elem_oid, &TBS_OID_NULL));

    cr_utl_dep_hash_array_t *clone = cr_utl_clone_dep_hash_array(array);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->num_deps, 5u);
    EXPECT_EQ(clone->max_num_deps, 8u);
    // The clone holds its own copy of each name, at a different address, while capacity and hash
    // bytes match the source.
    EXPECT_NE(clone->descs[0].name, array->descs[0].name);
    EXPECT_STREQ(clone->descs[0].name, "src/a.c");
    EXPECT_EQ(std::memcmp(clone->dep_hashes, array->dep_hashes, 5 * sizeof(tbs_cr_dep_hash_t)), 0);
    cr_utl_destroy_dep_hash_array(clone);
    cr_utl_destroy_dep_hash_array(array);
}

// With a capacity of 1 already used, the second append has to grow, and the allocator that always
// returns null makes that growth fail.
TEST(CrUtlTables, ADependencyHashArrayThatCannotGrowFailsTheAppendOnly) {
    cr_utl_dep_hash_array_t *array = cr_utl_new_dep_hash_array(1, STG_AREA_HEAP);
    ASSERT_NE(array, nullptr);
    const tbs_oid_t a = oid_of(1);
    ASSERT_EQ(cr_utl_add_dep_hash(array, nullptr, "a", &a, &a), 0);
    cm_test::MessageCapture messages;
    stg_set_allocator([](size_t) -> void * { return nullptr; });
    const tbs_status_t status = cr_utl_add_dep_hash(array, nullptr, "b", &a, &a);
    // The allocator is reset before any check runs, so a failing ASSERT cannot leave later
    // allocations failing.
    stg_set_allocator(nullptr);
    EXPECT_EQ(status, TBS_ST_FAILED);
    // The failed append leaves count, capacity and the first entry as they were, and reports an
    // error message.
    EXPECT_EQ(array->num_deps, 1u);
    EXPECT_EQ(array->max_num_deps, 1u);
    EXPECT_STREQ(array->descs[0].name, "a");
    EXPECT_FALSE(messages.of_kind(IMSG_ERROR).empty());
    cr_utl_destroy_dep_hash_array(array);
}

TEST(CrUtlTables, IteratorsAndSmallHelpers) {
    cr_obj_t objs[5]{};
    const uint32_t flags[] = {CR_OBJ_NEW_DO, CR_OBJ_REFERENCED_DO, CR_OBJ_NEW_DO, CR_OBJ_READ, CR_OBJ_NEW_DO};
    const uint8_t ftypes[] = {1, 1, 5, 1, 1};
    cr_obj_t *pointers[5];
    for (int i = 0; i < 5; ++i) {
        objs[i].flags = flags[i];
        objs[i].ftype = ftypes[i];
        // Objects 1 and 4 get the same version OID (oid_of(2)), so the lookup below must return
        // the first one, at index 1.
        objs[i].ver_oid = oid_of(static_cast<unsigned char>(i < 4 ? i + 1 : 2));
        pointers[i] = &objs[i];
    }
    cr_t cr{};
    cr.num_objs = 5;
    cr.objs = pointers;
    auto walk_new = [&](int skip) {
        std::vector<uint32_t> found;
        uint32_t index = 0;
        // The cursor starts at 99 to show the iterator sets it, one past the returned index, on
        // every step.
        uint32_t cursor = 99;
        for (cr_obj_t *obj = cr_utl_first_new_do_in_cr(&cr, skip, &index, &cursor); obj != nullptr;
             obj = cr_utl_next_new_do_in_cr(&cr, skip, &index, &cursor)) {
            EXPECT_EQ(obj, pointers[index]);
            EXPECT_EQ(cursor, index + 1);
            found.push_back(index);
        }
        return found;
    };
    EXPECT_EQ(walk_new(0), (std::vector<uint32_t>{0, 2, 4}));
    // With skip set, object 2, the only one with ftype 5, is passed over.
    EXPECT_EQ(walk_new(1), (std::vector<uint32_t>{0, 4}));
    uint32_t index = 0;
    uint32_t cursor = 0;
    EXPECT_EQ(cr_utl_first_referenced_do_in_cr(&cr, 1, &index, &cursor), pointers[1]);
    EXPECT_EQ(cr_utl_next_referenced_do_in_cr(&cr, 1, &index, &cursor), nullptr);

    const tbs_oid_t second = oid_of(2);
    const tbs_oid_t absent = oid_of(9);
    EXPECT_EQ(cr_utl_find_objdesc(&cr, &second, &index), pointers[1]);
    EXPECT_EQ(index, 1u);
    // When no object matches, index is set to the fixed value checked below instead of being left
    // at 1.
    EXPECT_EQ(cr_utl_find_objdesc(&cr, &absent, &index), nullptr);
    EXPECT_EQ(index, 10000000u);

    struct Hint {
        const char *hint;
        const char *host;
        const char *path;
    };
    // The hint is split at its first colon; without a colon the host is empty and the whole hint
    // is the path, and "h:c:/v" keeps "c:/v" whole.
    const Hint hints[] = {{"hvhost1:/views/a.vws", "hvhost1", "/views/a.vws"},
                         {"hostonly", "", "hostonly"},
                         {"h:c:/v", "h", "c:/v"}};
    for (const Hint &h : hints) {
        char *host = nullptr;
        char *path = nullptr;
        cr_utl_burst_view_hint_pn(h.hint, STG_AREA_HEAP, &host, &path);
        ASSERT_NE(host, nullptr);
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(host, h.host);
        EXPECT_STREQ(path, h.path);
        stg_free(host);
        stg_free(path);
    }

    char pname[] = "/vobs/src/a.c";
    // Slashes are turned into backslashes in place, and a null name is accepted.
    cr_utl_ppn_decanon(pname);
    EXPECT_STREQ(pname, "\\vobs\\src\\a.c");
    cr_utl_ppn_decanon(nullptr);

    // small and large give the keys 1 and 2 that the comparisons below point at.
    const uint32_t small = 1;
    const uint32_t large = 2;
    struct Order {
        cr_utl_fs_obj_desc_t a;
        cr_utl_fs_obj_desc_t b;
        int expected;
    };
    const Order orders[] = {
        {{&small, 5, 7}, {&large, 5, 7}, 0},  // equal values: equal, whatever the keys
        {{&small, 5, 7}, {&large, 6, 7}, 1},  // the larger key first
        {{&large, 5, 7}, {&small, 6, 7}, -1},
        {{&small, 9, 3}, {&small, 1, 4}, -1}, // equal keys: 32-bit value first
        {{&small, 2, 4}, {&small, 1, 4}, 1},  // then the 64-bit value
    };
    for (const Order &o : orders) EXPECT_EQ(cr_utl_compare_fs_objs(o.a, o.b), o.expected);
}

}  // namespace
