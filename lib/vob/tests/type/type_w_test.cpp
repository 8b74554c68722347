// Generic type writes: the attached attribute types of a type, the cleared supertype of a
// version map's label type, and names of new objects by an activity type's naming rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "live_write_test.h"
#include "obj/obj_rel_fixture.h"
#include "actype/actype_records.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/type.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vobtest::ObjRelTest;

// Call numbers read with db_calls: setting supertypes, adding and dropping an attribute type, and
// starting a transaction.
constexpr u_int kSetSupertypes = 106;
constexpr u_int kAddAttrType = 108;
constexpr u_int kDropAttrType = 109;
constexpr u_int kStartTrans = 322;
// Passed to make_actype so the created type is the one that type_pfl_gen_name uses for streams.
constexpr int kWkStreamType = 57;

// Every test starts from "listing" with only C attached and the call counts at zero.
class TypeWrites : public ObjRelTest {
protected:
    void SetUp() override {
        ObjRelTest::SetUp();
        // Turned on for each test and set back with -1 in TearDown.
        credutl_set_privileged_override(1);
        listing_ = add_object(VOB_MTYPE_ELEM_TYPE, "listing");
        a_ = add_object(VOB_MTYPE_ATTR_TYPE, "A");
        b_ = add_object(VOB_MTYPE_ATTR_TYPE, "B");
        c_ = add_object(VOB_MTYPE_ATTR_TYPE, "C");
        // C is attached so that each replacement has an old entry to drop.
        attach(listing_, {c_});
        // The setup's own writes are not counted in any test's call counts.
        control().reset_calls();
    }
    // Tracing, injected faults and the privileged override are all undone before the base
    // teardown, so none of them reaches the next test.
    void TearDown() override {
        imsg_reset_trace();
        control().clear_faults();
        credutl_set_privileged_override(-1);
        ObjRelTest::TearDown();
    }

    // All entries go in through the database procedure inside one transaction, in the order given.
    void attach(tbs_dbid_t type, const std::vector<tbs_dbid_t> &attr_types) {
        write([&](db_db_h_t token) {
            for (const tbs_dbid_t attr_type : attr_types) {
                EXPECT_EQ(db_type_add_attr_type(token, type, attr_type), DB_OK);
            }
        });
    }
    // The attribute types attached to type, as the reader hands them out.
    std::vector<tbs_dbid_t> attached(tbs_dbid_t type) {
        // Reads in batches of 4 until the cursor clears. It stops at any failure in the test so
        // far, not only of this read, so the list can then come back short.
        std::vector<tbs_dbid_t> all;
        ob_cursor_t *cursor = nullptr;
        do {
            tbs_dbid_t batch[4] = {};
            int count = 0;
            EXPECT_EQ(type_next_attr_types(vobh_, type, &cursor, 4, batch, &count), TBS_ST_OK);
            if (::testing::Test::HasFailure()) break;
            all.insert(all.end(), batch, batch + count);
        } while (cursor != nullptr);
        return all;
    }
    // An activity type of rule and template.
    tbs_dbid_t actype(const char *name, vob_namegen_rule_t rule, const char *format, int wk_index = 0) {
        tbs_dbid_t type = 0;
        // The type is made with the given format, rule and well-known index.
        write([&](db_db_h_t token) { type = vobtest::make_actype(token, name, format, 0, wk_index, rule); });
        add_event(type, VOB_EVKIND_CREATE);  // its creator, whom the modify check of "%i" asks for
        return type;
    }
    uint32_t sequence(tbs_dbid_t type) {
        // The info is read into a scratch area that is deleted at once; only the copied sequence
        // number is returned.
        const stg_area_t area = stg_create_area(256);
        vob_actype_info_t info{};
        EXPECT_EQ(actype_get_info(vobh_, type, area, &info), TBS_ST_OK);
        stg_delete_area(area);
        return info.namegen_seq;
    }
    void expect_clean() {
        EXPECT_EQ(vobh_->open_cursors, 0);
        EXPECT_FALSE(map_db_trans_in_progress(vobh_));
    }

    tbs_dbid_t listing_ = 0;
    tbs_dbid_t a_ = 0;
    tbs_dbid_t b_ = 0;
    tbs_dbid_t c_ = 0;
};

