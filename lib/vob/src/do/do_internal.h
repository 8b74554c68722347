// What the derived-object modules share: their trace tag and source, and the derived-object
// meta types.
#ifndef VOBSTORLIB_DO_INTERNAL_H
#define VOBSTORLIB_DO_INTERNAL_H

#include "../read_frame.h"

namespace vob_do {

inline constexpr vob_read::Module kModule{"vob/do", "lib/vob/do"};

// Derived-object versions and the three derived-object kinds.
inline bool is_do(vob_mtype_t mtype) { return mtype == 6 || mtype == 9 || mtype == 22 || mtype == 26; }

}  // namespace vob_do

#endif
