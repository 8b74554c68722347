// The command text a process is working on, and who has seen it.
#include <cstdint>
#include <mutex>
#include <new>
#include <string>

#include "kssvclib/clp.h"

namespace {

std::mutex command_mutex;
std::string *recorded = nullptr;  // null: the process's command line
// Generation 1 is the command line; every recorded text takes the next one.
uint32_t command_generation = 1;

}  // namespace

extern "C" const char *clp_get_cmd_stack(uint32_t *marker) {
    std::lock_guard<std::mutex> lock(command_mutex);
    if (marker == nullptr || *marker >= command_generation) {
        return nullptr;
    }
    *marker = command_generation;
    return recorded != nullptr ? recorded->c_str() : clp_get_command();
}

extern "C" tbs_status_t clp_record_command(const char *text) {
    if (text == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    std::lock_guard<std::mutex> lock(command_mutex);
    try {
        if (recorded == nullptr) {
            recorded = new std::string(text);
        } else {
            recorded->assign(text);
        }
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    ++command_generation;
    return TBS_ST_OK;
}
