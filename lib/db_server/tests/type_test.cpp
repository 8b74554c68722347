// Types, attribute types and values, attributes of objects, symbolic links and cursors
// through the stand-in.
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db_session_fixture.h"

namespace {

using dbtest::DbSessionTest;

// Helpers on DbSessionTest's session for making, reading and freeing attribute value handles. The
// round-trip cases use them through the fixture reference they receive.
class TypeFamily : public DbSessionTest {
public:
    // A value handle holding bytes; 0 on failure.
    db_attr_value_h_t create(const char *bytes, int length) {
        db_attr_value_h_t handle = 0;
        // On failure the handle stays 0 and the EXPECT records the failure; callers carry on with
        // 0.
        EXPECT_EQ(db_attr_create_value(dbh_, bytes, length, &handle), DB_OK);
        return handle;
    }
    // The bytes behind a handle, read whole as the library reads them.
    std::string bytes_of(db_attr_value_h_t handle) {
        int size = -1;
        EXPECT_EQ(db_attr_get_value_size(dbh_, handle, &size), DB_OK);
        // One byte more than the value, filled with 'x', and the read asks for size + 1 bytes from
        // offset 0. The count check then proves the reply stops at the value's end. If the size
        // read failed, size is -1 and the buffer wraps to 0 entries.
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1, 'x');
        int count = -1;
        EXPECT_EQ(db_attr_next_bytes(dbh_, handle, 0, size + 1, buffer.data(), &count), DB_OK);
        EXPECT_EQ(count, size);
        // max keeps a count left at -1 by a failed read from becoming a huge length.
        return std::string(buffer.data(), static_cast<std::size_t>(std::max(count, 0)));
    }
    // Reads a value's bytes and frees its handle, so a value read back through get_attr leaves no
    // handle behind at the server.
    std::string string_of(const db_attr_value_t &value) {
        std::string bytes = bytes_of(value.value_handle);
        EXPECT_EQ(db_attr_free_value(dbh_, value.value_handle), DB_OK);
        return bytes;
    }
};

// A case label naming the procedure pair, and a body that takes the fixture for its handle helpers
// and the session handle.
struct RoundTrip {
    const char *pair;
    std::function<void(TypeFamily &, db_db_h_t)> run;
};

// An integer value record: only int_value is set and value_handle stays 0. The integer round trips
// expect that 0 back.
db_attr_value_t integer(int value) {
    db_attr_value_t record{};
    record.int_value = value;
    return record;
}

