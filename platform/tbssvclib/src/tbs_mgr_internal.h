// Shared by the type-manager calls.
#ifndef TBSSVCLIB_TBS_MGR_INTERNAL_H
#define TBSSVCLIB_TBS_MGR_INTERNAL_H

#include <string_view>

namespace tbs_mgr {

// A name that stays one component below mgrs/: manager and operation names come from
// element types stored in VOBs.
inline bool is_component(const char *name) {
    if (name == nullptr) {
        return false;
    }
    const std::string_view text = name;
    return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace tbs_mgr

#endif
