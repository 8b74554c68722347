// The "vob/elem" catalog shared by the element reads and writes; an index never changes its
// meaning.
#include "../catalog.h"
#include "vobstorlib/elem.h"

namespace {

constexpr int kCount = 58;
constexpr const char *kUnused = "Error in an element operation.\n";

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
    {18, "No type manager for type \"%s\".\n"},
    {19, "Destroyed branch \"%s\"."},
    {20, "Destroyed element \"%s\"."},
    {ELEM_MSG_LOST_FOUND_BRANCH, "Can't create branch on lost+found directory element.\n"},
    {ELEM_MSG_MALFORMED_BRANCH, "Malformed branch pathname: \"%s\".\n"},
    {34, "Can't delete an element while the current working directory is set to one of its versions.\n"},
    {36, "Inherited from parent directory."},
    {40, "Configuration record dbid mismatch on replay of mkbranch: %d, %d"},
    {41, "Element was modified by another process during this operation.\n"},
    {45, "Can't reassign element to a different component.\n"},
    {51, "Unable to invalidate master cache.\n"},
    {53, "Warning: Defaulting protection to rolemap of parent directory in importing replica \"%s\".\n"},
};

constexpr auto kTextArray = vob_catalog::texts<kCount>(kTexts, kUnused);
constexpr auto kNumberArray = vob_catalog::numbers<kCount>();
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/elem", 22, kCount, kTextArray.data(), kNumberArray.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_elem_vob_msg_table_adr(void) { return &kCatalog; }
