/*
 * Builds this library's message catalog at compile time and logs internal errors through it. A
 * sparse list of index and format pairs is spread into a dense text array, with the generic text
 * in every gap. A matching number array maps entry i to number i. The accessor hands out that
 * single constant catalog, which the rest of the library passes to the imsg print calls.
 * tbs_log_int_error formats a message from any catalog and then wraps it in this catalog's
 * TBS_MSG_INTERNAL_AT line.
 */
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"

#ifndef TBSSVCLIB_VERSION
// Fallback version text for builds that do not define TBSSVCLIB_VERSION; tbssvclib_print_verid
// prints it.
#define TBSSVCLIB_VERSION "0.0.0"
#endif

namespace {

// TBS_MSG_INTERNAL_AT must stay the highest index in kTexts. A larger index would write past the
// arrays in make_texts and fail the constant evaluation.
constexpr std::size_t kCatalogSize = TBS_MSG_INTERNAL_AT + 1;
// Indexes no caller prints get this text, so a stray index still prints something sane.
constexpr const char *kGenericText = "An error occurred.\n";

// Entries may come in any order. If an index appears twice, the later entry wins, because
// make_texts assigns them in list order.
constexpr std::pair<int, const char *> kTexts[] = {
    {TBS_MSG_TEXT, "%s"},
    {TBS_MSG_LINE_END, "\n"},
    {TBS_MSG_TEXT_LINE, "%s\n"},
    {TBS_MSG_GAP, "  "},
    {TBS_MSG_SEPARATOR, ", "},
    {TBS_MSG_CANT_OPEN, "Unable to open \"%s\": %s\n"},
    {TBS_MSG_CANT_CLOSE, "Unable to close \"%s\": %s\n"},
    {TBS_MSG_CANT_READ, "Unable to read \"%s\": %s\n"},
    {TBS_MSG_CANT_WRITE, "Unable to write \"%s\": %s\n"},
    {TBS_MSG_CANT_REMOVE, "Unable to remove \"%s\": %s\n"},
    {TBS_MSG_CANT_COPY, "Unable to copy \"%s\" to \"%s\": %s\n"},
    {TBS_MSG_CANT_ACCESS, "Unable to access \"%s\": %s\n"},
    {TBS_MSG_CANT_MKDIR, "Unable to create directory \"%s\": %s\n"},
    {TBS_MSG_CANT_SYMLINK, "Unable to create symbolic link to \"%s\" at \"%s\": %s\n"},
    {TBS_MSG_CANT_RUN, "Unable to run \"%s\": %s\n"},
    {TBS_MSG_INTERNAL, "Unexpected case.\n"},
    {TBS_MSG_FAILED_AT, "Failure at \"%s\" line %d.\n"},
    {TBS_MSG_TREE_ELEM, "Operation is not supported on a tree element.\n"},
    {TBS_MSG_INVALID_ARG, "Invalid argument passed to \"%s\".\n"},
    {TBS_MSG_NO_MEMORY, "Out of memory.\n"},
    {TBS_MSG_NO_AREA, "Unable to create a storage area.\n"},
    {TBS_MSG_NO_LIST, "Unable to create a list.\n"},
    {TBS_MSG_NO_MEMORY_2, "Unable to allocate memory.\n"},
    {TBS_MSG_TOO_LONG, "Result does not fit in the buffer.\n"},
    {TBS_MSG_CALL_FAILED, "%s failed: %s\n"},
    {TBS_MSG_CALL_FAILED_PATH, "%s failed for \"%s\": %s\n"},
    {TBS_MSG_CR_FORMAT, "Config record format not supported (supported up to %d, found %d).\n"},
    {TBS_MSG_CANT_RENAME, "Unable to rename \"%s\" to \"%s\": %s\n"},
    {TBS_MSG_CANT_CHMOD, "Unable to change the mode of \"%s\": %s\n"},
    {68, "Storage kind must be \"view\" or \"vob\".\n"},
    {TBS_MSG_CANT_OPENDIR, "Unable to open directory \"%s\": %s\n"},
    {TBS_MSG_SPACER, "  "},
    {TBS_MSG_CANT_GETCWD, "Unable to get the current directory: %s\n"},
    {TBS_MSG_MNTTAB, "Unable to read the mount table: %s\n"},
    {TBS_MSG_CANT_CHDIR, "Unable to change directory to \"%s\": %s\n"},
    {TBS_MSG_CANT_CREATE, "Unable to create file \"%s\": %s\n"},
    {TBS_MSG_UNEXPECTED_ARG, "Unexpected argument \"%s\".\n"},
    {TBS_MSG_BAD_OPTION, "Unrecognized option \"%s\".\n"},
    {TBS_MSG_BAD_NUMBER, "Bad number \"%s\".\n"},
    {TBS_MSG_TOO_FEW_ARGS, "Too few arguments for operation \"%s\".\n"},
    {TBS_MSG_UNKNOWN_OP, "Unknown operation \"%s\".\n"},
    {TBS_MSG_OP_NOT_DONE, "Operation not performed.\n"},
    {TBS_MSG_CANT_REPLACE, "Unable to replace \"%s\" with \"%s\": %s\n"},
    {TBS_MSG_CANT_TMPFILE, "Unable to create a temporary file: %s\n"},
    {TBS_MSG_SOFT_MOUNT, "Parent directory \"%s\" is on a soft mount.\n"},
    {TBS_MSG_REPLICA_OFFLINE, "Replica \"%s\" is not connected: %s\n"},
    {TBS_MSG_NO_CR, "Config record not found.\n"},
    {TBS_MSG_INTERNAL_AT, "Internal error in %s at \"%s\" line %d: %s\n"},
};

// First every slot gets kGenericText, then each listed index is overwritten. An index missing from
// kTexts, such as one between two listed numbers, still maps to readable text.
constexpr std::array<const char *, kCatalogSize> make_texts() {
    std::array<const char *, kCatalogSize> texts{};
    for (auto &text : texts) text = kGenericText;
    for (const auto &[index, text] : kTexts) texts[static_cast<std::size_t>(index)] = text;
    return texts;
}

// Identity mapping: slot i carries message number i, so the catalog's numbers always match the
// array positions.
constexpr std::array<unsigned short, kCatalogSize> make_numbers() {
    std::array<unsigned short, kCatalogSize> numbers{};
    for (std::size_t i = 0; i < kCatalogSize; ++i) numbers[i] = static_cast<unsigned short>(i);
    return numbers;
}

constexpr std::array<const char *, kCatalogSize> kCatalogTexts = make_texts();
constexpr std::array<unsigned short, kCatalogSize> kCatalogNumbers = make_numbers();

constexpr imsg_msg_table_t kCatalog = {
    "tbssvclib", "tbs", 0, static_cast<unsigned short>(kCatalogSize), kCatalogTexts.data(), kCatalogNumbers.data(),
};

}  // namespace

