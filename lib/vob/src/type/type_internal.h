// Shared by the generic type reads.
#ifndef VOBSTORLIB_TYPE_INTERNAL_H
#define VOBSTORLIB_TYPE_INTERNAL_H

#include <initializer_list>

#include "../read_frame.h"

namespace type_read {

inline constexpr vob_read::Module kModule{"vob/type", "lib/vob/type"};
// The meta types of type objects.
inline constexpr std::initializer_list<vob_mtype_t> kTypeKinds = {
    VOB_MTYPE_ELEM_TYPE,      VOB_MTYPE_BRANCH_TYPE,  VOB_MTYPE_ATTR_TYPE,     VOB_MTYPE_HLINK_TYPE,
    VOB_MTYPE_TRIGGER_TYPE,   VOB_MTYPE_REPLICA_TYPE, VOB_MTYPE_LABEL_TYPE,    VOB_MTYPE_ACTIVITY_TYPE,
    VOB_MTYPE_STATE_TYPE,     VOB_MTYPE_POLICY,       VOB_MTYPE_ROLEMAP};

// Element, branch, attribute, hyperlink and label types may be local copies of global types.
inline bool has_global_definition(vob_mtype_t mtype) {
    return (mtype >= VOB_MTYPE_ELEM_TYPE && mtype <= VOB_MTYPE_HLINK_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE;
}

}  // namespace type_read

#endif
