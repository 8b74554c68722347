// Round trip of procedure 84 through dbwirelib's frame, and the same procedure called bare
// (ks_clnt_call with hand-written encoders of the same records) over the same connection,
// where the session lives. The frame's overhead is the difference of the two; the last line
// printed is the frame's time over the bare call's. Exits non-zero when a benchmark fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "standin/control.h"
#include "xdrlib/locd.h"

namespace {

constexpr const char *kHost = "hvhost1";

std::unique_ptr<standin::StandinProcess> g_standins;
db_db_h_t g_dbh = nullptr;
// The session's own connection: the server binds a session to the connection that opened it.
CLIENT *g_bare = nullptr;

// The records of procedure 84 as a hand-written client would keep them.
struct BareOver {
    long reserved;
    int index;
};
struct BareBack {
    int32_t status;
    bool_t present;
    u_int gen_num;
};

bool_t bare_over(XDR *xdrs, BareOver *over) { return ks_xdr_long(xdrs, &over->reserved) && xdr_int(xdrs, &over->index); }

bool_t bare_back(XDR *xdrs, BareBack *back) {
    return xdr_enum(xdrs, &back->status) && xdr_bool(xdrs, &back->present) &&
           (!back->present || xdr_u_int(xdrs, &back->gen_num));
}

void BM_FrameGetDbGenNum(benchmark::State &state) {
    vob_gen_num_t gen_num = 0;
    for (auto _ : state) {
        if (db_get_db_gen_num(g_dbh, &gen_num) != DB_OK) {
            state.SkipWithError("db_get_db_gen_num failed");
            break;
        }
        benchmark::DoNotOptimize(gen_num);
    }
}
BENCHMARK(BM_FrameGetDbGenNum);

void BM_BareGetDbGenNum(benchmark::State &state) {
    BareOver over{0, g_dbh->index};
    const struct timeval timeout = {3600, 0};
    for (auto _ : state) {
        BareBack back{};
        const int rpc = ks_clnt_call(g_bare, 84, reinterpret_cast<xdrproc_t>(bare_over), &over,
                                     reinterpret_cast<xdrproc_t>(bare_back), &back, timeout);
        if (rpc != KS_RPC_SUCCESS || back.status != DB_OK) {
            state.SkipWithError("bare call failed");
            break;
        }
        benchmark::DoNotOptimize(back.gen_num);
    }
}
BENCHMARK(BM_BareGetDbGenNum);

bool set_up() {
    standin::StandinOptions options;
    options.programs = {"db"};
    g_standins = std::make_unique<standin::StandinProcess>(options);
    g_standins->start();
    const std::string db_path = g_standins->home() + "/vob/db";
    if (db_create_db_schema(kHost, db_path.c_str(), 1, 80) != DB_OK ||
        db_open_db(kHost, db_path.c_str(), DB_INTENT_READ, 9, &g_dbh) != DB_OK) {
        return false;
    }
    g_bare = g_dbh->connection->client;
    // The connection warm before either side is measured.
    vob_gen_num_t gen_num = 0;
    BareOver over{0, g_dbh->index};
    for (int i = 0; i < 1000; ++i) {
        db_get_db_gen_num(g_dbh, &gen_num);
        BareBack back{};
        ks_clnt_call(g_bare, 84, reinterpret_cast<xdrproc_t>(bare_over), &over, reinterpret_cast<xdrproc_t>(bare_back),
                     &back, {3600, 0});
    }
    return true;
}

// The console report, keeping each benchmark's time per iteration and whether one failed.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) {
                failed = true;
            } else {
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> seconds;
    bool failed = false;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (!set_up()) {
        std::fprintf(stderr, "db_frame_bench: cannot reach the database stand-in\n");
        return 1;
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    db_close_db(g_dbh);
    g_standins.reset();
    const auto frame = reporter.seconds.find("BM_FrameGetDbGenNum");
    const auto bare = reporter.seconds.find("BM_BareGetDbGenNum");
    if (reporter.failed) {
        return 1;
    }
    if (frame != reporter.seconds.end() && bare != reporter.seconds.end() && bare->second > 0) {
        std::printf("frame over bare: %.2f\n", frame->second / bare->second);
    }
    return 0;
}
