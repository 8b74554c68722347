// Trigger-type writes: the stored record at each feature level, redefinition, detachment and
// deletion, the public calls in their trigger sessions, and the removal of every trigger type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "trig/trig_setup_fixture.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/vob_trtype.h"

namespace {

// Record::on turns an operation number into a bit of the event mask: for 5, (5 - 1) / 32 = 0 and
// (5 - 1) % 32 = 4, so bit 0x10 of word 0.
constexpr vob_op_t kMktype = 5;
// Kinds 1 and 2 match TriggerType's rule: the action runs before (1) or after (2) the operation.
constexpr uint32_t kPre = 1;
constexpr uint32_t kPost = 2;
constexpr uint32_t kTypeClass = 1;
constexpr uint32_t kElementClass = 2;
// The database procedure counted by db_calls; the replicated deletion test expects it twice, once
// for each object that carries the trigger type.
constexpr u_int kDropTrtype = 190;

// A plain substring test. An empty part is always found, so a case with an empty message passes
// whatever error text was logged.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A record with its arrays held by the test.
struct Record {
    // Holds counts and pointers into the vectors below; they stay valid only while this Record
    // lives and sync has been run since the last change.
    vob_trtype_info_t info{};
    std::vector<std::string> texts;
    std::vector<vob_trtype_action_t> actions;
    std::vector<std::string> user_names;
    std::vector<char *> users;
    std::vector<vob_trtype_restriction_t> restrictions;

    // All texts are copied before any action takes texts[i].data(); taking pointers while texts
    // still grew could leave them dangling after a reallocation. user_names is moved in first, in
    // the initializer list, so users points at the strings stored here.
    Record(uint32_t kind, uint32_t trclass, std::vector<std::pair<vob_traction_kind_t, std::string>> list = {},
           std::vector<vob_trtype_restriction_t> restricted = {}, std::vector<std::string> excluded = {})
        : user_names(std::move(excluded)), restrictions(std::move(restricted)) {
        info.kind = kind;
        info.trclass = trclass;
        for (const auto &entry : list) texts.push_back(entry.second);
        for (std::size_t i = 0; i < list.size(); ++i) actions.push_back({list[i].first, texts[i].data()});
        for (std::string &name : user_names) users.push_back(name.data());
        sync();
    }
    // Copying is removed because info would still point into the source's vectors. No move
    // constructor is declared, so temporaries are passed only by const reference, as make does.
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    // Must run again after any vector changes size, because both the counts and data() can change.
    void sync() {
        info.action_count = static_cast<u_int>(actions.size());
        info.actions = actions.data();
        info.nusers_count = static_cast<u_int>(users.size());
        info.nusers = users.data();
        info.restriction_count = static_cast<u_int>(restrictions.size());
        info.restrictions = restrictions.data();
    }
    void on(vob_op_t op) { info.opvec.words[(op - 1) / 32] |= 1u << ((op - 1) % 32); }
};

class TrtypeWrites : public trigtest::TrigTyped {
protected:
    void SetUp() override {
        TrigTyped::SetUp();
        event_ = trigtest::ann_event();
    }
    // Returns 0 when the creation fails, because made starts at 0; the EXPECT is non-fatal, so
    // callers check the dbid themselves.
    tbs_dbid_t make(const char *name, const Record &record) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(trtype_create(vobh_, name, &record.info, &event_, &made), TBS_ST_OK) << name;
        return made;
    }
    // The names of the VOB's trigger types.
    std::vector<std::string> trtype_names() {
        std::vector<std::string> names;
        ob_cursor_t *cursor = nullptr;
        // The first pass runs with a null cursor to start the scan; it ends on an empty batch or a
        // null cursor, so a VOB with no trigger types gives an empty list.
        do {
            tbs_dbid_t batch[16];
            int count = 0;
            EXPECT_EQ(ob_next_objs(vobh_, VOB_MTYPE_TRIGGER_TYPE, &cursor, 16, batch, &count), TBS_ST_OK);
            for (int i = 0; i < count; ++i) {
                char name[256] = "";
                EXPECT_EQ(map_obj_get_name(vobh_, batch[i], sizeof name, name), TBS_ST_OK);
                names.emplace_back(name);
            }
            if (count == 0) break;
        } while (cursor != nullptr);
        return names;
    }
    bool exists(const std::string &name) {
        for (const std::string &found : trtype_names()) {
            if (found == name) return true;
        }
        return false;
    }
    // list chooses the attached or the inherited trigger list of the object.
    bool carries(tbs_dbid_t object, tbs_dbid_t trtype, int list) {
        int found = 0;
        EXPECT_EQ(obj_has_trigger(vobh_, object, trtype, list, &found), TBS_ST_OK);
        return found != 0;
    }

