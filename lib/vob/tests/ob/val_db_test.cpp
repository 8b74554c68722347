// Attribute values through the database form, against the stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbwirelib/db_procs.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "vob_standin_test.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/val.h"

namespace {

// Opens the VOB handle from the replica's storage path and holds a write transaction. The val
// conversion calls use that transaction and don't start one of their own.
class ValDatabase : public vobtest::VobStandinTest {
protected:
    void SetUp() override {
        vobtest::VobStandinTest::SetUp();
        vob_vob_h_t &kept = keep();
        ASSERT_EQ(map_stg_pname_to_vobh(replica().stg.c_str(), 0, 0, &kept), TBS_ST_OK);
        vobh_ = kept;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token_), TBS_ST_OK);
        control().reset_calls();
    }
    void TearDown() override {
        // Aborting drops everything a test wrote. token_ is null when the test has already ended
        // the transaction itself.
        if (token_ != nullptr) map_db_abort_trans(vobh_, &token_);
        vobtest::VobStandinTest::TearDown();
    }
    // Counts the calls made to one procedure of the database program since SetUp reset the
    // counters.
    std::uint32_t db_calls(u_int procedure) { return control().calls(DB_PROGRAM, procedure); }

    vob_vob_h_t vobh_ = nullptr;
    db_db_h_t token_ = nullptr;
};

// A string is stored as a separate database value that value_handle refers to. The conversion
// there and back makes one call of each counted procedure, and freeing makes one more.
TEST_F(ValDatabase, StringRoundTripsInOneCallEach) {
    vob_value_t stored{};
    stored.vtype = VOB_VTYPE_STRING;
    stored.value.string = const_cast<char *>("a string value");
    db_attr_value_t dbvalue{};
    ASSERT_EQ(val_value_to_dbvalue(vobh_, &stored, &dbvalue), 0);
    EXPECT_NE(dbvalue.value_handle, 0u);
    vob_value_t read{};
    ASSERT_EQ(val_dbvalue_to_value(vobh_, VOB_VTYPE_STRING, &dbvalue, &read), 0);
    int equal = 0;
    EXPECT_EQ(val_eq_value(&stored, &read, &equal), 0);
    EXPECT_EQ(equal, 1);
    EXPECT_EQ(val_free_value(&read), 0);
    EXPECT_EQ(db_calls(117), 1u);
    EXPECT_EQ(db_calls(135), 1u);
    EXPECT_EQ(db_calls(119), 1u);
    EXPECT_EQ(val_free_dbvalue(vobh_, &dbvalue), 0);
    // Freeing the database form also clears its handle to 0.
    EXPECT_EQ(dbvalue.value_handle, 0u);
    EXPECT_EQ(db_calls(118), 1u);
}

TEST_F(ValDatabase, OpaqueAndNumbersRoundTrip) {
    // The bytes include a zero, so the round trip must go by the stored length and not a
    // terminator; memcmp checks all three.
    char bytes[] = {'\x00', '\x7f', '\xff'};
    vob_value_t stored{};
    stored.vtype = VOB_VTYPE_OPAQUE;
    stored.value.opaque.bytes = bytes;
    stored.value.opaque.length = 3;
    db_attr_value_t dbvalue{};
    ASSERT_EQ(val_value_to_dbvalue(vobh_, &stored, &dbvalue), 0);
    vob_value_t read{};
    ASSERT_EQ(val_dbvalue_to_value(vobh_, VOB_VTYPE_OPAQUE, &dbvalue, &read), 0);
    ASSERT_EQ(read.value.opaque.length, 3u);
    EXPECT_EQ(std::memcmp(read.value.opaque.bytes, bytes, 3), 0);
    val_free_value(&read);

    vob_value_t number{};
    number.vtype = VOB_VTYPE_INTEGER;
    number.value.integer = -17;
    ASSERT_EQ(val_value_to_dbvalue(vobh_, &number, &dbvalue), 0);
    // An integer travels inline in the database form, so the conversion sets no value handle, even
    // though dbvalue held the opaque value's handle before.
    EXPECT_EQ(dbvalue.value_handle, 0u);
    ASSERT_EQ(val_dbvalue_to_value(vobh_, VOB_VTYPE_INTEGER, &dbvalue, &read), 0);
    EXPECT_EQ(read.value.integer, -17);
}

TEST_F(ValDatabase, StringWithoutItsZeroIsRefused) {
    db_attr_value_h_t handle = 0;
    // The stored value has length 3, without the terminating zero, so it can't be read back as a C
    // string.
    ASSERT_EQ(db_attr_create_value(token_, "abc", 3, &handle), DB_OK);
    db_attr_value_t dbvalue{};
    dbvalue.value_handle = handle;
    hvtest::Messages messages;
    vob_value_t read{};
    read.vtype = VOB_VTYPE_INTEGER;
    EXPECT_EQ(val_dbvalue_to_value(vobh_, VOB_VTYPE_STRING, &dbvalue, &read), TBS_ST_FAILED);
    // On failure the output value is left as it was: its vtype is still the integer set above.
    EXPECT_EQ(read.vtype, static_cast<vob_vtype_t>(VOB_VTYPE_INTEGER));
    EXPECT_NE(messages.err, "");
}

TEST_F(ValDatabase, NeedsTheCallersTransaction) {
    // Ends the fixture's transaction first. The conversion then fails without making any database
    // call.
    ASSERT_EQ(map_db_end_trans(vobh_, &token_), TBS_ST_OK);
    vob_value_t stored{};
    stored.vtype = VOB_VTYPE_STRING;
    stored.value.string = const_cast<char *>("x");
    db_attr_value_t dbvalue{};
    hvtest::Messages messages;
    EXPECT_NE(val_value_to_dbvalue(vobh_, &stored, &dbvalue), 0);
    EXPECT_EQ(db_calls(117), 0u);
}

}  // namespace
