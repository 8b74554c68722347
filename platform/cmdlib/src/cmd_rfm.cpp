// Mastership calls: change of mastership, requests for mastership and their controls,
// answered from the script file.
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmd_script.h"
#include "cmdlib/cmdlib.h"
#include "dbwirelib/db_object_procs.h"
#include "kssvclib/clock.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_home.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/vob_map.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_resolve_sel.h"

namespace {

constexpr int kWkLocalReplica = 21;

// Guards the status callback and its context as one pair, so a reader never sees one from an old
// setting and one from a new.
std::mutex g_callback_mutex;
void *g_callback_context = nullptr;
cmd_rfm_status_callback_t g_callback = nullptr;

// Joins at most count names with '|', a null name giving an empty field: {"a", null, "b"} gives
// "a||b"; a null array gives "".
std::string joined(char *const *names, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count && names != nullptr; ++i) {
        if (i != 0) text += '|';
        text += names[i] != nullptr ? names[i] : "";
    }
    return text;
}

// Reads a script word with strtol base 0, so "0x10" is 16 and "010" is 8; a missing or non-numeric
// word is 0.
long number(const std::vector<std::string> &words, std::size_t index) {
    return index < words.size() ? std::strtol(words[index].c_str(), nullptr, 0) : 0;
}

// Stores value as the word-th 32-bit word of area in the machine's byte order; word 7 ends at byte
// 32, inside the 200-byte controls area.
void put_word(unsigned char *area, int word, uint32_t value) { std::memcpy(area + 4 * word, &value, sizeof value); }

// The name of the object's master replica ("" when it cannot be read), and with move the
// local replica of the object's VOB becomes its master.
std::string master_of(const char *object, bool move) {
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t dbid = 0;
    if (vob_resolve_general(object, VOB_RESOLVE_KIND_ANY, nullptr, VOB_RESOLVE_SILENT, &vobh, &dbid, nullptr, nullptr,
                            nullptr, 0, nullptr) != TBS_ST_OK) {
        return "";
    }
    vob_ob_all_cache_action(vobh, 2, 0);
    tbs_dbid_t master = 0;
    char name[256] = "";
    // The name is read before any move, so the caller reports the master as it was when the
    // request came in.
    if (vob_obj_get_master(vobh, dbid, 0, &master) != TBS_ST_OK ||
        vob_obj_get_name(vobh, master, sizeof name, name) != TBS_ST_OK) {
        return "";
    }
    tbs_dbid_t local = 0;
    if (move && vob_ob_get_wk_obj(vobh, kWkLocalReplica, &local) == TBS_ST_OK) {
        db_db_h_t token = nullptr;
        // The master changes only inside a transaction: ended when db_obj_set_master answers
        // DB_OK, aborted otherwise; if none can be started nothing moves and the old name is still
        // returned.
        if (map_db_start_trans(vobh, 1, 2, &token) == TBS_ST_OK) {
            if (db_obj_set_master(token, dbid, local) == DB_OK) {
                map_db_end_trans(vobh, &token);
            } else {
                map_db_abort_trans(vobh, &token);
            }
        }
    }
    return name;
}

