// What the trigger modules share: the trace tag and source path of their failures, and the
// test hook of the variable table.
#ifndef VOBSTORLIB_SRC_TRIG_TRIG_INTERNAL_H
#define VOBSTORLIB_SRC_TRIG_TRIG_INTERNAL_H

#include "../read_frame.h"

namespace trig_env {

constexpr vob_read::Module kModule{"trigger", "lib/vob/trig"};

// The call that installs an assignment in the environment (null restores putenv).
using Installer = int (*)(char *assignment);
void set_installer_for_test(Installer installer);

}  // namespace trig_env

#endif
