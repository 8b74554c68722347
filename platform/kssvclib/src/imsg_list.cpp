// Message lists.
#include <new>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"
#include "tbs_status.h"

struct imsg_list {
    std::vector<std::string> texts;
};

extern "C" {

// Returns null instead of throwing when memory runs out.
imsg_list_t *imsg_list_create(void) { return new (std::nothrow) imsg_list; }

int imsg_list_add_str(imsg_list_t *list, const char *text) {
    if (list == nullptr || text == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    try {
        // Stores a copy of text, so the caller's string may be freed afterwards.
        list->texts.emplace_back(text);
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    return TBS_ST_OK;
}

size_t imsg_list_count(const imsg_list_t *list) { return list == nullptr ? 0 : list->texts.size(); }

const char *imsg_list_get(const imsg_list_t *list, size_t index) {
    if (list == nullptr || index >= list->texts.size()) {
        return nullptr;
    }
    // The pointer stays valid until the list is destroyed or a later add moves the strings.
    return list->texts[index].c_str();
}

void imsg_list_destroy(imsg_list_t *list) { delete list; }

}  // extern "C"
