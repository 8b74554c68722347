/* Frame counting, for the scheduler. */
#ifndef KSSVCLIB_PFM_INTERNAL_H
#define KSSVCLIB_PFM_INTERNAL_H

/* Threads other than the caller with an open frame (inside a library call). */
int pfm_other_threads_in_call(void);

#endif
