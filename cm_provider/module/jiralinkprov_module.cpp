// The loadable module: the provider's code comes whole from jiralinkprov_core; exports.map
// keeps everything but the C interface local.
#include "jiralinkprov/jiralinkprov.h"
