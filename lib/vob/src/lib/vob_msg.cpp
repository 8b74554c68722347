// The library-wide "vob" catalog. Slots not yet printed by any module hold a neutral text
// until their module fills them; an index never changes its meaning.
#include <array>
#include <utility>

#include "vobstorlib/lib.h"

namespace {

constexpr const char *kUnused = "Error in the VOB library.\n";

struct Text {
    int index;
    unsigned short number;
    const char *text;
};

constexpr Text kTexts[] = {
    {VOB_MSG_OP_NOT_SUPPORTED, 1, "Operation \"%s\" not supported for object of type \"%s\".\n"},
    {VOB_MSG_ABORT_NOT_FOUND, 2, "Aborting due to 'not found' status in \"%s\".\n"},
    {VOB_MSG_CALLED, 3, "%s called\n"},
    {VOB_MSG_FAILURE_IN, 4, "Failure in libvob/%s (\"%s\":%d)\n"},
    {VOB_MSG_HANDLING_SIGNAL, 5, "Handling signal at \"%s\":%d.\n"},
    {VOB_MSG_TRANS_IN_PROGRESS, 17, "Can't perform operation \"%s\" while transaction in progress.\n"},
    {VOB_MSG_ADMIN_LOG_HINT, 79, "Additional information may be available in the admin server log on host \"%s\".\n"},
    {VOB_MSG_VRFY_REMOTE, 80, "Unable to verify vob storage path \"%s\" on host \"%s\": %s.\n"},
    {VOB_MSG_VRFY_LOCAL, 81, "Unable to verify vob storage path \"%s\" on local host: %s.\n"},
    {VOB_MSG_NOT_ACCESSIBLE_TAG, 278, "VOB \"%s\" is not accessible to the current user.\n"},
    {VOB_MSG_NOT_ACCESSIBLE_OID, 279, "VOB(oid=%s) is not accessible to the current user.\n"},
};

constexpr std::array<const char *, VOB_MSG_COUNT> make_texts() {
    std::array<const char *, VOB_MSG_COUNT> texts{};
    for (auto &text : texts) text = kUnused;
    for (const Text &entry : kTexts) texts[static_cast<std::size_t>(entry.index)] = entry.text;
    return texts;
}

constexpr std::array<unsigned short, VOB_MSG_COUNT> make_numbers() {
    std::array<unsigned short, VOB_MSG_COUNT> numbers{};
    for (const Text &entry : kTexts) numbers[static_cast<std::size_t>(entry.index)] = entry.number;
    return numbers;
}

constexpr auto kTextArray = make_texts();
constexpr auto kNumberArray = make_numbers();
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob", 29, VOB_MSG_COUNT, kTextArray.data(), kNumberArray.data()};

}  // namespace

extern "C" const imsg_msg_table_t *_vob_vob_msg_table_adr(void) { return &kCatalog; }
