// Comparison of type definitions across the fixture's two VOBs and against descriptions;
// trigger types that name an object in their restriction lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/type.h"

namespace {

using ::testing::HasSubstr;

// Opens a second VOB with type records. Each helper commits its work in its own write transaction
// on that VOB, so later reads see the data already committed.
class TypeCompare : public vobtest::VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.other_vob = true;
        options.type_records = true;
        return options;
    }
    // `other_` is opened only after the base `SetUp` has run, and every test then has both
    // handles.
    void SetUp() override {
        VobSessionTest::SetUp();
        other_ = open_other_vob();
    }
    // `ASSERT_EQ` inside a void helper returns only from the helper, not from the test. A failing
    // `EXPECT` in `body` still reaches `map_db_end_trans`, so the transaction is closed.
    void write(vob_vob_h_t vobh, const std::function<void(db_db_h_t)> &body) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        body(token);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }
    // Creates the object and sets its flag word in one transaction. If the create fails, the dbid
    // comes back as 0.
    tbs_dbid_t object(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, vob_object_flags_t flags = 0) {
        tbs_dbid_t dbid = 0;
        write(vobh, [&](db_db_h_t token) {
            EXPECT_EQ(db_obj_create(token, nullptr, mtype, name, 0, 0, nullptr, &dbid), DB_OK) << name;
            EXPECT_EQ(db_obj_set_info(token, dbid, flags), DB_OK);
        });
        return dbid;
    }
    // A branch or label type with its occurrence rule.
    tbs_dbid_t type(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int occurs, vob_object_flags_t flags = 0) {
        // The object and its type info are written in two separate transactions. The occurrence
        // count is cast to `vob_occurs_t`, and the last two fields are left empty.
        const tbs_dbid_t dbid = object(vobh, mtype, name, flags);
        write(vobh, [&](db_db_h_t token) {
            EXPECT_EQ(db_type_set_info(token, dbid, static_cast<vob_occurs_t>(occurs), 0, ""), DB_OK);
        });
        return dbid;
    }
    // An element type under the predefined "file" of its VOB.
    tbs_dbid_t eltype(vob_vob_h_t vobh, const char *name, const char *manager, vob_object_flags_t flags,
                      bool with_supertype = true) {
        // `"file"` is looked up in the same VOB that the new type lives in, so the supertype dbid
        // is local to that VOB. With `with_supertype` false the count is 0, so the list stays
        // empty even though `&file` is passed.
        const tbs_dbid_t dbid = object(vobh, VOB_MTYPE_ELEM_TYPE, name, flags);
        tbs_dbid_t file = 0;
        EXPECT_EQ(type_lookup(vobh, VOB_MTYPE_ELEM_TYPE, "file", 0, &file), TBS_ST_OK);
        write(vobh, [&](db_db_h_t token) {
            EXPECT_EQ(db_type_set_info(token, dbid, 0, VOB_MTYPE_FILE_ELEM, manager), DB_OK);
            EXPECT_EQ(db_type_set_supertypes(token, dbid, &file, with_supertype ? 1 : 0), DB_OK);
        });
        return dbid;
    }
    tbs_dbid_t hltype(vob_vob_h_t vobh, const char *name, int from, int to) {
        // Sets only the from and to occurrence counts and leaves both string fields empty.
        const tbs_dbid_t dbid = object(vobh, VOB_MTYPE_HLINK_TYPE, name);
        write(vobh, [&](db_db_h_t token) {
            EXPECT_EQ(db_hlink_type_set_info(token, dbid, 0, "", static_cast<vob_occurs_t>(from), "",
                                             static_cast<vob_occurs_t>(to)),
                      DB_OK);
        });
        return dbid;
    }
    // An integer attribute type, with an enumeration when values are given.
    tbs_dbid_t attype(vob_vob_h_t vobh, const char *name, const std::vector<int> &values) {
        // Built through `type()` with occurrence 1, then given the integer value type.
        const tbs_dbid_t dbid = type(vobh, VOB_MTYPE_ATTR_TYPE, name, 1);
        write(vobh, [&](db_db_h_t token) {
            EXPECT_EQ(db_attr_type_set_info(token, dbid, VOB_VTYPE_INTEGER, 0), DB_OK);
            std::vector<db_attr_value_t> enums(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) enums[i].int_value = values[i];
            // An empty `values` writes no enumeration record at all, which is what the "no
            // enumeration" case compares against.
            if (!enums.empty()) {
                EXPECT_EQ(db_attr_type_set_enum(token, dbid, enums.data(), static_cast<int>(enums.size())), DB_OK);
            }
        });
        return dbid;
    }
    // `same` starts at -1, so a call that fails without writing it returns -1 here. When `data` is
    // given, `b` is 0, and type `a` is compared with the description instead.
    int equal(vob_vob_h_t vob_a, tbs_dbid_t a, vob_vob_h_t vob_b, tbs_dbid_t b, const type_data_t *data = nullptr) {
        int same = -1;
        EXPECT_EQ(type_compare_type_data(vob_a, a, vob_b, b, data, &same), TBS_ST_OK);
        return same;
    }

    // The second VOB's handle, set in `SetUp`.
    vob_vob_h_t other_ = nullptr;
};

