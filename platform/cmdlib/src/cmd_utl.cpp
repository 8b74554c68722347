// Calls of command tools into cmdlib, answered from the configuration script.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "cmd_script.h"
#include "cmdlib/cmdlib.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/ob_cursor.h"

namespace cmdlib {

// A home path that cannot be built or an unreadable file gives no lines. Keywords are compared as
// whole first words, so "reqmaster" does not pick up "reqmaster_hold" lines. For example
// "reqmaster obj 5 0 Not here" with fixed 3 gives words obj, 5, 0 and rest "Not here"; a line with
// fewer words gives fewer words and an empty rest.
std::vector<ScriptLine> script_lines(const char *keyword, std::size_t fixed) {
    std::vector<ScriptLine> found;
    char script[4096];
    if (ks_home_path(script, sizeof script, CMD_UTL_SCRIPT) != 0) return found;
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first != keyword) continue;
        ScriptLine entry;
        std::string word;
        while (entry.words.size() < fixed && words >> word) entry.words.push_back(word);
        std::getline(words >> std::ws, entry.rest);
        found.push_back(std::move(entry));
    }
    return found;
}

void record_call(const std::vector<std::string> &fields) {
    // Serialises appends from this process's threads; each record is one line written to a file
    // opened in append mode.
    static std::mutex mutex;
    std::string line;
    for (const std::string &field : fields) {
        if (!line.empty()) line += '\t';
        // Replacing tabs and line breaks keeps one call per line: the field "a\tb" is written as
        // "a b".
        for (const char c : field) line += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
    char path[4096];
    if (ks_home_path(path, sizeof path, CMD_CALLS_FILE) != 0) return;
    std::lock_guard lock(mutex);
    std::error_code ignored;
    // Makes the cmdlib directory under the home on the first record; a failure here is ignored,
    // and the write below then fails without a report.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream(path, std::ios::app) << line << '\n';
}

}  // namespace cmdlib

namespace {

// Atomic so that tools may set and read the flag from different threads without a lock.
std::atomic<int> g_tool_main{0};

// No view gives the object a pathname.
constexpr tbs_status_t kNoPathname = 1;

}  // namespace

extern "C" {

void cmd_utl_set_tool_main(int flag) { g_tool_main = flag; }

int cmd_utl_get_tool_main(void) { return g_tool_main; }

tbs_status_t cmd_utl_get_vob_ext_pname(int, struct vob_vob_h_t_struct *, tbs_dbid_t object, int, int, size_t size,
                                       char *buffer) {
    if (buffer == nullptr || size == 0) {
        return TBS_ST_INVALID_ARG;
    }
    buffer[0] = '\0';
    // The first matching line decides; later lines for the same dbid are never read.
    for (const cmdlib::ScriptLine &line : cmdlib::script_lines("ext_pname", 1)) {
        char *end = nullptr;
        // The whole dbid word must be decimal digits: "12x" or an empty word is skipped, and so is
        // a line with no pathname.
        const unsigned long dbid = std::strtoul(line.words.empty() ? "" : line.words[0].c_str(), &end, 10);
        if (line.words.empty() || *end != '\0' || dbid != object || line.rest.empty()) {
            continue;
        }
        // A non-zero answer from strutl_cpy_buf is taken as the pathname not fitting, and the
        // buffer is emptied again.
        if (strutl_cpy_buf(size, buffer, line.rest.c_str()) != 0) {
            buffer[0] = '\0';
            return TBS_ST_NAME_TOO_LONG;
        }
        return TBS_ST_OK;
    }
    return kNoPathname;
}

tbs_status_t cmd_utl_get_replicas(stg_area_t area, struct vob_vob_h_t_struct *vobh, tbs_dbid_t **dbids,
                                  char ***names, int *count) {
    // Recorded before the arguments are checked, so refused calls also appear in the calls file.
    cmdlib::record_call({"cmd_utl_get_replicas"});
    if (dbids == nullptr || names == nullptr || count == nullptr) return TBS_ST_INVALID_ARG;
    *dbids = nullptr;
    *names = nullptr;
    *count = 0;
    // The first get_replicas line with a non-zero status fails the call before the VOB is read.
    for (const cmdlib::ScriptLine &line : cmdlib::script_lines("get_replicas", 1)) {
        const long status = line.words.empty() ? 0 : std::strtol(line.words[0].c_str(), nullptr, 10);
        if (status != 0) {
            imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Unable to list the replicas of the VOB.\n");
            return static_cast<tbs_status_t>(status);
        }
    }
    std::vector<tbs_dbid_t> found;
    ob_cursor_t *cursor = nullptr;
    // Batches of 64 are read until ob_next_objs leaves the cursor null; on an error the cursor is
    // closed before returning.
    do {
        tbs_dbid_t batch[64];
        int got = 0;
        if (const tbs_status_t status = ob_next_objs(vobh, VOB_MTYPE_REPLICA, &cursor, 64, batch, &got);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
        found.insert(found.end(), batch, batch + got);
    } while (cursor != nullptr);
    std::vector<std::string> found_names;
    for (const tbs_dbid_t dbid : found) {
        char name[256];
        if (const tbs_status_t status = vob_obj_get_name(vobh, dbid, sizeof name, name); status != TBS_ST_OK) {
            return status;
        }
        found_names.push_back(name);
    }
    // Scripted replicas follow the VOB's own, with names taken as given, whether or not the dbid
    // names an object.
    for (const cmdlib::ScriptLine &line : cmdlib::script_lines("get_replicas_add", 1)) {
        if (line.words.empty()) continue;
        found.push_back(static_cast<tbs_dbid_t>(std::strtoul(line.words[0].c_str(), nullptr, 10)));
        found_names.push_back(line.rest);
    }
    // The arrays and strings live in area, and the outputs are set only after every copy
    // succeeded, so a failing return leaves them null and 0.
    auto *ids = static_cast<tbs_dbid_t *>(stg_alloc(area, (found.size() + 1) * sizeof(tbs_dbid_t)));
    auto *texts = static_cast<char **>(stg_alloc(area, (found.size() + 1) * sizeof(char *)));
    if (ids == nullptr || texts == nullptr) return TBS_ST_NO_MEMORY;
    for (std::size_t i = 0; i < found.size(); ++i) {
        ids[i] = found[i];
        texts[i] = stg_area_strdup(area, found_names[i].c_str());
        if (texts[i] == nullptr) return TBS_ST_NO_MEMORY;
    }
    *dbids = ids;
    *names = texts;
    *count = static_cast<int>(found.size());
    return TBS_ST_OK;
}

}  // extern "C"
