// Sync status values, the sync window, sleep points, epoch rows and their comparison, job
// identifiers, message lists and the sync log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fkinfo/fkinfo_selector.h"
#include "fkinfo/fkinfo_sync.h"
#include "fkinfo_test_util.h"
#include "hvtest/fresh_home.h"
#include "kssvclib/clock.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"

namespace {

using fkinfo_test::CapturedOutput;
using ::testing::HasSubstr;

// Filling every byte with one value gives distinct ids for distinct fills, which the tables below
// use as replica and VOB keys.
tbs_oid_t oid(unsigned char fill) {
    tbs_oid_t id;
    std::memset(id.bytes, fill, sizeof id.bytes);
    return id;
}

// The VOB fill defaults to 0x22, so all entries share one VOB unless a case asks for another.
fkinfo_selector_t replica(unsigned char replica_fill, unsigned char vob_fill = 0x22) {
    fkinfo_selector_t selector{};
    const tbs_oid_t id = oid(replica_fill);
    const tbs_oid_t vob = oid(vob_fill);
    fkinfo_new_vob_selector(&id, &vob, &selector);
    return selector;
}

fkinfo_epoch_row_entry_t entry(unsigned char replica_fill, fkinfo_epoch_num_t epoch, unsigned char vob_fill = 0x22) {
    fkinfo_epoch_row_entry_t made{};
    made.epoch = epoch;
    made.selector = replica(replica_fill, vob_fill);
    return made;
}

using Table = std::vector<fkinfo_epoch_row_entry_t>;

struct Compared {
    tbs_status_t status;
    int relation;
    // The number of functor calls made during one comparison.
    int calls;
};

struct FunctorState {
    int calls = 0;
    int answer = 0;
    bool saw_missing_match = false;
};

int functor(const fkinfo_epoch_row_entry_t *, const fkinfo_epoch_row_entry_t *entry2, void *argument) {
    auto *state = static_cast<FunctorState *>(argument);
    ++state->calls;
    // A null second entry means that the row of table 1 has no match in table 2.
    state->saw_missing_match = state->saw_missing_match || entry2 == nullptr;
    return state->answer;
}

Compared compare(const Table &a, const Table &b, const fkinfo_selector_t *skipped = nullptr, int answer = 0) {
    FunctorState state;
    state.answer = answer;
    int relation = 0;
    const tbs_status_t status =
        fkinfo_epoch_row_compare(static_cast<int>(a.size()), a.empty() ? nullptr : a.data(), static_cast<int>(b.size()),
                                 b.empty() ? nullptr : b.data(), skipped, functor, &state, &relation);
    return {status, relation, state.calls};
}

TEST(EpochRowCompare, RelationsOfTables) {
    const Table base = {entry(1, 10), entry(2, 20), entry(3, 30)};
    struct Case {
        const char *what;
        Table a;
        Table b;
        int relation;
        int calls;
    } cases[] = {
        {"equal", base, base, FKINFO_EPOCH_ROWS_EQUAL, 0},
        {"one row ahead", {entry(1, 10), entry(2, 21), entry(3, 30)}, base, FKINFO_EPOCH_ROWS_AHEAD, 1},
        {"one row behind", {entry(1, 9), entry(2, 20), entry(3, 30)}, base, FKINFO_EPOCH_ROWS_BEHIND, 0},
        {"ahead and behind", {entry(1, 11), entry(2, 19), entry(3, 30)}, base, FKINFO_EPOCH_ROWS_MIXED, 1},
        {"order does not matter", {entry(3, 30), entry(1, 10), entry(2, 20)}, base, FKINFO_EPOCH_ROWS_EQUAL, 0},
        {"only in table 2, epoch 5", {entry(1, 10)}, {entry(1, 10), entry(4, 5)}, FKINFO_EPOCH_ROWS_BEHIND, 0},
        {"only in table 2, epoch 0", {entry(1, 10)}, {entry(1, 10), entry(4, 0)}, FKINFO_EPOCH_ROWS_EQUAL, 0},
        {"only in table 1", {entry(1, 10), entry(4, 5)}, {entry(1, 10)}, FKINFO_EPOCH_ROWS_AHEAD, 1},
        {"wrapped epoch is ahead", {entry(1, 0x80000005u)}, {entry(1, 0x80000000u)}, FKINFO_EPOCH_ROWS_AHEAD, 1},
        {"other VOB, lower", {entry(1, 99, 0x11)}, base, FKINFO_EPOCH_ROWS_BEHIND, 0},
        {"other VOB, higher", {entry(1, 1, 0x33)}, base, FKINFO_EPOCH_ROWS_AHEAD, 0},
        {"two empty tables", {}, {}, FKINFO_EPOCH_ROWS_EQUAL, 0},
        {"empty table 1", {}, {entry(1, 5)}, FKINFO_EPOCH_ROWS_BEHIND, 0},
        {"empty table 2", {entry(1, 5)}, {}, FKINFO_EPOCH_ROWS_AHEAD, 1},
    };
    for (const Case &c : cases) {
        const Compared result = compare(c.a, c.b);
        EXPECT_EQ(TBS_ST_OK, result.status) << c.what;
        EXPECT_EQ(c.relation, result.relation) << c.what;
        EXPECT_EQ(c.calls, result.calls) << c.what;
    }
}

TEST(EpochRowCompare, SkippedSelectorFunctorAnswerAndBadArguments) {
    const fkinfo_selector_t skipped = replica(2);
    // Replica 2 is skipped on both sides, so 99 against 1 does not count; entry(3, 0) exists only
    // in table 2 with epoch 0 and counts as equal.
    const Compared skip = compare({entry(1, 10), entry(2, 99)}, {entry(1, 10), entry(2, 1), entry(3, 0)}, &skipped);
    EXPECT_EQ(FKINFO_EPOCH_ROWS_EQUAL, skip.relation);
    EXPECT_EQ(0, skip.calls);

    const Compared stopped = compare({entry(1, 11), entry(2, 21)}, {entry(1, 10), entry(2, 20)}, nullptr, 7);
    EXPECT_EQ(7, stopped.status);
    EXPECT_EQ(1, stopped.calls);

    FunctorState state;
    int relation = 0;
    const Table ahead = {entry(5, 1)};
    // Table 2 is empty, so the only row of table 1 reaches the functor with a null match.
    ASSERT_EQ(TBS_ST_OK, fkinfo_epoch_row_compare(1, ahead.data(), 0, nullptr, nullptr, functor, &state, &relation));
    EXPECT_TRUE(state.saw_missing_match);

    // The cases cover a null relation pointer, a null table with a nonzero count, and a negative
    // count.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_epoch_row_compare(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(TBS_ST_INVALID_ARG,
              fkinfo_epoch_row_compare(2, nullptr, 1, ahead.data(), nullptr, nullptr, nullptr, &relation));
    EXPECT_EQ(TBS_ST_INVALID_ARG,
              fkinfo_epoch_row_compare(-1, ahead.data(), 1, ahead.data(), nullptr, nullptr, nullptr, &relation));
}

