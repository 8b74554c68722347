// The view client's config-record calls in the main test program: no view answers unless a
// test arms the double (the real client and view-server stand-in run in the view test program).
#ifndef VOBSTORLIB_TESTS_DO_CR_VIEW_DOUBLE_H
#define VOBSTORLIB_TESTS_DO_CR_VIEW_DOUBLE_H

#include <functional>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"

namespace crtest {

struct ViewCrDouble {
    // view_get_handle_by_uuid hands out a handle (else 1003, as without a view client).
    bool answering = false;
    // What view_cr_get answers; unset: 1002 (the view holds no such record).
    std::function<tbs_status_t(tbs_cr_compressed_t **content)> get;
    int gets = 0;

    void reset() { *this = ViewCrDouble{}; }
};

extern ViewCrDouble view_cr_double;

}  // namespace crtest

#endif
