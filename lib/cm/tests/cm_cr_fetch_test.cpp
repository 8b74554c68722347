// Fetching config records: from the test VOB, from a view of the view-server stand-in, and
// the down-view cache on the fake clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "cm/cm_cr.h"
#include "cm_cr_int.h"
#include "cm_test_util.h"
#include "do/cr_view_fixture.h"
#include "kssvclib/clock.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_dos.h"
#include "vobstorlib/vob_cr.h"

namespace {

using cm_test::MessageCapture;

// Procedure numbers of VIEW_PROGRAM whose calls view_calls counts: kContact for contacting the
// view, kCrGet for fetching a record from it.
constexpr u_int kContact = 1;
constexpr u_int kCrGet = 42;

// A stored record whose target names it, with one new derived object (do_oid) and a
// primary dependency.
struct StoredRecord {
    // Builds a two-object record: objs[0] is the new derived object do_ and objs[1] is a fresh
    // read primary dependency. It then compresses the record into the heap area, and the
    // destructor frees that copy.
    StoredRecord(const char *target, const tbs_oid_t &do_oid) {
        objs[0].ver_oid = do_oid;
        objs[0].flags = CR_OBJ_NEW_DO;
        objs[0].ftype = 1;
        objs[0].vob_index = CR_VOB_INDEX_NONE;
        objs[0].name = const_cast<char *>("t.o");
        objs[1].ver_oid = crtest::fresh_oid();
        objs[1].flags = CR_OBJ_READ | CR_OBJ_PRIMARY_DEP;
        objs[1].ftype = 1;
        objs[1].vob_index = CR_VOB_INDEX_NONE;
        objs[1].name = const_cast<char *>("t.c");
        cr.format = TBS_CR_FORMAT;
        cr.user_name = cr.group_name = cr.host_name = cr.init_dir = cr.view_hint = const_cast<char *>("");
        cr.target = const_cast<char *>(target);
        cr.num_objs = 2;
        // cr.objs points into pointers, which points into objs, so the record refers to itself;
        // copying is deleted for this reason and because the destructor frees compressed.
        cr.objs = pointers;
        EXPECT_EQ(tbs_cr_to_compressed(&cr, STG_AREA_HEAP, &compressed), TBS_ST_OK);
    }
    ~StoredRecord() { tbs_cr_free_compressed_stg(STG_AREA_HEAP, compressed); }
    StoredRecord(const StoredRecord &) = delete;
    StoredRecord &operator=(const StoredRecord &) = delete;

    cr_obj_t objs[2]{};
    cr_obj_t *pointers[2] = {&objs[0], &objs[1]};
    cr_t cr{};
    tbs_cr_compressed_t *compressed = nullptr;
};

// Sets HVANE_DNVW_RETRY while it lives.
class RetryMinutes {
public:
    // Overwrites any value already set. The destructor unsets the variable rather than restoring
    // an earlier value, so later tests see no setting.
    explicit RetryMinutes(const char *minutes) { setenv("HVANE_DNVW_RETRY", minutes, 1); }
    ~RetryMinutes() { unsetenv("HVANE_DNVW_RETRY"); }
    RetryMinutes(const RetryMinutes &) = delete;
    RetryMinutes &operator=(const RetryMinutes &) = delete;
};

class CmCrFetchRoad : public crtest::CrViewTest {
protected:
    // Empties the down-view cache so that a view marked down by an earlier test is not skipped
    // here.
    void SetUp() override {
        CrViewTest::SetUp();
        cm_cr_forget_down_views();
        do_ = crtest::fresh_oid();
    }
    // Puts the real clock back, since check_retry switches to the fake one.
    void TearDown() override {
        cm_cr_forget_down_views();
        ks_clock_use_real();
        CrViewTest::TearDown();
    }

