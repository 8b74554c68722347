// The library's resources, its extension-module record and version line.
#include "kssvclib/imsg.h"
#include "ntcompatlib/nt_resource.h"
#include "repluiextlib/replica_list_ctrl.h"

#ifndef REPLUIEXTLIB_VERSION
#define REPLUIEXTLIB_VERSION "0.0.0"
#endif

namespace {

HINSTANCE resources() {
    static HINSTANCE module = AfxDefineResourceModule("repluiextlib", {{IDS_RL_COLUMN_NAME, "Name"}}, {},
                                                      {IDI_RL_SIBLING, IDI_RL_LOCAL, IDI_RL_SIBLING_DELETED,
                                                       IDI_RL_LOCAL_DELETED});
    return module;
}

AFX_EXTENSION_MODULE g_extension;

// Load and unload of the library: it becomes an extension module, takes a resource library
// of the user's language when there is one, and joins the resource chain current at load.
struct LibraryLifetime {
    LibraryLifetime() {
        AfxInitExtensionModule(g_extension, resources());
        if (HINSTANCE language = nt_load_resource_dll(g_extension.hModule, 0)) g_extension.hResource = language;
        new CDynLinkLibrary(g_extension);
    }
    ~LibraryLifetime() { AfxTermExtensionModule(g_extension); }
};
const LibraryLifetime g_lifetime;

}  // namespace

void fkfx::FkfxInitExtensions() { new CDynLinkLibrary(g_extension); }

extern "C" void repluiextlib_print_verid(void) {
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "repluiextlib", REPLUIEXTLIB_VERSION,
               __DATE__);
}
