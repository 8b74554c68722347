// The administrative hierarchy over the fixture's real AdminVOB hyperlink between two VOBs:
// each side's arrow in its own database, the far VOB reached through the registry.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kssvclib/grow_array.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_vob.h"

namespace {

class HierarchyLinks : public vobtest::VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.other_vob = true;
        return options;
    }

    using Walk = std::function<tbs_status_t(int *, vob_vob_h_t **)>;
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
    vob_vob_h_t other = open_other_vob();

    EXPECT_EQ(found([&](int *count, vob_vob_h_t **vobhs) {
                  return ob_get_admin_vobs(vobh_, 1, STG_AREA_HEAP, count, vobhs);
              }),
              std::vector<vob_vob_h_t>{other});
    EXPECT_EQ(found([&](int *count, vob_vob_h_t **vobhs) {
                  return ob_get_client_vobs(other, 1, STG_AREA_HEAP, 0, count, vobhs);
              }),
              std::vector<vob_vob_h_t>{vobh_});
    EXPECT_EQ(found([&](int *count, vob_vob_h_t **vobhs) {
                  return ob_get_admin_vobs(other, 1, STG_AREA_HEAP, count, vobhs);
              }),
              std::vector<vob_vob_h_t>{})
        << "the administrative VOB has none of its own";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(map_db_trans_in_progress(other), 0);
}

}  // namespace