TEST(EpochRows, CopyFreeAndNullRow) {
    Table entries = {entry(1, 10), entry(2, 20)};
    fkinfo_epoch_row_t row{};
    std::strcpy(row.name, "r");
    row.entry_count = 2;
    row.entries = entries.data();
    row.row_int1 = 5;
    fkinfo_epoch_row_t copy{};
    ASSERT_EQ(TBS_ST_OK, fkinfo_create_new_epoch_row(&row, &copy));
    // The copy owns its own entries, so changing the source afterwards must leave it unchanged.
    EXPECT_NE(row.entries, copy.entries);
    entries[1].epoch = 0;
    EXPECT_EQ(20u, copy.entries[1].epoch);
    EXPECT_STREQ("r", copy.name);
    EXPECT_EQ(5, copy.row_int1);
    ASSERT_EQ(TBS_ST_OK, fkinfo_free_new_epoch_row_entry(&copy));
    // Freeing nulls the entry pointer, so a second free or a stale read shows up as null.
    EXPECT_EQ(nullptr, copy.entries);
    EXPECT_EQ(&copy, fkinfo_make_null_row(&copy));
    EXPECT_STREQ("", copy.name);
    EXPECT_EQ(0, copy.row_int1);
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_create_new_epoch_row(nullptr, &copy));
}

