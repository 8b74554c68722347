// Folders: the "vob/folder" catalog.
#include "../catalog.h"
#include "vobstorlib/pfl_folder.h"

namespace {

using vob_catalog::Text;

constexpr Text kTexts[] = {
    {PFL_FOLDER_MSG_NO_PARENT_SET, "Unable to set the folder's parent folder.\n", 1},
    {PFL_FOLDER_MSG_DESTROYED, "Destroyed folder \"%s\".\n", 2},
    {PFL_FOLDER_MSG_NOT_AVAILABLE, "<object not available>", 3},
    {PFL_FOLDER_MSG_CYCLE, "Cycles not allowed in folder tree (folder \"%s\" is an ancetor of folder \"%s\").\n", 4},
    {PFL_FOLDER_MSG_UPDATED, "Updated %s.\n", 5},
    {PFL_FOLDER_MSG_ROOT_COMMENT, "Predefined Root folder.", 6},
    {PFL_FOLDER_MSG_MOVED, "Moved folder \"%s\" from parent \"%s\" to new parent \"%s\".\n", 7},
    {PFL_FOLDER_MSG_NO_PARENT, "Unable to find intended parent folder with oid: \"%s\".\n", 8},
    {PFL_FOLDER_MSG_TO_ROOT, "Moving \"%s\" to PFL VOB's RootFolder.\n", 9},
    {PFL_FOLDER_MSG_EMPTYING,
     "Removing \"%s\", moving its former contents (PFL Folders and PFL Projects) to PFL VOB's RootFolder.\n", 10},
    {PFL_FOLDER_MSG_ALREADY_IN, "Folder \"%s\" is already in \"%s\".\n", 11},
};

constexpr auto kSlots = vob_catalog::numbered<PFL_FOLDER_MSG_COUNT>(kTexts, "");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/folder", 80, PFL_FOLDER_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_pfl_folder_vob_msg_table_adr(void) { return &kCatalog; }
