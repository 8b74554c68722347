// What an exported entry carries beyond its stored form: the version a checkin or branch
// creation made (when this replica holds its data) and the config-record chain of a
// derived-object checkin, built on the version tree of the test VOB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "stored_log.h"
#include "ver/version_tree.h"
#include "ver/whole_copy_element.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/oplog.h"

namespace {

// Checkin bodies naming the new version (172, or 173 for a derived object).
std::string checkin_body(const tbs_oid_t &version, bool derived) {
    vob_oplog_data_t body{};
    body.op = derived ? VOB_OPLOG_OP_CHECKIN_DO : VOB_OPLOG_OP_CHECKIN;
    body.body.checkin.ver_oid = version;
    body.body.checkin.ver_num = 2;
    return oplogtest::encoded_body(body);
}

// While a Starve lives, allocations of one size fail after the first `spared` of them (the
// restart record of a long read has the size of a chain node).
size_t starved_size = 0;
int spared_left = 0;
void *starving_allocator(size_t size) {
    if (size == starved_size && spared_left-- <= 0) return nullptr;
    return std::malloc(size);
}
struct Starve {
    Starve(size_t size, int spared) {
        starved_size = size;
        spared_left = spared;
        stg_set_allocator(starving_allocator);
    }
    ~Starve() { stg_set_allocator(nullptr); }
};

class OplogChainTest : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        credutl_set_privileged_override(1);
        // \main\2 and \main\3 are derived-object versions, each with a record naming it; the
        // record of \main\3 lists that of \main\2 as its sub-record.
        do2_ = add_version(main_, 2, VOB_MTYPE_DO_VERSION);
        do3_ = add_version(main_, 3, VOB_MTYPE_DO_VERSION);
        ASSERT_EQ(map_obj_get_oid(vobh_, do2_, &do2_oid_), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, do3_, &do3_oid_), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, v1_, &v1_oid_), TBS_ST_OK);
        const tbs_cr_compressed_t first{1, 3, const_cast<char *>("one")};
        ASSERT_EQ(cr_create(vobh_, nullptr, nullptr, nullptr, &first, &do2_oid_, 1, nullptr, 0, 11, 12, nullptr, 0,
                            &record2_),
                  TBS_ST_OK);
        const tbs_cr_compressed_t second{1, 3, const_cast<char *>("two")};
        ASSERT_EQ(cr_create(vobh_, nullptr, nullptr, nullptr, &second, &do3_oid_, 1, &record2_, 1, 21, 22, nullptr, 0,
                            &record3_),
                  TBS_ST_OK);
    }

    std::vector<vob_oplog_order_t> append(const std::vector<oplogtest::Stored> &entries) {
        std::vector<vob_oplog_order_t> orders;
        in_database(replica(0), [&](db_db_h_t dbh) { orders = oplogtest::append_entries(dbh, entries); });
        return orders;
    }
    static oplogtest::Stored checkin(const tbs_oid_t &version, bool derived) {
        oplogtest::Stored stored;
        stored.body = checkin_body(version, derived);
        return stored;
    }

    tbs_dbid_t do2_ = 0;
    tbs_dbid_t do3_ = 0;
    tbs_oid_t do2_oid_{};
    tbs_oid_t do3_oid_{};
    tbs_oid_t v1_oid_{};
    tbs_dbid_t record2_ = 0;
    tbs_dbid_t record3_ = 0;
};

TEST_F(OplogChainTest, ACheckinCarriesItsVersionWhenItsDataIsHere) {
    write([&](db_db_h_t dbh) { return vobtest::make_whole_copy_element(vobh_, dbh, element_); });
    tbs_oid_t unknown{};
    unknown.bytes[0] = 0x77;
    append({checkin(v1_oid_, false), checkin(unknown, false)});
    for (const int no_extras : {0, 1}) {
        SCOPED_TRACE(no_extras);
        vob_oplog_entry_t entries[2] = {};
        vob_event_legacy_info_t events[2] = {};
        oplog_cursor_t *cursor = nullptr;
        int count = 0;
        ASSERT_EQ(oplog_next_entries(vobh_, 0, 0, 0, 0, nullptr, 2, 0, no_extras, events, &cursor, entries, &count),
                  TBS_ST_OK);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_CHECKIN);
        const tbs_oid_t &expected = no_extras == 0 ? v1_oid_ : TBS_OID_NULL;
        EXPECT_TRUE(tbs_oid_eq(&entries[0].version_oid, &expected));
        EXPECT_TRUE(tbs_oid_eq(&entries[1].version_oid, &TBS_OID_NULL)) << "a version this replica lacks";
        oplog_free_entries(vobh_, cursor, count, entries);
        oplog_close_cursor(vobh_, &cursor);
    }
}