    vob_event_info_t event_{};
};

// A record comes back as it was stored, the debug flag as object flag 0x20; the comparison
// keeps to the order of the actions.
TEST_F(TrtypeWrites, ARecordComesBackAsStoredAndComparesInOrder) {
    // Two actions of kinds 1 and 3, one restriction to label types and one excluded user, so every
    // array of the record is filled.
    Record record(kPost, kTypeClass, {{1, "first"}, {3, "Status=\"ok\""}}, {{VOB_MTYPE_LABEL_TYPE, 0}}, {"bob"});
    record.on(kMktype);
    record.info.debug = 1;
    const tbs_dbid_t trtype = make("t1", record);
    ASSERT_NE(trtype, 0u);
    vob_trtype_info_t read{};
    ASSERT_EQ(vob_trtype_get_info(vobh_, trtype, STG_AREA_HEAP, &read), TBS_ST_OK);
    // trtype_cmp_info gives 1 for an equal record; the swapped copy below, which differs only in
    // the order of its actions, gives 0.
    EXPECT_EQ(trtype_cmp_info(&read, &record.info), 1);
    vob_object_flags_t flags = 0;
    ASSERT_EQ(map_obj_get_flags(vobh_, trtype, &flags), TBS_ST_OK);
    EXPECT_NE(flags & OBJ_FLAG_VERBOSE, 0u);

    Record swapped(kPost, kTypeClass, {{3, "Status=\"ok\""}, {1, "first"}}, {{VOB_MTYPE_LABEL_TYPE, 0}}, {"bob"});
    swapped.on(kMktype);
    swapped.info.debug = 1;
    EXPECT_EQ(trtype_cmp_info(&read, &swapped.info), 0);
    EXPECT_EQ(vob_trtype_free_info(&read), TBS_ST_OK);

    // The trigger type belongs to its creator.
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, trtype, &fstat), TBS_ST_OK);
    // The owner must be the sid of the user who runs the test.
    const credutl_sid_t creator = user_sid(getuid());
    EXPECT_TRUE(credutl_sid_eq(&fstat.owner, &creator));
}

// The feature level decides how much of the event mask the stored record can hold.
class TrtypeLevels : public TrtypeWrites, public testing::WithParamInterface<int> {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = TrtypeWrites::vob_options();
        options.feature_level = GetParam();
        return options;
    }
};

