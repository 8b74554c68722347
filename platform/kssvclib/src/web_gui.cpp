// Process modes.
#include "kssvclib/verid.h"

#include <atomic>

namespace {
// Atomic, so the flag can be set and read from different threads without a lock; it holds only 0
// or 1.
std::atomic<int> web_gui{0};
}

extern "C" int ks_web_gui(void) { return web_gui.load(); }

// Always reports 0.
extern "C" int ks_web_hvprompt(void) { return 0; }

extern "C" void ks_set_web_gui(int on) { web_gui = on != 0 ? 1 : 0; }
