// Feeds arbitrary bytes, as a DDIFF file a directory type manager wrote, to its reader: a file
// is either read whole, every field within its bounds, or refused with no entry handed back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"
#include "utl/vob_utl_ddiff.h"

namespace {

void discard(void *, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    imsg_redirect_output(discard, nullptr, discard, nullptr);
    std::FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (file == nullptr) return 0;
    std::string directory;
    std::vector<vob_ddiff::Entry> entries;
    const tbs_status_t status = vob_ddiff::read(file, "fuzz", &directory, &entries);
    std::fclose(file);
    if (status != TBS_ST_OK && (status != TBS_ST_FAILED || !entries.empty())) __builtin_trap();
    if (directory.size() > vob_ddiff::kMaxCoded) __builtin_trap();
    for (const vob_ddiff::Entry &entry : entries) {
        if (entry.name.empty() || entry.oid.empty() || entry.kind < 0 || entry.kind > 2) __builtin_trap();
        if (entry.name.size() > vob_ddiff::kMaxCoded || entry.link.size() > vob_ddiff::kMaxCoded ||
            entry.creator.size() > vob_ddiff::kMaxCoded) {
            __builtin_trap();
        }
    }
    return 0;
}
