/*
 * XDR filters for the control protocol's messages and the sample program's arguments and results.
 * The same function encodes or decodes, depending on the direction set in xdrs. Each filter
 * handles its fields in a fixed order joined by &&, so the first field that fails stops the rest
 * and the filter returns false. Both peers must use the same field order; reordering fields
 * changes the message on the wire. Strings are limited by the protocol's maximum lengths, and
 * xdr_string fails on a longer one.
 */
#include "standin/protocol.h"

#include "tbssvclib/tbs_xdr.h"

namespace standin {

bool_t xdr_control_ref(XDR *xdrs, control_ref_t *ref) {
    return xdr_u_int(xdrs, &ref->program) && xdr_u_int(xdrs, &ref->procedure);
}

bool_t xdr_control_fault(XDR *xdrs, control_fault_t *fault) {
    return xdr_u_int(xdrs, &fault->program) && xdr_u_int(xdrs, &fault->procedure) &&
           xdr_u_int(xdrs, &fault->kind) && xdr_u_int(xdrs, &fault->nth) && xdr_int32_t(xdrs, &fault->value);
}

bool_t xdr_control_switch(XDR *xdrs, control_switch_t *value) {
    return xdr_string(xdrs, &value->key, CONTROL_KEY_MAX) && xdr_string(xdrs, &value->value, CONTROL_VALUE_MAX);
}

bool_t xdr_control_gauge_ref(XDR *xdrs, control_gauge_ref_t *ref) {
    return xdr_u_int(xdrs, &ref->program) && xdr_string(xdrs, &ref->name, CONTROL_KEY_MAX);
}

bool_t xdr_control_status(XDR *xdrs, control_status_t *status) { return xdr_int32_t(xdrs, &status->status); }

bool_t xdr_control_registration(XDR *xdrs, control_registration_t *registration) {
    // The uuid goes through the tbs library's own filter, between the program number and the two
    // bounded strings.
    return xdr_u_int(xdrs, &registration->program) && xdr_tbs_uuid_t(xdrs, &registration->uuid) &&
           xdr_string(xdrs, &registration->path, CONTROL_PATH_MAX) &&
           xdr_string(xdrs, &registration->service, CONTROL_SERVICE_MAX);
}

bool_t xdr_control_count(XDR *xdrs, control_count_t *count) {
    // A status comes before the count, as in the other result types.
    return xdr_int32_t(xdrs, &count->status) && xdr_u_int(xdrs, &count->count);
}

bool_t xdr_sample_echo_args(XDR *xdrs, sample_echo_args_t *args) {
    return xdr_string(xdrs, &args->text, SAMPLE_TEXT_MAX);
}

bool_t xdr_sample_echo_res(XDR *xdrs, sample_echo_res_t *res) {
    return xdr_int32_t(xdrs, &res->status) && xdr_string(xdrs, &res->text, SAMPLE_REPLY_MAX);
}

bool_t xdr_sample_add_args(XDR *xdrs, sample_add_args_t *args) {
    return xdr_int32_t(xdrs, &args->a) && xdr_int32_t(xdrs, &args->b);
}

bool_t xdr_sample_add_res(XDR *xdrs, sample_add_res_t *res) {
    return xdr_int32_t(xdrs, &res->status) && xdr_int32_t(xdrs, &res->sum);
}

}  // namespace standin
