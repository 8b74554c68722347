// Public writes of streams.
#include "../vob_call.h"
#include "vobstorlib/vob_pfl_stream.h"

// Runs pfl_stream_create inside vob_barrier. is_template comes before event in this signature, the
// reverse of vob_pfl_project_create.
extern "C" tbs_status_t vob_pfl_stream_create(vob_vob_h_t vobh, const char *name, tbs_dbid_t parent, int is_template,
                                              const vob_event_info_t *event, tbs_dbid_t *stream) {
    return vob_barrier("vob_sum_stream_create", vobh,
                       [&] { return pfl_stream_create(vobh, name, parent, is_template, event, nullptr, stream); });
}

// full is an int flag that goes last, after the nullptr.
extern "C" tbs_status_t vob_pfl_stream_set_cspec(vob_vob_h_t vobh, tbs_dbid_t stream, const char *cspec,
                                                 const vob_event_info_t *event, int full) {
    return vob_barrier("vob_sum_stream_set_cspec", vobh,
                       [&] { return pfl_stream_set_cspec(vobh, stream, cspec, event, nullptr, full); });
}

// Same wrapper shape: stream, event and nullptr pass straight through.
extern "C" tbs_status_t vob_pfl_stream_delete(vob_vob_h_t vobh, tbs_dbid_t stream, const vob_event_info_t *event) {
    return vob_barrier("vob_sum_stream_delete", vobh, [&] { return pfl_stream_delete(vobh, stream, event, nullptr); });
}
