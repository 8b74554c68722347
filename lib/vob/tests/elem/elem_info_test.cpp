// The element info record: what it holds, its lookups, comparison and release.
#include <gtest/gtest.h>

#include <cstring>

#include "ver/version_tree.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_info.h"

namespace {

using vobtest::VersionTree;

using ElemInfo = VersionTree;

// Starting from main_ alone, the record still counts three branches and six versions, so the read
// takes in the tree below the branch it is given.
TEST_F(ElemInfo, TheWholeTreeFromTheMainBranch) {
    elem_info_t *info = nullptr;
    ASSERT_EQ(elem_get_elem_info_ckouts(vobh_, element_, 0, &main_, 1, nullptr, 0, 1, 1, &info), TBS_ST_OK);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->element, element_);
    EXPECT_EQ(info->branch_count, 3);
    EXPECT_EQ(info->ver_count, 6) << "every version, the checked-out ones included";
    EXPECT_EQ(info->cont_count, 1);
    tbs_dbid_t pool = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkSourcePool, &pool), TBS_ST_OK);
    EXPECT_EQ(info->source_pool, pool);
    EXPECT_EQ(info->fstat.mode, element_fstat_.mode);

    elem_info_obj_t *record = nullptr;
    // elem_info_get_ver hands back a generic object record, so its kind must be checked before it
    // is read as a version.
    ASSERT_EQ(elem_info_get_ver(info, v1_, &record), TBS_ST_OK);
    const auto *v1 = reinterpret_cast<elem_info_ver_t *>(record);
    ASSERT_EQ(record->kind, ELEM_INFO_VERSION);
    EXPECT_EQ(v1->ver_num, 1u);
    ASSERT_NE(v1->cont, nullptr);
    EXPECT_STREQ(v1->cont->pname, "a\\hello.c.1");
    EXPECT_EQ(v1->cont->ver_count, 1);
    ASSERT_NE(v1->branch, nullptr);
    EXPECT_EQ(v1->branch->obj.dbid, main_);
    // The oid stored in the record must match, byte for byte, the one the map reports for the same
    // dbid.
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, v1_, &oid), TBS_ST_OK);
    EXPECT_EQ(std::memcmp(&record->oid, &oid, sizeof oid), 0);

    ASSERT_EQ(elem_info_get_ver(info, fix_, &record), TBS_ST_OK) << "a branch dbid finds the branch record";
    EXPECT_EQ(record->kind, ELEM_INFO_BRANCH);
    // Lookups go by dbid and cross kinds: the branch lookup finds a checked-out version, while the
    // element's own dbid matches nothing.
    ASSERT_EQ(elem_info_get_branch(info, fix_checkedout_, &record), TBS_ST_OK);
    EXPECT_EQ(record->kind, ELEM_INFO_VERSION);
    EXPECT_EQ(elem_info_get_branch(info, element_, &record), TBS_ST_NOT_FOUND);
    elem_info_cont_t *cont = nullptr;
    // The container lookup returns the very pointer the version record holds.
    EXPECT_EQ(elem_info_get_cont(info, v1->cont->dbid, &cont), TBS_ST_OK);
    EXPECT_EQ(cont, v1->cont);

    // Freeing nulls the caller's pointer, and neither the read nor the free leaves a database
    // transaction open.
    ASSERT_EQ(elem_info_free(&info), TBS_ST_OK);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(elem_info_free(&info), TBS_ST_OK) << "a null record is accepted";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ElemInfo, OptionsLeaveOutWhatTheyName) {
    elem_info_t *info = nullptr;
    // Each option clears one part of the record: version numbers read as 0, branch links as null
    // and oids stay at their zero value.
    const unsigned options = ELEM_INFO_NO_BRANCH_OIDS | ELEM_INFO_NO_BRANCH_LINKS | ELEM_INFO_NO_VER_OIDS |
                             ELEM_INFO_NO_VER_NUMS;
    // Only v1_ is named and no branch, so the record holds one version and counts no branch.
    ASSERT_EQ(elem_get_elem_info(vobh_, element_, options, nullptr, 0, &v1_, 1, 0, &info), TBS_ST_OK);
    EXPECT_EQ(info->branch_count, 0);
    ASSERT_EQ(info->ver_count, 1) << "no recursion";
    const elem_info_ver_t *v1 = info->vers[0];
    EXPECT_EQ(v1->ver_num, 0u);
    EXPECT_EQ(v1->branch, nullptr);
    const tbs_oid_t zero{};
    EXPECT_EQ(std::memcmp(&v1->obj.oid, &zero, sizeof zero), 0);
    elem_info_free(&info);
}

// A record read before and one read after a container replacement differ.
TEST_F(ElemInfo, AContainerChangeMakesRecordsDiffer) {
    elem_info_t *before = nullptr;
    elem_info_t *again = nullptr;
    elem_info_t *after = nullptr;
    ASSERT_EQ(elem_get_elem_info(vobh_, element_, 0, &main_, 1, nullptr, 0, 1, &before), TBS_ST_OK);
    ASSERT_EQ(elem_get_elem_info(vobh_, element_, 0, &main_, 1, nullptr, 0, 1, &again), TBS_ST_OK);
    // elem_info_equal reports 0 for matching records and 1 for differing ones, so two reads with
    // nothing changed between them give 0.
    EXPECT_EQ(elem_info_equal(before, again), 0);
    tbs_dbid_t container = 0;
    // Pointing v1_ at a newly created container is the only change between the second and third
    // reads.
    write([&](db_db_h_t dbh) { return db_container_create(dbh, "b\\hello.c.1", &container); });
    write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, v1_, container); });
    ASSERT_EQ(elem_get_elem_info(vobh_, element_, 0, &main_, 1, nullptr, 0, 1, &after), TBS_ST_OK);
    EXPECT_EQ(elem_info_equal(before, after), 1);
    for (elem_info_t **info : {&before, &again, &after}) elem_info_free(info);
}

TEST_F(ElemInfo, LargeVersionsAreOver2GB) {
    // Every other version first takes v1_'s stat, so no version starts above the limit and the
    // first answer is 0.
    for (const tbs_dbid_t version : {v0_, dev0_, checkedout_, fix0_, fix_checkedout_}) set_fstat(version, v1_fstat_);
    int large = 1;
    ASSERT_EQ(elem_has_large_versions(vobh_, element_, &large), TBS_ST_OK);
    EXPECT_EQ(large, 0);
    tbs_fstat_db_t big = v1_fstat_;
    // 3 << 30 is 3,221,225,472 bytes, 3 GiB, past the 2,147,483,648 bytes of 2 GiB, so dev0_ alone
    // makes the element count as large.
    big.size = 3ull << 30;
    set_fstat(dev0_, big);
    ASSERT_EQ(elem_has_large_versions(vobh_, element_, &large), TBS_ST_OK);
    EXPECT_EQ(large, 1);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
