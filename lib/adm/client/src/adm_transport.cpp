// The transport opener, the call time-outs and the version line.
#include <cstdio>

#include "adm_call.h"
#include "admproplib/adm.h"
#include "adm_trace.h"

#ifndef ADMPROPLIB_VERSION
// Version text printed by admproplib_print_verid when the build defines none.
#define ADMPROPLIB_VERSION "0.0.0"
#endif

namespace {

CLIENT *open_client(const char *server, u_int program, u_int version) {
    // A zero program or version number selects the ADM server defaults.
    program = program == 0 ? ADM_SERVER_PROGRAM : program;
    version = version == 0 ? ADM_SERVER_VERSION : version;
    // TCP is tried first and UDP only if that fails; a client opened either way is recorded as the
    // last one opened.
    CLIENT *client = ks_clnt_create(server, program, version, "tcp");
    if (client == nullptr) {
        client = ks_clnt_create(server, program, version, "udp");
    }
    if (client != nullptr) {
        admx::set_last_opened(client);
    }
    return client;
}

}  // namespace

extern "C" {

CLIENT *admin_open_transport(const char *server, u_int program, u_int version) {
    admx::trace_entry("admin_open_transport");
    if (server == nullptr) {
        // Without a server name nothing is opened, and the message goes straight to stderr.
        std::fputs("admin_open_transport(): servername (nil)!\n", stderr);
        return nullptr;
    }
    CLIENT *client = open_client(server, program, version);
    if (client == nullptr) {
        ks_clnt_pcreateerror("ADMIN");
    }
    return client;
}

CLIENT *admin_open_transport_err(const char *server, u_int program, u_int version, char *error_text, size_t size,
                                 int *status) {
    admx::trace_entry("admin_open_transport");
    // Same as admin_open_transport but prints nothing: *status is 0 or -1 and the reason is
    // copied, truncated to size, into error_text.
    CLIENT *client = server != nullptr ? open_client(server, program, version) : nullptr;
    if (status != nullptr) {
        *status = client != nullptr ? 0 : -1;
    }
    if (client == nullptr && error_text != nullptr && size > 0) {
        std::snprintf(error_text, size, "%s",
                      server != nullptr ? ks_clnt_spcreateerror("ADMIN") : "ADMIN: servername (nil)");
    }
    return client;
}

void admin_destroy_client(CLIENT *client) {
    if (client == nullptr) {
        return;
    }
    // The last-opened record is cleared first so it never refers to a destroyed client;
    // authentication is destroyed before the client itself.
    if (admx::last_opened() == client) {
        admx::set_last_opened(nullptr);
    }
    ks_clnt_auth_destroy(client);
    ks_clnt_destroy(client);
}

void admin_set_timeout(CLIENT *client, struct timeval timeout) {
    // The time-out is kept for later calls even when client is null, and is also applied to client
    // when one is given.
    admx::set_call_timeout(timeout);
    if (client != nullptr) {
        ks_clnt_control(client, KS_CLSET_TIMEOUT, &timeout);
    }
}

void admin_set_retry_timeout(CLIENT *client, struct timeval timeout) {
    if (client != nullptr) {
        ks_clnt_control(client, KS_CLSET_RETRY_TIMEOUT, &timeout);
    }
}

void admproplib_print_verid(void) {
    // The library name is left-justified in 33 columns, followed by the version and the build
    // date.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "admproplib", ADMPROPLIB_VERSION, __DATE__);
}

}  // extern "C"
