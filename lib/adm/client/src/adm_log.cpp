// Remote log sessions of an administration server.
#include "admproplib/adm_log.h"

#include "adm_call.h"
#include "adm_protocol_internal.h"
#include "adm_records.h"
#include "adm_trace.h"
#include "admproplib/adm.h"
#include "kssvclib/stg.h"

extern "C" {

// Lists the server's logs through the V1 call; the array it returns is released with
// adm_log_dealloc_list, passing the same count.
tbs_status_t adm_log_list(adm_handle_t *handle, int *count, adm_log_desc_t **logs) {
    admx::trace_entry("adm_log_list");
    return adm_log_list_if_V1(handle, count, logs);
}

// Frees each of count descriptors with the XDR routine for adm_log_desc_t, then the array; the
// handle is not used and the status is always OK.
tbs_status_t adm_log_dealloc_list(adm_handle_t * /*handle*/, int count, adm_log_desc_t *logs) {
    admx::free_records(count, logs, admx::proc(xdr_adm_log_desc_t));
    return TBS_ST_OK;
}

tbs_status_t adm_log_open(adm_handle_t *handle, const char *log_name, int32_t *kind, adm_log_session_t **session) {
    admx::trace_entry("adm_log_open");
    if (session == nullptr) return TBS_ST_INVALID_ARG;
    // The session record is allocated before the remote open so the server's session id can be
    // written straight into it.
    auto *opened = static_cast<adm_log_session_t *>(stg_malloc(sizeof(adm_log_session_t)));
    if (opened == nullptr) {
        imsg_print(IMSG_ERROR, _adm_adm_msg_table_adr(), ADM_MSG_NO_MEMORY, __FILE__, __LINE__);
        return TBS_ST_NO_MEMORY;
    }
    opened->handle = handle;
    opened->session = 0;
    const tbs_status_t status = adm_log_open_session_if_V1(handle, log_name, kind, &opened->session);
    if (status == TBS_ST_OK) {
        *session = opened;
        return TBS_ST_OK;
    }
    // A failed open may still have produced a nonzero session id, which is closed on the server
    // before the record is freed.
    if (opened->session != 0) adm_log_close_session_if_V1(handle, opened->session);
    stg_free(opened);
    return status;
}

tbs_status_t adm_log_position(adm_log_session_t *session, int32_t whence, int64_t time) {
    admx::trace_entry("adm_log_position");
    if (session == nullptr) return TBS_ST_INVALID_ARG;
    return adm_log_position_if_V1(session->handle, session->session, whence, time);
}

tbs_status_t adm_log_get(adm_log_session_t *session, int most, int32_t direction, int *count,
                         adm_log_entry_t **entries) {
    admx::trace_entry("adm_log_get");
    if (session == nullptr) return TBS_ST_INVALID_ARG;
    return adm_log_get_if_V1(session->handle, session->session, most, direction, count, entries);
}

tbs_status_t adm_log_dealloc_entries(adm_log_session_t * /*session*/, int count, adm_log_entry_t *entries) {
    admx::free_records(count, entries, admx::proc(xdr_adm_log_entry_t));
    return TBS_ST_OK;
}

// A null pointer or an already closed session is OK. The server's close status is ignored, and
// *session is nulled so a second close does nothing.
tbs_status_t adm_log_close(adm_log_session_t **session) {
    admx::trace_entry("adm_log_close");
    if (session == nullptr || *session == nullptr) return TBS_ST_OK;
    adm_log_close_session_if_V1((*session)->handle, (*session)->session);
    stg_free(*session);
    *session = nullptr;
    return TBS_ST_OK;
}

}  // extern "C"
