// Global types across the fixture's administrative VOB "/vobs/other": local copies made on
// demand, ordinary types acquired as local copies, and type definitions copied between VOBs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hlink/hlink_vobs_fixture.h"
#include "hvtest/messages.h"
#include "dbwirelib/db_label_procs.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/event.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_obj_w.h"
#include "vobstorlib/vob_type.h"

namespace {

using ::testing::HasSubstr;

// The vob_occurs_t that every label type here is created with, both through label_type() and the
// direct vob_lbtype_create calls, and that is written into the fixture's global type record.
constexpr vob_occurs_t kPerBranch = 2;
// The well-known object number that map_get_wk_obj turns into the GlobalDefinition hyperlink type,
// whose arrows link a local copy to its global definition.
constexpr int kWkGlobalDefinition = 24;

// Fixture helpers over the client VOB vobh_ and the administrative VOB other_: creating label
// types, reading their global/local flags, finding the definition a local copy points at, reading
// the creation event's comment, and counting GlobalDefinition arrows.
class GlobalTypes : public vobtest::HlinkVobsTest {
protected:
    void SetUp() override {
        HlinkVobsTest::SetUp();
        // Every test's events start with an empty comment; the const_cast is needed only because
        // the field is a non-const char pointer.
        event_.comment = const_cast<char *>("");
    }

    // A label type made by the label-type write, its creation comment comment.
    tbs_dbid_t label_type(vob_vob_h_t vobh, const char *name, int globalness, const char *comment = "made") {
        // A copy of event_, so changing the comment here leaves the fixture's event untouched for
        // later calls.
        vob_event_info_t event = event_;
        event.comment = const_cast<char *>(comment);
        tbs_dbid_t made = 0;
        EXPECT_EQ(lbtype_create(vobh, name, kPerBranch, globalness, 0, TYPE_MASTER_UNSHARED, &event, nullptr, &made),
                  TBS_ST_OK)
            << name;
        // Returns 0 when creation failed; the EXPECT above has already recorded the failure, and
        // the test goes on.
        return made;
    }
    vob_object_flags_t flags_of(vob_vob_h_t vobh, tbs_dbid_t type) {
        vob_object_flags_t flags = 0;
        EXPECT_EQ(map_obj_get_flags(vobh, type, &flags), TBS_ST_OK);
        return flags;
    }
    // The global definition the local copy links to (null handle: none).
    std::pair<vob_vob_h_t, tbs_dbid_t> definition_of(vob_vob_h_t vobh, tbs_dbid_t type) {
        // Starts as {nullptr, 0}. A copy made under another name is expected to come back with a
        // null handle here.
        std::pair<vob_vob_h_t, tbs_dbid_t> found{nullptr, 0};
        EXPECT_EQ(type_find_gtype(vobh, type, &found.first, &found.second), TBS_ST_OK);
        return found;
    }
    std::string creation_comment(vob_vob_h_t vobh, tbs_dbid_t type) {
        vob_event_info_t info{};
        tbs_dbid_t event = 0;
        EXPECT_EQ(obj_find_event(vobh, type, VOB_EVKIND_CREATE, STG_AREA_HEAP, &event, &info), TBS_ST_OK);
        // The comment is copied into the string before event_info_free releases the heap storage
        // it points into.
        std::string comment = info.comment != nullptr ? info.comment : "";
        event_info_free(vobh, &info);
        return comment;
    }
    // The count of type's GlobalDefinition arrows in direction.
    int definitions(vob_vob_h_t vobh, tbs_dbid_t type, int direction) {
        tbs_dbid_t hltype = 0;
        EXPECT_EQ(map_get_wk_obj(vobh, kWkGlobalDefinition, &hltype), TBS_ST_OK);
        ob_cursor_t *cursor = nullptr;
        // Only one batch of up to 8 arrow ids is read, and the cursor is closed at once, so count
        // is that batch's size; the tests expect 0 or 1.
        tbs_dbid_t arrows[8] = {};
        int count = 0;
        EXPECT_EQ(obj_next_hlinks(vobh, type, hltype, direction, &cursor, 8, arrows, &count), TBS_ST_OK);
        if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
        return count;
    }
    tbs_dbid_t lookup(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name) {
        tbs_dbid_t found = 0;
        const tbs_status_t status = type_lookup(vobh, mtype, name, 0, &found);
        // Any non-OK status, not only not-found, gives 0, which tests compare against to show that
        // a type does not exist.
        return status == TBS_ST_OK ? found : 0;
    }
};

// vob_type_auto_mktype, given a name missing in the client but global in other_, creates a local
// copy. The copy is flagged LOCAL and not GLOBAL, linked to the global definition, and carries the
// global type's mode, owner and group and an automatic creation comment; no transaction is left
// open. A second call finds the copy and reports existed as 1.
TEST_F(GlobalTypes, AMissingGlobalLabelTypeIsMadeAsALocalCopy) {
    const tbs_dbid_t global = label_type(other_, "GL_AUTO", TYPE_GLOBAL);
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(obj_get_stored_fstat_db(other_, global, &fstat), TBS_ST_OK);
    // The stored mode is changed to 0640 before the copy, so the comparison below checks the value
    // read from the global type after this change.
    fstat.mode = 0640;
    ASSERT_EQ(obj_set_fstat_db(other_, global, &fstat), TBS_ST_OK);

    // Starts at 9 so that a result of 0 shows the call wrote it.
    int existed = 9;
    tbs_dbid_t made = 0;
    {
        hvtest::Messages messages;
        // TYPE_AUTO_ANNOUNCE makes the creation print a line to standard output that names the
        // administrative VOB.
        ASSERT_EQ(vob_type_auto_mktype(vobh_, "GL_AUTO", VOB_MTYPE_LABEL_TYPE, TYPE_AUTO_ANNOUNCE, nullptr, &existed,
                                       &made),
                  TBS_ST_OK)
            << messages.err;
        EXPECT_THAT(messages.out, HasSubstr("Automatically created label type \"GL_AUTO\" from global definition in "
                                            "VOB \"" + std::string(map_get_any_vob_name(other_)) + "\"."));
    }
    EXPECT_EQ(existed, 0);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(flags_of(vobh_, made) & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL), OBJ_FLAG_LOCAL);
    const auto definition = definition_of(vobh_, made);
    EXPECT_EQ(definition.first, other_);
    EXPECT_EQ(definition.second, global);
    tbs_fstat_db_t copied{};
    ASSERT_EQ(obj_get_stored_fstat_db(vobh_, made, &copied), TBS_ST_OK);
    EXPECT_EQ(copied.mode, fstat.mode);
    EXPECT_EQ(std::memcmp(copied.owner.bytes, fstat.owner.bytes, sizeof fstat.owner.bytes), 0);
    EXPECT_EQ(std::memcmp(copied.group.bytes, fstat.group.bytes, sizeof fstat.group.bytes), 0);
    EXPECT_THAT(creation_comment(vobh_, made), HasSubstr("Automatically created label type from global definition"));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // Asked again, the copy is the VOB's type and nothing more is made.
    tbs_dbid_t again = 0;
    // The second call, with flags 0, sets existed to 1 and returns the same dbid, so no second
    // copy is made.
    ASSERT_EQ(vob_type_auto_mktype(vobh_, "GL_AUTO", VOB_MTYPE_LABEL_TYPE, 0, nullptr, &existed, &again), TBS_ST_OK);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(again, made);
}

