/* View-server handles: the idle cache of shared connections. */
#ifndef VIEWCLILIB_VIEW_HANDLE_H
#define VIEWCLILIB_VIEW_HANDLE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Destroys the cached shared handles (those no view handle refers to) that have been idle
 * for more than 60 seconds, closing their connections. */
void view_free_cached_handles(void);

#ifdef __cplusplus
}
#endif

#endif
