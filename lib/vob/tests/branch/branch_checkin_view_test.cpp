// Checkin of a text element from a view whose text mode is the PC one, through the real view
// client and the view-server stand-in.
#include <gtest/gtest.h>

#include <string>

#include "branch/checkout_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "ver/ver_data_fixture.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/obj.h"

namespace {

constexpr const char *kViewPath = "/views/pc.vws";
// The view program's procedure number whose calls the test counts; a checkin from this view is
// expected to call it once.
constexpr u_int kTextModeProcedure = 47;

class BranchCheckinView : public vobtest::VerDataTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VerDataTest::standin_options();
        options.programs.push_back("view");
        return options;
    }
    // Builds one text element with a single stored version and registers the view under kViewPath,
    // so that checkout and checkin can resolve the view by its uuid and path.
    void SetUp() override {
        VerDataTest::SetUp();
        // Sets the privileged override to 1 here; TearDown sets it to -1 after the test.
        credutl_set_privileged_override(1);
        event_ = branchtest::caller_event();
        tbs_uuid_gen(&view_);
        control().register_server(VIEW_PROGRAM, view_, kViewPath, "view_server");
        element_ = make_element(kWkTextFileType, "notes.txt");
        add_version(element_);
        store_and_record(element_, "");
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        // Marks the element's main branch as mastered by the local replica before any checkout.
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, element_.main, local); });
    }
    void TearDown() override {
        view_free_cached_handles();
        credutl_set_privileged_override(-1);
        VerDataTest::TearDown();
    }

    Element element_;
    tbs_uuid_t view_{};
    vob_event_info_t event_{};
};

// The view shows line ends as CR LF: the version stores them as LF alone and counts its lines
// as the line feeds plus one; the view server is asked for its mode once.
TEST_F(BranchCheckinView, APcViewsTextIsStoredWithoutCarriageReturnsAndItsLinesCounted) {
    // Makes the view server report the MS-DOS text mode when it is asked.
    control().set_personality("view.text_mode", std::to_string(TBS_TEXT_MODE_MSDOS));
    tbs_dbid_t checked_out = 0;
    ASSERT_EQ(branch_checkout(vobh_, element_.main, "hvhost1", kViewPath, &view_, 0, 0, nullptr, 0, &event_, 0,
                              nullptr, &checked_out),
              TBS_ST_OK);
    // Clears the call counts left by the checkout, so only the checkin's calls are counted below.
    control().reset_calls();
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    ASSERT_EQ(branch_checkin(vobh_, element_.main, "hvhost1", kViewPath, &view_, nullptr, nullptr,
                             data_file("one\r\ntwo\r\nthree\r\n").c_str(), 0, 0, 0, nullptr, 0, 0, 0, &event_, nullptr,
                             &version),
              TBS_ST_OK)
        << messages.err;
    EXPECT_EQ(version, checked_out);
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kTextModeProcedure), 1u);
    tbs_fstat_db_t stored{};
    ASSERT_EQ(obj_get_stored_fstat_db(vobh_, version, &stored), TBS_ST_OK);
    // The line count is split over two fields: the low 32 bits are in mode and the high 32 bits
    // are in nlink. Here there are three line feeds, so the count is 4.
    const uint64_t lines = static_cast<uint64_t>(stored.mode) | (static_cast<uint64_t>(stored.nlink) << 32);
    EXPECT_EQ(lines, 4u);
    // "one\ntwo\nthree\n" is 3+1+3+1+5+1 = 14 bytes; with the three CRs it would be 17.
    EXPECT_EQ(stored.size, 14u) << "the size without carriage returns";
    char name[POOL_PNAME_SIZE] = "";
    // Passes 1 to ask for the version's container name, which is then read from the source pool's
    // directory.
    ASSERT_EQ(ver_get_container_pname(vobh_, version, 1, sizeof name, name), TBS_ST_OK);
    const std::string text = read(pool_dir(source_pool_) + "/" + name);
    EXPECT_NE(text.find("one\ntwo\nthree\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
