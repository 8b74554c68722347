// Health files, setting values and environment-variable lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fkinfo/fkinfo_health.h"
#include "fkinfo/fkinfo_selector.h"
#include "fkinfo/fkinfo_xdr.h"
#include "fkinfo_test_util.h"

namespace {

using fkinfo_test::Bytes;
using fkinfo_test::CapturedOutput;
using fkinfo_test::encode_bytes;
using ::testing::HasSubstr;

// A family's epoch and sync status with `replicas` replicas, in vectors the object owns.
struct Family {
    // Its replicas point into epoch_replicas, and each replica's two arrays point into a row of
    // values and epochs.
    fkinfo_family_epoch_status_t epoch{};
    fkinfo_family_sync_status_t sync{};
    std::vector<fkinfo_replica_epoch_status_t> epoch_replicas;
    // values[i][j] = 1000 * i + j and epochs[i][j] = 10 * i + j; replica 2's third entry is thus
    // 2002 with epoch 22.
    std::vector<std::vector<int64_t>> values;
    std::vector<std::vector<fkinfo_epoch_num_t>> epochs;
    std::vector<fkinfo_replica_sync_status_t> sync_replicas;

    // Replica i is named replica_i on host i with id fill 0x30 + i in VOB 0x22; both records get
    // the same time, and the tests expect such a family of more than one replica to be written
    // without refusal.
    explicit Family(int replicas, int64_t time = 1700000000) {
        values.resize(static_cast<std::size_t>(replicas));
        epochs.resize(static_cast<std::size_t>(replicas));
        for (int i = 0; i < replicas; ++i) {
            const auto index = static_cast<std::size_t>(i);
            fkinfo_replica_epoch_status_t replica{};
            std::snprintf(replica.name, sizeof replica.name, "replica_%d", i);
            std::snprintf(replica.host, sizeof replica.host, "host%d", i);
            tbs_oid_t vob, id;
            std::memset(vob.bytes, 0x22, sizeof vob.bytes);
            std::memset(id.bytes, 0x30 + i, sizeof id.bytes);
            fkinfo_new_vob_selector(&id, &vob, &replica.selector);
            for (int j = 0; j < replicas; ++j) {
                values[index].push_back(1000 * i + j);
                epochs[index].push_back(static_cast<fkinfo_epoch_num_t>(10 * i + j));
            }
            // Each replica holds one epoch per replica of the family; a replica with a different
            // count is one of the refused cases.
            replica.epoch_count = replicas;
            replica.epoch_values = values[index].data();
            replica.epochs = epochs[index].data();
            replica.epoch_int = i;
            epoch_replicas.push_back(replica);

            fkinfo_replica_sync_status_t sync_replica{};
            std::snprintf(sync_replica.name, sizeof sync_replica.name, "replica_%d", i);
            sync_replica.selector = replica.selector;
            sync_replica.last_status = 0;
            // The same last status and sync status for every replica.
            sync_replica.sync_status = 3;
            sync_replicas.push_back(sync_replica);
        }
        epoch.time = time;
        epoch.replica_count = replicas;
        // Pointers are taken after the loop, when the vectors no longer grow.
        epoch.replicas = epoch_replicas.data();
        sync.time = time;
        sync.replica_count = replicas;
        sync.replicas = sync_replicas.data();
    }
};

// Encodes the epoch status and then, when sync is given, the sync status; used both to compare
// records by their bytes and to build files by hand.
Bytes encoded(fkinfo_family_epoch_status_t *epoch, fkinfo_family_sync_status_t *sync) {
    Bytes bytes;
    encode_bytes(
        [&](XDR *xdrs) {
            return bool_t{xdr_fkinfo_family_epoch_status_t(xdrs, epoch, 0) &&
                          (sync == nullptr || xdr_fkinfo_family_sync_status_t(xdrs, sync, 0))};
        },
        &bytes);
    return bytes;
}

// A temporary file holding bytes, rewound so it can be read from the start.
FILE *file_with(const Bytes &bytes) {
    FILE *file = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

TEST(HealthFile, RoundTripAndEpochOnlyRead) {
    Family family(3);
    FILE *file = std::tmpfile();
    // The sync status comes first in the arguments, the epoch status second.
    ASSERT_EQ(TBS_ST_OK, fkinfo_write_health_file(&family.sync, &family.epoch, file));
    std::rewind(file);
    fkinfo_family_sync_status_t sync{};
    fkinfo_family_epoch_status_t epoch{};
    // The final 0 asks for both records; comparing their encodings checks every field at once.
    ASSERT_EQ(TBS_ST_OK, fkinfo_read_health_file(&sync, &epoch, file, 0));
    EXPECT_EQ(encoded(&family.epoch, &family.sync), encoded(&epoch, &sync));
    fkinfo_free_family_sync_status_from_file(&sync);
    fkinfo_free_family_epoch_status_from_file(&epoch);

    std::rewind(file);
    // Stale values placed before the epoch-only read, which is expected to clear them.
    sync.time = 5;
    sync.replica_count = 9;
    // With 1 only the epoch status is read, and the sync status is zeroed, pointer included.
    ASSERT_EQ(TBS_ST_OK, fkinfo_read_health_file(&sync, &epoch, file, 1));
    EXPECT_EQ(encoded(&family.epoch, nullptr), encoded(&epoch, nullptr));
    EXPECT_EQ(0, sync.time);
    EXPECT_EQ(0, sync.replica_count);
    EXPECT_EQ(nullptr, sync.replicas);
    fkinfo_free_family_epoch_status_from_file(&epoch);
    std::fclose(file);
}

TEST(HealthFile, RecordsThatDisagreeAreRefused) {
    // One replica, differing times, a replica with a short epoch list and a sync record with fewer
    // replicas: each is expected to be refused.
    Family one(1);
    Family times(2);
    times.sync.time += 1;
    Family counts(3);
    counts.epoch_replicas[1].epoch_count = 2;
    Family fewer(3);
    fewer.sync.replica_count = 2;
    for (Family *family : {&one, &times, &counts, &fewer}) {
        FILE *file = std::tmpfile();
        EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_write_health_file(&family->sync, &family->epoch, file));
        // Position 0 shows that nothing reached the file before the refusal.
        EXPECT_EQ(0, std::ftell(file));
        std::fclose(file);
    }
    // A null sync record is refused.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_write_health_file(nullptr, &times.epoch, stdout));

    // A file written elsewhere with differing times: refused, the records stay with the caller.
    FILE *file = file_with(encoded(&times.epoch, &times.sync));
    fkinfo_family_sync_status_t sync{};
    fkinfo_family_epoch_status_t epoch{};
    // The read refuses records whose times differ but leaves what it decoded with the caller, who
    // frees it below.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_read_health_file(&sync, &epoch, file, 0));
    EXPECT_EQ(2, epoch.replica_count);
    fkinfo_free_family_sync_status_from_file(&sync);
    fkinfo_free_family_epoch_status_from_file(&epoch);
    std::fclose(file);
}

TEST(HealthFile, TruncatedFileFailsWithNothingLeft) {
    Family family(2);
    Bytes bytes = encoded(&family.epoch, &family.sync);
    // Cuts at 0, at 10 and four bytes short of the end; each read fails and leaves no replica
    // arrays behind.
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, bytes.size() - 4}) {
        FILE *file = file_with(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        fkinfo_family_sync_status_t sync{};
        fkinfo_family_epoch_status_t epoch{};
        EXPECT_EQ(TBS_ST_FAILED, fkinfo_read_health_file(&sync, &epoch, file, 0)) << cut;
        EXPECT_EQ(nullptr, epoch.replicas);
        EXPECT_EQ(nullptr, sync.replicas);
        std::fclose(file);
    }
}

