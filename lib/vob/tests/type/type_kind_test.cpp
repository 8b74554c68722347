// The reads of each type kind over the version tree of a project VOB: label and branch types
// with their instances and the process-layer guard of a branch type, element types with their
// attribute-type lists and merge types, hyperlink types, attribute types with their value
// infos, and the process definition of activity types.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_process_model_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/imsg.h"
#include "ver/version_tree.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"
#include "vobstorlib/val.h"
#include "vobstorlib/vob_type.h"

namespace {

using ::testing::HasSubstr;

// Indexes passed to `map_get_wk_obj`. The tests use the object at `kWkIndependentGuard` as the
// guardian hyperlink type and the one at `kWkFile` as an element type.
constexpr int kWkIndependentGuard = 26;
constexpr int kWkFile = 7;

// Adds type records to the version tree fixture. `TearDown` resets tracing, so a test that turns
// it on does not leave it on for the next one.
class TypeKinds : public vobtest::VersionTree {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VersionTree::vob_options();
        options.type_records = true;
        options.vob_type = 2;
        return options;
    }
    void TearDown() override {
        imsg_reset_trace();
        VersionTree::TearDown();
    }
    // Returns 0, with the failure recorded, when no object is found at that index.
    tbs_dbid_t wk(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_OK);
        return dbid;
    }
    tbs_dbid_t with_flags(vob_mtype_t mtype, const char *name, vob_object_flags_t flags) {
        const tbs_dbid_t dbid = create(mtype, name);
        // The flags are set in a second write after `create`.
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, dbid, flags); });
        return dbid;
    }
    // An integer attribute type: with bounds when kinds are given, else with an enumeration
    // when values are.
    tbs_dbid_t int_attype(const char *name, db_bound_kind_t lower_kind, int lower, db_bound_kind_t upper_kind,
                          int upper, const std::vector<int> &values = {}) {
        // Bounds are written only if either kind is not `DB_BOUND_NONE`, and an enumeration only
        // if values are given. Each record goes in its own write.
        const tbs_dbid_t dbid = create(VOB_MTYPE_ATTR_TYPE, name);
        write([&](db_db_h_t dbh) { return db_attr_type_set_info(dbh, dbid, VOB_VTYPE_INTEGER, 0); });
        if (lower_kind != DB_BOUND_NONE || upper_kind != DB_BOUND_NONE) {
            db_attr_value_t low{};
            db_attr_value_t high{};
            low.int_value = lower;
            high.int_value = upper;
            write([&](db_db_h_t dbh) {
                return db_attr_type_set_bounds(dbh, dbid, lower_kind, &low, upper_kind, &high);
            });
        }
        if (!values.empty()) {
            std::vector<db_attr_value_t> enums(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) enums[i].int_value = values[i];
            write([&](db_db_h_t dbh) {
                return db_attr_type_set_enum(dbh, dbid, enums.data(), static_cast<int>(enums.size()));
            });
        }
        return dbid;
    }
    // Value-initialised first, so the only fields set are the type tag and the integer.
    static vob_value_t integer(int number) {
        vob_value_t value{};
        value.vtype = VOB_VTYPE_INTEGER;
        value.value.integer = number;
        return value;
    }
    // Checked after reads to show each one closed its cursor and ended its transaction.
    void expect_clean() {
        EXPECT_EQ(vobh_->open_cursors, 0);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
};

