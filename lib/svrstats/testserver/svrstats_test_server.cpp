// svrstats_test_server: a server program hosting the statistics service for the tests, with
// getters that answer fixed data. It takes the stand-in host program's command line, so the
// stand-in fixture can run it:
//
//   svrstats_test_server [--host NAME]... [--program CONFIG] [--set KEY=VALUE]... [--ready-fd FD]
//
// CONFIG  full        every getter
//         bare        no database-statistics and no debug getter
//         rendezvous  get-statistics answers once two calls are in it at the same time
//                     (or 30 s passed), with the most calls seen in it at once
// --host  registers the service with the location broker under that name (repeatable)
//
// Serves the stand-ins' control program (null and stop) on the same port, and stops on its
// stop call, SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "srvstatslib/svrstats.h"
#include "standin/protocol.h"

namespace {

template <class T>
T *make_array(stg_area_t area, u_int count) {
    // The memory comes from the area and is not initialised, so every caller sets each field it
    // returns.
    return static_cast<T *>(stg_alloc(area, sizeof(T) * count));
}

char *text(stg_area_t area, const char *value) { return stg_area_strdup(area, value); }

tbs_status_t get_stats(stg_area_t area, u_int *count, u_int **elements) {
    // The last counter is the largest u_int, so a client sees the top of the range.
    static constexpr u_int kCounters[] = {7, 11, 13, 0xFFFFFFFFu};
    *count = 4;
    *elements = make_array<u_int>(area, *count);
    if (*elements == nullptr) return TBS_ST_NO_MEMORY;
    std::copy(std::begin(kCounters), std::end(kCounters), *elements);
    return TBS_ST_OK;
}

tbs_status_t get_db_stats(stg_area_t area, u_int *count, svrstats_db_stats_t **elements) {
    *count = 1;
    *elements = make_array<svrstats_db_stats_t>(area, 1);
    if (*elements == nullptr) return TBS_ST_NO_MEMORY;
    svrstats_db_stats_t &entry = (*elements)[0];
    // The entry is zeroed first because the accumulators add to what is already there.
    entry = {};
    entry.text_1 = text(area, "vobdb");
    entry.text_2 = text(area, "/vobstore/a.vbs");
    entry.value = 5;
    // These samples give the same integer totals as the XDR test's golden entry: count 3, sum of
    // squares 115, sum 17, minimum 3, maximum 9.
    for (int sample : {5, 3, 9}) num_stats_accumulate_i(sample, &entry.int_stats);
    num_stats_accumulate_d(1.5, &entry.double_stats_1);
    num_stats_accumulate_d(2.5, &entry.double_stats_2);
    // Set i gets one sample of value i, so each record of the set is distinct.
    for (int i = 0; i < SVRSTATS_DB_STATS_SETS; ++i) num_stats_accumulate_d(i, &entry.double_stats_set[i]);
    return TBS_ST_OK;
}

tbs_status_t get_clients(stg_area_t area, u_int *count, svrstats_client_t **elements) {
    *count = 1;
    *elements = make_array<svrstats_client_t>(area, 1);
    if (*elements == nullptr) return TBS_ST_NO_MEMORY;
    svrstats_client_t &client = (*elements)[0];
    client = {};
    client.client_id.bytes[0] = 0xAB;
    client.client_id.bytes[15] = 0xCD;
    client.text = text(area, "client-host");
    client.address_1.in.sin_family = AF_INET;
    client.address_1.in.sin_port = htons(1234);
    client.address_1.in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    client.address_2.in6.sin6_family = AF_INET6;
    client.address_2.in6.sin6_port = htons(5678);
    client.address_2.in6.sin6_addr = in6addr_loopback;
    client.value = -3;
    return TBS_ST_OK;
}

tbs_status_t get_db_debug(stg_area_t area, u_int *count, svrstats_db_debug_t **elements) {
    *count = 2;
    *elements = make_array<svrstats_db_debug_t>(area, 2);
    if (*elements == nullptr) return TBS_ST_NO_MEMORY;
    (*elements)[0] = {text(area, "lock"), text(area, "held")};
    (*elements)[1] = {text(area, "cache"), text(area, "")};
    return TBS_ST_OK;
}

// The rendezvous state, shared by all serving threads and read or changed only under g_mutex.
std::mutex g_mutex;
std::condition_variable g_changed;
int g_inside = 0;
int g_most_inside = 0;

// Each call counts itself in and wakes the others, then waits until two calls have been inside at
// once or 30 s pass. g_most_inside never goes down. When the second of two calls enters, both
// calls return 2, and calls made after that return at once.
tbs_status_t get_stats_together(stg_area_t area, u_int *count, u_int **elements) {
    std::unique_lock lock(g_mutex);
    ++g_inside;
    g_most_inside = std::max(g_most_inside, g_inside);
    g_changed.notify_all();
    g_changed.wait_for(lock, std::chrono::seconds(30), [] { return g_most_inside >= 2; });
    --g_inside;
    *count = 1;
    *elements = make_array<u_int>(area, 1);
    if (*elements == nullptr) return TBS_ST_NO_MEMORY;
    (*elements)[0] = static_cast<u_int>(g_most_inside);
    return TBS_ST_OK;
}

// In both tables get_clients fills the third and sixth slots and the fifth slot stays empty.
const svrstats_callbacks_t kFull = {
    SVRSTATS_CALLBACKS_VERSION, get_stats, get_db_stats, get_clients, nullptr, get_clients, get_db_debug};
// Without these two getters the service answers TBS_ST_NOT_FOUND for database statistics and debug
// entries.
const svrstats_callbacks_t kBare = {
    SVRSTATS_CALLBACKS_VERSION, get_stats, nullptr, get_clients, nullptr, get_clients, nullptr};
const svrstats_callbacks_t kRendezvous = {
    SVRSTATS_CALLBACKS_VERSION, get_stats_together, nullptr, nullptr, nullptr, nullptr, nullptr};

// The control program: null, and stop (answered before the process is asked to stop).
void control(ks_svc_req_t *request, ks_svc_xprt_t *xprt) {
    if (request->rq_proc == standin::CONTROL_NULL) {
        ks_svc_sendreply(xprt, nullptr, nullptr);
    } else if (request->rq_proc == standin::CONTROL_STOP) {
        int status = TBS_ST_OK;
        // The status is sent before SIGUSR1 is raised, so the caller gets its answer. The signal
        // is blocked here and is taken by sigwait in main.
        ks_svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_int), &status);
        kill(getpid(), SIGUSR1);
    } else {
        ks_svcerr_noproc(xprt);
    }
}

