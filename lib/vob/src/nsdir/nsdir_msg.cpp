// The "vob/nsdir" catalog shared by the directory reads and writes; an index never changes its
// meaning.
#include "../catalog.h"
#include "vobstorlib/nsdir.h"

namespace {

// kCount sets the number of index slots. It is passed to by_index and also stored as the count in
// kCatalog. The texts listed in kTexts number 23, which is fewer than kCount.
constexpr int kCount = 26;
// This is the one text not keyed by a message number. It goes to by_index as the second argument,
// next to kTexts.
constexpr const char *kUnused = "Error in a directory operation.\n";

// Each row pairs a message number with its printf-style format. Formats with one or more %s expect
// that many string arguments from imsg_print or imsg_snprintf, for example NSDIR_MSG_UNCATALOGED
// takes a type string and a name.
constexpr vob_catalog::Text kTexts[] = {
    {NSDIR_MSG_ENTRY_EXISTS, "Entry named \"%s\" already exists.\n"},
    {NSDIR_MSG_NO_ENTRY, "Entry named \"%s\" does not exist.\n"},
    {NSDIR_MSG_NOT_CHECKED_OUT, "Can't modify directory because it is not checked out.\n"},
    {NSDIR_MSG_INVALID_NAME, "Invalid name: \"%s\".\n"},
    {NSDIR_MSG_EXTENDED_NAME, "Using name that ends with extended naming characters is not recommended: \"%s\".\n"},
    {NSDIR_MSG_NO_LONGER_REFERENCED, "Object \"%s\" no longer referenced.\n"},
    {NSDIR_MSG_MOVED_TO_LOST_FOUND, "Moving object to vob lost+found directory as \"%s\".\n"},
    {NSDIR_MSG_ADDED, "Added %s \"%s\"."},
    {NSDIR_MSG_UNCATALOGED, "Uncataloged %s \"%s\"."},
    {NSDIR_MSG_ROOT_COMMENT, "Predefined directory element for root of versioned object base."},
    {NSDIR_MSG_LOST_FOUND_COMMENT, "Predefined directory element used to hold elements with no parent directory."},
    {NSDIR_MSG_KEEP_LOST_FOUND, "Can't remove lost+found from initial version of VOB's root directory.\n"},
    {NSDIR_MSG_DIRECTORY_CHANGED, "Directory changed during operation, aborting.\n"},
    {NSDIR_MSG_ENDS_IN_DOT,
     "Invalid Windows name \"%s\" -- ends in a dot, please remove or specify an extension.\n"},
    {NSDIR_MSG_REPLICATED_CHECKED_IN, "Cannot modify a checked-in directory version in a replicated VOB.\n"},
    {NSDIR_MSG_NO_OBJECT_CRDE, "Can't get component root directory for object \"%s\".\n"},
    {NSDIR_MSG_NO_DIRECTORY_CRDE, "Can't get component root directory of target directory.\n"},
    {NSDIR_MSG_SET_CRDE_FAILED, "Can't set component root directory for object \"%s\".\n"},
    {NSDIR_MSG_OTHER_COMPONENT,
     "Can't link an object into a directory with a different component root directory.\n"},
    {NSDIR_MSG_KEEP_COMPONENT_ROOT,
     "Can't remove a component root directory element from initial version of VOB's root directory.\n"},
    {NSDIR_MSG_EVIL_TWIN, "An evil twin of \"%s\" was detected in version \"%s\" of the directory.\n"},
    {NSDIR_MSG_EVIL_TWIN_REPLAYED,
     "Replayed an oplog which created an evil twin of name \"%s\" in version \"%s\" of directory element with "
     "oid:%s (previous element in version \"%s\").\n"},
    {NSDIR_MSG_EVIL_TWIN_ASK, "Create evil twin anyway?"},
};

// kSlots is built at compile time. It holds the texts and numbers arrays that kCatalog points
// into, so it must have static storage, which it has as a namespace-scope constexpr.
constexpr auto kSlots = vob_catalog::by_index<kCount>(kTexts, kUnused);
// The texts and numbers pointers refer into kSlots. Both objects live for the whole program, so
// the table stays valid wherever its address is handed out.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/nsdir", 24, kCount, kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// Returns the address of the one static table. The directory writes pass it to imsg_print and
// imsg_snprintf to pick messages by their NSDIR_MSG_ number.
extern "C" const imsg_msg_table_t *_nsdir_vob_msg_table_adr(void) { return &kCatalog; }