// A name known nowhere fails with NOT_FOUND, and TYPE_AUTO_QUIET suppresses its message. A global
// type locked as obsolete also fails, but its message is written even with TYPE_AUTO_QUIET, and no
// type of that name appears in the client.
TEST_F(GlobalTypes, ANameFoundNowhereOrObsoleteIsNotFound) {
    int existed = 9;
    tbs_dbid_t made = 9;
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_type_auto_mktype(vobh_, "NOWHERE", VOB_MTYPE_LABEL_TYPE, 0, nullptr, &existed, &made),
                  TBS_ST_NOT_FOUND);
        EXPECT_THAT(messages.err, HasSubstr("label type \"NOWHERE\" not found in VOB \"" + name() +
                                            "\" and no global type definition can be found."));
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_type_auto_mktype(vobh_, "NOWHERE", VOB_MTYPE_LABEL_TYPE, TYPE_AUTO_QUIET, nullptr, &existed,
                                       &made),
                  TBS_ST_NOT_FOUND);
        EXPECT_EQ(messages.err, "");
    }
    const tbs_dbid_t obsolete = label_type(other_, "GL_OLD", TYPE_GLOBAL);
    // obj_lock is given 1 after the dbid, where the two-client test passes 0 for an ordinary lock;
    // going by this test's name, this marks GL_OLD obsolete.
    ASSERT_EQ(obj_lock(other_, obsolete, 1, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(vob_type_auto_mktype(vobh_, "GL_OLD", VOB_MTYPE_LABEL_TYPE, TYPE_AUTO_QUIET, nullptr, &existed, &made),
              TBS_ST_NOT_FOUND);
    EXPECT_THAT(messages.err, HasSubstr("\"GL_OLD\" not found and cannot be auto-created because global type"));
    // lookup returning 0 confirms that nothing was created in the client.
    EXPECT_EQ(lookup(vobh_, VOB_MTYPE_LABEL_TYPE, "GL_OLD"), 0u);
    EXPECT_EQ(existed, 0);
}

// An ordinary same-named type already in the client becomes the local copy in place. It keeps its
// dbid, gains the LOCAL flag and a definition link to the global type, and has its creation
// comment replaced by the global type's.
TEST_F(GlobalTypes, AnOrdinaryTypeIsAcquiredAsALocalCopy) {
    const tbs_dbid_t global = label_type(other_, "GL_ACQ", TYPE_GLOBAL, "the global comment");
    const tbs_dbid_t ordinary = label_type(vobh_, "GL_ACQ", TYPE_ORDINARY, "the local comment");
    // Parallel one-element arrays: each client VOB handle pairs with the type to acquire in that
    // VOB.
    vob_vob_h_t vobhs[] = {vobh_};
    tbs_dbid_t types[] = {ordinary};
    hvtest::Messages messages;
    ASSERT_EQ(vob_type_acquire_locals(other_, global, 1, vobhs, types, 0, &event_), TBS_ST_OK) << messages.err;
    EXPECT_EQ(flags_of(vobh_, ordinary) & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL), OBJ_FLAG_LOCAL);
    EXPECT_EQ(definition_of(vobh_, ordinary).second, global);
    EXPECT_EQ(creation_comment(vobh_, ordinary), "the global comment");
}

