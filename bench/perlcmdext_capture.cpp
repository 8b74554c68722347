// Capturing of command output by the Perl command extension: 1 MB and 10 MB written through
// the message layer in 100-byte pieces. The last line is the time per megabyte at 10 MB over
// the time per megabyte at 1 MB; linear capturing keeps it near 1 (at most 2). Exits non-zero
// when the output cannot be captured whole.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kssvclib/imsg.h"
#include "perlcmdext_capture.h"

namespace {

bool failed = false;

// Seconds per megabyte to capture megabytes of output; the best of a few runs.
double seconds_per_mb(int megabytes) {
    const std::string piece(99, 'x');
    const long pieces = static_cast<long>(megabytes) * 1000000 / 100;
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        perlcmdext_output_buffer buffer{};
        if (perlcmdext_buffer_init(&buffer) != 0) {
            std::fprintf(stderr, "out of memory\n");
            failed = true;
            return 0;
        }
        imsg_out_proc_t saved[IMSG_KIND_COUNT];
        void *saved_ctx = nullptr;
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved, &saved_ctx);
        imsg_redirect_output(perlcmdext_buffer_append, &buffer, nullptr, nullptr);
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < pieces; ++i) {
            imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%s\n", piece.c_str());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved, saved_ctx);
        if (buffer.length != static_cast<size_t>(pieces) * 100) {
            std::fprintf(stderr, "captured %zu of %ld bytes\n", buffer.length, pieces * 100);
            failed = true;
        }
        perlcmdext_buffer_free(&buffer);
        const double per_mb = seconds / megabytes;
        if (run == 0 || per_mb < best) {
            best = per_mb;
        }
    }
    return best;
}

}  // namespace

// The argument, when given, is the larger size in megabytes instead of 10 (the CTest smoke
// run takes 2).
int main(int argc, char **argv) {
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 10;
    if (megabytes < 2) {
        std::fprintf(stderr, "usage: perlcmdext_capture [megabytes, at least 2]\n");
        return 2;
    }
    const double small = seconds_per_mb(1);
    const double large = seconds_per_mb(megabytes);
    std::printf("1 MB: %.4f s/MB\n%d MB: %.4f s/MB\n", small, megabytes, large);
    std::printf("%.3f\n", small > 0 ? large / small : 0.0);
    return failed ? 1 : 0;
}