TEST(SyncStatus, ReplicaAndFamilyValues) {
    fkinfo_replica_info_t partners[] = {{replica(1), nullptr, nullptr}, {replica(2), nullptr, nullptr}};
    fkinfo_sync_attempt_data_t attempts[2] = {};
    attempts[0] = {100, FKINFO_SYNC_EXPORT, 0, 0, 0, 1, &partners[0]};
    // The second attempt's direction and counter1 are changed by each case below; its partner list
    // covers both replicas.
    attempts[1] = {200, FKINFO_SYNC_IMPORT, 0, 1, 0, 2, partners};
    fkinfo_replica_sync_status_t status{};
    status.attempt_count = 2;
    status.attempts = attempts;

    struct Case {
        const char *what;
        int last_status;
        int direction;
        int counter1;
        fkinfo_sync_status_value_t value;
    } cases[] = {
        // The second attempt's partner 1 was decided by the first; partner 2 is new there.
        {"new partner with counter1 set", 0, FKINFO_SYNC_IMPORT, 1, FKINFO_SYNC_STATUS_4},
        {"busy is like success", TBS_ST_SERVER_BUSY, FKINFO_SYNC_IMPORT, 1, FKINFO_SYNC_STATUS_4},
        {"counters clear", 0, FKINFO_SYNC_IMPORT, 0, FKINFO_SYNC_STATUS_3},
        {"failed last", TBS_ST_FAILED, FKINFO_SYNC_IMPORT, 1, FKINFO_SYNC_STATUS_2},
        {"bad direction", 0, 3, 1, FKINFO_SYNC_STATUS_2},
    };
    for (const Case &c : cases) {
        status.last_status = c.last_status;
        attempts[1].direction = c.direction;
        attempts[1].counter1 = c.counter1;
        EXPECT_EQ(c.value, fkinfo_compute_replica_sync_status_value(&status)) << c.what;
    }
    status.attempt_count = 0;
    status.last_status = 0;
    // With no attempts and a clean last status the value is STATUS_3.
    EXPECT_EQ(FKINFO_SYNC_STATUS_3, fkinfo_compute_replica_sync_status_value(&status));

    // This captures anything printed for the out-of-range value 9 in the family cases.
    CapturedOutput output;
    fkinfo_replica_sync_status_t replicas[3] = {};
    fkinfo_family_sync_status_t family{0, 3, replicas};
    struct FamilyCase {
        std::vector<int> values;
        fkinfo_sync_status_value_t value;
    } family_cases[] = {
        {{3, 3, 3}, 3}, {{3, 2, 3}, 2}, {{2, 4, 9}, 4}, {{3, 9, 4}, 0},
    };
    for (const FamilyCase &c : family_cases) {
        for (int i = 0; i < 3; ++i) replicas[i].sync_status = c.values[static_cast<std::size_t>(i)];
        EXPECT_EQ(c.value, fkinfo_compute_family_sync_status_value(&family));
    }
    family.replica_count = 0;
    // An empty family gives STATUS_3, the same as a replica with no attempts.
    EXPECT_EQ(FKINFO_SYNC_STATUS_3, fkinfo_compute_family_sync_status_value(&family));
    // Attempts are ordered by time: 100 comes before 200.
    EXPECT_EQ(-1, fkinfo_sync_attempt_data_cmp_by_time(&attempts[0], &attempts[1]));
    EXPECT_EQ(0, fkinfo_sync_attempt_data_cmp_by_time(&attempts[1], &attempts[1]));
}