TEST_P(TrtypeLevels, TheMaskMustFitTheRecordOfTheFeatureLevel) {
    // The two parameters, 6 and 8, fall on either side of this threshold of 7.
    const bool legacy = GetParam() < 7;
    struct Case {
        const char *name;
        int word;
        uint32_t bits;
        bool fits_legacy;
    };
    // The cases show the limit of a legacy record: word 3 holds bits 0 to 16 (0x1FFFF) and refuses
    // bit 17 (0x20000). Under Record::on, bit 16 of word 3 is operation 3 * 32 + 16 + 1 = 113, and
    // bit 17 would be 114; word 4 is refused whole.
    for (const Case &c : {Case{"word4_17_bits", 3, 0x1FFFFu, true}, Case{"word4_18th_bit", 3, 0x20000u, false},
                          Case{"word5", 4, 0x1u, false}}) {
        SCOPED_TRACE(c.name);
        Record record(kPre, kTypeClass);
        record.info.opvec.words[c.word] = c.bits;
        record.info.debug = 1;
        tbs_dbid_t made = 0;
        hvtest::Messages messages;
        // A level of 7 or more accepts every case; a legacy level accepts only the cases that fit.
        const tbs_status_t expected = !legacy || c.fits_legacy ? TBS_ST_OK : TBS_ST_VERSION_MISMATCH;
        EXPECT_EQ(trtype_create(vobh_, c.name, &record.info, &event_, &made), expected);
        EXPECT_EQ(has(messages.err, "Invalid opvec for VOB feature level"), expected != TBS_ST_OK) << messages.err;
        EXPECT_EQ(exists(c.name), expected == TBS_ST_OK);
        // A refused creation leaves nothing to read back or redefine.
        if (expected != TBS_ST_OK) continue;
        vob_trtype_info_t read{};
        ASSERT_EQ(trtype_get_info(vobh_, made, STG_AREA_HEAP, &read), TBS_ST_OK);
        EXPECT_EQ(read.opvec.words[c.word], c.bits);
        EXPECT_EQ(read.debug, 1u);
        trtype_free_info(&read);
        // Cleared again through a redefinition.
        record.info.debug = 0;
        ASSERT_EQ(trtype_redefine(vobh_, made, &record.info, &event_), TBS_ST_OK);
        ASSERT_EQ(trtype_get_info(vobh_, made, STG_AREA_HEAP, &read), TBS_ST_OK);
        EXPECT_EQ(read.debug, 0u);
        trtype_free_info(&read);
    }
}

INSTANTIATE_TEST_SUITE_P(FeatureLevels, TrtypeLevels, testing::Values(6, 8));

TEST_F(TrtypeWrites, AnAttachedElementTriggerTypeCannotBecomeAllElement) {
    Record record(kPre, kElementClass);
    const tbs_dbid_t trtype = make("on_elements", record);
    // An attached instance now exists, which trtype_triggers_exist reports as 1.
    ASSERT_EQ(obj_add_trigger(vobh_, element_, trtype, OBJ_TRIGGERS_ATTACHED, 1, 0, &event_), TBS_ST_OK);
    int attached = 0;
    ASSERT_EQ(trtype_triggers_exist(vobh_, trtype, &attached), TBS_ST_OK);
    EXPECT_EQ(attached, 1);

    Record all(kPre, kElementClass);
    all.info.all = 1;
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_trtype_redefine(vobh_, trtype, &all.info, nullptr, &event_), TBS_ST_FAILED);
        EXPECT_TRUE(has(messages.err, "Can't redefine a trigger type from element to all element if instances exist."))
            << messages.err;
    }
    // Once the only instance is dropped, the same redefinition to all-element succeeds.
    ASSERT_EQ(obj_drop_trigger(vobh_, element_, trtype, OBJ_TRIGGERS_ATTACHED, &event_), TBS_ST_OK);
    ASSERT_EQ(trtype_triggers_exist(vobh_, trtype, &attached), TBS_ST_OK);
    EXPECT_EQ(attached, 0);
    ASSERT_EQ(vob_trtype_redefine(vobh_, trtype, &all.info, nullptr, &event_), TBS_ST_OK);
    vob_trtype_info_t read{};
    ASSERT_EQ(trtype_get_info(vobh_, trtype, STG_AREA_HEAP, &read), TBS_ST_OK);
    EXPECT_EQ(read.all, 1u);
    trtype_free_info(&read);
}

