// Config records copied into another VOB: the tree of sub-records comes along with its
// content, each record once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dbwirelib/db_types.h"
#include "do/cr_view_double.h"
#include "hvtest/messages.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "vob_call.h"
#include "vob_records_fixture.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/vob_cr.h"

namespace {

using standin::Fault;

// The procedure number under `DB_PROGRAM` that the fault injected in the deep-failure test
// targets.
constexpr u_int kDbCrCreate = 209;

// How often text occurs in messages.
int occurrences(const std::string &messages, const std::string &text) {
    int found = 0;
    // The search restarts one past each hit, so overlapping matches count; for example, `aa`
    // occurs twice in `aaa`.
    for (size_t at = messages.find(text); at != std::string::npos; at = messages.find(text, at + 1)) ++found;
    return found;
}

std::string oid_text(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE] = "";
    // The returned pointer is copied into the `std::string` result before the local buffer goes
    // away.
    return tbs_oid_to_str(&oid, text);
}

// An allocator that refuses blocks of one size while armed.
size_t refused_size = 0;
// Only requests of exactly `refused_size` bytes get a null pointer; every other size is served by
// `malloc`.
void *refusing_allocator(size_t size) { return size == refused_size ? nullptr : std::malloc(size); }

class CrCopy : public vobtest::VobRecordsTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VobRecordsTest::vob_options();
        // Asks for a second VOB, which `open_other_vob` opens as `other_`, the source of every
        // copy.
        options.other_vob = true;
        return options;
    }
    void SetUp() override {
        VobRecordsTest::SetUp();
        other_ = open_other_vob();
    }
    void TearDown() override {
        // Clears whatever answers and hooks a test gave the view double, so the next test starts
        // from a plain double.
        crtest::view_cr_double.reset();
        VobRecordsTest::TearDown();
    }
    // A record with content text for one new derived object, over subs.
    tbs_dbid_t record(vob_vob_h_t vobh, const std::string &text, const std::vector<tbs_dbid_t> &subs,
                      tbs_oid_t *object) {
        // A fresh uuid, turned into an oid, names the new derived object; that oid is how
        // `copy_of` later finds the copy.
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        tbs_uuid_to_oid(&uuid, object);
        // A mutable copy of the text, because the content struct holds a non-const pointer to its
        // bytes.
        std::string bytes = text;
        const tbs_cr_compressed_t content{1, static_cast<uint32_t>(bytes.size()), bytes.data()};
        tbs_dbid_t made = 0;
        // Content is stored in the VOB and no view is given, which is one of the home combinations
        // that `cr_create` accepts.
        EXPECT_EQ(cr_create(vobh, nullptr, nullptr, nullptr, &content, object, 1, subs.data(),
                            static_cast<int>(subs.size()), 0, 0, nullptr, 0, &made),
                  TBS_ST_OK);
        return made;
    }
    // The content and sub-records of a record.
    std::pair<std::string, std::vector<tbs_dbid_t>> parts(vob_vob_h_t vobh, tbs_dbid_t cr) {
        tbs_dbid_t view = 0;
        tbs_cr_compressed_t *content = nullptr;
        tbs_dbid_t *subs = nullptr;
        int sub_count = 0;
        // The call allocates both the content and the sub-record array; they are copied out and
        // released with `cr_free_cr_info`, and a null content leaves the string empty.
        EXPECT_EQ(cr_get_cr_info(vobh, cr, &view, &content, nullptr, nullptr, &subs, &sub_count, nullptr, nullptr,
                                 nullptr, nullptr),
                  TBS_ST_OK);
        std::pair<std::string, std::vector<tbs_dbid_t>> found;
        if (content != nullptr) found.first.assign(content->bytes, content->length);
        found.second.assign(subs, subs + sub_count);
        cr_free_cr_info(vobh, content, nullptr, 0, subs, sub_count, nullptr, 0);
        return found;
    }
    // A record of other_ for a new derived object whose content a new view holds.
    tbs_dbid_t in_view(tbs_oid_t *object) {
        tbs_uuid_t view{};
        tbs_uuid_gen(&view);
        tbs_uuid_to_oid(&view, object);
        tbs_dbid_t made = 0;
        // A host, a view path and the view's uuid are given with no content, so the VOB holds no
        // content for this record.
        EXPECT_EQ(cr_create(other_, "host", "/views/v", &view, nullptr, object, 1, nullptr, 0, 0, 0, nullptr, 0, &made),
                  TBS_ST_OK);
        return made;
    }
    tbs_dbid_t copy_of(const tbs_oid_t &object) {
        tbs_dbid_t found = 0;
        // Finds the destination's record by the derived object's oid; a missing copy fails the
        // expectation and returns 0.
        EXPECT_EQ(cr_get_crh_by_oid(vobh_, &object, 1, &found), TBS_ST_OK);
        return found;
    }

    vob_vob_h_t other_ = nullptr;
};

