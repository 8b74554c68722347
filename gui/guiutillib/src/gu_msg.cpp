// The library's catalog and version line.
#include <iterator>

#include "guiutillib/gu.h"

#ifndef GUIUTILLIB_VERSION
#define GUIUTILLIB_VERSION "0.0.0"
#endif

namespace {

// Index i holds message number i+1, which the header's enum relies on: GU_MSG_UNSUPPORTED_COMMAND
// (11) is the "Unsupported gu_help command" text, GU_MSG_TOPIC_REFUSED (15) the last one.
constexpr const char *kTexts[] = {
    "Bad GU storage value (0x%x)\n\t magic = 0x%x, should be 0x%x\n",
    "Allocated %d bytes at 0x%x\n",
    "\t freeing %d bytes at 0x%x\n",
    "Decremented reference count on 0x%x to %d\n",
    "Incremented reference count on 0x%x to %d\n",
    "Deleted last reference to GU storage value 0x%x in %s().\n",
    "Reference count overflow (%d + 1) on GU storage value (0x%x)\n",
    "Read on stdout pipe from subprocess failed:\n  %s\n",
    "Read on stderr pipe from subprocess failed:\n  %s\n",
    "Unable to start Web browser:\n  %s",
    "No message. Return status = %d\n",
    "Unsupported gu_help command: %d\n",
    "Could not compute absolute path\n",
    "Unable to start Web browser: Return status = %d\n",
    "Unable to start Corvane Eclipse Help System\n %s",
    "Unable to access Help Topic",
};
// Runs in parallel with kTexts; the assert keeps both arrays at 16 entries.
constexpr unsigned short kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
static_assert(std::size(kTexts) == std::size(kNumbers) && std::size(kTexts) == 16);

constexpr imsg_msg_table_t kCatalog = {"gu_lib", "gu", 3, 16, kTexts, kNumbers};

}  // namespace

extern "C" const imsg_msg_table_t *_gu_gu_msg_table_adr(void) { return &kCatalog; }

extern "C" void guiutillib_print_verid(void) {
    // The name is left-justified in a 33-column field, then come the version and the build date in
    // parentheses: "guiutillib" followed by 23 spaces, one more, then the version.
    imsg_print(IMSG_PLAIN, &kCatalog, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "guiutillib", GUIUTILLIB_VERSION, __DATE__);
}
