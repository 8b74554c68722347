// Process modes.
#include "kssvclib/verid.h"

extern "C" int ks_web_gui(void) { return 0; }
