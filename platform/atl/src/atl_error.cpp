// Error information of a thread, error reports of objects and the error of a failed call.
#include <new>

#include "atl/atlcom.h"
#include "atl/comdef.h"

const IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

namespace {

// Error information made by AtlReportError.
class ReportedError : public IErrorInfo {
public:
    // The object takes both strings and frees them in its destructor, so the caller must not free
    // them after construction.
    ReportedError(REFGUID guid, BSTR source, BSTR description)
        : guid_(guid), source_(source), description_(description) {}
    ~ReportedError() {
        SysFreeString(source_);
        SysFreeString(description_);
    }
    ReportedError(const ReportedError &) = delete;
    ReportedError &operator=(const ReportedError &) = delete;

    // IUnknown and IErrorInfo both get the same IErrorInfo pointer; anything else is refused.
    void *GetInterface(REFIID iid) {
        return iid == IID_IUnknown || iid == IID_IErrorInfo ? static_cast<IErrorInfo *>(this) : nullptr;
    }
    HRESULT GetGUID(GUID *guid) override {
        if (guid == nullptr) return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR *source) override { return copy(source_, source); }
    HRESULT GetDescription(BSTR *description) override { return copy(description_, description); }
    // No help file is kept, so this always yields null with S_OK.
    HRESULT GetHelpFile(BSTR *help_file) override { return copy(nullptr, help_file); }
    HRESULT GetHelpContext(ULONG *help_context) override {
        if (help_context == nullptr) return E_POINTER;
        *help_context = 0;
        return S_OK;
    }

private:
    // Each call gives out a fresh copy that the caller frees; a null field gives null with S_OK,
    // and a failed copy gives E_OUTOFMEMORY.
    static HRESULT copy(BSTR from, BSTR *to) {
        if (to == nullptr) return E_POINTER;
        *to = from != nullptr ? SysAllocStringLen(from, SysStringLen(from)) : nullptr;
        return from == nullptr || *to != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    GUID guid_;
    BSTR source_;
    BSTR description_;
};

// The thread's error information; its reference is given back when the thread ends.
struct ThreadError {
    // Runs when the owning thread ends, giving back a report that was never collected.
    ~ThreadError() {
        if (info != nullptr) info->Release();
    }
    IErrorInfo *info = nullptr;
};
thread_local ThreadError t_error;

}  // namespace

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo *info) {
    if (reserved != 0) return E_INVALIDARG;
    // The new object is referenced before the old one is released, so setting the object already
    // held does not destroy it.
    if (info != nullptr) info->AddRef();
    IErrorInfo *previous = t_error.info;
    t_error.info = info;
    if (previous != nullptr) previous->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo **info) {
    if (info == nullptr) return E_POINTER;
    *info = t_error.info;
    t_error.info = nullptr;
    return *info != nullptr ? S_OK : S_FALSE;
}

HRESULT AtlReportError(REFCLSID clsid, const char *description, REFIID iid, HRESULT result) {
    BSTR source = atl_bstr_from_utf8(atl_guid_to_string(clsid).c_str());
    BSTR text = atl_bstr_from_utf8(description);
    // The source is the class ID in braced text; the object is made only when both strings exist.
    auto *info = source != nullptr && text != nullptr ? new (std::nothrow) CComObjectNoLock<ReportedError>(iid, source, text)
                                                      : nullptr;
    // With no object made, nothing owns the strings, so they are freed here and no report is set.
    if (info == nullptr) {
        SysFreeString(source);
        SysFreeString(text);
        return result;
    }
    SetErrorInfo(0, info);  // the thread's reference is the only one
    return result;
}

// ---- the error of a failed call ----

_com_error::_com_error(HRESULT result, IErrorInfo *info, bool add_ref) : result_(result), info_(info) {
    if (add_ref && info_ != nullptr) info_->AddRef();
}

_com_error::_com_error(const _com_error &other) : result_(other.result_), info_(other.info_) {
    if (info_ != nullptr) info_->AddRef();
}

_com_error &_com_error::operator=(const _com_error &other) {
    if (this != &other) {
        // The other's info is referenced before this one's is released, so two errors sharing one
        // object keep it alive.
        if (other.info_ != nullptr) other.info_->AddRef();
        if (info_ != nullptr) info_->Release();
        result_ = other.result_;
        info_ = other.info_;
    }
    return *this;
}

_com_error::~_com_error() {
    if (info_ != nullptr) info_->Release();
}

std::string _com_error::Description() const {
    if (info_ == nullptr) return "";
    BSTR description = nullptr;
    // Missing information and a failed query both give an empty description.
    if (FAILED(info_->GetDescription(&description))) return "";
    std::string text = atl_bstr_to_utf8(description);
    SysFreeString(description);
    return text;
}

IErrorInfo *_com_error::ErrorInfo() const {
    // The returned pointer carries its own reference, which the caller must release.
    if (info_ != nullptr) info_->AddRef();
    return info_;
}

void _com_issue_errorex(HRESULT result, IUnknown *, REFIID) {
    IErrorInfo *info = nullptr;
    // The thread's report is taken, emptying its slot, and thrown with the result; with no report
    // the error carries none.
    GetErrorInfo(0, &info);
    throw _com_error(result, info);
}
