// Feeds arbitrary bytes to the reader of the frames another process writes to a window
// channel; a frame read back is written again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mfc/afxframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    afxframe::Frame frame;
    if (!afxframe::decode(data, size, &frame)) return 0;
    const std::vector<char> written = afxframe::encode(frame);
    if (written.size() != size || std::memcmp(written.data(), data, size) != 0) __builtin_trap();
    return 0;
}
