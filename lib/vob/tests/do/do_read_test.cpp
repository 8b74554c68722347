// Derived-object reads: the name arrays and who releases them, the has-data flag of unshared
// and shared derived objects, config records by derived object, and containers in bulk.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "do/do_fixture.h"
#include "hvtest/messages.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/map_db.h"

namespace {

using DoReads = vobtest::DoTest;

// Checks the read calls on derived objects: name outputs and who frees them, the has-data flag and
// what it needs, config records looked up by oid in batches, and container lookups in bulk.
// Objects come from the DoTest fixture's cataloged_do and shared_do. Where the number of calls
// matters, db_calls counts them by procedure number. Each test ends by checking that no
// transaction is left open, including after a call that failed.
constexpr u_int kCrLookupByDos = 336;

TEST_F(DoReads, NameOutputsComeTogetherAndTheAreaDecidesWhoReleasesThem) {
    tbs_dbid_t dir = 0;
    tbs_dbid_t other = 0;
    directory(&dir);
    directory(&other);
    // Two names in two directories, one of them with a backslash, so the check can tell whether
    // the order and the exact text are kept.
    const tbs_dbid_t object = vobtest::cataloged_do(vobh_, {{dir, "a.o"}, {other, "sub\\b.o"}});

    tbs_dbid_t *dirs = nullptr;
    char **names = nullptr;
    int count = 0;
    struct Case {
        const char *name;
        tbs_dbid_t **dirs;
        char ***names;
        int *count;
    };
    // Each case asks for only some of the three name outputs, which must come together. Each must
    // fail with an error message and leave no transaction open.
    const Case broken[] = {
        {"count alone", nullptr, nullptr, &count},
        {"directories alone", &dirs, nullptr, nullptr},
        {"no count", &dirs, &names, nullptr},
    };
    // Both trace levels are run, so the path that traces and the path that does not are each shown
    // to fail.
    for (const int trace_level : {0, 1}) {
        for (const Case &c : broken) {
            SCOPED_TRACE(std::string(c.name) + ", trace level " + std::to_string(trace_level));
            hvtest::Messages messages;
            imsg_set_trace("vob/do", trace_level);
            EXPECT_EQ(do_get_info(vobh_, object, STG_AREA_HEAP, c.dirs, c.names, c.count, nullptr, nullptr, nullptr,
                                  nullptr, nullptr),
                      TBS_ST_FAILED);
            imsg_set_trace("vob/do", 0);
            EXPECT_NE(messages.err, "");
            EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        }
    }
    // Asking for no outputs at all is not the same as asking for part of the name outputs, and it
    // succeeds.
    EXPECT_EQ(do_get_info(vobh_, object, STG_AREA_HEAP, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr),
              TBS_ST_OK)
        << "no outputs at all";

    using Pairs = std::vector<std::pair<tbs_dbid_t, std::string>>;
    const Pairs expected = {{dir, "a.o"}, {other, "sub\\b.o"}};
    // Pairs the directory and name arrays by index, up to count, for one comparison.
    const auto pairs = [](const tbs_dbid_t *d, char **n, int c) {
        Pairs found;
        for (int i = 0; i < c; ++i) found.emplace_back(d[i], n[i]);
        return found;
    };
    ASSERT_EQ(do_get_names(vobh_, object, STG_AREA_HEAP, &dirs, &names, &count), TBS_ST_OK);
    EXPECT_EQ(pairs(dirs, names, count), expected);
    // With STG_AREA_HEAP the arrays belong to the caller, who frees them with do_free_name_info.
    EXPECT_EQ(do_free_name_info(vobh_, dirs, names, count), TBS_ST_OK) << "the reply arrays are the caller's";

    stg_area_t area = stg_create_area(256);
    ASSERT_NE(area, STG_AREA_NULL);
    // The pointers are cleared, so the check below can only see arrays this call wrote.
    dirs = nullptr;
    names = nullptr;
    ASSERT_EQ(do_get_names(vobh_, object, area, &dirs, &names, &count), TBS_ST_OK);
    EXPECT_EQ(pairs(dirs, names, count), expected) << "copies that live in the area";
    // Arrays taken from an area are freed by deleting the area, not by do_free_name_info.
    stg_delete_area(area);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(DoReads, HasDataOfAnUnsharedObjectNeedsAReferenceAndNoTransactionOfTheCaller) {
    const tbs_dbid_t unshared = vobtest::cataloged_do(vobh_, {});
    const tbs_oid_t oid = oid_of(unshared);
    const auto has_data = [&](tbs_dbid_t object) {
        // The flag starts at 7, so a result of 0 or 1 shows that the call wrote it.
        tbs_boolean_t flag = 7;
        EXPECT_EQ(do_get_info(vobh_, object, STG_AREA_NULL, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &flag, nullptr),
                  TBS_ST_OK);
        return flag;
    };
    EXPECT_EQ(has_data(unshared), 0) << "no view references it";
    tbs_fstat_db_t fstat{};
    fstat.size = 99;
    tbs_boolean_t flag = 7;
    ASSERT_EQ(do_oid_get_fstat_if_data(vobh_, &oid, &flag, &fstat), TBS_ST_OK);
    EXPECT_EQ(flag, 0);
    // Without data the call reports 0 and does not touch the status it was handed, so the 99
    // survives.
    EXPECT_EQ(fstat.size, 99u) << "no data: the status is left alone";

    const tbs_uuid_t view = new_uuid();
    ASSERT_EQ(do_oid_update_ref(vobh_, &oid, &view, 1), TBS_ST_OK);
    EXPECT_EQ(has_data(unshared), 1);
    ASSERT_EQ(do_oid_get_fstat_if_data(vobh_, &oid, &flag, &fstat), TBS_ST_OK);
    EXPECT_EQ(flag, 1);
    // Once a view references the object, the flag is 1 and the status is filled from the object's
    // recorded fstat.
    EXPECT_EQ(fstat.mtime.tv_sec, 0x6543210f);

    std::string file;
    const tbs_dbid_t shared = shared_do({}, &file);
    EXPECT_EQ(has_data(shared), 1) << "a shared object with a container";

    // The count of an unshared object lives in the other area: the caller's transaction is
    // refused instead of being ended under it.
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        tbs_boolean_t refused = 7;
        EXPECT_EQ(do_get_info(vobh_, unshared, STG_AREA_NULL, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &refused, nullptr),
                  TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("while transaction in progress"), std::string::npos) << messages.err;
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 1) << "the caller's transaction stays";
    // Inside the caller's transaction, a shared object still gives its flag, and the unshared
    // object can still give its oid; only the unshared has-data read is refused.
    EXPECT_EQ(has_data(shared), 1) << "a shared object needs no other area";
    tbs_oid_t read{};
    EXPECT_EQ(do_get_info(vobh_, unshared, STG_AREA_NULL, nullptr, nullptr, nullptr, &read, nullptr, nullptr, nullptr,
                          nullptr),
              TBS_ST_OK);
    EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(DoReads, ConfigRecordsOfDerivedObjectsComeFiftyOidsACall) {
    const tbs_dbid_t with_record = vobtest::cataloged_do(vobh_, {});
    const tbs_dbid_t without = vobtest::cataloged_do(vobh_, {});
    // 120 oids against a limit of 50 per call. Only oids[0] belongs to a cataloged object; the
    // rest are fresh.
    std::vector<tbs_oid_t> oids(120);
    for (tbs_oid_t &oid : oids) oid = new_oid();
    oids[0] = oid_of(with_record);
    char bytes[] = "made by cc";
    const tbs_cr_compressed_t content{1, sizeof bytes - 1, bytes};
    tbs_dbid_t record = 0;
    ASSERT_EQ(cr_create(vobh_, nullptr, nullptr, nullptr, &content, &oids[0], 1, nullptr, 0, 0, 0, nullptr, 0,
                        &record),
              TBS_ST_OK);
    tbs_dbid_t late = 0;
    // A config record is also made for oids[119], a fresh oid with no object, so the last batch of
    // 20 has a hit too.
    ASSERT_EQ(cr_create(vobh_, nullptr, nullptr, nullptr, &content, &oids[119], 1, nullptr, 0, 0, 0, nullptr, 0,
                        &late),
              TBS_ST_OK);

    std::vector<const tbs_oid_t *> pointers;
    for (const tbs_oid_t &oid : oids) pointers.push_back(&oid);
    // Every slot starts at 77, so the checks show that each one was written, with 0 meaning no
    // record.
    std::vector<tbs_dbid_t> records(oids.size(), 77);
    int done = -1;
    control().reset_calls();
    ASSERT_EQ(do_oid_get_crhs(vobh_, 120, pointers.data(), records.data(), &done), TBS_ST_OK);
    EXPECT_EQ(done, 120);
    EXPECT_EQ(db_calls(kCrLookupByDos), 3u) << "50, 50 and 20";
    EXPECT_EQ(records[0], record);
    EXPECT_EQ(records[119], late);
    EXPECT_EQ(std::set<tbs_dbid_t>(records.begin() + 1, records.begin() + 119), std::set<tbs_dbid_t>{0});

    // view starts at 9, so the check shows do_get_cr writes it, as 0 here.
    tbs_dbid_t view = 9;
    tbs_cr_compressed_t *read = nullptr;
    ASSERT_EQ(do_get_cr(vobh_, with_record, &view, &read), TBS_ST_OK);
    EXPECT_EQ(view, 0u);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read->bytes, read->length), "made by cc");
    // The returned record is released through cr_free_cr.
    EXPECT_EQ(cr_free_cr(vobh_, read), TBS_ST_OK);
    hvtest::Messages quiet;
    const tbs_oid_t none = oid_of(without);
    // With a null record output, an object without a record still returns NOT_FOUND, whether
    // looked up by oid or by dbid.
    EXPECT_EQ(do_oid_get_cr(vobh_, &none, &view, nullptr), TBS_ST_NOT_FOUND);
    EXPECT_EQ(do_get_cr(vobh_, without, &view, nullptr), TBS_ST_NOT_FOUND);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(DoReads, ContainersInBulkAnswerOnlyTheDerivedObjectsAndFitTheBuffer) {
    std::string file;
    const tbs_dbid_t shared = shared_do({}, &file);
    // The fresh oid names no object, so only the shared object at index 1 is answered.
    const tbs_oid_t oids[] = {new_oid(), oid_of(shared)};
    vob_do_container_info_t infos[2] = {};
    char text[64] = "";
    int count = -1;
    ASSERT_EQ(do_oids_get_containers(vobh_, oids, 2, infos, sizeof text, text, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    // oid_index is the position in the input array, not the position in the output.
    EXPECT_EQ(infos[0].oid_index, 1u);
    EXPECT_GT(infos[0].length, 0u);
    hvtest::Messages messages;
    char none[1] = "";
    // A text buffer of size 0 cannot hold the container's text, so the call fails and reports a
    // count of 0.
    EXPECT_NE(do_oids_get_containers(vobh_, oids, 2, infos, 0, none, &count), TBS_ST_OK) << "texts that do not fit";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
