/* The server side of the component layer: objects counted in the module's lock, dispatch
 * interfaces without type information, class factories from an object map, error reports,
 * and the registration of classes and a type library in HKEY_CLASSES_ROOT. */
#ifndef ATL_ATLCOM_H
#define ATL_ATLCOM_H

#include <stddef.h>

#include <atomic>
#include <new>
#include <span>

#include "atl/atlbase.h"

/* Leaves error information (source: the class id's text, description: UTF-8 text) for the
 * calling thread and returns result, for a method to return. */
HRESULT AtlReportError(REFCLSID clsid, const char *description, REFIID iid, HRESULT result);

/* A dispatch interface whose type information is not offered: the four IDispatch methods
 * answer E_NOTIMPL. */
template <class Interface>
class IDispatchImpl : public Interface {
public:
    HRESULT GetTypeInfoCount(UINT *count) override {
        if (count != nullptr) *count = 0;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **info) override {
        if (info != nullptr) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override { return E_NOTIMPL; }
};

/* The object of a class Base, which derives from its interfaces and answers
 * `void *GetInterface(REFIID iid)` with the interface pointer of iid (IID_IUnknown
 * included), or null. It implements IUnknown for every interface of Base, is freed by its
 * last Release and, when LocksModule, holds a lock of the module while it lives. The
 * constructor's arguments go to Base's. */
template <class Base, bool LocksModule>
class CComObjectImpl final : public Base {
public:
    template <class... Args>
    explicit CComObjectImpl(Args &&...args) : Base(static_cast<Args &&>(args)...) {
        if constexpr (LocksModule) atl_module_lock();
    }
    ~CComObjectImpl() {
        if constexpr (LocksModule) atl_module_unlock();
    }
    CComObjectImpl(const CComObjectImpl &) = delete;
    CComObjectImpl &operator=(const CComObjectImpl &) = delete;

    /* A new object without references: S_OK, E_POINTER, E_OUTOFMEMORY. */
    static HRESULT CreateInstance(CComObjectImpl **object) {
        if (object == nullptr) return E_POINTER;
        *object = new (std::nothrow) CComObjectImpl();
        return *object != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT QueryInterface(REFIID iid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = this->GetInterface(iid);
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> references_{0};
};

/* An object of the module: the module cannot unload while it lives. */
template <class Base>
using CComObject = CComObjectImpl<Base, true>;
/* An object that does not keep the module loaded (error information, say, which a thread
 * may hold after the last object of the module is gone). */
template <class Base>
using CComObjectNoLock = CComObjectImpl<Base, false>;

/* Makes an object of Base and asks it for iid (the object is freed when it lacks it). */
template <class Base>
HRESULT AtlCreateObject(REFIID iid, void **object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    CComObject<Base> *made = nullptr;
    const HRESULT created = CComObject<Base>::CreateInstance(&made);
    if (FAILED(created)) return created;
    made->AddRef();
    const HRESULT asked = made->QueryInterface(iid, object);
    made->Release();
    return asked;
}

/* What the registration of a class writes below HKEY_CLASSES_ROOT: "<ProgID>" and
 * "<version-independent ProgID>" (with "CurVer") naming the class id, and "CLSID\{...}" with
 * its description, ProgIDs, in-process server path and threading model (when not null),
 * "Programmable" (when set) and type library (when not null). */
struct ATL_CLASS_REGISTRATION {
    const char *description;
    const char *prog_id;
    const char *version_independent_prog_id;
    const char *threading_model;
    bool programmable;
};

/* A type library as an entry "TypeLib\{libid}\<version>": its help text as the default value
 * and its name as "Name"; no binary type library is written. */
struct ATL_TYPELIB_REGISTRATION {
    const GUID *libid;
    const char *version;
    const char *name;
    const char *help_text;
};

/* One class of a server module: its class id, its creator and its registration. */
struct ATL_OBJMAP_ENTRY {
    const CLSID *clsid;
    HRESULT (*create)(REFIID iid, void **object);
    ATL_CLASS_REGISTRATION registration;
};

/* The class factory of clsid asked for iid: S_OK; CLASS_E_CLASSNOTAVAILABLE for a class the
 * map lacks; E_NOINTERFACE; E_POINTER. The factory holds a lock of the module while it lives;
 * its CreateInstance refuses an outer object (CLASS_E_NOAGGREGATION). */
HRESULT AtlComModuleGetClassObject(std::span<const ATL_OBJMAP_ENTRY> map, REFCLSID clsid, REFIID iid, void **object);
/* S_OK when the module holds no lock, else S_FALSE. */
HRESULT AtlComModuleCanUnloadNow();
/* Registers the type library (may be null) and every class of the map, the in-process server
 * being the absolute path of the file of the module that holds module_address. On a failure
 * what was written is removed and the failure returned (HRESULT_FROM_WIN32 of the registry's
 * error; E_FAIL when the module's file is unknown). */
HRESULT AtlComModuleRegisterServer(std::span<const ATL_OBJMAP_ENTRY> map, const ATL_TYPELIB_REGISTRATION *typelib,
                                   const void *module_address);
/* Removes the keys of the classes of the map and of the type library; keys already absent are
 * not an error. */
HRESULT AtlComModuleUnregisterServer(std::span<const ATL_OBJMAP_ENTRY> map, const ATL_TYPELIB_REGISTRATION *typelib);

#endif