    // The record kept in the VOB for do_.
    void record_in_vob(const char *target) {
        // Stores the data in the VOB with do_ as its one new derived object and hashes 0x11 and
        // 0x22, which the first test expects back as the primary-dependency and script hashes.
        // crh_ receives the record's handle.
        StoredRecord record(target, do_);
        ASSERT_EQ(vob_cr_create(vobh_, nullptr, nullptr, nullptr, record.compressed, &do_, 1, nullptr, 0, 0x11, 0x22,
                                nullptr, 0, &crh_),
                  TBS_ST_OK);
    }
    // The record saved in the view (served); the VOB names the view unless told otherwise.
    void record_in_view(const char *target, bool vob_names_view = true) {
        StoredRecord record(target, do_);
        view_clnt_h_t *view = nullptr;
        ASSERT_EQ(view_get_handle_by_uuid(&view_, "hvhost1", kHostPath, 1, &view), TBS_ST_OK);
        tbs_oid_t replica{};
        ASSERT_EQ(map_get_replica_oid(vobh_, &replica), TBS_ST_OK);
        const tbs_status_t saved = view_cr_save(view, &do_, &replica, 1, nullptr, 0, record.compressed);
        // The handle is freed before the status is checked, so a failing ASSERT does not leave it
        // open.
        view_free_handle(view);
        ASSERT_EQ(saved, TBS_ST_OK);
        // With false, the VOB has no entry for do_, so only a view the caller names can find the
        // record.
        if (vob_names_view) {
            ASSERT_NO_FATAL_FAILURE(vob_names_the_view());
        }
    }
    void vob_names_the_view() {
        // Records host, path and view uuid but no data (null compressed record), so a fetch has to
        // go to that view.
        ASSERT_EQ(vob_cr_create(vobh_, "hvhost1", kHostPath, &view_, nullptr, &do_, 1, nullptr, 0, 0x11, 0x22, nullptr,
                                0, &crh_),
                  TBS_ST_OK);
    }
    // Counts calls to one view procedure since the last reset_calls.
    std::uint32_t view_calls(u_int procedure) { return control().calls(VIEW_PROGRAM, procedure); }
    void check_retry(const char *minutes, const char *minutes_text, time_t period);

    // cm_cr_get_cr into area 1: the status and, on success, the record's target.
    tbs_status_t fetch(std::string *target, int report_all = 0, const tbs_uuid_t *view = nullptr) {
        // On success the target is copied out and the record is freed at once, so callers own
        // nothing. On failure the output pointer must still be null.
        cr_t *cr = nullptr;
        const tbs_status_t status = cm_cr_get_cr(vobh_, &do_, STG_AREA_HEAP, report_all, view, &cr);
        if (status == TBS_ST_OK) {
            if (target != nullptr) *target = cr->target;
            cm_cr_free_cr(vobh_, cr);
        } else {
            EXPECT_EQ(cr, nullptr);
        }
        return status;
    }

