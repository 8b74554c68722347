// Projects: the "vob/project" catalog.
#include "../catalog.h"
#include "vobstorlib/pfl_project.h"

namespace {

using vob_catalog::Text;

constexpr Text kTexts[] = {
    {PFL_PROJECT_MSG_NO_PARENT_SET, "Unable to set the project's parent folder.\n", 1},
    {PFL_PROJECT_MSG_DESTROYED, "Destroyed project \"%s\".\n", 2},
    {PFL_PROJECT_MSG_NOT_AVAILABLE, "<object not available>", 3},
    {PFL_PROJECT_MSG_CYCLE, "Cycles not allowed in project tree (project \"%s\" is an ancestor of project \"%s\").\n",
     4},
    {PFL_PROJECT_MSG_MOVED, "Moved project \"%s\" from parent \"%s\" to new parent \"%s\".\n", 5},
    {PFL_PROJECT_MSG_CREATED, "Created project \"%s\".\n", 6},
    {PFL_PROJECT_MSG_ALREADY_IN, "Project \"%s\" is already in \"%s\".\n", 7},
};

constexpr auto kSlots = vob_catalog::numbered<PFL_PROJECT_MSG_COUNT>(kTexts, "");
constexpr imsg_msg_table_t kCatalog = {"vob_lib",           "vob/project", 76, PFL_PROJECT_MSG_COUNT,
                                       kSlots.texts.data(), kSlots.numbers.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_pfl_project_vob_msg_table_adr(void) { return &kCatalog; }