// Making the global type ordinary clears the GLOBAL and LOCAL flags on both the global type and
// its copy, and removes the GlobalDefinition arrows at both ends, with no transaction left open in
// either VOB.
TEST_F(GlobalTypes, AGlobalTypeMadeOrdinaryTurnsItsCopyInTheClientVobOrdinary) {
    const tbs_dbid_t global = label_type(other_, "GL_DROP", TYPE_GLOBAL);
    int existed = 0;
    tbs_dbid_t copy = 0;
    ASSERT_EQ(vob_type_auto_mktype(vobh_, "GL_DROP", VOB_MTYPE_LABEL_TYPE, TYPE_AUTO_QUIET, nullptr, &existed, &copy),
              TBS_ST_OK);
    // Precondition: the auto-made copy gave the global type exactly one incoming definition arrow.
    ASSERT_EQ(definitions(other_, global, OBJ_HLINK_TO_OBJ), 1);
    hvtest::Messages messages;
    ASSERT_EQ(type_mod_globalness(other_, global, TYPE_ORDINARY, &event_), TBS_ST_OK) << messages.err;
    EXPECT_EQ(flags_of(other_, global) & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL), 0u);
    EXPECT_EQ(flags_of(vobh_, copy) & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL), 0u);
    EXPECT_EQ(definitions(vobh_, copy, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_EQ(definitions(other_, global, OBJ_HLINK_TO_OBJ), 0) << "no half-link left at the former global type";
    // Neither VOB may be left inside a transaction after a change that spans two databases.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(map_db_trans_in_progress(other_), 0);
}

// Acquiring a client type that is itself global, or is already a local copy of this global type,
// ends with exactly one GlobalDefinition link: one arrow out of the client type and one into the
// global type.
TEST_F(GlobalTypes, AClientTypeThatIsGlobalOrALocalCopyIsAcquiredWithOneDefinition) {
    struct Case {
        const char *name;
        bool global_itself;  // else already a local copy of the same global type
    } const cases[] = {{"GL_SELF", true}, {"GL_AGAIN", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tbs_dbid_t global = label_type(other_, c.name, TYPE_GLOBAL);
        tbs_dbid_t client = 0;
        if (c.global_itself) {
            // A separate global type of the same name in the client VOB, with no link to other_.
            client = label_type(vobh_, c.name, TYPE_GLOBAL);
        } else {
            int existed = 0;
            ASSERT_EQ(vob_type_auto_mktype(vobh_, c.name, VOB_MTYPE_LABEL_TYPE, TYPE_AUTO_QUIET, nullptr, &existed,
                                           &client),
                      TBS_ST_OK);
            // There is one link before acquisition and the count is still 1 afterwards, so the old
            // link is replaced, not added to.
            ASSERT_EQ(definitions(other_, global, OBJ_HLINK_TO_OBJ), 1);
        }
        vob_vob_h_t vobhs[] = {vobh_};
        tbs_dbid_t types[] = {client};
        hvtest::Messages messages;
        ASSERT_EQ(type_acquire_locals(other_, global, 1, vobhs, types, 0, &event_), TBS_ST_OK) << messages.err;
        EXPECT_EQ(flags_of(vobh_, client) & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL), OBJ_FLAG_LOCAL);
        EXPECT_EQ(definition_of(vobh_, client).second, global);
        EXPECT_EQ(definitions(vobh_, client, OBJ_HLINK_FROM_OBJ), 1);
        EXPECT_EQ(definitions(other_, global, OBJ_HLINK_TO_OBJ), 1) << "the former link's far arrow is gone";
    }
}

// 987654 is a dbid that no test creates in other_, so reading the global type fails and the
// acquisition reports an internal error instead of succeeding.
TEST_F(GlobalTypes, AGlobalTypeThatCannotBeReadFailsTheAcquisition) {
    vob_vob_h_t vobhs[] = {vobh_};
    tbs_dbid_t types[] = {local_lbtype_};
    hvtest::Messages messages;
    const tbs_status_t status = type_acquire_locals(other_, 987654, 1, vobhs, types, 0, &event_);
    EXPECT_NE(status, TBS_ST_OK);
    EXPECT_THAT(messages.err, HasSubstr("Type acquire aborted due to internal error."));
}

// vob_lbtype_create of a global type in other_, with 1 as its fifth argument where label_type()
// passes 0, also acquires the same-named ordinary type in the client. That type gets the LOCAL
// flag, a definition link, and the global creation comment in place of its own.
TEST_F(GlobalTypes, ACreatedGlobalLabelTypeAcquiresTheOrdinaryTypesBelow) {
    const tbs_dbid_t ordinary = label_type(vobh_, "GL_MADE", TYPE_ORDINARY, "the local comment");
    vob_event_info_t event = event_;
    event.comment = const_cast<char *>("the global comment");
    tbs_dbid_t global = 0;
    hvtest::Messages messages;
    ASSERT_EQ(vob_lbtype_create(other_, "GL_MADE", kPerBranch, TYPE_GLOBAL, 1, TYPE_MASTER_UNSHARED, nullptr, &event,
                                &global),
              TBS_ST_OK)
        << messages.err;
    EXPECT_EQ(flags_of(vobh_, ordinary) & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL), OBJ_FLAG_LOCAL);
    EXPECT_EQ(definition_of(vobh_, ordinary).second, global);
    EXPECT_EQ(creation_comment(vobh_, ordinary), "the global comment");
}

