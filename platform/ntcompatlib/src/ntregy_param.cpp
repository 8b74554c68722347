#include "ntcompatlib/ntregy_param.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "kssvclib/ks_home.h"

extern "C" int ntregy_get_param(int number, int size, void *value, int /*flags*/) {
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
    if (error != std::errc() || stop != end || stop == text) {
        return 1;
    }
    std::memcpy(value, &read, sizeof read);
    return 0;
}
