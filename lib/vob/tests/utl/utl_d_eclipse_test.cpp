// Types of one name across the administrative hierarchy of the fixture (the test VOB
// "/vobs/test" as client of "/vobs/other"): the global and local searches and the eclipse
// check in its plain and acquiring forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/utl.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Flag word that marks a type as global, for make.
constexpr uint32_t kGlobal = OBJ_FLAG_GLOBAL;

// vobh_ is "/vobs/test" and admin_ is "/vobs/other", the VOB above it; global_lbtype_,
// local_lbtype_ and kGlobalLabel come from VobSessionTest.
class UtlEclipse : public vobtest::VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.other_vob = true;
        return options;
    }
    void SetUp() override {
        VobSessionTest::SetUp();
        admin_ = open_other_vob();
    }
    // A type with its flag word and type record.
    tbs_dbid_t make(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, vob_object_flags_t flags, int occurs = 1) {
        tbs_dbid_t type = 0;
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        EXPECT_EQ(db_obj_create(token, nullptr, mtype, name, 0, 0, nullptr, &type), DB_OK) << name;
        EXPECT_EQ(db_obj_set_info(token, type, flags), DB_OK);
        EXPECT_EQ(db_type_set_info(token, type, static_cast<vob_occurs_t>(occurs), 0, ""), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
        return type;
    }
    // The description of a new label type.
    static type_data_t label(const char *name, int occurs) {
        // The description is zero-filled first, so every field not set here is zero.
        type_data_t data{};
        std::strcpy(data.name, name);
        data.mtype = VOB_MTYPE_LABEL_TYPE;
        data.occurs = occurs;
        data.master_kind = TYPE_MASTER_UNSHARED;
        return data;
    }
    // Holds the two arrays that the acquiring check returns and frees them in its destructor, so
    // every exit from a test releases them. The -1 sentinels show whether the call wrote eclipse
    // and count.
    struct Acquired {
        tbs_status_t status = TBS_ST_OK;
        int eclipse = -1;
        int count = -1;
        vob_vob_h_t *vobhs = nullptr;
        tbs_dbid_t *types = nullptr;
        ~Acquired() {
            grow_array_free(vobhs);
            grow_array_free(types);
        }
    };
    void acquire(vob_vob_h_t vobh, const char *name, uint32_t flags, const type_data_t &data, Acquired *out) {
        // The meta type is always label type, and data describes the type that is about to be
        // made.
        out->status = vob_utl_check_type_eclipse_acquire(vobh, VOB_MTYPE_LABEL_TYPE, name, nullptr, flags, 0, &data,
                                                         &out->eclipse, &out->count, &out->vobhs, &out->types);
    }
    // The acquiring check of a planned label type in vobh: described with occurs, the one
    // type (acquired_vobh, acquired) is acquired silently; described with other_occurs, the
    // eclipse is refused and nothing is returned. The refusal's messages, error and
    // continuation.
    std::string acquisition(vob_vob_h_t vobh, const char *name, uint32_t flags, int occurs, int other_occurs,
                            vob_vob_h_t acquired_vobh, tbs_dbid_t acquired) {
        {
            hvtest::Messages messages;
            Acquired identical;
            // The identical description must succeed without any text and return the one existing
            // type with its VOB.
            acquire(vobh, name, flags, label(name, occurs), &identical);
            EXPECT_EQ(identical.status, TBS_ST_OK);
            EXPECT_EQ(identical.eclipse, 0);
            EXPECT_EQ(identical.count, 1);
            if (identical.count == 1) {
                EXPECT_EQ(identical.vobhs[0], acquired_vobh);
                EXPECT_EQ(identical.types[0], acquired);
            }
            EXPECT_EQ(messages.err + messages.out, "");
        }
        hvtest::Messages messages;
        Acquired different;
        // A different occurs value must be refused as an eclipse, with a zero count and no arrays.
        acquire(vobh, name, flags, label(name, other_occurs), &different);
        EXPECT_EQ(different.status, TBS_ST_FAILED);
        EXPECT_EQ(different.eclipse, 1);
        EXPECT_EQ(different.count, 0);
        EXPECT_EQ(different.vobhs, nullptr);
        return messages.err + messages.out;
    }

    vob_vob_h_t admin_ = nullptr;
};

