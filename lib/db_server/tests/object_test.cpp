// Object procedures against the stand-in: writes and reads in pairs, oids to dbids, quick
// twins, bounded name reads, name resolution, creation and deletion.
#include <cstring>
#include <functional>
#include <string>

#include "hvtest/xdr_hex.h"
#include "tree_support.h"

namespace {

using dbtest::kElementMtype;
using dbtest::Messages;
using dbtest::SessionTest;

// Builds an oid from one seed by filling byte i with seed + i, wrapping past 255. Seed 40 gives
// 40, 41, 42 and so on, so two different seeds already differ in their first byte.
tbs_oid_t oid_of(unsigned char seed) {
    tbs_oid_t oid{};
    for (std::size_t i = 0; i < sizeof oid.bytes; ++i) {
        oid.bytes[i] = static_cast<unsigned char>(seed + i);
    }
    return oid;
}

// Compares the two oids as raw memory over the whole struct, so they are equal only if every byte
// matches.
bool same(const tbs_oid_t &a, const tbs_oid_t &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Object : public SessionTest {};

TEST_F(Object, EverySetIsReadBack) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    const db_dbid_t type = create(9, "a_type");
    const db_dbid_t object = create(kElementMtype, "first.c", 0, nullptr);
    ASSERT_NE(object, 0u);
    const tbs_oid_t oid = oid_of(40);

    // Each case pairs a write with the reads that must show it. The cases run in array order, and
    // later checks lean on earlier writes: the flags check expects the mtype 11, the type and the
    // oid that the three cases before it set.
    struct Case {
        const char *what;
        std::function<db_status_t()> set;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"name", [&] { return db_obj_set_name(dbh_, object, "second.c"); },
         [&] {
             char name[32] = "";
             EXPECT_EQ(db_obj_get_name(dbh_, object, sizeof name, name), DB_OK);
             EXPECT_STREQ(name, "second.c");
         }},
        {"type", [&] { return db_obj_set_type(dbh_, object, type); },
         [&] {
             db_dbid_t read = 0;
             EXPECT_EQ(db_obj_get_type(dbh_, object, &read), DB_OK);
             EXPECT_EQ(read, type);
         }},
        {"mtype", [&] { return db_obj_set_mtype(dbh_, object, 11); },
         [&] {
             vob_mtype_t read = 0;
             EXPECT_EQ(db_obj_get_mtype(dbh_, object, &read), DB_OK);
             EXPECT_EQ(read, 11);
         }},
        {"oid", [&] { return db_obj_set_oid(dbh_, object, &oid); },
         [&] {
             tbs_oid_t read{};
             db_dbid_t found = 0;
             EXPECT_EQ(db_obj_get_oid(dbh_, object, &read), DB_OK);
             EXPECT_TRUE(same(read, oid));
             EXPECT_EQ(db_obj_oid_to_dbid(dbh_, &oid, &found), DB_OK);
             EXPECT_EQ(found, object);
         }},
        {"flags", [&] { return db_obj_set_info(dbh_, object, 0x21); },
         [&] {
             vob_object_flags_t flags = 0;
             vob_mtype_t mtype = 0;
             db_dbid_t read_type = 0;
             tbs_oid_t read_oid{};
             EXPECT_EQ(db_obj_get_info(dbh_, object, &flags, &mtype, &read_type, &read_oid), DB_OK);
             EXPECT_EQ(flags, 0x21u);
             EXPECT_EQ(mtype, 11);
             EXPECT_EQ(read_type, type);
             EXPECT_TRUE(same(read_oid, oid));
             db_dbid_t found = 0;
             flags = 0;
             EXPECT_EQ(db_obj_oid_get_info(dbh_, &oid, &found, &flags, nullptr, nullptr), DB_OK);
             EXPECT_EQ(found, object);
             EXPECT_EQ(flags, 0x21u);
         }},
        {"master", [&] { return db_obj_set_master(dbh_, object, 77); },
         [&] {
             db_dbid_t master = 0;
             EXPECT_EQ(db_obj_get_master(dbh_, object, &master), DB_OK);
             EXPECT_EQ(master, 77u);
         }},
    };
    // In the first pass each write is read back inside the open write transaction, and
    // SCOPED_TRACE tags any failure with the case name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set(), DB_OK);
        c.check();
    }
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);
    // The second pass re-runs only the checks, after the commit and with no transaction begun, so
    // each value must have been stored and not just held by the transaction.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " after commit");
        c.check();
    }

    // Writes and reads of an object that does not exist.
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    EXPECT_EQ(db_obj_set_name(dbh_, 999, "x"), DB_DBID_NOT_FOUND);
    EXPECT_EQ(db_obj_set_master(dbh_, 999, 1), DB_DBID_NOT_FOUND);
    // Seeded with 5 so the test can see that a failed read leaves the output untouched.
    db_dbid_t master = 5;
    EXPECT_EQ(db_obj_get_master(dbh_, 999, &master), DB_DBID_NOT_FOUND);
    EXPECT_EQ(master, 5u);
    // Aborted so that nothing from this second transaction is kept.
    EXPECT_EQ(db_abort_trans(dbh_), DB_OK);
}

