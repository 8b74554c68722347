// Whether a stream was set up.
#include <rpc/rpc.h>

#include "kssvclib/ks_xdr.h"

extern "C" int ks_xdr_is_open(XDR *xdrs) { return xdrs != nullptr && xdrs->x_ops != nullptr ? 1 : 0; }