// base is listed twice by middle and again by top: one copy of it serves both parents.
TEST_F(CrCopy, ATreeIsCopiedWithItsContentAndEachSharedRecordOnce) {
    tbs_oid_t base_do{}, middle_do{}, top_do{};
    const tbs_dbid_t base = record(other_, "base", {}, &base_do);
    const tbs_dbid_t middle = record(other_, "middle", {base, base}, &middle_do);
    const tbs_dbid_t top = record(other_, "top", {base, middle}, &top_do);
    hvtest::Messages messages;
    tbs_dbid_t copied = 0;
    // Copies from `other_` into `vobh_`; sub-records are copied as well and found afterwards by
    // their objects' oids.
    ASSERT_EQ(cr_copy_cr(other_, top, vobh_, &copied), TBS_ST_OK) << messages.err;
    EXPECT_EQ(copied, copy_of(top_do));
    const tbs_dbid_t base_copy = copy_of(base_do);
    const tbs_dbid_t middle_copy = copy_of(middle_do);
    using Parts = std::pair<std::string, std::vector<tbs_dbid_t>>;
    EXPECT_EQ(parts(vobh_, copied), Parts("top", {base_copy, middle_copy}));
    // Middle listed base twice, and its copy lists it once.
    EXPECT_EQ(parts(vobh_, middle_copy), Parts("middle", {base_copy})) << "the repeated sub-record collapsed";
    EXPECT_EQ(parts(vobh_, base_copy), Parts("base", {}));

    tbs_dbid_t again = 0;
    // Copying again returns the record already in the destination instead of making another one.
    ASSERT_EQ(cr_copy_cr(other_, top, vobh_, &again), TBS_ST_OK) << "a destination record is kept";
    EXPECT_EQ(again, copied);
    tbs_dbid_t same = 0;
    ASSERT_EQ(cr_copy_cr(other_, base, other_, &same), TBS_ST_OK);
    EXPECT_EQ(same, base) << "a copy into the source VOB is the record itself";
}