// Each case builds type `a` in the first VOB and type `b` in the other under one shared name. Only
// the definition under test differs between the two, and `c.equal` gives the expected answer.
TEST_F(TypeCompare, StoredDefinitionsAcrossTwoVobs) {
    using Make = std::function<tbs_dbid_t(vob_vob_h_t, const char *)>;
    // The factories copy their parameters and `this` into the returned `Make`, so it can be called
    // after the factory has returned.
    const auto label = [&](int occurs, vob_object_flags_t flags) -> Make {
        return [=, this](vob_vob_h_t vobh, const char *name) {
            return type(vobh, VOB_MTYPE_LABEL_TYPE, name, occurs, flags);
        };
    };
    const auto element = [&](const char *manager, vob_object_flags_t flags, bool with_supertype) -> Make {
        return [=, this](vob_vob_h_t vobh, const char *name) { return eltype(vobh, name, manager, flags, with_supertype); };
    };
    const auto link = [&](int from, int to) -> Make {
        return [=, this](vob_vob_h_t vobh, const char *name) { return hltype(vobh, name, from, to); };
    };
    const auto attribute = [&](std::vector<int> values) -> Make {
        return [=, this](vob_vob_h_t vobh, const char *name) { return attype(vobh, name, values); };
    };
    // Branch types get occurrence 1, the same as label(1, 0), so the "branch type of the name"
    // case differs from its label type in kind alone.
    const Make branch = [&](vob_vob_h_t vobh, const char *name) { return type(vobh, VOB_MTYPE_BRANCH_TYPE, name, 1); };
    const struct {
        const char *what;
        Make a;
        Make b;
        int equal;
    } cases[] = {
        {"same label type", label(1, 0), label(1, 0), 1},
        {"other occurrence rule", label(1, 0), label(2, 0), 0},
        {"shared mastership", label(1, 0), label(1, OBJ_FLAG_SHARED_MASTERSHIP), 0},
        {"branch type of the name", label(1, 0), branch, 0},
        {"same element type", element("text_mgr", OBJ_FLAG_PRESERVE_TIME, true),
         element("text_mgr", OBJ_FLAG_PRESERVE_TIME, true), 1},
        {"manager differs in case", element("text_mgr", 0, true), element("Text_Mgr", 0, true), 0},
        {"no manager", element("text_mgr", 0, true), element("", 0, true), 0},
        {"no preserve-time flag", element("m", OBJ_FLAG_PRESERVE_TIME, true), element("m", 0, true), 0},
        {"other merge type", element("m", 0, true), element("m", OBJ_FLAG_MERGETYPE1, true), 0},
        {"no supertype", element("m", 0, true), element("m", 0, false), 0},
        {"same hyperlink type", link(1, 3), link(1, 3), 1},
        {"other to end", link(1, 3), link(1, 2), 0},
        {"same enumeration", attribute({1, 2}), attribute({1, 2}), 1},
        {"other enumeration", attribute({1, 2}), attribute({1, 3}), 0},
        {"no enumeration", attribute({1, 2}), attribute({}), 0},
    };
    int index = 0;
    for (const auto &c : cases) {
        // The pre-increment names the first case `T1`. Each case gets fresh names in both VOBs, so
        // no case collides with an object made by an earlier one.
        const std::string name = "T" + std::to_string(++index);
        const tbs_dbid_t a = c.a(vobh_, name.c_str());
        // `c.b` runs inside the argument list, after `a` has been built.
        EXPECT_EQ(equal(vobh_, a, other_, c.b(other_, name.c_str())), c.equal) << c.what;
    }
    const tbs_dbid_t a = type(vobh_, VOB_MTYPE_LABEL_TYPE, "REL", 1);
    // Names are compared with case: `REL` against `rel` gives 0.
    EXPECT_EQ(equal(vobh_, a, other_, type(other_, VOB_MTYPE_LABEL_TYPE, "rel", 1)), 0) << "names differ in case";
    // Two dbids of 0 compare equal, so the call returns 1 when neither side names a type.
    EXPECT_EQ(equal(vobh_, 0, other_, 0), 1) << "nothing against nothing";
}