// Waits while the file of a "reqmaster_hold" line exists (real time: the request may run in
// another process than the test's clock), at most a minute.
void hold_while_gate_exists() {
    for (const cmdlib::ScriptLine &line : cmdlib::script_lines("reqmaster_hold", 1)) {
        if (line.words.empty()) continue;
        char gate[1024];
        if (ks_home_path(gate, sizeof gate, line.words[0].c_str()) != 0) continue;
        // 12000 polls of 5 ms make the one-minute cap; a missing gate file or a path that cannot
        // be built means no wait at all.
        for (int i = 0; i < 12000 && access(gate, F_OK) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

}  // namespace

extern "C" {

tbs_status_t cmd_chmaster(const chmaster_args_t *args) {
    if (args == nullptr) return TBS_ST_INVALID_ARG;
    // Recorded before the script is read, so failing calls also show in the calls file.
    cmdlib::record_call({"cmd_chmaster", std::to_string(args->kind), std::to_string(args->count),
                         joined(args->objects, args->count), args->target_replica ? args->target_replica : "",
                         std::to_string(args->all_streams), args->comment ? args->comment : ""});
    // The first chmaster line with a non-zero status decides; lines with status 0 are skipped, so
    // with none the success path below runs.
    for (const cmdlib::ScriptLine &line : cmdlib::script_lines("chmaster", 1)) {
        const long status = number(line.words, 0);
        if (status == 0) continue;
        if (!line.rest.empty()) imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s\n", line.rest.c_str());
        return static_cast<tbs_status_t>(status);
    }
    for (uint32_t i = 0; i < args->count; ++i) {
        imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "Changed mastership of \"%s\" to \"%s\".\n", args->objects[i],
                   args->target_replica ? args->target_replica : "");
    }
    return TBS_ST_OK;
}

void cmd_rfm_set_status_callback(void *context, cmd_rfm_status_callback_t callback) {
    std::lock_guard lock(g_callback_mutex);
    g_callback_context = context;
    g_callback = callback;
}

tbs_status_t cmd_reqmaster(const reqmaster_args_t *args) {
    if (args == nullptr) return TBS_ST_INVALID_ARG;
    cmdlib::record_call({"cmd_reqmaster", std::to_string(args->kind), std::to_string(args->count),
                         joined(args->objects, args->count), std::to_string(args->options),
                         std::to_string(args->preview), args->comment ? args->comment : ""});
    // The callback is copied under the lock and called without it, so a callback may call
    // cmd_rfm_set_status_callback without blocking on the mutex; a callback set during the hold
    // does not apply to this call.
    void *context = nullptr;
    cmd_rfm_status_callback_t callback = nullptr;
    {
        std::lock_guard lock(g_callback_mutex);
        context = g_callback_context;
        callback = g_callback;
    }
    // The record above is already written, so a test can see the request in the calls file while
    // it waits here on the gate.
    hold_while_gate_exists();
    const std::vector<cmdlib::ScriptLine> lines = cmdlib::script_lines("reqmaster", 3);
    tbs_status_t last = TBS_ST_OK;
    for (uint32_t i = 0; i < args->count; ++i) {
        const char *object = args->objects[i];
        long status = 0;
        bool move = false;
        std::string message;
        // No break: when several lines name the object the last one wins, and an object with no
        // line gets status 0, no move and no message.
        for (const cmdlib::ScriptLine &line : lines) {
            if (line.words.empty() || line.words[0] != object) continue;
            status = number(line.words, 1);
            move = number(line.words, 2) != 0;
            message = line.rest;
        }
        // A move needs the line's move flag, status 0 and no preview; for example "reqmaster obj 5
        // 1" reports status 5 and moves nothing.
        const std::string replica = master_of(object, move && status == 0 && args->preview == 0);
        if (!message.empty()) imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%s\n", message.c_str());
        last = static_cast<tbs_status_t>(status);
        if (callback == nullptr) continue;
        const cmd_rfm_request_t request{replica.c_str(), object};
        cmd_rfm_result_t result{};
        result.text = "";
        // The callback gets an otherwise zeroed result: value and controls are 0, text is empty
        // rather than null, and message is null when there is none.
        result.status = last;
        callback(context, &request, &result, message.empty() ? nullptr : message.c_str());
    }
    return last;
}

tbs_status_t cmd_rfm_get_blocking(void *context, cmd_rfm_controls_callback_t callback, int kind,
                                  const cmd_rfm_request_t *request) {
    if (kind != 1 || request == nullptr || request->replica == nullptr || request->object == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // The delay counts from the call, which is recorded only once the clock has been read.
    struct timeval start {};
    ks_clock_now(&start);
    cmdlib::record_call({"cmd_rfm_get_blocking", request->replica, request->object});
    cmd_rfm_result_t result{};
    result.text = "";
    result.status = TBS_ST_FAILED;
    long delay = 0;
    // The last controls line naming the replica wins, each match starting from a zeroed result;
    // without one the answer is TBS_ST_FAILED with a zeroed area and no delay.
    for (const cmdlib::ScriptLine &line : cmdlib::script_lines("controls", 7)) {
        if (line.words.empty() || line.words[0] != request->replica) continue;
        result = cmd_rfm_result_t{};
        result.text = "";
        result.status = static_cast<tbs_status_t>(number(line.words, 1));
        delay = number(line.words, 2);
        // Line words 3 to 6 fill controls words 0, 5, 6 and 7; for example "controls R 0 0 1 3 2
        // 3" marks words 5 to 7 valid with yes, no, yes.
        put_word(result.controls, 0, static_cast<uint32_t>(number(line.words, 3)));
        put_word(result.controls, 5, static_cast<uint32_t>(number(line.words, 4)));
        put_word(result.controls, 6, static_cast<uint32_t>(number(line.words, 5)));
        put_word(result.controls, 7, static_cast<uint32_t>(number(line.words, 6)));
    }
    if (delay > 0) {
        // The answer comes once the process clock has moved on by the delay; a fake clock is
        // moved by the test.
        if (ks_clock_is_fake() == 0) {
            ks_clock_wait(delay, 0);
        } else {
            // Only whole seconds are compared: with the start at 10.9 s and a delay of 1, the loop
            // ends once the clock reads 11.0 s; it polls every 2 ms so the test's moves of the
            // clock are seen.
            for (;;) {
                struct timeval now {};
                ks_clock_now(&now);
                if (now.tv_sec - start.tv_sec >= delay) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    if (callback != nullptr) callback(context, request, &result);
    return result.status;
}

}  // extern "C"
