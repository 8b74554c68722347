#include "kssvclib/verid_line.h"

#include "kssvclib/imsg.h"

namespace {
constexpr const char *kProductVersion = "0.1.0";
}  // namespace

extern "C" void ks_print_verid_line(const char *name, const char *version, const char *build_date) {
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", KS_VERID_NAME_WIDTH, name != nullptr ? name : "",
               version != nullptr ? version : kProductVersion, build_date != nullptr ? build_date : "");
}
