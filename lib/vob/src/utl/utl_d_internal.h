// Test hooks of the VOB-level utilities.
#ifndef VOBSTORLIB_UTL_D_INTERNAL_H
#define VOBSTORLIB_UTL_D_INTERNAL_H

namespace utl_d_internal {

// Forgets the restart settings read from the environment: the next setup reads them again.
void reread_settings_for_tests();

}  // namespace utl_d_internal

#endif