TEST(SyncWindow, StartsHoursBeforeTheTime) {
    int64_t start = 0;
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_sync_window_to_date_time(0, 1000000, &start));
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_sync_window_to_date_time(-1, 1000000, &start));
    // 600000 hours is 2,160,000,000 seconds, beyond the 2,147,483,647 a signed 32-bit value holds.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_sync_window_to_date_time(600000, 1000000, &start));
    // Its product wraps to a small positive 32-bit number; it must not yield a start.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_sync_window_to_date_time(1200000, 1000000, &start));
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_sync_window_to_date_time(24, 1000000, nullptr));
    ASSERT_EQ(TBS_ST_OK, fkinfo_sync_window_to_date_time(24, 1000000, &start));
    // 24 hours is 86400 seconds back from the given time.
    EXPECT_EQ(1000000 - 86400, start);
    ks_clock_use_fake(2000000);
    // Time 0 stands for the current clock, faked here to 2000000, so the start is one hour, 3600
    // seconds, before it.
    ASSERT_EQ(TBS_ST_OK, fkinfo_sync_window_to_date_time(1, 0, &start));
    ks_clock_use_real();
    EXPECT_EQ(2000000 - 3600, start);
}

TEST(SleepPoints, CopyAndLookUp) {
    int points[] = {0, 3, 0};
    const fkinfo_st_sleep_points_t list{3, points};
    stg_area_t area = stg_create_area(64);
    fkinfo_st_sleep_points_t copy{};
    ASSERT_EQ(TBS_ST_OK, fkinfo_copy_st_sleepers(&list, area, &copy));
    // This changes the source after the copy; the lookup below must still see 3 at index 1.
    points[1] = 0;
    int value = -1;
    EXPECT_EQ(1, fkinfo_st_is_sleep_point(1, &copy, &value));
    EXPECT_EQ(3, value);
    EXPECT_EQ(0, fkinfo_st_is_sleep_point(0, &copy, &value));
    // Index 3 lies past the three points and -1 before them; like a zero entry, both give 0.
    EXPECT_EQ(0, fkinfo_st_is_sleep_point(3, &copy, &value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(0, fkinfo_st_is_sleep_point(-1, &copy, &value));
    const fkinfo_st_sleep_points_t empty{0, nullptr};
    ASSERT_EQ(TBS_ST_OK, fkinfo_copy_st_sleepers(&empty, area, &copy));
    EXPECT_EQ(0u, copy.count);
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_copy_st_sleepers(nullptr, area, &copy));
    stg_delete_area(area);
}

TEST(JobIdentifiers, TextsPairsAndKinds) {
    fkinfo_sync_job_id_pair_t pair{};
    ASSERT_EQ(TBS_ST_OK, fkinfo_str_to_sync_job_id_pair("42", &pair));
    EXPECT_EQ(FKINFO_JOB_ID_LOCAL, pair.id_kind);
    // A decimal text is a local job id; its UUID stays null.
    EXPECT_EQ(42u, pair.local_job_id);
    EXPECT_TRUE(tbs_uuid_eq(&TBS_UUID_NULL, &pair.job_uuid));

    const char *text = "01234567-89ab-cdef-0123-456789abcdef";
    ASSERT_EQ(TBS_ST_OK, fkinfo_str_to_sync_job_id_pair(text, &pair));
    EXPECT_EQ(FKINFO_JOB_ID_UUID, pair.id_kind);
    EXPECT_EQ(0u, pair.local_job_id);
    char back[TBS_ID_STR_SIZE];
    EXPECT_STREQ(text, tbs_uuid_to_str(&pair.job_uuid, back));

    CapturedOutput output;
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_str_to_sync_job_id_pair("x", &pair));
    EXPECT_THAT(output.text(),
                HasSubstr("Warning: Cannot interpret the string \"x\" as a synchronization manager job identifier.  "
                          "Ignoring it.\n"));

    // A negative number names no job; it must not wrap to a large identifier.
    output.clear();
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_str_to_sync_job_id_pair("-5", &pair));
    EXPECT_THAT(output.text(), HasSubstr("Cannot interpret the string \"-5\""));

    fkinfo_sync_job_id_pair_t both{};
    // Giving both a UUID and the local id 9 makes a pair of kind BOTH.
    fkinfo_sync_job_ids_to_id_pair(&pair.job_uuid, 9, &both);
    EXPECT_EQ(FKINFO_JOB_ID_BOTH, both.id_kind);
    fkinfo_sync_job_id_pair_t copy{};
    fkinfo_sync_job_id_pair_copy(&both, &copy);
    EXPECT_EQ(0, std::memcmp(&both, &copy, sizeof both));
    EXPECT_EQ(1, fkinfo_jobuuid_eq(&both.job_uuid, &copy.job_uuid));
    EXPECT_EQ(tbs_uuid_to_hash32(&both.job_uuid), fkinfo_jobuuid_hash(&both.job_uuid));

    char number[FKINFO_JOB_ID_STR_SIZE];
    // 4294967295 is the largest 32-bit value, ten digits, and must fit in FKINFO_JOB_ID_STR_SIZE.
    ASSERT_EQ(TBS_ST_OK, fkinfo_sync_job_id_to_str(4294967295u, number));
    EXPECT_STREQ("4294967295", number);
}

