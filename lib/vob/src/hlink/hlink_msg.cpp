// The "vob/hlink" catalog of the hyperlink modules. Slots not yet printed by any module hold
// a neutral text until their module fills them.
#include "../catalog.h"
#include "hlink_internal.h"
#include "vobstorlib/hlink.h"

namespace {

using vob_catalog::Text;

// Each text is paired with its catalog number, so the list need not be sorted by number (4 comes
// before 3 here). A text's conversions must match what its printer passes: HLINK_MSG_ECLIPSED has
// two %s, filled by Note::print with the type name and the VOB name. HLINK_MSG_ADMIN_VOB_HINT
// takes one %s, the command. HLINK_MSG_LOCAL_TYPE_COUNT needs an int for its %d.
constexpr Text kTexts[] = {
    {HLINK_MSG_INVALID_ID, "Invalid hyperlink identifier: \"%s\".\n"},
    {HLINK_MSG_DELETE_UNAVAILABLE, "Can't delete hyperlink because one of its objects is not available.\n"},
    {HLINK_MSG_ECLIPSED, "Removal of the hyperlink has eclipsed global definition of \"%s\" in %s.\n"},
    {HLINK_MSG_CANNOT_GUARD, "Cannot guard %s objects\n"},
    {HLINK_MSG_ADMIN_VOB_HINT, "An AdminVOB hyperlink to a PFL PVOB is being removed.  This can cause serious "
                               "problems with PFL.\nIf desired, this hyperlink may be replaced using the "
                               "command:\n\t%s\n"},
    {HLINK_MSG_ID_NOT_AVAILABLE, "<hlink-id not available>"},
    {HLINK_MSG_OBJECT_NOT_AVAILABLE, "<object not available>"},
    {HLINK_MSG_CHANGE_NOT_DIRECT, "Hyperlinks of type \"%s\" can not be directly manipulated. Use the chactivity "
                                  "command to modify an activity's change set.\n"},
    {HLINK_MSG_TYPE_NOT_AVAILABLE, "<hlink type name not available>"},
    {HLINK_MSG_TWO_REPLICAS, "Can't create a hyperlink between two replicas of the same VOB.\n"},
    {HLINK_MSG_ACQUIRE_ADMIN_ONLY, "Type acquire is only permitted when creating an AdminVOB hyperlink.\n"},
    {HLINK_MSG_UNIDIRECTIONAL, "A predefined hyperlink of type \"%s\" cannot be unidirectional.\n"},
    {HLINK_MSG_SAME_PREDEFINED,
     "Hyperlink types in both VOBs must identify the same predefined type (\"%s\", \"%s\").\n"},
    {HLINK_MSG_CHECKED_OUT_TO,
     "Can't create a cross-VOB unidirectional hyperlink when the to-object is a checked out version.\n"},
    {HLINK_MSG_CHKPT_TO_ACTIVITY, "A hyperlink of type \"%s\" must be 'from' a checkpoint 'to' an activity.\n"},
    {HLINK_MSG_BASELINE_TO_TIMELINE, "A hyperlink of type \"%s\" must be 'from' a baseline 'to' a timeline.\n"},
    {HLINK_MSG_SAME_KIND, "A hyperlink of type \"%s\" must be between types of the same kind.\n"},
    {HLINK_MSG_SAME_NAME, "A hyperlink of type \"%s\" must be between two types with the same name.\n"},
    {HLINK_MSG_FROM_GLOBAL, "A hyperlink of type \"%s\" may not be 'from' a global definition or object that is "
                            "already a local instance.\n"},
    {HLINK_MSG_TO_GLOBAL, "A hyperlink of type \"%s\" must be 'to' a global definition.\n"},
    {HLINK_MSG_NULL_END, "A predefined hyperlink of type \"%s\" cannot have a null end.\n"},
    {HLINK_MSG_ONCE, "Hyperlinks of type \"%s\" may only appear once between two objects.\n"},
    {HLINK_MSG_CIRCULAR, "Attempt to create a circular relationship with hyperlink type \"%s\".\n"},
    {HLINK_MSG_FAR_UNAVAILABLE, "Object pointed to by hyperlink \"%s\" is unavailable.\n"},
    {HLINK_MSG_PFL_WARNING, "Hyperlinks of type \"%s\" are used to implement PFL and should not be directly "
                            "manipulated unless directed by customer support.\n"},
    {HLINK_MSG_PFL_REFUSED, "Hyperlinks of type \"%s\" are used to implement PFL and cannot be directly "
                            "manipulated.\n"},
    {HLINK_MSG_ACTIVITY_TO_VERSION, "A hyperlink of type \"%s\" must be 'from' an activity 'to' a version.\n"},
    {HLINK_MSG_GUARD_ACTIVITY, "A hyperlink of type \"%s\" must be 'to' an activity.\n"},
    {HLINK_MSG_ACTIVITY_TO_ACTIVITY,
     "A hyperlink of type \"%s\" must be 'from' an activity 'to' an activity.\n"},
    {HLINK_MSG_ALREADY_CLIENT, "A hyperlink of type \"%s\" may not be 'from' a vob that is already the client of "
                               "another administrative vob.\n"},
    {HLINK_MSG_TWO_VOB_OBJECTS, "A hyperlink of type \"%s\" may only connect two VOB objects.\n"},
    {HLINK_MSG_USE_BASELINE, "Unable to use baseline \"%s\" ,in stream \"%s\".\n"},
    {HLINK_MSG_LOCAL_TYPE_COUNT, "Unexpected local type count %d from utl_check_type_eclipse_acquire.\n"},
};

// HLINK_MSG_COUNT sets the size of both arrays. Every number the hyperlink modules print must
// therefore be below it. The second argument is the text given to the slots that kTexts leaves
// empty.
constexpr auto kSlots = vob_catalog::by_index<HLINK_MSG_COUNT>(kTexts, "Error in the hyperlink modules.\n");
// The table keeps pointers into kSlots, a namespace-scope constant with static storage, so the
// pointers stay valid for the whole program. Its second field is the same tag as kModule's.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/hlink", 40, HLINK_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// Every call returns the address of the same static table. In hlink_w.cpp, locate and Note::print
// pass it to imsg_print with the HLINK_MSG_ numbers, and those numbers pick the slot that is
// printed.
extern "C" const imsg_msg_table_t *_hlink_vob_msg_table_adr(void) { return &kCatalog; }
