// Knobs of this host and their install defaults.
#include "xdrlib/locd_knob.h"

#include <charconv>
#include <mutex>
#include <string>

#include "xdr_store.h"

namespace {

// Default directory of the current-knob table. Install defaults are always read from and written
// to this directory, even after locd_knoblet_set_config_dir has moved the current values
// elsewhere.
constexpr const char *kDir = "locd";
constexpr const char *kKnobs = "knobs";
constexpr const char *kDefaults = "knob_defaults";

// Guards config_dir, which locd_knoblet_set_config_dir writes and values_dir reads, possibly from
// different threads.
std::mutex dir_mutex;
std::string config_dir;

// Returns a copy taken under the lock, so callers can use it after the lock is released. An empty
// config_dir means kDir.
std::string values_dir() {
    std::lock_guard lock(dir_mutex);
    return config_dir.empty() ? kDir : config_dir;
}

// Integer knobs are 30 through 47 and boolean knobs are 49 through 54. Knob 48 falls in neither
// range, so every knoblet call rejects it with TBS_ST_INVALID_ARG.
bool integer_knob(int knob) { return knob >= 30 && knob <= 47; }
bool boolean_knob(int knob) { return knob >= 49 && knob <= 54; }
bool any_knob(int knob) { return integer_knob(knob) || boolean_knob(knob); }
// Site knobs of the broker itself: 5, request for mastership enabled at this site.
bool site_knob(int knob) { return knob == 5; }

// A line counts only when it has both a "knob" and a "value" field and each parses as a whole
// decimal number. For example, a value of "12x" fails because from_chars stops before the end of
// the text.
bool parse_line(const std::string &line, int &knob, int32_t &value) {
    xdrlib::Fields fields;
    if (!xdrlib::parse_fields(xdrlib::split_words(line), fields)) return false;
    const std::string *knob_text = xdrlib::find_field(fields, "knob");
    const std::string *value_text = xdrlib::find_field(fields, "value");
    if (knob_text == nullptr || value_text == nullptr) return false;
    // Generic lambda, so the same check parses both the int knob and the int32_t value.
    const auto parse = [](const std::string &text, auto &out) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        return error == std::errc() && end == text.data() + text.size();
    };
    return parse(*knob_text, knob) && parse(*value_text, value);
}

// The knob's value in dir/name: 0; 1002 when absent.
tbs_status_t lookup(const std::string &dir, const char *name, int knob, int32_t &value) {
    // A read_table failure is passed straight through. Malformed lines are skipped, and the first
    // line naming the knob wins.
    std::vector<std::string> lines;
    const tbs_status_t status = xdrlib::read_table(dir.c_str(), name, lines);
    if (status != TBS_ST_OK) return status;
    for (const std::string &line : lines) {
        int found = 0;
        int32_t found_value = 0;
        if (parse_line(line, found, found_value) && found == knob) {
            value = found_value;
            return TBS_ST_OK;
        }
    }
    return TBS_ST_NOT_FOUND;
}

// Replaces (value given) or removes the knob's line; removing an absent knob gives 1052.
tbs_status_t store(const std::string &dir, const char *name, int knob, const int32_t *value) {
    // Every line for the knob is erased, duplicates included, before one new line is appended.
    // After any set, the table therefore holds exactly one line per knob, and it sits at the end.
    return xdrlib::edit_table(dir.c_str(), name, [&](std::vector<std::string> &lines) -> tbs_status_t {
        bool found = false;
        for (auto line = lines.begin(); line != lines.end();) {
            int line_knob = 0;
            int32_t line_value = 0;
            if (parse_line(*line, line_knob, line_value) && line_knob == knob) {
                found = true;
                line = lines.erase(line);
            } else {
                ++line;
            }
        }
        // A null value means remove. Removing a knob that had no line is reported as
        // TBS_ST_NO_SUCH_FILE rather than success.
        if (value == nullptr) return found ? TBS_ST_OK : TBS_ST_NO_SUCH_FILE;
        lines.push_back(xdrlib::format_fields({{"knob", std::to_string(knob)}, {"value", std::to_string(*value)}}));
        return TBS_ST_OK;
    });
}

// An absent knob is not an error here: it yields TBS_ST_OK with *is_set 0 and value 0. Any other
// failure is returned with *is_set left untouched.
tbs_status_t get_value(int knob, int *is_set, int32_t &value) {
    value = 0;
    const tbs_status_t status = lookup(values_dir(), kKnobs, knob, value);
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    *is_set = status == TBS_ST_OK;
    return TBS_ST_OK;
}

}  // namespace