TEST_F(Object, OidsToDbidsSendsTheNumberTwiceAndAnswersOneDbidPerOid) {
    tbs_oid_t oids[3] = {oid_of(1), oid_of(2), oid_of(3)};
    // The request carries the count twice, as oid_count and as the array length oids_len, and the
    // checks below find each one at a fixed place in the encoding.
    db_obj_oids_to_dbids_V3_over over{};
    over.dbh = dbh_;
    over.oids = oids;
    over.oids_len = 3;
    over.oid_count = 3;
    const std::string hex = hvtest::encode(xdr_db_obj_oids_to_dbids_V3_over, &over);
    // Hex takes 8 characters per 4-byte XDR word. There are 4 words for the count, the reserved
    // word, the handle and the array count, then 4 words per oid, so the length is 8 * (4 + 3 * 4)
    // = 128 characters.
    ASSERT_EQ(hex.size(), 8u * (4 + 3 * 4)) << hex;
    EXPECT_EQ(hex.substr(0, 8), "00000003") << "the number, before the reserved word";
    EXPECT_EQ(hex.substr(24, 8), "00000003") << "the array's own count, after the reserved word and the handle";

    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    const db_dbid_t first = create(kElementMtype, "one", 0, &oids[0]);
    const db_dbid_t third = create(kElementMtype, "three", 0, &oids[2]);
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);
    // Only three slots are asked for, and the fourth holds 0xBEEF to catch a write past them. Each
    // 9 must be overwritten, with 0 for the oid that no object has.
    db_dbid_t objects[4] = {9, 9, 9, 0xBEEF};
    // Starts at -1 so the test can see that the call sets it.
    int further = -1;
    EXPECT_EQ(db_obj_oids_to_dbids(dbh_, oids, 3, objects, &further), DB_OK);
    EXPECT_EQ(objects[0], first);
    EXPECT_EQ(objects[1], 0u) << "no object has the second oid";
    EXPECT_EQ(objects[2], third);
    EXPECT_EQ(objects[3], 0xBEEFu);
    EXPECT_EQ(further, 0);
    EXPECT_EQ(calls(348), 1u);
}

class OlderServer : public SessionTest {
protected:
    // Turns on the db.older_server switch for every test of this fixture.
    std::map<std::string, std::string> switches() const override { return {{"db.older_server", "1"}}; }
};

TEST_F(OlderServer, QuickReadsAreUnknownAndThePlainReadAnswersInAReadTransaction) {
    Messages messages;
    vob_object_flags_t flags = 0;
    vob_mtype_t mtype = 0;
    db_dbid_t type = 99;
    tbs_oid_t oid{};
    // The older server refuses the quick twins with DB_INCOMPATIBLE, and the next checks require
    // that this writes no error text and leaves the connection unbroken.
    EXPECT_EQ(db_obj_get_info_quick(dbh_, 1, &flags, &mtype, &type, &oid), DB_INCOMPATIBLE);
    char name[8] = "";
    EXPECT_EQ(db_obj_get_name_quick(dbh_, 1, sizeof name, name), DB_INCOMPATIBLE);
    EXPECT_EQ(messages.err, "");
    EXPECT_FALSE(dbh_->connection->broken);

    ASSERT_EQ(begin(DB_INTENT_READ), DB_OK);
    EXPECT_EQ(db_obj_get_info(dbh_, 1, &flags, &mtype, &type, &oid), DB_OK);
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);

    // A newer server answers the quick twin outside a transaction with the same facts.
    control().set_personality("db.older_server", "0");
    vob_object_flags_t quick_flags = 9;
    vob_mtype_t quick_mtype = 0;
    db_dbid_t quick_type = 99;
    tbs_oid_t quick_oid{};
    EXPECT_EQ(db_obj_get_info_quick(dbh_, 1, &quick_flags, &quick_mtype, &quick_type, &quick_oid), DB_OK);
    // The quick read must give the same facts for object 1 as the plain read made inside the
    // transaction.
    EXPECT_EQ(quick_flags, flags);
    EXPECT_EQ(quick_mtype, mtype);
    EXPECT_EQ(quick_mtype, static_cast<vob_mtype_t>(VOB_MTYPE_VOB));
    EXPECT_EQ(quick_type, type);
    EXPECT_TRUE(same(quick_oid, oid));
}

