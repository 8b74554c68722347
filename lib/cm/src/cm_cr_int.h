// Inner calls of the config-record fetch, for the library's tests.
#ifndef CM_CM_CR_INT_H
#define CM_CM_CR_INT_H

// Forgets the down-view cache; the next fetch creates it anew, reading HVANE_DNVW_RETRY again.
void cm_cr_forget_down_views();

#endif
