// The bridge's message catalog.
#include "uibridgelib/uibridge.h"

namespace {

// The catalog holds a single message: the index-0 text, numbered 1.
constexpr const char *kTexts[] = {"Initializing Dunmore Explorer...\n"};
constexpr unsigned short kNumbers[] = {1};
constexpr imsg_msg_table_t kCatalog = {"bridge_dmxapis", "dmxbridge", 1, 1, kTexts, kNumbers};

}  // namespace

// Returns the address of a static constant, valid for the life of the process.
extern "C" const imsg_msg_table_t *_dmxbridge_bridge_msg_table_adr(void) { return &kCatalog; }