extern "C" {

// The two unnamed int parameters are ignored. Null output pointers and knobs outside 30..47 give
// TBS_ST_INVALID_ARG.
tbs_status_t locd_knoblet_get_integer(int knob, int, int, int *is_set, int32_t *value) {
    if (!integer_knob(knob) || is_set == nullptr || value == nullptr) return TBS_ST_INVALID_ARG;
    return get_value(knob, is_set, *value);
}

// get_value zeroes stored first, so *value is 0 when the lookup fails or the knob is unset. A
// stored 7 reads back as 1.
tbs_status_t locd_knoblet_get_boolean(int knob, int, int, int *is_set, int *value) {
    if (!boolean_knob(knob) || is_set == nullptr || value == nullptr) return TBS_ST_INVALID_ARG;
    int32_t stored = 0;
    const tbs_status_t status = get_value(knob, is_set, stored);
    *value = stored != 0;
    return status;
}

// The integer is stored exactly as given, with no range check.
tbs_status_t locd_knoblet_set_integer(int knob, int, int, int32_t value) {
    if (!integer_knob(knob)) return TBS_ST_INVALID_ARG;
    return store(values_dir(), kKnobs, knob, &value);
}

tbs_status_t locd_knoblet_set_boolean(int knob, int, int, int value) {
    if (!boolean_knob(knob)) return TBS_ST_INVALID_ARG;
    // Normalized before storing, so a value of 7 is written as 1.
    const int32_t stored = value != 0;
    return store(values_dir(), kKnobs, knob, &stored);
}

// Accepts both integer and boolean knobs. Unsetting a knob that has no current value returns
// store's not-found status.
tbs_status_t locd_knoblet_unset_value(int knob, int, int) {
    if (!any_knob(knob)) return TBS_ST_INVALID_ARG;
    return store(values_dir(), kKnobs, knob, nullptr);
}

// Unlike locd_knoblet_get_integer, an absent default is returned as TBS_ST_NOT_FOUND rather than
// folded into an is_set flag.
tbs_status_t adm_host_knoblet_get_install_default_integer(int knob, int, int32_t *value) {
    if (!integer_knob(knob) || value == nullptr) return TBS_ST_INVALID_ARG;
    return lookup(kDir, kDefaults, knob, *value);
}

// *value is written only on success and is otherwise left as the caller had it.
tbs_status_t adm_host_knoblet_get_install_default_boolean(int knob, int, int *value) {
    if (!boolean_knob(knob) || value == nullptr) return TBS_ST_INVALID_ARG;
    int32_t stored = 0;
    const tbs_status_t status = lookup(kDir, kDefaults, knob, stored);
    if (status == TBS_ST_OK) *value = stored != 0;
    return status;
}

// Copies the install default into the current table. When no default is defined, the current value
// is removed instead, and if that value was also absent the call returns store's not-found status.
tbs_status_t adm_host_knoblet_set_install_default(int knob, int) {
    if (!any_knob(knob)) return TBS_ST_INVALID_ARG;
    int32_t value = 0;
    const tbs_status_t status = lookup(kDir, kDefaults, knob, value);
    if (status == TBS_ST_NOT_FOUND) return store(values_dir(), kKnobs, knob, nullptr);
    if (status != TBS_ST_OK) return status;
    return store(values_dir(), kKnobs, knob, &value);
}

// Writes the defaults table under kDir. The value is not normalized even for boolean knobs, but
// the boolean readers map any nonzero value to 1.
tbs_status_t adm_host_knoblet_define_install_default(int knob, int32_t value) {
    if (!any_knob(knob)) return TBS_ST_INVALID_ARG;
    return store(kDir, kDefaults, knob, &value);
}

// Only site knob 5 is accepted. *value is cleared first, so it reads 0 when the knob is absent,
// and in that case TBS_ST_NOT_FOUND is returned.
tbs_status_t locd_knob_get_boolean(int knob, int, int *value) {
    if (!site_knob(knob) || value == nullptr) return TBS_ST_INVALID_ARG;
    *value = 0;
    int32_t stored = 0;
    const tbs_status_t status = lookup(values_dir(), kKnobs, knob, stored);
    if (status == TBS_ST_OK) *value = stored != 0;
    return status;
}

// Site knobs share the current-knob table with the knoblets, keyed by knob number.
tbs_status_t locd_knob_set_boolean(int knob, int value) {
    if (!site_knob(knob)) return TBS_ST_INVALID_ARG;
    const int32_t stored = value != 0;
    return store(values_dir(), kKnobs, knob, &stored);
}

// A null or empty directory restores kDir. Since values_dir reads config_dir on every call, the
// change affects every later call.
void locd_knoblet_set_config_dir(const char *directory) {
    std::lock_guard lock(dir_mutex);
    config_dir = directory != nullptr ? directory : "";
}

}  // extern "C"
