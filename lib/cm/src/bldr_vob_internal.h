// The build-record writer's own helpers. Its messages and traces are formatted with the prefix
// of their kind and written to standard error, flushed after each.
#ifndef CM_BLDR_VOB_INTERNAL_H
#define CM_BLDR_VOB_INTERNAL_H

#include <cstdio>

#include "cm/bldr_vob.h"
#include "kssvclib/imsg_type.h"
#include "tbs_ids.h"
#include "tbs_status.h"

namespace bldr_vob {

inline constexpr char kTag[] = "bldr_vob";
inline constexpr size_t kMessageSize = 5115;

inline bool traced(int level) { return imsg_should_trace(kTag, level) != 0; }

template <typename... Args>
void say_in(const imsg_msg_table_t *catalog, int kind, int index, Args... args) {
    static char buffer[kMessageSize];  // the writer is not reentrant
    if (imsg_snprintf_type(kind, buffer, sizeof buffer, catalog, index, args...) < 0) return;
    std::fputs(buffer, stderr);
    std::fflush(stderr);
}

template <typename... Args>
void say(int kind, int index, Args... args) {
    say_in(_bldr_vob_cm_msg_table_adr(), kind, index, args...);
}

// The tag of the view from the registry (its first tag entry); 1008 for a null view or when
// the registry has no tag entry for it.
tbs_status_t view_tag(const tbs_uuid_t *view, size_t size, char *tag);

}  // namespace bldr_vob

#endif
