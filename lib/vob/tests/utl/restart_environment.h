// The restart variables of long reads set (or unset) for a scope, the settings read again on
// the way in and out, so that no test leaves them set.
#ifndef VOBSTORLIB_TESTS_OB_RESTART_ENVIRONMENT_H
#define VOBSTORLIB_TESTS_OB_RESTART_ENVIRONMENT_H

#include <cstdlib>
#include <optional>
#include <string>

#include "utl/utl_d_internal.h"

namespace vobtest {

class RestartEnvironment {
public:
    RestartEnvironment(std::optional<std::string> quantum, std::optional<std::string> divisor) {
        set("HELVANE_VOB_TRANS_QUANTUM", quantum);
        set("HELVANE_VOB_STATIC_DIVISOR", divisor);
        utl_d_internal::reread_settings_for_tests();
    }
    ~RestartEnvironment() {
        unsetenv("HELVANE_VOB_TRANS_QUANTUM");
        unsetenv("HELVANE_VOB_STATIC_DIVISOR");
        utl_d_internal::reread_settings_for_tests();
    }
    RestartEnvironment(const RestartEnvironment &) = delete;
    RestartEnvironment &operator=(const RestartEnvironment &) = delete;

private:
    static void set(const char *name, const std::optional<std::string> &value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
};

}  // namespace vobtest

#endif
