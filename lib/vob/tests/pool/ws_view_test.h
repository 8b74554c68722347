// Base fixture of the snapshot-view tests that need the real VOB: the view-server stand-in
// beside the VOB's, registry entries made by hand, and the VOB handle the view client opened
// for the replica dropped at the end.
#ifndef VOBSTORLIB_TESTS_POOL_WS_VIEW_TEST_H
#define VOBSTORLIB_TESTS_POOL_WS_VIEW_TEST_H

#include <initializer_list>
#include <string>
#include <utility>

#include "tbssvclib/tbs_ids.h"
#include "vob_standin_test.h"
#include "vobstorlib/map.h"
#include "xdrlib/rgy.h"

class WsVobViewTest : public vobtest::VobStandinTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VobStandinTest::standin_options();
        options.programs.push_back("view");
        return options;
    }
    void TearDown() override {
        vob_vob_h_t vobh = map_find_vobinfo_by_replica(&replica().uuid);
        if (vobh != nullptr) map_unregister_vob(&vobh);
        VobStandinTest::TearDown();
    }

    // A registry entry of the class, in the default region unless in_region is false.
    static void add_entry(int rgy_class, std::initializer_list<std::pair<int, std::string>> texts,
                          std::initializer_list<std::pair<int, const tbs_uuid_t *>> uuids, bool in_region = true) {
        char region[RGY_REGION_LEN] = "";
        if (in_region) ASSERT_EQ(rgy_get_default_region(sizeof region, region), TBS_ST_OK);
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(rgy_class, &entry), TBS_ST_OK);
        for (const auto &[item, text] : texts) rgy_setstring_in_entry(entry, item, text.c_str());
        for (const auto &[item, uuid] : uuids) rgy_setuuid_in_entry(entry, item, uuid);
        const tbs_status_t added = rgy_add_entry(entry, in_region ? region : nullptr);
        rgy_delete_entry(entry);
        ASSERT_EQ(added, TBS_ST_OK);
    }

    static std::string text_of(const tbs_uuid_t &uuid) {
        char text[TBS_ID_STR_SIZE];
        return tbs_uuid_to_str(&uuid, text);
    }

    std::string home(const std::string &leaf) { return standins().home() + "/" + leaf; }
};

#endif
