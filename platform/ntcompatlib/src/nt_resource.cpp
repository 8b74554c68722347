// Resource libraries: one language is shipped, so a module's own resources always serve.
#include "ntcompatlib/nt_resource.h"

extern "C" HINSTANCE nt_load_resource_dll(HINSTANCE, int) { return nullptr; }
