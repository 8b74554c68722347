// CAutoRun, which runs the host's macro on connection, and CFPAppEvents.
#include "autorun_classes.h"

#include <cstdio>
#include <string>

#include "atl/comdef.h"
#include "mfc/afxwin.h"

namespace {

// The macro name goes both to the host's RunMacro and into the error box text, so the two always
// agree.
constexpr const char *kMacro = "HelvaneAutoRun";

// Runs the macro through the host; a failed run raises _com_error with the host's description.
void run_macro(IHostApplication *host, BSTR name, SAFEARRAY **arguments, VARIANT *result) {
    SetErrorInfo(0, nullptr);  // information left by an earlier call must not describe this one
    const HRESULT ran = host->RunMacro(name, arguments, result);
    // FAILED tests only the severity bit, so success codes such as S_FALSE pass without raising
    // and show no box; only a failure turns into a _com_error built from the host's error
    // information.
    if (FAILED(ran)) _com_issue_errorex(ran, host, IID_IHostApplication);
}

void show_launch_error(const _com_error &error) {
    const std::string description = error.Description();
    const char *format = "Error launching macro \"%s\" HRESULT = 0x%X %s";
    const auto code = static_cast<unsigned>(error.Error());
    // The first snprintf only measures: it returns the length without the terminator, and the
    // string is sized to exactly that. The second call may write size()+1 bytes because
    // std::string keeps a terminator after data(). Example: code 0x80020009 with description
    // "boom" gives Error launching macro "HelvaneAutoRun" HRESULT = 0x80020009 boom; with no
    // description the text ends in the space after the code.
    std::string text(static_cast<size_t>(std::snprintf(nullptr, 0, format, kMacro, code, description.c_str())), '\0');
    std::snprintf(text.data(), text.size() + 1, format, kMacro, code, description.c_str());
    MessageBoxA(nullptr, text.c_str(), "AutoRun Addin", MB_OK);
}

}  // namespace

// Returns the one host reference the object can hold, taken in OnConnection.
CAutoRun::~CAutoRun() {
    if (m_pApp != nullptr) m_pApp->Release();
}

void *CAutoRun::GetInterface(REFIID iid) {
    // IUnknown and IDispatch both resolve through IAutoRun, so every identity query gives the same
    // pointer whichever interface it starts from.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAutoRun) return static_cast<IAutoRun *>(this);
    if (iid == IID__IDTExtensibility2) return static_cast<_IDTExtensibility2 *>(this);
    return nullptr;
}

// The host reference is stored before the macro run and kept whatever the run returns. A null or
// unsuitable application gives E_FAIL and leaves any earlier host held.
HRESULT CAutoRun::OnConnection(IDispatch *application, ext_ConnectMode, IDispatch *, SAFEARRAY **) {
    if (application == nullptr) return E_FAIL;
    IHostApplication *host = nullptr;
    if (FAILED(application->QueryInterface(IID_IHostApplication, reinterpret_cast<void **>(&host))) || host == nullptr) {
        return E_FAIL;
    }
    if (m_pApp != nullptr) m_pApp->Release();  // a second connection replaces the first
    m_pApp = host;

    // An empty one-dimensional byte array with lower bound 0: the argument shape the host
    // receives.
    SAFEARRAY *arguments = SafeArrayCreateVector(VT_UI1, 0, 0);
    BSTR name = atl_bstr_from_utf8(kMacro);
    // If only one allocation succeeded, it is freed before returning. SysFreeString does nothing
    // with null.
    if (arguments == nullptr || name == nullptr) {
        if (arguments != nullptr) SafeArrayDestroy(arguments);
        SysFreeString(name);
        return E_OUTOFMEMORY;
    }
    VARIANT result;
    // VariantInit marks the result VT_EMPTY before the call; VariantClear below frees whatever the
    // host stored there, such as a BSTR.
    VariantInit(&result);
    // What the run returns is not examined; a failure is shown and the connection stands.
    try {
        run_macro(m_pApp, name, &arguments, &result);
    } catch (const _com_error &error) {
        show_launch_error(error);
    }
    VariantClear(&result);
    // The host receives the array's address and may replace or null it, so the current pointer is
    // checked again before it is destroyed.
    if (arguments != nullptr) SafeArrayDestroy(arguments);
    SysFreeString(name);
    return S_OK;
}

// The remaining extensibility callbacks all answer E_NOTIMPL and change no state.
HRESULT CAutoRun::OnDisconnection(ext_DisconnectMode, SAFEARRAY **) { return E_NOTIMPL; }
HRESULT CAutoRun::OnAddInsUpdate(SAFEARRAY **) { return E_NOTIMPL; }
HRESULT CAutoRun::OnStartupComplete(SAFEARRAY **) { return E_NOTIMPL; }
HRESULT CAutoRun::OnBeginShutdown(SAFEARRAY **) { return E_NOTIMPL; }

void *CFPAppEvents::GetInterface(REFIID iid) {
    // Only the events interface and the identity interfaces are answered; any other IID gets null.
    return iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IFPAppEvents ? static_cast<IFPAppEvents *>(this) : nullptr;
}

// Each event is accepted with S_OK; the passed object is neither kept nor released.
HRESULT CFPAppEvents::OnWebNew(IDispatch *) { return S_OK; }
HRESULT CFPAppEvents::OnWebOpen(IDispatch *) { return S_OK; }
HRESULT CFPAppEvents::OnWebClose(IDispatch *) { return S_OK; }
HRESULT CFPAppEvents::OnBeforeWebPublish(IDispatch *) { return S_OK; }
HRESULT CFPAppEvents::OnAfterWebPublish(IDispatch *) { return S_OK; }
HRESULT CFPAppEvents::OnPageNew(IDispatch *) { return S_OK; }
HRESULT CFPAppEvents::OnPageOpen(IDispatch *) { return S_OK; }
HRESULT CFPAppEvents::OnPageClose(IDispatch *) { return S_OK; }
HRESULT CFPAppEvents::OnBeforePageSave(IDispatch *) { return S_OK; }
HRESULT CFPAppEvents::OnAfterPageSave(IDispatch *) { return S_OK; }