// The predecessor's record counts as sent before the chain of the new version's record is
// built, so the chain refers to it by its first derived object instead of carrying it.
TEST_F(OplogChainTest, ADerivedObjectCheckinRefersToItsPredecessorsRecord) {
    append({checkin(do2_oid_, true), checkin(do3_oid_, true)});
    vob_oplog_entry_t entries[2] = {};
    vob_event_legacy_info_t events[2] = {};
    oplog_cursor_t *cursor = nullptr;
    int count = 0;
    ASSERT_EQ(oplog_next_entries(vobh_, 0, 0, 0, 0, nullptr, 2, 0, 0, events, &cursor, entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    for (const vob_oplog_entry_t &entry : entries) {
        ASSERT_NE(entry.cr_info, nullptr);
        ASSERT_EQ(entry.cr_info->do_count, 1);
    }
    EXPECT_TRUE(tbs_oid_eq(&entries[0].cr_info->dos[0], &do2_oid_));
    EXPECT_EQ(entries[0].cr_info->sub_count, 0);
    ASSERT_NE(entries[0].cr_info->data, nullptr);
    EXPECT_EQ(std::string(entries[0].cr_info->data->bytes, entries[0].cr_info->data->length), "one");
    const oplog_cr_info_t &chain = *entries[1].cr_info;
    EXPECT_TRUE(tbs_oid_eq(&chain.dos[0], &do3_oid_));
    EXPECT_EQ(chain.pdep_hash, 21u);
    EXPECT_EQ(chain.script_hash, 22u);
    ASSERT_EQ(chain.sub_count, 1);
    EXPECT_EQ(chain.subs[0].kind, 1);
    EXPECT_TRUE(tbs_oid_eq(&chain.subs[0].u.first_do, &do2_oid_));
    oplog_free_entries(vobh_, cursor, count, entries);
    EXPECT_EQ(entries[1].cr_info, nullptr);
    oplog_close_cursor(vobh_, &cursor);
}

// Built alone, a record nests its sub-records until they have been sent.
TEST_F(OplogChainTest, ARecordNestsItsSubRecordsUntilTheyAreSent) {
    hash_table_t *sent = nullptr;
    oplog_cr_info_t chain{};
    ASSERT_EQ(oplog_build_cr_info(vobh_, &sent, record3_, &chain), TBS_ST_OK);
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(chain.sub_count, 1);
    ASSERT_EQ(chain.subs[0].kind, 2);
    const oplog_cr_info_t &nested = *chain.subs[0].u.nested;
    ASSERT_EQ(nested.do_count, 1);
    EXPECT_TRUE(tbs_oid_eq(&nested.dos[0], &do2_oid_));
    EXPECT_EQ(std::string(nested.data->bytes, nested.data->length), "one");
    // Both records are in the table now, each with its first derived object.
    for (const auto &[record, first] : {std::pair{record2_, do2_oid_}, std::pair{record3_, do3_oid_}}) {
        const auto *stored = static_cast<const tbs_oid_t *>(hash_int_lookup(sent, record));
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(tbs_oid_eq(stored, &first));
    }
    oplog_free_cr_info(vobh_, &chain);
    EXPECT_EQ(chain.subs, nullptr);

    ASSERT_EQ(oplog_build_cr_info(vobh_, &sent, record3_, &chain), TBS_ST_OK);
    ASSERT_EQ(chain.sub_count, 1);
    EXPECT_EQ(chain.subs[0].kind, 1);
    EXPECT_TRUE(tbs_oid_eq(&chain.subs[0].u.first_do, &do2_oid_));
    oplog_free_cr_info(vobh_, &chain);
    hash_delete_ht(sent);

    EXPECT_EQ(oplog_build_cr_info(vobh_, &sent, record3_, nullptr), TBS_ST_INVALID_ARG);
    sent = hash_int_create(4, sizeof(tbs_oid_t));
    EXPECT_EQ(oplog_build_cr_info(vobh_, &sent, 0x7ffffff0u, &chain), TBS_ST_NOT_FOUND);
    EXPECT_EQ(sent, nullptr) << "a failed build deletes the table";
}

// Memory running out while a chain is built ends the batch before that entry, which the
// next call hands out; a call that could hand out nothing says so instead of looking like
// the end of the log.
TEST_F(OplogChainTest, NoMemoryForAChainIsNeverTheEndOfTheLog) {
    const std::vector<vob_oplog_order_t> o = append({oplogtest::Stored{}, checkin(do2_oid_, true)});
    vob_oplog_entry_t entries[2] = {};
    vob_event_legacy_info_t events[2] = {};
    oplog_cursor_t *cursor = nullptr;
    int count = -1;
    {
        Starve starve(sizeof(oplog_cr_info_t), sizeof(oplog_cr_info_t) == sizeof(utl_trans_restart_t) ? 1 : 0);
        EXPECT_EQ(oplog_next_entries(vobh_, 0, o[1], 0, 0, nullptr, 2, 0, 0, events, &cursor, entries, &count),
                  TBS_ST_NO_MEMORY);
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    {
        Starve starve(sizeof(oplog_cr_info_t), sizeof(oplog_cr_info_t) == sizeof(utl_trans_restart_t) ? 1 : 0);
        ASSERT_EQ(oplog_next_entries(vobh_, 0, 0, 0, 0, nullptr, 2, 0, 0, events, &cursor, entries, &count),
                  TBS_ST_OK);
    }
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].order, o[0]);
    oplog_free_entries(vobh_, cursor, count, entries);
    ASSERT_EQ(oplog_next_entries(vobh_, 0, 0, 0, 0, nullptr, 2, 0, 0, events, &cursor, entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].order, o[1]);
    EXPECT_NE(entries[0].cr_info, nullptr);
    oplog_free_entries(vobh_, cursor, count, entries);
    oplog_close_cursor(vobh_, &cursor);
}

}  // namespace

