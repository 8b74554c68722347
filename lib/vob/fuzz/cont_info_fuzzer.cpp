// Feeds arbitrary bytes, as a type manager's "get_cont_info" output file, to the reader of
// container information: a record is either filled with at least one version or refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "tsop/tsop_internal.h"

namespace {

void discard(void *, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    imsg_redirect_output(discard, nullptr, discard, nullptr);
    std::FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (file == nullptr) return 0;
    tsop_cont_info_t record{};
    record.area = stg_create_area(512);
    record.vers = static_cast<tsop_ver_info_t **>(grow_array_create(record.area, sizeof(void *), 200));
    record.branches = static_cast<tsop_branch_info_t **>(grow_array_create(record.area, sizeof(void *), 100));
    const tbs_status_t status = tsop_read_cont_info(file, "fuzz", &record);
    std::fclose(file);
    if (status == TBS_ST_OK && record.ver_count == 0) __builtin_trap();
    if (status != TBS_ST_OK && status != TBS_ST_FAILED && status != TBS_ST_NO_MEMORY) __builtin_trap();
    for (uint32_t index = 0; index < record.ver_count; ++index) {
        if (record.vers[index]->reserved != 0 || (record.vers[index]->state != 0 && record.vers[index]->state != 2)) {
            __builtin_trap();
        }
    }
    stg_delete_area(record.area);
    return 0;
}