TEST(Settings, ValuesTypesAndEquality) {
    fkinfo_setting_val_t a{}, b{};
    ASSERT_EQ(TBS_ST_OK, fkinfo_setting_set_int_value(7, &a));
    ASSERT_EQ(TBS_ST_OK, fkinfo_setting_set_int_value(7, &b));
    // Two int settings of the same value compare equal, returning 1.
    EXPECT_EQ(1, fkinfo_setting_eq(&a, &b));
    int value = 0;
    EXPECT_EQ(TBS_ST_OK, fkinfo_setting_get_int_value(&a, &value));
    EXPECT_EQ(7, value);
    EXPECT_EQ(FKINFO_SETTING_INT, fkinfo_setting_get_type(&a));

    stg_area_t area = stg_create_area(256);
    char empty1[] = "";
    char empty2[] = "";
    // Two empty strings set with STG_AREA_NULL compare unequal, while a setting compares equal
    // with itself, and a string setting gives no int value.
    ASSERT_EQ(TBS_ST_OK, fkinfo_setting_set_str_value(empty1, STG_AREA_NULL, &a));
    ASSERT_EQ(TBS_ST_OK, fkinfo_setting_set_str_value(empty2, STG_AREA_NULL, &b));
    EXPECT_EQ(0, fkinfo_setting_eq(&a, &b));
    EXPECT_EQ(1, fkinfo_setting_eq(&a, &a));
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_setting_get_int_value(&a, &value));

    char text[] = "value";
    // With an area the text is copied there: the stored pointer differs from text, and changing
    // text afterwards still reads back "value".
    ASSERT_EQ(TBS_ST_OK, fkinfo_setting_set_str_value(text, area, &a));
    EXPECT_NE(text, a.value.string_value);
    text[0] = 'V';
    char *copy = nullptr;
    ASSERT_EQ(TBS_ST_OK, fkinfo_setting_get_str_value(&a, area, &copy));
    EXPECT_STREQ("value", copy);
    // A separate "value" matches the copy, so equality compares the text.
    ASSERT_EQ(TBS_ST_OK, fkinfo_setting_set_str_value("value", STG_AREA_NULL, &b));
    EXPECT_EQ(1, fkinfo_setting_eq(&a, &b));
    // An unknown type 3 reads back as type 0 and makes the two settings unequal.
    b.type = 3;
    EXPECT_EQ(0, fkinfo_setting_get_type(&b));
    EXPECT_EQ(0, fkinfo_setting_eq(&a, &b));
    stg_delete_area(area);
}

