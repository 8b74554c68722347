/* autorunaddin: an in-process component server that a web-authoring host loads as an add-in.
 * When the host connects it, it asks the host to run the macro "HelvaneAutoRun". A second
 * class answers the host's application events and does nothing with them. No such host
 * exists on this platform; a host loads the module, finds its entry points by name and
 * reaches its classes through DllGetClassObject. */
#ifndef AUTORUNADDIN_AUTORUNADDIN_H
#define AUTORUNADDIN_AUTORUNADDIN_H

#include "atl/atlbase.h"

/* The string resource holding the project name "autorunaddin". */
#define IDS_PROJNAME 100

/* The type library AUTORUNADDINLib and its classes and interfaces. */
inline constexpr GUID LIBID_AUTORUNADDINLib = {0xE649D7DA, 0xB402, 0x4674, {0xBA, 0xB4, 0x58, 0x6D, 0xCC, 0xC6, 0x34, 0xE3}};
inline constexpr CLSID CLSID_AutoRun = {0x2ADA9805, 0x7F45, 0x4BDB, {0xA9, 0xB0, 0x0E, 0x9D, 0xDB, 0x7C, 0xD3, 0xC9}};
inline constexpr CLSID CLSID_FPAppEvents = {0x5BE79166, 0x68AC, 0x4751, {0xAD, 0x8E, 0xE1, 0x9C, 0x46, 0x58, 0xF5, 0x4A}};
inline constexpr IID IID_IAutoRun = {0x0F3A61C2, 0x4E8D, 0x4B57, {0x9C, 0x21, 0x6A, 0xD4, 0x13, 0x7E, 0x52, 0xB8}};
inline constexpr IID IID_IFPAppEvents = {0x8D2C0B47, 0x1F6A, 0x4C39, {0xB5, 0x0E, 0x27, 0x9A, 0xC3, 0x61, 0xD8, 0x04}};
/* The standard add-in interface. */
inline constexpr IID IID__IDTExtensibility2 = {0xB65AD801, 0xABAF, 0x11D0, {0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44}};
/* The host's application interface. */
inline constexpr IID IID_IHostApplication = {0x04DF1014, 0x7007, 0x11D1, {0x83, 0xBC, 0x00, 0x60, 0x97, 0xAB, 0xE6, 0x75}};

/* The class AutoRun's own interface: a dispatch interface without methods of its own. */
class IAutoRun : public IDispatch {};

enum ext_ConnectMode { ext_cm_AfterStartup = 0, ext_cm_Startup = 1, ext_cm_External = 2, ext_cm_CommandLine = 3 };
enum ext_DisconnectMode { ext_dm_HostShutdown = 0, ext_dm_UserClosed = 1 };

/* The add-in interface a host calls as it connects, updates and disconnects its add-ins. */
class _IDTExtensibility2 : public IDispatch {
public:
    virtual HRESULT OnConnection(IDispatch *application, ext_ConnectMode mode, IDispatch *add_in, SAFEARRAY **custom) = 0;
    virtual HRESULT OnDisconnection(ext_DisconnectMode mode, SAFEARRAY **custom) = 0;
    virtual HRESULT OnAddInsUpdate(SAFEARRAY **custom) = 0;
    virtual HRESULT OnStartupComplete(SAFEARRAY **custom) = 0;
    virtual HRESULT OnBeginShutdown(SAFEARRAY **custom) = 0;
};

/* The host's application events; each names the host's web or page object. */
class IFPAppEvents : public IDispatch {
public:
    virtual HRESULT OnWebNew(IDispatch *web) = 0;
    virtual HRESULT OnWebOpen(IDispatch *web) = 0;
    virtual HRESULT OnWebClose(IDispatch *web) = 0;
    virtual HRESULT OnBeforeWebPublish(IDispatch *web) = 0;
    virtual HRESULT OnAfterWebPublish(IDispatch *web) = 0;
    virtual HRESULT OnPageNew(IDispatch *page) = 0;
    virtual HRESULT OnPageOpen(IDispatch *page) = 0;
    virtual HRESULT OnPageClose(IDispatch *page) = 0;
    virtual HRESULT OnBeforePageSave(IDispatch *page) = 0;
    virtual HRESULT OnAfterPageSave(IDispatch *page) = 0;
};

/* The host's application interface as far as the add-in uses it: 25 methods the add-in does
 * not call (declared only for their places), then the one that runs a named macro. */
class IHostApplication : public IDispatch {
public:
    virtual HRESULT Method01() = 0;
    virtual HRESULT Method02() = 0;
    virtual HRESULT Method03() = 0;
    virtual HRESULT Method04() = 0;
    virtual HRESULT Method05() = 0;
    virtual HRESULT Method06() = 0;
    virtual HRESULT Method07() = 0;
    virtual HRESULT Method08() = 0;
    virtual HRESULT Method09() = 0;
    virtual HRESULT Method10() = 0;
    virtual HRESULT Method11() = 0;
    virtual HRESULT Method12() = 0;
    virtual HRESULT Method13() = 0;
    virtual HRESULT Method14() = 0;
    virtual HRESULT Method15() = 0;
    virtual HRESULT Method16() = 0;
    virtual HRESULT Method17() = 0;
    virtual HRESULT Method18() = 0;
    virtual HRESULT Method19() = 0;
    virtual HRESULT Method20() = 0;
    virtual HRESULT Method21() = 0;
    virtual HRESULT Method22() = 0;
    virtual HRESULT Method23() = 0;
    virtual HRESULT Method24() = 0;
    virtual HRESULT Method25() = 0;
    /* Runs the macro name with the arguments; its value goes to *result. */
    virtual HRESULT RunMacro(BSTR name, SAFEARRAY **arguments, VARIANT *result) = 0;
};

extern "C" {

/* S_OK when no object or class factory of the module lives and no lock is held, else
 * S_FALSE. */
HRESULT DllCanUnloadNow(void);
/* The class factory of CLSID_AutoRun or CLSID_FPAppEvents asked for iid:
 * CLASS_E_CLASSNOTAVAILABLE for another class, E_NOINTERFACE, E_POINTER. */
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void **object);
/* Writes the two classes and the type library below HKEY_CLASSES_ROOT (winreg/HKCR); on a
 * failure nothing stays written and the failure is returned. */
HRESULT DllRegisterServer(void);
/* Removes what DllRegisterServer writes. */
HRESULT DllUnregisterServer(void);
/* Prints the module's version line, with the build label when the build set one. */
void autorunaddin_print_verid(void);

}

#endif
