// Reading config records: new derived objects, the primary dependency, dependency hashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cm/cm_cr.h"
#include "cm_test_util.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"

namespace {

// Makes small distinct oids: all zero except byte 15, which holds n.
tbs_oid_t oid_of(unsigned char n) {
    tbs_oid_t oid;
    std::memset(&oid, 0, sizeof oid);
    reinterpret_cast<unsigned char *>(&oid)[15] = n;
    return oid;
}

// A record of objects in no recorded VOB, so that no VOB is asked.
struct Record {
    struct Obj {
        uint32_t flags;
        uint8_t ftype;
        unsigned char elem;  // 0: no element
        const char *name;
    };
    explicit Record(const std::vector<Obj> &objects) : objs(objects.size()), pointers(objects.size()) {
        for (size_t i = 0; i < objects.size(); ++i) {
            cr_obj_t &obj = objs[i];
            obj.ver_oid = oid_of(static_cast<unsigned char>(i + 1));
            // elem 0 gives the null element oid, as for a private file.
            obj.elem_oid = objects[i].elem != 0 ? oid_of(static_cast<unsigned char>(100 + objects[i].elem)) : TBS_OID_NULL;
            obj.parent_dir_ver_oid = TBS_OID_NULL;
            obj.flags = objects[i].flags;
            obj.ftype = objects[i].ftype;
            obj.vob_index = CR_VOB_INDEX_NONE;
            obj.name = const_cast<char *>(objects[i].name);
            pointers[i] = &objs[i];
        }
        cr.num_objs = static_cast<uint32_t>(objs.size());
        cr.objs = pointers.data();
    }
    std::vector<cr_obj_t> objs;
    std::vector<cr_obj_t *> pointers;
    cr_t cr{};
};

TEST(CmCrFetch, NewDerivedObjectsAndThePrimaryDependencyComeInObjectOrder) {
    // Only entries 0 and 3 count as new derived objects. Entry 1 has NEW_DO but file type 5, and
    // the expected count of 2 shows it is left out. Of the two primary dependencies, the test
    // expects entry 2, the earlier one.
    Record record({{CR_OBJ_NEW_DO, 1, 0, "a.o"},
                   {CR_OBJ_NEW_DO, 5, 0, "text"},
                   {CR_OBJ_READ | CR_OBJ_PRIMARY_DEP, 1, 1, "a.c"},
                   {CR_OBJ_NEW_DO, 1, 0, "b.o"},
                   {CR_OBJ_PRIMARY_DEP, 1, 2, "b.c"}});
    uint32_t count = 0;
    tbs_oid_t *oids = nullptr;
    ASSERT_EQ(cm_cr_get_cr_new_do_oids(&record.cr, &count, &oids), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_TRUE(tbs_oid_eq(&oids[0], &record.objs[0].ver_oid));
    EXPECT_TRUE(tbs_oid_eq(&oids[1], &record.objs[3].ver_oid));
    // The oid list is allocated by the call and is the caller's to free.
    stg_free(oids);
    tbs_oid_t primary;
    ASSERT_EQ(cm_cr_get_cr_primary_dep_oid(&record.cr, &primary), 0);
    EXPECT_TRUE(tbs_oid_eq(&primary, &record.objs[2].ver_oid));

    Record plain({{CR_OBJ_READ, 1, 1, "a.c"}, {CR_OBJ_NEW_DO, 5, 0, "text"}});
    // A sentinel address: with no new derived objects, the output pointer must be left exactly as
    // it was, neither nulled nor allocated.
    auto *untouched = reinterpret_cast<tbs_oid_t *>(&plain);
    oids = untouched;
    ASSERT_EQ(cm_cr_get_cr_new_do_oids(&plain.cr, &count, &oids), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(oids, untouched);
    ASSERT_EQ(cm_cr_get_cr_primary_dep_oid(&plain.cr, &primary), 0);
    // No primary dependency gives the null oid rather than an error.
    EXPECT_TRUE(tbs_oid_eq(&primary, &TBS_OID_NULL));
}

TEST(CmCrFetch, DependencyHashesTakeDeclaredOrAccessedVersionsAndReferencedObjects) {
    Record record({
        {CR_OBJ_IN_MAKEFILE, 1, 1, "a.c"},                     // taken: element version
        {CR_OBJ_ACCESSED, 5, 2, "t"},                          // taken: file type 5
        {CR_OBJ_ACCESSED | CR_OBJ_REFERENCED_DO, 1, 0, "s.o"}, // taken: referenced DO
        {CR_OBJ_READ, 1, 3, "read-only"},                      // neither declared nor accessed
        {CR_OBJ_ACCESSED, 2, 4, "dir"},                        // a directory
        {CR_OBJ_ACCESSED | CR_OBJ_NEW_DO, 1, 5, "new.o"},      // a new DO
        {CR_OBJ_ACCESSED, 1, 0, "private"},                    // no element, no referenced DO
    });
    uint32_t count = 0;
    tbs_cr_dep_hash_t *hashes = nullptr;
    cr_utl_dep_hash_array_t *array = nullptr;
    // Of seven objects only the first three qualify, as the inline notes say. The array still
    // reserves one slot per object, so max_num_deps is 7.
    ASSERT_EQ(cm_cr_get_dep_hashes(&record.cr, STG_AREA_HEAP, &count, &hashes, &array), 0);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(array->max_num_deps, 7u);
    EXPECT_EQ(hashes[0].elem_hash, tbs_oid_to_hash32(&record.objs[0].elem_oid));
    EXPECT_EQ(hashes[0].ver_hash, tbs_oid_to_hash32(&record.objs[0].ver_oid));
    EXPECT_STREQ(array->descs[1].name, "t");
    // A referenced derived object has no element, so its hash is taken from its name with seed 0.
    EXPECT_EQ(hashes[2].elem_hash, strutl_str_to_hash32(0, "s.o"));
    EXPECT_EQ(array->descs[2].kind, static_cast<uint32_t>(CR_UTL_DEP_DO));
    cr_utl_destroy_dep_hash_array(array);
}

// The number of allocations failing_allocator lets through before it starts returning null.
int g_allocations_left = 0;

void *failing_allocator(size_t size) {
    if (g_allocations_left <= 0) return nullptr;
    --g_allocations_left;
    return std::malloc(size);
}

TEST(CmCrFetch, DependencyHashesThatCannotBeStoredFailWithNothingLeft) {
    Record record({{CR_OBJ_IN_MAKEFILE, 1, 1, "a.c"}, {CR_OBJ_IN_MAKEFILE, 1, 2, "b.c"}});
    cm_test::MessageCapture messages;
    // Allowances 0, 3 and 4 make the array allocation, the first name copy and the second name
    // copy fail, in that order.
    for (int allowed : {0, 3, 4}) {  // the array itself; the first name; the second name
        // count starts at 9 so that a call that writes nothing useful can be told apart from one
        // that writes 0.
        uint32_t count = 9;
        tbs_cr_dep_hash_t *hashes = nullptr;
        cr_utl_dep_hash_array_t *array = nullptr;
        g_allocations_left = allowed;
        stg_set_allocator(failing_allocator);
        const tbs_status_t status = cm_cr_get_dep_hashes(&record.cr, STG_AREA_HEAP, &count, &hashes, &array);
        // The normal allocator is put back before any EXPECT runs, so gtest's own allocations are
        // not starved.
        stg_set_allocator(nullptr);
        EXPECT_EQ(status, TBS_ST_FAILED) << allowed;
        EXPECT_EQ(array, nullptr) << allowed;
        EXPECT_EQ(hashes, nullptr) << allowed;
    }
    // Each of the three failures reports exactly one error.
    EXPECT_EQ(messages.of_kind(IMSG_ERROR).size(), 3u);
}

}  // namespace