// The client's ordinary type is mastered by a new replica object, "elsewhere", so creating an
// unshared global type of that name fails with NOT_MASTER. global is set from 9 to 0, no type is
// created in other_, and the client type stays without the LOCAL flag.
TEST_F(GlobalTypes, AnUnsharedTypeWhoseCopiesAreMasteredElsewhereIsNotCreated) {
    const tbs_dbid_t ordinary = label_type(vobh_, "GL_AWAY", TYPE_ORDINARY);
    // write_in supplies a raw database token inside a write transaction, used to create the
    // replica object and set the type's master directly in the database.
    write_in(vobh_, [&](db_db_h_t token) {
        tbs_dbid_t elsewhere = 0;
        ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_REPLICA, "elsewhere", 0, 0, nullptr, &elsewhere), DB_OK);
        ASSERT_EQ(db_obj_set_master(token, ordinary, elsewhere), DB_OK);
    });
    tbs_dbid_t global = 9;
    hvtest::Messages messages;
    EXPECT_EQ(vob_lbtype_create(other_, "GL_AWAY", kPerBranch, TYPE_GLOBAL, 1, TYPE_MASTER_UNSHARED, nullptr, &event_,
                                &global),
              TBS_ST_NOT_MASTER);
    EXPECT_THAT(messages.err, HasSubstr("The mastership of the acquired label type \"GL_AWAY\" is not in the "
                                        "referenced component VOB."));
    EXPECT_EQ(global, 0u);
    EXPECT_EQ(lookup(other_, VOB_MTYPE_LABEL_TYPE, "GL_AWAY"), 0u);
    EXPECT_EQ(flags_of(vobh_, ordinary) & OBJ_FLAG_LOCAL, 0u);
}

