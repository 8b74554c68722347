// The library-wide "vob" catalog. Slots not yet printed by any module hold a neutral text
// until their module fills them; an index never changes its meaning.
#include "../catalog.h"
#include "vobstorlib/lib.h"

namespace {

constexpr const char *kUnused = "Error in the VOB library.\n";

using vob_catalog::Text;

constexpr Text kTexts[] = {
    {VOB_MSG_OP_NOT_SUPPORTED, "Operation \"%s\" not supported for object of type \"%s\".\n", 1},
    {VOB_MSG_ABORT_NOT_FOUND, "Aborting due to 'not found' status in \"%s\".\n", 2},
    {VOB_MSG_CALLED, "%s called\n", 3},
    {VOB_MSG_FAILURE_IN, "Failure in libvob/%s (\"%s\":%d)\n", 4},
    {VOB_MSG_HANDLING_SIGNAL, "Handling signal at \"%s\":%d.\n", 5},
    {VOB_MSG_PNAME_NOT_FOUND, "Pathname not found: \"%s\".\n", 6},
    {VOB_MSG_NOT_VOB_OBJECT, "Not an object in a vob: \"%s\".\n", 7},
    {VOB_MSG_NOT_A_VOB_OBJECT, "Not a vob object: \"%s\".\n", 8},
    {VOB_MSG_ELEM_NOT_FOUND, "Element name not found: \"%s\".\n", 9},
    {VOB_MSG_BRANCH_NOT_FOUND, "Branch \"%s\" not found for element \"%s\".\n", 10},
    {VOB_MSG_VERSION_NOT_FOUND, "Element \"%s\" version \"%s\" not found.\n", 11},
    {VOB_MSG_DO_NOT_FOUND, "Derived object not found: \"%s\".\n", 12},
    {VOB_MSG_NOT_AN_ELEMENT, "Not an element: \"%s\".\n", 16},
    {VOB_MSG_NOT_A_VERSION, "Not a version: \"%s\".\n", 17},
    {VOB_MSG_NOT_A_DO, "Not a derived object: \"%s\".\n", 18},
    {VOB_MSG_NOT_A_DIR_VERSION, "Not a directory version: \"%s\".\n", 23},
    {VOB_MSG_NO_ABSOLUTE_PNAME, "Unable to determine absolute pathname for \"%s\" - %s\n", 31},
    {VOB_MSG_VOB_NOT_FOUND, "VOB not found: \"%s\".\n", 35},
    {VOB_MSG_NO_TRUE_PNAME, "Unable to determine true pathname for \"%s\"\n", 36},
    {VOB_MSG_NO_VOB_FOR_PNAME, "Unable to determine VOB for pathname \"%s\".\n", 44},
    {VOB_MSG_TRANS_IN_PROGRESS, "Can't perform operation \"%s\" while transaction in progress.\n", 17},
    {VOB_MSG_NONSEQUENTIAL_IDS,
     "Nonsequential oplog ids detected: expected this oplog id to be %lu.\nThe previous oplog id from the replica is "
     "%lu.\n",
     77},
    {VOB_MSG_ADMIN_LOG_HINT, "Additional information may be available in the admin server log on host \"%s\".\n", 79},
    {VOB_MSG_VRFY_REMOTE, "Unable to verify vob storage path \"%s\" on host \"%s\": %s.\n", 80},
    {VOB_MSG_VRFY_LOCAL, "Unable to verify vob storage path \"%s\" on local host: %s.\n", 81},
    {VOB_MSG_FEATURE_LEVEL_LOW, "Operation \"%s\" not valid while VOB feature level is less than %d.\n", 93},
    {VOB_MSG_MISSING_DATA, "Unable to continue list operation due to missing data. Please try again.\n", 271},
    {VOB_MSG_NOT_ACCESSIBLE_TAG, "VOB \"%s\" is not accessible to the current user.\n", 278},
    {VOB_MSG_NOT_ACCESSIBLE_OID, "VOB(oid=%s) is not accessible to the current user.\n", 279},
    {VOB_MSG_NO_PERMISSION_TO_RESOLVE, "No permission to resolve: \"%s\".\n", 282},
};

constexpr auto kSlots = vob_catalog::numbered<VOB_MSG_COUNT>(kTexts, kUnused);
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob", 29, VOB_MSG_COUNT, kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_vob_vob_msg_table_adr(void) { return &kCatalog; }