TEST_F(TypeFamily, SetGetPairsReturnEqualRecords) {
    const std::vector<RoundTrip> cases = {
        {"103/105 element type", [](TypeFamily &, db_db_h_t dbh) {
             // Type 50 is stored with occurs 0, the file-element mtype and manager name
             // "text_file". occurs is preset to 9 so the read must overwrite it.
             ASSERT_EQ(db_type_set_info(dbh, 50, 0, VOB_MTYPE_FILE_ELEM, "text_file"), DB_OK);
             vob_occurs_t occurs = 9;
             vob_mtype_t mtype = 0;
             char manager[16] = "";
             ASSERT_EQ(db_type_get_info(dbh, 50, &occurs, &mtype, sizeof manager, manager), DB_OK);
             EXPECT_EQ(occurs, 0u);
             EXPECT_EQ(mtype, static_cast<vob_mtype_t>(VOB_MTYPE_FILE_ELEM));
             EXPECT_STREQ(manager, "text_file");
             char small[4] = "";
             // "text_file" needs 10 bytes with its NUL and the buffer has 4, so the read is
             // DB_NAME_TOO_LONG.
             EXPECT_EQ(db_type_get_info(dbh, 50, nullptr, nullptr, sizeof small, small), DB_NAME_TOO_LONG);
         }},
        {"106/107 supertypes", [](TypeFamily &, db_db_h_t dbh) {
             const db_dbid_t supertype = 51;
             ASSERT_EQ(db_type_set_supertypes(dbh, 50, &supertype, 1), DB_OK);
             db_rcursor_h_t cursor = 0;
             db_dbid_t read[4] = {};
             int count = -1;
             // One supertype fits in a batch of 4, so the first call finishes the listing and
             // hands back cursor 0.
             ASSERT_EQ(db_type_next_supertypes(dbh, 50, &cursor, 4, read, &count), DB_OK);
             ASSERT_EQ(count, 1);
             EXPECT_EQ(read[0], 51u);
             EXPECT_EQ(cursor, 0u);
             const db_dbid_t none = 0;
             ASSERT_EQ(db_type_set_supertypes(dbh, 50, &none, 1), DB_OK);
             // cursor is 0 again after the finished read, so this call starts a new listing.
             ASSERT_EQ(db_type_next_supertypes(dbh, 50, &cursor, 4, read, &count), DB_OK);
             EXPECT_EQ(count, 0) << "one entry of 0 clears the supertype";
         }},
        {"108/110/136 attached attribute types", [](TypeFamily &, db_db_h_t dbh) {
             // 60 and 61 are attached and 60 dropped again, so type 50 lists 61 alone. The reverse
             // listing from 61 gives 50, starting from the 0 cursor of the finished first read.
             ASSERT_EQ(db_type_add_attr_type(dbh, 50, 60), DB_OK);
             ASSERT_EQ(db_type_add_attr_type(dbh, 50, 61), DB_OK);
             ASSERT_EQ(db_type_drop_attr_type(dbh, 50, 60), DB_OK);
             db_rcursor_h_t cursor = 0;
             db_dbid_t read[4] = {};
             int count = -1;
             ASSERT_EQ(db_type_next_attr_types(dbh, 50, &cursor, 4, read, &count), DB_OK);
             ASSERT_EQ(count, 1);
             EXPECT_EQ(read[0], 61u);
             ASSERT_EQ(db_attr_type_next_types(dbh, 61, &cursor, 4, read, &count), DB_OK);
             ASSERT_EQ(count, 1);
             EXPECT_EQ(read[0], 50u);
         }},
        {"115/116 attribute type", [](TypeFamily &, db_db_h_t dbh) {
             // Attribute type 60 becomes an integer type with no limits. kind and has_default are
             // preset to the opposite answers, ENUM and 1, so the read must overwrite them with
             // ANY and 0.
             ASSERT_EQ(db_attr_type_set_info(dbh, 60, VOB_VTYPE_INTEGER, 0), DB_OK);
             vob_vtype_t vtype = 0;
             db_valid_kind_t kind = DB_VALID_ENUM;
             tbs_boolean_t has_default = 1;
             ASSERT_EQ(db_attr_type_get_info(dbh, 60, &vtype, &kind, &has_default, nullptr), DB_OK);
             EXPECT_EQ(vtype, static_cast<vob_vtype_t>(VOB_VTYPE_INTEGER));
             EXPECT_EQ(kind, DB_VALID_ANY);
             EXPECT_EQ(has_default, 0);
         }},
        {"120/121 default", [](TypeFamily &, db_db_h_t dbh) {
             // The default 42 comes back with no value handle. Setting it turns has_default on,
             // and after the delete the default read is DB_NOT_FOUND.
             const db_attr_value_t written = integer(42);
             ASSERT_EQ(db_attr_type_set_default(dbh, 60, &written), DB_OK);
             db_attr_value_t read{};
             ASSERT_EQ(db_attr_type_get_default(dbh, 60, &read), DB_OK);
             EXPECT_EQ(read.int_value, 42);
             EXPECT_EQ(read.value_handle, 0u);
             tbs_boolean_t has_default = 0;
             ASSERT_EQ(db_attr_type_get_info(dbh, 60, nullptr, nullptr, &has_default, nullptr), DB_OK);
             EXPECT_EQ(has_default, 1);
             ASSERT_EQ(db_attr_type_delete_default(dbh, 60), DB_OK);
             EXPECT_EQ(db_attr_type_get_default(dbh, 60, &read), DB_NOT_FOUND);
         }},
        {"126/127 bounds, upper only", [](TypeFamily &, db_db_h_t dbh) {
             const db_attr_value_t upper = integer(10);
             // Only an inclusive upper bound of 10, with no lower value. The presets are kinds the
             // answer must replace, and with bounds set the type's kind reads DB_VALID_BOUNDS. The
             // bounds are deleted before the enumeration case uses the same type.
             ASSERT_EQ(db_attr_type_set_bounds(dbh, 60, DB_BOUND_NONE, nullptr, DB_BOUND_INCLUSIVE, &upper), DB_OK);
             db_bound_kind_t lower_kind = DB_BOUND_EXCLUSIVE;
             db_bound_kind_t upper_kind = DB_BOUND_NONE;
             db_attr_value_t read_upper{};
             ASSERT_EQ(db_attr_type_get_bounds(dbh, 60, &lower_kind, nullptr, &upper_kind, &read_upper), DB_OK);
             EXPECT_EQ(lower_kind, DB_BOUND_NONE);
             EXPECT_EQ(upper_kind, DB_BOUND_INCLUSIVE);
             EXPECT_EQ(read_upper.int_value, 10);
             db_valid_kind_t kind = DB_VALID_ANY;
             ASSERT_EQ(db_attr_type_get_info(dbh, 60, nullptr, &kind, nullptr, nullptr), DB_OK);
             EXPECT_EQ(kind, DB_VALID_BOUNDS);
             ASSERT_EQ(db_attr_type_delete_bounds(dbh, 60), DB_OK);
         }},
        {"123/124 enumeration", [](TypeFamily &, db_db_h_t dbh) {
             const db_attr_value_t values[3] = {integer(1), integer(2), integer(3)};
             // Three allowed values make the kind DB_VALID_ENUM. A batch of 8 returns all three in
             // the order written, so the third is 3.
             ASSERT_EQ(db_attr_type_set_enum(dbh, 60, values, 3), DB_OK);
             db_valid_kind_t kind = DB_VALID_ANY;
             ASSERT_EQ(db_attr_type_get_info(dbh, 60, nullptr, &kind, nullptr, nullptr), DB_OK);
             EXPECT_EQ(kind, DB_VALID_ENUM);
             db_rcursor_h_t cursor = 0;
             db_attr_value_t read[8] = {};
             int count = -1;
             ASSERT_EQ(db_attr_type_next_enums(dbh, 60, &cursor, 8, read, &count), DB_OK);
             ASSERT_EQ(count, 3);
             EXPECT_EQ(read[2].int_value, 3);
             ASSERT_EQ(db_attr_type_delete_enum(dbh, 60), DB_OK);
         }},
        {"129/130 string attribute", [](TypeFamily &test, db_db_h_t dbh) {
             ASSERT_EQ(db_attr_type_set_info(dbh, 61, VOB_VTYPE_STRING, 0), DB_OK);
             db_attr_value_t written{};
             // "reviewed" is 8 characters, so 9 bytes carries its NUL with it.
             written.value_handle = test.create("reviewed", 9);
             ASSERT_EQ(db_obj_set_attr(dbh, 70, 61, &written), DB_OK);
             // The written handle is freed before the read. The value still comes back, so the
             // object's attribute does not depend on that handle.
             ASSERT_EQ(db_attr_free_value(dbh, written.value_handle), DB_OK);
             db_attr_value_t read{};
             ASSERT_EQ(db_obj_get_attr(dbh, 70, 61, &read), DB_OK);
             ASSERT_NE(read.value_handle, 0u);
             EXPECT_EQ(test.string_of(read), std::string("reviewed", 9));
         }},
        {"25/24 symbolic link", [](TypeFamily &, db_db_h_t dbh) {
             // The link text is 16 bytes with its NUL. An 8-byte buffer is DB_NAME_TOO_LONG and
             // keeps its empty contents.
             ASSERT_EQ(db_slink_set_text(dbh, 80, "../lib/libhv.so"), DB_OK);
             char text[32] = "";
             ASSERT_EQ(db_slink_get_text(dbh, 80, sizeof text, text), DB_OK);
             EXPECT_STREQ(text, "../lib/libhv.so");
             char small[8] = "";
             EXPECT_EQ(db_slink_get_text(dbh, 80, sizeof small, small), DB_NAME_TOO_LONG);
             EXPECT_STREQ(small, "");
         }},
    };
    // All cases run in order inside one transaction on shared object numbers. Attribute type 60,
    // made an integer type in the 115/116 case, is what the default, bounds and enumeration cases
    // then write to, so reordering the list changes what they test.
    ASSERT_EQ(begin(), DB_OK);
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.pair);
        c.run(*this, dbh_);
    }
    EXPECT_EQ(commit(), DB_OK);
}

