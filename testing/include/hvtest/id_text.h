// Identifiers in text form, for test expectations that print what differs.
#ifndef HVTEST_ID_TEXT_H
#define HVTEST_ID_TEXT_H

#include <string>

#include "tbssvclib/tbs_ids.h"

namespace hvtest {

inline std::string text(const tbs_oid_t &oid) {
    char buffer[TBS_ID_STR_SIZE];
    return tbs_oid_to_str(&oid, buffer);
}

inline std::string text(const tbs_uuid_t &uuid) {
    char buffer[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, buffer);
}

}  // namespace hvtest

#endif
