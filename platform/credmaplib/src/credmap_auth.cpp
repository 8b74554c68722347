// Authenticators for calls made on nobody's behalf.
#include "credmaplib/credmap.h"

namespace {
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;
}  // namespace

extern "C" AUTH *credmap_authunix_create_nobody(void) {
    return ks_authunix_create(kNobodyUid, kNobodyGid, 0, nullptr);
}
