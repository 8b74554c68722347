// Reads arbitrary bytes as a snapshot view's view.dat and opens the snapshot view on it,
// without its view; the handle is released.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kssvclib/imsg.h"
#include "viewclilib/view_ws.h"

namespace {

// A snapshot-view root of the fuzzer's own, made on first use and removed at exit (kept in a
// plain buffer, which outlives the exit handlers).
char root_directory[] = "/tmp/hv_ws_fuzz_XXXXXX";

const char *root() {
    static const bool made = [] {
        if (mkdtemp(root_directory) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(root_directory); });
        // Every input is read afresh: no root cache.
        setenv("HELVANE_WS_ROOT_CACHE_LIFETIME", "0", 1);
        imsg_redirect_output([](void *, const char *) {}, nullptr, [](void *, const char *) {}, nullptr);
        return true;
    }();
    (void)made;
    return root_directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string directory = root();
    std::ofstream(directory + "/view.dat", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    ws_h_t *handle = nullptr;
    if (ws_get_handle((directory + "/file").c_str(), 1, &handle) == TBS_ST_OK) ws_free_handle(&handle);
    return 0;
}
