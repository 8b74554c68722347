// The snapshot-view handle record behind ws_h_t.
#ifndef VIEWCLILIB_SRC_WS_HANDLE_H
#define VIEWCLILIB_SRC_WS_HANDLE_H

#include "viewclilib/view_ws.h"

struct ws_handle {
    char root_pname[1024];  // absolute, without a separator at its end
};

#endif
