// Public reads of the generic type layer.
#include "vobstorlib/vob_type.h"

#include "../vob_call.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/type.h"

// Each routine in this file hands its arguments unchanged to one type-layer call inside
// vob_barrier, together with its own name and the handle. The lambdas capture by reference, so
// results go straight into the caller's output pointers, and the status returned is the one
// vob_barrier gives back. The name read uses the generic map_obj_get_name, not a type-specific
// call.
extern "C" tbs_status_t vob_type_get_name(vob_vob_h_t vobh, tbs_dbid_t type, size_t size, char *buffer) {
    return vob_barrier("vob_type_get_name", vobh, [&] { return map_obj_get_name(vobh, type, size, buffer); });
}

extern "C" tbs_status_t vob_type_get_occurs(vob_vob_h_t vobh, tbs_dbid_t type, int *occurs) {
    return vob_barrier("vob_type_get_occurs", vobh, [&] { return type_get_occurs(vobh, type, occurs); });
}

extern "C" tbs_status_t vob_type_get_mgr_name(vob_vob_h_t vobh, tbs_dbid_t type, size_t size, char *buffer) {
    return vob_barrier("vob_type_get_mgr_name", vobh, [&] { return type_get_mgr_name(vobh, type, size, buffer); });
}

// cursor is passed by address, so the called routine can replace the caller's cursor variable from
// one call to the next. max and count pass through untouched, as in the supertype and
// attribute-type walks below.
extern "C" tbs_status_t vob_type_next_objs(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                           tbs_dbid_t *objects, int *count) {
    return vob_barrier("vob_type_next_objs", vobh,
                       [&] { return type_next_objs(vobh, type, cursor, max, objects, count); });
}

extern "C" tbs_status_t vob_type_get_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *supertype) {
    return vob_barrier("vob_type_get_supertype", vobh, [&] { return type_get_supertype(vobh, type, supertype); });
}

extern "C" tbs_status_t vob_type_next_supertypes(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                                 tbs_dbid_t *supertypes, int *count) {
    return vob_barrier("vob_type_next_supertypes", vobh,
                       [&] { return type_next_supertypes(vobh, type, cursor, max, supertypes, count); });
}

extern "C" tbs_status_t vob_type_next_attr_types(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                                 tbs_dbid_t *attr_types, int *count) {
    return vob_barrier("vob_type_next_attr_types", vobh,
                       [&] { return type_next_attr_types(vobh, type, cursor, max, attr_types, count); });
}

// mtype, name and refuse_obsolete are not examined here; type_lookup receives them exactly as
// given, with refuse_obsolete left as a plain int flag.
extern "C" tbs_status_t vob_type_lookup(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int refuse_obsolete,
                                        tbs_dbid_t *type) {
    return vob_barrier("vob_type_lookup", vobh,
                       [&] { return type_lookup(vobh, mtype, name, refuse_obsolete, type); });
}

// carrier is a second output beside buffer; this wrapper neither fills nor checks it.
extern "C" tbs_status_t vob_type_find_mgr_name(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *carrier, size_t size,
                                               char *buffer) {
    return vob_barrier("vob_type_find_mgr_name", vobh,
                       [&] { return type_find_mgr_name(vobh, type, carrier, size, buffer); });
}

extern "C" tbs_status_t vob_type_get_master_kind(vob_vob_h_t vobh, tbs_dbid_t type, int *kind) {
    return vob_barrier("vob_type_get_master_kind", vobh, [&] { return type_get_master_kind(vobh, type, kind); });
}

extern "C" tbs_status_t vob_type_get_globalness(vob_vob_h_t vobh, tbs_dbid_t type, int *globalness) {
    return vob_barrier("vob_type_get_globalness", vobh, [&] { return type_get_globalness(vobh, type, globalness); });
}

// global_vobh and global_type are both outputs. The barrier is entered for vobh alone, not for the
// handle that ends up in global_vobh.
extern "C" tbs_status_t vob_type_find_gtype(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh,
                                            tbs_dbid_t *global_type) {
    return vob_barrier("vob_type_find_gtype", vobh,
                       [&] { return type_find_gtype(vobh, type, global_vobh, global_type); });
}