// Each pair checks one kind against a used and an unused type. `rel1_` and `dev_type_` come from
// the version tree fixture and are expected to have instances.
TEST_F(TypeKinds, InstancesOfLabelBranchHyperlinkAndAttributeTypesExistOrNot) {
    const tbs_dbid_t hltype = create(VOB_MTYPE_HLINK_TYPE, "Links");
    hyperlink(hltype, element_, v1_);
    const tbs_dbid_t used = int_attype("USED", DB_BOUND_NONE, 0, DB_BOUND_NONE, 0);
    db_attr_value_t seven{};
    seven.int_value = 7;
    write([&](db_db_h_t dbh) { return db_obj_set_attr(dbh, v1_, used, &seven); });
    const tbs_dbid_t lbtype = create(VOB_MTYPE_LABEL_TYPE, "UNUSED");
    const tbs_dbid_t brtype = branch_type("unused");
    const tbs_dbid_t bare_hltype = create(VOB_MTYPE_HLINK_TYPE, "Bare");
    const tbs_dbid_t unused = int_attype("UNUSED_ATTR", DB_BOUND_NONE, 0, DB_BOUND_NONE, 0);
    const struct {
        const char *what;
        std::function<tbs_status_t(int *)> exists;
        int flag;
    } cases[] = {
        {"labels", [&](int *flag) { return lbtype_labels_exist(vobh_, rel1_, flag); }, 1},
        {"no labels", [&](int *flag) { return lbtype_labels_exist(vobh_, lbtype, flag); }, 0},
        {"branches", [&](int *flag) { return brtype_branches_exist(vobh_, dev_type_, flag); }, 1},
        {"no branches", [&](int *flag) { return brtype_branches_exist(vobh_, brtype, flag); }, 0},
        {"hyperlinks", [&](int *flag) { return hltype_hlinks_exist(vobh_, hltype, flag); }, 1},
        {"no hyperlinks", [&](int *flag) { return hltype_hlinks_exist(vobh_, bare_hltype, flag); }, 0},
        {"attributes", [&](int *flag) { return attype_attrs_exist(vobh_, used, flag); }, 1},
        {"no attributes", [&](int *flag) { return attype_attrs_exist(vobh_, unused, flag); }, 0},
    };
    for (const auto &c : cases) {
        int flag = -1;
        EXPECT_EQ(c.exists(&flag), TBS_ST_OK) << c.what;
        EXPECT_EQ(flag, c.flag) << c.what;
        // Every existence check must leave no cursor or transaction open.
        expect_clean();
    }
}

// The public batch readers of the kinds, stopped after their first batch: one close of the
// server cursor each, and no cursor left counted.
TEST_F(TypeKinds, PublicBatchReadersStoppedEarlyCloseOnce) {
    // Each reader gets more than one item, so a batch of size 1 leaves the walk unfinished with an
    // open cursor. That means three hyperlinks, `rel1_` applied also to `v0_`, a branch sprouted
    // from `v0_`, the attribute on two versions, and the attribute type on two element types.
    const tbs_dbid_t hltype = create(VOB_MTYPE_HLINK_TYPE, "Links");
    for (int i = 0; i < 3; ++i) hyperlink(hltype, element_, v1_);
    write([&](db_db_h_t dbh) { return db_label_apply(dbh, rel1_, v0_); });
    sprout(v0_, dev_type_);
    const tbs_dbid_t attr = int_attype("ATTR", DB_BOUND_NONE, 0, DB_BOUND_NONE, 0);
    db_attr_value_t seven{};
    seven.int_value = 7;
    for (const tbs_dbid_t object : {v0_, v1_}) {
        write([&](db_db_h_t dbh) { return db_obj_set_attr(dbh, object, attr, &seven); });
    }
    const tbs_dbid_t listing = create(VOB_MTYPE_ELEM_TYPE, "listing");
    for (const tbs_dbid_t type : {listing, wk(kWkFile)}) {
        write([&](db_db_h_t dbh) { return db_type_add_attr_type(dbh, type, attr); });
    }
    const vob_value_t value = integer(7);
    using Reader = std::function<tbs_status_t(ob_cursor_t **, tbs_dbid_t *, int *)>;
    const struct {
        const char *what;
        Reader read;
    } readers[] = {
        {"vob_lbtype_next_objs",
         [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
             return vob_lbtype_next_objs(vobh_, rel1_, 0, 0, cursor, 1, items, count);
         }},
        {"vob_brtype_next_objs",
         [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
             return vob_brtype_next_objs(vobh_, dev_type_, 0, cursor, 1, items, count);
         }},
        {"vob_hltype_next_hlinks",
         [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
             return vob_hltype_next_hlinks(vobh_, hltype, cursor, 1, items, count);
         }},
        {"vob_attype_next_objs",
         [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
             return vob_attype_next_objs(vobh_, attr, 0, cursor, 1, items, count);
         }},
        {"vob_attype_val_next_objs",
         [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
             return vob_attype_val_next_objs(vobh_, attr, &value, 0, 0, cursor, 1, items, count);
         }},
        {"attype_next_types",
         [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
             return attype_next_types(vobh_, attr, cursor, 1, items, count);
         }},
    };
    for (const auto &c : readers) {
        // Call counts are cleared per reader, so the count checked below covers only this reader's
        // read and close.
        control().reset_calls();
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t item = 0;
        int count = -1;
        // With a batch size of 1, one item comes back and the cursor stays open and counted until
        // `ob_cursor_close`.
        ASSERT_EQ(c.read(&cursor, &item, &count), TBS_ST_OK) << c.what;
        EXPECT_EQ(count, 1) << c.what;
        ASSERT_NE(cursor, nullptr) << c.what;
        EXPECT_EQ(vobh_->open_cursors, 1) << c.what;
        EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK) << c.what;
        EXPECT_EQ(db_calls(6), 1u) << c.what;
        expect_clean();
    }
}