    tbs_oid_t do_{};
    tbs_dbid_t crh_ = 0;
};

TEST_F(CmCrFetchRoad, ARecordKeptInTheVobNeedsNoView) {
    ASSERT_NO_FATAL_FAILURE(record_in_vob("in-vob"));
    // Calls are reset after storing, so the later zero count covers only the fetches.
    control().reset_calls();
    std::string target;
    MessageCapture messages;
    ASSERT_EQ(fetch(&target), TBS_ST_OK) << messages.all();
    EXPECT_EQ(target, "in-vob");

    // Another area holds the caller's copy, and the VOB's information comes along.
    const stg_area_t area = stg_create_area(0);
    ASSERT_NE(area, STG_AREA_NULL);
    cr_t *cr = nullptr;
    int vob_info = 0;
    tbs_oid_t *new_dos = nullptr;
    int new_do_count = 0;
    uint32_t pdep_hash = 0;
    uint32_t script_hash = 0;
    tbs_cr_dep_hash_t *hashes = nullptr;
    // Starts at -1 so the check below shows the call really wrote 0.
    int hash_count = -1;
    ASSERT_EQ(cm_cr_get_cr_info(vobh_, &do_, area, 0, nullptr, &cr, &vob_info, &new_dos, &new_do_count, &pdep_hash,
                                &script_hash, &hashes, &hash_count),
              TBS_ST_OK);
    EXPECT_STREQ(cr->target, "in-vob");
    EXPECT_EQ(vob_info, 1);
    ASSERT_EQ(new_do_count, 1);
    EXPECT_TRUE(tbs_oid_eq(&new_dos[0], &do_));
    EXPECT_EQ(pdep_hash, 0x11u);
    EXPECT_EQ(script_hash, 0x22u);
    EXPECT_EQ(hash_count, 0);
    // cr is not passed because its storage goes away with the whole area at stg_delete_area.
    EXPECT_EQ(cm_cr_free_cr_info(vobh_, nullptr, vob_info, new_dos, new_do_count, hashes, hash_count), TBS_ST_OK);
    stg_delete_area(area);
    EXPECT_EQ(view_calls(kCrGet), 0u);
    EXPECT_EQ(messages.all(), "");
}

TEST_F(CmCrFetchRoad, ARecordKeptInAViewComesFromIt) {
    ASSERT_NO_FATAL_FAILURE(serve_view());
    ASSERT_NO_FATAL_FAILURE(record_in_view("in-view"));
    control().reset_calls();
    std::string target;
    MessageCapture messages;
    ASSERT_EQ(fetch(&target), TBS_ST_OK) << messages.all();
    EXPECT_EQ(target, "in-view");
    // Exactly one fetch reached the view, so the VOB entry's view was used.
    EXPECT_EQ(view_calls(kCrGet), 1u);

    // The new derived objects and the primary-dependency hash come from the view's record.
    StoredRecord expected("in-view", do_);
    cr_t *cr = nullptr;
    int vob_info = 0;
    tbs_oid_t *new_dos = nullptr;
    int new_do_count = 0;
    uint32_t pdep_hash = 0;
    ASSERT_EQ(cm_cr_get_cr_info(vobh_, &do_, STG_AREA_HEAP, 0, nullptr, &cr, &vob_info, &new_dos, &new_do_count,
                                &pdep_hash, nullptr, nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(vob_info, 1);
    ASSERT_EQ(new_do_count, 1);
    EXPECT_TRUE(tbs_oid_eq(&new_dos[0], &do_));
    // The primary dependency is objs[1] in StoredRecord's layout, so the hash is taken from that
    // version oid.
    EXPECT_EQ(pdep_hash, tbs_oid_to_hash32(&cr->objs[1]->ver_oid));
    EXPECT_EQ(cm_cr_free_cr_info(vobh_, cr, vob_info, new_dos, new_do_count, nullptr, 0), TBS_ST_OK);
    EXPECT_EQ(messages.all(), "");
}

TEST_F(CmCrFetchRoad, ADerivedObjectTheVobDoesNotKnowNeedsTheCallersView) {
    MessageCapture messages;
    // No view is served yet and the VOB has no entry, so the fetch fails quietly with NOT_FOUND.
    EXPECT_EQ(fetch(nullptr), TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.all(), "");

    ASSERT_NO_FATAL_FAILURE(serve_view());
    ASSERT_NO_FATAL_FAILURE(record_in_view("callers-view", false));
    control().reset_calls();
    std::string target;
    // Passing view_ explicitly is the only way to reach the record, since the VOB does not name
    // the view.
    ASSERT_EQ(fetch(&target, 0, &view_), TBS_ST_OK) << messages.all();
    EXPECT_EQ(target, "callers-view");
    EXPECT_EQ(view_calls(kCrGet), 1u);

    // The list made from the view's record is the caller's to free, with no VOB information.
    cr_t *cr = nullptr;
    // Starts at 1 so the check below shows the call cleared it for a record that came from the
    // caller's view.
    int vob_info = 1;
    tbs_oid_t *new_dos = nullptr;
    int new_do_count = 0;
    ASSERT_EQ(cm_cr_get_cr_info(vobh_, &do_, STG_AREA_HEAP, 0, &view_, &cr, &vob_info, &new_dos, &new_do_count,
                                nullptr, nullptr, nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(vob_info, 0);
    EXPECT_EQ(new_do_count, 1);
    EXPECT_EQ(cm_cr_free_cr_info(vobh_, cr, vob_info, new_dos, new_do_count, nullptr, 0), TBS_ST_OK);
}


// A view of another protocol version: only the notice, then the view is left alone for the
// retry period of the minutes given (null: HVANE_DNVW_RETRY not set).
void CmCrFetchRoad::check_retry(const char *minutes, const char *minutes_text, time_t period) {
    std::unique_ptr<RetryMinutes> retry;
    // Held in a unique_ptr so the variable is set only when minutes is given and stays set until
    // the function returns.
    if (minutes != nullptr) retry = std::make_unique<RetryMinutes>(minutes);
    ASSERT_NO_FATAL_FAILURE(serve_view());
    ASSERT_NO_FATAL_FAILURE(record_in_view("in-view"));
    // Protocol version 7 makes the served view answer as a view of another version.
    control().set_personality("view.protocol", "7");
    // The fake clock lets the retry period be stepped over without waiting.
    ks_clock_use_fake(1000000);
    control().reset_calls();

    MessageCapture messages;
    EXPECT_EQ(fetch(nullptr), TBS_ST_VERSION_MISMATCH);
    const std::string notice = std::string("View \"hvhost1:") + kHostPath + "\" unavailable -\n";
    EXPECT_NE(messages.all().find(notice), std::string::npos) << messages.all();
    EXPECT_NE(messages.all().find(minutes_text), std::string::npos) << messages.all();
    EXPECT_EQ(messages.all().find("Unable to contact View"), std::string::npos) << messages.all();
    // Remembers how often the view was contacted, so the next fetch can be shown to contact it no
    // more.
    const std::uint32_t contacts = view_calls(kContact);
    EXPECT_GT(contacts, 0u);

    messages.clear();
    // One second short of the period: the view is still in the down-view cache, so the fetch fails
    // with FAILED, without contacting the view and without printing. For "5", period 300, this is
    // second 299.
    ASSERT_EQ(ks_clock_advance(period - 1, 0), 0);
    EXPECT_EQ(fetch(nullptr), TBS_ST_FAILED);
    EXPECT_EQ(view_calls(kContact), contacts);
    EXPECT_EQ(messages.all(), "");

    // Now one second past the period (301 for "5"), so the view is contacted again and answers
    // with the mismatch again.
    ASSERT_EQ(ks_clock_advance(2, 0), 0);
    EXPECT_EQ(fetch(nullptr), TBS_ST_VERSION_MISMATCH);
    EXPECT_GT(view_calls(kContact), contacts);
}

// With nothing set the period is 60 minutes, which is 3600 seconds.
TEST_F(CmCrFetchRoad, AViewOfAnotherVersionIsLeftAloneForAnHour) { check_retry(nullptr, "for 60 minutes", 3600); }

TEST_F(CmCrFetchRoad, TheRetryPeriodIsTheSettingsMinutes) { check_retry("5", "for 5 minutes", 300); }

// The view no longer has the record; the VOB may have received it meanwhile.
TEST_F(CmCrFetchRoad, AViewWithoutTheRecordSendsTheFetchBackToTheVob) {
    ASSERT_NO_FATAL_FAILURE(serve_view());
    // The VOB names the view, but the view holds no record, so the first fetch gives NOT_FOUND.
    ASSERT_NO_FATAL_FAILURE(vob_names_the_view());
    MessageCapture messages;
    EXPECT_EQ(fetch(nullptr), TBS_ST_NOT_FOUND);

    // The data reaches the VOB while the fetch is on its way to the view (at the down-view
    // cache's trace line).
    StoredRecord record("raised", do_);
    bool moved = false;
    // Stores the data in the VOB exactly once, at the first trace line that mentions the down-view
    // cache. That line comes after the view has answered and before the fetch returns to the VOB.
    messages.on_message = [&](int kind, const std::string &text) {
        if (kind != IMSG_TRACE || moved || text.find("down view cache") == std::string::npos) return;
        moved = true;
        EXPECT_EQ(vob_cr_set_data(vobh_, crh_, nullptr, nullptr, nullptr, record.compressed), TBS_ST_OK);
    };
    // Trace level 3 makes cm/cm_cr print the cache line the callback waits for. It is turned off
    // before the asserts, so a failure does not leave tracing on.
    imsg_set_trace("cm/cm_cr", 3);
    control().reset_calls();
    std::string target;
    const tbs_status_t status = fetch(&target);
    imsg_set_trace("cm/cm_cr", 0);
    ASSERT_EQ(status, TBS_ST_OK) << messages.all();
    EXPECT_TRUE(moved);
    EXPECT_EQ(target, "raised");
    EXPECT_EQ(view_calls(kCrGet), 1u);
    // The cache stays empty: a view that lacks a record is not marked down.
    EXPECT_NE(messages.all().find("There are 0 views in the down view cache\n"), std::string::npos);
}

}  // namespace
