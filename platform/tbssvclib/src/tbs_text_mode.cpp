/*
 * Converts text modes to and from their names, using each name's index in kModeNames as the mode
 * value. So 0 is transparent and 3 is strip_cr.
 */
#include <cstring>

#include "tbssvclib/tbs_names.h"

namespace {

constexpr const char *kModeNames[] = {"transparent", "msdos", "cr", "strip_cr"};
// The count is derived from the array, so adding a name extends both conversions.
constexpr tbs_text_mode_t kModeCount = sizeof kModeNames / sizeof kModeNames[0];

}  // namespace

extern "C" const char *tbs_text_mode_to_str(tbs_text_mode_t mode) {
    // An out-of-range mode gives null rather than a name.
    return mode < kModeCount ? kModeNames[mode] : nullptr;
}

extern "C" tbs_status_t tbs_str_to_text_mode(const char *text, tbs_text_mode_t *out) {
    if (text == nullptr || out == nullptr) return TBS_ST_INVALID_ARG;
    for (tbs_text_mode_t mode = 0; mode < kModeCount; ++mode) {
        // Matching is exact and case-sensitive. An unknown name returns TBS_ST_INVALID_ARG and
        // leaves out unchanged.
        if (std::strcmp(text, kModeNames[mode]) == 0) {
            *out = mode;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_INVALID_ARG;
}
