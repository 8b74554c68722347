/* The library lock, as the scheduler takes it. */
#ifndef KSSVCLIB_HVTHREAD_INTERNAL_H
#define KSSVCLIB_HVTHREAD_INTERNAL_H

/* Takes the library lock when free or already held by the caller; non-zero on success. */
int hvthread_try_enter_critical_section(void);

#endif
