// Process modes.
#include <atomic>

#include "kssvclib/verid.h"

namespace {
// Atomic, so any thread may set or read the flag without a lock.
std::atomic<bool> g_force_gui{false};
}  // namespace

extern "C" void ks_set_force_gui(int on) { g_force_gui.store(on != 0); }

extern "C" int ks_force_gui(void) { return g_force_gui.load() ? 1 : 0; }
