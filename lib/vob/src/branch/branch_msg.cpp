// The "vob/branch" catalog shared by the branch reads and writes; an index never changes its
// meaning.
#include "../catalog.h"
#include "vobstorlib/branch.h"

namespace {

// Slot count handed both to by_index and to the table, so the highest index a message can use is
// 32.
constexpr int kCount = 33;
// Text handed to by_index with kTexts, shared by every index the list below gives no text of its
// own.
constexpr const char *kUnused = "Error in a branch operation.\n";

// Each entry pairs an index with its format, and callers must pass matching arguments: print_held
// passes four strings, branch path name, view name, host and storage path, for the "%s ... %s
// (\"%s:%s\")" texts 13 to 15. The BRANCH_MSG_ names are the same indexes the branch code hands to
// imsg_print.
constexpr vob_catalog::Text kTexts[] = {
    {0, "Element was modified by another process during checkin.\n"},
    {1, "The most recent version on branch \"%s\" is not the predecessor of this version.\n"},
    {2, "The predecessor of this version has been deleted (branch \"%s\", version %lu).\n"},
    {3, "No configuration record to checkin.\n"},
    {5, "Can't assign a version number less than %u.\n"},
    {6, "Merge already exists from \"%s\" to \"%s\".\n"},
    {7, "New branch type is the same as the old.\n"},
    {8, "Can't checkout lost+found directory element.\n"},
    {9, "Can't checkin this type of data to %s.\n"},
    {10, "Changed branch type from \"%s\" to \"%s\"."},
    {11, "Configuration record dbid mismatch on replay of mkbranch: %d, %d"},
    {BRANCH_MSG_NOT_CHECKED_OUT, "Branch \"%s\" of element is not checked out to view \"%s\".\n"},
    {13, "Branch \"%s\" of element is checked out reserved by view %s (\"%s:%s\").\n"},
    {14, "Branch \"%s\" of element is already checked out unreserved by view %s (\"%s:%s\").\n"},
    {15, "A version from branch \"%s\" is already checked out to view %s (\"%s:%s\").\n"},
    {16, "No version data from replica %s."},
    {17, "VOB \"%s\" does not contain the predefined element type process_def_object\n"},
    {18, "Must use in-place checkin for elements of type process_def_object\n"},
    {19, "Data being checked in does not match loaded process definition for \"%s\"\n"},
    {20, "Must store file system data when checking in element of type process_def_object\n"},
    {21, "Missing configuration record for oplog id: %lu.\n"},
    {22, "Unable to remove Change hyperlink.\n"},
    {23, "Refetch uncheckout oplog entry differs by branch_dbid %ld or view_uuid\n"},
    {24, "Checkin version had the wrong length (expected: %s, found: %s). For more information about this "
         "version, its creator, and its containers, run \"hvcmd dump oid:%s\"\n"},
    {26, "File \"%s\" may have been modified during checkin process.\n"},
    {27, "Failed to clear pending_reserved_checkout flag from branch \"%s\".\n"},
    {28, "Unable to clear pending_reserved_checkout flag.\n"},
    {29, "Unable to set pending_reserved_checkout flag.\n"},
    {BRANCH_MSG_LOG_OPEN_FAILED, "failed to open log file: %s"},
    {BRANCH_MSG_LOG_STORED, "Info stored in log file \"%s\".\n"},
};

// Built at compile time, so the table below points at constant arrays with static storage.
constexpr auto kSlots = vob_catalog::by_index<kCount>(kTexts, kUnused);
// The table carries its library and catalog names, then the slot count and the text and number
// arrays of kSlots.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/branch", 20, kCount, kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// Returns the address of the one static table, valid for the whole program; every branch message
// call in these files reaches its texts through it.
extern "C" const imsg_msg_table_t *_branch_vob_msg_table_adr(void) { return &kCatalog; }
