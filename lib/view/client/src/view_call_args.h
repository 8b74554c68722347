// Arguments of the view-server calls as their requests and replies take them.
#ifndef VIEWCLILIB_VIEW_CALL_ARGS_H
#define VIEWCLILIB_VIEW_CALL_ARGS_H

#include <sys/types.h>

#include <climits>
#include <cstddef>

namespace view_args {

// A request's text field from a caller's string (null: "").
inline char *text(const char *value) { return const_cast<char *>(value != nullptr ? value : ""); }

// A caller's size as the wire's 32-bit count.
inline u_int size(size_t value) { return value > UINT_MAX ? UINT_MAX : static_cast<u_int>(value); }

// Points a reply's text at the caller's buffer, so that it decodes there within the buffer;
// false for a buffer that cannot hold even the empty text.
inline bool decode_into(char *buffer, size_t room, char *&field, u_int &field_size) {
    if (buffer == nullptr || room == 0) return false;
    field = buffer;
    field_size = size(room);
    return true;
}

}  // namespace view_args

#endif
