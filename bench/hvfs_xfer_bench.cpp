// File transfers through the file-server stand-in over loopback: a store and a retrieve of
// 1 MiB and 100 MiB (the smoke run: 1 MiB only) with a shared server (1460 bytes per socket
// operation) and an unshared one at 32768 and 262144 bytes. Prints MB/s and the client's
// socket operations per MB (a goal: none moves more than its buffer size), and in a full run
// an unshared server at 32768 must move data at least 3 times as fast as a shared one. The
// last line is the number of goals missed, and the exit status is non-zero when one is.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fsrvclilib/hvfs.h"
#include "kssvclib/imsg.h"
#include "standin/control.h"
#include "tbssvclib/tbs_ids.h"

#include "bench_vob.h"

namespace hvfs_internal {
void reload_settings_for_tests();
}

namespace {

using benchvob::at_least;
using benchvob::missed;

constexpr std::size_t kMiB = 1 << 20;

struct Setting {
    const char *name;
    bool unshared;
    int buffer_size;
};

const Setting kSettings[] = {{"shared 1460", false, 1460},
                             {"unshared 32768", true, 32768},
                             {"unshared 262144", true, 262144}};

/* Counts the trace lines of one socket operation of the data. */
unsigned long operations = 0;
void count_operation(void *, const char *line) {
    if (std::strstr(line, "data (") != nullptr) ++operations;
}

class Bench {
public:
    Bench() {
        standin::StandinOptions options;
        options.programs = {"hvfs", "hvfs_unshared"};
        options.personality = {{"hvfs.bufsize", "262144"}};
        standins_ = std::make_unique<standin::StandinProcess>(options);
        standins_->start();
        storage_ = standins_->home() + "/stg.vbs";
        std::filesystem::create_directories(storage_ + "/s");
        std::filesystem::create_directories(standins_->home() + "/config");
        std::ofstream(standins_->home() + "/config/params") << "43=1\n";
        tbs_uuid_gen(&replica_);
        standins_->control().register_server(HVFS_PROGRAM_SHARED, replica_, storage_, "hvfs_server");
        standins_->control().register_server(HVFS_PROGRAM_UNSHARED, replica_, storage_, "hvfs_server");
    }

    /* MB/s of a store and a retrieve of size bytes (0 on failure); with count, the client's
     * socket operations per MB of both into *per_mb. */
    double run(const Setting &setting, std::size_t size, double *per_mb) {
        setenv("HELVANE_HVFS_XFER_BUFSIZE", std::to_string(setting.buffer_size).c_str(), 1);
        hvfs_internal::reload_settings_for_tests();
        const std::string out = standins_->home() + "/out";
        const std::string in = standins_->home() + "/in";
        {
            std::ofstream file(out, std::ios::binary);
            const std::string block(kMiB, 'x');
            for (std::size_t done = 0; done < size; done += kMiB) file << block;
        }
        std::ofstream(storage_ + "/s/c", std::ios::binary).close();
        tbs_fstat_db_t fstat{};
        if (tbs_get_fstat_db(out.c_str(), 0, &fstat, nullptr) != 0) return 0;
        hvfs_h_t *handle = nullptr;
        if (hvfs_get_handle_flags("hvhost1", &replica_, storage_.c_str(), setting.unshared ? HVFS_FLAG_UNSHARED : 0, 0,
                                  &handle) != TBS_ST_OK) {
            return 0;
        }
        imsg_out_proc_t saved[IMSG_KIND_COUNT] = {};
        void *saved_context = nullptr;
        if (per_mb != nullptr) {
            imsg_get_redirect_procs(IMSG_KIND_COUNT, saved, &saved_context);
            imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
            procs[IMSG_TRACE] = count_operation;
            imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
            imsg_set_trace("hvfs/sockutl", 6);
            operations = 0;
        }
        const auto start = std::chrono::steady_clock::now();
        tbs_fstat_db_t got{};
        const bool ok = hvfs_store_file(handle, out.c_str(), "s/c", &fstat) == TBS_ST_OK &&
                        hvfs_retrieve_file(handle, "s/c", in.c_str(), &got) == TBS_ST_OK && got.size == size;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (per_mb != nullptr) {
            imsg_set_trace("hvfs/sockutl", 0);
            imsg_set_redirect_procs(IMSG_KIND_COUNT, saved, saved_context);
            *per_mb = static_cast<double>(operations) / 2 / (static_cast<double>(size) / kMiB);
        }
        hvfs_free_handle(handle);
        return ok && seconds > 0 ? 2.0 * static_cast<double>(size) / kMiB / seconds : 0;
    }

    void stop() { standins_->stop(); }

private:
    std::unique_ptr<standin::StandinProcess> standins_;
    std::string storage_;
    tbs_uuid_t replica_{};
};

}  // namespace

int main(int argc, char **) {
    const bool smoke = argc > 1;
    Bench bench;
    double shared_rate = 0;
    double unshared_rate = 0;
    for (const Setting &setting : kSettings) {
        // Socket operations per MB: no operation moves more than the buffer size (partial
        // sends and receives add some, as the system's buffers allow).
        double per_mb = 0;
        if (bench.run(setting, kMiB, &per_mb) == 0) {
            std::printf("%s: 1 MiB transfer failed\n", setting.name);
            ++missed;
            continue;
        }
        const unsigned long wanted = (kMiB + setting.buffer_size - 1) / setting.buffer_size;
        char what[96];
        std::snprintf(what, sizeof what, "socket operations per MB, %s", setting.name);
        at_least(what, static_cast<unsigned long>(per_mb + 0.5), wanted);
        for (const std::size_t size : {kMiB, 100 * kMiB}) {
            if (smoke && size > kMiB) break;
            const double rate = bench.run(setting, size, nullptr);
            std::printf("%-72s %8.1f MB/s\n",
                        (std::string(setting.name) + ", " + std::to_string(size / kMiB) + " MiB").c_str(), rate);
            if (rate == 0) ++missed;
            if (size == (smoke ? kMiB : 100 * kMiB)) {
                if (setting.buffer_size == 1460) shared_rate = rate;
                if (setting.unshared && setting.buffer_size == 32768) unshared_rate = rate;
            }
        }
    }
    const double ratio = shared_rate > 0 ? unshared_rate / shared_rate : 0;
    std::printf("%-72s %8.2f (goal at least 3%s)\n", "unshared 32768 over shared 1460", ratio,
                smoke ? ", judged in full runs" : "");
    if (!smoke && ratio < 3) ++missed;
    bench.stop();
    std::printf("%d\n", missed);
    return missed == 0 ? 0 : 1;
}