// A string of length L is stored as L + 1 bytes with the NUL last; "" is one NUL byte.
TEST_F(TypeFamily, StringValuesTravelWithTheirTerminator) {
    for (const std::string text : {"label-A", ""}) {
        SCOPED_TRACE(text);
        // The length counts the NUL: "label-A" is 7 characters and travels as 8 bytes, "" as 1.
        const db_attr_value_h_t handle = create(text.c_str(), static_cast<int>(text.size()) + 1);
        int size = -1;
        ASSERT_EQ(db_attr_get_value_size(dbh_, handle, &size), DB_OK);
        EXPECT_EQ(size, static_cast<int>(text.size()) + 1);
        const std::string bytes = bytes_of(handle);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.back(), '\0');
        EXPECT_STREQ(bytes.c_str(), text.c_str());
        EXPECT_EQ(db_attr_free_value(dbh_, handle), DB_OK);
        EXPECT_EQ(db_attr_get_value_size(dbh_, handle, &size), DB_NOT_FOUND) << "a freed handle is gone";
    }
}

TEST_F(TypeFamily, ByteReadsStopAtTheEndAndRefuseADisagreeingCount) {
    const db_attr_value_h_t handle = create("abcdef", 7);
    char buffer[16] = {};
    int count = -1;
    // "abcdef" with its NUL is 7 bytes. From offset 4, asking for 10, only bytes 4 to 6 remain:
    // 'e', 'f' and the NUL, so count is 3 and the buffer reads "ef".
    ASSERT_EQ(db_attr_next_bytes(dbh_, handle, 4, 10, buffer, &count), DB_OK);
    EXPECT_EQ(count, 3) << "only the remaining bytes";
    EXPECT_STREQ(buffer, "ef");

    // The injected fault makes a reply to procedure 119 oversize. The library answers DB_ERROR and
    // leaves the caller's buffer as it was.
    control().inject(standin::Fault::oversize(DB_PROGRAM, 119, 1));
    char untouched[16] = "untouched";
    count = -1;
    EXPECT_EQ(db_attr_next_bytes(dbh_, handle, 0, 16, untouched, &count), DB_ERROR);
    EXPECT_STREQ(untouched, "untouched");

    EXPECT_EQ(db_attr_free_value(dbh_, handle), DB_OK);
}