// Every error exits with status 2 after one line on stderr.
int usage(const char *message) {
    std::fprintf(stderr, "svrstats_test_server: %s\n", message);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> hosts;
    std::string config = "full";
    int ready_fd = STDOUT_FILENO;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Every option takes a value, so a trailing option without one is an error.
        if (i + 1 >= argc) return usage(("missing value after " + option).c_str());
        const std::string value = argv[++i];
        if (option == "--host") {
            hosts.push_back(value);
        } else if (option == "--program") {
            config = value;
        } else if (option == "--ready-fd") {
            // atoi gives 0 for a value that is not a number.
            ready_fd = std::atoi(value.c_str());
        } else if (option != "--set") {
            return usage(("unknown option " + option).c_str());
        }
    }
    const svrstats_callbacks_t *callbacks = config == "full"   ? &kFull
                                            : config == "bare" ? &kBare
                                            : config == "rendezvous" ? &kRendezvous
                                                                     : nullptr;
    if (callbacks == nullptr) return usage(("unknown configuration " + config).c_str());

    // Every thread made from here on leaves these signals to sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int signal_number : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&stop_signals, signal_number);
    // Threads copy the signal mask of the thread that creates them, so blocking must come before
    // the server and its threads are made. Otherwise a serving thread could take SIGTERM's default
    // action instead of main's sigwait.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    ks_svc_server_t *server = ks_svc_tcp_create(nullptr, 0);
    if (server == nullptr) return usage("cannot listen on loopback");
    // The statistics table and the control program are registered on the same server before it
    // starts, so both answer on one port.
    if (svrstats_init_transp(server, callbacks) != TBS_ST_OK ||
        !ks_svc_register(server, standin::CONTROL_PROGRAM, standin::CONTROL_VERSION, control, nullptr) ||
        !ks_svc_start(server)) {
        ks_svc_destroy(server);
        return usage("cannot serve");
    }
    locd_sockvec_t sockvec{};
    sockvec.count = 1;
    // The only address registered is the server's own listening address.
    ks_svc_address(server, &sockvec.addrs[0]);
    for (const std::string &host : hosts) {
        if (svrstats_register_sockvec(&sockvec, nullptr, nullptr, host.c_str()) != TBS_ST_OK) {
            ks_svc_destroy(server);
            return usage(("cannot register under " + host).c_str());
        }
    }
    // The ready line is written only after every registration, so a reader of it can connect and
    // look the service up at once.
    const std::string ready = "ready port=" + std::to_string(ks_svc_port(server)) + "\n";
    // A short write counts as failure, since a reader would otherwise wait for a line that never
    // completes.
    if (write(ready_fd, ready.data(), ready.size()) != static_cast<ssize_t>(ready.size())) {
        ks_svc_destroy(server);
        return usage("cannot write the ready line");
    }

    int received = 0;
    sigwait(&stop_signals, &received);
    // Registrations made under this process id are dropped before the server goes away.
    locd_unregister_pid(static_cast<int>(getpid()));
    ks_svc_destroy(server);
    return 0;
}
