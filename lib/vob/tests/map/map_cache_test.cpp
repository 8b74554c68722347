// The per-VOB caches: switches, the process default and its stack, eviction, statistics.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "kssvclib/hash.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map.h"

namespace {

// Each test builds bare VOB handles through make(); the fixture keeps every one of them so that
// tear-down can free them all.
class Caches : public ::testing::Test {
protected:
    void TearDown() override {
        for (vob_vob_h_t vobh : handles_) {
            map_free_vobinfo(vobh);
        }
        // A null handle with the global flag 1 turns the process default off again, so the next
        // test's first check that map_cache_default() is 0 holds even after a test enabled the
        // caches.
        map_all_cache_action(nullptr, MAP_CACHE_DISABLE, 1);
    }
    // emplace_back returns a reference to the stored element, so the new handle is kept for
    // tear-down and also handed back to the caller.
    vob_vob_h_t make() { return handles_.emplace_back(map_new_vobinfo()); }

    std::vector<vob_vob_h_t> handles_;
};

TEST_F(Caches, OffByDefaultAndTheGlobalEnableReachesLaterHandles) {
    ASSERT_EQ(map_cache_default(), 0);
    vob_vob_h_t before = make();
    map_mtype_cache_save(before, 5, VOB_MTYPE_BRANCH);
    // While the default is off, a save on a handle made before any enable leaves the table
    // unallocated.
    EXPECT_EQ(before->mtype_cache.table, nullptr);

    // A null handle with the global flag 1 changes two things: the caches of handles already made,
    // and the default that later handles start with.
    ASSERT_EQ(map_all_cache_action(nullptr, MAP_CACHE_ENABLE, 1), TBS_ST_OK);
    EXPECT_EQ(before->mtype_cache.enabled, 1);
    vob_vob_h_t after = make();
    EXPECT_EQ(after->mtype_cache.enabled, 1);
    EXPECT_EQ(after->objflags_cache.enabled, 1);
    map_mtype_cache_save(after, 5, VOB_MTYPE_BRANCH);
    ASSERT_NE(after->mtype_cache.table, nullptr);
    EXPECT_EQ(*static_cast<vob_mtype_t *>(hash_int_lookup(after->mtype_cache.table, 5)),
              static_cast<vob_mtype_t>(VOB_MTYPE_BRANCH));

    // Without the global flag only existing handles change.
    ASSERT_EQ(map_all_cache_action(nullptr, MAP_CACHE_DISABLE, 0), TBS_ST_OK);
    // The disable clears the enabled flag and also drops the table.
    EXPECT_EQ(after->mtype_cache.enabled, 0);
    EXPECT_EQ(after->mtype_cache.table, nullptr);
    // The default stayed on, so a handle made after a handle-only disable still starts with its
    // caches enabled.
    EXPECT_EQ(make()->mtype_cache.enabled, 1);
}

TEST_F(Caches, TheMetaTypeCacheDropsItsOldestEntryAtCapacity) {
    vob_vob_h_t vobh = make();
    map_mtype_cache_action(vobh, MAP_CACHE_ENABLE);
    // These 256 distinct dbids fill the meta-type cache, and the count checks below show that 256
    // is its capacity.
    for (tbs_dbid_t dbid = 1; dbid <= 256; ++dbid) {
        map_mtype_cache_save(vobh, dbid, VOB_MTYPE_VERSION);
    }
    map_mtype_cache_save(vobh, 1, VOB_MTYPE_BRANCH);  // a replacement keeps count and order
    EXPECT_EQ(vobh->mtype_cache.count, 256);
    // Dbid 257 is the first insert past capacity. The entry evicted is dbid 1, the first one
    // inserted, even though it was rewritten at 108. So replacing a value does not make that entry
    // any younger.
    map_mtype_cache_save(vobh, 257, VOB_MTYPE_VERSION);
    EXPECT_EQ(vobh->mtype_cache.count, 256);
    EXPECT_EQ(hash_int_lookup(vobh->mtype_cache.table, 1), nullptr);
    EXPECT_NE(hash_int_lookup(vobh->mtype_cache.table, 2), nullptr);
    EXPECT_NE(hash_int_lookup(vobh->mtype_cache.table, 257), nullptr);
}

TEST_F(Caches, StatisticsLinesAndUnknownActions) {
    vob_vob_h_t vobh = make();
    // The counters are set by hand. The printed rate is hits*100/probes, so 3*100/4 gives 75. A
    // cache with zero probes prints 0%.
    vobh->mtype_cache.hits = 3;
    vobh->mtype_cache.probes = 4;
    {
        hvtest::Messages messages;
        ASSERT_EQ(map_mtype_cache_action(vobh, MAP_CACHE_PRINT_STATS), TBS_ST_OK);
        ASSERT_EQ(map_poolkind_cache_action(vobh, MAP_CACHE_PRINT_STATS), TBS_ST_OK);
        EXPECT_EQ(messages.out,
                  "vob mtype cache:  hits=3  probes=4  rate=75%\n"
                  "vob poolkind cache:  hits=0  probes=0  rate=0%\n");
    }
    {
        // Disabling and flushing keep the counters.
        map_mtype_cache_action(vobh, MAP_CACHE_ENABLE);
        // Disabling after enabling resets the table but leaves probes at 4.
        map_mtype_cache_action(vobh, MAP_CACHE_DISABLE);
        EXPECT_EQ(vobh->mtype_cache.probes, 4);
    }
    hvtest::Messages messages;
    // 9 is not one of the named actions. The all-caches call fails, and its error names
    // map_wkobj_cache_action. map_ver_get_elem_cache_action, in contrast, returns OK for the same
    // value.
    EXPECT_EQ(map_all_cache_action(vobh, 9, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("map_wkobj_cache_action"), std::string::npos);
    EXPECT_EQ(map_ver_get_elem_cache_action(vobh, 9), TBS_ST_OK);
}

TEST_F(Caches, PushAndPopRestoreTheDefault) {
    vob_vob_h_t vobh = make();
    ASSERT_EQ(map_all_cache_action(nullptr, MAP_CACHE_ENABLE, 1), TBS_ST_OK);
    // PUSH_DISABLE saves the current default, which is on, and then turns the caches off. POP
    // restores that default and re-enables the caches of the existing handle.
    ASSERT_EQ(map_all_cache_action(nullptr, MAP_CACHE_PUSH_DISABLE, 1), TBS_ST_OK);
    EXPECT_EQ(map_cache_default(), 0);
    EXPECT_EQ(vobh->oid_cache.enabled, 0);
    ASSERT_EQ(map_all_cache_action(nullptr, MAP_CACHE_POP, 1), TBS_ST_OK);
    EXPECT_EQ(map_cache_default(), 1);
    EXPECT_EQ(vobh->oid_cache.enabled, 1);

    hvtest::Messages messages;
    // After one push and one pop the stack is empty, so a second pop fails. A push that passes a
    // handle, or that lacks the global flag, also fails. None of these failures change the
    // default.
    EXPECT_EQ(map_all_cache_action(nullptr, MAP_CACHE_POP, 1), TBS_ST_FAILED);
    EXPECT_EQ(map_all_cache_action(vobh, MAP_CACHE_PUSH_ENABLE, 1), TBS_ST_FAILED);
    EXPECT_EQ(map_all_cache_action(nullptr, MAP_CACHE_PUSH_ENABLE, 0), TBS_ST_FAILED);
    EXPECT_EQ(map_cache_default(), 1);
}

TEST_F(Caches, AnOidUnderASecondDbidDropsTheStalePair) {
    vob_vob_h_t vobh = make();
    map_oid_cache_action(vobh, MAP_CACHE_ENABLE);
    tbs_uuid_t uuid;
    tbs_uuid_gen(&uuid);
    tbs_oid_t oid;
    tbs_uuid_to_oid(&uuid, &oid);
    map_oid_cache_save(vobh, 10, &oid);
    // Saving the same dbid and oid pair twice leaves one entry.
    map_oid_cache_save(vobh, 10, &oid);
    EXPECT_EQ(vobh->oid_cache.count, 1);
    hvtest::Messages messages;
    // The same oid under dbid 11 clashes with the cached pair. The cache prints an error and
    // removes the old pair from both the dbid table and the oid table. The new pair is not stored
    // either, so the count becomes 0.
    map_oid_cache_save(vobh, 11, &oid);
    EXPECT_NE(messages.err, "");
    EXPECT_EQ(vobh->oid_cache.count, 0);
    EXPECT_EQ(hash_int_lookup(vobh->oid_cache.dbid_table, 10), nullptr);
    EXPECT_EQ(hash_flen_lookup(vobh->oid_cache.oid_table, oid.bytes), nullptr);

    // The dbid/oid cache is bounded too.
    for (tbs_dbid_t dbid = 1; dbid <= 129; ++dbid) {
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, &oid);
        map_oid_cache_save(vobh, dbid, &oid);
    }
    // Saving 129 fresh oids into the emptied cache leaves 128 entries, because the oldest one,
    // dbid 1, is evicted.
    EXPECT_EQ(vobh->oid_cache.count, 128);
    EXPECT_EQ(hash_int_lookup(vobh->oid_cache.dbid_table, 1), nullptr);
}

TEST_F(Caches, EffectiveAclsAreCopiedOnceAndInvalidated) {
    vob_vob_h_t vobh = make();
    // Invalidating with nothing cached, and with the cache still disabled, reports NOT_FOUND
    // rather than FAILED.
    EXPECT_EQ(map_effective_acl_info_cache_invalidate(vobh, 7), TBS_ST_NOT_FOUND);
    map_effective_acl_cache_action(vobh, MAP_CACHE_ENABLE);
    rolemap_effective_acl_info_t info{};
    info.count = 1;
    info.pairs[0].mtype = VOB_MTYPE_POLICY;
    map_effective_acl_info_cache_save(vobh, &info, 7);
    info.pairs[0].mtype = VOB_MTYPE_ROLEMAP;
    // The second save for dbid 7 has no effect. The lookup still shows POLICY, so the cache holds
    // its own copy from the first save, and the later change to info never reaches it.
    map_effective_acl_info_cache_save(vobh, &info, 7);
    const auto *held = static_cast<rolemap_effective_acl_info_t *>(hash_int_lookup(vobh->eacl_cache.table, 7));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->pairs[0].mtype, VOB_MTYPE_POLICY);
    // Invalidation removes the entry, so a repeat of the same call finds nothing.
    EXPECT_EQ(map_effective_acl_info_cache_invalidate(vobh, 7), TBS_ST_OK);
    EXPECT_EQ(map_effective_acl_info_cache_invalidate(vobh, 7), TBS_ST_NOT_FOUND);
}

}  // namespace
