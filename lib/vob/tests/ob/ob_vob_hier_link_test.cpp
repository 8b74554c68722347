// The administrative hierarchy over the fixture's real AdminVOB hyperlink between two VOBs:
// each side's arrow in its own database, the far VOB reached through the registry; and the
// local copies of the global label type across it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/vob_ob_vob.h"

namespace {

// HierarchyLinks builds its cases on the two VOBs that the fixture makes when vob_options asks for
// other_vob.
class HierarchyLinks : public vobtest::VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.other_vob = true;
        return options;
    }

    using Walk = std::function<tbs_status_t(int *, vob_vob_h_t **)>;
    // found runs a walk and copies count handles out of the returned grow array, then frees the
    // array. A null array gives an empty list whatever count holds.
    static std::vector<vob_vob_h_t> found(const Walk &walk) {
        int count = -1;
        vob_vob_h_t *vobhs = nullptr;
        EXPECT_EQ(walk(&count, &vobhs), TBS_ST_OK);
        std::vector<vob_vob_h_t> all(vobhs, vobhs + (vobhs != nullptr ? count : 0));
        if (vobhs != nullptr) grow_array_free(vobhs);
        return all;
    }
};

TEST_F(HierarchyLinks, AdminVobLinksAreFollowedIntoTheOtherVob) {
    // open_other_vob returns the handle that the walks' results are compared with.
    vob_vob_h_t other = open_other_vob();

    EXPECT_EQ(found([&](int *count, vob_vob_h_t **vobhs) {
                  return ob_get_admin_vobs(vobh_, 1, STG_AREA_HEAP, count, vobhs);
              }),
              std::vector<vob_vob_h_t>{other});
    // This reads the same AdminVOB link from the administrative side, where the client walk finds
    // vobh_.
    EXPECT_EQ(found([&](int *count, vob_vob_h_t **vobhs) {
                  return ob_get_client_vobs(other, 1, STG_AREA_HEAP, 0, count, vobhs);
              }),
              std::vector<vob_vob_h_t>{vobh_});
    EXPECT_EQ(found([&](int *count, vob_vob_h_t **vobhs) {
                  return ob_get_admin_vobs(other, 1, STG_AREA_HEAP, count, vobhs);
              }),
              std::vector<vob_vob_h_t>{})
        << "the administrative VOB has none of its own";
    // The walks read both databases, and neither session may keep a transaction open afterwards.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(map_db_trans_in_progress(other), 0);
}

TEST_F(HierarchyLinks, TheGlobalHierarchyOfALabelType) {
    vob_vob_h_t other = open_other_vob();
    // A second local copy of the global label type, tied to it by its own GlobalDefinition
    // hyperlink, and an ordinary label type.
    constexpr int kWkGlobalDefinition = 24;
    // copy becomes the second local copy of the global type and plain a label type with no global
    // link. Both are created in the first replica's database.
    tbs_dbid_t copy = 0;
    tbs_dbid_t plain = 0;
    tbs_oid_t copy_oid{};
    ASSERT_NO_FATAL_FAILURE(in_database(replica(0), [&](db_db_h_t dbh) {
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_LABEL_TYPE, "GLOBAL_COPY", 0, 0, nullptr, &copy), DB_OK);
        ASSERT_EQ(db_obj_set_info(dbh, copy, 0x8000), DB_OK);
        ASSERT_EQ(db_obj_get_oid(dbh, copy, &copy_oid), DB_OK);
        ASSERT_EQ(db_obj_create(dbh, nullptr, VOB_MTYPE_LABEL_TYPE, "PLAIN", 0, 0, nullptr, &plain), DB_OK);
    }));
    tbs_oid_t global_oid{};
    ASSERT_EQ(map_obj_get_oid(other, global_lbtype_, &global_oid), TBS_ST_OK);
    // The hyperlink runs from copy in vobh_'s replica to the global type in the other VOB, through
    // the well-known index kWkGlobalDefinition.
    ASSERT_NO_FATAL_FAILURE(
        hlink(kWkGlobalDefinition, replica(0), vob_oid_, copy_oid, replicas_.back(), other_vob_oid_, global_oid));

    using Copy = std::pair<vob_vob_h_t, tbs_dbid_t>;
    // The expected copies are the fixture's local copy and the new one; plain must not be among
    // them.
    const std::set<Copy> copies{{vobh_, local_lbtype_}, {vobh_, copy}};
    // Starting from a local copy in vobh_ or from the global type itself must give the same global
    // VOB, the same type and the same two copies.
    for (const Copy &from : {Copy{vobh_, local_lbtype_}, Copy{other, global_lbtype_}}) {
        // Both arrays start with room for one element. Two copies are found, so
        // vob_ob_get_global_hierarchy must grow them, which is why it takes their addresses.
        auto *vobhs = static_cast<vob_vob_h_t *>(grow_array_create(STG_AREA_HEAP, sizeof(vob_vob_h_t), 1));
        auto *dbids = static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof(tbs_dbid_t), 1));
        vob_vob_h_t global_vobh = nullptr;
        tbs_dbid_t global_type = 0;
        int count = -1;
        hvtest::Messages messages;
        ASSERT_EQ(vob_ob_get_global_hierarchy(from.first, from.second, &global_vobh, &global_type, &count, &vobhs,
                                              &dbids),
                  TBS_ST_OK);
        EXPECT_EQ(global_vobh, other);
        EXPECT_EQ(global_type, global_lbtype_);
        ASSERT_EQ(count, 2) << "both local copies, the arrays grown";
        // The pairs are compared as sets because the order of the copies is not checked.
        EXPECT_EQ((std::set<Copy>{{vobhs[0], dbids[0]}, {vobhs[1], dbids[1]}}), copies);
        EXPECT_EQ(messages.err, "");
        grow_array_free(vobhs);
        grow_array_free(dbids);
    }

    auto *vobhs = static_cast<vob_vob_h_t *>(grow_array_create(STG_AREA_HEAP, sizeof(vob_vob_h_t), 1));
    auto *dbids = static_cast<tbs_dbid_t *>(grow_array_create(STG_AREA_HEAP, sizeof(tbs_dbid_t), 1));
    vob_vob_h_t global_vobh = nullptr;
    tbs_dbid_t global_type = 0;
    int count = -1;
    // For a type with no global hierarchy the call returns TBS_ST_NOT_FOUND with count 0. The
    // caller still owns and frees both arrays.
    EXPECT_EQ(vob_ob_get_global_hierarchy(vobh_, plain, &global_vobh, &global_type, &count, &vobhs, &dbids),
              TBS_ST_NOT_FOUND)
        << "an ordinary type has none";
    EXPECT_EQ(count, 0);
    grow_array_free(vobhs);
    grow_array_free(dbids);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(map_db_trans_in_progress(other), 0);
}

}  // namespace