// Returns the address of the one static catalog. It stays valid for the whole run and must not be
// freed.
extern "C" const imsg_msg_table_t *_tbs_cmsg_tbs_msg_table_adr(void) { return &kCatalog; }

extern "C" void tbs_log_int_error(const char *tag, const imsg_msg_table_t *catalog, int index, const char *source,
                                  int line, int reserved, ...) {
    char text[2048];
    int length = -1;
    if (catalog != nullptr) {
        va_list args;
        // reserved is the last named parameter, so it anchors va_start and is never formatted
        // itself.
        va_start(args, reserved);
        length = imsg_vsnprintf(text, sizeof text, catalog, index, args);
        va_end(args);
    }
    if (length < 0) {
        std::snprintf(text, sizeof text, "message %d of %s", index,
                      catalog != nullptr && catalog->module != nullptr ? catalog->module : "an unknown catalog");
    }
    // The line carries its own line end.
    std::size_t end = std::strlen(text);
    while (end > 0 && text[end - 1] == '\n') text[--end] = '\0';

    const char *shown_tag = tag != nullptr ? tag : "?";
    const char *shown_source = source != nullptr ? source : "?";
    imsg_print(IMSG_ERROR, &kCatalog, TBS_MSG_INTERNAL_AT, shown_tag, shown_source, line, text);
    // A trace copy goes out only for a real tag whose tracing is enabled at level 1. A null tag
    // prints the error line alone.
    if (tag != nullptr && imsg_should_trace(tag, 1)) {
        imsg_print_shared(IMSG_TRACE, tag, &kCatalog, TBS_MSG_INTERNAL_AT, shown_tag, shown_source, line, text);
    }
}

extern "C" void tbssvclib_print_verid(void) {
    // With IMSG_LITERAL the next argument serves as the format. The name is left-justified to 33
    // columns, followed by the version and the compile date.
    imsg_print(IMSG_PLAIN, &kCatalog, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "tbssvclib", TBSSVCLIB_VERSION, __DATE__);
}