// Creating the client's AdminVOB hyperlink to other_ acquires same-named ordinary client types as
// local copies of other_'s global types. The fixture already has that link, so its arrows are
// removed first, and the VOB objects are given creation events and the global type a type record
// before hlink_create runs.
TEST_F(GlobalTypes, AnAdminVobHyperlinkWithTypeAcquisitionAcquiresTheClientsTypes) {
    const tbs_dbid_t global = label_type(other_, "GL_LINKED", TYPE_GLOBAL);
    const tbs_dbid_t ordinary = label_type(vobh_, "GL_LINKED", TYPE_ORDINARY);
    // The test VOB leaves its administrative VOB: the AdminVOB arrows go from both databases.
    constexpr int kWkAdminVob = 35;
    tbs_dbid_t here_vob = 0;
    tbs_dbid_t there_vob = 0;
    tbs_dbid_t here_admin = 0;
    tbs_dbid_t there_admin = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &here_vob), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(other_, MAP_WKOBJ_VOB, &there_vob), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkAdminVob, &here_admin), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(other_, kWkAdminVob, &there_admin), TBS_ST_OK);
    // Removes the single arrow of hltype on object in the given direction. The ASSERTs inside a
    // lambda only leave the lambda, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
    // test.
    const auto drop_arrows = [&](vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction) {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t arrows[4] = {};
        int count = 0;
        ASSERT_EQ(obj_next_hlinks(vobh, object, hltype, direction, &cursor, 4, arrows, &count), TBS_ST_OK);
        if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
        ASSERT_EQ(count, 1);
        write_in(vobh, [&](db_db_h_t token) { ASSERT_EQ(db_arrow_delete(token, arrows[0]), DB_OK); });
    };
    ASSERT_NO_FATAL_FAILURE(drop_arrows(vobh_, here_vob, here_admin, OBJ_HLINK_FROM_OBJ));
    ASSERT_NO_FATAL_FAILURE(drop_arrows(other_, there_vob, there_admin, OBJ_HLINK_TO_OBJ));
    // The VOB objects get the creation events a VOB creation gives them, the administrative
    // VOB the later one.
    for (const vob_vob_h_t vobh : {vobh_, other_}) {
        vob_event_info_t created = event_;
        // The client keeps event_'s time and other_ gets ten seconds more; if event_ has tv_sec
        // 1000, other_'s VOB object gets 1010.
        created.time.tv_sec += vobh == other_ ? 10 : 0;
        const tbs_dbid_t object = vobh == other_ ? there_vob : here_vob;
        // The token is unused; write_in only supplies the write transaction that obj_add_event
        // runs in.
        write_in(vobh, [&](db_db_h_t) {
            ASSERT_EQ(obj_add_event(vobh, object, VOB_EVKIND_CREATE, 0, 0, &created, nullptr), TBS_ST_OK);
        });
    }
    // The fixture's global label type gets the type record a label-type write gives it.
    write_in(other_, [&](db_db_h_t token) { ASSERT_EQ(db_type_set_info(token, global_lbtype_, kPerBranch, 0, nullptr), DB_OK); });

    tbs_dbid_t made = 0;
    hvtest::Messages messages;
    // A hyperlink from the client's VOB object to other_'s, with the AdminVOB type on both ends;
    // made receives the new hyperlink's dbid.
    ASSERT_EQ(hlink_create(vobh_, here_vob, here_admin, nullptr, other_, there_vob, there_admin, nullptr, 0, 0, 1, 0,
                           0, 0, &event_, nullptr, &made),
              TBS_ST_OK)
        << messages.err;
    EXPECT_NE(made, 0u);
    EXPECT_EQ(flags_of(vobh_, ordinary) & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL), OBJ_FLAG_LOCAL);
    EXPECT_EQ(definition_of(vobh_, ordinary).second, global);
}

