// The public calls of the whole-VOB reads: the barrier around each, the legacy event form and
// the argument checks that reach the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_types.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/vob_ob_next.h"

namespace {

using vobtest::VobSessionTest;

// Procedure number of the database program's do-views read, used to inject a fault on that call.
constexpr u_int kDoViews = 457;

class VobObNext : public VobSessionTest {};

TEST_F(VobObNext, LegacyEventsAreConvertedFieldByFieldAndAnEmptyBatchWritesNothing) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    db_dbid_t object = 0;
    // A label type with one create event, written and committed in its own transaction before the
    // legacy read.
    ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_LABEL_TYPE, "REL1", 0, 0, nullptr, &object), DB_OK);
    vob_event_info_t event{};
    event.kind = VOB_EVKIND_CREATE;
    event.time.tv_sec = 1'700'000'123;
    event.time.tv_usec = 999;
    event.comment = const_cast<char *>("made");
    event.further_dbid = 17;
    event.op = 1;
    db_dbid_t made = 0;
    ASSERT_EQ(db_event_create(token, object, 0, &event, &made), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);

    vob_event_legacy_long_info_t legacy[16];
    // Fills the output with 0xAB so that any entry the call writes can be told apart from
    // untouched bytes.
    std::memset(legacy, 0xAB, sizeof legacy);
    int count = -1;
    // The range starts after made - 1, so the first event returned is the one just made.
    ASSERT_EQ(vob_ob_what_changed_legacy(vobh_, 0, made - 1, 16, legacy, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(legacy[0].event_dbid, made);
    EXPECT_EQ(legacy[0].obj_dbid, object);
    EXPECT_EQ(legacy[0].mtype, static_cast<vob_mtype_t>(VOB_MTYPE_LABEL_TYPE));
    // The legacy form keeps only the seconds of the event time; the 999 microseconds have no field
    // there.
    EXPECT_EQ(legacy[0].event.time, 1'700'000'123);
    EXPECT_STREQ(legacy[0].event.comment, "made");
    EXPECT_EQ(legacy[0].event.further_dbid, 17u);
    EXPECT_EQ(legacy[0].event.op, 1u);
    // Releases what the conversion allocated for the entry, such as its comment.
    tbs_free_vob_event_legacy_long_info(&legacy[0]);

    std::memset(legacy, 0xAB, sizeof legacy);
    // Starting after made itself leaves no events. The check below shows that not a single output
    // byte is written then.
    ASSERT_EQ(vob_ob_what_changed_legacy(vobh_, 0, made, 16, legacy, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    const auto *bytes = reinterpret_cast<const unsigned char *>(legacy);
    for (std::size_t i = 0; i < sizeof legacy; ++i) ASSERT_EQ(bytes[i], 0xAB) << "byte " << i << " written";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(VobObNext, PublicCallsRunTheInnerReads) {
    // Saved so the end of the test can show that every read closed the cursors it opened.
    const int open = vobh_->open_cursors;
    tbs_dbid_t outs[5] = {7, 7, 7, 7, 7};
    ob_cursor_t *cursor = nullptr;
    // A fresh VOB has no directory elements in conflict, so all five outputs are zeroed and no
    // cursor is left open.
    ASSERT_EQ(vob_ob_find_evil_twins(vobh_, 0, VOB_MTYPE_DIR_ELEM, &cursor, 0, &outs[0], &outs[1], &outs[2], &outs[3],
                                     &outs[4]),
              TBS_ST_OK);
    for (const tbs_dbid_t out : outs) EXPECT_EQ(out, 0u);
    EXPECT_EQ(cursor, nullptr);

    // The do-views call fails once with DB_INCOMPATIBLE, yet the public call returns OK with no
    // entries and no cursor.
    control().inject(standin::Fault::status(DB_PROGRAM, kDoViews, DB_INCOMPATIBLE, 1));
    tbs_uuid_t views[4] = {};
    int count = -1;
    EXPECT_EQ(vob_ob_next_do_views(vobh_, &cursor, 4, views, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);

    std::vector<tbs_dbid_t> all, visible;
    // Each read is driven until the cursor comes back null. Entries are kept only from calls that
    // leave the cursor open.
    for (auto *call : {&vob_ob_next_objs_all, &vob_ob_next_objs}) {
        std::vector<tbs_dbid_t> &into = call == &vob_ob_next_objs_all ? all : visible;
        do {
            tbs_dbid_t batch[64] = {};
            ASSERT_EQ(call(vobh_, VOB_MTYPE_ELEM_TYPE, &cursor, 64, batch, &count), TBS_ST_OK);
            if (cursor != nullptr) into.insert(into.end(), batch, batch + count);
        } while (cursor != nullptr);
    }
    EXPECT_FALSE(all.empty()) << "the predefined element types";
    // The filtered read never returns more element types than the read of all objects.
    EXPECT_LE(visible.size(), all.size());
    EXPECT_EQ(vobh_->open_cursors, open);

    hvtest::Messages messages;
    // The argument check's status reaches the caller, and no transaction is left open afterwards.
    EXPECT_EQ(vob_ob_free_acl_objs_prin(vobh_, nullptr, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