// Objects carrying an attribute, by type and by value, read one at a time; an early stop
// closes the cursor, which comes back 0.
TEST_F(TypeFamily, ObjectsByAttributeAndEarlyCursorRelease) {
    // Objects 71, 72 and 73 get values 5, 6 and 5 for attribute type 62. Then 72's is dropped, and
    // a second drop is DB_NOT_FOUND. The reads below run after the commit.
    ASSERT_EQ(begin(), DB_OK);
    ASSERT_EQ(db_attr_type_set_info(dbh_, 62, VOB_VTYPE_INTEGER, 0), DB_OK);
    for (const auto &[object, value] : std::vector<std::pair<ks_uint32_t, int>>{{71, 5}, {72, 6}, {73, 5}}) {
        const db_attr_value_t record = integer(value);
        ASSERT_EQ(db_obj_set_attr(dbh_, object, 62, &record), DB_OK);
    }
    ASSERT_EQ(db_obj_drop_attr(dbh_, 72, 62), DB_OK);
    EXPECT_EQ(db_obj_drop_attr(dbh_, 72, 62), DB_NOT_FOUND);
    ASSERT_EQ(commit(), DB_OK);

    const db_attr_value_t five = integer(5);
    db_rcursor_h_t cursor = 0;
    db_dbid_t objects[4] = {};
    int count = -1;
    // Value 5 with scope 0 finds 71 and 73, and 72 is gone either way.
    ASSERT_EQ(db_next_attr_value_objs(dbh_, 62, &five, 0, 0, &cursor, 4, objects, &count), DB_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(objects[0], 71u);
    EXPECT_EQ(objects[1], 73u);

    cursor = 0;
    // Every object carrying 62, one per call. After the drop that is 71 and 73, so the first call
    // leaves a cursor and closing it sets the cursor back to 0.
    ASSERT_EQ(db_attr_type_next_objs(dbh_, 62, 0, 0, &cursor, 1, objects, &count), DB_OK);
    ASSERT_EQ(count, 1);
    ASSERT_NE(cursor, 0u) << "more objects remain";
    ASSERT_EQ(db_cursor_close(dbh_, &cursor), DB_OK);
    EXPECT_EQ(cursor, 0u);

    db_dbid_t attr_types[4] = {};
    db_attr_value_t values[4] = {};
    cursor = 0;
    // 73 carries exactly one attribute: type 62 with value 5.
    ASSERT_EQ(db_obj_next_attrs(dbh_, 73, &cursor, 4, attr_types, values, &count), DB_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(attr_types[0], 62u);
    EXPECT_EQ(values[0].int_value, 5);
}

// The attribute listings narrow to their scope object and what lies within it: an element
// takes in its branches and versions, a branch its versions; scope 0 is the whole VOB.
TEST_F(TypeFamily, AttributeListingsNarrowToTheirScope) {
    ASSERT_EQ(begin(), DB_OK);
    ASSERT_EQ(db_attr_type_set_info(dbh_, 62, VOB_VTYPE_INTEGER, 0), DB_OK);
    // element has main; main/version sprouts sub, which holds sub_version; other is a second,
    // unrelated element.
    const db_dbid_t element = make_object(VOB_MTYPE_FILE_ELEM);
    const db_dbid_t main = make_object(VOB_MTYPE_BRANCH);
    const db_dbid_t version = make_object(VOB_MTYPE_VERSION);
    const db_dbid_t sub = make_object(VOB_MTYPE_BRANCH);
    const db_dbid_t sub_version = make_object(VOB_MTYPE_VERSION);
    const db_dbid_t other = make_object(VOB_MTYPE_FILE_ELEM);
    ASSERT_EQ(db_elem_sprout_main_branch(dbh_, element, main), DB_OK);
    ASSERT_EQ(db_branch_add_ver(dbh_, main, version, nullptr), DB_OK);
    ASSERT_EQ(db_ver_sprout_branch(dbh_, version, sub), DB_OK);
    ASSERT_EQ(db_branch_add_ver(dbh_, sub, sub_version, nullptr), DB_OK);
    // Value 5 on element, version, sub and other; 6 on main and sub_version.
    for (const auto &[object, value] : std::vector<std::pair<db_dbid_t, int>>{
             {element, 5}, {main, 6}, {version, 5}, {sub, 5}, {sub_version, 6}, {other, 5}}) {
        const db_attr_value_t record = integer(value);
        ASSERT_EQ(db_obj_set_attr(dbh_, object, 62, &record), DB_OK);
    }
    ASSERT_EQ(commit(), DB_OK);

    const db_attr_value_t five = integer(5);
    // Each row gives a scope, every object carrying 62 within it, and those of them with value 5,
    // in the order the objects were made.
    const struct {
        db_dbid_t scope;
        std::vector<db_dbid_t> carrying;
        std::vector<db_dbid_t> fives;
    } cases[] = {
        {0, {element, main, version, sub, sub_version, other}, {element, version, sub, other}},
        {element, {element, main, version, sub, sub_version}, {element, version, sub}},
        {main, {main, version}, {version}},
        {sub, {sub, sub_version}, {sub}},
        {other, {other}, {other}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scope);
        db_rcursor_h_t cursor = 0;
        db_dbid_t objects[8] = {};
        int count = -1;
        // A batch of 8 exceeds the six objects, so one call answers each listing.
        ASSERT_EQ(db_attr_type_next_objs(dbh_, 62, c.scope, 0, &cursor, 8, objects, &count), DB_OK);
        EXPECT_EQ(std::vector<db_dbid_t>(objects, objects + count), c.carrying);
        cursor = 0;
        ASSERT_EQ(db_next_attr_value_objs(dbh_, 62, &five, c.scope, 0, &cursor, 8, objects, &count), DB_OK);
        EXPECT_EQ(std::vector<db_dbid_t>(objects, objects + count), c.fives);
    }
}

// What one test leaves at the database stand-in is gone for the next test, which gets the same
// process: its values kept at the server, its sessions and its databases.
TEST(KeptValues, ThoseATestLeavesAreGoneForTheNextOnTheSameProcess) {
    // The test needs the second take_standins to return the same process. With reuse turned off by
    // this variable it is skipped.
    const char *reuse = std::getenv("HV_STANDIN_REUSE");
    if (reuse != nullptr && std::string(reuse) == "0") {
        GTEST_SKIP() << "HV_STANDIN_REUSE=0";
    }
    standin::StandinOptions options;
    options.programs = {"db"};
    std::unique_ptr<standin::StandinProcess> standins = standin::take_standins(options);
    const pid_t first_pid = standins->pid();
    const std::string first_db = standins->home() + "/vob/db";
    // The first round makes a database under the process's home, opens a write session and leaves
    // a value handle "left" behind at the server.
    ASSERT_EQ(db_create_db_schema(dbtest::kHost, first_db.c_str(), 1, 80), DB_OK);
    db_db_h_t left_open = nullptr;
    ASSERT_EQ(db_open_db(dbtest::kHost, first_db.c_str(), DB_INTENT_WRITE, 9, &left_open), DB_OK);
    db_attr_value_h_t left = 0;
    ASSERT_EQ(db_attr_create_value(left_open, "left", 4, &left), DB_OK);
    standin::leave_standins(std::move(standins));
    left_open->connection->broken = 1;  // the server closed it
    db_close_db(left_open);

    // The second round gets the same process with no session counted. Its home path differs, so a
    // fresh database is made there.
    standins = standin::take_standins(options);
    EXPECT_EQ(standins->pid(), first_pid);
    EXPECT_EQ(standins->control().gauge(DB_PROGRAM, "sessions"), 0u);
    const std::string db_path = standins->home() + "/vob/db";
    ASSERT_NE(db_path, first_db);
    ASSERT_EQ(db_create_db_schema(dbtest::kHost, db_path.c_str(), 1, 80), DB_OK);
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(db_open_db(dbtest::kHost, db_path.c_str(), DB_INTENT_WRITE, 9, &dbh), DB_OK);
    EXPECT_EQ(standins->control().gauge(DB_PROGRAM, "sessions"), 1u);
    int size = -1;
    // The handle number from the first round is unknown to the new session, and the first new
    // value takes that same number.
    EXPECT_EQ(db_attr_get_value_size(dbh, left, &size), DB_NOT_FOUND);
    db_attr_value_h_t first = 0;
    EXPECT_EQ(db_attr_create_value(dbh, "new", 3, &first), DB_OK);
    EXPECT_EQ(first, left) << "handles are numbered from the start again";
    EXPECT_EQ(db_close_db(dbh), DB_OK);
    standin::leave_standins(std::move(standins));
}

}  // namespace