TEST_F(UtlEclipse, GlobalTypesAreFoundAboveAndLocalTypesBelow) {
    // REL1 is global in admin_ and PLAIN is not; the fixture's GLOBAL_LABEL exists as a global
    // type in admin_ and as a copy in vobh_.
    const tbs_dbid_t rel1 = make(admin_, VOB_MTYPE_LABEL_TYPE, "REL1", kGlobal);
    make(admin_, VOB_MTYPE_LABEL_TYPE, "PLAIN", 0);
    const struct {
        const char *name;
        vob_mtype_t mtype;
        vob_vob_h_t from;
        int include_self;
        tbs_status_t status;
        vob_vob_h_t vobh;
        tbs_dbid_t type;
    } cases[] = {
        {"REL1", VOB_MTYPE_LABEL_TYPE, vobh_, 0, TBS_ST_OK, admin_, rel1},
        {"REL1", VOB_MTYPE_LABEL_TYPE, admin_, 0, TBS_ST_NOT_FOUND, nullptr, 0},
        {"REL1", VOB_MTYPE_LABEL_TYPE, admin_, 1, TBS_ST_OK, admin_, rel1},
        {"REL1", VOB_MTYPE_BRANCH_TYPE, vobh_, 1, TBS_ST_NOT_FOUND, nullptr, 0},
        {"PLAIN", VOB_MTYPE_LABEL_TYPE, vobh_, 0, TBS_ST_NOT_FOUND, nullptr, 0},  // not global
        {"GLOBAL_LABEL", VOB_MTYPE_LABEL_TYPE, vobh_, 1, TBS_ST_OK, admin_, global_lbtype_},  // the copy is passed
        {"REL1", VOB_MTYPE_TRIGGER_TYPE, vobh_, 1, TBS_ST_NOT_FOUND, nullptr, 0},
    };
    for (const auto &c : cases) {
        vob_vob_h_t vobh = vobh_;
        tbs_dbid_t type = 99;
        EXPECT_EQ(vob_utl_find_global_type(c.name, c.mtype, c.from, c.include_self, &vobh, &type), c.status) << c.name;
        EXPECT_EQ(vobh, c.vobh) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    int count = 0;
    vob_vob_h_t *vobhs = nullptr;
    tbs_dbid_t *types = nullptr;
    // The local search goes downward from admin_: admin_'s own type first, then the copy in its
    // client.
    ASSERT_EQ(utl_find_local_types("GLOBAL_LABEL", VOB_MTYPE_LABEL_TYPE, admin_, STG_AREA_HEAP, &count, &vobhs, &types),
              TBS_ST_OK);
    ASSERT_EQ(count, 2) << "the starting VOB first, then its client";
    EXPECT_EQ(vobhs[0], admin_);
    EXPECT_EQ(types[0], global_lbtype_);
    EXPECT_EQ(vobhs[1], vobh_);
    EXPECT_EQ(types[1], local_lbtype_);
    grow_array_free(vobhs);
    grow_array_free(types);
    // A name found nowhere gives NOT_FOUND with a zero count and no array.
    EXPECT_EQ(utl_find_local_types("NONE", VOB_MTYPE_LABEL_TYPE, admin_, STG_AREA_HEAP, &count, &vobhs, &types),
              TBS_ST_NOT_FOUND);
    EXPECT_EQ(vobhs, nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(UtlEclipse, AGlobalDefinitionAboveEclipsesAPlannedOne) {
    // REL1 is a global label type and REL3 a global branch type above vobh_, so a label type of
    // either name is refused in vobh_.
    make(admin_, VOB_MTYPE_LABEL_TYPE, "REL1", kGlobal);
    make(admin_, VOB_MTYPE_BRANCH_TYPE, "REL3", kGlobal);
    const struct {
        vob_mtype_t mtype;
        const char *name;
        uint32_t flags;
        const char *first;   // error
        const char *second;  // continuation
    } cases[] = {
        {VOB_MTYPE_LABEL_TYPE, "REL1", UTL_ECLIPSE_ADMIN,
         "Definition of label type \"REL1\" in /vobs/test would eclipse ",
         "global definition of label type \"REL1\" in /vobs/other.\n"},
        {VOB_MTYPE_LABEL_TYPE, "REL1", UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_EXISTING,
         "Definition of label type \"REL1\" in /vobs/test eclipses ",
         "global definition of label type \"REL1\" in /vobs/other.\n"},
        {VOB_MTYPE_LABEL_TYPE, "REL3", UTL_ECLIPSE_ADMIN,
         "Definition of label type \"REL3\" in /vobs/test would conflict ",
         "with global definition of branch type \"REL3\" in /vobs/other.\n"},
        {VOB_MTYPE_LABEL_TYPE, "REL3", UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_EXISTING,
         "Definition of label type \"REL3\" in /vobs/test conflicts ",
         "with global definition of branch type \"REL3\" in /vobs/other.\n"},
    };
    // Each case checks twice: first with text, where the message begins on the error stream and
    // continues on the output; then with the flag the case calls quiet, where the check returns OK
    // with eclipse set and prints nothing. EXISTING turns "would eclipse" into "eclipses", and a
    // different meta type turns the wording into "conflict".
    for (const auto &c : cases) {
        {
            hvtest::Messages messages;
            int eclipse = -1;
            EXPECT_EQ(utl_check_type_eclipse(vobh_, c.mtype, c.name, nullptr, c.flags, 0, 0, &eclipse),
                      TBS_ST_FAILED);
            EXPECT_EQ(eclipse, 1);
            EXPECT_THAT(messages.err, EndsWith(c.first));
            EXPECT_EQ(messages.out, c.second);
        }
        hvtest::Messages messages;
        int eclipse = -1;
        EXPECT_EQ(vob_utl_check_type_eclipse(vobh_, c.mtype, c.name, nullptr, c.flags, 0, 1, &eclipse), TBS_ST_OK);
        EXPECT_EQ(eclipse, 1) << "quiet";
        EXPECT_EQ(messages.err + messages.out, "");
    }
    hvtest::Messages messages;
    int eclipse = -1;
    // A name with no global definition above passes, and so does a meta type that cannot be
    // global.
    EXPECT_EQ(utl_check_type_eclipse(vobh_, VOB_MTYPE_LABEL_TYPE, "REL2", nullptr, UTL_ECLIPSE_ADMIN, 0, 0, &eclipse),
              TBS_ST_OK);
    EXPECT_EQ(eclipse, 0);
    EXPECT_EQ(utl_check_type_eclipse(vobh_, VOB_MTYPE_POLICY, "REL1", nullptr, UTL_ECLIPSE_ADMIN, 0, 0, &eclipse),
              TBS_ST_OK)
        << "meta types that cannot be global pass";
    EXPECT_EQ(eclipse, 0);
    EXPECT_EQ(messages.err + messages.out, "");
}

TEST_F(UtlEclipse, GlobalDefinitionLinksExcuseByDirection) {
    // The fixture's local copy links to its global definition (local to global).
    const struct {
        uint32_t flags;
        int eclipse;
    } cases[] = {
        {UTL_ECLIPSE_ADMIN, 1},
        {UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_SKIP_TO_GLOBAL, 0},
        {UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_SKIP_FROM_GLOBAL, 1},
        {UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_SKIP_FROM_GLOBAL | UTL_ECLIPSE_SKIP_TO_GLOBAL, 1},
    };
    for (const auto &c : cases) {
        int eclipse = -1;
        EXPECT_EQ(utl_check_type_eclipse(vobh_, VOB_MTYPE_LABEL_TYPE, kGlobalLabel, nullptr, c.flags, 0, 1, &eclipse),
                  TBS_ST_OK);
        EXPECT_EQ(eclipse, c.eclipse) << c.flags;
    }
    // The tested type is needed to follow links: a planned one that does not exist is not found.
    int eclipse = -1;
    // With a link flag set, a planned type that does not exist yet gives NOT_FOUND instead of a
    // verdict.
    EXPECT_EQ(utl_check_type_eclipse(vobh_, VOB_MTYPE_LABEL_TYPE, "NEW", nullptr,
                                     UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_SKIP_TO_GLOBAL, 0, 1, &eclipse),
              TBS_ST_NOT_FOUND);
}

TEST_F(UtlEclipse, TypesBelowEclipseAPlannedGlobalTypeUnlessAcquired) {
    // REL4 is made with occurs 1 so that acquisition can compare it; REL7 exists as both a label
    // and a branch type in the client.
    const tbs_dbid_t rel4 = make(vobh_, VOB_MTYPE_LABEL_TYPE, "REL4", 0, 1);
    make(vobh_, VOB_MTYPE_BRANCH_TYPE, "REL5", 0);
    make(vobh_, VOB_MTYPE_LABEL_TYPE, "REL7", 0);
    make(vobh_, VOB_MTYPE_BRANCH_TYPE, "REL7", 0);
    // CLIENTS makes the check look downward from admin_ for a planned global type; a type of the
    // same name below eclipses it whatever its meta type.
    const uint32_t flags = UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_CLIENTS;
    const struct {
        const char *name;
        uint32_t flags;
        const char *header;  // error
        const char *lines;   // continuation
    } cases[] = {
        {"REL4", flags, "Definition of label type \"REL4\" in /vobs/other would be eclipsed by definition(s):\n",
         "\tlabel type \"REL4\" in /vobs/test\n"},
        {"REL5", flags | UTL_ECLIPSE_EXISTING,
         "Definition of label type \"REL5\" in /vobs/other is eclipsed by definition(s):\n",
         "\tbranch type \"REL5\" in /vobs/test\n"},
        {"REL7", flags, "Definition of label type \"REL7\" in /vobs/other would be eclipsed by definition(s):\n",
         "\tlabel type \"REL7\" in /vobs/test\n\tbranch type \"REL7\" in /vobs/test\n"},  // one header
    };
    // Every case must print exactly one header on the error stream and list each eclipsing
    // definition on the output.
    for (const auto &c : cases) {
        hvtest::Messages messages;
        int eclipse = -1;
        EXPECT_EQ(utl_check_type_eclipse(admin_, VOB_MTYPE_LABEL_TYPE, c.name, nullptr, c.flags, 0, 0, &eclipse),
                  TBS_ST_FAILED);
        EXPECT_EQ(eclipse, 1);
        EXPECT_THAT(messages.err, EndsWith(c.header));
        EXPECT_EQ(messages.err.find("Definition of"), messages.err.rfind("Definition of")) << "one header";
        EXPECT_EQ(messages.out, c.lines);
    }
    // Described with occurs 1 the client's REL4 is acquired; with occurs 2 the check is refused
    // and lists it.
    EXPECT_THAT(acquisition(admin_, "REL4", flags, 1, 2, vobh_, rel4),
                EndsWith("\tlabel type \"REL4\" in /vobs/test\n"));
}

TEST_F(UtlEclipse, AnIdenticalGlobalDefinitionIsAcquired) {
    // REL6 is global in admin_ with occurs 1 and also exists in vobh_; with SKIP_TO_GLOBAL, a
    // matching description from vobh_ acquires admin_'s global type.
    const tbs_dbid_t global = make(admin_, VOB_MTYPE_LABEL_TYPE, "REL6", kGlobal, 1);
    make(vobh_, VOB_MTYPE_LABEL_TYPE, "REL6", 0, 1);
    const uint32_t flags = UTL_ECLIPSE_ADMIN | UTL_ECLIPSE_SKIP_TO_GLOBAL;
    EXPECT_THAT(acquisition(vobh_, "REL6", flags, 1, 3, admin_, global), HasSubstr("would eclipse "));
}

TEST_F(UtlEclipse, RefusedInsideATransactionAndPassedWhileReplaying) {
    make(admin_, VOB_MTYPE_LABEL_TYPE, "REL1", kGlobal);
    {
        db_db_h_t token = nullptr;
        // With a transaction open on the handle the check refuses to run, even in its quiet form.
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        hvtest::Messages messages;
        int eclipse = -1;
        EXPECT_EQ(utl_check_type_eclipse(vobh_, VOB_MTYPE_LABEL_TYPE, "REL1", nullptr, UTL_ECLIPSE_ADMIN, 0, 1,
                                         &eclipse),
                  TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Can't perform eclipse checking while transaction in progress.\n"));
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
    const tbs_oid_t originator{};
    // In replay mode the check returns OK with no eclipse although REL1 is global above; replay is
    // switched off again afterwards.
    ASSERT_EQ(map_set_replay(vobh_, 1, &originator), TBS_ST_OK);
    int eclipse = -1;
    EXPECT_EQ(utl_check_type_eclipse(vobh_, VOB_MTYPE_LABEL_TYPE, "REL1", nullptr, UTL_ECLIPSE_ADMIN, 0, 0, &eclipse),
              TBS_ST_OK);
    EXPECT_EQ(eclipse, 0);
    ASSERT_EQ(map_set_replay(vobh_, 0, nullptr), TBS_ST_OK);
}

}  // namespace
