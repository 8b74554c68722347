// What a view needs of an object: the completed status and whether the view holds the
// element's checkout, by dbid and by oid.
#include <gtest/gtest.h>

#include <cstring>

#include "ver/version_tree.h"
#include "vobstorlib/obj.h"

namespace {

using vobtest::VersionTree;

// The fixture wraps obj_get_view_info for the tree's view_ so each test reads all outputs from one
// Answer.
class ObjView : public VersionTree {
protected:
    // checked_out starts at -1, so a value the call never wrote shows.
    struct Answer {
        tbs_status_t status = TBS_ST_OK;
        tbs_oid_t oid{};
        vob_mtype_t mtype = 0;
        tbs_dbid_t element = 0;
        tbs_fstat_db_t fstat{};
        int checked_out = -1;
    };
    Answer view_info(tbs_dbid_t dbid, int with_element, int mode = 0) {
        Answer a;
        a.status = obj_get_view_info(vobh_, dbid, with_element, view_, mode, &a.oid, &a.mtype, &a.element, &a.fstat,
                                     &a.checked_out);
        return a;
    }
};

// A checked-out version in its view reports mtype VERSION, its element and checked_out 1, and its
// mode comes from the element's status.
TEST_F(ObjView, ACheckedOutVersionInItsViewWithTheElementsStatus) {
    const Answer a = view_info(checkedout_, 1);
    ASSERT_EQ(a.status, TBS_ST_OK);
    EXPECT_EQ(a.mtype, vob_mtype_t{VOB_MTYPE_VERSION});
    EXPECT_EQ(a.element, element_);
    EXPECT_EQ(a.checked_out, 1);
    EXPECT_EQ(a.fstat.mode, element_fstat_.mode) << "completed against the element";
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, checkedout_, &oid), TBS_ST_OK);
    EXPECT_EQ(std::memcmp(&a.oid, &oid, sizeof oid), 0);

    // For v1_ with the element's status the size is 510. Without it the raw status is returned:
    // size 500 and mode 11.
    const Answer v1 = view_info(v1_, 1, OBJ_LINE_COUNT_GROW);
    ASSERT_EQ(v1.status, TBS_ST_OK);
    EXPECT_EQ(v1.checked_out, 0);
    EXPECT_EQ(v1.fstat.size, 510u);
    const Answer raw = view_info(v1_, 0, OBJ_LINE_COUNT_GROW);
    EXPECT_EQ(raw.fstat.size, 500u) << "without the element's status nothing is completed";
    EXPECT_EQ(raw.fstat.mode, 11u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Once a replica other than this one masters dev_ and every cache is flushed, the view no longer
// counts the checkout as its own.
TEST_F(ObjView, ACheckoutAnotherReplicaGovernsIsNotTheViews) {
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, dev_, 999); });
    ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_FLUSH, 0), TBS_ST_OK);
    const Answer a = view_info(checkedout_, 0);
    ASSERT_EQ(a.status, TBS_ST_OK);
    EXPECT_EQ(a.checked_out, 0);
}

// Inside the caller's read transaction, an unknown dbid and an unknown oid both give NOT_FOUND.
// The transaction stays open until the caller ends it.
TEST_F(ObjView, UnknownObjectsAreNotFoundAndLeaveACallersTransactionOpen) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    EXPECT_EQ(view_info(0x7ffffff0u, 1).status, TBS_ST_NOT_FOUND);
    tbs_oid_t stranger{};
    stranger.bytes[0] = 0x5a;
    tbs_dbid_t dbid = 1;
    vob_mtype_t mtype = 0;
    tbs_dbid_t element = 0;
    tbs_fstat_db_t fstat{};
    int checked_out = 0;
    EXPECT_EQ(obj_get_view_info_by_oid(vobh_, &stranger, 1, view_, 0, &dbid, &mtype, &element, &fstat, &checked_out),
              TBS_ST_NOT_FOUND);
    EXPECT_NE(map_db_trans_in_progress(vobh_), 0);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
}

// Looked up by oid, the checked-out version gives back its own dbid and element, and the function
// ends the transaction it opened.
TEST_F(ObjView, ByOidAnswersTheDbid) {
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(vobh_, checkedout_, &oid), TBS_ST_OK);
    tbs_dbid_t dbid = 0;
    vob_mtype_t mtype = 0;
    tbs_dbid_t element = 0;
    tbs_fstat_db_t fstat{};
    int checked_out = 0;
    ASSERT_EQ(obj_get_view_info_by_oid(vobh_, &oid, 1, view_, 0, &dbid, &mtype, &element, &fstat, &checked_out),
              TBS_ST_OK);
    EXPECT_EQ(dbid, checkedout_);
    EXPECT_EQ(element, element_);
    EXPECT_EQ(checked_out, 1);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
