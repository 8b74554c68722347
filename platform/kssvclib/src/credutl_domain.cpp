// The calling user's domain name.
#include "kssvclib/credutl.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "kssvclib/ks_home.h"

namespace {

// The part of this host's fully qualified name after its first label; "" when the name has
// none. Looked up once: name resolution may be slow and does not change under a process.
const std::string &dns_domain() {
    static std::once_flag once;
    static std::string domain;
    std::call_once(once, [] {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
            return;
        }
        std::string full(name);
        if (full.find('.') == std::string::npos) {
            struct addrinfo hints {};
            hints.ai_family = AF_UNSPEC;
            hints.ai_flags = AI_CANONNAME;
            struct addrinfo *found = nullptr;
            if (getaddrinfo(name, nullptr, &hints, &found) == 0 && found != nullptr) {
                if (found->ai_canonname != nullptr) {
                    full = found->ai_canonname;
                }
                freeaddrinfo(found);
            }
        }
        const size_t dot = full.find('.');
        if (dot != std::string::npos && dot + 1 < full.size()) {
            domain = full.substr(dot + 1);
        }
    });
    return domain;
}

thread_local std::string t_domain;

}  // namespace

extern "C" const char *credutl_get_domain(void) {
    char configured[256];
    if (ks_home_config_value("config/host", "domain", configured, sizeof configured) == 0 && configured[0] != '\0') {
        t_domain = configured;
    } else if (!dns_domain().empty()) {
        t_domain = dns_domain();
    } else {
        t_domain = "localdomain";
    }
    return t_domain.c_str();
}
