// The "vob/elem" catalog shared by the element reads and writes; an index never changes its
// meaning.
#include "../catalog.h"
#include "vobstorlib/elem.h"

namespace {

// Slot count passed both to by_index and as the message count in kCatalog; the numbered entries in
// kTexts reach 54, below it.
constexpr int kCount = 58;
// Text handed to by_index together with kTexts; it is the only text given besides the listed
// entries.
constexpr const char *kUnused = "Error in an element operation.\n";

// Each entry pairs a slot index with its printf-style text, so callers pass arguments matching the
// %s and %d conversions in order, for example three strings for the view-replaced text and two for
// index 13's type names plus a third for its kind. Named ELEM_MSG constants and bare numbers are
// both slot indices. Texts 9, 19, 20, 30, 31, 36 and 40 end without a newline, unlike the rest.
constexpr vob_catalog::Text kTexts[] = {
    {ELEM_MSG_TWO_LOCAL_CKOUTS, "More than one branch of element is checked out to view \"%s:%s\"\n"},
    {ELEM_MSG_NO_CKOUT, "No branch of element is checked out to view \"%s:%s\".\n"},
    {ELEM_MSG_HAS_SUB_BRANCH, "Branch \"%s\" already has sub-branch \"%s\".\n"},
    {ELEM_MSG_HAS_BRANCH_OF_TYPE, "Element already has a branch of type \"%s\" (\"%s\").\n"},
    {ELEM_MSG_INVALID_VERSION_ID, "Invalid version id: \"%s\".\n"},
    {ELEM_MSG_AMBIGUOUS_VERSION_ID, "Ambiguous version id: \"%s\".\n"},
    {ELEM_MSG_MANY_LABELLED, "More than one version with label of type \"%s\".\n"},
    {7, "Can't create branch from checked out version.\n"},
    {ELEM_MSG_AMBIGUOUS_BRANCH, "Ambiguous branch pathname: \"%s\".\n"},
    {9, "Destroyed version \"%s\"."},
    {ELEM_MSG_VIEW_REPLACED, "A branch of the element was checked out to a view with pathname\n\"%s:%s\" [uuid %s],\n"
                             "but the view at that pathname has been replaced since then.\n"},
    {11, "New element type is the same as the old.\n"},
    {12, "Changing element type requires changing to a different version manager.\n"},
    {13, "Element is %s, but type \"%s\" is for %s.\n"},
    {15, "Storing version \"%s\".\n"},
    {16, "New pool is the same as old pool.\n"},
    {17, "Changing element pool requires moving data for versions.\n"},
    {18, "No type manager for type \"%s\".\n"},
    {19, "Destroyed branch \"%s\"."},
    {20, "Destroyed element \"%s\"."},
    {21, "Can't delete element with checked out versions.\n"},
    {22, "Can't delete main branch if not deleting element.\n"},
    {23, "Can't delete branch with checked out versions.\n"},
    {24, "Use uncheckout to delete a checked out version.\n"},
    {25, "Can't delete version zero if not deleting its branch.\n"},
    {ELEM_MSG_LOST_FOUND_BRANCH, "Can't create branch on lost+found directory element.\n"},
    {27, "Can't delete predefined element.\n"},
    {ELEM_MSG_MALFORMED_BRANCH, "Malformed branch pathname: \"%s\".\n"},
    {30, "Changed %s from \"%s\" to \"%s\"."},
    {31, "Changed element type from \"%s\" to \"%s\"."},
    {32, "Moving derived objects under deleted directory element to lost+found directory.\n"},
    {33, "Can't associate derived pool \"%s\" with a non-directory element.\n"},
    {34, "Can't delete an element while the current working directory is set to one of its versions.\n"},
    {35, "Adding group read rights so element owner will have read access to data containers.\n"},
    {36, "Inherited from parent directory."},
    {37, "Can't delete the predecessor of a checked out version.\n"},
    {38, "Data has already been removed from version \"%s\".\n"},
    {40, "Configuration record dbid mismatch on replay of mkbranch: %d, %d"},
    {41, "Element was modified by another process during this operation.\n"},
    {42, "Can't delete version zero of main branch.\n"},
    {43, "VOB \"%s\" does not contain the predefined element type process_def_object\n"},
    {44, "Process definition element inuse by activity type \"%s\".\n"},
    {45, "Can't reassign element to a different component.\n"},
    {46, "Can't remove root directory element of a component.\n"},
    {47, "Unable to remove Change hyperlink for all versions\nof element \"%s\"\nin a pass prior to removing versions.  Command will proceed\nand re-attempt to remove remaining hyperlinks. If this command\nfails, some Change hyperlinks have been removed without removing\nthe versions.  Please save the following information, and run the command\n again.  If it continues to fail, contact Quoril Customer Support.\n"},
    {48, "Removed Change hyperlink on version dbid \"%d\" from activity \"%s\".\n"},
    {49, "Removed Change hyperlink on version \"%s\" from activity \"%s\".\n"},
    {50, "Element's type manager must support large files because at least one version is larger than 2GB.\n"},
    {51, "Unable to invalidate master cache.\n"},
    {52, "Can't remove version with a label of type modmaster and mastered by a remote replica.\n"},
    {53, "Warning: Defaulting protection to rolemap of parent directory in importing replica \"%s\".\n"},
    {54, "When changing to an element type that uses the whole_copy type manager, the element's existing cleartext "
         "containers remain in the VOB storage pool until scrubbed.  Ask your Helvane administrator to scrub old "
         "cleartext containers.\n"},
};

// Built at compile time: by_index turns the index and text pairs into the parallel texts and
// numbers arrays that kCatalog points at.
constexpr auto kSlots = vob_catalog::by_index<kCount>(kTexts, kUnused);
// Names the library and the vob/elem catalog and points at the slot arrays; everything here is
// constexpr at namespace scope, so the pointers stay valid for the whole run.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/elem", 22, kCount, kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

// Returns the address of the one catalog object; imsg_print takes such an address together with a
// message index, as elem_info does with the tbs table.
extern "C" const imsg_msg_table_t *_elem_vob_msg_table_adr(void) { return &kCatalog; }
