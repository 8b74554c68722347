// Event descriptions: the template of each operation, named and unnamed, and the kind word.
#include <gtest/gtest.h>

#include <string>

#include "dbwirelib/db_object_procs.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_event.h"

namespace {

using vobtest::VobSessionTest;

// Label type REL1 supplies the name in the named cases, and the activity "fix" is the process
// object described by its selector kind.
class UtlEvent : public VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_LABEL_TYPE, "REL1", 0, 0, nullptr, &label_), DB_OK);
        ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ACTIVITY, "fix", 0, 0, nullptr, &activity_), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }
    // Fills only kind, op and further_dbid; with an object it uses the form that can look at that
    // object, otherwise only the meta type.
    std::string describe(vob_evkind_t kind, vob_op_t op, tbs_dbid_t further, vob_mtype_t mtype, tbs_dbid_t object = 0) {
        vob_event_info_t event{};
        event.kind = kind;
        event.op = op;
        event.further_dbid = further;
        return object != 0 ? vob_utl_event_to_str_obj(vobh_, &event, object, mtype)
                           : vob_utl_event_to_str(vobh_, &event, mtype);
    }

    db_dbid_t label_ = 0;
    db_dbid_t activity_ = 0;
};

// The named form quotes the name of further_dbid; create events give the kind word and meta type
// whatever the op or name; the same op reads differently by kind ("destroy ... in" against "remove
// ... from") or by meta type; ops without a template fall back to utl_op_to_long_str, followed by
// the meta type word in the file element case.
TEST_F(UtlEvent, TemplatesFollowTheOperationTheEventKindAndTheName) {
    const std::string file = utl_mtype_to_str(VOB_MTYPE_FILE_ELEM);
    const std::string created = std::string(utl_evkind_to_str(VOB_EVKIND_CREATE)) + " " + file;
    const struct {
        vob_evkind_t kind;
        vob_op_t op;
        bool named;
        vob_mtype_t mtype;
        std::string expected;
    } cases[] = {
        {VOB_EVKIND_MODIFY_MD, 19, true, VOB_MTYPE_FILE_ELEM, "make label \"REL1\" on file element"},
        {VOB_EVKIND_MODIFY_MD, 19, false, VOB_MTYPE_FILE_ELEM, "make label on file element"},
        {VOB_EVKIND_MODIFY_MD, 6, true, VOB_MTYPE_VOB, "destroy type in versioned object base"},
        {VOB_EVKIND_CREATE, 1, false, VOB_MTYPE_FILE_ELEM, created},
        {VOB_EVKIND_CREATE, 21, true, VOB_MTYPE_FILE_ELEM, created},
        {VOB_EVKIND_MODIFY_MD, 21, true, VOB_MTYPE_FILE_ELEM, "make hyperlink \"REL1\" on file element"},
        {VOB_EVKIND_DESTROY_SUBOBJ, 25, false, VOB_MTYPE_FILE_ELEM, "destroy hyperlink in file element"},
        {VOB_EVKIND_MODIFY_MD, 25, false, VOB_MTYPE_FILE_ELEM, "remove hyperlink from file element"},
        {VOB_EVKIND_DESTROY_SUBOBJ, 16, false, VOB_MTYPE_VERSION, "destroy data of version"},
        {VOB_EVKIND_DESTROY_SUBOBJ, 16, false, VOB_MTYPE_FILE_ELEM, "destroy version on file element"},
        {VOB_EVKIND_MODIFY_MD, 86, true, VOB_MTYPE_VOB, "raise family feature level"},
        {VOB_EVKIND_MODIFY_MD, 100, false, VOB_MTYPE_VOB, utl_op_to_long_str(100)},
        {VOB_EVKIND_MODIFY_MD, 90, false, VOB_MTYPE_FILE_ELEM, std::string(utl_op_to_long_str(90)) + " " + file},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(describe(c.kind, c.op, c.named ? label_ : 0, c.mtype), c.expected) << c.op;
    }
    // An id whose name cannot be read gives the unnamed form, not an error.
    EXPECT_EQ(describe(VOB_EVKIND_MODIFY_MD, 19, 99999, VOB_MTYPE_FILE_ELEM), "make label on file element")
        << "a name that cannot be read gives the unnamed form";
}

// A create event on an activity names its selector kind instead of its meta type, while a modify
// event on the same object still uses the meta type word.
TEST_F(UtlEvent, ProcessObjectsAreNamedByTheirSelectorKind) {
    int kind = 0;
    ASSERT_EQ(obj_get_selector_kind(vobh_, activity_, &kind), TBS_ST_OK);
    EXPECT_EQ(describe(VOB_EVKIND_CREATE, 1, 0, VOB_MTYPE_ACTIVITY, activity_),
              std::string(utl_evkind_to_str(VOB_EVKIND_CREATE)) + " " + utl_objsel_kind_to_str(kind));
    EXPECT_EQ(describe(VOB_EVKIND_MODIFY_MD, 35, 0, VOB_MTYPE_ACTIVITY, activity_),
              std::string("modify ") + utl_mtype_to_str(VOB_MTYPE_ACTIVITY))
        << "only the event-kind row asks for the selector kind";
}

}  // namespace