// The test VOB's second replica "/vobs/test2" as a second client.
class GlobalTypesTwoClients : public GlobalTypes {
protected:
    // Asks the fixture for a second replica of the test VOB, which SetUp opens as /vobs/test2.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = GlobalTypes::vob_options();
        options.two_replicas = true;
        return options;
    }
    void SetUp() override {
        GlobalTypes::SetUp();
        // keep() supplies a handle slot held by the fixture; opening /vobs/test2 fills it, and the
        // handle is copied into second_ for the tests.
        vob_vob_h_t &second = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test2", 0, &second), TBS_ST_OK);
        second_ = second;
        tbs_dbid_t hltype = 0;
        ASSERT_EQ(map_get_wk_obj(second_, kWkGlobalDefinition, &hltype), TBS_ST_OK);
        // Takes the GlobalDefinition hyperlink type's mastership into the second replica before
        // any test runs.
        ASSERT_NO_FATAL_FAILURE(master_here(second_, hltype));
    }
    vob_vob_h_t second_ = nullptr;
};

// Two client types are acquired in one call. The second replica's copy is locked, so only the
// first becomes LOCAL. The call as a whole reports FAILED, with one message naming the locked VOB
// and a count of 1 failure out of 2.
TEST_F(GlobalTypesTwoClients, ALockedCopyIsNotAcquiredAndTheOtherIs) {
    const tbs_dbid_t global = label_type(other_, "GL_TWO", TYPE_GLOBAL);
    const tbs_dbid_t first = label_type(vobh_, "GL_TWO", TYPE_ORDINARY);
    const tbs_dbid_t locked = label_type(second_, "GL_TWO", TYPE_ORDINARY);
    // 0 after the dbid: an ordinary lock, unlike the obsolete lock in the not-found test.
    ASSERT_EQ(obj_lock(second_, locked, 0, 0, nullptr, 0, &event_, 1, nullptr), TBS_ST_OK);
    vob_vob_h_t vobhs[] = {vobh_, second_};
    tbs_dbid_t types[] = {first, locked};
    hvtest::Messages messages;
    EXPECT_EQ(type_acquire_locals(other_, global, 2, vobhs, types, 0, &event_), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Unable to acquire label type \"GL_TWO\" in /vobs/test2."));
    EXPECT_THAT(messages.err, HasSubstr("Failed to acquire 1 of 2 possible label types \"GL_TWO\"."));
    EXPECT_EQ(flags_of(vobh_, first) & OBJ_FLAG_LOCAL, OBJ_FLAG_LOCAL);
    EXPECT_EQ(flags_of(second_, locked) & OBJ_FLAG_LOCAL, 0u);
}

using TypeCopy = GlobalTypes;

// With TYPE_COPY_SAME_OK, an identical type already in the destination counts as the copy: created
// becomes 0 and copy is the existing dbid. Without the flag, the same call reports EXISTS.
TEST_F(TypeCopy, AnExistingIdenticalTypeCountsOnlyWhenAsked) {
    const tbs_dbid_t source = label_type(other_, "SAME", TYPE_ORDINARY);
    const tbs_dbid_t existing = label_type(vobh_, "SAME", TYPE_ORDINARY);
    int created = 9;
    tbs_dbid_t copy = 0;
    EXPECT_EQ(type_copy_type(vobh_, other_, source, "SAME", TYPE_COPY_SAME_OK, &event_, 0, &created, &copy), TBS_ST_OK);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(copy, existing);
    EXPECT_EQ(type_copy_type(vobh_, other_, source, "SAME", 0, &event_, 0, &created, &copy), TBS_ST_EXISTS);
}

// A global type copied under a new name becomes an ordinary type with no definition link, though
// it keeps the source's creation comment. Copied under its own name into a client of other_, it
// becomes a LOCAL copy linked to the source.
TEST_F(TypeCopy, AGlobalTypeCopiedToAnotherNameIsOrdinary) {
    const tbs_dbid_t global = label_type(other_, "GL_SRC", TYPE_GLOBAL, "source comment");
    int created = 0;
    tbs_dbid_t copy = 0;
    ASSERT_EQ(type_copy_type(vobh_, other_, global, "RENAMED", 0, &event_, 0, &created, &copy), TBS_ST_OK);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(flags_of(vobh_, copy) & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL), 0u);
    EXPECT_EQ(definition_of(vobh_, copy).first, nullptr);
    EXPECT_EQ(creation_comment(vobh_, copy), "source comment");

    // Under its own name into a VOB it administers, the copy is linked to it.
    ASSERT_EQ(type_copy_type(vobh_, other_, global, "GL_SRC", 0, &event_, 0, &created, &copy), TBS_ST_OK);
    EXPECT_EQ(flags_of(vobh_, copy) & (OBJ_FLAG_GLOBAL | OBJ_FLAG_LOCAL), OBJ_FLAG_LOCAL);
    EXPECT_EQ(definition_of(vobh_, copy).second, global);
}

