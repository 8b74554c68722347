// Encoders of the protocol's base types and shared records.
#include "dbwirelib/db_types.h"

#include <climits>
#include <cstring>

#include "kssvclib/stg.h"
#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_xdr.h"

namespace {

// enum_word reinterprets these enumerations as int32_t, which holds only while they keep that
// size; otherwise the build stops here.
static_assert(sizeof(db_status_t) == sizeof(int32_t) && sizeof(db_intent_t) == sizeof(int32_t) &&
                  sizeof(db_area_t) == sizeof(int32_t) && sizeof(db_bound_kind_t) == sizeof(int32_t) &&
                  sizeof(db_valid_kind_t) == sizeof(int32_t),
              "enumerations travel as one 32-bit word");

// Lets an enumeration of any of the asserted types pass through xdr_enum, which takes a pointer to
// a 32-bit integer.
template <class E>
bool_t enum_word(XDR *xdrs, E *value) {
    return xdr_enum(xdrs, reinterpret_cast<int32_t *>(value));
}

// Turns a typed encoder into the generic xdrproc_t that the array and pointer helpers take.
template <class T>
xdrproc_t as_proc(bool_t (*routine)(XDR *, T *)) {
    return reinterpret_cast<xdrproc_t>(routine);
}

// Encoder of the one-character cell behind the NONE arm of db_trans_text_t.
bool_t one_char(XDR *xdrs, char *value) { return xdr_char(xdrs, value); }

}  // namespace

