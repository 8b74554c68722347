// The statistics service: registration, the per-thread storage areas, dispatch and the
// procedures of program 390525 version 1.
#include <atomic>
#include <mutex>
#include <new>

#include "kssvclib/hvthread.h"
#include "srvstatslib/svrstats.h"
#include "srvstatslib/svrstats_test.h"

namespace {

// Set by svrstats_init_transp and read on each request, so serving threads see the table without
// taking a lock.
std::atomic<const svrstats_callbacks_t *> g_callbacks{nullptr};

std::mutex g_registration_mutex;
// Written under g_registration_mutex, because registrations can come from several threads.
locd_server_entry_t g_registration;  // the last registration made, kept for the server

std::atomic<svrstats_fail_hook_t> g_fail_hook{nullptr};
std::atomic<unsigned long> g_area_creations{0};

// Per-thread record: the thread's storage area, deleted with the record when the thread ends.
struct ThreadRecord {
    // Stays STG_AREA_NULL until thread_area manages to create it, which lets a failed creation be
    // retried.
    stg_area_t stats_area;
};

hvthread_once_t g_key_once = HVTHREAD_ONCE_INIT;
hvthread_key_t g_key;
// Stays -1 until make_key has run, so a failed or missing key creation fails every thread_area
// call.
int g_key_status = -1;

const imsg_msg_table_t *catalog() { return _svrstats_svrstats_msg_table_adr(); }

void print_failed(const char *operation) {
    imsg_print(IMSG_ERROR, catalog(), SVRSTATS_MSG_OPERATION_FAILED, operation);
}

void print_no_memory(int line) { imsg_print(IMSG_ERROR, catalog(), SVRSTATS_MSG_NO_MEMORY, __FILE_NAME__, line); }

bool hook_fails(const char *what) {
    const svrstats_fail_hook_t hook = g_fail_hook.load();
    return hook != nullptr && hook(what) != 0;
}

// Destructor of the thread key: when the thread ends, it deletes the thread's storage area and
// then frees the record itself.
void delete_record(void *value) {
    auto *record = static_cast<ThreadRecord *>(value);
    stg_delete_area_adr(&record->stats_area);
    hvthread_free_tls(record);
}

void make_key() { g_key_status = hvthread_key_create(&g_key, delete_record); }

// The calling thread's storage area, made on its first use. STG_AREA_NULL, after printing
// why, when the record or the area cannot be made; a later request tries again.
stg_area_t thread_area() {
    if (hvthread_once(&g_key_once, make_key) != 0 || g_key_status != 0) {
        print_failed("hvthread_key_create");
        return STG_AREA_NULL;
    }
    auto *record = static_cast<ThreadRecord *>(hvthread_get_tls(g_key));
    if (record == nullptr) {
        // The test hook is asked before allocating, so tests can force this path without
        // exhausting memory.
        record = hook_fails("record") ? nullptr : static_cast<ThreadRecord *>(hvthread_alloc_tls(sizeof *record));
        if (record == nullptr) {
            print_no_memory(__LINE__);
            return STG_AREA_NULL;
        }
        // If the record cannot be attached to the thread, it is freed here, since the key's
        // destructor would never see it.
        if (hvthread_set_tls(g_key, record) != 0) {
            hvthread_free_tls(record);
            print_failed("hvthread_set_tls");
            return STG_AREA_NULL;
        }
    }
    // The record may already exist with no area after an earlier failed attempt; this branch then
    // tries again.
    if (record->stats_area == STG_AREA_NULL) {
        record->stats_area = hook_fails("area") ? STG_AREA_NULL : stg_create_area(SVRSTATS_AREA_SIZE);
        if (record->stats_area == STG_AREA_NULL) {
            print_no_memory(__LINE__);
            return STG_AREA_NULL;
        }
        ++g_area_creations;
    }
    return record->stats_area;
}

template <class T>
T *new_in(stg_area_t area) {
    if (area == STG_AREA_NULL) return nullptr;
    void *block = stg_alloc(area, sizeof(T));
    if (block == nullptr) {
        print_no_memory(__LINE__);
        return nullptr;
    }
    // Placement new with value-initialization zeroes every field, so a reply starts with status 0,
    // count 0 and null elements.
    return new (block) T{};
}

// A reply record from the getter, or 1002 with no elements when the table has none.
template <class T>
using getter_t = tbs_status_t (*)(stg_area_t, u_int *, T **);

template <class T>
svrstats_reply_t *reply_from(getter_t<T> svrstats_callbacks_t::*getter) {
    const stg_area_t area = thread_area();
    auto *reply = new_in<svrstats_reply_t>(area);
    if (reply == nullptr) return nullptr;
    const svrstats_callbacks_t *callbacks = g_callbacks.load();
    // Optional getters may be null; the reply then carries TBS_ST_NOT_FOUND with count 0 and null
    // elements, which the reply encoder accepts.
    if (callbacks == nullptr || callbacks->*getter == nullptr) {
        reply->status = TBS_ST_NOT_FOUND;
        return reply;
    }
    T *elements = nullptr;
    reply->status = (callbacks->*getter)(area, &reply->count, &elements);
    reply->elements = elements;
    return reply;
}

template <class Record>
xdrproc_t routine(bool_t (*encoder)(XDR *, Record *)) {
    return reinterpret_cast<xdrproc_t>(encoder);
}

// Sends the result, or the system error when there is none or it cannot be sent.
template <class Record>
void send(ks_svc_xprt_t *xprt, Record *result, bool_t (*encoder)(XDR *, Record *)) {
    // A null result means the reply could not be allocated, so the caller gets a system error
    // instead of an empty reply.
    if (result == nullptr || !ks_svc_sendreply(xprt, routine(encoder), result)) {
        ks_svcerr_systemerr(xprt);
    }
}

}  // namespace

