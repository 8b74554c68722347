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
};

constexpr auto kSlots = vob_catalog::numbered<VOB_MSG_COUNT>(kTexts, kUnused);
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob", 29, VOB_MSG_COUNT, kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_vob_vob_msg_table_adr(void) { return &kCatalog; }
