// Build scripts: script lists and arrays, the build-script hash, continuation lines.
#include <cstring>
#include <memory>
#include <string>

#include "cm/cr_utl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/strutl.h"
#include "kssvclib/strutl_wide.h"
#include "tbssvclib/tbs_msg.h"

namespace {

constexpr const char *kTag = "cm/cr_utl";

// Reports the shared no-memory message from the tbs message table under kTag. Every failure path
// below that returns TBS_ST_NO_MEMORY or TBS_ST_FAILED for lack of memory calls it first.
void print_no_memory() { imsg_print_shared(IMSG_ERROR, kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY); }

// Frees each line string of one script and then the list itself. It is used both for half-built
// lists on failure and for finished lists in cr_utl_destroy_bs_list.
void destroy_lines(list_t *lines) {
    list_cursor_t cursor = 0;
    while (void *line = list_next(lines, &cursor)) stg_free(line);
    list_destroy(lines);
}

// The lines of one script (text after its last newline is not taken); null when memory runs out.
list_t *split_script(const char *script) {
    list_t *lines = list_create(LIST_KIND_POINTER, 0);
    if (lines == nullptr) return nullptr;
    // A null script leaves the loop at once and yields an empty line list rather than null.
    // Otherwise the loop only ends at the break, since at is always reset to just past a newline.
    // Example: "a\n\nb\nc" yields "a", "" and "b".
    for (const char *at = script; at != nullptr;) {
        const char *newline = std::strchr(at, '\n');
        if (newline == nullptr) break;
        const auto length = static_cast<size_t>(newline - at);
        auto *line = static_cast<char *>(stg_malloc(length + 1));
        // The line is appended before it is filled, so a failure here needs only one cleanup path.
        // The earlier lines are released with the list, so no partial list reaches the caller.
        if (line == nullptr || list_append(lines, line) != TBS_ST_OK) {
            stg_free(line);
            destroy_lines(lines);
            return nullptr;
        }
        // The newline itself is not copied, so each stored line is a plain string without its
        // terminator.
        std::memcpy(line, at, length);
        line[length] = '\0';
        at = newline + 1;
    }
    return lines;
}

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Index just past a line of only blanks, a backslash and a newline starting at from; 0 when
// the text at from is no such line.
size_t past_empty_continuation(const wchar_t *line, size_t from) {
    size_t at = from;
    while (is_blank(line[at])) ++at;
    if (line[at] != L'\\') return 0;
    ++at;
    while (is_blank(line[at])) ++at;
    return line[at] == L'\n' ? at + 1 : 0;
}

}  // namespace

extern "C" {

// Builds a list with one entry per script, each entry being the list of that script's lines. A
// count of 0 gives an empty list. On failure everything built so far is freed and *bs_list is left
// as it was.
tbs_status_t cr_utl_get_bs_list_from_bs_array(uint32_t count, char *const *scripts, list_t **bs_list) {
    list_t *list = list_create(LIST_KIND_POINTER, 0);
    if (list == nullptr) {
        print_no_memory();
        return TBS_ST_NO_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i) {
        list_t *lines = split_script(scripts[i]);
        if (lines == nullptr || list_append(list, lines) != TBS_ST_OK) {
            if (lines != nullptr) destroy_lines(lines);
            cr_utl_destroy_bs_list(list);
            print_no_memory();
            return TBS_ST_NO_MEMORY;
        }
    }
    *bs_list = list;
    return TBS_ST_OK;
}

tbs_status_t cr_utl_destroy_bs_list(list_t *bs_list) {
    if (bs_list == nullptr) return TBS_ST_OK;
    pfm::Inhibited inhibited;
    list_cursor_t cursor = 0;
    while (void *lines = list_next(bs_list, &cursor)) destroy_lines(static_cast<list_t *>(lines));
    list_destroy(bs_list);
    return TBS_ST_OK;
}

// Counts the scripts first so the array can be allocated once. At least one slot is allocated even
// for an empty list.
tbs_status_t cr_utl_get_bs_array_from_bs_list(list_t *bs_list, uint32_t *count, char ***scripts) {
    uint32_t num_scripts = 0;
    list_cursor_t cursor = 0;
    while (list_next(bs_list, &cursor) != nullptr) ++num_scripts;
    auto **array = static_cast<char **>(stg_malloc(sizeof(char *) * (num_scripts > 0 ? num_scripts : 1)));
    if (array == nullptr) {
        print_no_memory();
        return TBS_ST_NO_MEMORY;
    }
    uint32_t made = 0;
    cursor = 0;
    while (auto *lines = static_cast<list_t *>(list_next(bs_list, &cursor))) {
        std::string script;
        list_cursor_t line_cursor = 0;
        while (auto *line = static_cast<const char *>(list_next(lines, &line_cursor))) {
            // Every line gets a newline back, so the round trip from an array keeps only complete
            // lines. Example: "a\nb" becomes one line "a" and comes back as "a\n".
            script += line;
            script += '\n';
        }
        array[made] = stg_strdup(script.c_str());
        if (array[made] == nullptr) {
            // Only the made strings already duplicated are freed with the array, and *count and
            // *scripts stay untouched.
            cr_utl_destroy_bs_array(made, array);
            print_no_memory();
            return TBS_ST_NO_MEMORY;
        }
        ++made;
    }
    *count = made;
    *scripts = array;
    return TBS_ST_OK;
}

tbs_status_t cr_utl_destroy_bs_array(uint32_t count, char **scripts) {
    pfm::Inhibited inhibited;
    for (uint32_t i = 0; i < count; ++i) stg_free(scripts[i]);
    stg_free(scripts);
    return TBS_ST_OK;
}

tbs_status_t cr_utl_build_scripts_hash(list_t *bs_list, uint32_t *hash) {
    // A null list returns success without writing *hash.
    if (bs_list == nullptr) return TBS_ST_OK;
    uint32_t sum = 0;
    list_cursor_t cursor = 0;
    while (auto *lines = static_cast<list_t *>(list_next(bs_list, &cursor))) {
        list_cursor_t line_cursor = 0;
        while (auto *line = static_cast<const char *>(list_next(lines, &line_cursor))) {
            uint32_t line_hash = 0;
            // The loop also stops at a newline, although lines from split_script never hold one.
            for (const char *at = line; *at != '\0' && *at != '\n'; ++at) {
                // The character as a signed byte: stored hashes depend on it.
                const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*at)));
                // Example: for "A", h = 0 + (0 ^ 65) = 65. Adding "B" gives 65 + ((65<<7) ^ 66) =
                // 65 + 8386 = 8451. Line hashes are summed with 32-bit wraparound, so swapping two
                // lines leaves the total unchanged.
                line_hash = line_hash + ((line_hash << 7) ^ c);
            }
            sum += line_hash;
        }
    }
    *hash = sum;
    return TBS_ST_OK;
}

