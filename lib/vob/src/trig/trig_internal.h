// What the trigger modules share: the trace tag and source path of their failures, the
// test hook of the variable table and the bits of the event mask.
#ifndef VOBSTORLIB_SRC_TRIG_TRIG_INTERNAL_H
#define VOBSTORLIB_SRC_TRIG_TRIG_INTERNAL_H

#include "../read_frame.h"

namespace trig_env {

constexpr vob_read::Module kModule{"trigger", "lib/vob/trig"};

// The call that installs an assignment in the environment (null restores putenv).
using Installer = int (*)(char *assignment);
void set_installer_for_test(Installer installer);

// Operations whose group bits depend on whether their object is a type object.
bool type_or_element_op(vob_op_t op);
bool is_type_object(vob_mtype_t mtype);
// ORs the bits of op into mask; false for an operation without trigger events (modpolicy and
// modrolemap have them from feature level 8).
bool add_op_bits(vob_op_t op, bool type_object, int feature_level, vob_opvec_t *mask);

}  // namespace trig_env

#endif