// Compares stored types against hand-filled `type_data_t` descriptions. After a match, one field
// is changed to show that it now counts.
TEST_F(TypeCompare, StoredDefinitionsAgainstDescriptions) {
    const tbs_dbid_t label = type(vobh_, VOB_MTYPE_LABEL_TYPE, "REL", 1);
    const tbs_dbid_t element = eltype(vobh_, "ET", "", 0);
    tbs_dbid_t file = 0;
    ASSERT_EQ(type_lookup(other_, VOB_MTYPE_ELEM_TYPE, "file", 0, &file), TBS_ST_OK);
    // Value-initialisation zeroes every field that is not set below, so `mgr_name` is empty and
    // matches the stored `ET`, which has manager `""` and flags 0.
    type_data_t label_data{};
    // `strcpy` needs each name to fit the fixed array in `type_data_t`.
    std::strcpy(label_data.name, "REL");
    label_data.mtype = VOB_MTYPE_LABEL_TYPE;
    label_data.occurs = 1;
    label_data.master_kind = TYPE_MASTER_UNSHARED;
    type_data_t element_data{};
    std::strcpy(element_data.name, "ET");
    element_data.mtype = VOB_MTYPE_ELEM_TYPE;
    // The description lives in `other_`, and its supertype is that VOB's own `"file"`, which
    // differs from the stored type's supertype in `vobh_`. The match of 1 below shows the
    // supertype is read in the description's VOB.
    element_data.vobh = other_;
    element_data.supertype = file;
    element_data.elem_mtype = VOB_MTYPE_FILE_ELEM;
    EXPECT_EQ(equal(vobh_, label, other_, 0, &label_data), 1);
    EXPECT_EQ(equal(vobh_, element, other_, 0, &element_data), 1) << "supertype read in the description's VOB";
    // Raising the occurrence rule from 1 to 3 turns the match into a mismatch.
    label_data.occurs = 3;
    EXPECT_EQ(equal(vobh_, label, other_, 0, &label_data), 0);
    // A manager name now differs from the stored empty manager.
    std::strcpy(element_data.mgr_name, "whole_copy");
    EXPECT_EQ(equal(vobh_, element, other_, 0, &element_data), 0);
}

// Trigger types are outside the compared kinds: the call returns `TBS_ST_FAILED`, writes 0 over
// the starting -1, and reports an internal error.
TEST_F(TypeCompare, OtherMetaTypesAreRefused) {
    const tbs_dbid_t a = object(vobh_, VOB_MTYPE_TRIGGER_TYPE, "TR");
    const tbs_dbid_t b = object(other_, VOB_MTYPE_TRIGGER_TYPE, "TR");
    hvtest::Messages messages;
    int same = -1;
    EXPECT_EQ(type_compare_type_data(vobh_, a, other_, b, nullptr, &same), TBS_ST_FAILED);
    EXPECT_EQ(same, 0);
    EXPECT_THAT(messages.err, HasSubstr("INTERNAL ERROR: type_compare_type_data called with unsupported meta-type\n"));
}

