// The event mask of an operation (own bit and group bits) and the candidates asked for with it.
#include <gtest/gtest.h>

#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "trig/trig_internal.h"
#include "vobstorlib/map_db.h"

namespace {

TEST(TrigOpvec, AnOperationAddsItsOwnAndItsGroupBits) {
    struct Case {
        vob_op_t op;
        bool type_object;
        unsigned word;
        uint32_t value;
    };
    const Case cases[] = {
        {8, true, 0, 0x81},         // lock of a type: any change of a type
        {8, false, 0, 0x86},        // lock of a version: element and data
        {10, false, 0, 0x202},      // checkout: element
        {19, false, 0, 0x4000A},    // mklabel: element and metadata
        {20, true, 0, 0x80001},     // mkattr on a type
        {44, false, 1, 1u << 11},   // chevent: own bit in word 1
        {123, false, 3, 1u << 26},  // mkpolicy
        {58, false, 1, (1u << 25)}, // mkactivity
        {58, false, 2, 1u << 23},   // ... and the process-layer group (kind 88)
    };
    for (const Case &c : cases) {
        vob_opvec_t mask{};
        ASSERT_TRUE(trig_env::add_op_bits(c.op, c.type_object, 8, &mask)) << c.op;
        EXPECT_EQ(mask.words[c.word], c.value) << c.op;
    }
}

TEST(TrigOpvec, OperationsWithoutTriggerEventsAreRefused) {
    for (const vob_op_t op : {1u, 2u, 3u, 4u, 28u, 88u, 114u, 129u, 132u}) {
        vob_opvec_t mask{};
        EXPECT_FALSE(trig_env::add_op_bits(op, false, 8, &mask)) << op;
        EXPECT_EQ(mask.words[0] | mask.words[1] | mask.words[2] | mask.words[3], 0u) << op;
    }
    vob_opvec_t mask{};
    EXPECT_FALSE(trig_env::add_op_bits(130, true, 7, &mask));
    EXPECT_TRUE(trig_env::add_op_bits(130, true, 8, &mask));
    EXPECT_EQ(mask.words[4], 1u << 1);
}

// The test VOB's database at one feature level.
template <int Level>
class TrigMaskAt : public vobtest::VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.feature_level = Level;
        return options;
    }
    tbs_dbid_t create(vob_mtype_t mtype, const char *name) {
        tbs_dbid_t made = 0;
        in_database(replica(), [&](db_db_h_t dbh) {
            ASSERT_EQ(db_obj_create(dbh, nullptr, mtype, name, 0, 0, nullptr, &made), DB_OK);
        });
        return made;
    }
};
using TrigMaskAt7 = TrigMaskAt<7>;
using TrigMaskAt6 = TrigMaskAt<6>;

// Lock and unlock take their groups from the object's meta type.
TEST_F(TrigMaskAt7, LockBitsFollowTheObject) {
    for (const auto &[mtype, word0] : {std::pair{VOB_MTYPE_LABEL_TYPE, 0x81u}, std::pair{VOB_MTYPE_VERSION, 0x86u}}) {
        const tbs_dbid_t object = create(mtype, mtype == VOB_MTYPE_VERSION ? "v" : "l");
        vob_opvec_t mask{};
        ASSERT_EQ(trig_build_opvec(vobh_, object, 8, &mask), TBS_ST_OK);
        EXPECT_EQ(mask.words[0], word0) << mtype;
    }
}

TEST_F(TrigMaskAt7, ModpolicyHasNoTriggerEventsBelowLevel8) {
    hvtest::Messages messages;
    vob_opvec_t mask{};
    EXPECT_EQ(trig_build_opvec(vobh_, 0, 130, &mask), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unknown operation kind \"modpolicy\""), std::string::npos) << messages.err;
}

// Below level 7 the candidates are asked for with the four legacy words only.
TEST_F(TrigMaskAt6, AMaskBeyondTheLegacyFormIsRefused) {
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    const stg_area_t area = stg_create_area(1024);
    struct Case {
        unsigned word;
        uint32_t bits;
        tbs_status_t status;
    };
    for (const Case &c : {Case{3, 0x1FFFF, TBS_ST_OK}, Case{3, 0x20000, TBS_ST_VERSION_MISMATCH},
                          Case{4, 1, TBS_ST_VERSION_MISMATCH}, Case{7, 0x80000000u, TBS_ST_VERSION_MISMATCH}}) {
        vob_opvec_t mask{};
        mask.words[c.word] = c.bits;
        tbs_dbid_t *dbids = nullptr;
        int count = -1;
        hvtest::Messages messages;
        EXPECT_EQ(trig_get_trigger_candidates(&dbids, vobh_, &count, vob_object, &mask, area), c.status) << c.word;
        EXPECT_EQ(messages.err.find("Invalid opvec for VOB feature level") != std::string::npos,
                  c.status != TBS_ST_OK)
            << messages.err;
        EXPECT_FALSE(map_db_trans_in_progress(vobh_));
    }
    stg_delete_area(area);
}

}  // namespace
