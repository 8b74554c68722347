/*
 * Prints one version line for a component: the name padded to KS_VERID_NAME_WIDTH, the version, an
 * optional quoted build label, and the build date in parentheses.
 */
#include "kssvclib/verid_line.h"

#include "kssvclib/imsg.h"

namespace {
constexpr const char *kProductVersion = "0.1.0";
}  // namespace

extern "C" void ks_print_verid_line(const char *name, const char *version, const char *build_date) {
    // A null name or date prints as empty, and a null version prints the product version.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", KS_VERID_NAME_WIDTH, name != nullptr ? name : "",
               version != nullptr ? version : kProductVersion, build_date != nullptr ? build_date : "");
}

extern "C" void ks_print_verid_label_line(const char *name, const char *version, const char *build_label,
                                          const char *build_date) {
    // A missing or empty label uses the plain line, so no empty quotes are printed.
    if (build_label == nullptr || build_label[0] == '\0') {
        ks_print_verid_line(name, version, build_date);
        return;
    }
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s \"%s\" (%s)\n", KS_VERID_NAME_WIDTH, name != nullptr ? name : "",
               version != nullptr ? version : kProductVersion, build_label, build_date != nullptr ? build_date : "");
}