TEST(EnvironmentList, GeneratedFromTheAllowedVariableAndVerified) {
    stg_area_t area = stg_create_area(256);
    u_int count = 9;
    fkinfo_nvpair_t *list = nullptr;
    // An unset and an empty variable both give an empty list; count starts at 9 to show the call
    // overwrites it.
    for (const char *value : {static_cast<const char *>(nullptr), ""}) {
        if (value == nullptr) {
            unsetenv(FKINFO_ENV_PRINT_WIN32_STATUS);
        } else {
            setenv(FKINFO_ENV_PRINT_WIN32_STATUS, value, 1);
        }
        ASSERT_EQ(TBS_ST_OK, fkinfo_generate_env_list(area, &count, &list));
        EXPECT_EQ(0u, count);
    }
    // Set to "1", the variable becomes the list's single name-value pair.
    setenv(FKINFO_ENV_PRINT_WIN32_STATUS, "1", 1);
    ASSERT_EQ(TBS_ST_OK, fkinfo_generate_env_list(area, &count, &list));
    ASSERT_EQ(1u, count);
    EXPECT_STREQ(FKINFO_ENV_PRINT_WIN32_STATUS, list[0].name);
    EXPECT_STREQ("1", list[0].value);
    unsetenv(FKINFO_ENV_PRINT_WIN32_STATUS);
    // Verification still accepts the list after the variable has been unset.
    EXPECT_EQ(1, fkinfo_verify_env_list(count, list));
    // The heap area is refused.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_generate_env_list(STG_AREA_HEAP, &count, &list));

    CapturedOutput output;
    char foo[] = "FOO";
    char bar[] = "bar";
    // A list with one allowed and one unknown name is refused, and the message names the unknown
    // one.
    const fkinfo_nvpair_t other[] = {list[0], {foo, bar}};
    EXPECT_EQ(0, fkinfo_verify_env_list(2, other));
    EXPECT_THAT(output.text(), HasSubstr("env variable FOO not allowed"));
    // A count of 0 with a null list is accepted, a count of 1 with a null list refused.
    EXPECT_EQ(1, fkinfo_verify_env_list(0, nullptr));
    EXPECT_EQ(0, fkinfo_verify_env_list(1, nullptr));
    stg_delete_area(area);
}

}  // namespace