// With a write transaction open in vobh_, a copy within vobh_ fails, since the transaction is then
// on both sides. A copy from other_ succeeds: the caller's transaction is set aside and restored
// at level 1 with write intent, so ending it afterwards leaves ACROSS in place while WITHIN2 was
// never made.
TEST_F(TypeCopy, AnOpenTransactionIsSetAsideOnlyWhenItIsOnOneSide) {
    const tbs_dbid_t source = label_type(other_, "ACROSS", TYPE_ORDINARY);
    const tbs_dbid_t here = label_type(vobh_, "WITHIN", TYPE_ORDINARY);
    int created = 0;
    tbs_dbid_t copy = 0;
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // Messages is in scope only to capture the failure's output; its text is not checked.
        EXPECT_EQ(type_copy_type(vobh_, vobh_, here, "WITHIN2", 0, &event_, 0, &created, &copy), TBS_ST_FAILED);
    }
    ASSERT_EQ(type_copy_type(vobh_, other_, source, "ACROSS", 0, &event_, 0, &created, &copy), TBS_ST_OK);
    EXPECT_EQ(created, 1);
    int area = 0;
    int intent = 0;
    int level = 0;
    ASSERT_EQ(map_get_curr_trans_info(vobh_, &area, &intent, &level), TBS_ST_OK);
    EXPECT_EQ(level, 1) << "the caller's transaction is started again at its level";
    EXPECT_EQ(intent, DB_INTENT_WRITE);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(lookup(vobh_, VOB_MTYPE_LABEL_TYPE, "ACROSS"), copy);
    EXPECT_EQ(lookup(vobh_, VOB_MTYPE_LABEL_TYPE, "WITHIN2"), 0u);
}

// A trigger type restricted to an element type that exists only in other_ cannot be copied: the
// call fails with a message naming the element type, sets created and copy to 0, and makes
// nothing. Once a same-named element type exists in vobh_, the copy succeeds, and its restriction
// refers to the destination's element type dbid, not the source's.
TEST_F(TypeCopy, ATriggerTypeWhoseRestrictionIsMissingIsNotCopied) {
    tbs_dbid_t eltype = 0;
    write_in(other_, [&](db_db_h_t token) {
        ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ELEM_TYPE, "only_there", 0, 0, nullptr, &eltype), DB_OK);
    });
    vob_trtype_restriction_t restriction{VOB_MTYPE_ELEM_TYPE, eltype};
    vob_trtype_info_t info{};
    // kind and trclass are values that trtype_create accepts here; the restriction list is the
    // single entry built above.
    info.kind = 1;
    info.trclass = 2;
    info.restriction_count = 1;
    info.restrictions = &restriction;
    tbs_dbid_t trtype = 0;
    ASSERT_EQ(trtype_create(other_, "RESTRICTED", &info, &event_, &trtype), TBS_ST_OK);
    // The 9s show that the failing call writes 0 to both.
    int created = 9;
    tbs_dbid_t copy = 9;
    hvtest::Messages messages;
    EXPECT_EQ(type_copy_type(vobh_, other_, trtype, "RESTRICTED", 0, &event_, 0, &created, &copy), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Cannot copy trigger type \"RESTRICTED\" because element type \"only_there\" "
                                        "(which is in its restriction list), does not exist in the destination VOB."));
    EXPECT_EQ(created, 0);
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(lookup(vobh_, VOB_MTYPE_TRIGGER_TYPE, "RESTRICTED"), 0u);

    // With the element type there too, the copy names the destination's.
    tbs_dbid_t eltype_here = 0;
    write_in(vobh_, [&](db_db_h_t token) {
        ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ELEM_TYPE, "only_there", 0, 0, nullptr, &eltype_here),
                  DB_OK);
    });
    ASSERT_EQ(type_copy_type(vobh_, other_, trtype, "RESTRICTED", 0, &event_, 0, &created, &copy), TBS_ST_OK);
    vob_trtype_info_t copied{};
    ASSERT_EQ(trtype_get_info(vobh_, copy, STG_AREA_HEAP, &copied), TBS_ST_OK);
    ASSERT_EQ(copied.restriction_count, 1u);
    EXPECT_EQ(copied.restrictions[0].dbid, eltype_here);
    // trtype_get_info allocated the restrictions in the heap area; trtype_free_info releases them.
    trtype_free_info(&copied);
}