// An unreplicated VOB deletes a trigger type nothing carries or names.
TEST_F(TrtypeWrites, ATriggerTypeNamedOrCarriedStays) {
    // "named" is referenced by the restriction list of "naming", "carried" is attached to the
    // element, and "unused" has neither.
    const tbs_dbid_t named = make("named", Record(kPre, kTypeClass));
    make("naming", Record(kPre, kTypeClass, {}, {{VOB_MTYPE_TRIGGER_TYPE, named}}));
    const tbs_dbid_t carried = make("carried", Record(kPre, kElementClass));
    ASSERT_EQ(obj_add_trigger(vobh_, element_, carried, OBJ_TRIGGERS_ATTACHED, 1, 0, &event_), TBS_ST_OK);
    const tbs_dbid_t unused = make("unused", Record(kPre, kTypeClass));
    struct Case {
        tbs_dbid_t trtype;
        const char *name;
        tbs_status_t status;
        const char *message;
    };
    for (const Case &c :
         {Case{named, "named", TBS_ST_FAILED,
               "Can't delete trigger type \"named\" because of references to it in other trigger type restriction "
               "lists."},
          Case{carried, "carried", TBS_ST_FAILED, "There are triggers of type \"carried\"."},
          Case{unused, "unused", TBS_ST_OK, ""}}) {
        SCOPED_TRACE(c.name);
        hvtest::Messages messages;
        // The third argument is 0 here; only the replicated test passes 1.
        EXPECT_EQ(vob_trtype_delete(vobh_, c.trtype, 0, 0, nullptr, nullptr, &event_), c.status);
        EXPECT_TRUE(has(messages.err, c.message)) << messages.err;
        // A refused deletion must leave the trigger type in place, and a successful one must
        // remove it.
        EXPECT_EQ(exists(c.name), c.status != TBS_ST_OK);
    }
}

class TrtypeReplicated : public TrtypeWrites {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = TrtypeWrites::vob_options();
        options.replicated = true;
        return options;
    }
};