TEST_F(TypeWrites, AttributeTypesReplaceTheListInTheirOrder) {
    const tbs_dbid_t given[] = {a_, b_};
    // Replacing C with A and B takes one drop, for C, and two adds; the reader returns them in the
    // order given.
    ASSERT_EQ(type_set_attr_types(vobh_, listing_, given, 2), TBS_ST_OK);
    EXPECT_THAT(attached(listing_), ElementsAre(a_, b_));
    EXPECT_EQ(db_calls(kDropAttrType), 1u);
    EXPECT_EQ(db_calls(kAddAttrType), 2u);
    expect_clean();

    // A null array with count 0 is accepted and empties the list.
    ASSERT_EQ(type_set_attr_types(vobh_, listing_, nullptr, 0), TBS_ST_OK);
    EXPECT_THAT(attached(listing_), ElementsAre()) << "count 0 detaches every one";
    expect_clean();
}

// More attached than one batch of the reader: none is left behind.
TEST_F(TypeWrites, AListLongerThanABatchIsDetachedWhole) {
    // With 19 more attached to C, there are 20 in all, more than one batch of the reader. The 20
    // drops show every one was detached.
    std::vector<tbs_dbid_t> many;
    for (int i = 0; i < 19; ++i) {
        many.push_back(add_object(VOB_MTYPE_ATTR_TYPE, ("M" + std::to_string(i)).c_str()));
    }
    attach(listing_, many);
    control().reset_calls();
    ASSERT_EQ(type_set_attr_types(vobh_, listing_, &a_, 1), TBS_ST_OK);
    EXPECT_THAT(attached(listing_), ElementsAre(a_));
    EXPECT_EQ(db_calls(kDropAttrType), 20u);
    expect_clean();
}

