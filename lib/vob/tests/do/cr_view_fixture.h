// The config-record tests that reach a view through the real view client: the view-server
// stand-in, and the view's registry entries (tag and object) under the fixture's view uuid.
#ifndef VOBSTORLIB_TESTS_DO_CR_VIEW_FIXTURE_H
#define VOBSTORLIB_TESTS_DO_CR_VIEW_FIXTURE_H

#include <gtest/gtest.h>

#include "do/cr_fixture.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"
#include "vobstorlib/map.h"
#include "xdrlib/rgy.h"

namespace crtest {

// The registry entry of the class of a view "built" at hvhost1: its tag entry (1) or its
// object entry (0).
inline void register_view_entry(int rgy_class, const tbs_uuid_t &view, const char *global_path,
                                const char *host_path) {
    rgy_entry_t entry = nullptr;
    ASSERT_EQ(rgy_create_entry(rgy_class, &entry), TBS_ST_OK);
    if (rgy_class == RGY_CLASS_VIEW_TAG) rgy_setstring_in_entry(entry, RGY_ITEM_TAG, "built");
    if (rgy_class == RGY_CLASS_VIEW_OBJECT) rgy_setstring_in_entry(entry, RGY_ITEM_HOST_PATH, host_path);
    rgy_setstring_in_entry(entry, RGY_ITEM_HOST, "hvhost1");
    rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, global_path);
    rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &view);
    const tbs_status_t added = rgy_add_entry(entry, nullptr);
    rgy_delete_entry(entry);
    ASSERT_EQ(added, TBS_ST_OK);
}

class CrViewTest : public CrTest {
protected:
    static constexpr const char *kGlobalPath = "/net/hvhost1/views/built.vws";
    static constexpr const char *kHostPath = "/views/built.vws";

    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VobStandinTest::standin_options();
        options.programs.push_back("view");
        return options;
    }
    void TearDown() override {
        view_free_cached_handles();
        CrTest::TearDown();
    }

    // The view's registry entry of the class: its tag entry (1) or its object entry (0).
    void register_view(int rgy_class) { register_view_entry(rgy_class, view_, kGlobalPath, kHostPath); }
    // Both entries, and the view's server registered: the view answers.
    void serve_view() {
        ASSERT_NO_FATAL_FAILURE(register_view(RGY_CLASS_VIEW_TAG));
        ASSERT_NO_FATAL_FAILURE(register_view(RGY_CLASS_VIEW_OBJECT));
        control().register_server(VIEW_PROGRAM, view_, kHostPath, "view_server");
    }
};

// The view served with a handle on it, and a second VOB "/vobs/other" (other_).
class CrServedViewTest : public CrViewTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.other_vob = true;
        return options;
    }
    void SetUp() override {
        CrViewTest::SetUp();
        other_ = open_other_vob();
        ASSERT_NO_FATAL_FAILURE(serve_view());
        ASSERT_EQ(view_get_handle_by_uuid(&view_, "hvhost1", kHostPath, 1, &view_handle_), TBS_ST_OK);
    }
    void TearDown() override {
        view_free_handle(view_handle_);
        CrViewTest::TearDown();
    }

    static tbs_oid_t replica_of(vob_vob_h_t vobh) {
        tbs_oid_t replica{};
        EXPECT_EQ(map_get_replica_oid(vobh, &replica), TBS_ST_OK);
        return replica;
    }
    // Whether the view lists vobh as referring to the record of object (the listing is
    // removed by the asking).
    bool listed(vob_vob_h_t vobh, const tbs_oid_t &object) {
        const tbs_oid_t replica = replica_of(vobh);
        return view_cr_rm_vob_ref(view_handle_, &object, 1, &replica) == TBS_ST_OK;
    }

    vob_vob_h_t other_ = nullptr;
    struct view_handle *view_handle_ = nullptr;
};

}  // namespace crtest

#endif