TEST(MessageLists, AddPrintAndHandOver) {
    stg_area_t area = stg_create_area(256);
    fkinfo_msg_list_t list{};
    // Message type 11 and the heap area are both refused before anything is added.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_add_msg_to_list(11, "x", area, &list));
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_add_msg_to_list(0, "x", STG_AREA_HEAP, &list));
    ks_clock_use_fake(1234);
    const char *texts[] = {"first\n", "", nullptr, "fourth\n", "fifth\n"};
    // The empty and null texts are added too; the null one gets length 0.
    for (const char *text : texts) ASSERT_EQ(TBS_ST_OK, fkinfo_add_msg_to_list(IMSG_PLAIN, text, area, &list));
    ks_clock_use_real();
    ASSERT_EQ(5u, list.count);
    EXPECT_EQ(1234, list.msgs[4].time.tv_sec);
    EXPECT_EQ(6u, list.msgs[0].length);
    EXPECT_EQ(0u, list.msgs[2].length);

    CapturedOutput output;
    // With 1 as its argument, the test expects only the fourth and fifth texts to be printed.
    fkinfo_print_msg_list(&list, 1);
    EXPECT_EQ("fourth\nfifth\n", output.text());

    imsg_list_t *messages = imsg_list_create();
    fkinfo_msg_list_to_imsg_list(&list, messages);
    // Three of the five messages pass, with "fourth\n" at index 1.
    ASSERT_EQ(3u, imsg_list_count(messages));
    EXPECT_STREQ("fourth\n", imsg_list_get(messages, 1));
    imsg_list_destroy(messages);
    stg_delete_area(area);
}

class SyncLog : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        // The product home is set under the fresh home, so the configuration and log paths below
        // resolve inside the temporary tree.
        setenv("HELVANE_PRODUCT_HOME", path("product").c_str(), 1);
    }
    void TearDown() override {
        // The variable is removed before the base teardown so that no later test sees a path that
        // is gone.
        unsetenv("HELVANE_PRODUCT_HOME");
        FreshHome::TearDown();
    }
};

