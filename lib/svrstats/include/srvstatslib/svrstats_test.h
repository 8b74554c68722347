/* Test hooks of the statistics service. */
#ifndef SRVSTATSLIB_SVRSTATS_TEST_H
#define SRVSTATSLIB_SVRSTATS_TEST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Asked before the library makes a thread's record (what = "record") or storage area
 * ("area"); non-zero makes that allocation fail. Null removes the hook. */
typedef int (*svrstats_fail_hook_t)(const char *what);
void svrstats_test_set_fail_hook(svrstats_fail_hook_t hook);
/* Storage areas made for serving threads since the process started. */
unsigned long svrstats_test_area_creations(void);

#ifdef __cplusplus
}
#endif

#endif