extern "C" {

tbs_status_t svrstats_register_sockvec(const locd_sockvec_t *sockvec, const tbs_uuid_t *uuid, const char *path,
                                       const char *host) {
    const locd_server_spec_t spec{SVRSTATS_PROGRAM, SVRSTATS_VERSION, LOCD_TRANSPORT_TCP};
    locd_server_entry_t registered{};
    const tbs_status_t status = locd_register_server_sockvec(sockvec, &spec, host, &registered, uuid, path);
    if (status != TBS_ST_OK) {
        print_failed("locd_register_server");
        return status;
    }
    // The lock covers only the copy, so the broker call above never runs while other registrations
    // wait.
    std::lock_guard lock(g_registration_mutex);
    g_registration = registered;
    return TBS_ST_OK;
}

tbs_status_t svrstats_init_transp(ks_svc_server_t *server, const svrstats_callbacks_t *callbacks) {
    if (callbacks == nullptr) return TBS_ST_INVALID_ARG;
    if (callbacks->version != SVRSTATS_CALLBACKS_VERSION) return TBS_ST_VERSION_MISMATCH;
    // get_stats is the one getter required; every other getter may be null and is answered with
    // TBS_ST_NOT_FOUND.
    if (callbacks->get_stats == nullptr) return TBS_ST_INVALID_ARG;
    // Stored before registering, so a request that arrives as soon as the program is registered
    // already finds the table.
    g_callbacks.store(callbacks);
    if (!ks_svc_register(server, SVRSTATS_PROGRAM, SVRSTATS_VERSION, svrstats_transp_callback, nullptr)) {
        print_failed("ks_svc_register");
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

void svrstats_transp_callback(ks_svc_req_t *request, ks_svc_xprt_t *xprt) {
    // Making the area first means a thread that cannot get storage rejects the request with a
    // system error before any procedure runs.
    const stg_area_t area = thread_area();
    if (area == STG_AREA_NULL) {
        ks_svcerr_systemerr(xprt);
        return;
    }
    const svrstats_callbacks_t *callbacks = g_callbacks.load();
    if (callbacks != nullptr && callbacks->pre_dispatch != nullptr) {
        callbacks->pre_dispatch(request, xprt);
    }
    svrstats_dispatch(request, xprt);
    // Freed only after dispatch has sent the reply, because replies are placed in this area and
    // must outlive their encoding.
    stg_free_area(area, 1);
}

void svrstats_dispatch(ks_svc_req_t *request, ks_svc_xprt_t *xprt) {
    switch (request->rq_proc) {
    case SVRSTATS_NULL_PROC:
        if (!ks_svc_sendreply(xprt, nullptr, nullptr)) ks_svcerr_systemerr(xprt);
        return;
    case SVRSTATS_CONTACT_CALL_PROC: {
        unsigned long client_version = 0;
        // An argument that does not decode as an unsigned long gets a decode error and no reply
        // record.
        if (!ks_svc_getargs(xprt, routine(ks_xdr_u_long), &client_version)) {
            ks_svcerr_decode(xprt);
            return;
        }
        send(xprt, svrstats_contact_call_1_svc(&client_version, request), xdr_svrstats_contact_reply_t);
        if (!ks_svc_freeargs(xprt, routine(ks_xdr_u_long), &client_version)) print_failed("ks_svc_freeargs");
        return;
    }
#define SVRSTATS_DISPATCH_CASE(number, name, type)                                              \
    case number:                                                                                 \
        send(xprt, svrstats_##name##_1_svc(request), xdr_svrstats_##name##_reply);               \
        return;
        // Expands into one case per reply procedure, 2 to 6, each sending its reply with its own
        // encoder.
        SVRSTATS_REPLY_PROCEDURES(SVRSTATS_DISPATCH_CASE)
#undef SVRSTATS_DISPATCH_CASE
    default:
        ks_svcerr_noproc(xprt);
        return;
    }
}

svrstats_contact_reply_t *svrstats_contact_call_1_svc(unsigned long *client_version, ks_svc_req_t * /*request*/) {
    auto *reply = new_in<svrstats_contact_reply_t>(thread_area());
    if (reply == nullptr) return nullptr;
    // Only an exact match with version 1 is accepted; 0 and 2 both get TBS_ST_VERSION_MISMATCH.
    reply->status =
        client_version != nullptr && *client_version == SVRSTATS_VERSION ? TBS_ST_OK : TBS_ST_VERSION_MISMATCH;
    // Always set, even on a mismatch, so the client learns which version the server speaks.
    reply->server_version = SVRSTATS_VERSION;
    return reply;
}

#define SVRSTATS_SVC(number, name, type)                                    \
    svrstats_reply_t *svrstats_##name##_1_svc(ks_svc_req_t * /*request*/) { \
        return reply_from<type>(&svrstats_callbacks_t::name);               \
    }
// Defines svrstats_get_stats_1_svc through svrstats_get_db_debug_1_svc, one per entry of
// SVRSTATS_REPLY_PROCEDURES.
SVRSTATS_REPLY_PROCEDURES(SVRSTATS_SVC)
#undef SVRSTATS_SVC

void svrstats_test_set_fail_hook(svrstats_fail_hook_t hook) { g_fail_hook.store(hook); }

unsigned long svrstats_test_area_creations(void) { return g_area_creations.load(); }

}  // extern "C"
