// The vocabulary: words of codes, codes of words, kind maps and item selectors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hvtest/messages.h"
#include "oplog/oplog_internal.h"
#include "utl/utl_vocab.h"
#include "vobstorlib/utl.h"

namespace {

// Unknown codes never give a null: each family returns its own marker text with the code in it.
// Two mtypes, 33 and 41, share the word "baseline".
TEST(UtlVocabulary, CodesToWords) {
    struct Case {
        const char *(*function)(int);
        int code;
        const char *word;
    };
    // Captureless lambdas convert to plain function pointers, which lets functions taking enum
    // types sit in the same int-keyed table.
    auto mtype = [](int code) { return utl_mtype_to_str(static_cast<vob_mtype_t>(code)); };
    auto op = [](int code) { return utl_op_to_str(static_cast<vob_op_t>(code)); };
    auto op_long = [](int code) { return utl_op_to_long_str(static_cast<vob_op_t>(code)); };
    const Case cases[] = {
        {mtype, 33, "baseline"},
        {mtype, 41, "baseline"},
        {mtype, 5, "file element"},
        {mtype, 45, "**unknown meta type (45)**"},
        {op, 54, "**unknown operation kind value (54)**"},
        {op_long, 54, "**unknown operation kind value (54)**"},
        {op, 121, "mktask"},
        {op, 19, "mklabel"},
        {op_long, 19, "make label"},
        {op_long, 8, "lock"},
        {utl_oplog_op_to_str, 145, "mklbtype"},
        {utl_oplog_op_to_str, 85, "mklbtype (V3)"},
        {utl_oplog_op_to_str, 21, "mklbtype (V2)"},
        {utl_oplog_op_to_str, 64, "mkhlink (V3BL4)"},
        {utl_oplog_op_to_str, 58, "**unknown oplog op value (58)**"},
        {utl_oplog_op_to_str, 0, "**null oplog op**"},
        {utl_objsel_kind_to_str, 1, "**unknown object selector kind (1)**"},
        {utl_objsel_kind_to_str, 39, "baseline"},
        {utl_replica_preserve_to_str, 0, "**null preserve mode**"},
        {utl_acl_enforced_to_str, 0, "<unknown>"},
        {utl_evkind_to_str, 4, "**unknown event kind (4)**"},
        {utl_poolkind_to_name, 7, "unknown_pool_kind_7"},
        {utl_sched_priority_to_str, 90, "highest"},
        {utl_sched_priority_to_str, 15, "unknown_priority_value_15"},
        {utl_mtype_class_to_str, 16, "element"},
        {utl_mtype_class_to_str, 8, "unknown_mtype_class_str_8"},
        {utl_stg_item_to_str, 26, "**unknown VOB storage item (26)**"},
        {utl_stg_item_to_str, 27, "VOB hostname file"},
        {utl_property_to_str, 99, "vob_replication"},
        {utl_process_strerror, 20, "invalid this-object type"},
        {utl_procdef_op_to_str, 26, "unsetwork"},
    };
    for (const Case &c : cases) EXPECT_STREQ(c.function(c.code), c.word) << c.code;
}

// Words whose catalog entries sit away from the rest of their family: each code's word, and
// the code its parser gives back where the family has a parser.
TEST(UtlVocabulary, WordsApartFromTheirFamilies) {
    // parse is null for families with no parser here. Otherwise the word must parse back to the
    // code it came from.
    struct Case {
        const char *(*function)(int);
        int code;
        const char *word;
        int (*parse)(const char *);
    };
    auto op = [](int code) { return utl_op_to_str(static_cast<vob_op_t>(code)); };
    auto op_long = [](int code) { return utl_op_to_long_str(static_cast<vob_op_t>(code)); };
    const Case cases[] = {
        {utl_evkind_to_str, 8, "unlock", nullptr},
        {utl_evkind_to_str, 9, "import", nullptr},
        {utl_evkind_to_str, 10, "**unknown event kind (10)**", nullptr},
        {utl_poolkind_to_str, 0, "**null pool kind**", nullptr},
        {utl_poolkind_to_str, 1, "source pool", nullptr},
        {utl_poolkind_to_str, 2, "derived pool", nullptr},
        {utl_acl_enforced_to_str, 1, "disabled", nullptr},
        {utl_acl_enforced_to_str, 2, "feature level 8 enabled", nullptr},
        {utl_acl_enforced_to_str, 3, "feature level 10 enabled", nullptr},
        {utl_mtype_class_to_str, 32, "typed_obj", utl_str_to_mtype_class},
        {utl_mtype_class_to_str, 64, "pvob_obj", utl_str_to_mtype_class},
        {utl_sched_priority_to_str, 40, "low", utl_str_to_sched_priority},
        {utl_sched_priority_to_str, 50, "medium", utl_str_to_sched_priority},
        {utl_sched_priority_to_str, 60, "high", utl_str_to_sched_priority},
        {utl_sched_priority_to_str, 70, "higher", utl_str_to_sched_priority},
        {utl_process_strerror, 21, "unknown_process_app_status_21", nullptr},
        {utl_stg_item_to_str, 0, "unknown item", nullptr},
        {utl_stg_item_to_str, 1, "VOB database", nullptr},
        {utl_stg_item_to_str, 2, "VOB database logs", nullptr},
        {utl_stg_item_to_str, 8, "source pool", nullptr},
        {utl_property_to_str, 76, "rep_connectivity", utl_str_to_property},
        {utl_property_to_str, 92, "type_scope", utl_str_to_property},
        {utl_property_to_str, 93, "universal_selector", utl_str_to_property},
        {op, 1, "MODIFY_TYPE", utl_str_to_op},
        {op, 9, "unlock", utl_str_to_op},
        {op_long, 9, "unlock", nullptr},
        {utl_procdef_op_to_str, 13, "unlock", utl_str_to_procdef_op},
        {utl_oplog_op_to_str, 28, "modrptype", nullptr},
        {utl_oplog_op_to_str, 53, "unlock", nullptr},
        {utl_oplog_op_to_str, 92, "mkactype (V3)", nullptr},
        {utl_oplog_op_to_str, 150, "mkactype", nullptr},
        {utl_mergetype_to_str, 0, "auto", nullptr},
        {utl_mergetype_to_str, 1, "user", nullptr},
        {utl_mergetype_to_str, 2, "never", nullptr},
        {utl_mergetype_to_str, 3, "copy", nullptr},
        {utl_mergetype_to_str, 4, "**unknown mergetype value (4)**", nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(c.function(c.code), c.word) << c.code;
        if (c.parse != nullptr) {
            EXPECT_EQ(c.parse(c.word), c.code) << c.word;
        }
    }
}

// The word a replayed type record names when the VOB's feature level is below its layout's.
TEST(UtlVocabulary, ReplayedTypeLayoutsNameTheirWords) {
    // oplog_layout_level reports, for an op with an older layout, the feature level of that layout
    // and the catalog index of the word naming it.
    struct Case {
        vob_oplog_op_t op;
        int level;
        const char *word;
    };
    const Case cases[] = {
        {VOB_OPLOG_OP_MKBRTYPE, 2, "v4 branch type create"},
        {VOB_OPLOG_OP_MKBRTYPE_V3, 1, "v3 branch type create"},
        {VOB_OPLOG_OP_MODBRTYPE, 1, "v3 modify branch type"},
        {VOB_OPLOG_OP_MKELTYPE, 2, "v4 mkeltype"},
        {VOB_OPLOG_OP_MKELTYPE_SIDS, 2, "v4 mkeltype_sids"},
        {VOB_OPLOG_OP_MKELTYPE_V3, 1, "v3 mkeltype"},
        {VOB_OPLOG_OP_MODELTYPE, 2, "modify eltype"},
        {VOB_OPLOG_OP_MODELTYPE_V3, 1, "v3 modify eltype"},
        {VOB_OPLOG_OP_MKHLTYPE, 2, "v4 mkhltype"},
        {VOB_OPLOG_OP_MKHLTYPE_V3, 1, "v3 mkhltype"},
        {VOB_OPLOG_OP_MODHLTYPE, 1, "v3 modify hltype"},
    };
    const imsg_msg_table_t *catalog = _utl_vob_msg_table_adr();
    for (const Case &c : cases) {
        int level = 0;
        int word = -1;
        ASSERT_TRUE(oplog_layout_level(c.op, &level, &word)) << c.op;
        EXPECT_EQ(level, c.level) << c.op;
        ASSERT_GE(word, 0) << c.op;
        // The index is bounds-checked against the catalog before texts is read, so a bad index
        // fails the test instead of reading past the table.
        ASSERT_LT(word, static_cast<int>(catalog->count)) << c.op;
        EXPECT_STREQ(catalog->texts[word], c.word) << c.op;
    }
    int level = 0;
    int word = -1;
    // MKBRTYPE_V2 gets no layout level: any level takes its first layout, so the call answers
    // false.
    EXPECT_FALSE(oplog_layout_level(VOB_OPLOG_OP_MKBRTYPE_V2, &level, &word)) << "any level takes the first layout";
}

// Unmatched words give 0. The parser is not always the printer's inverse: op 121 prints as
// "mktask" and op 19's long form is "make label", yet both words parse to 0. Two words,
// "modactivity" and "chactivity", give the same op 63.
TEST(UtlVocabulary, WordsToCodes) {
    struct Case {
        int (*function)(const char *);
        const char *word;
        int code;
    };
    const Case cases[] = {
        {utl_str_to_mtype, "baseline", 33},
        {utl_str_to_mtype, "stream", 28},
        {utl_str_to_mtype, "Version", 0},
        {utl_str_to_mtype, "view private object", 19},
        {utl_str_to_mtype, "folder", 36},
        {utl_str_to_op, "modactivity", 63},
        {utl_str_to_op, "chactivity", 63},
        {utl_str_to_op, "mktask", 0},
        {utl_str_to_op, "make label", 0},
        {utl_str_to_op, "modrolemap", 131},
        {utl_str_to_objsel_kind, "", 0},
        {utl_str_to_objsel_kind, "lbtype", 11},
        {utl_str_to_objsel_kind, "rolemap", 45},
        {utl_str_to_property, "activities", 1},
        {utl_str_to_property, "vob_replication", 99},
        {utl_str_to_property, "Name", 0},
        {utl_str_to_sched_priority, "none", 0},
        {utl_str_to_sched_priority, "do_not_level", 100},
        {utl_str_to_mtype_class, "pvob_obj", 64},
        {utl_str_to_procdef_exec_type, "perl", 1},
        {utl_str_to_procdef_action_type, "postop_fail", 3},
        {utl_str_to_policy_acl_type, "element", 5},
        {utl_str_to_procdef_op, "all", 1},
    };
    for (const Case &c : cases) EXPECT_EQ(c.function(c.word), c.code) << c.word;
}

TEST(UtlVocabulary, EveryWordOfASelfParsingFamilyParsesBack) {
    // Kinds 0, 1, 15 and 16 are left out; kind 1, for one, prints as the unknown-kind marker.
    // Every other kind up to 45, and every property from 1 to 99, must survive the word round
    // trip.
    for (int kind = 0; kind <= 45; ++kind) {
        if (kind == 0 || kind == 1 || kind == 15 || kind == 16) continue;
        EXPECT_EQ(utl_str_to_objsel_kind(utl_objsel_kind_to_str(kind)), kind);
    }
    for (int property = 1; property <= 99; ++property) {
        EXPECT_EQ(utl_str_to_property(utl_property_to_str(property)), property);
    }
}

// All three strings are taken before any is checked, so each function's result must stay valid
// across calls to the other functions.
TEST(UtlVocabulary, BuffersOfTwoFunctionsStayValidSideBySide) {
    const char *op = utl_op_to_long_str(19);
    const char *mtype = utl_mtype_to_str(5);
    const char *kind = utl_objsel_kind_to_str(11);
    EXPECT_STREQ(op, "make label");
    EXPECT_STREQ(mtype, "file element");
    EXPECT_STREQ(kind, "lbtype");
}

TEST(UtlVocabulary, PvarTypesAndKindMaps) {
    vob_mtype_t mtype = 99;
    // The return value tells the outcomes apart: 1 for "none" and 2 for a typed word such as
    // "activity" (mtype 28). An unknown word such as "oid" gives 0 and also sets mtype to 0,
    // overwriting the preset 99.
    EXPECT_EQ(utl_str_to_pvar_type("none", &mtype), 1);
    EXPECT_EQ(mtype, 0u);
    EXPECT_EQ(utl_str_to_pvar_type("activity", &mtype), 2);
    EXPECT_EQ(mtype, 28u);
    EXPECT_EQ(utl_str_to_pvar_type("oid", &mtype), 0);
    EXPECT_EQ(mtype, 0u);
    // A 0 answer from either map means there is no counterpart: mtype 4 has no selector kind, and
    // kind 15 has no mtype.
    EXPECT_EQ(utl_mtype_to_objsel_kind(35), 38);
    EXPECT_EQ(utl_mtype_to_objsel_kind(4), 0);
    EXPECT_EQ(utl_objsel_kind_to_mtype(23), 33);
    EXPECT_EQ(utl_objsel_kind_to_mtype(15), 0);
}

TEST(UtlVocabulary, ItemSelectors) {
    struct Case {
        uint32_t kind;
        vob_mtype_t mtype;
        const char *text;
        const char *result;
    };
    // Kind 8 has a fixed form for "invoked_by_process" and wraps any other text in %misc(). Kind 1
    // prefixes the text with the selector word of its mtype, and kind 2 wraps the text as a %pvar
    // argument. Kinds 0 and 9 give null and unknown marker texts.
    const Case cases[] = {
        {8, 0, "invoked_by_process", "%invoked_by_process()"},
        {8, 0, "other", "%misc(other)"},
        {1, 20, "REL1", "%control_object(lbtype:REL1)"},
        {2, 0, "v", "%op_arg(%pvar,v)"},
        {0, 0, "", "** null %condition item type **"},
        {9, 0, "", "** unknown %condition item type **"},
    };
    for (const Case &c : cases) {
        // The fields are kind, mtype and text in that order. text is a plain char *, hence the
        // const_cast.
        vob_procdef_item_sel_t selector{c.kind, c.mtype, const_cast<char *>(c.text)};
        EXPECT_STREQ(utl_item_sel_to_str(&selector), c.result);
    }
}

TEST(UtlVocabulary, PolicyAclKindNeverAnswersNull) {
    EXPECT_STREQ(utl_policy_acl_type_to_str(8), "element");
    EXPECT_STREQ(utl_policy_acl_type_to_str(44), "rolemap");
    hvtest::Messages messages;
    // An unknown kind answers with the unknown-meta-type text instead of null, and also writes
    // that text to the error stream.
    const char *word = utl_policy_acl_type_to_str(7);
    ASSERT_NE(word, nullptr);
    EXPECT_STREQ(word, "**unknown meta type (7)**");
    EXPECT_NE(messages.err.find("**unknown meta type (7)**"), std::string::npos);
}

TEST(UtlVocabulary, TypeOperationVectors) {
    vob_opvec_t vector{};
    EXPECT_EQ(utl_is_type_op_type(&vector), 0);
    // Operation n sits at bit n − 1 of words[0]. Unlock (9) counts as a type operation, checkout
    // (10) does not, and an empty vector counts as none.
    vector.words[0] = 1u << (9 - 1);  // unlock
    EXPECT_EQ(utl_is_type_op_type(&vector), 1);
    vector.words[0] = 1u << (10 - 1); // checkout
    EXPECT_EQ(utl_is_type_op_type(&vector), 0);
}

TEST(UtlVocabulary, CatalogShape) {
    const imsg_msg_table_t *catalog = _utl_vob_msg_table_adr();
    EXPECT_STREQ(catalog->module, "vob/utl");
    EXPECT_EQ(catalog->facility, 33);
    // The catalog holds 1132 entries numbered from 1 to 1376. The loop checks that the numbers
    // strictly increase, so no number repeats and the table is in order.
    ASSERT_EQ(catalog->count, 1132);
    EXPECT_EQ(catalog->numbers[0], 1);
    EXPECT_EQ(catalog->numbers[1131], 1376);
    for (int i = 1; i < catalog->count; ++i) EXPECT_LT(catalog->numbers[i - 1], catalog->numbers[i]);
}

}  // namespace