namespace {

// The data size of the version a record creates: 32 bits in the older layouts, 64 in the
// newer; other records have none.
TEST(OplogVerSize, ByCodeFromTheFileStatusTheRecordCarries) {
    constexpr uint64_t kLarge = (uint64_t{1} << 33) + 5;
    struct Case {
        vob_oplog_op_t op;
        int has_size;
        uint64_t size;
    };
    const Case cases[] = {
        {VOB_OPLOG_OP_MKBRANCH_V0, 1, 33},  {VOB_OPLOG_OP_MKBRANCH_V2, 1, 139}, {VOB_OPLOG_OP_MKBRANCH_V5, 1, kLarge},
        {VOB_OPLOG_OP_MKBRANCH, 1, kLarge}, {VOB_OPLOG_OP_CHECKIN_V0, 1, 38},   {VOB_OPLOG_OP_CHECKIN_DO_V0, 1, 39},
        {VOB_OPLOG_OP_CHECKIN, 1, kLarge},  {VOB_OPLOG_OP_CHECKIN_DO, 1, kLarge}, {VOB_OPLOG_OP_RMDOMAIN, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        vob_oplog_data_t body{};
        body.op = c.op;
        // Both forms of both records hold the size; only the code's own form travels.
        body.body.mkbranch.zero_ver_fstat.size = static_cast<uint32_t>(c.size);
        body.body.mkbranch.zero_ver_fstat_db.size = c.size;
        if (c.op == VOB_OPLOG_OP_CHECKIN_V0 || c.op == VOB_OPLOG_OP_CHECKIN_DO_V0 || c.op == VOB_OPLOG_OP_CHECKIN ||
            c.op == VOB_OPLOG_OP_CHECKIN_DO) {
            body.body.checkin = vob_oplog_checkin_t{};
            body.body.checkin.fstat.size = static_cast<uint32_t>(c.size);
            body.body.checkin.fstat_db.size = c.size;
        }
        std::string bytes = oplogtest::encoded_body(body);
        vob_oplog_entry_t entry{};
        entry.op = c.op;
        entry.data = bytes.data();
        entry.data_size = static_cast<uint32_t>(bytes.size());
        uint64_t size = 99;
        int has_size = -1;
        EXPECT_EQ(oplog_get_ver_size(&entry, &size, &has_size), TBS_ST_OK);
        EXPECT_EQ(has_size, c.has_size);
        EXPECT_EQ(size, c.size);
    }
}

}  // namespace
