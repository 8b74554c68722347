/*
 * Gives the host name before its first dot, or "localhost" when gethostname fails or yields
 * nothing.
 */
#include "standin/local_host.h"

#include <unistd.h>

namespace standin {

std::string short_host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    const std::string text = name;
    return text.substr(0, text.find('.'));
}

}  // namespace standin