extern "C" {

bool_t xdr_db_dbid_t(XDR *xdrs, db_dbid_t *value) { return xdr_ks_uint32_t(xdrs, value); }
bool_t xdr_db_h_t(XDR *xdrs, db_h_t *value) { return ks_xdr_u_long(xdrs, value); }
bool_t xdr_db_tid_t(XDR *xdrs, db_tid_t *value) { return ks_xdr_u_long(xdrs, value); }
bool_t xdr_db_rcursor_h_t(XDR *xdrs, db_rcursor_h_t *value) { return ks_xdr_u_long(xdrs, value); }
bool_t xdr_db_dump_h_t(XDR *xdrs, db_dump_h_t *value) { return ks_xdr_u_long(xdrs, value); }
bool_t xdr_db_load_h_t(XDR *xdrs, db_load_h_t *value) { return ks_xdr_u_long(xdrs, value); }
bool_t xdr_db_attr_value_h_t(XDR *xdrs, db_attr_value_h_t *value) { return ks_xdr_u_long(xdrs, value); }
bool_t xdr_db_status_t(XDR *xdrs, db_status_t *value) { return enum_word(xdrs, value); }
bool_t xdr_db_size_t(XDR *xdrs, db_size_t *value) { return xdr_enum(xdrs, value); }
bool_t xdr_db_intent_t(XDR *xdrs, db_intent_t *value) { return enum_word(xdrs, value); }
bool_t xdr_db_area_t(XDR *xdrs, db_area_t *value) { return enum_word(xdrs, value); }
bool_t xdr_db_bound_kind_t(XDR *xdrs, db_bound_kind_t *value) { return enum_word(xdrs, value); }
bool_t xdr_db_valid_kind_t(XDR *xdrs, db_valid_kind_t *value) { return enum_word(xdrs, value); }

// The record has no discriminant: all four members travel every time, in this order.
bool_t xdr_db_attr_value_t(XDR *xdrs, db_attr_value_t *value) {
    return xdr_int(xdrs, &value->int_value) && xdr_double(xdrs, &value->real_value) &&
           xdr_timeval(xdrs, &value->time_value) && xdr_db_attr_value_h_t(xdrs, &value->value_handle);
}

bool_t xdr_db_hlink_info_t(XDR *xdrs, db_hlink_info_t *value) {
    return xdr_ks_uint32_t(xdrs, &value->from) && xdr_ks_uint32_t(xdrs, &value->to) &&
           xdr_tbs_oid_t(xdrs, &value->hlink_oid) && xdr_int(xdrs, &value->flags);
}

// The wire carries event_count and body_length as well as the arrays' own lengths. On encode the
// lengths are taken from the counts; on decode the counts just read bound the arrays that follow.
bool_t xdr_db_oplog_entry_t(XDR *xdrs, db_oplog_entry_t *value) {
    const bool encode = ks_xdr_getop(xdrs) == KS_XDR_ENCODE;
    if (encode) {
        // A negative event count, or a body longer than the cap, cannot be encoded. For example,
        // event_count -1 fails here before anything is written.
        if (value->event_count < 0 || value->body_length > KS_XDR_UNBOUNDED_CAP) {
            return 0;
        }
        // The arrays then go out with exactly the lengths the counts state.
        value->events_len = static_cast<u_int>(value->event_count);
        value->body_len = static_cast<u_int>(value->body_length);
    }
    if (!xdr_ks_uint32_t(xdrs, &value->replica) || !xdr_vob_oplog_id_t(xdrs, &value->id) ||
        !xdr_time_t(xdrs, &value->op_time) || !xdr_ks_uint32_t(xdrs, &value->op_code) ||
        !xdr_int(xdrs, &value->event_count)) {
        return 0;
    }
    // The count read just before is passed as the events array's maximum, and a negative count
    // allows none. For example, a stated count of 3 is the limit for the array decoded next.
    const u_int event_max = value->event_count < 0 ? 0 : static_cast<u_int>(value->event_count);
    if (!xdr_ez_parray(xdrs, reinterpret_cast<char **>(&value->events), &value->events_len, event_max,
                       sizeof(db_dbid_t), as_proc(xdr_db_dbid_t), 0) ||
        !xdr_size_t(xdrs, &value->body_length)) {
        return 0;
    }
    // The body limit is the stated length clipped to KS_XDR_UNBOUNDED_CAP, so that it fits a
    // u_int.
    const u_int body_max =
        value->body_length > KS_XDR_UNBOUNDED_CAP ? KS_XDR_UNBOUNDED_CAP : static_cast<u_int>(value->body_length);
    return xdr_bytes(xdrs, &value->body, &value->body_len, body_max) && xdr_time_t(xdrs, &value->second_time) &&
           xdr_vob_oplog_order_t(xdrs, &value->order);
}

// Strings of this type carry no length bound.
bool_t xdr_ks_char_ptr_t(XDR *xdrs, ks_char_ptr_t *value) { return xdr_ez_string8(xdrs, value, XDR_EZ_NO_BOUND); }

bool_t xdr_db_trans_text_t(XDR *xdrs, db_trans_text_t *value) {
    const int op = ks_xdr_getop(xdrs);
    // On encode, a command kind with a null string fails before even the kind is written.
    if (op == KS_XDR_ENCODE && value->kind == DB_TRANS_TEXT_COMMAND && value->u.command == nullptr) {
        return 0;
    }
    if (!xdr_enum(xdrs, &value->kind)) {
        return 0;
    }
    switch (value->kind) {
    case DB_TRANS_TEXT_COMMAND:
        if (!xdr_ez_string8(xdrs, &value->u.command, XDR_EZ_NO_BOUND)) {
            return 0;
        }
        // A present string is part of the kind; an absent one is not a command.
        return op == KS_XDR_FREE || value->u.command != nullptr;
    case DB_TRANS_TEXT_NONE:
        // The NONE arm carries an optional char cell, so a null pointer is valid there too.
        return xdr_ez_ppointer(xdrs, &value->u.nothing, sizeof(char), as_proc(one_char), 0);
    // Any other kind, for example one read from the wire, fails.
    default:
        return 0;
    }
}

// Only the handle's index travels; the connection stays local. A null handle encodes as -1, and on
// decode any negative index gives a null handle.
bool_t xdr_db_db_h_t(XDR *xdrs, db_db_h_t *value) {
    switch (ks_xdr_getop(xdrs)) {
    case KS_XDR_ENCODE: {
        int index = *value == nullptr ? -1 : (*value)->index;
        return xdr_int(xdrs, &index);
    }
    case KS_XDR_DECODE: {
        int index = 0;
        *value = nullptr;
        if (!xdr_int(xdrs, &index)) {
            return 0;
        }
        if (index < 0) {
            return 1;
        }
        // A decoded handle is a fresh record with no connection; the free branch below releases
        // exactly such records.
        auto *record = static_cast<db_db_h_rec_t *>(stg_malloc(sizeof(db_db_h_rec_t)));
        if (record == nullptr) {
            return 0;
        }
        record->connection = nullptr;
        record->index = index;
        *value = record;
        return 1;
    }
    default:
        // Free mode releases only handles without a connection, as decode makes them. A handle
        // bound to a connection is left alone.
        if (*value != nullptr && (*value)->connection == nullptr) {
            stg_free(*value);
            *value = nullptr;
        }
        return 1;
    }
}

// Decode fails when any of the low 8 bits is set: 0x100 passes and 0x101 fails. Encode and free
// accept any value.
bool_t xdr_db_reserved(XDR *xdrs, long *value) {
    if (!ks_xdr_long(xdrs, value)) {
        return 0;
    }
    return ks_xdr_getop(xdrs) != KS_XDR_DECODE || (*value & 0xFF) == 0;
}

}  // extern "C"
