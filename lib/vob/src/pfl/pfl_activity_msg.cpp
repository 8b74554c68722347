// The "vob/activity" catalog: the writes of change-set activities print from it.
#include "../catalog.h"
#include "vobstorlib/pfl_activity.h"

namespace {

using vob_catalog::Text;

// Each row pairs a message id with its format and a number that goes into kSlots.numbers; the
// numbers are not contiguous. Callers must pass arguments that match the format. For example,
// MSG_MOVED takes three strings, and MSG_NOT_IN_CSET takes two unsigned longs for the two dbids.
constexpr Text kTexts[] = {
    {PFL_ACTIVITY_MSG_NO_PARENT_STREAM, "Unable to set the activity's parent stream.\n", 1},
    {PFL_ACTIVITY_MSG_DESTROYED, "Destroyed activity \"%s\".\n", 2},
    {PFL_ACTIVITY_MSG_NOT_AVAILABLE, "<object not available>", 3},
    {PFL_ACTIVITY_MSG_MOVED, "Moved activity \"%s\" from parent \"%s\" to new parent \"%s\".\n", 4},
    {PFL_ACTIVITY_MSG_CANT_ADD_VER, "Unable to add version to activity change set.\n", 6},
    {PFL_ACTIVITY_MSG_NEEDS_ISOLATED,
     "Foundation hlinks, integration hlinks, and checkpoints require an isolated activity.\n", 7},
    {PFL_ACTIVITY_MSG_DUP_HLINK, "Duplicate hlink in activity timeline.\n", 8},
    {PFL_ACTIVITY_MSG_ONE_FOUNDATION, "Only one foundation hlink allowed to an activity.\n", 9},
    {PFL_ACTIVITY_MSG_NOT_IN_CSET, "Object not found in activity changeset (act dbid:%lu, obj dbid:%lu)\n", 10},
    {PFL_ACTIVITY_MSG_VER_UNAVAILABLE, "A version in the change set of activity \"%s\" is currently unavailable.\n",
     11},
    {PFL_ACTIVITY_MSG_VER_ALREADY_ADDED, "Version already added to change set of activity \"%s\".\n", 12},
    {PFL_ACTIVITY_MSG_VER_ALREADY_DELETED, "Version already deleted from change set of activity \"%s\".\n", 13},
    {PFL_ACTIVITY_MSG_MOD_COUNT_SET, "Change set modification count set to %u.", 14},
    {PFL_ACTIVITY_MSG_CANT_REMOVE_VER, "Unable to remove version from activity change set.\n", 15},
    {PFL_ACTIVITY_MSG_CANT_SET_FOR_STREAM, "Unable to set activity \"%s\" for the current stream.\n", 16},
    {PFL_ACTIVITY_MSG_UPDATED, "Updated %s to \"%s\".\n", 18},
    {PFL_ACTIVITY_MSG_SET_IN_VIEW, "Activity \"%s\" is set in view \"%s\".\n", 21},
    {PFL_ACTIVITY_MSG_STATE_CHANGED, "State transitioned from \"%s\" to \"%s\".\n", 22},
};

// Built at compile time into arrays sized PFL_ACTIVITY_MSG_COUNT from kTexts, with "" given as the
// second argument. Adding a message id needs a row here and a count large enough to hold it.
constexpr auto kSlots = vob_catalog::numbered<PFL_ACTIVITY_MSG_COUNT>(kTexts, "");
// The table handed to imsg calls. Its text and number pointers refer to kSlots, which has static
// storage, so they stay valid for the life of the program.
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/activity", 75, PFL_ACTIVITY_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// Returns the same static table on every call. pfl_activity_w.cpp reaches it through catalog(),
// and the change-set reads get it through kModel.
extern "C" const imsg_msg_table_t *_pfl_activity_vob_msg_table_adr(void) { return &kCatalog; }
