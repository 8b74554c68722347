// Set-then-get round trips of the trigger-type, lock, process-definition, checkpoint,
// process-layer, task and VOB-setting procedures against the database stand-in: each record
// comes back equal (compared by its encoding) and is released with its release call.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dbwirelib/db_pfl.h"
#include "dbwirelib/db_process.h"
#include "dbwirelib/db_task.h"
#include "dbwirelib/db_trigger.h"
#include "tree_support.h"

namespace dbtest {
namespace {

// The encoding of a record; a record that does not encode fails the test.
template <class T>
std::string encoded(bool_t (*encoder)(XDR *, T *), const T &record) {
    // The stream is created, used for one encode and torn down on every path, xdrstg_destroy
    // before ks_xdr_delete.
    XDR *xdrs = ks_xdr_new();
    xdrstg_create(xdrs, 256);
    // The encoder takes a non-const pointer, so a copy is encoded and the caller's const record is
    // never handed to it.
    T copy = record;
    std::string bytes;
    if (encoder(xdrs, &copy)) {
        u_int length = 0;
        // The bytes are copied into the string before the stream is torn down below; a failed
        // encode leaves the string empty, which the EXPECT reports.
        const char *data = xdrstg_bytes(xdrs, &length);
        bytes.assign(data, length);
    }
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    EXPECT_FALSE(bytes.empty()) << "the record does not encode";
    return bytes;
}

// Two records count as equal when their encodings match byte for byte, so pointer fields compare
// by what they point to: two different char* both holding "owner" compare equal.
template <class T>
void expect_same(bool_t (*encoder)(XDR *, T *), const T &sent, const T &received) {
    EXPECT_EQ(encoded(encoder, sent), encoded(encoder, received));
}

// A count mismatch stops the helper (ASSERT returns from it) before any element is indexed;
// otherwise the lists are compared element by element.
template <class T>
void expect_same_list(bool_t (*encoder)(XDR *, T *), const T *sent, u_int sent_count, const T *received,
                      u_int received_count) {
    ASSERT_EQ(received_count, sent_count);
    for (u_int i = 0; i < sent_count; ++i) {
        expect_same(encoder, sent[i], received[i]);
    }
}

// Strips const so string literals can fill the char* fields of the records.
char *text(const char *value) { return const_cast<char *>(value); }

// Shared by the two trigger-type cases and the lock case; each record gives these arrays a count
// of 2, matching their lengths.
vob_trtype_action_t kActions[] = {{1, text("echo before")}, {3, text("Reviewed")}};
char *kUsers[] = {text("alice"), text("bob")};
vob_trtype_restriction_t kRestrictions[] = {{3, 7}, {5, 0}};

// One case: pair labels it and names the test by its leading numbers, and run performs it on an
// open handle.
struct RoundTrip {
    const char *pair;
    std::function<void(db_db_h_t)> run;
};

// Each case writes to an object id of its own, 101 upward, reads the record back, compares the
// encodings and frees what the read handed out; the project, folder and timeline-info cases make
// no free call.
const RoundTrip kRoundTrips[] = {
    {"272/273 legacy trigger type",
     [](db_db_h_t dbh) {
         vob_trtype_legacy_info_t sent{
             0, 1, 1, 2, {{0x1, 0x80000000u, 0x3, 0x1ffffu}}, 2, kActions, 2, kUsers, 2, kRestrictions};
         ASSERT_EQ(db_trtype_legacy_set_info(dbh, 101, &sent), DB_OK);
         vob_trtype_legacy_info_t received{};
         ASSERT_EQ(db_trtype_legacy_get_info(dbh, 101, &received), DB_OK);
         expect_same(xdr_vob_trtype_legacy_info_t, sent, received);
         EXPECT_EQ(db_trtype_legacy_free_info(dbh, &received), DB_OK);
     }},
    {"454/455 trigger type",
     [](db_db_h_t dbh) {
         vob_trtype_info_t sent{
             1, 0, 2, 1, {{1, 2, 3, 4, 5, 6, 7, 0x80000000u}}, 2, kActions, 2, kUsers, 2, kRestrictions};
         ASSERT_EQ(db_trtype_set_info(dbh, 102, &sent), DB_OK);
         vob_trtype_info_t received{};
         ASSERT_EQ(db_trtype_get_info(dbh, 102, &received), DB_OK);
         expect_same(xdr_vob_trtype_info_t, sent, received);
         EXPECT_EQ(db_trtype_free_info(dbh, &received), DB_OK);
     }},
    {"193/194 lock",
     [](db_db_h_t dbh) {
         vob_lock_info_t sent{2, kUsers, 1};
         // The last argument 2 comes back as the flags word from get_lock_info.
         ASSERT_EQ(db_obj_set_lock(dbh, 103, &sent, 2), DB_OK);
         vob_lock_info_t received{};
         vob_object_flags_t flags = 0;
         ASSERT_EQ(db_obj_get_lock_info(dbh, 103, &received, &flags), DB_OK);
         expect_same(xdr_vob_lock_info_t, sent, received);
         EXPECT_EQ(flags, 2u) << "an obsolete lock keeps its flags word";
         EXPECT_EQ(db_free_lock_info(dbh, &received), DB_OK);
     }},
    {"284/309 process definition",
     [](db_db_h_t dbh) {
         // Setting the first and last bytes gives the definition an identifier of its own.
         tbs_uuid_t id{};
         id.bytes[0] = 0x42;
         id.bytes[15] = 0x24;
         vob_procdef_pvar_t pvars[] = {{0, 2, 38, text("owner"), text("nobody"), 0x2}};
         vob_procdef_rec_t sent{};
         sent.format_version = 1;
         sent.id = id;
         sent.help_text = text("How the work flows.");
         sent.pvar_count = 1;
         sent.pvars = pvars;
         sent.process_flags = 1;
         ASSERT_EQ(db_process_set_procdef(dbh, &id, 104, &sent), DB_OK);
         db_dbid_t version = 0;
         vob_procdef_rec_t *received = nullptr;
         // get_procdef hands out the record through a pointer, freed by free_procdef, and also
         // reports version 104, the one given at set time.
         ASSERT_EQ(db_process_get_procdef(dbh, &id, &version, &received), DB_OK);
         EXPECT_EQ(version, 104u);
         ASSERT_NE(received, nullptr);
         expect_same(xdr_vob_procdef_rec_t, sent, *received);
         EXPECT_EQ(db_process_free_procdef(dbh, received), DB_OK);
     }},
    {"289/290 process variable",
     [](db_db_h_t dbh) {
         ASSERT_EQ(db_process_set_var(dbh, 105, "state", 1, 0, "open"), DB_OK);
         vob_procdef_pvar_type_t type = 0;
         // Starting at 99 proves the 0 below was written.
         vob_mtype_t mtype = 99;
         char *value = nullptr;
         ASSERT_EQ(db_process_get_var(dbh, 105, "state", &type, &mtype, &value), DB_OK);
         EXPECT_EQ(type, 1u);
         EXPECT_EQ(mtype, 0u);
         ASSERT_NE(value, nullptr);
         EXPECT_STREQ(value, "open");
         EXPECT_EQ(db_process_free_var(dbh, value), DB_OK);
     }},
    {"295/296 checkpoint",
     [](db_db_h_t dbh) {
         vob_checkpoint_info_t sent{9, text("before the merge"), 1, text("element * /main/LATEST")};
         ASSERT_EQ(db_checkpoint_set_info(dbh, 106, &sent), DB_OK);
         vob_checkpoint_info_t received{};
         ASSERT_EQ(db_checkpoint_get_info(dbh, 106, &received), DB_OK);
         expect_same(xdr_vob_checkpoint_info_t, sent, received);
         EXPECT_EQ(db_checkpoint_free_info(dbh, &received), DB_OK);
     }},
    {"299/300 checkpoint change-set list",
     [](db_db_h_t dbh) {
         // Two list entries, one with 0 in its second field, are compared as a list with
         // expect_same_list.
         vob_checkpoint_cset_list_t sent[] = {{21, 3}, {22, 0}};
         ASSERT_EQ(db_checkpoint_set_cset_list(dbh, 107, 2, sent), DB_OK);
         u_int count = 0;
         vob_checkpoint_cset_list_t *received = nullptr;
         ASSERT_EQ(db_checkpoint_get_cset_list(dbh, 107, &count, &received), DB_OK);
         expect_same_list(xdr_vob_checkpoint_cset_list_t, sent, 2, received, count);
         EXPECT_EQ(db_checkpoint_free_cset_list(dbh, count, received), DB_OK);
     }},
    {"376/375 change-set activity",
     [](db_db_h_t dbh) {
         vob_pfl_activity_info_t sent{text("fix the build"), 12, 3, 4};
         ASSERT_EQ(db_pfl_activity_set_info(dbh, 108, &sent), DB_OK);
         vob_pfl_activity_info_t received{};
         ASSERT_EQ(db_pfl_activity_get_info(dbh, 108, &received), DB_OK);
         expect_same(xdr_vob_pfl_activity_info_t, sent, received);
         EXPECT_EQ(db_pfl_activity_free_info(dbh, &received), DB_OK);
     }},
    {"388/389 baseline",
     [](db_db_h_t dbh) {
         // The null last field must come back null, the description checked directly below.
         vob_pfl_baseline_info_t sent{12, 39, text("base_1 base_2"), nullptr};
         ASSERT_EQ(db_pfl_baseline_set_info(dbh, 109, &sent), DB_OK);
         vob_pfl_baseline_info_t received{};
         ASSERT_EQ(db_pfl_baseline_get_info(dbh, 109, &received), DB_OK);
         expect_same(xdr_vob_pfl_baseline_info_t, sent, received);
         EXPECT_EQ(received.description, nullptr);
         EXPECT_EQ(db_pfl_baseline_free_info(dbh, &received), DB_OK);
     }},
    {"394/395 stream",
     [](db_db_h_t dbh) {
         vob_pfl_stream_info_t sent{text("element * /main/LATEST"), 5, 37, 0};
         ASSERT_EQ(db_pfl_stream_set_info(dbh, 110, &sent), DB_OK);
         vob_pfl_stream_info_t received{};
         ASSERT_EQ(db_pfl_stream_get_info(dbh, 110, &received), DB_OK);
         expect_same(xdr_vob_pfl_stream_info_t, sent, received);
         EXPECT_EQ(db_pfl_stream_free_info(dbh, &received), DB_OK);
     }},
    {"406/407 component baselines",
     [](db_db_h_t dbh) {
         // A time of -1 must survive the round trip, so signed values are kept as written.
         vob_baseline_t sent[] = {{1700000000, 31}, {-1, 32}};
         ASSERT_EQ(db_pfl_component_set_baseline(dbh, 111, 2, sent), DB_OK);
         u_int count = 0;
         vob_baseline_t *received = nullptr;
         ASSERT_EQ(db_pfl_component_get_baseline(dbh, 111, &count, &received), DB_OK);
         expect_same_list(xdr_vob_baseline_t, sent, 2, received, count);
         EXPECT_EQ(db_pfl_component_free_baseline(dbh, count, received), DB_OK);
     }},
    {"421/420 project",
     [](db_db_h_t dbh) {
         vob_pfl_project_info_t sent{3, 0, 1};
         ASSERT_EQ(db_pfl_project_set_info(dbh, 112, &sent), DB_OK);
         vob_pfl_project_info_t received{};
         ASSERT_EQ(db_pfl_project_get_info(dbh, 112, &received), DB_OK);
         expect_same(xdr_vob_pfl_project_info_t, sent, received);
     }},
    {"356/355 folder",
     [](db_db_h_t dbh) {
         vob_pfl_folder_info_t sent{3};
         ASSERT_EQ(db_pfl_folder_set_info(dbh, 113, &sent), DB_OK);
         vob_pfl_folder_info_t received{};
         ASSERT_EQ(db_pfl_folder_get_info(dbh, 113, &received), DB_OK);
         expect_same(xdr_vob_pfl_folder_info_t, sent, received);
     }},
    {"397/429 timeline",
     [](db_db_h_t dbh) {
         vob_pfl_timeline_info_t sent{12};
         ASSERT_EQ(db_pfl_timeline_set_info(dbh, 114, &sent), DB_OK);
         vob_pfl_timeline_info_t received{};
         ASSERT_EQ(db_pfl_timeline_get_info(dbh, 114, &received), DB_OK);
         expect_same(xdr_vob_pfl_timeline_info_t, sent, received);
     }},
    {"430/431 timeline entries",
     [](db_db_h_t dbh) {
         // The -7 time and the zero dbid must both survive the round trip.
         vob_timeline_t sent[] = {{1700000000, 1, 41}, {-7, 2, 0}};
         ASSERT_EQ(db_pfl_timeline_set_baseline(dbh, 115, 2, sent), DB_OK);
         u_int count = 0;
         vob_timeline_t *received = nullptr;
         ASSERT_EQ(db_pfl_timeline_get_baseline(dbh, 115, &count, &received), DB_OK);
         expect_same_list(xdr_vob_timeline_t, sent, 2, received, count);
         EXPECT_EQ(db_pfl_timeline_free_baseline(dbh, count, received), DB_OK);
     }},
    {"448/450 internal folders of a stream",
     [](db_db_h_t dbh) {
         ASSERT_EQ(db_pfl_stream_set_legacy_info(dbh, 116, 51, 52, 53), DB_OK);
         db_dbid_t folders[3] = {};
         ASSERT_EQ(db_pfl_stream_get_legacy_info(dbh, 116, &folders[0], &folders[1], &folders[2]), DB_OK);
         EXPECT_EQ(folders[0], 51u);
         EXPECT_EQ(folders[1], 52u);
         EXPECT_EQ(folders[2], 53u);
     }},
    {"414/403 view stream",
     [](db_db_h_t dbh) {
         ASSERT_EQ(db_pfl_view_set_stream(dbh, 117, 12), DB_OK);
         db_dbid_t stream = 0;
         ASSERT_EQ(db_pfl_view_get_stream(dbh, 117, &stream), DB_OK);
         EXPECT_EQ(stream, 12u);
     }},
    {"443/444 view activity",
     [](db_db_h_t dbh) {
         ASSERT_EQ(db_pfl_view_set_activity(dbh, 118, 80), DB_OK);
         db_dbid_t activity = 0;
         ASSERT_EQ(db_pfl_view_get_activity(dbh, 118, &activity), DB_OK);
         EXPECT_EQ(activity, 80u);
     }},
    {"471/472 evil-twin settings",
     [](db_db_h_t dbh) {
         // These settings belong to the VOB as a whole, so set and get take no object id.
         vob_evil_twin_info_t sent{2, 1};
         ASSERT_EQ(db_vob_evil_twin_set_info(dbh, &sent), DB_OK);
         vob_evil_twin_info_t received{};
         ASSERT_EQ(db_vob_evil_twin_get_info(dbh, &received), DB_OK);
         EXPECT_EQ(received.enforcement, 2u);
         EXPECT_EQ(received.case_sensitive, 1);
     }},
    {"387/386 minimum client feature level",
     [](db_db_h_t dbh) {
         ASSERT_EQ(db_vob_set_min_client_fl(dbh, 5), DB_OK);
         int level = 0;
         ASSERT_EQ(db_vob_get_min_client_fl(dbh, &level), DB_OK);
         EXPECT_EQ(level, 5);
     }},
    {"461/463 task link",
     [](db_db_h_t dbh) {
         // sent is a member-wise copy taken before the call, so it keeps the literal's pointer
         // while link is overwritten by the answer and must be freed.
         vob_task_info_t link{1, 0, text("PROJ-12")};
         const vob_task_info_t sent = link;
         ASSERT_EQ(db_obj_tasks_associate(dbh, 119, 0, 1, &link), DB_OK);
         ASSERT_NE(link.text, sent.text) << "the answer replaces the caller's record";
         expect_same(xdr_vob_task_info_t, sent, link);
         EXPECT_EQ(db_obj_free_tasks(dbh, 1, &link), DB_OK);
         db_rcursor_h_t cursor = 0;
         vob_task_info_t tasks[4] = {};
         int count = 0;
         // Listing the tasks of object 119 with room for four returns the one link just made and
         // cursor 0.
         ASSERT_EQ(db_obj_get_tasks(dbh, 119, 1, &cursor, 4, tasks, &count), DB_OK);
         EXPECT_EQ(cursor, 0u);
         ASSERT_EQ(count, 1);
         expect_same(xdr_vob_task_info_t, sent, tasks[0]);
         EXPECT_EQ(db_obj_free_tasks(dbh, count, tasks), DB_OK);
     }},
};

// Combines the session fixture with a RoundTrip parameter.
class ProcessRoundTrip : public SessionTest, public ::testing::WithParamInterface<RoundTrip> {};

// Each case runs inside one write transaction; an ASSERT inside run returns only from the lambda,
// so db_end_trans still runs.
TEST_P(ProcessRoundTrip, ReturnsTheRecordThatWasSet) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    GetParam().run(dbh_);
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);
}

// Test names come from the text of pair before the first space, with each non-digit turned into
// '_': "272/273 legacy trigger type" gives Proc272_273.
INSTANTIATE_TEST_SUITE_P(SetGetPairs, ProcessRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip> &info) {
                             std::string name;
                             // The char is cast to unsigned char before std::isdigit, since a
                             // negative value would be undefined behaviour.
                             for (const char *c = info.param.pair; *c != '\0' && *c != ' '; ++c) {
                                 name += std::isdigit(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return "Proc" + name;
                         });

}  // namespace
}  // namespace dbtest
