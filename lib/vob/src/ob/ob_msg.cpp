// The "vob/ob" catalog: the texts the object-base iterators print so far.
#include "vobstorlib/ob_cursor.h"

namespace {

constexpr const char *kTexts[] = {
    /*  99 */ "Searching for evil twins not supported at feature level %d (requires feature level %d).\n",
    /* 106 */ "\"%s\" objects are not available at VOB feature level %d.\n",
};

constexpr unsigned short kNumbers[] = {99, 106};

constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/ob", 22, sizeof kNumbers / sizeof kNumbers[0], kTexts,
                                       kNumbers};

}  // namespace

extern "C" const imsg_msg_table_t *_ob_vob_msg_table_adr(void) { return &kCatalog; }
