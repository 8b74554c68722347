/* The error of a failed component call, raised as a C++ exception by callers that wrap an
 * interface method: its result code and the description the callee left as the thread's
 * error information. */
#ifndef ATL_COMDEF_H
#define ATL_COMDEF_H

#include <string>

#include "atl/atlbase.h"

class _com_error {
public:
    /* Takes over info's reference (may be null); with add_ref it takes one of its own. */
    explicit _com_error(HRESULT result, IErrorInfo *info = nullptr, bool add_ref = false);
    _com_error(const _com_error &other);
    _com_error &operator=(const _com_error &other);
    ~_com_error();

    HRESULT Error() const { return result_; }
    /* The description of the error information, "" without one. */
    std::string Description() const;
    /* The error information with a new reference, or null. */
    IErrorInfo *ErrorInfo() const;

private:
    HRESULT result_;
    IErrorInfo *info_;
};

/* Throws _com_error(result) with the calling thread's error information, which it clears.
 * object and iid name the failed call's interface; they are not examined. */
[[noreturn]] void _com_issue_errorex(HRESULT result, IUnknown *object, REFIID iid);

#endif