// Tracing of `vob/brtype` is on. A version as the element scope and a label type as the branch
// type both fail, and one of them writes the "not supported" message.
TEST_F(TypeKinds, BranchReadsCheckTheirKindsWhileTraced) {
    imsg_set_trace("vob/brtype", 1);
    hvtest::Messages messages;
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t branches[2];
    int count = -1;
    EXPECT_EQ(brtype_next_objs(vobh_, dev_type_, v1_, &cursor, 2, branches, &count), TBS_ST_FAILED)
        << "a version is no element scope";
    // The failing call sets `count` to 0 from its starting -1.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(brtype_next_objs(vobh_, rel1_, 0, &cursor, 2, branches, &count), TBS_ST_FAILED);
    // The same cursor variable, passed to the failed calls first, still starts a walk that finds
    // the one branch `dev_` under `element_`.
    ASSERT_EQ(brtype_next_objs(vobh_, dev_type_, element_, &cursor, 2, branches, &count), TBS_ST_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(branches[0], dev_);
    EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
    EXPECT_THAT(messages.err, HasSubstr("Operation \"brtype_next_objs\" not supported"));
    expect_clean();
}

// `guarded` has two hyperlinks: one of another type from an activity, and one of the guardian type
// from a stream. The lookup picks the stream and ignores the other.
TEST_F(TypeKinds, AGuardedBranchTypeAnswersItsGuardAndRefusesDirectRemoval) {
    const tbs_dbid_t guard_type = wk(kWkIndependentGuard);
    ASSERT_NE(guard_type, 0u);
    const tbs_dbid_t guarded = with_flags(VOB_MTYPE_BRANCH_TYPE, "stream_branch", OBJ_FLAG_GUARDED);
    const tbs_dbid_t stream = create(VOB_MTYPE_STREAM, "stream");
    hyperlink(create(VOB_MTYPE_HLINK_TYPE, "Other"), create(VOB_MTYPE_ACTIVITY, "other"), guarded);
    hyperlink(guard_type, stream, guarded);
    // `flagged_only` has the flag and no guardian hyperlink. `unflagged` has the hyperlink but not
    // the flag.
    const tbs_dbid_t flagged_only = with_flags(VOB_MTYPE_BRANCH_TYPE, "flagged_only", OBJ_FLAG_GUARDED);
    const tbs_dbid_t unflagged = branch_type("unflagged");
    hyperlink(guard_type, stream, unflagged);

    vob_vob_h_t guard_vobh = nullptr;
    tbs_dbid_t guard = 0;
    ASSERT_EQ(brtype_get_iguard_hlink_obj(vobh_, guarded, &guard_vobh, &guard), TBS_ST_OK);
    EXPECT_EQ(guard_vobh, vobh_);
    EXPECT_EQ(guard, stream);
    {
        hvtest::Messages messages;
        // A branch type with a guardian cannot be removed on its own, and the error says so.
        EXPECT_EQ(brtype_delete_pfl_check(vobh_, guarded), TBS_ST_FAILED);
        EXPECT_THAT(messages.err,
                    HasSubstr("Removal of a PFL branch type can only be done via removal of the PFL stream.\n"));
    }
    // The 77 and `vobh_` starting values show which paths write the outputs.
    guard_vobh = vobh_;
    guard = 77;
    ASSERT_EQ(brtype_get_iguard_hlink_obj(vobh_, flagged_only, &guard_vobh, &guard), TBS_ST_OK);
    EXPECT_EQ(guard_vobh, nullptr) << "the flag without a guardian hyperlink";
    EXPECT_EQ(guard, 0u);
    // With no guardian found, removal is allowed.
    EXPECT_EQ(brtype_delete_pfl_check(vobh_, flagged_only), TBS_ST_OK);
    guard_vobh = vobh_;
    guard = 77;
    ASSERT_EQ(brtype_get_iguard_hlink_obj(vobh_, unflagged, &guard_vobh, &guard), TBS_ST_OK);
    // Without the flag the hyperlink is never looked at, so both outputs keep their starting
    // values.
    EXPECT_EQ(guard, 77u) << "without the guard flag the outputs stay as they were";
    EXPECT_EQ(guard_vobh, vobh_);

    hvtest::Messages messages;
    // A dbid of 0 and a null VOB handle each give `TBS_ST_INVALID_ARG`.
    EXPECT_EQ(brtype_get_iguard_hlink_obj(vobh_, 0, &guard_vobh, &guard), TBS_ST_INVALID_ARG);
    EXPECT_EQ(brtype_delete_pfl_check(nullptr, guarded), TBS_ST_INVALID_ARG);
    expect_clean();
}

TEST_F(TypeKinds, ElementTypeReadsAndTheAttributeTypeCheck) {
    const tbs_dbid_t allowed = create(VOB_MTYPE_ATTR_TYPE, "Allowed");
    const tbs_dbid_t other = create(VOB_MTYPE_ATTR_TYPE, "Other");
    // `listing` keeps times and merge type 2, is a file-element type with manager `m`, and allows
    // only `Allowed` in its attribute-type list.
    const tbs_dbid_t listing = with_flags(VOB_MTYPE_ELEM_TYPE, "listing", OBJ_FLAG_PRESERVE_TIME | OBJ_FLAG_MERGETYPE2);
    write([&](db_db_h_t dbh) { return db_type_set_info(dbh, listing, 0, VOB_MTYPE_FILE_ELEM, "m"); });
    write([&](db_db_h_t dbh) { return db_type_add_attr_type(dbh, listing, allowed); });
    const tbs_dbid_t bare = create(VOB_MTYPE_ELEM_TYPE, "bare");

    EXPECT_EQ(eltype_check_attype(vobh_, listing, allowed), TBS_ST_OK);
    const struct {
        const char *what;
        tbs_dbid_t eltype;
        tbs_dbid_t attr_type;
        const char *message;
    } refused[] = {
        {"not in the list", listing, other,
         "Attribute of type \"Other\" is not allowed on element of type \"listing\".\n"},
        {"an empty list", bare, allowed, "Attribute of type \"Allowed\" is not allowed on element of type \"bare\".\n"},
    };
    // An attribute type missing from the list is refused, and so is any attribute type on an
    // element type whose list is empty. The message names both types.
    for (const auto &c : refused) {
        hvtest::Messages messages;
        EXPECT_EQ(eltype_check_attype(vobh_, c.eltype, c.attr_type), TBS_ST_FAILED) << c.what;
        EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.what;
        expect_clean();
    }

    vob_mtype_t elem_mtype = 0;
    int preserve = -1;
    // The info gives the element kind and 1 for the preserve-time flag.
    ASSERT_EQ(vob_eltype_get_info(vobh_, listing, &elem_mtype, &preserve), TBS_ST_OK);
    EXPECT_EQ(elem_mtype, VOB_MTYPE_FILE_ELEM);
    EXPECT_EQ(preserve, 1);
    // The well-known element type at index 5 is a directory-element type.
    ASSERT_EQ(vob_eltype_get_elem_mtype(vobh_, wk(5), &elem_mtype), TBS_ST_OK);
    EXPECT_EQ(elem_mtype, VOB_MTYPE_DIR_ELEM);
    int merge_type = -1;
    // `OBJ_FLAG_MERGETYPE2` reads back as merge type 2.
    ASSERT_EQ(vob_eltype_get_mergetype(vobh_, listing, &merge_type), TBS_ST_OK);
    EXPECT_EQ(merge_type, 2);
    const tbs_dbid_t unknown = with_flags(VOB_MTYPE_ELEM_TYPE, "unknown_merge", OBJ_FLAG_MERGETYPE3);
    hvtest::Messages messages;
    // The flag `OBJ_FLAG_MERGETYPE3` yields a merge type the reader refuses, and it reports an
    // error.
    EXPECT_EQ(vob_eltype_get_mergetype(vobh_, unknown, &merge_type), TBS_ST_FAILED) << "a merge type of 4";
    EXPECT_FALSE(messages.err.empty());
    // With tracing on, an element type passed as the attribute type, and a label type passed as
    // the element type, each fail.
    imsg_set_trace("vob/eltype", 1);
    EXPECT_EQ(eltype_check_attype(vobh_, listing, listing), TBS_ST_FAILED) << "no attribute type, traced";
    EXPECT_EQ(eltype_get_mergetype(vobh_, rel1_, &merge_type), TBS_ST_FAILED) << "no element type, traced";
    expect_clean();
}

TEST_F(TypeKinds, HyperlinkTypeReads) {
    const tbs_dbid_t hltype = create(VOB_MTYPE_HLINK_TYPE, "Links");
    // Sets a from occurrence of 1 and a to occurrence of 3. Three hyperlinks then go from
    // `element_` to `v1_` in the same VOB, each given by object ids.
    write([&](db_db_h_t dbh) { return db_hlink_type_set_info(dbh, hltype, 0, "", 1, "", 3); });
    std::vector<tbs_dbid_t> arrows;
    for (int i = 0; i < 3; ++i) {
        tbs_dbid_t arrow = 0;
        tbs_oid_t vob{};
        ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
        tbs_oid_t from{};
        tbs_oid_t to{};
        ASSERT_EQ(map_obj_get_oid(vobh_, element_, &from), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(vobh_, v1_, &to), TBS_ST_OK);
        hyperlink_oids(hltype, vob, from, vob, to, &arrow);
        arrows.push_back(arrow);
    }
    int from = -1;
    int to = -1;
    ASSERT_EQ(vob_hltype_get_occurs(vobh_, hltype, &from, &to), TBS_ST_OK);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 3);
    std::vector<tbs_dbid_t> read;
    ob_cursor_t *cursor = nullptr;
    // Reads in batches of 2 until the cursor comes back null. Items are kept only from calls that
    // leave the cursor open, so the equality below holds only if the ending call returns no items,
    // and the hyperlinks come back in creation order.
    do {
        tbs_dbid_t batch[2] = {};
        int count = 0;
        ASSERT_EQ(hltype_next_hlinks(vobh_, hltype, &cursor, 2, batch, &count), TBS_ST_OK);
        if (cursor != nullptr) read.insert(read.end(), batch, batch + count);
    } while (cursor != nullptr);
    EXPECT_EQ(read, arrows);
    tbs_dbid_t guard_type = 0;
    // The hyperlink-type form of the well-known lookup gives the same guardian type as `wk`.
    ASSERT_EQ(vob_hltype_map_get_wk_obj(vobh_, kWkIndependentGuard, &guard_type), TBS_ST_OK);
    EXPECT_EQ(guard_type, wk(kWkIndependentGuard));
    imsg_set_trace("vob/hltype", 1);
    hvtest::Messages messages;
    // A label type passed to `hltype_get_occurs` fails, and `from` is written 0 over the 1 read
    // above.
    EXPECT_EQ(hltype_get_occurs(vobh_, rel1_, &from, &to), TBS_ST_FAILED) << "a label type, traced";
    EXPECT_EQ(from, 0);
    expect_clean();
}

