// The administrative hierarchy over real AdminVOB hyperlinks between two VOBs: each side's
// arrow in its own database, the far VOB reached through the registry.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "kssvclib/grow_array.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"

namespace {

constexpr int kWkAdminVob = 35;

class HierarchyLinks : public vobtest::VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.other_vob = true;
        return options;
    }

    static void write(vob_vob_h_t vobh, const std::function<void(db_db_h_t)> &body) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        body(token);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }

    // An AdminVOB hyperlink from the VOB object of from to that of to (a VOB object's oid is
    // its VOB's): the hyperlink and its arrow in from, the far arrow in to.
    static void link(vob_vob_h_t from, const tbs_oid_t &from_oid, vob_vob_h_t to, const tbs_oid_t &to_oid) {
        tbs_oid_t hlink_oid{};
        for (vob_vob_h_t vobh : {from, to}) {
            tbs_dbid_t hltype = 0;
            ASSERT_EQ(map_get_wk_obj(vobh, kWkAdminVob, &hltype), TBS_ST_OK);
            write(vobh, [&](db_db_h_t token) {
                if (vobh == from) {
                    db_dbid_t hlink = 0;
                    ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_HLINK, nullptr, hltype, 0, nullptr, &hlink),
                              DB_OK);
                    ASSERT_EQ(db_obj_get_oid(token, hlink, &hlink_oid), DB_OK);
                }
                db_dbid_t arrow = 0;
                ASSERT_EQ(db_arrow_create(token, hltype, &from_oid, &hlink_oid, &from_oid, &from_oid, &to_oid, &to_oid,
                                          &arrow),
                          DB_OK);
            });
        }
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
    vob_vob_h_t &other = keep();
    ASSERT_EQ(map_vobtag_to_vobh("/vobs/other", 0, &other), TBS_ST_OK);
    ASSERT_NO_FATAL_FAILURE(link(vobh_, vob_oid_, other, other_vob_oid_));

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
