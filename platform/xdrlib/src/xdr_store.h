// Text tables under $HELVANE_HOME shared by the registry and the location broker: one record
// per line, words separated by blanks, "key=value" fields with percent-escaped values. Every
// read takes a shared flock on the directory's "lock" file and every read-modify-write an
// exclusive one; a rewrite goes to a temporary name (mode 0600) renamed over the table.
#ifndef XDRLIB_XDR_STORE_H
#define XDRLIB_XDR_STORE_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tbs_ids.h"
#include "tbs_status.h"

namespace xdrlib {

// Escapes every byte that could end a word or a line ('%', blanks, controls, DEL) as %XX.
std::string escape(std::string_view text);
// Inverse of escape; nullopt for a malformed escape.
std::optional<std::string> unescape(std::string_view text);

// The blank-separated words of a line.
std::vector<std::string_view> split_words(std::string_view line);

struct Field {
    std::string key;
    std::string value;
};
using Fields = std::vector<Field>;

// "key=value" words (values escaped) joined by single blanks.
std::string format_fields(const Fields &fields);
// Parses "key=value" words; false when a word has no '=' or a bad escape.
bool parse_fields(const std::vector<std::string_view> &words, Fields &out);
// Value of the first field named key, or null.
const std::string *find_field(const Fields &fields, std::string_view key);

// Lines of dir/name (dir relative to the home, or absolute) read under a shared lock; a missing table is
// empty.
tbs_status_t read_table(const char *dir, const char *name, std::vector<std::string> &lines);

// Read-modify-write of dir/name under an exclusive lock: edit gets the current lines and
// changes them in place; its non-zero status aborts without writing. The table is rewritten
// only when the lines changed, and flushed to disk before it replaces the old one unless
// sync is false (a table whose lines do not outlive the machine's processes).
tbs_status_t edit_table(const char *dir, const char *name,
                        const std::function<tbs_status_t(std::vector<std::string> &lines)> &edit,
                        bool sync = true);

// Uuid text forms (lower-case 8-4-4-4-12; parsing also takes 32 bare hex digits).
std::string uuid_text(const tbs_uuid_t &uuid);
bool parse_uuid(std::string_view text, tbs_uuid_t &out);
bool uuid_is_null(const tbs_uuid_t &uuid);

// Bounded copy of text (no NUL inside) into a caller's buffer: 1072 for a null buffer, 1084
// when it does not fit.
tbs_status_t copy_out(std::string_view text, size_t size, char *buffer);

// Host names compare case-insensitively on their first label.
bool hosts_equal(std::string_view a, std::string_view b);

}  // namespace xdrlib

#endif