// Builds value infos from text. Ranges are refused for strings and opaque values, and an unknown
// type name or an unparsable enumeration or bound is named in the error.
TEST_F(TypeKinds, ValueInfosBuiltFromTexts) {
    const char *enums[] = {"\"a\"", "\"b\""};
    const char *bad_enums[] = {"1", "two"};
    const struct {
        const char *what;
        const char *vtype;
        const char *default_text;
        const char *lower;
        const char *upper;
        const char *const *enums;
        int enum_count;
        tbs_status_t status;
        const char *message;
    } cases[] = {
        {"string with a bound", "string", nullptr, "\"a\"", nullptr, nullptr, 0, TBS_ST_FAILED,
         "Range not allowed for value type string.\n"},
        {"opaque with a bound", "opaque", nullptr, nullptr, "00", nullptr, 0, TBS_ST_FAILED,
         "Range not allowed for value type opaque.\n"},
        {"unknown value type", "blob", nullptr, nullptr, nullptr, nullptr, 0, TBS_ST_FAILED, "blob"},
        {"enumeration that does not parse", "integer", "1", nullptr, nullptr, bad_enums, 2, TBS_ST_FAILED, "two"},
        {"bound that does not parse", "integer", "1", "1", "x", nullptr, 0, TBS_ST_FAILED, "x"},
        {"string enumeration", "string", "\"a\"", nullptr, nullptr, enums, 2, TBS_ST_OK, ""},
        {"integer range", "integer", "5", "1", "10", nullptr, 0, TBS_ST_OK, ""},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        vob_attype_vinfo_t vinfo{};
        // `enum_count` starts at -1, so a failure visibly resets the record to 0.
        vinfo.enum_count = -1;
        // The 0 and 1 passed after each bound go in with the bounds. The 1 after the upper bound
        // comes back as `upper_exclusive`.
        EXPECT_EQ(vob_attype_strs_to_vinfo(c.vtype, c.default_text, c.lower, 0, c.upper, 1, c.enums, c.enum_count,
                                           STG_AREA_HEAP, &vinfo),
                  c.status)
            << c.what;
        EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.what;
        if (c.status != TBS_ST_OK) {
            EXPECT_EQ(vinfo.default_value, nullptr) << c.what;
            EXPECT_EQ(vinfo.enum_count, 0) << c.what << ": the record is left empty";
            continue;
        }
        EXPECT_EQ(vinfo.enum_count, c.enum_count) << c.what;
        EXPECT_EQ(vinfo.lower_bound != nullptr, c.lower != nullptr) << c.what;
        EXPECT_EQ(vinfo.upper_exclusive, 1) << c.what;
        // Freeing nulls the default and enumeration pointers.
        EXPECT_EQ(vob_attype_free_vinfo(&vinfo), TBS_ST_OK) << c.what;
        EXPECT_EQ(vinfo.default_value, nullptr) << c.what;
        EXPECT_EQ(vinfo.enum_values, nullptr) << c.what;
    }

    // With a 512-byte storage area, the info is allocated in the area and released with it instead
    // of through `attype_free_vinfo`.
    stg_area_t area = stg_create_area(512);
    vob_attype_vinfo_t vinfo{};
    ASSERT_EQ(attype_strs_to_vinfo("string", "\"in the area\"", nullptr, 0, nullptr, 0, nullptr, 0, area, &vinfo),
              TBS_ST_OK);
    // The quoted default text is stored without its quotes.
    EXPECT_STREQ(vinfo.default_value->value.string, "in the area");
    stg_delete_area(area);
}

