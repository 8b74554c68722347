// Reads arbitrary bytes as a file from another site: input that begins with "#" as a shipping
// order, anything else as a health file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fkinfo/fkinfo_health.h"
#include "fkinfo/fkinfo_shp_order.h"
#include "kssvclib/imsg.h"

namespace {

void discard(void *, const char *) {}

// Messages about the input are expected; keep them off the fuzzer's output.
void silence() {
    static bool done = false;
    if (done) return;
    done = true;
    imsg_out_proc_t procs[IMSG_KIND_COUNT];
    for (auto &proc : procs) proc = &discard;
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    silence();
    // fmemopen refuses an empty buffer; an empty file reads the same.
    static const uint8_t empty = 0;
    FILE *file = fmemopen(const_cast<uint8_t *>(size > 0 ? data : &empty), size > 0 ? size : 1, "rb");
    if (file == nullptr) {
        return 0;
    }
    if (size == 0) {
        std::fgetc(file);
    }
    if (size > 0 && data[0] == '#') {
        fkinfo_shp_order_t *order = nullptr;
        fkinfo_shp_read_order(file, "fuzz", &order);
        fkinfo_shp_destroy_order(&order);
    } else {
        fkinfo_family_sync_status_t sync{};
        fkinfo_family_epoch_status_t epoch{};
        fkinfo_read_health_file(&sync, &epoch, file, 0);
        fkinfo_free_family_sync_status_from_file(&sync);
        fkinfo_free_family_epoch_status_from_file(&epoch);
    }
    std::fclose(file);
    return 0;
}