TEST_F(Object, NameReadsNeverWritePastTheBuffer) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    const db_dbid_t object = create(kElementMtype, "ten_chars!");
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);

    using Read = db_status_t (*)(db_db_h_t, ks_uint32_t, long, char *);
    for (const Read read : {Read{db_obj_get_name}, Read{db_obj_get_name_quick}}) {
        // Only the first 4 bytes are offered, and the # bytes behind them must survive, which
        // shows the reader stays inside the length it was given.
        char buffer[8] = {'?', '?', '?', '?', '#', '#', '#', '#'};
        EXPECT_EQ(read(dbh_, object, 4, buffer), DB_NAME_TOO_LONG);
        EXPECT_EQ(std::string(buffer + 4, 4), "####");

        // The name has 10 characters, so 11 bytes is the smallest buffer that succeeds and 10 must
        // fail.
        char exact[10];
        EXPECT_EQ(read(dbh_, object, sizeof exact, exact), DB_NAME_TOO_LONG) << "no room for the terminator";
        char fits[11];
        EXPECT_EQ(read(dbh_, object, sizeof fits, fits), DB_OK);
        EXPECT_STREQ(fits, "ten_chars!");
    }
}

TEST_F(Object, NamesResolvePerMetaType) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    // Both objects share one name under different meta types, so resolving must key on the meta
    // type as well as the name.
    const db_dbid_t element = create(kElementMtype, "shared");
    const db_dbid_t branch_type = create(dbtest::kBranchTypeMtype, "shared");
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);

    db_dbid_t found = 0;
    EXPECT_EQ(db_obj_resolve_name(dbh_, kElementMtype, "shared", &found), DB_OK);
    EXPECT_EQ(found, element);
    EXPECT_EQ(db_obj_resolve_name(dbh_, dbtest::kBranchTypeMtype, "shared", &found), DB_OK);
    EXPECT_EQ(found, branch_type);
    // Reset so the last check proves that neither failed resolution writes to found.
    found = 0;
    EXPECT_EQ(db_obj_resolve_name(dbh_, kElementMtype, "missing", &found), DB_NOT_FOUND);
    EXPECT_EQ(db_obj_resolve_name(dbh_, 99, "shared", &found), DB_NOT_FOUND);
    EXPECT_EQ(found, 0u);
}

TEST_F(Object, CreationAndDeletion) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    const tbs_oid_t oid = oid_of(70);
    const db_dbid_t type = create(9, "type");
    // first is created with both a type and a chosen oid, while second gets neither, so second's
    // oid must be assigned on creation.
    const db_dbid_t first = create(kElementMtype, "a", type, &oid);
    const db_dbid_t second = create(kElementMtype, "b");
    ASSERT_NE(first, 0u);
    EXPECT_NE(second, first);
    tbs_oid_t read{};
    EXPECT_EQ(db_obj_get_oid(dbh_, first, &read), DB_OK);
    EXPECT_TRUE(same(read, oid));
    EXPECT_EQ(db_obj_get_oid(dbh_, second, &read), DB_OK);
    EXPECT_FALSE(same(read, oid));
    EXPECT_FALSE(same(read, TBS_OID_NULL)) << "an object created without an oid gets one";

    db_status_t status = DB_OK;
    // A clash on the oid makes create return dbid 0 and report DB_EXISTS through status. Setting
    // the same oid on another object is refused the same way.
    EXPECT_EQ(create(kElementMtype, "c", 0, &oid, &status), 0u);
    EXPECT_EQ(status, DB_EXISTS) << "an oid names one object";
    EXPECT_EQ(db_obj_set_oid(dbh_, second, &oid), DB_EXISTS);

    // type cannot be deleted while first names it as its type. Once first is gone the same delete
    // succeeds, and first's oid no longer resolves.
    EXPECT_EQ(db_obj_delete(dbh_, type), DB_IN_USE) << "the type of another object";
    EXPECT_EQ(db_obj_delete(dbh_, first), DB_OK);
    EXPECT_EQ(db_obj_delete(dbh_, first), DB_DBID_NOT_FOUND);
    EXPECT_EQ(db_obj_delete(dbh_, type), DB_OK);
    db_dbid_t found = 0;
    EXPECT_EQ(db_obj_oid_to_dbid(dbh_, &oid, &found), DB_NOT_FOUND);
    const db_dbid_t third = create(kElementMtype, "c");
    EXPECT_GT(third, second) << "dbids are not reused";
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);
}

}  // namespace
