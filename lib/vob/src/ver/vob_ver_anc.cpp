// Public calls of the common-ancestor search.
#include "vobstorlib/vob_ver_anc.h"

#include "../vob_call.h"
#include "vobstorlib/ver_anc.h"

// versions and count pass through as given, with quiet as an int flag; the common ancestor found
// is written through ancestor.
extern "C" tbs_status_t vob_ver_find_anc_ver(vob_vob_h_t vobh, const tbs_dbid_t *versions, int count, int quiet,
                                             tbs_dbid_t *ancestor) {
    return vob_barrier("vob_ver_find_anc_ver", vobh,
                       [&] { return ver_find_anc_ver(vobh, versions, count, quiet, ancestor); });
}

// x and y reach ver_is_anc_ver in the order given; the answer comes back in the int is_anc.
extern "C" tbs_status_t vob_ver_is_anc_ver(vob_vob_h_t vobh, tbs_dbid_t x, tbs_dbid_t y, int *is_anc) {
    return vob_barrier("vob_ver_is_anc_ver", vobh, [&] { return ver_is_anc_ver(vobh, x, y, is_anc); });
}

// Same arguments, answered by ver_is_anc_ver_chase.
extern "C" tbs_status_t vob_ver_is_anc_ver_chase(vob_vob_h_t vobh, tbs_dbid_t x, tbs_dbid_t y, int *is_anc) {
    return vob_barrier("vob_ver_is_anc_ver_chase", vobh, [&] { return ver_is_anc_ver_chase(vobh, x, y, is_anc); });
}
