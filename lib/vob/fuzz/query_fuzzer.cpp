// Feeds arbitrary text to the query parser (first byte even) or to the split of a trailing
// query from a version-id string (first byte odd); messages are discarded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kssvclib/imsg.h"
#include "vobstorlib/query.h"

namespace {

void discard(void *, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const bool quiet = [] {
        imsg_redirect_output(discard, nullptr, discard, nullptr);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        vob_query_t *query = nullptr;
        if (query_parse(text.c_str(), &query) == 0) {
            query_free(&query);
        }
    } else {
        char head[256];
        char tail[256];
        query_strip_query(text.c_str(), sizeof head, head, sizeof tail, tail);
    }
    return 0;
}
