/* The frames that carry window messages between processes: a post, a send or the answer to
 * a send, with the block of a WM_COPYDATA send. */
#ifndef MFC_AFXFRAME_H
#define MFC_AFXFRAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace afxframe {

/* Bytes of the fixed part: kind, serial, window, message, wParam, lParam, dwData, size. */
constexpr std::size_t kHeader = 4 * 4 + 3 * 8 + 4;
/* The largest block a send carries, and the largest frame. */
constexpr std::size_t kMaxData = 1u << 20;
constexpr std::size_t kMaxFrame = kHeader + kMaxData;

struct Frame {
    uint32_t kind = 0;  // 1 post, 2 send, 3 answer
    uint32_t serial = 0;
    uint32_t hwnd = 0;
    uint32_t message = 0;
    uint64_t wparam = 0;
    uint64_t lparam = 0;  // a send's answer travels here
    uint64_t dw_data = 0;
    std::string data;
};

std::vector<char> encode(const Frame &frame);
/* False unless the bytes are exactly one frame: a known kind, the size field equal to the
 * bytes after the fixed part, at most kMaxData of them, and a block only on a send. */
bool decode(const void *bytes, std::size_t size, Frame *frame);

}  // namespace afxframe

#endif