// Replica types and state types are refused with FAILED and pools with INVALID_ARG, and each
// refusal's message names the kind through utl_mtype_to_str.
TEST_F(TypeCopy, KindsThatAreNotCopiedAreRefused) {
    const struct {
        vob_mtype_t mtype;
        tbs_status_t expected;
    } cases[] = {
        {VOB_MTYPE_REPLICA_TYPE, TBS_ST_FAILED},
        {VOB_MTYPE_STATE_TYPE, TBS_ST_FAILED},
        {VOB_MTYPE_POOL, TBS_ST_INVALID_ARG},
    };
    for (const auto &c : cases) {
        tbs_dbid_t object = 0;
        write_in(other_, [&](db_db_h_t token) {
            // Each iteration creates an object named KIND_X, of a different kind each time, in
            // other_.
            ASSERT_EQ(db_obj_create(token, nullptr, c.mtype, "KIND_X", 0, 0, nullptr, &object), DB_OK);
        });
        int created = 0;
        tbs_dbid_t copy = 0;
        hvtest::Messages messages;
        EXPECT_EQ(type_copy_type(vobh_, other_, object, "KIND_X", 0, &event_, 0, &created, &copy), c.expected);
        EXPECT_THAT(messages.err, HasSubstr("Can't duplicate \"" + std::string(utl_mtype_to_str(c.mtype)) + "\"."));
    }
}

}  // namespace

namespace {

// The protection of a global label type goes to its local copy first; the global definition
// changes only when every copy did.
using ObjProtectGlobal = GlobalTypes;

// With the privileged override on, changing the owner of a local copy is tried first. A DB error
// injected on the first attempt fails the protect with a message naming other_ and leaves the
// global owner as it was. The second attempt sets the new owner on both the copy and the global
// type.
TEST_F(ObjProtectGlobal, TheGlobalTypeChangesOnlyAfterEveryLocalCopy) {
    // Used only as the DB procedure number targeted by the injected error below.
    constexpr u_int kSetFstat = 333;
    credutl_set_privileged_override(1);
    const tbs_dbid_t global = label_type(other_, "GL_PROT", TYPE_GLOBAL);
    int created = 0;
    tbs_dbid_t copy = 0;
    ASSERT_EQ(type_copy_type(vobh_, other_, global, "GL_PROT", 0, &event_, 0, &created, &copy), TBS_ST_OK);
    const auto owner_of = [](vob_vob_h_t vobh, tbs_dbid_t type) {
        // The fstat cache is flushed first, so each read comes from the database and not from a
        // value cached before the change.
        map_fstat_cache_action(vobh, MAP_CACHE_FLUSH);
        tbs_fstat_db_t fstat{};
        EXPECT_EQ(obj_get_stored_fstat_db(vobh, type, &fstat), TBS_ST_OK);
        return fstat.owner;
    };
    const credutl_sid_t before = owner_of(other_, global);
    credutl_sid_t owner{};
    credutl_uid_to_sid(4242, &owner);
    // The group is passed as DONTCARE, so only the owner is changed.
    const credutl_sid_t same = CREDUTL_SID_DONTCARE;

    // The next call to that DB procedure returns DB_ERROR. The later successful protect shows the
    // error does not carry over to it.
    control().inject(standin::Fault::status(DB_PROGRAM, kSetFstat, DB_ERROR, 1));
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_obj_protect_sid(vobh_, copy, "u4242", nullptr, nullptr, &owner, &same, -1, -1, nullptr, &event_),
                  TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Unable to protect all local copies of global label type \"GL_PROT\" in " +
                                            std::string(map_get_any_vob_name(other_))));
    }
    const credutl_sid_t unchanged = owner_of(other_, global);
    EXPECT_TRUE(credutl_sid_eq(&unchanged, &before));

    ASSERT_EQ(vob_obj_protect_sid(vobh_, copy, "u4242", nullptr, nullptr, &owner, &same, -1, -1, nullptr, &event_),
              TBS_ST_OK);
    const credutl_sid_t copy_owner = owner_of(vobh_, copy);
    const credutl_sid_t global_owner = owner_of(other_, global);
    EXPECT_TRUE(credutl_sid_eq(&copy_owner, &owner));
    EXPECT_TRUE(credutl_sid_eq(&global_owner, &owner));
    // Restores the override setting changed at the start.
    credutl_set_privileged_override(-1);
}

}  // namespace
