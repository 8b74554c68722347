// The two classes of the module.
#ifndef AUTORUNADDIN_AUTORUN_CLASSES_H
#define AUTORUNADDIN_AUTORUN_CLASSES_H

#include "atl/atlcom.h"
#include "autorunaddin/autorunaddin.h"

// The add-in: runs the host's macro "HelvaneAutoRun" when the host connects it.
class CAutoRun : public IDispatchImpl<IAutoRun>, public IDispatchImpl<_IDTExtensibility2> {
public:
    CAutoRun() = default;
    CAutoRun(const CAutoRun &) = delete;
    CAutoRun &operator=(const CAutoRun &) = delete;
    ~CAutoRun();
    void *GetInterface(REFIID iid);

    HRESULT OnConnection(IDispatch *application, ext_ConnectMode mode, IDispatch *add_in, SAFEARRAY **custom) override;
    HRESULT OnDisconnection(ext_DisconnectMode mode, SAFEARRAY **custom) override;
    HRESULT OnAddInsUpdate(SAFEARRAY **custom) override;
    HRESULT OnStartupComplete(SAFEARRAY **custom) override;
    HRESULT OnBeginShutdown(SAFEARRAY **custom) override;

private:
    IHostApplication *m_pApp = nullptr;  // the host's application interface, held from the connection on
};

// Answers the host's application events and does nothing with them.
class CFPAppEvents : public IDispatchImpl<IFPAppEvents> {
public:
    void *GetInterface(REFIID iid);

    HRESULT OnWebNew(IDispatch *web) override;
    HRESULT OnWebOpen(IDispatch *web) override;
    HRESULT OnWebClose(IDispatch *web) override;
    HRESULT OnBeforeWebPublish(IDispatch *web) override;
    HRESULT OnAfterWebPublish(IDispatch *web) override;
    HRESULT OnPageNew(IDispatch *page) override;
    HRESULT OnPageOpen(IDispatch *page) override;
    HRESULT OnPageClose(IDispatch *page) override;
    HRESULT OnBeforePageSave(IDispatch *page) override;
    HRESULT OnAfterPageSave(IDispatch *page) override;
};

#endif