TEST_F(TypeKinds, FreeingAValueInfoGoesOnPastAFailure) {
    vob_attype_vinfo_t vinfo{};
    ASSERT_EQ(attype_strs_to_vinfo("string", "\"d\"", nullptr, 0, nullptr, 0, nullptr, 0, STG_AREA_HEAP, &vinfo),
              TBS_ST_OK);
    const char *enums[] = {"\"x\"", "\"y\""};
    vob_attype_vinfo_t enumerated{};
    ASSERT_EQ(attype_strs_to_vinfo("string", nullptr, nullptr, 0, nullptr, 0, enums, 2, STG_AREA_HEAP, &enumerated),
              TBS_ST_OK);
    // The enumeration array is moved from `enumerated` into `vinfo`, so only `vinfo` frees it, and
    // `enumerated` is never freed separately.
    vinfo.enum_values = enumerated.enum_values;
    vinfo.enum_count = enumerated.enum_count;
    // A default of no value type cannot be freed; the enumerated strings still are.
    vinfo.default_value->vtype = 0;
    char *orphan = vinfo.default_value->value.string;
    hvtest::Messages messages;
    // The default cannot be freed with a value type of 0. The call returns `TBS_ST_FAILED` but
    // still frees the enumerated strings and nulls both pointers.
    EXPECT_EQ(attype_free_vinfo(&vinfo), TBS_ST_FAILED);
    EXPECT_EQ(vinfo.default_value, nullptr);
    EXPECT_EQ(vinfo.enum_values, nullptr);
    // The default's string was not released by the failed free, so it is freed here by hand.
    stg_free(orphan);
}

