// Public forms of the attribute-value calls.
#include "vobstorlib/val.h"

extern "C" {

// Forwards to val_vtype_to_str and returns its pointer; like every call in this block, it has no
// call wrapper.
char *vob_val_vtype_to_str(vob_vtype_t vtype, size_t size, char *buffer) { return val_vtype_to_str(vtype, size, buffer); }

// area selects the storage in which val_value_to_str allocates text.
tbs_status_t vob_val_value_to_str(const vob_value_t *value, int quote, stg_area_t area, char **text) {
    return val_value_to_str(value, quote, area, text);
}

tbs_status_t vob_val_str_to_value(vob_vtype_t vtype, const char *text, stg_area_t area, vob_value_t *value) {
    return val_str_to_value(vtype, text, area, value);
}

// Frees the value's storage through val_free_value and returns its status.
tbs_status_t vob_val_free_value(vob_value_t *value) { return val_free_value(value); }

tbs_status_t vob_val_eq_value(const vob_value_t *a, const vob_value_t *b, int *equal) { return val_eq_value(a, b, equal); }

tbs_status_t vob_val_cmp_value(const vob_value_t *a, const vob_value_t *b, int *order) { return val_cmp_value(a, b, order); }

tbs_status_t vob_val_range_to_str(const vob_value_t *low, int low_strict, const vob_value_t *high, int high_strict,
                                  size_t size, char *buffer) {
    return val_range_to_str(low, low_strict, high, high_strict, size, buffer);
}

}  // extern "C"