TEST_F(CrCopy, ARecordWithoutContentInTheVobCannotBeCopiedWithoutTheViewClient) {
    tbs_oid_t object{};
    const tbs_dbid_t held = in_view(&object);
    hvtest::Messages messages;
    tbs_dbid_t copied = 5;
    // The view client cannot be reached here, so the content the view holds cannot be fetched and
    // the copy fails.
    EXPECT_NE(cr_copy_cr_elevate_data(other_, held, 1, 1, nullptr, vobh_, &copied), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Unable to connect to view_server - "), std::string::npos) << messages.err;
    tbs_dbid_t none = 0;
    EXPECT_EQ(cr_get_crh_by_oid(vobh_, &object, 1, &none), TBS_ST_NOT_FOUND) << "nothing made in the destination";
}

TEST_F(CrCopy, CreationNeedsExactlyOneHomeForTheContentAndAnObject) {
    tbs_uuid_t view{};
    tbs_uuid_gen(&view);
    tbs_oid_t object{};
    tbs_uuid_to_oid(&view, &object);
    char bytes[] = "x";
    const tbs_cr_compressed_t content{1, 1, bytes};
    struct Case {
        const char *name;
        const tbs_uuid_t *uuid;
        const tbs_cr_compressed_t *data;
        int do_count;
    };
    // Three invalid combinations: a view and content together, neither of them, or content with no
    // derived object.
    const Case cases[] = {{"both", &view, &content, 1}, {"neither", nullptr, nullptr, 1}, {"no object", nullptr, &content, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::Messages messages;
        tbs_dbid_t made = 9;
        EXPECT_EQ(cr_create(vobh_, "host", "/views/v", c.uuid, c.data, &object, c.do_count, nullptr, 0, 0, 0, nullptr,
                            0, &made),
                  TBS_ST_INVALID_ARG);
        // On invalid arguments the result is reset to 0, replacing the 9 preset here.
        EXPECT_EQ(made, 0u);
    }
    tbs_dbid_t none = 0;
    EXPECT_EQ(cr_get_crh_by_oid(vobh_, &object, 1, &none), TBS_ST_NOT_FOUND);
    int count = 6;
    tbs_dbid_t subs[] = {5, 3, 5, 5, 7, 3};
    // Collapsing keeps each id at its first position: {5,3,5,5,7,3} becomes {5,3,7} and returns 3.
    EXPECT_EQ(cr_collapse_sub_cr_array(&count, subs), 3);
    EXPECT_EQ(std::vector<tbs_dbid_t>(subs, subs + 3), (std::vector<tbs_dbid_t>{5, 3, 7}));
}

// The deepest record fails: it is named as the derived object that failed, each record above
// it as a sub-derived object, each with the source VOB's name.
TEST_F(CrCopy, AFailureDeepInTheTreeNamesEachRecordOnTheWayUp) {
    tbs_oid_t base_do{}, middle_do{}, top_do{};
    const tbs_dbid_t base = record(other_, "base", {}, &base_do);
    const tbs_dbid_t middle = record(other_, "middle", {base}, &middle_do);
    const tbs_dbid_t top = record(other_, "top", {middle}, &top_do);
    // The first record created in the destination fails; because the output names base as the
    // failing object, base is evidently the first one created.
    control().inject(Fault::status(DB_PROGRAM, kDbCrCreate, DB_ERROR, 1));
    hvtest::Messages messages;
    tbs_dbid_t copied = 5;
    EXPECT_NE(cr_copy_cr(other_, top, vobh_, &copied), TBS_ST_OK);
    // Faults are cleared before the later copies in this test, so those copies go through.
    control().clear_faults();
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(occurrences(messages.out, "    Derived object oid:"), 1) << messages.out;
    EXPECT_EQ(occurrences(messages.out, "    Which is a sub-derived object of oid:"), 2) << messages.out;
    // The source VOB's tag, which follows every oid in the failure report.
    const std::string at = "@/vobs/other";
    EXPECT_NE(messages.out.find("    Derived object oid:" + oid_text(base_do) + at), std::string::npos)
        << messages.out;
    EXPECT_NE(messages.out.find("sub-derived object of oid:" + oid_text(middle_do) + at), std::string::npos);
    EXPECT_NE(messages.out.find("sub-derived object of oid:" + oid_text(top_do) + at), std::string::npos);
    tbs_dbid_t none = 0;
    EXPECT_EQ(cr_get_crh_by_oid(vobh_, &base_do, 1, &none), TBS_ST_NOT_FOUND) << "nothing made in the destination";
    // Neither VOB is left with a transaction open after the failure.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(map_db_trans_in_progress(other_), 0);

    // The public call: a copy into the source answers the record itself.
    tbs_dbid_t same = 0;
    // The public wrapper gives the same answer as `cr_copy_cr` for a copy within one VOB.
    EXPECT_EQ(vob_cr_copy_cr(other_, top, other_, &same), TBS_ST_OK);
    EXPECT_EQ(same, top);
    ASSERT_EQ(vob_cr_copy_cr(other_, top, vobh_, &copied), TBS_ST_OK);
    EXPECT_EQ(copied, copy_of(top_do));
}

// The result slots of the sub-records cannot be had: nothing of the record is written, and a
// later copy goes through.
TEST_F(CrCopy, NoRoomForTheSubRecordsResultsFailsTheCopyWithNothingMade) {
    tbs_oid_t base_do{}, other_do{}, top_do{};
    const tbs_dbid_t base = record(other_, "base", {}, &base_do);
    const tbs_dbid_t second = record(other_, "second", {}, &other_do);
    const tbs_dbid_t top = record(other_, "top", {base, second, base}, &top_do);
    hvtest::Messages messages;
    // Base listed twice collapses to two sub-records, so exactly that slot array size is refused;
    // any other `stg` block of that size would be refused too.
    refused_size = 2 * sizeof(tbs_dbid_t);  // the slots of the two sub-records left after collapsing
    stg_set_allocator(refusing_allocator);
    tbs_dbid_t copied = 5;
    const tbs_status_t status = cr_copy_cr(other_, top, vobh_, &copied);
    // The default allocator is restored straight after the copy, before any check, so teardown and
    // the retry allocate normally.
    stg_set_allocator(nullptr);
    EXPECT_EQ(status, TBS_ST_NO_MEMORY);
    EXPECT_EQ(copied, 0u);
    EXPECT_NE(messages.out.find("    Derived object oid:" + oid_text(top_do)), std::string::npos) << messages.out;
    tbs_dbid_t none = 0;
    // Neither sub-record's copy exists either, so the failure comes before any sub-record is
    // written.
    for (const tbs_oid_t &object : {base_do, other_do, top_do}) {
        EXPECT_EQ(cr_get_crh_by_oid(vobh_, &object, 1, &none), TBS_ST_NOT_FOUND);
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    // With the allocator restored, the same copy succeeds.
    ASSERT_EQ(cr_copy_cr(other_, top, vobh_, &copied), TBS_ST_OK);
    EXPECT_EQ(copied, copy_of(top_do));
}

// The view answers that it no longer holds the content, because the record was elevated
// meanwhile (here from inside the view's answer): the VOB's content is used instead.
TEST_F(CrCopy, AContentTheViewDroppedIsTakenFromTheRecordElevatedMeanwhile) {
    tbs_oid_t object{};
    const tbs_dbid_t held = in_view(&object);
    crtest::view_cr_double.answering = true;
    std::string late = "elevated meanwhile";
    // From inside the view's answer, the lambda writes the content into the source record and then
    // reports the content as gone, so the copy has to fall back to the VOB's content.
    crtest::view_cr_double.get = [&](tbs_cr_compressed_t **) {
        // This content points into `late`, which outlives the lambda, so the bytes stay valid
        // while `cr_set_data` runs.
        const tbs_cr_compressed_t content{1, static_cast<uint32_t>(late.size()), late.data()};
        EXPECT_EQ(cr_set_data(other_, held, nullptr, nullptr, nullptr, &content), TBS_ST_OK);
        return TBS_ST_NOT_FOUND;
    };
    hvtest::Messages messages;
    tbs_dbid_t copied = 0;
    ASSERT_EQ(cr_copy_cr_elevate_data(other_, held, 1, 1, nullptr, vobh_, &copied), TBS_ST_OK) << messages.err;
    // The view is asked exactly once; the fallback does not ask it again.
    EXPECT_EQ(crtest::view_cr_double.gets, 1);
    EXPECT_EQ(parts(vobh_, copied).first, late) << "the destination has the VOB's content";
    EXPECT_EQ(messages.err, "");

    // Elevation alone finds the content in place and writes nothing more.
    crtest::view_cr_double.gets = 0;
    // The content is already in the VOB, so elevation does not call the view at all.
    EXPECT_EQ(cr_elevate_cr_data(other_, held, nullptr), TBS_ST_OK);
    EXPECT_EQ(crtest::view_cr_double.gets, 0);
    EXPECT_EQ(parts(other_, held).first, late);
}

// The frame of a call on two VOBs: the end-of-call check of both after success, none after a
// failure, and a raise aborting both.
TEST_F(CrCopy, TheTwoVobFrameEndsBothCallsOrNone) {
    // Leaves a read transaction open on purpose; the token is discarded and only the VOB's
    // in-progress state remains.
    const auto open_on = [](vob_vob_h_t vobh) {
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    };
    {
        hvtest::Messages messages;
        // The callback succeeds but leaves a destination transaction open, so the end-of-call
        // check fails the call and aborts that transaction.
        EXPECT_EQ(vob_barrier_two("test_two", other_, vobh_, [&] {
                      open_on(vobh_);
                      return TBS_ST_OK;
                  }),
                  TBS_ST_FAILED)
            << "a destination transaction left open";
        EXPECT_NE(messages.err.find("Transaction in progress -- forcing abort: "), std::string::npos) << messages.err;
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    EXPECT_EQ(vob_barrier_two("test_two", other_, vobh_, [&] {
                  open_on(other_);
                  return TBS_ST_NOT_FOUND;
              }),
              TBS_ST_NOT_FOUND);
    // After a failure no end-of-call check runs, so the test aborts the leftover transaction
    // itself so that the next part starts clean.
    EXPECT_EQ(map_db_trans_in_progress(other_), 1) << "no end-of-call check after a failure";
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_get_dbh(other_, 0, 1, &token), TBS_ST_OK);
    ASSERT_EQ(map_db_abort_trans(other_, &token), TBS_ST_OK);

    bool raised = false;
    try {
        (void)vob_barrier_two("test_two", other_, vobh_, [&]() -> tbs_status_t {
            open_on(other_);
            open_on(vobh_);
            // The raise leaves the callback as a C++ exception; both open transactions must be
            // aborted by the time it reaches the `catch`.
            pfm_raise(TBS_ST_NOT_FOUND);
        });
    } catch (...) {
        raised = true;
    }
    EXPECT_TRUE(raised) << "the raise travels on";
    EXPECT_EQ(map_db_trans_in_progress(other_), 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    // Zero shows that the timer suspension taken with each transaction was given back when they
    // were aborted.
    EXPECT_EQ(pfm_inhibit_suspend_count(), 0) << "both transactions gave up their suspension of timers";
}

}  // namespace
