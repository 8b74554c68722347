// A full load of a snapshot view of 10,000 files in 300 directories (sizes 1-64 KB, fixed
// seed; the first argument gives another number of files) from the view-server stand-in,
// beside a git checkout of the same tree into an empty work tree. Goal: at most 2 view-server
// calls per file, which the smoke run checks; the times, their ratio (goal: at most 1.5) and
// the files per second are printed. Each side runs kRounds times and its shortest time counts
// (the machine is shared: the shortest is the one least disturbed). The last line is the
// figure: the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "viewclilib/view_ws.h"
#include "viewclilib/view_ws_load.h"
#include "viewclilib/view_ws_xfer.h"
#include "ws_handle.h"
#include "ws_standin_test.h"

namespace {

unsigned long g_files = 10000;
unsigned long g_dirs = 300;  // 3 per 100 files
const tbs_uuid_t kVob{{0x5b, 0x0b, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
const tbs_uuid_t kReplica{{0x5b, 0x0c, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};

constexpr int kRounds = 3;
double g_load_seconds = 0;  // the shortest of the rounds
double g_git_seconds = 0;
double g_calls_per_file = 0;

// The stand-in, a view seeded with the tree, and the same tree in a git repository.
class Bench : public WsStandinTest {
public:
    void TestBody() override {}
    using WsStandinTest::home;
    void up() { SetUp(); }
    void down() { TearDown(); }

    // The tree's lines and its files under dir (for git).
    void seed(const std::string &git_dir) {
        std::mt19937 random(20261215);
        std::uniform_int_distribution<int> size(1024, 64 * 1024);
        const std::string r = text_of(kReplica);
        std::string table = "vob " + text_of(kVob) + " " + r + "\ndir " + r + " t\n";
        for (unsigned long d = 0; d < g_dirs; ++d) {
            table += "dir " + r + " t/d" + std::to_string(d) + "\n";
            std::filesystem::create_directories(git_dir + "/t/d" + std::to_string(d));
        }
        for (unsigned long f = 0; f < g_files; ++f) {
            const std::string path = "t/d" + std::to_string(f % g_dirs) + "/f" + std::to_string(f);
            const int bytes = size(random);
            table += "file " + r + " " + path + " " + std::to_string(bytes) + "\n";
            std::ofstream(git_dir + "/" + path, std::ios::binary) << std::string(static_cast<std::size_t>(bytes), 'x');
        }
        register_vob("\\vob", kVob, kReplica);
        view_ = register_view(0x5b, 1, "benchtag", table, "<no-gpath>");
    }

    // A fresh snapshot view with the load rule; its handle.
    ws_h_t *fresh_view(const std::string &name) {
        const std::string root = make_snapshot(view_, name);
        ws_h_t *handle = nullptr;
        if (ws_get_handle(root.c_str(), 0, &handle) != TBS_ST_OK) return nullptr;
        std::ofstream(home("bench.cs"), std::ios::binary) << "element * CHECKEDOUT\nelement * /main/LATEST\nload /vob/t\n";
        ws_set_load_preferences(handle, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 1);
        ws_set_spec_int(handle, home("bench.cs").c_str(), 1);
        ws_set_load_preferences(handle, WS_LOAD_PREF_SET_CSPEC_NO_UPDATE, 0);
        ws_set_load_preferences(handle, WS_LOAD_PREF_WSFILE_NFTP_XPORT, 1);
        // The stand-in reads its name-space table and writes the versions' data into its VOB
        // storage on first use: done here, before the timing, as a VOB's data exists before
        // any load.
        char **scopes = nullptr;
        unsigned int count = 0;
        if (ws_get_scopes(handle, &scopes, &count) == TBS_ST_OK) ws_free_scopes(handle, scopes, count);
        return handle;
    }

    unsigned long view_calls() {
        unsigned long total = 0;
        for (u_int procedure = 1; procedure < 140; ++procedure) {
            total += calls(procedure);
        }
        return total;
    }
    void reset() { control().reset_calls(); }

    tbs_uuid_t view_{};
};

Bench *g_bench = nullptr;
std::string g_git;
int g_round = 0;

int run(const std::string &command) { return std::system(command.c_str()); }

void BM_SnapshotLoad(benchmark::State &state) {
    for (auto _ : state) {
        ws_h_t *handle = g_bench->fresh_view("v" + std::to_string(++g_round));
        if (handle == nullptr) {
            state.SkipWithError("no snapshot view");
            return;
        }
        g_bench->reset();
        const auto start = std::chrono::steady_clock::now();
        const tbs_status_t status = ws_load_scopes(handle, nullptr, 0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        g_calls_per_file = static_cast<double>(g_bench->view_calls()) / static_cast<double>(g_files);
        ws_free_handle(&handle);
        state.SetIterationTime(took.count());
        if (g_load_seconds == 0 || took.count() < g_load_seconds) g_load_seconds = took.count();
        if (status != TBS_ST_OK) state.SkipWithError("load failed");
        if (g_calls_per_file > 2.0) state.SkipWithError("more than 2 view-server calls per file");
    }
    state.counters["files_per_s"] = static_cast<double>(g_files) / g_load_seconds;
    state.counters["calls_per_file"] = g_calls_per_file;
}
BENCHMARK(BM_SnapshotLoad)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_GitCheckout(benchmark::State &state) {
    for (auto _ : state) {
        const std::string tree = g_git + "-co" + std::to_string(++g_round);
        std::filesystem::create_directories(tree);
        const auto start = std::chrono::steady_clock::now();
        const int status = run("git --git-dir=" + g_git + "/.git --work-tree=" + tree + " checkout -q -f HEAD -- .");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        if (g_git_seconds == 0 || took.count() < g_git_seconds) g_git_seconds = took.count();
        if (status != 0) state.SkipWithError("git checkout failed");
    }
}
BENCHMARK(BM_GitCheckout)->UseManualTime()->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) g_files = std::strtoul(argv[1], nullptr, 10);
    g_dirs = std::max(1UL, g_files * 3 / 100);
    Bench bench;
    bench.up();
    g_bench = &bench;
    g_git = bench.home("git");
    std::filesystem::create_directories(g_git);
    bench.seed(g_git);
    if (run("cd " + g_git + " && git init -q && git add -A && git -c user.name=bench -c user.email=bench@localhost commit -q -m tree") != 0) {
        std::fprintf(stderr, "git repository not made\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench.down();
    std::printf("best of %d: load %.3f s, git checkout %.3f s, %.0f files/s, %.2f view-server calls per file\n",
                kRounds, g_load_seconds, g_git_seconds, static_cast<double>(g_files) / g_load_seconds,
                g_calls_per_file);
    std::printf("ratio %.2f\n", g_load_seconds / g_git_seconds);
    return g_calls_per_file > 2.0 ? 1 : 0;
}