// Works in one VOB. Each helper commits in its own write transaction, as in `TypeCompare`.
class TypeRefdByTrtype : public vobtest::VobSessionTest {
protected:
    tbs_dbid_t object(vob_mtype_t mtype, const char *name, vob_object_flags_t flags = 0) {
        tbs_dbid_t dbid = 0;
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        EXPECT_EQ(db_obj_create(token, nullptr, mtype, name, 0, 0, nullptr, &dbid), DB_OK) << name;
        EXPECT_EQ(db_obj_set_info(token, dbid, flags), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return dbid;
    }
    // A trigger type whose current and legacy records restrict it to the given objects.
    tbs_dbid_t trtype(const char *name, std::vector<vob_trtype_restriction_t> restrictions, vob_object_flags_t flags) {
        const tbs_dbid_t dbid = object(VOB_MTYPE_TRIGGER_TYPE, name, flags);
        // The record fields are non-const `char *`, hence the casts. The literals are only read
        // here.
        vob_trtype_action_t action{1, const_cast<char *>("echo fired")};
        char *user = const_cast<char *>("alice");
        vob_trtype_info_t info{};
        info.kind = 1;
        info.trclass = 1;
        // Words 0 and 5 of the current record, and word 3 of the legacy one, hold distinct values.
        // Together with kinds 1 and 2, they let `TheRecordAtEachFeatureLevel` tell which record
        // was read.
        info.opvec.words[0] = 0x10;
        info.opvec.words[5] = 0x20;
        info.action_count = 1;
        info.actions = &action;
        info.nusers_count = 1;
        info.nusers = &user;
        info.restriction_count = static_cast<u_int>(restrictions.size());
        info.restrictions = restrictions.data();
        // The legacy record points at the same restriction array as the current one. Because
        // `restrictions` is this function's own copy, `data()` stays valid through both writes.
        vob_trtype_legacy_info_t legacy{};
        legacy.kind = 2;
        legacy.trclass = 1;
        legacy.opvec.words[3] = 0x1ffff;
        legacy.restriction_count = info.restriction_count;
        legacy.restrictions = info.restrictions;
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        EXPECT_EQ(db_trtype_set_info(token, dbid, &info), DB_OK);
        EXPECT_EQ(db_trtype_legacy_set_info(token, dbid, &legacy), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return dbid;
    }
    // Sets the personality value first, then closes the database and flushes the feature-level
    // cache, before the next read.
    void set_level(int level) {
        control().set_personality("db.feature_level", std::to_string(level).c_str());
        ASSERT_EQ(map_db_close(vobh_), TBS_ST_OK);
        ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
};

// `T1` restricts to element types with dbid 0 and to the `POLICY` object, and `T2` restricts to
// `NAMED`. Only objects that appear by dbid in some list are referenced, so `OTHER` gives 0.
TEST_F(TypeRefdByTrtype, OnlyObjectsNamedInARestrictionList) {
    const tbs_dbid_t named = object(VOB_MTYPE_LABEL_TYPE, "NAMED");
    const tbs_dbid_t other = object(VOB_MTYPE_LABEL_TYPE, "OTHER");
    const tbs_dbid_t policy = object(VOB_MTYPE_POLICY, "POLICY");
    trtype("T1", {{VOB_MTYPE_ELEM_TYPE, 0}, {VOB_MTYPE_POLICY, policy}}, 0);
    trtype("T2", {{VOB_MTYPE_LABEL_TYPE, named}}, 0);
    const struct {
        const char *what;
        tbs_dbid_t object;
        int referenced;
    } cases[] = {{"named", named, 1}, {"not named", other, 0}, {"policy", policy, 1}};
    for (const auto &c : cases) {
        int referenced = -1;
        EXPECT_EQ(type_refd_by_trtype(vobh_, c.object, &referenced), TBS_ST_OK) << c.what;
        EXPECT_EQ(referenced, c.referenced) << c.what;
    }
    // Cases that stop the walk early leave no cursor counted open.
    EXPECT_EQ(vobh_->open_cursors, 0) << "the walk stopped early closes its cursor";
    hvtest::Messages messages;
    int referenced = -1;
    // A symbolic link is not a kind this check handles: the call returns `TBS_ST_FAILED`, and the
    // error names the function.
    EXPECT_EQ(type_refd_by_trtype(vobh_, object(VOB_MTYPE_SYMLINK, "link"), &referenced), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("type_refd_by_trtype"));
}

// The same trigger type is read at level 9 and then level 6. Fields shared by both records must
// agree, and the kind-specific fields show which record was used.
TEST_F(TypeRefdByTrtype, TheRecordAtEachFeatureLevel) {
    const tbs_dbid_t named = object(VOB_MTYPE_LABEL_TYPE, "NAMED");
    const tbs_dbid_t trigger = trtype("T", {{VOB_MTYPE_LABEL_TYPE, named}}, OBJ_FLAG_VERBOSE);
    for (const int level : {9, 6}) {
        ASSERT_NO_FATAL_FAILURE(set_level(level));
        vob_trtype_info_t info{};
        ASSERT_EQ(trtype_get_info(vobh_, trigger, STG_AREA_HEAP, &info), TBS_ST_OK) << level;
        // `debug` comes from `OBJ_FLAG_VERBOSE` at both levels, not from either stored record.
        EXPECT_EQ(info.debug, 1) << "from the object flag";
        ASSERT_EQ(info.restriction_count, 1u);
        EXPECT_EQ(info.restrictions[0].dbid, named);
        if (level == 9) {
            EXPECT_EQ(info.kind, 1u);
            EXPECT_EQ(info.opvec.words[5], 0x20u);
            ASSERT_EQ(info.action_count, 1u);
            EXPECT_STREQ(info.actions[0].text, "echo fired");
            ASSERT_EQ(info.nusers_count, 1u);
            EXPECT_STREQ(info.nusers[0], "alice");
        } else {
            EXPECT_EQ(info.kind, 2u);
            EXPECT_EQ(info.opvec.words[3], 0x1ffffu);
            EXPECT_EQ(info.opvec.words[5], 0u);
        }
        // Freeing releases the heap copies and nulls the restriction pointer, so a second free
        // finds nothing to release.
        trtype_free_info(&info);
        EXPECT_EQ(info.restrictions, nullptr);
    }
}

}  // namespace
