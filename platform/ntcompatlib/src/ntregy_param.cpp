/*
 * Reads numbered parameters from the "config/params" entries of the configuration home, using the
 * parameter's decimal number as the entry name. ntregy_get_param parses an entry as a 32-bit
 * integer. ntregy_get_vvfs_param returns the raw text of the two vvfs parameters, and
 * ntregy_get_default_param gives fixed fallbacks for those same two. ntregy_get_common_key copies
 * a constant key path.
 */
#include "ntcompatlib/ntregy_param.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "kssvclib/ks_home.h"

extern "C" int ntregy_get_param(int number, int size, void *value, int /*flags*/) {
    // Only a 4-byte value is ever written, so size must be exactly sizeof(int32_t). The flags
    // argument changes nothing.
    if (value == nullptr || size != static_cast<int>(sizeof(std::int32_t))) {
        return 1;
    }
    char text[64];
    if (ks_home_config_value("config/params", std::to_string(number).c_str(), text, sizeof text) != 0) {
        return 1;
    }
    std::int32_t read = 0;
    const char *end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, read);
    // The whole text must parse: "12x" stops early, "" leaves stop at text, and a number beyond
    // int32 fails with result_out_of_range. Value is untouched on every failure.
    if (error != std::errc() || stop != end || stop == text) {
        return 1;
    }
    std::memcpy(value, &read, sizeof read);
    return 0;
}

namespace {

bool is_vvfs_param(int number) { return number == NTREGY_VVFS_VIEWS_DRIVE || number == NTREGY_VVFS_SERVER_NAME; }

}  // namespace

extern "C" tbs_status_t ntregy_get_vvfs_param(int number, char *buffer, size_t size) {
    if (!is_vvfs_param(number) || buffer == nullptr || size == 0) return TBS_ST_INVALID_ARG;
    const int found = ks_home_config_value("config/params", std::to_string(number).c_str(), buffer, size);
    // A negative lookup result is reported as a buffer too small, zero as found, and anything
    // positive as absent.
    if (found < 0) return TBS_ST_NAME_TOO_LONG;
    return found == 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
}

extern "C" tbs_status_t ntregy_get_default_param(int number, char *buffer, size_t size) {
    if (!is_vvfs_param(number) || buffer == nullptr || size == 0) return TBS_ST_INVALID_ARG;
    // The ternary is enough because is_vvfs_param admits only these two numbers.
    const std::string value = number == NTREGY_VVFS_VIEWS_DRIVE ? "M:" : "view";
    // Using >= keeps room for the terminator, so "M:" needs a size of at least 3.
    if (value.size() >= size) return TBS_ST_NAME_TOO_LONG;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return TBS_ST_OK;
}

extern "C" tbs_status_t ntregy_get_common_key(char *buffer, size_t size) {
    static constexpr char kKey[] = "Software\\Ostrel\\Helvane";
    if (buffer == nullptr || size == 0) return TBS_ST_INVALID_ARG;
    // sizeof kKey counts the terminating NUL, so size must be the string length plus one or more.
    if (sizeof kKey > size) return TBS_ST_NAME_TOO_LONG;
    std::memcpy(buffer, kKey, sizeof kKey);
    return TBS_ST_OK;
}