// A refusal or a database failure part way leaves the list as it was.
TEST_F(TypeWrites, AFailedReplacementLeavesTheListAsItWas) {
    const tbs_dbid_t hlink_type = add_object(VOB_MTYPE_HLINK_TYPE, "H");
    // Each case is a refusal or an injected failure during a replacement; afterwards the list must
    // still hold only C.
    const struct {
        const char *what;
        std::vector<tbs_dbid_t> given;
        bool traced;
        bool add_fails;
        tbs_status_t status;
        const char *message;
    } cases[] = {
        {"a hyperlink type while tracing", {a_, hlink_type}, true, false, TBS_ST_FAILED, "hyperlink type"},
        {"a null entry while tracing", {a_, 0}, true, false, TBS_ST_FAILED, "type_set_attr_types"},
        {"the second attach fails", {a_, b_}, false, true, TBS_ST_FAILED, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Tracing is set per case; the refusals of a hyperlink type and of a null entry are
        // checked only with tracing on.
        imsg_set_trace("vob/type", c.traced ? 1 : 0);
        if (c.add_fails) control().inject(standin::Fault::status(DB_PROGRAM, kAddAttrType, DB_ERROR, 2));
        hvtest::Messages messages;
        EXPECT_EQ(type_set_attr_types(vobh_, listing_, c.given.data(), static_cast<int>(c.given.size())), c.status);
        // The fault case's message is empty, and an empty substring matches any output.
        EXPECT_THAT(messages.err, HasSubstr(c.message));
        imsg_reset_trace();
        control().clear_faults();
        // Only C is left, so the drop of C made in the same call did not stay.
        EXPECT_THAT(attached(listing_), ElementsAre(c_));
        expect_clean();
    }
}

// Set to A and B first; removing B then takes one drop and no add.
TEST_F(TypeWrites, OneAttributeTypeIsRemoved) {
    ASSERT_EQ(type_set_attr_types(vobh_, listing_, std::vector<tbs_dbid_t>{a_, b_}.data(), 2), TBS_ST_OK);
    control().reset_calls();
    ASSERT_EQ(type_remove_attr_type(vobh_, listing_, b_), TBS_ST_OK);
    EXPECT_THAT(attached(listing_), ElementsAre(a_));
    EXPECT_EQ(db_calls(kDropAttrType), 1u);
    EXPECT_EQ(db_calls(kAddAttrType), 0u);
    expect_clean();
}

TEST_F(TypeWrites, AttributeTypeArgumentsThatAreRefused) {
    hvtest::Messages messages;
    // None of these refusals starts a transaction, as the zero count of transaction starts shows.
    EXPECT_EQ(type_set_attr_types(nullptr, listing_, &a_, 1), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_set_attr_types(vobh_, 0, &a_, 1), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_set_attr_types(vobh_, listing_, nullptr, 1), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_set_attr_types(vobh_, listing_, &a_, -1), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_remove_attr_type(vobh_, listing_, 0), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_remove_attr_type(nullptr, listing_, a_), TBS_ST_INVALID_ARG);
    EXPECT_EQ(db_calls(kStartTrans), 0u);
    // Tracing is turned on for the cases where the object exists but is not a type.
    imsg_set_trace("vob/type", 1);
    EXPECT_EQ(type_set_attr_types(vobh_, root_, &b_, 1), TBS_ST_FAILED) << "a directory is no type object";
    EXPECT_EQ(type_remove_attr_type(vobh_, root_, a_), TBS_ST_FAILED);
    // The root cases are refused before any attribute type is added or dropped.
    EXPECT_EQ(db_calls(kAddAttrType) + db_calls(kDropAttrType), 0u);
    expect_clean();
}

TEST_F(TypeWrites, TheSupertypeOfAVersionMapsLabelTypeIsCleared) {
    // MAP's supertype is set directly in the database, so the clear has something to remove.
    const tbs_dbid_t above = add_object(VOB_MTYPE_LABEL_TYPE, "ABOVE");
    const tbs_dbid_t lbtype = add_object(VOB_MTYPE_LABEL_TYPE, "MAP");
    write([&](db_db_h_t token) { EXPECT_EQ(db_type_set_supertypes(token, lbtype, &above, 1), DB_OK); });
    ASSERT_EQ(type_clear_vermap_supertype(vobh_, lbtype), TBS_ST_OK);
    tbs_dbid_t supertype = 99;
    ASSERT_EQ(type_get_supertype(vobh_, lbtype, &supertype), TBS_ST_OK);
    EXPECT_EQ(supertype, 0u);
    expect_clean();

    // Checked whatever the tracing: only a label type.
    const tbs_dbid_t brtype = add_object(VOB_MTYPE_BRANCH_TYPE, "dev");
    write([&](db_db_h_t token) { EXPECT_EQ(db_type_set_supertypes(token, brtype, &above, 1), DB_OK); });
    control().reset_calls();
    {
        hvtest::Messages messages;
        EXPECT_EQ(type_clear_vermap_supertype(vobh_, brtype), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("branch type"));
        EXPECT_EQ(type_clear_vermap_supertype(vobh_, 0), TBS_ST_INVALID_ARG);
        EXPECT_EQ(type_clear_vermap_supertype(nullptr, lbtype), TBS_ST_INVALID_ARG);
    }
    // No refusal reached the supertype write, and the branch type keeps ABOVE.
    EXPECT_EQ(db_calls(kSetSupertypes), 0u);
    ASSERT_EQ(type_get_supertype(vobh_, brtype, &supertype), TBS_ST_OK);
    EXPECT_EQ(supertype, above);
    expect_clean();
}

TEST_F(TypeWrites, TheNamingRuleDecidesBetweenTheSuppliedAndAGeneratedName) {
    // Each case makes its own activity type, so every sequence starts at 0; with "%n.%i", the
    // first generated name of T2 is "T2.1".
    const struct {
        const char *type;  // the name of the case's own activity type
        vob_namegen_rule_t rule;
        const char *supplied;
        tbs_status_t status;
        const char *name;     // the name given back
        const char *refusal;  // the plain message printed, "" for none
    } cases[] = {
        {"T", VOB_NAMEGEN_ALWAYS_GENERATED, "x", TBS_ST_FAILED, "",
         "Name was supplied (\"x\"), but activity type \"T\" allows generated names only.\n"},
        {"T2", VOB_NAMEGEN_ALWAYS_GENERATED, nullptr, TBS_ST_OK, "T2.1", ""},
        {"T3", VOB_NAMEGEN_ALWAYS_SUPPLIED, "", TBS_ST_FAILED, "",
         "No name was supplied, but activity type \"T3\" does not support generated names.\n"},
        {"T4", VOB_NAMEGEN_ALWAYS_SUPPLIED, nullptr, TBS_ST_FAILED, "",
         "No name was supplied, but activity type \"T4\" does not support generated names.\n"},
        {"T5", VOB_NAMEGEN_ALWAYS_SUPPLIED, "x", TBS_ST_OK, "x", ""},
        {"T6", VOB_NAMEGEN_GENERATED_IF_NONE, "x", TBS_ST_OK, "x", ""},
        {"T7", VOB_NAMEGEN_GENERATED_IF_NONE, "", TBS_ST_OK, "T7.1", ""},
        {"T8", VOB_NAMEGEN_NONE, nullptr, TBS_ST_OK, "T8.1", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const tbs_dbid_t type = actype(c.type, c.rule, "%n.%i");
        hvtest::Messages messages;
        char name[64] = "";
        EXPECT_EQ(type_gen_name(vobh_, type, c.supplied, sizeof name, name), c.status);
        if (c.status == TBS_ST_OK) {
            EXPECT_STREQ(name, c.name);
        }
        // A refusal is printed to standard output; the error stream stays empty in every case.
        EXPECT_EQ(messages.out, c.refusal);
        EXPECT_EQ(messages.err, "");
        // The sequence is 1 exactly when a name was generated. A refusal or a supplied name leaves
        // it at 0.
        EXPECT_EQ(sequence(type), c.name == std::string(c.type) + ".1" ? 1u : 0u);
        expect_clean();
    }
}

TEST_F(TypeWrites, TheSequenceOfAGeneratedNameAdvancesOutsideATransactionAndFallsBackWithAnAbort) {
    // "%3i" pads the number to three digits, so the first two names are T.001 and T.002.
    const tbs_dbid_t type = actype("T", VOB_NAMEGEN_GENERATED_IF_NONE, "%n.%3i");
    char name[32] = "";
    ASSERT_EQ(type_gen_name(vobh_, type, nullptr, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "T.001");
    ASSERT_EQ(type_gen_name(vobh_, type, nullptr, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "T.002");
    expect_clean();

    // Inside a caller's write transaction the increment is the caller's to keep or undo.
    db_db_h_t token = nullptr;
    // The name is generated inside the caller's write transaction, so its increment stays in that
    // transaction.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(type_gen_name(vobh_, type, nullptr, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "T.003");
    EXPECT_TRUE(map_db_in_write_trans(vobh_)) << "the caller's level stays open";
    // The abort takes back the increment to 3, so the next name made outside any transaction is
    // T.003 again.
    ASSERT_EQ(map_db_abort_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(type_gen_name(vobh_, type, nullptr, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "T.003");

    // A caller's read transaction cannot hold the increment: refused, nothing advanced.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // Refused inside the read transaction. The sequence is 3 from the T.003 kept above, and it
        // does not advance here.
        EXPECT_EQ(type_gen_name(vobh_, type, nullptr, sizeof name, name), TBS_ST_FAILED);
    }
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(sequence(type), 3u);
    expect_clean();
}

TEST_F(TypeWrites, NamesThatCannotBeMade) {
    // "%q" cannot be turned into a name, so generation fails with the error shown below.
    const tbs_dbid_t type = actype("T", VOB_NAMEGEN_GENERATED_IF_NONE, "%q");
    char name[32] = "";
    {
        hvtest::Messages messages;
        EXPECT_EQ(type_gen_name(vobh_, type, nullptr, sizeof name, name), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, vobtest::error_output("Trouble generating name from format \"%q\".\n"));
    }
    hvtest::Messages messages;
    char one[1] = "";
    // A one-byte buffer cannot hold "x" and its terminator.
    EXPECT_EQ(type_gen_name(vobh_, type, "x", sizeof one, one), TBS_ST_NAME_TOO_LONG);
    // "listing" is an element type, so it is refused and its kind is named in the message.
    EXPECT_EQ(type_gen_name(vobh_, listing_, "x", sizeof name, name), TBS_ST_FAILED)
        << "only an activity type, traced or not";
    EXPECT_THAT(messages.err, HasSubstr("element type"));
    // A null handle, a type of 0, a size of 0 or a null buffer are each refused as invalid
    // arguments.
    EXPECT_EQ(type_gen_name(nullptr, type, "x", sizeof name, name), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_gen_name(vobh_, 0, "x", sizeof name, name), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_gen_name(vobh_, type, "x", 0, name), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_gen_name(vobh_, type, "x", sizeof name, nullptr), TBS_ST_INVALID_ARG);
    expect_clean();
}

TEST_F(TypeWrites, AStreamNameNumberedOutsideATransaction) {
    // Made with kWkStreamType, so the stream call uses this type; "%2i" gives a first name of
    // stream.01 and moves the sequence to 1.
    const tbs_dbid_t type = actype("stream", VOB_NAMEGEN_GENERATED_IF_NONE, "%n.%2i", kWkStreamType);
    char name[32] = "";
    ASSERT_EQ(type_pfl_gen_name(vobh_, VOB_MTYPE_STREAM, nullptr, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "stream.01");
    EXPECT_EQ(sequence(type), 1u);
    expect_clean();
}

}  // namespace