TEST_F(SyncLog, SwitchedOnByTheConfigurationFile) {
    // With no configuration file, logging is off.
    EXPECT_EQ(0, fkinfo_do_gm_logging());
    write_file("product/var/shipping/gm_log.conf", "LOG=FALSE\nLOG=TRUE\n");
    EXPECT_EQ(0, fkinfo_do_gm_logging());
    write_file("product/var/shipping/gm_log.conf", "# sync log: LOG=TRUE\n");
    EXPECT_EQ(1, fkinfo_do_gm_logging());
}

TEST_F(SyncLog, AppendsOneEntryPerCall) {
    // The log directory is created first, because the test expects the entry to be written into
    // product/log/gm_log.
    std::filesystem::create_directories(path("product/log"));
    Table packet_entries = {entry(0x71, 5), entry(0x72, 6)};
    fkinfo_epoch_row_t packet_row{};
    packet_row.entry_count = 2;
    packet_row.entries = packet_entries.data();
    fkinfo_epoch_row_t replica_row{};
    ks_clock_use_fake(1000000000);
    // An empty export name prints as "unavailable", and so does the replica row with no entries.
    // The fake time 1000000000 is 2001-09-09T01:46:40Z.
    fkinfo_log_gm_sync_entry(oid(0x22), "tag", oid(0x71), "imp", oid(0x72), "", "pkt_1", packet_row, replica_row,
                             FKINFO_SYNC_EXPORT, nullptr, TBS_ST_OK);
    ks_clock_use_real();
    char family[TBS_ID_STR_SIZE], r1[TBS_ID_STR_SIZE], r2[TBS_ID_STR_SIZE];
    const tbs_oid_t f = oid(0x22), a = oid(0x71), b = oid(0x72);
    tbs_oid_to_str(&f, family);
    tbs_oid_to_str(&a, r1);
    tbs_oid_to_str(&b, r2);
    const std::string expected = std::string("familu_uuid: ") + family + "\nlocal_tag: tag\nimp_rep_uuid: " + r1 +
                                 "\nimp_name: imp\nexp_rep_uuid: " + r2 +
                                 "\nexp_name: unavailable\ntimestamp: 2001-09-09T01:46:40Z\npkt_name: pkt_1"
                                 "\npkt_epoch_row: \n" +
                                 r1 + "=5\n" + r2 + "=6\nrep_epoch_row: unavailable\ndirection: export\nerror: " +
                                 tbs_strerror(TBS_ST_OK) + "\n*****\n\n";
    EXPECT_EQ(expected, read_file("product/log/gm_log"));

    fkinfo_log_gm_sync_entry(oid(0x22), "tag", oid(0x71), "imp", oid(0x72), "exp", "pkt_2", packet_row, replica_row,
                             FKINFO_SYNC_IMPORT, "it broke", TBS_ST_FAILED);
    const std::string log = read_file("product/log/gm_log");
    // The second call appends: the first entry stays at offset 0, and its given message replaces
    // the status text.
    EXPECT_EQ(0u, log.find(expected));
    EXPECT_THAT(log.substr(expected.size()), HasSubstr("\ndirection: import\nerror: it broke\n*****\n\n"));
}

TEST(Reposition, FlushesAndSeeks) {
    FILE *file = std::tmpfile();
    std::fputs("abcdef", file);
    // Position 2 is the third byte, so the next read returns 'c'.
    ASSERT_EQ(TBS_ST_OK, fkinfo_fflush_and_reposition(file, 2));
    EXPECT_EQ('c', std::fgetc(file));
    // -1 leaves the position where reading stopped, after 'c', so the next byte is 'd'.
    ASSERT_EQ(TBS_ST_OK, fkinfo_fflush_and_reposition(file, -1));
    EXPECT_EQ('d', std::fgetc(file));
    // A null file is accepted and returns OK.
    EXPECT_EQ(TBS_ST_OK, fkinfo_fflush_and_reposition(nullptr, 0));
    std::fclose(file);
}

}  // namespace
