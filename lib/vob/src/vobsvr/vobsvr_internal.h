// Test hooks of the VOB-server client.
#ifndef VOBSTORLIB_SRC_VOBSVR_VOBSVR_INTERNAL_H
#define VOBSTORLIB_SRC_VOBSVR_VOBSVR_INTERNAL_H

namespace vobsvr {

/* Shortens the contact time-out (5 s) and the wait for a busy lock (60 s) to the given
 * milliseconds; 0 restores each. */
void set_waits_for_tests(int contact_ms, int lock_wait_ms);
/* The time-out, in seconds, that the last procedure stub gave its call. */
int last_timeout_for_tests();

}  // namespace vobsvr

#endif