// A replicated VOB wants the trigger type taken off everything first.
TEST_F(TrtypeReplicated, DeletionNeedsRemoveAllAndEmptiesBothLists) {
    const tbs_dbid_t trtype = make("T", Record(kPre, kElementClass));
    ASSERT_EQ(obj_add_trigger(vobh_, element_, trtype, OBJ_TRIGGERS_ATTACHED, 1, 0, &event_), TBS_ST_OK);
    // One attached and one inherited instance, so deletion must empty both lists.
    ASSERT_EQ(obj_add_trigger(vobh_, sub_, trtype, OBJ_TRIGGERS_INHERITED, 1, 0, &event_), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_trtype_delete(vobh_, trtype, 0, 0, nullptr, nullptr, &event_), TBS_ST_FAILED);
        EXPECT_TRUE(has(messages.err, "Must specify -rmall when removing trigger types in a replicated vob."))
            << messages.err;
        EXPECT_TRUE(exists("T"));
    }
    // Clears the counters so db_calls counts only the drops made by the deletion below.
    control().reset_calls();
    // Passing 1 as the third argument is what the message above asks for, and the deletion then
    // goes through.
    ASSERT_EQ(vob_trtype_delete(vobh_, trtype, 1, 0, nullptr, nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(db_calls(kDropTrtype), 2u);
    EXPECT_FALSE(carries(element_, trtype, OBJ_TRIGGERS_ATTACHED));
    EXPECT_FALSE(carries(sub_, trtype, OBJ_TRIGGERS_INHERITED));
    EXPECT_FALSE(exists("T"));
}

// A type trigger type that vetoes making trigger types keeps the public creation from
// writing anything; one restricted to another kind lets it through.
TEST_F(TrtypeWrites, APreOperationTriggerVetoesTheCreation) {
    struct Case {
        const char *guard;
        vob_mtype_t restricted_to;
        tbs_status_t status;
    };
    for (const Case &c : {Case{"guard_labels", VOB_MTYPE_LABEL_TYPE, TBS_ST_OK},
                          Case{"guard_trtypes", VOB_MTYPE_TRIGGER_TYPE, TBS_ST_FAILED}}) {
        SCOPED_TRACE(c.guard);
        // The guard's action runs the recorder program, which lets the test see whether the
        // trigger fired.
        const std::string program = recorders_.recorder(c.guard, 1);
        Record guard(kPre, kTypeClass, {{1, program}}, {{c.restricted_to, 0}});
        guard.on(kMktype);
        const tbs_dbid_t guard_type = make(c.guard, guard);
        // Attaching the guard to the VOB object makes it apply to trigger-type creation in this
        // VOB.
        write([&](db_db_h_t dbh) { return db_obj_add_trtype(dbh, vob_object_, guard_type, 1); });
        const std::string name = std::string("made_under_") + c.guard;
        Record made(kPost, kTypeClass);
        tbs_dbid_t trtype = 0;
        hvtest::Messages messages;
        EXPECT_EQ(vob_trtype_create(vobh_, name.c_str(), &made.info, nullptr, &event_, &trtype), c.status);
        // The guard restricted to label types must not fire when a trigger type is created; only
        // the guard restricted to trigger types runs and vetoes.
        EXPECT_EQ(recorders_.recording(c.guard).ran, c.status != TBS_ST_OK);
        EXPECT_EQ(exists(name), c.status == TBS_ST_OK);
        EXPECT_EQ(trtype != 0, c.status == TBS_ST_OK);
        // The guard is detached so that only the next case's guard is in effect.
        write([&](db_db_h_t dbh) { return db_obj_drop_trtype(dbh, vob_object_, guard_type, 1); });
    }
}

// Trigger types that name each other never go; the others go with their hyperlinks.
TEST_F(TrtypeWrites, RemovingEveryTriggerTypeStopsAtARestrictionLoop) {
    const tbs_dbid_t first = make("first", Record(kPre, kTypeClass));
    const tbs_dbid_t second = make("second", Record(kPre, kTypeClass, {}, {{VOB_MTYPE_TRIGGER_TYPE, first}}));
    Record naming_second(kPre, kTypeClass, {}, {{VOB_MTYPE_TRIGGER_TYPE, second}});
    // "first" can name "second" only once "second" exists, so the loop is closed by redefining
    // "first".
    ASSERT_EQ(trtype_redefine(vobh_, first, &naming_second.info, &event_), TBS_ST_OK);
    // A chain: "head" names "tail", which goes in the first pass, "head" in the second.
    const tbs_dbid_t tail = make("tail", Record(kPre, kTypeClass));
    make("head", Record(kPre, kTypeClass, {}, {{VOB_MTYPE_TRIGGER_TYPE, tail}}));
    const tbs_dbid_t carried = make("carried", Record(kPre, kElementClass));
    ASSERT_EQ(obj_add_trigger(vobh_, element_, carried, OBJ_TRIGGERS_ATTACHED, 1, 0, &event_), TBS_ST_OK);
    // One hyperlink runs from "tail" to the element and one from the element to "carried", so the
    // element is linked to trigger types in both directions.
    const tbs_dbid_t hltype = create(VOB_MTYPE_HLINK_TYPE, "Ref");
    hyperlink(hltype, tail, element_);
    hyperlink(hltype, element_, carried);

    hvtest::Messages messages;
    // The call reports a failure because of the loop, yet it still removes everything outside the
    // loop.
    EXPECT_EQ(vob_trtype_delete_all_trtypes_for_mkrep_imp(vobh_, &event_), TBS_ST_FAILED);
    EXPECT_TRUE(has(messages.err,
                    "Cannot delete all trigger types.  There must be a restriction list loop, or a chain that has "
                    "more than 100 links."))
        << messages.err;
    // The comparison is by position, so the names must come back in this enumeration order.
    EXPECT_EQ(trtype_names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(carries(element_, carried, OBJ_TRIGGERS_ATTACHED));
    for (const int direction : {OBJ_HLINK_TO_OBJ, OBJ_HLINK_FROM_OBJ}) {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t hlink = 0;
        // Starts at -1, so the check fails if the call never sets the count.
        int count = -1;
        ASSERT_EQ(obj_next_hlinks(vobh_, element_, 0, direction, &cursor, 1, &hlink, &count), TBS_ST_OK);
        EXPECT_EQ(count, 0) << direction;
        ob_cursor_close(vobh_, &cursor);
    }
}

}  // namespace
