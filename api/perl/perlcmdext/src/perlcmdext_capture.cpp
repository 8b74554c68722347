// Output capture of the Perl command extension.
#include "perlcmdext_capture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kssvclib/imsg.h"

namespace {

// Starting reserve of a buffer set up by perlcmdext_buffer_init, and also the size that growth in
// perlcmdext_buffer_append starts doubling from when the buffer has no reserve yet.
constexpr size_t kInitialCapacity = 4096;
// Empties a buffer in place but keeps its reserve, so the next dispatch's text reuses the same
// memory; a null buffer, or one whose data is null, is left untouched.
void clear(perlcmdext_output_buffer *buffer) {
    if (buffer != nullptr && buffer->data != nullptr) {
        buffer->data[0] = '\0';
        buffer->length = 0;
    }
}

// Sends the message layer's output to the buffers for the duration of one dispatch.
class Redirect {
public:
    // The steps run in this order for a reason: the buffers are cleared so each dispatch's capture
    // starts empty, and the receivers in place are saved before new ones are installed so the
    // destructor can put them back. For a null buffer, a null receiver and a null context are
    // passed for that stream.
    Redirect(perlcmdext_output_buffer *out, perlcmdext_output_buffer *err) {
        clear(out);
        clear(err);
        // Saves the receiver of every message kind together with their shared context, so the
        // restore puts back exactly what was there before.
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_ctx_);
        imsg_set_app_name("Helvane::perlcmdext");
        imsg_redirect_output(out != nullptr ? perlcmdext_buffer_append : nullptr, out,
                             err != nullptr ? perlcmdext_buffer_append : nullptr, err);
    }
    // Restores the saved receivers when the dispatch returns or unwinds. After this, later
    // message-layer output no longer reaches buffers that the caller may already have freed.
    ~Redirect() { imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_ctx_); }
    Redirect(const Redirect &) = delete;
    Redirect &operator=(const Redirect &) = delete;

private:
    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_ctx_ = nullptr;
};

}  // namespace

extern "C" {

// On success, data holds an empty string and capacity is 4096. On failure, data is null and
// capacity is 0, and 1 is returned. In both cases length is 0.
int perlcmdext_buffer_init(perlcmdext_output_buffer *buffer) {
    buffer->data = static_cast<char *>(std::malloc(kInitialCapacity));
    buffer->length = 0;
    buffer->capacity = buffer->data != nullptr ? kInitialCapacity : 0;
    if (buffer->data == nullptr) {
        return 1;
    }
    buffer->data[0] = '\0';
    return 0;
}

// Frees data, which may be null, and zeroes all three fields. A second call or a later
// perlcmdext_buffer_init on the same buffer therefore starts from a known empty state.
void perlcmdext_buffer_free(perlcmdext_output_buffer *buffer) {
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
}

// The buffer grows by doubling until it holds the old text, the new text and the terminator. For
// example, with length 4000 and capacity 4096, a 200-character text needs 4201 bytes, so capacity
// goes to 8192 before the copy. Doubling stops once capacity passes SIZE_MAX / 2. If that is still
// short, or realloc fails, the text is dropped and the buffer keeps its old contents. A null data
// pointer is handled by realloc as a fresh allocation.
void perlcmdext_buffer_append(void *context, const char *text) {
    auto *buffer = static_cast<perlcmdext_output_buffer *>(context);
    if (buffer == nullptr || text == nullptr) {
        return;
    }
    const size_t length = buffer->length;
    const size_t added = std::strlen(text);
    const size_t needed = length + added + 1;
    if (buffer->data == nullptr || needed > buffer->capacity) {
        size_t capacity = buffer->capacity > 0 ? buffer->capacity : kInitialCapacity;
        while (capacity < needed && capacity <= SIZE_MAX / 2) {
            capacity *= 2;
        }
        char *grown = capacity >= needed ? static_cast<char *>(std::realloc(buffer->data, capacity)) : nullptr;
        if (grown == nullptr) {
            return;
        }
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    // Copying added + 1 bytes carries the terminator along, so data stays a C string after every
    // append.
    std::memcpy(buffer->data + length, text, added + 1);
    buffer->length = length + added;
}

int perlcmdext_run_line(const char *line, perlcmdext_output_buffer *out, perlcmdext_output_buffer *err,
                        stg_area_t area, unsigned flags, const cmdsyn_cmd_t *table) {
    // The redirection lasts only as long as this local object, so the captured output is exactly
    // what the dispatch call below produces.
    Redirect redirect(out, err);
    return cmdsyn_exec_dispatch(line, area, flags, table);
}

int perlcmdext_run_words(int argc, char **argv, perlcmdext_output_buffer *out, perlcmdext_output_buffer *err,
                         stg_area_t area, unsigned flags, const cmdsyn_cmd_t *table) {
    Redirect redirect(out, err);
    return cmdsyn_execv_dispatch(argc, argv, area, flags, table);
}

}  // extern "C"
