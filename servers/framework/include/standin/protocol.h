/* Wire declarations of the framework's own programs: the control program every stand-in
 * process serves, and the sample program that proves the framework. Records are plain;
 * every result begins with a status (tbs_status_t values).
 *
 * Control program 390600, version 1 (TCP, same port as the hosted programs)
 *   0  NULL             void                                   -> void
 *   1  GET_CALLS        control_ref {program, procedure}       -> control_count {status, count}
 *   2  RESET_CALLS      control_ref (KS_CONTROL_ANY widens)    -> control_status {status}
 *   3  GET_ACCEPTED     void                                   -> control_count {status, count}
 *   4  INJECT_FAULT     control_fault {program, procedure, kind, nth, value}
 *                                                              -> control_status
 *   5  CLEAR_FAULTS     control_ref (KS_CONTROL_ANY widens)    -> control_status
 *   6  SET_PERSONALITY  control_switch {key<255>, value<4096>} -> control_status
 *   7  STOP             void                                   -> control_status (sent before
 *                                                                 the process stops)
 *   8  GET_GAUGE        control_gauge_ref {program, name<255>} -> control_count
 *        a figure of the host for program 390600 ("connections" served now, "refused"
 *        over the connection limit, "accept_failures", "idle_closed"), else of the
 *        program (the database stand-in: "sessions", the sessions open now)
 *   9  REGISTER         control_registration {program, uuid[16], path<1024>, service<63>}
 *                                                              -> control_status
 *  10  UNREGISTER       control_registration (service not read)  -> control_status
 *   GET_CALLS and INJECT_FAULT answer TBS_ST_NOT_FOUND for a program not hosted;
 *   INJECT_FAULT answers TBS_ST_INVALID_ARG for an unknown kind, KS_CONTROL_ANY as the
 *   procedure or a negative delay;
 *   SET_PERSONALITY answers TBS_ST_INVALID_ARG for an empty key, or the status with which a
 *   program refused the value; GET_GAUGE answers TBS_ST_NOT_FOUND for a program not
 *   hosted or a name it does not know. Control calls are neither counted nor faulted.
 *   Every hosted program answers its procedure 0 (no arguments, no results), declared or
 *   not.
 *   REGISTER adds a broker registration of a hosted program at run
 *   time under every host name (TCP, and UDP for programs served over UDP); UNREGISTER removes
 *   those of the program with that uuid and path (TBS_ST_NOT_FOUND when there are none).
 *
 * Sample program 390599, version 1 (TCP)
 *   0  NULL  void                       -> void
 *   1  ECHO  sample_echo_args {text<4096>} -> sample_echo_res {status, text<16384>}
 *            answers the personality "sample.echo_prefix" + text; with an oversize fault
 *            that answer twice; TBS_ST_NAME_TOO_LONG when the answer exceeds 16384
 *   2  ADD   sample_add_args {a, b}     -> sample_add_res {status, sum}
 *            TBS_ST_INVALID_ARG when the sum does not fit 32 bits
 */
#ifndef STANDIN_PROTOCOL_H
#define STANDIN_PROTOCOL_H

#include <cstdint>

#include "kssvclib/ks_xdr.h"
#include "tbs_ids.h"

namespace standin {

enum : u_int { CONTROL_PROGRAM = 390600, CONTROL_VERSION = 1 };
enum : u_int {
    CONTROL_NULL = 0,
    CONTROL_GET_CALLS = 1,
    CONTROL_RESET_CALLS = 2,
    CONTROL_GET_ACCEPTED = 3,
    CONTROL_INJECT_FAULT = 4,
    CONTROL_CLEAR_FAULTS = 5,
    CONTROL_SET_PERSONALITY = 6,
    CONTROL_STOP = 7,
    CONTROL_GET_GAUGE = 8,
    CONTROL_REGISTER = 9,
    CONTROL_UNREGISTER = 10
};
/* "Every program" or "every procedure" in a control_ref. */
constexpr u_int KS_CONTROL_ANY = 0xFFFFFFFFu;

/* What a fault does to a matching call. */
enum FaultKind : u_int {
    FAULT_STATUS = 1,   /* the handler answers value as its status */
    FAULT_WITHHOLD = 2, /* RPC "procedure unavailable" */
    FAULT_DROP = 3,     /* the connection is closed before a reply */
    FAULT_DELAY = 4,    /* value milliseconds before the call is handled */
    FAULT_OVERSIZE = 5  /* the handler answers more than the caller asked for */
};

constexpr u_int CONTROL_KEY_MAX = 255;
constexpr u_int CONTROL_VALUE_MAX = 4096;

typedef struct control_ref {
    u_int program;
    u_int procedure;
} control_ref_t;

typedef struct control_fault {
    u_int program;
    u_int procedure;
    u_int kind; /* FaultKind */
    u_int nth;  /* only the Nth matching call after the injection; 0 = every call */
    int32_t value;
} control_fault_t;

typedef struct control_switch {
    char *key;
    char *value;
} control_switch_t;

typedef struct control_gauge_ref {
    u_int program;
    char *name;
} control_gauge_ref_t;

constexpr u_int CONTROL_PATH_MAX = 1024;
constexpr u_int CONTROL_SERVICE_MAX = 63;

typedef struct control_registration {
    u_int program;
    tbs_uuid_t uuid;
    char *path;
    char *service;
} control_registration_t;

typedef struct control_status {
    int32_t status;
} control_status_t;

typedef struct control_count {
    int32_t status;
    u_int count;
} control_count_t;

bool_t xdr_control_ref(XDR *xdrs, control_ref_t *ref);
bool_t xdr_control_fault(XDR *xdrs, control_fault_t *fault);
bool_t xdr_control_switch(XDR *xdrs, control_switch_t *value);
bool_t xdr_control_gauge_ref(XDR *xdrs, control_gauge_ref_t *ref);
bool_t xdr_control_status(XDR *xdrs, control_status_t *status);
bool_t xdr_control_registration(XDR *xdrs, control_registration_t *registration);
bool_t xdr_control_count(XDR *xdrs, control_count_t *count);

enum : u_int { SAMPLE_PROGRAM = 390599, SAMPLE_VERSION = 1 };
enum : u_int { SAMPLE_NULL = 0, SAMPLE_ECHO = 1, SAMPLE_ADD = 2 };
constexpr u_int SAMPLE_TEXT_MAX = 4096;
constexpr u_int SAMPLE_REPLY_MAX = 4 * SAMPLE_TEXT_MAX;

typedef struct sample_echo_args {
    char *text;
} sample_echo_args_t;

typedef struct sample_echo_res {
    int32_t status;
    char *text;
} sample_echo_res_t;

typedef struct sample_add_args {
    int32_t a;
    int32_t b;
} sample_add_args_t;

typedef struct sample_add_res {
    int32_t status;
    int32_t sum;
} sample_add_res_t;

bool_t xdr_sample_echo_args(XDR *xdrs, sample_echo_args_t *args);
bool_t xdr_sample_echo_res(XDR *xdrs, sample_echo_res_t *res);
bool_t xdr_sample_add_args(XDR *xdrs, sample_add_args_t *args);
bool_t xdr_sample_add_res(XDR *xdrs, sample_add_res_t *res);

}  // namespace standin

#endif
