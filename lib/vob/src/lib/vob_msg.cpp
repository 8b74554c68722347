// The library-wide "vob" catalog. Slots not yet printed by any module hold a neutral text
// until their module fills them; an index never changes its meaning.
#include "../catalog.h"
#include "vobstorlib/lib.h"

namespace {

// Passed to vob_catalog::numbered as the text for every catalog index that no entry in kTexts
// supplies.
constexpr const char *kUnused = "Error in the VOB library.\n";
// Arguments are the pathname and a status text, in that order; the entry also carries the number
// 280.
constexpr int kMsgFsNoAcls = 120;  // pathname, status text (printed by the pool writes)
// Takes no arguments; the two FeatureLevel entries carry 102 and 103 in the entries below.
constexpr int kMsgNoMkFeatureLevelAttr = 84;  // printed by the public attribute writes
constexpr int kMsgNoRmFeatureLevelAttr = 85;
// Takes no arguments and has no number in its entry, unlike the two attribute messages above.
constexpr int kMsgNoRmFeatureLevelAttype = 83;  // printed by the public attribute-type delete
// Printed by the public state change of an activity.
constexpr int kMsgNoStateName = 52;       // VOB name, status text
// Arguments: the VOB name, then a status text.
constexpr int kMsgNoCurrentState = 53;    // VOB name, status text
constexpr int kMsgNoStateType = 55;       // state name, VOB name, status text
// Same arguments as kMsgNoStateType: state name, VOB name and status text, in that order.
constexpr int kMsgNoStateTypeName = 56;   // state name, VOB name, status text

using vob_catalog::Text;

// Each entry gives a catalog index, a printf-style format and, in some entries, a number as its
// third field. The conversions in each format must match, in order and type, the arguments its
// printing module passes. For example, the nonsequential-oplog message has two %lu conversions and
// needs two unsigned long values, and the supplementary-groups message takes a string and two
// ints. Entries are keyed by index, so their order in this array does not carry meaning.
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
    {VOB_MSG_TRANS_IN_PROGRESS, "Can't perform operation \"%s\" while transaction in progress.\n", 20},
    {VOB_MSG_HLINK_NOT_FOUND, "Hyperlink not found: \"%s\".\n", 21},
    {VOB_MSG_POOL_NOT_FOUND, "Pool not found: \"%s\".\n", 22},
    {VOB_MSG_ELTYPE_NOT_FOUND, "Element type not found: \"%s\".\n", 24},
    {VOB_MSG_HLTYPE_NOT_FOUND, "Hyperlink type not found: \"%s\".\n", 25},
    {VOB_MSG_ATTYPE_NOT_FOUND, "Attribute type not found: \"%s\".\n", 26},
    {VOB_MSG_BRTYPE_NOT_FOUND, "Branch type not found: \"%s\".\n", 27},
    {VOB_MSG_TRTYPE_NOT_FOUND, "Trigger type not found: \"%s\".\n", 28},
    {VOB_MSG_LBTYPE_NOT_FOUND, "Label type not found: \"%s\".\n", 29},
    {VOB_MSG_RPTYPE_NOT_FOUND, "Replica type not found: \"%s\".\n", 32},
    {VOB_MSG_REPLICA_NOT_FOUND, "Replica not found: \"%s\".\n", 33},
    {VOB_MSG_EVENT_NOT_FOUND, "Event not found: \"%s\".\n", 34},
    {VOB_MSG_UNEXPECTED_KIND, "Unexpected object selector kind: \"%s\".\n", 38},
    {VOB_MSG_UNEXPECTED_VOB, "Object is in unexpected VOB: \"%s\".\n", 39},
    {VOB_MSG_INVALID_OID, "Invalid object id: \"%s\".\n", 41},
    {VOB_MSG_INVALID_DBID, "Invalid dbid: \"%s\".\n", 42},
    {VOB_MSG_ACTYPE_NOT_FOUND, "Activity type not found: \"%s\".\n", 45},
    {VOB_MSG_STTYPE_NOT_FOUND, "State type not found: \"%s\".\n", 46},
    {VOB_MSG_ACTIVITY_NOT_FOUND, "Activity not found: \"%s\".\n", 47},
    {VOB_MSG_STATE_NOT_FOUND, "State not found: \"%s\".\n", 48},
    {VOB_MSG_ROLE_NOT_FOUND, "Role not found: \"%s\".\n", 49},
    {VOB_MSG_USER_NOT_FOUND, "User not found: \"%s\".\n", 50},
    {VOB_MSG_CHECKPOINT_NOT_FOUND, "Checkpoint not found: \"%s\".\n", 51},
    {VOB_MSG_DOMAIN_NOT_FOUND, "Domain not found: \"%s\".\n", 55},
    {VOB_MSG_LOGIN_NOT_FOUND, "User object for login name \"%s\" not found.\n", 56},
    {VOB_MSG_KIND_NOT_SUPPORTED, "Object selectors with kind \"%s\" are not yet supported\n", 64},
    {kMsgNoStateName, "Unable to get name of state in VOB \"%s\" - %s\n"},
    {kMsgNoCurrentState, "Unable to get current state of activity in VOB \"%s\" - %s\n"},
    {kMsgNoStateType, "Unable to get type of state \"%s\" from VOB \"%s\" - %s\n"},
    {kMsgNoStateTypeName, "Unable to get name of type for state \"%s\" in VOB \"%s\" - %s\n"},
    {VOB_MSG_NO_POSTOP_VAR,
     "Unable to set process action variable for newly created object - afterwards-actions will not be executed\n"},
    {VOB_MSG_NO_ACTYPE_NAME, "Unable to get name of activity type in VOB \"%s\" - %s\n"},
    {VOB_MSG_NO_ACTIVITY_NAME, "Unable to get name of activity in VOB \"%s\" - %s\n"},
    {VOB_MSG_NONSEQUENTIAL_IDS,
     "Nonsequential oplog ids detected: expected this oplog id to be %lu.\nThe previous oplog id from the replica is "
     "%lu.\n",
     77},
    {VOB_MSG_ADMIN_LOG_HINT, "Additional information may be available in the admin server log on host \"%s\".\n", 79},
    {VOB_MSG_VRFY_REMOTE, "Unable to verify vob storage path \"%s\" on host \"%s\": %s.\n", 80},
    {VOB_MSG_VRFY_LOCAL, "Unable to verify vob storage path \"%s\" on local host: %s.\n", 81},
    {VOB_MSG_GLOBAL_NEEDS_RMALL,
     "Must specify removal of all instances when removing a global %s (or its local copies).\n"},
    {VOB_MSG_GLOBAL_COPIES_NOT_DELETED, "Unable to delete all local copies of global %s \"%s\" in %s.\n"},
    {VOB_MSG_GLOBAL_COPIES_NOT_REDEFINED, "Unable to redefine all local copies of global %s \"%s\" in %s.\n"},
    {VOB_MSG_UNKNOWN_VOB_TYPE, "Unknown VOB type: %d.\n", 92},
    {VOB_MSG_FEATURE_LEVEL_LOW, "Operation \"%s\" not valid while VOB feature level is less than %d.\n", 93},
    {kMsgNoMkFeatureLevelAttr, "You cannot create FeatureLevel attributes.\n", 102},
    {kMsgNoRmFeatureLevelAttr, "You cannot remove FeatureLevel attributes.\n", 103},
    {kMsgNoRmFeatureLevelAttype, "You cannot remove the FeatureLevel attribute type.\n"},
    {VOB_MSG_TOO_MANY_GROUPS_TO_ADD, "Too many groups to add (max is %d)\n"},
    {VOB_MSG_TOO_MANY_GROUPS_TO_DELETE, "Too many groups to delete (max is %d)\n"},
    {VOB_MSG_SUPPLEMENTARY_GROUPS_FULL, "VOB %s already has %d supplementary groups; only %d more can be added.\n"},
    {VOB_MSG_INVALID_WKO, "Invalid well-known object id: \"%s\".\n", 100},
    {VOB_MSG_NOT_PROJECT_VOB, "Operation \"%s\" not valid on non-PFL project VOBs.\n", 107},
    {VOB_MSG_VIEW_UUID_TWICE, "Multiple object registry entries with the same UUID for view \"%s\", using first.\n", 109},
    {VOB_MSG_INVALID_UUID, "Invalid uuid: \"%s\".\n", 104},
    {VOB_MSG_KIND_NAME_NOT_FOUND, "%s not found: \"%s\".\n", 105},
    {VOB_MSG_NOT_A_KIND, "Not a %s: \"%s\".\n", 106},
    {VOB_MSG_COPY_ROOT_ELTYPE, "Can't redefine predefined element type used to represent a file system object.\n"},
    {VOB_MSG_CLIENT_NO_ELTYPE, "Cannot find element type \"%s\" in client VOB \"%s\".\n"},
    {VOB_MSG_CLIENT_NO_ATTYPE, "Cannot find attribute type \"%s\" in client VOB \"%s\".\n"},
    {VOB_MSG_CANT_DUPLICATE, "Can't duplicate \"%s\".\n"},
    {VOB_MSG_BASELINE_NOT_FOUND, "Baseline not found: \"%s\".\n", 112},
    {VOB_MSG_HOST_NOT_RUNNING, "Helvane not running on host \"%s\" (server host for replica \"%s\")\n", 206},
    {VOB_MSG_HOST_TOO_OLD,
     "\"%s\" (server host for replica \"%s\") is running an old version of Helvane, unable to get its registry "
     "hostname.\n",
     207},
    {VOB_MSG_HOST_UNKNOWN,
     "Unable to find host \"%s\" (server host for replica \"%s\"), please check hostname for replica\n", 208},
    {VOB_MSG_HOST_INFO_FAILED, "%s (server host for replica \"%s\"): Unable to get host info, reason unknown\n", 209},
    {VOB_MSG_NO_REPLICA_RGY_INFO, "Unable to get VOB object registry information for replica uuid \"%s\": %s\n", 216},
    {VOB_MSG_CSET_ADD_NO_COMPONENT, "Version being added to change set appears not to be in a component.\n", 217},
    {VOB_MSG_CSET_REMOVE_NO_COMPONENT, "Version being removed from change set appears not to be in a component.\n",
     219},
    {VOB_MSG_POLICY_NOT_FOUND, "Policy not found: \"%s\".\n", 269},
    {VOB_MSG_ROLEMAP_NOT_FOUND, "Rolemap not found: \"%s\".\n", 270},
    {VOB_MSG_FOLDER_NOT_FOUND, "Folder not found: \"%s\".\n", 271},
    {VOB_MSG_NOT_VISIBLE, "Not a visible object in a vob: \"%s\".\n", 272},
    {VOB_MSG_MISSING_DATA, "Unable to continue list operation due to missing data. Please try again.\n", 273},
    {VOB_MSG_STREAM_NOT_FOUND, "Stream not found: \"%s\".\n", 274},
    {VOB_MSG_PROJECT_NOT_FOUND, "Project not found: \"%s\".\n", 275},
    {VOB_MSG_COMPONENT_NOT_FOUND, "Component not found: \"%s\".\n", 276},
    {VOB_MSG_TIMELINE_NOT_FOUND, "Timeline not found: \"%s\".\n", 277},
    {VOB_MSG_NOT_ACCESSIBLE_TAG, "VOB \"%s\" is not accessible to the current user.\n", 278},
    {VOB_MSG_NOT_ACCESSIBLE_OID, "VOB(oid=%s) is not accessible to the current user.\n", 279},
    {kMsgFsNoAcls, "File system \"%s\" does not support ACLs: %s.\n", 280},
    {VOB_MSG_NOT_AT_FEATURE_LEVEL, "\"%s\" objects are not available at VOB feature level %d.\n", 281},
    {VOB_MSG_NO_PERMISSION_TO_RESOLVE, "No permission to resolve: \"%s\".\n", 282},
};

// Built at compile time for VOB_MSG_COUNT slots from kTexts and kUnused. The result holds parallel
// arrays of texts and numbers.
constexpr auto kSlots = vob_catalog::numbered<VOB_MSG_COUNT>(kTexts, kUnused);
// Points into kSlots, which has static storage, so the text and number pointers stay valid for the
// life of the program.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob", 29, VOB_MSG_COUNT, kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_vob_vob_msg_table_adr(void) { return &kCatalog; }
