// One checkout selection (vob_utl_checkout_select_ver) and all it answers, for the selection
// tests of both test programs.
#ifndef VOBSTORLIB_TESTS_ELEM_CO_SELECTION_H
#define VOBSTORLIB_TESTS_ELEM_CO_SELECTION_H

#include <cstdint>

#include "viewclilib/view_obj.h"
#include "vobstorlib/vob_utl_check.h"

namespace vobtest {

struct CoSelection {
    tbs_status_t status = TBS_ST_OK;
    uint32_t options = 0;
    tbs_dbid_t selected = 0;
    tbs_dbid_t ckout_version = 0;
    tbs_dbid_t ckout_branch = 0;
    unsigned int state = 0;
    int by_rule = 0;
    char mkbranch[64] = "";
    int snapshot = 0;
    int loaded = 0;
    int hijacked = 0;
    int differs = 0;
    tbs_dbid_t loaded_version = 0;
    tbs_dbid_t merge_base = 0;
};

// The selection for element (a file element unless mtype says otherwise) at pname, starting
// from options; neither an explicit local mastership nor a process view.
inline CoSelection co_select(struct view_handle *view, const char *view_tag, vob_vob_h_t vobh, const char *pname,
                             tbs_dbid_t element, tbs_dbid_t branch, tbs_dbid_t version, uint32_t options,
                             vob_utl_co_choice_proc_t choose = nullptr, void *context = nullptr,
                             vob_utl_co_reqmaster_proc_t request = nullptr,
                             vob_mtype_t mtype = VOB_MTYPE_FILE_ELEM) {
    CoSelection out;
    out.options = options;
    view_fhandle_t fhandle{};
    out.status = vob_utl_checkout_select_ver(view, view_tag, vobh, pname, mtype, element, branch, version, choose,
                                             context, 0, 0, &out.options, request, &out.selected,
                                             &out.ckout_version, &out.ckout_branch, &fhandle, &out.state,
                                             &out.by_rule, sizeof out.mkbranch, out.mkbranch, &out.snapshot,
                                             &out.loaded, &out.hijacked, &out.differs, &out.loaded_version,
                                             &out.merge_base);
    return out;
}

}  // namespace vobtest

#endif