tbs_status_t cr_utl_canonicalize_line(const char *source_line, int strip_blanks, int keep_blank_lines,
                                      int *changed, char **canonical_line) {
    if (source_line == nullptr) pfm_assert_fail("source_line != NULL", __FILE__, __LINE__);
    if (canonical_line == nullptr) pfm_assert_fail("canonical_line != NULL", __FILE__, __LINE__);
    if (changed == nullptr) pfm_assert_fail("canonical_is_different != NULL", __FILE__, __LINE__);
    *changed = 0;
    *canonical_line = const_cast<char *>(source_line);
    // A UTF-8 text never has more characters than bytes.
    const size_t length = std::strlen(source_line);
    std::unique_ptr<wchar_t[]> source(new (std::nothrow) wchar_t[length + 1]);
    std::unique_ptr<wchar_t[]> working(new (std::nothrow) wchar_t[length + 1]);
    if (source == nullptr || working == nullptr ||
        strutl_cvt_str_to_wide_str(source_line, source.get(), length + 1) != 0) {
        return TBS_ST_OK;
    }
    // Every continuation writes fewer characters than it reads, so the output fits.
    const size_t working_line_length = length + 1;
    size_t out = 0;
    size_t backslash_at = 0;
    // State 0 means ordinary text, 1 means just after a backslash, and 2 means blanks after a
    // backslash. A newline in state 1 or 2 ends a continuation; in state 0 it is copied as is.
    int state = 0;
    bool any_change = false;
    for (size_t source_index = 0; source[source_index] != L'\0';) {
        const wchar_t c = source[source_index];
        if (c == L'\n' && state != 0) {
            any_change = true;
            // The output is cut back to where the backslash was written, and one space replaces
            // backslash, trailing blanks and newline. Example: "a  \\\n   b" gives "a b" with
            // strip_blanks set, and "a   b" without it.
            size_t keep = backslash_at;
            if (strip_blanks != 0) {
                while (keep > 0 && is_blank(working[keep - 1])) --keep;
            }
            out = keep;
            working[out++] = L' ';
            ++source_index;
            while (is_blank(source[source_index])) ++source_index;
            // Following lines made only of blanks and a backslash are swallowed too. With
            // keep_blank_lines, each swallowed line adds one more space.
            while (size_t next = past_empty_continuation(source.get(), source_index)) {
                if (source[next - 1] != L'\n') {
                    pfm_assert_fail("wide_source_line[source_index - 1] == '\\n'", __FILE__, __LINE__);
                }
                source_index = next;
                if (keep_blank_lines != 0) working[out++] = L' ';
                while (is_blank(source[source_index])) ++source_index;
            }
            // The state is reset so the joined line starts fresh. Any text after the last
            // continuation is then copied unchanged.
            state = 0;
            continue;
        }
        if (c == L'\\') {
            state = 1;
            backslash_at = out;
        } else if (state != 0 && is_blank(c)) {
            state = 2;
        } else {
            state = 0;
        }
        if (out >= working_line_length) pfm_assert_fail("working_index < working_line_length", __FILE__, __LINE__);
        working[out++] = c;
        ++source_index;
    }
    // With no continuation found, the wide copies are dropped and the source pointer stands.
    if (!any_change) return TBS_ST_OK;
    working[out] = L'\0';
    // At most four bytes a character.
    auto *result = static_cast<char *>(stg_malloc(out * 4 + 1));
    // A failed conversion back is reported as no memory, yields a null *canonical_line and returns
    // TBS_ST_FAILED. This differs from the silent success of the first conversion.
    if (result == nullptr || strutl_cvt_wide_str_to_str(working.get(), result, out * 4 + 1) != 0) {
        stg_free(result);
        print_no_memory();
        *canonical_line = nullptr;
        return TBS_ST_FAILED;
    }
    *changed = 1;
    *canonical_line = result;
    return TBS_ST_OK;
}

}  // extern "C"
