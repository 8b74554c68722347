// The module's entry points, its object map, its resources and its version line.
#include "atl/atlcom.h"
#include "autorun_classes.h"
#include "autorunaddin/autorunaddin.h"
#include "kssvclib/verid_line.h"
#include "mfc/afxwin.h"

#ifndef AUTORUNADDIN_VERSION
// Fallback when the build supplies no version; it appears in the version line.
#define AUTORUNADDIN_VERSION "0.0.0"
#endif
#ifndef AUTORUNADDIN_BUILD_LABEL
#define AUTORUNADDIN_BUILD_LABEL ""
#endif

namespace {

// Each entry ties a CLSID to its creator and its registry strings: description, versioned ProgID,
// version-independent ProgID, threading model and a flag. In the test, the null threading model of
// AutoRun is read back as "#2".
const ATL_OBJMAP_ENTRY kObjectMap[] = {
    {&CLSID_AutoRun,
     AtlCreateObject<CAutoRun>,
     {"AutoRun Class", "Helvane.AutoRun.1", "Helvane.AutoRun", nullptr, false}},
    {&CLSID_FPAppEvents,
     AtlCreateObject<CFPAppEvents>,
     {"FPAppEvents Class", "Helvane.FPAppEvents.1", "Helvane.FPAppEvents", "Apartment", true}},
};

const ATL_TYPELIB_REGISTRATION kTypeLibrary = {&LIBID_AUTORUNADDINLib, "1.0", "AUTORUNADDINLib",
                                               "autorunaddin 1.0 Type Library"};

HINSTANCE resources() {
    // A function-local static: the resource module is defined once, on first use.
    static HINSTANCE module = AfxDefineResourceModule("autorunaddin", {{IDS_PROJNAME, "autorunaddin"}}, {});
    return module;
}

}  // namespace

extern "C" HRESULT DllCanUnloadNow(void) { return AtlComModuleCanUnloadNow(); }

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void **object) {
    return AtlComModuleGetClassObject(kObjectMap, clsid, iid, object);
}

extern "C" HRESULT DllRegisterServer(void) {
    // An address inside the module is passed in. The test shows InprocServer32 set to the module's
    // canonical file path.
    return AtlComModuleRegisterServer(kObjectMap, &kTypeLibrary, reinterpret_cast<const void *>(&DllRegisterServer));
}

extern "C" HRESULT DllUnregisterServer(void) { return AtlComModuleUnregisterServer(kObjectMap, &kTypeLibrary); }

extern "C" void autorunaddin_print_verid(void) {
    // The label comes from the IDS_PROJNAME string resource, not from a literal.
    ks_print_verid_label_line(resources()->strings.at(IDS_PROJNAME).c_str(), AUTORUNADDIN_VERSION,
                              AUTORUNADDIN_BUILD_LABEL, __DATE__);
}
