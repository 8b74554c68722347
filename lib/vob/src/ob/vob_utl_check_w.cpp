// The series marks of the next triggered operation.
#include "vobstorlib/trig.h"
#include "vobstorlib/vob_utl_check.h"

extern "C" tbs_status_t vob_utl_set_series_next_op(int begin, int end) { return trig_set_series_next_op(begin, end); }

extern "C" tbs_status_t vob_utl_set_series_next_op_cached(int begin, int end, char *id_text) {
    return trig_set_series_next_op_cached(begin, end, id_text);
}
