// The view variables of a trigger session through the real view client and the view-server
// stand-in: the kind of the view from its properties, and a snapshot view's root from the
// snapshot-view layer (a double here).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "map/vob_session_fixture.h"
#include "standin/control.h"
#include "tbssvclib/tbs_ids.h"
#include "trig/trig_recorder.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"
#include "viewclilib/view_ws.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/trig.h"
#include "xdrlib/rgy.h"

namespace {

constexpr const char *kTag = "trigview";
constexpr const char *kHostPath = "/views/trigview.vws";
constexpr u_int kGetpropProcedure = 54;

// The snapshot-view layer's double, while a TrigView test runs: a handle for every view, rooted
// at kSnapshotRoot, unless snapshot_handle_status names a failure. The other tests of the program
// reach the real layer (the next definition of each call).
constexpr const char *kSnapshotRoot = "/work/snap/trigview";
char snapshot_handle;
bool double_active = false;
int snapshot_handles_open = 0;
tbs_status_t snapshot_handle_status = TBS_ST_OK;

template <typename Call>
Call next_definition(const char *name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

bool is_double(const ws_h_t *handle) { return handle == reinterpret_cast<const ws_h_t *>(&snapshot_handle); }

}  // namespace

extern "C" tbs_status_t ws_get_handle_by_viewh_silent(struct view_handle *view, ws_h_t **out) {
    if (!double_active) {
        static const auto real =
            next_definition<tbs_status_t (*)(struct view_handle *, ws_h_t **)>("ws_get_handle_by_viewh_silent");
        return real(view, out);
    }
    *out = nullptr;
    if (snapshot_handle_status != TBS_ST_OK) return snapshot_handle_status;
    ++snapshot_handles_open;
    *out = reinterpret_cast<ws_h_t *>(&snapshot_handle);
    return TBS_ST_OK;
}

extern "C" const char *ws_get_pname(const ws_h_t *handle) {
    if (!is_double(handle)) {
        static const auto real = next_definition<const char *(*)(const ws_h_t *)>("ws_get_pname");
        return real(handle);
    }
    return kSnapshotRoot;
}

extern "C" tbs_status_t ws_free_handle(ws_h_t **handle) {
    if (handle == nullptr || !is_double(*handle)) {
        static const auto real = next_definition<tbs_status_t (*)(ws_h_t **)>("ws_free_handle");
        return real(handle);
    }
    --snapshot_handles_open;
    *handle = nullptr;
    return TBS_ST_OK;
}

namespace {

class TrigView : public vobtest::VobSessionTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VobSessionTest::standin_options();
        options.programs.push_back("view");
        return options;
    }
    void SetUp() override {
        VobSessionTest::SetUp();
        double_active = true;
        tbs_uuid_gen(&view_);
        control().register_server(VIEW_PROGRAM, view_, kHostPath, "view_server");
        for (const int rgy_class : {RGY_CLASS_VIEW_TAG, RGY_CLASS_VIEW_OBJECT}) {
            char region[RGY_REGION_LEN];
            ASSERT_EQ(rgy_get_default_region(sizeof region, region), TBS_ST_OK);
            rgy_entry_t entry = nullptr;
            ASSERT_EQ(rgy_create_entry(rgy_class, &entry), TBS_ST_OK);
            rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &view_);
            rgy_setstring_in_entry(entry, RGY_ITEM_HOST, "hvhost1");
            if (rgy_class == RGY_CLASS_VIEW_TAG) {
                rgy_setstring_in_entry(entry, RGY_ITEM_TAG, kTag);
                rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, (std::string("\\\\net") + kHostPath).c_str());
            } else {
                rgy_setstring_in_entry(entry, RGY_ITEM_HOST_PATH, kHostPath);
            }
            EXPECT_EQ(rgy_add_entry(entry, region), TBS_ST_OK);
            rgy_delete_entry(entry);
        }
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        trigtest::make_trigger_type(
            [this](auto call) {
                ASSERT_NO_FATAL_FAILURE(in_database(replica(), [&](db_db_h_t dbh) { ASSERT_EQ(call(dbh), DB_OK); }));
            },
            {"any_label", 1, 1, {5}, {{VOB_MTYPE_LABEL_TYPE, 0}}, "/bin/true"}, vob_object);
    }
    void TearDown() override {
        trig_end_session(&list_);
        view_free_cached_handles();
        double_active = false;
        VobSessionTest::TearDown();
    }
    void set_property(int property) {
        char uuid[TBS_ID_STR_SIZE];
        control().set_personality("view.prop." + std::to_string(property) + "." + tbs_uuid_to_str(&view_, uuid), "1");
    }
    // A session whose setup runs the view steps for kTag.
    void setup() {
        ASSERT_EQ(trig_mktype(vobh_, "L", VOB_MTYPE_LABEL_TYPE, kTag, nullptr, &list_), TBS_ST_OK);
        ASSERT_NE(list_, nullptr);
    }
    static std::string env(const char *name) {
        const char *value = std::getenv(name);
        return value != nullptr ? value : "(unset)";
    }

    tbs_uuid_t view_{};
    trig_session_t *list_ = nullptr;
};

// Property 14 is kept per connection from its first answer: it is set before the first setup.
TEST_F(TrigView, TheKindOfADynamicViewFromItsProperties) {
    set_property(14);
    setup();
    EXPECT_EQ(env("HELVANE_VIEW_TAG"), kTag);
    EXPECT_EQ(env("HELVANE_VIEW_KIND"), "dynamic automatic");
    EXPECT_EQ(env("HELVANE_SNAPSHOT_PN"), "");
    EXPECT_EQ(snapshot_handles_open, 0) << "a dynamic view asks no snapshot handle";
    ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);

    set_property(11);
    setup();
    EXPECT_EQ(env("HELVANE_VIEW_KIND"), "dynamic web automatic");
}

// A snapshot view is exported as one only with its snapshot-view handle; without the handle
// (the layer answers 1003) it is a dynamic view with no root.
TEST_F(TrigView, ASnapshotViewsKindAndRootNeedItsSnapshotHandle) {
    set_property(2);
    set_property(11);
    struct Case {
        tbs_status_t handle_status;
        const char *view_kind;
        const char *snapshot_pn;
    };
    for (const Case &c : {Case{TBS_ST_NOT_APPLICABLE, "dynamic web", ""}, Case{TBS_ST_OK, "snapshot web", kSnapshotRoot}}) {
        SCOPED_TRACE(c.view_kind);
        snapshot_handle_status = c.handle_status;
        setup();
        EXPECT_EQ(env("HELVANE_VIEW_KIND"), c.view_kind);
        EXPECT_EQ(env("HELVANE_SNAPSHOT_PN"), c.snapshot_pn);
        EXPECT_EQ(snapshot_handles_open, 0) << "the snapshot handle is released";
        ASSERT_EQ(trig_end_session(&list_), TBS_ST_OK);
    }
    snapshot_handle_status = TBS_ST_OK;
}

// A view whose snapshot test fails gets no guessed kind; the setup goes on.
TEST_F(TrigView, AFailedSnapshotTestLeavesTheKindEmpty) {
    set_property(11);
    control().inject(standin::Fault::status(VIEW_PROGRAM, kGetpropProcedure, TBS_ST_FAILED, 1));
    setup();
    EXPECT_EQ(env("HELVANE_VIEW_TAG"), kTag);
    EXPECT_EQ(env("HELVANE_VIEW_KIND"), "");
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kGetpropProcedure), 1u) << "no property read after the failure";
}

}  // namespace
