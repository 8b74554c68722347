/* A minimal stand-in of the component-object layer the add-ins use: result codes, GUIDs,
 * length-prefixed strings (BSTR), one-dimensional byte arrays (SAFEARRAY of VT_UI1),
 * VARIANTs, the IUnknown, IDispatch, IClassFactory and IErrorInfo interfaces, the error
 * information of a thread, and the lock count of the module. Interfaces are abstract classes
 * without a virtual destructor whose methods stand in their vtables in interface order, as
 * the binary layout of the interfaces needs. */
#ifndef ATL_ATLBASE_H
#define ATL_ATLBASE_H

#include <stdint.h>

#include <string>

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef uint16_t WORD;
typedef uint16_t VARTYPE;
typedef int BOOL;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009u)
/* The result code of a Windows error code (0 stays S_OK). */
#define HRESULT_FROM_WIN32(code) \
    ((HRESULT)(code) <= 0 ? (HRESULT)(code) : (HRESULT)((((uint32_t)(code)) & 0x0000FFFFu) | 0x80070000u))
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

/* ---- GUIDs ---- */

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

inline bool operator==(const GUID &a, const GUID &b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}
inline bool operator!=(const GUID &a, const GUID &b) { return !(a == b); }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

/* "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case. */
std::string atl_guid_to_string(REFGUID guid);
/* Reads that form (any case, braces required): S_OK, or E_INVALIDARG with *guid cleared. */
HRESULT atl_guid_from_string(const char *text, GUID *guid);

/* ---- strings ---- */

typedef char16_t OLECHAR;
typedef OLECHAR *BSTR;
typedef OLECHAR *LPOLESTR;

/* A string of length characters (copied from text when not null) after a 32-bit byte count,
 * always terminated; null when memory runs out. */
BSTR SysAllocStringLen(const OLECHAR *text, UINT length);
/* A copy of the terminated text; null for null text. */
BSTR SysAllocString(const OLECHAR *text);
/* Null is accepted. */
void SysFreeString(BSTR text);
/* Characters of the string (0 for null). */
UINT SysStringLen(BSTR text);
/* Conversions from and to UTF-8 (a null string reads as ""). Invalid UTF-8 bytes become
 * U+FFFD. */
BSTR atl_bstr_from_utf8(const char *text);
std::string atl_bstr_to_utf8(BSTR text);

/* ---- arrays and variants ---- */

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000
};

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void *pvData;
    SAFEARRAYBOUND rgsabound[1];
};

/* A one-dimensional array of count elements of the type starting at lower; only VT_UI1 is
 * made (null for another type or without memory). The bytes start zeroed. */
SAFEARRAY *SafeArrayCreateVector(VARTYPE type, LONG lower, ULONG count);
/* E_INVALIDARG for null; E_UNEXPECTED while the data is accessed (the array stays). */
HRESULT SafeArrayDestroy(SAFEARRAY *array);
HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data);
HRESULT SafeArrayUnaccessData(SAFEARRAY *array);
HRESULT SafeArrayGetLBound(SAFEARRAY *array, UINT dimension, LONG *bound);
HRESULT SafeArrayGetUBound(SAFEARRAY *array, UINT dimension, LONG *bound);

class IUnknown;
class IDispatch;

struct VARIANT {
    VARTYPE vt;
    uint16_t wReserved1;
    uint16_t wReserved2;
    uint16_t wReserved3;
    union {
        LONG lVal;
        int16_t boolVal;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        SAFEARRAY *parray;
    };
};

void VariantInit(VARIANT *variant);
/* Frees what the variant owns (its string or array, a reference of its interface) and
 * empties it. */
HRESULT VariantClear(VARIANT *variant);

/* ---- interfaces ---- */

extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct DISPPARAMS {
    VARIANT *rgvarg;
    DISPID *rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    ULONG dwHelpContext;
    void *pvReserved;
    void *pfnDeferredFillIn;
    HRESULT scode;
};

class ITypeInfo;

class IDispatch : public IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(UINT *count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo **info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID locale, DISPID *ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS *params, VARIANT *result,
                           EXCEPINFO *exception, UINT *argument_error) = 0;
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown *outer, REFIID iid, void **object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

/* The description of a failure that a method hands its caller beside its result code. */
extern const IID IID_IErrorInfo;

class IErrorInfo : public IUnknown {
public:
    virtual HRESULT GetGUID(GUID *guid) = 0;
    virtual HRESULT GetSource(BSTR *source) = 0;
    virtual HRESULT GetDescription(BSTR *description) = 0;
    virtual HRESULT GetHelpFile(BSTR *help_file) = 0;
    virtual HRESULT GetHelpContext(ULONG *help_context) = 0;
};

/* Sets the calling thread's error information (a reference is taken; null clears it).
 * reserved must be 0 (else E_INVALIDARG). */
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo *info);
/* Hands over the calling thread's error information with its reference and clears it: S_OK;
 * S_FALSE with *info null when there is none; E_POINTER for null info. */
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo **info);

/* ---- the module ---- */

/* The module's lock count: live objects and LockServer(TRUE) calls. One count serves the
 * process, which holds one component server; objects a host makes for itself do not use it. */
void atl_module_lock();
void atl_module_unlock();
LONG atl_module_lock_count();

#endif