TEST_F(TypeKinds, ValuesCheckedAgainstRangesAndEnumerations) {
    // Both ranges run from 1 to 10: 10 passes the inclusive range and fails the exclusive one, 11
    // fails the inclusive one, and 2 is inside the exclusive one. The enumeration allows only 1
    // and 2, and `OPEN` accepts even -40.
    const tbs_dbid_t inclusive = int_attype("INCLUSIVE", DB_BOUND_INCLUSIVE, 1, DB_BOUND_INCLUSIVE, 10);
    const tbs_dbid_t exclusive = int_attype("EXCLUSIVE", DB_BOUND_EXCLUSIVE, 1, DB_BOUND_EXCLUSIVE, 10);
    const tbs_dbid_t enumerated = int_attype("ENUMERATED", DB_BOUND_NONE, 0, DB_BOUND_NONE, 0, {1, 2});
    const tbs_dbid_t open = int_attype("OPEN", DB_BOUND_NONE, 0, DB_BOUND_NONE, 0);
    const struct {
        const char *what;
        tbs_dbid_t type;
        int value;
        tbs_status_t status;
        const char *message;
    } cases[] = {
        {"above an inclusive range", inclusive, 11, TBS_ST_FAILED, "Value \"11\" is not in range"},
        {"the inclusive upper bound", inclusive, 10, TBS_ST_OK, ""},
        {"the exclusive upper bound", exclusive, 10, TBS_ST_FAILED, "Value \"10\" is not in range"},
        {"inside the exclusive range", exclusive, 2, TBS_ST_OK, ""},
        {"an enumerated value", enumerated, 2, TBS_ST_OK, ""},
        {"no enumerated value", enumerated, 3, TBS_ST_FAILED, "Value \"3\" is not a legal enumerated value.\n"},
        {"no rule", open, -40, TBS_ST_OK, ""},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        const vob_value_t value = integer(c.value);
        EXPECT_EQ(attype_check_value(vobh_, c.type, &value), c.status) << c.what;
        EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.what;
        // An accepted value writes no message at all.
        if (c.status == TBS_ST_OK) {
            EXPECT_EQ(messages.err, "") << c.what;
        }
        expect_clean();
    }
    hvtest::Messages messages;
    // A null value fails, and so does a dbid of 0.
    EXPECT_EQ(attype_check_value(vobh_, open, nullptr), TBS_ST_FAILED);
    EXPECT_EQ(attype_get_vtype(vobh_, 0, nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(TypeKinds, TheFeatureLevelAttributeTypeByIndexElseByName) {
    tbs_dbid_t found = 0;
    // If no object exists at well-known index 70, the lookup falls back to an attribute type named
    // `FeatureLevel`. It finds nothing until one is created.
    if (wk(70) == 0) {
        EXPECT_EQ(attype_lookup_feature_level_attype(vobh_, &found), TBS_ST_NOT_FOUND);
        const tbs_dbid_t made = create(VOB_MTYPE_ATTR_TYPE, "FeatureLevel");
        ASSERT_EQ(attype_lookup_feature_level_attype(vobh_, &found), TBS_ST_OK);
        EXPECT_EQ(found, made);
    } else {
        ASSERT_EQ(attype_lookup_feature_level_attype(vobh_, &found), TBS_ST_OK);
        EXPECT_EQ(found, wk(70));
    }
    expect_clean();
}

// Activity types built with a given supertype, process element and selector, on top of the
// `TypeKinds` fixture.
class ActivityTypes : public TypeKinds {
protected:
    // An activity type under supertype (0: none) naming the process element and selector.
    tbs_dbid_t actype(const char *name, tbs_dbid_t supertype, tbs_dbid_t elem, const char *selector) {
        const tbs_dbid_t type = create(VOB_MTYPE_ACTIVITY_TYPE, name);
        vob_actype_info_t info{3, const_cast<char *>("%n%Nd"), 0, elem, const_cast<char *>(selector)};
        write([&](db_db_h_t dbh) { return db_actype_set_info(dbh, type, &info); });
        set_supertype(type, supertype);
        return type;
    }
    void set_supertype(tbs_dbid_t type, tbs_dbid_t supertype) {
        // A supertype of 0 writes an empty supertype list.
        write([&](db_db_h_t dbh) { return db_type_set_supertypes(dbh, type, &supertype, supertype != 0 ? 1 : 0); });
    }
};

// `leaf` inherits through `middle` from `base`, the nearest type that names a process element.
// `lost` names a selector that resolves to no version, and `alone` has no definition anywhere on
// its chain.
TEST_F(ActivityTypes, TheProcessDefinitionIsInheritedFromTheNearestType) {
    const tbs_dbid_t base = actype("base", 0, element_, "/main/1");
    const tbs_dbid_t middle = actype("middle", base, 0, "");
    const tbs_dbid_t leaf = actype("leaf", middle, 0, "");
    const tbs_dbid_t lost = actype("lost", 0, element_, "/main/9");
    const tbs_dbid_t below_lost = actype("below_lost", lost, 0, "");
    const tbs_dbid_t alone = actype("alone", 0, 0, "");

    tbs_dbid_t holder = 0;
    tbs_dbid_t elem = 0;
    char selector[64];
    // The search returns the holder `base` along with its element and selector.
    ASSERT_EQ(vob_actype_find_procdef(vobh_, leaf, &holder, &elem, sizeof selector, selector), TBS_ST_OK);
    EXPECT_EQ(holder, base);
    EXPECT_EQ(elem, element_);
    EXPECT_STREQ(selector, "/main/1");
    // With nothing on the chain the call still succeeds, with a holder of 0, an element of 0 and
    // an empty selector.
    ASSERT_EQ(actype_find_procdef(vobh_, alone, &holder, &elem, sizeof selector, selector), TBS_ST_OK);
    EXPECT_EQ(holder, 0u);
    EXPECT_EQ(elem, 0u);
    EXPECT_STREQ(selector, "");
    {
        hvtest::Messages messages;
        char small[4];
        // `/main/1` plus its terminator needs 8 bytes, which does not fit 4. The call returns
        // `TBS_ST_NAME_TOO_LONG` after filling in the holder and element.
        EXPECT_EQ(actype_find_procdef(vobh_, leaf, &holder, &elem, sizeof small, small), TBS_ST_NAME_TOO_LONG);
        EXPECT_EQ(holder, base) << "found, but the selector does not fit";
        EXPECT_EQ(elem, element_);
    }

    const struct {
        const char *what;
        tbs_dbid_t type;
        tbs_status_t status;
        tbs_dbid_t version;
        const char *message;
    } versions[] = {
        {"inherited", leaf, TBS_ST_OK, v1_, ""},
        {"none on the chain", alone, TBS_ST_OK, 0, ""},
        {"own selector that does not resolve", lost, TBS_ST_FAILED, 0,
         "Unable to locate process version \"/main/9\" for activity of type \"lost\".\n"},
        {"inherited selector that does not resolve", below_lost, TBS_ST_FAILED, 0,
         "Unable to locate process version \"/main/9\" for activity of type \"below_lost\" (inherited from type "
         "\"lost\").\n"},
    };
    for (const auto &c : versions) {
        hvtest::Messages messages;
        // 99 shows that every path writes the version, clearing it to 0 when nothing is resolved.
        tbs_dbid_t version = 99;
        EXPECT_EQ(actype_find_procdef_ver(vobh_, c.type, &version), c.status) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
        EXPECT_THAT(messages.err, HasSubstr(c.message)) << c.what;
        if (c.status == TBS_ST_OK) {
            EXPECT_EQ(messages.err, "") << c.what;
        }
        expect_clean();
    }
}

// Each of `a` and `b` names the other as its supertype. The search reports "Unexpected case" and
// fails instead of walking forever, and the version lookup fails too.
TEST_F(ActivityTypes, ACircleOfSupertypesEndsTheSearch) {
    const tbs_dbid_t a = actype("circle_a", 0, 0, "");
    const tbs_dbid_t b = actype("circle_b", a, 0, "");
    set_supertype(a, b);
    hvtest::Messages messages;
    tbs_dbid_t elem = 0;
    char selector[64];
    EXPECT_EQ(actype_find_procdef(vobh_, b, nullptr, &elem, sizeof selector, selector), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Unexpected case"));
    tbs_dbid_t version = 0;
    EXPECT_EQ(actype_find_procdef_ver(vobh_, a, &version), TBS_ST_FAILED);
    expect_clean();
}

TEST_F(ActivityTypes, TheActivitiesOfATypeInBatches) {
    const tbs_dbid_t type = actype("work", 0, 0, "");
    // Creates two activities of `type` through the third argument of `create`.
    const tbs_dbid_t first = create(VOB_MTYPE_ACTIVITY, "one", type);
    const tbs_dbid_t second = create(VOB_MTYPE_ACTIVITY, "two", type);
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t batch[4] = {};
    int count = 0;
    // A batch of 4 returns both activities in creation order.
    ASSERT_EQ(vob_actype_next_objs(vobh_, type, &cursor, 4, batch, &count), TBS_ST_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(batch[0], first);
    EXPECT_EQ(batch[1], second);
    // The next call ends the walk and nulls the cursor, so nothing is left counted open.
    ASSERT_EQ(vob_actype_next_objs(vobh_, type, &cursor, 4, batch, &count), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    expect_clean();
}

}  // namespace
