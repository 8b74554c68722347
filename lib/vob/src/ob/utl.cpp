// The vocabulary: codes to words.
#include "vobstorlib/utl.h"

#include <cstdio>

namespace {

constexpr const char *kMtypeWords[] = {
    "**null meta type**", "versioned object base", "directory element", "directory version", "tree element",
    "file element", "derived object version", "symbolic link", "version", "derived object", "hyperlink", "branch",
    "pool", "element type", "branch type", "attribute type", "hyperlink type", "trigger type", "replica type",
    "view private object", "label type", "view private object", "derived object", "view private object", "replica",
    "view db object", "derived object", "activity type", "activity", "state type", "state", "role", "user",
    "baseline", "domain", "component", "folder", "project", "activity", "stream", "timeline", "baseline",
    "pfl legacy", "policy", "rolemap"};

}  // namespace

extern "C" const char *utl_mtype_to_str(vob_mtype_t mtype) {
    const long code = static_cast<long>(mtype);
    if (code >= 0 && code < static_cast<long>(sizeof kMtypeWords / sizeof kMtypeWords[0])) {
        return kMtypeWords[code];
    }
    thread_local char unknown[64];
    std::snprintf(unknown, sizeof unknown, "**unknown meta type (%ld)**", code);
    return unknown;
}
