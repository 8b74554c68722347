#include "admstandin/adm_program.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "admproplib/adm_proc_table.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_ids.h"

namespace admstandin {
namespace {

using standin::CallContext;

// The only storage path for which procedures 22, 52, 23 and 24 report the fixture view.
constexpr const char *kFixtureViewPath = "\\\\hvhost1\\views\\fixture.vws";
constexpr tbs_uuid_t kFixtureUuid = {{0x5a, 0x11, 0x7e, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                                      0xbb, 0xcc, 0xdd}};
constexpr tbs_oid_t kFixtureOid = {{0x0b, 0x1d, 0x7e, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                                    0xbb, 0xcc, 0xdd}};
// Normal log reads return at most this many entries per call.
constexpr int kLogEntries = 3;

// The path is resolved under the home directory, and an empty string means that resolution failed.
// rinfo_dir passes that empty result on, and the remote-information handlers treat it as "not
// found".
std::string home_file(const std::string &relative) {
    char path[4096];
    return ks_home_path(path, sizeof path, relative.c_str()) == 0 ? path : std::string();
}

// Each prefix ending before a slash is created, skipping a leading slash, and then the whole path,
// ignoring errors such as directories that already exist. For example, "/a/b/c" creates "/a",
// "/a/b" and "/a/b/c".
void make_dirs(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
}

// What a client sent, kept in $HELVANE_HOME/admin/<key>.
void record(const std::string &key, const std::string &value) {
    // The file is truncated, so only the last value sent for a key remains.
    make_dirs(home_file("admin"));
    std::ofstream(home_file("admin/" + key), std::ios::trunc) << value;
}

std::string uuid_text(const tbs_uuid_t *uuid) {
    if (uuid == nullptr) return "absent";
    char text[64];
    return tbs_uuid_to_str(uuid, text);
}

std::string sid_text(const credutl_sid_t &sid) {
    char text[CREDUTL_SID_STR_SIZE];
    // A SID that cannot be converted is recorded as "invalid" instead of failing the call.
    return credutl_sid_to_str(&sid, text, sizeof text) == TBS_ST_OK ? text : "invalid";
}

std::string owner_text(const credutl_sid_credentials_t *owner) {
    return owner == nullptr ? "absent" : sid_text(owner->user) + " " + sid_text(owner->group);
}

template <class T>
T *store(T *&field, T &slot, const T &value) {
    // The value is copied into the result's own slot and the optional field is pointed at it, so
    // the reply needs no storage outside the result. For example, store(result.verdict,
    // result.verdict_store, 0) makes *result.verdict equal 0.
    slot = value;
    field = &slot;
    return field;
}

// Per-thread storage of the arrays a reply points to: a connection's thread sends its reply
// before it handles the next call.
template <class T>
T *kept_array(std::vector<T> &storage) {
    // An empty vector gives a null pointer, so a zero count goes out with no array.
    return storage.empty() ? nullptr : storage.data();
}

// Defaults answered by the property getters and the driver-settings procedure until procedures 31,
// 33 or 48 overwrite them.
struct Properties {
    std::string region = "default";
    std::string peer_region = "";
    std::string registry_host = "hvhost1";
    std::string backup_host = "";
    std::string executables_directory = "\\opt\\helvane\\tool";
    std::string automount_prefix = "/view";
    std::string alternate_hostnames = "hvhost1-alt hvhost1.example.com";
    std::string product_versions = "Helvane (8.0.1) (release) (base)\nTool (abc) (d)\n";
    std::string product_components = "hvclient:I=8.0:1,R=a,M=b\nhvserver:word\n";
    ks_uint32_t vvfs_word = 7;
    adm_vvfs_settings_t vvfs_settings = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
};

class AdminProgram : public standin::Program {
public:
    AdminProgram() : Program(ADM_PROGRAM, ADM_VERSION, "admin") {
        serve<1>([](CallContext &, auto &args, auto &result) {
            // The level lives in thread_local storage because the reply points at it after the
            // handler returns.
            static thread_local unsigned long level;
            level = args.level;
            result.level = &level;
        });
        serve<2>([this](CallContext &call, auto &args, auto &result) { open_log(call, args, result); });
        serve<3>([this](CallContext &, auto &args, auto &result) {
            std::lock_guard lock(mutex_);
            // erase returns the number removed, so closing an unknown or already closed session
            // gives TBS_ST_NOT_FOUND.
            result.status = sessions_.erase(args.session) > 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
        });
        serve<4>([this](CallContext &call, auto &args, auto &result) { get_log(call, args, result); });
        serve<5>([](CallContext &call, auto &, auto &result) {
            static thread_local std::vector<adm_log_desc_t> logs;
            static thread_local int count;
            // The names are kept by the call so the pointers in these descriptors stay valid until
            // the reply is sent.
            logs = {{call.keep("admin_log"), call.keep("administration server"), 1},
                    {call.keep("locd_log"), call.keep("location broker"), 2}};
            count = static_cast<int>(logs.size());
            result.count = &count;
            result.logs = kept_array(logs);
        });
        serve<6>([this](CallContext &, auto &args, auto &result) {
            std::lock_guard lock(mutex_);
            result.status = sessions_.count(args.session) > 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
        });
        serve<20>([](CallContext &, auto &args, auto &) {
            // Null texts are recorded as empty, so the file always holds exactly one '|'
            // separator.
            record("prep_backup", std::string(args.text1 ? args.text1 : "") + "|" + (args.text2 ? args.text2 : ""));
        });
        serve<21>([](CallContext &, auto &args, auto &) { record("undo_prep", std::to_string(args.word)); });
        serve<22>([](CallContext &call, auto &args, auto &result) {
            if (!view_info(call, args.path, result)) return;
            store(result.owner, result.owner_store, credutl_string_credentials_t{"S-1-22-1-1000", "S-1-22-2-1000", 1});
        });
        add_withholdable(serve_procedure<52>([](CallContext &call, auto &args, auto &result) {
            if (!view_info(call, args.path, result)) return;
            // The owner record points into groups.data(), so the vector must outlive the handler.
            static thread_local std::vector<char *> groups;
            groups = {call.keep("S-1-22-2-100")};
            credutl_whole_string_credentials_t owner = {"S-1-22-1-1000", "S-1-22-2-1000", 1, groups.data()};
            store(result.owner, result.owner_store, owner);
        }));
        serve<23>([](CallContext &call, auto &args, auto &result) {
            // The personality is checked before the path, so even the fixture path gets the
            // mismatch status.
            if (call.personality("admin.vrfy_not_offered") == "1") {
                result.status = TBS_ST_VERSION_MISMATCH;
                return;
            }
            const bool fixture = args.path != nullptr && std::strcmp(args.path, kFixtureViewPath) == 0;
            // The verdict is 0 for the fixture path and 1 for any other path; the uuid is filled
            // only for the fixture.
            store(result.verdict, result.verdict_store, fixture ? 0 : 1);
            if (fixture) store(result.uuid, result.uuid_store, kFixtureUuid);
        });
        serve<24>([](CallContext &call, auto &args, auto &result) {
            if (call.personality("admin.vrfy_not_offered") == "1") {
                result.status = TBS_ST_VERSION_MISMATCH;
                return;
            }
            const bool fixture = args.path != nullptr && std::strcmp(args.path, kFixtureViewPath) == 0;
            store(result.verdict, result.verdict_store, vob_stg_path_status_t{fixture ? 0u : 1u});
            if (fixture) {
                store(result.oid, result.oid_store, kFixtureOid);
                store(result.uuid, result.uuid_store, kFixtureUuid);
            }
        });
        serve<25>([](CallContext &call, auto &args, auto &result) {
            store(result.mismatch, result.mismatch_store, known_host(call, args.name) ? 0 : 1);
        });
        serve<26>([](CallContext &call, auto &args, auto &result) { list_rinfo(call, args, result); });
        serve<27>([this](CallContext &, auto &args, auto &result) { open_rinfo(args, result); });
        serve<28>([this](CallContext &call, auto &args, auto &result) { get_rinfo(call, args, result); });
        serve<29>([this](CallContext &, auto &args, auto &result) {
            std::lock_guard lock(mutex_);
            // Closing a handle forgets it, and the number is never reused because next_rinfo_ only
            // grows.
            result.status = rinfo_.erase(args.rinfo.index) > 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
        });
        serve<30>([this](CallContext &call, auto &args, auto &result) {
            std::lock_guard lock(mutex_);
            // The lock stays held while answering because answer_pair reads the two property
            // strings by reference.
            answer_pair(call, args, result, properties_.region, properties_.peer_region);
        });
        serve<31>([this](CallContext &, auto &args, auto &) {
            std::lock_guard lock(mutex_);
            // Each text is bounded by its announced length; see chars_text.
            properties_.region = chars_text(args.text1, args.len1);
            properties_.peer_region = chars_text(args.text2, args.len2);
        });
        serve<32>([this](CallContext &call, auto &args, auto &result) {
            std::lock_guard lock(mutex_);
            answer_pair(call, args, result, properties_.registry_host, properties_.backup_host);
        });
        serve<33>([this](CallContext &, auto &args, auto &) {
            std::lock_guard lock(mutex_);
            properties_.registry_host = chars_text(args.text1, args.len1);
            properties_.backup_host = chars_text(args.text2, args.len2);
        });
        serve<34>([this](CallContext &call, auto &args, auto &result) {
            // answer_text takes the lock itself to copy the property, so none is taken here.
            answer_text(call, args, result, &Properties::executables_directory);
        });
        serve<37>([this](CallContext &call, auto &args, auto &result) {
            answer_text(call, args, result, &Properties::automount_prefix);
        });
        serve<38>([this](CallContext &call, auto &args, auto &result) {
            answer_text(call, args, result, &Properties::alternate_hostnames);
        });
        serve<39>([this](CallContext &call, auto &args, auto &result) {
            answer_text(call, args, result, &Properties::product_versions);
        });
        serve<40>([this](CallContext &call, auto &args, auto &result) {
            answer_text(call, args, result, &Properties::product_components);
        });
        serve<43>([](CallContext &call, auto &args, auto &result) {
            const bool remote = call.personality("admin.remote_configuration") == "1";
            // Access 0 and 4 are always allowed, 2 and 6 only when the remote-configuration
            // personality is "1", and anything else is refused. For example, access 2 without that
            // personality gives TBS_ST_NO_PERMISSION.
            const bool allowed = args.access == 0 || args.access == 4 || (remote && (args.access == 2 || args.access == 6));
            result.status = allowed ? TBS_ST_OK : TBS_ST_NO_PERMISSION;
        });
        serve<44>([](CallContext &call, auto &args, auto &result) { create_view(call, args, result); });
        serve<45>([](CallContext &, auto &args, auto &) {
            // The delete request is only recorded; no storage is removed.
            record("view_delete", owner_text(args.owner) + " " + uuid_text(args.view));
        });
        serve<47>([this](CallContext &, auto &, auto &result) {
            std::lock_guard lock(mutex_);
            store(result.word, result.word_store, properties_.vvfs_word);
            store(result.settings, result.settings_store, properties_.vvfs_settings);
        });
        serve<48>([this](CallContext &, auto &args, auto &) {
            std::lock_guard lock(mutex_);
            properties_.vvfs_word = args.word;
            // A null settings pointer resets the stored record to all zeros.
            properties_.vvfs_settings = args.settings != nullptr ? *args.settings : adm_vvfs_settings_t{};
        });
        serve<51>([](CallContext &call, auto &args, auto &result) {
            // The failure personality is checked first, so nothing is written when it is set.
            if (call.personality("admin.hostname_fails") == "1") {
                result.status = TBS_ST_NO_PERMISSION;
                return;
            }
            struct stat status{};
            if (args.path == nullptr || stat(args.path, &status) != 0 || !S_ISDIR(status.st_mode)) {
                result.status = TBS_ST_NOT_FOUND;
                return;
            }
            std::ofstream file(std::string(args.path) + "/.hostname", std::ios::trunc);
            file << (args.host != nullptr ? args.host : "") << "\n";
            // The status reflects the stream state after the write; a file that could not be
            // opened gives TBS_ST_FAILED.
            result.status = file ? TBS_ST_OK : TBS_ST_FAILED;
        });
    }

private:
    template <u_int N, class Handler>
    standin::Procedure serve_procedure(Handler handler) {
        using Traits = adm_procedure<N>;
        using Over = typename Traits::over;
        using Back = typename Traits::back;
        // The argument and result types, the procedure name and both encoders come from
        // adm_procedure<N>. When call.answer_forced(result.status) returns true, the handler is
        // skipped.
        return standin::make_procedure<Over, Back>(N, Traits::name, Traits::encode_over, Traits::encode_back,
                                                   [handler](CallContext &call, Over &args, Back &result) {
                                                       if (call.answer_forced(result.status)) return;
                                                       handler(call, args, result);
                                                   });
    }
    template <u_int N, class Handler>
    void serve(Handler handler) {
        add(serve_procedure<N>(handler));
    }
    // A procedure that the older server lacks.
    void add_withholdable(standin::Procedure procedure) {
        auto inner = procedure.serve;
        // The personality is read on every call, so a test can switch procedure 52 off and on
        // between calls. When it is off, the transport answers "no such procedure".
        procedure.serve = [inner](CallContext &call, ks_svc_xprt_t *xprt) {
            if (call.personality("admin.older_server") == "1") {
                ks_svcerr_noproc(xprt);
                return;
            }
            inner(call, xprt);
        };
        add(std::move(procedure));
    }

    template <class Args, class Result>
    void open_log(CallContext &call, Args &args, Result &result) {
        // A null log name becomes empty, and only the two fixture log names open a session.
        const std::string name = args.log_name != nullptr ? args.log_name : "";
        if (name != "admin_log" && name != "locd_log") {
            result.status = TBS_ST_NOT_FOUND;
            return;
        }
        std::lock_guard lock(mutex_);
        // Session numbers start at 1 and only grow, so a closed session's number never comes back.
        const long session = next_session_++;
        sessions_[session] = name;
        store(result.kind, result.kind_store, name == "admin_log" ? 1 : 2);
        store(result.session, result.session_store, session);
        // The session is registered before the personality's status is applied, so a reply that
        // reports failure still leaves an open session that procedures 3 and 6 can see.
        const std::string failure = call.personality("admin.log_open_status");
        if (!failure.empty()) result.status = std::stoi(failure);
    }

    template <class Args, class Result>
    void get_log(CallContext &call, Args &args, Result &result) {
        std::string name;
        {
            std::lock_guard lock(mutex_);
            // Only the session's log name is copied under the lock; the entries are built without
            // holding it.
            const auto found = sessions_.find(args.session);
            if (found == sessions_.end()) {
                result.status = TBS_ST_NOT_FOUND;
                return;
            }
            name = found->second;
        }
        static thread_local std::vector<adm_log_entry_t> entries;
        static thread_local int count;
        // Normally min(most, 3) entries are returned. With the oversize fault it is most + 2, for
        // example 4 entries when 2 were asked. A non-positive count gives no entries.
        const int wanted = call.oversize() ? args.most + 2 : std::min(args.most, kLogEntries);
        entries.clear();
        for (int i = 0; i < wanted; ++i) {
            entries.push_back({1000 + i, 1700000000 + i, call.keep(name), i,
                               call.keep(name + " line " + std::to_string(i + 1))});
        }
        count = static_cast<int>(entries.size());
        result.count = &count;
        result.entries = kept_array(entries);
    }

    template <class Result>
    static bool view_info(CallContext &, const char *path, Result &result) {
        // Procedures 22 and 52 share this. A false result has already set TBS_ST_NOT_FOUND, and
        // the caller then leaves the owner unset.
        if (path == nullptr || std::strcmp(path, kFixtureViewPath) != 0) {
            result.status = TBS_ST_NOT_FOUND;
            return false;
        }
        static thread_local std::vector<adm_view_stg_elem_t> elements;
        // The storage list in the reply points into this thread_local vector.
        elements = {{1, 0, 0x10, 1700000000, nullptr, nullptr, nullptr}, {2, 1, 0x20, 1700000100, nullptr, nullptr, nullptr}};
        store(result.uuid, result.uuid_store, kFixtureUuid);
        store(result.mode, result.mode_store, tbs_fmode_t{0755});
        store(result.storage, result.storage_store,
              adm_view_stg_list_t{static_cast<u_int>(elements.size()), kept_array(elements)});
        store(result.text_mode, result.text_mode_store, tbs_text_mode_t{1});
        store(result.flags, result.flags_store, 3ul);
        return true;
    }

    static bool known_host(CallContext &call, const char *name) {
        // A null or empty name, or a name of this machine, is accepted without reading the
        // personality.
        if (name == nullptr || *name == '\0' || fileutl_is_localhost(name)) return true;
        // Without the personality the only extra accepted name is "hvhost1". Names are split only
        // at commas, and each piece is compared with fileutl_hostnames_equal.
        std::stringstream names(call.personality("admin.hostnames", "hvhost1"));
        for (std::string known; std::getline(names, known, ',');) {
            if (fileutl_hostnames_equal(known.c_str(), name)) return true;
        }
        return false;
    }

    template <class Args>
    static std::string rinfo_dir(const Args &args) {
        const std::string kind = args.kind != nullptr ? args.kind : "";
        // A kind that is empty or contains '/', '\\' or '.' is refused, so it stays a single name
        // inside admin/rinfo. For example, kind "stats" maps to admin/rinfo/stats.<uuid1>.<uuid2>.
        if (kind.empty() || kind.find_first_of("/\\.") != std::string::npos) return {};
        return home_file("admin/rinfo/" + kind + "." + uuid_text(&args.uuid1) + "." + uuid_text(&args.uuid2));
    }

    template <class Args, class Result>
    static void list_rinfo(CallContext &, Args &args, Result &result) {
        static thread_local std::vector<int64_t> times;
        static thread_local int count;
        times.clear();
        const std::string dir = rinfo_dir(args);
        // A missing directory answers an empty list, not an error.
        if (DIR *listing = dir.empty() ? nullptr : opendir(dir.c_str())) {
            while (const struct dirent *entry = readdir(listing)) {
                char *end = nullptr;
                const long long time = std::strtoll(entry->d_name, &end, 10);
                // Only names that are entirely a decimal number count: "." and "12x" are skipped
                // because strtoll stops before the end.
                if (end != entry->d_name && *end == '\0') times.push_back(time);
            }
            closedir(listing);
        }
        // Times are answered in ascending order whatever order readdir gives.
        std::sort(times.begin(), times.end());
        count = static_cast<int>(times.size());
        result.count = &count;
        result.times = kept_array(times);
    }

    template <class Args, class Result>
    void open_rinfo(Args &args, Result &result) {
        const std::string dir = rinfo_dir(args);
        const std::string path = dir + "/" + std::to_string(args.time);
        struct stat status{};
        // Opening requires the file <time> to exist in the kind's directory; the handle echoes the
        // requested time.
        if (dir.empty() || stat(path.c_str(), &status) != 0) {
            result.status = TBS_ST_NOT_FOUND;
            return;
        }
        std::lock_guard lock(mutex_);
        const int index = next_rinfo_++;
        rinfo_[index] = path;
        store(result.rinfo, result.rinfo_store, adm_rinfo_handle_t{index, args.time});
    }

    template <class Args, class Result>
    void get_rinfo(CallContext &call, Args &args, Result &result) {
        std::string path;
        {
            std::lock_guard lock(mutex_);
            // The handle's file path is copied under the lock, and the file is read without
            // holding it.
            const auto found = rinfo_.find(args.rinfo.index);
            if (found == rinfo_.end()) {
                result.status = TBS_ST_NOT_FOUND;
                return;
            }
            path = found->second;
        }
        static thread_local std::vector<adm_rinfo_record_t> records;
        static thread_local int count;
        records.clear();
        std::ifstream file(path);
        // Reading stops once the count the client asked for is reached; blank lines and lines
        // starting with '#' are skipped.
        for (std::string line; std::getline(file, line) && static_cast<int>(records.size()) < args.most;) {
            if (line.empty() || line[0] == '#') continue;
            const size_t first = line.find(':');
            // The key is the text before the first colon and the value the text after the second;
            // the middle field is dropped. For example, "host:0000:hvhost1" gives ("host",
            // "hvhost1"), "a:1:b:c" gives ("a", "b:c"), and a line with fewer than two colons is
            // skipped.
            const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos) continue;
            records.push_back({call.keep(line.substr(0, first)), call.keep(line.substr(second + 1))});
        }
        count = static_cast<int>(records.size());
        result.count = &count;
        result.records = kept_array(records);
    }

    static std::string chars_text(const char *text, uint64_t length) {
        // strnlen stops at the announced length, so a text without a NUL is read only up to that
        // length, and an embedded NUL ends it earlier.
        return text == nullptr ? std::string() : std::string(text, strnlen(text, length));
    }

    // One text answer of size max: its length with the NUL, or, oversized, a text longer than
    // max with max echoed as its length.
    static void answer_one(CallContext &call, uint64_t max, const std::string &value, uint64_t &max_out,
                           uint64_t *&length, uint64_t &length_store, char *&text, tbs_status_t &status) {
        // Without the fault a text fits when its size plus its NUL is at most max. With max 6,
        // "alpha" fits, while "hvhost1" gives TBS_ST_NAME_TOO_LONG. With the oversize fault, max +
        // 8 'x's are appended: for max 10, "/view" grows to 23 characters, and both the maximum
        // and the length answered are 24.
        std::string answer = value;
        if (call.oversize()) {
            answer.append(max + 8, 'x');
        } else if (answer.size() + 1 > max) {
            status = TBS_ST_NAME_TOO_LONG;
            return;
        }
        max_out = call.oversize() ? answer.size() + 1 : max;
        // The length answered counts the NUL.
        store(length, length_store, uint64_t{answer.size() + 1});
        text = call.keep(std::move(answer));
    }

    template <class Args, class Result>
    static void answer_pair(CallContext &call, Args &args, Result &result, const std::string &first,
                            const std::string &second) {
        // The second text is answered only when the first succeeded, since both write the same
        // status.
        answer_one(call, args.max1, first, result.max1, result.len1, result.len1_store, result.text1, result.status);
        if (result.status == TBS_ST_OK) {
            answer_one(call, args.max2, second, result.max2, result.len2, result.len2_store, result.text2,
                       result.status);
        }
        if (result.status != TBS_ST_OK) {
            // On any failure both texts and lengths are cleared, so a reply never carries one half
            // of a pair.
            result.len1 = result.len2 = nullptr;
            result.text1 = result.text2 = nullptr;
        }
    }

    template <class Args, class Result>
    void answer_text(CallContext &call, Args &args, Result &result, std::string Properties::*property) {
        std::string value;
        {
            std::lock_guard lock(mutex_);
            // The property is copied under the lock and answered without it.
            value = properties_.*property;
        }
        answer_one(call, args.max, value, result.max, result.len, result.len_store, result.text, result.status);
        if (result.status != TBS_ST_OK) {
            result.len = nullptr;
            result.text = nullptr;
        }
    }

    template <class Args, class Result>
    static void create_view(CallContext &call, Args &args, Result &result) {
        // The request is recorded before any check, so it is recorded even when creation fails.
        record("view_create", owner_text(args.owner) + " " + uuid_text(args.view));
        std::string word;
        // The name is the leading run of letters and digits in the definition text. For example,
        // "proj1 -tag" gives "proj1", and a definition that starts with anything else falls back
        // to "view".
        for (const char *p = args.definition != nullptr ? args.definition : ""; std::isalnum(static_cast<unsigned char>(*p)); ++p) {
            word += *p;
        }
        // Under the storage location when it names a directory here, by the view's uuid.
        struct stat location{};
        // The storage location is used only when both its path and the view uuid were sent and the
        // path is an existing directory.
        const bool in_location = args.stgloc_path != nullptr && args.view != nullptr &&
                                 stat(args.stgloc_path, &location) == 0 && S_ISDIR(location.st_mode);
        const std::string path = in_location
                                     ? std::string(args.stgloc_path) + "/" + uuid_text(args.view) + ".vws"
                                     : home_file("admin/views/" + (word.empty() ? std::string("view") : word) + ".vws");
        // The client's path_size must hold the path and its NUL; otherwise nothing is created.
        if (path.size() + 1 > args.path_size) {
            result.status = TBS_ST_NAME_TOO_LONG;
            return;
        }
        // The .vws directory itself and any missing parents are created.
        make_dirs(path);
        // The path length answered excludes the NUL.
        result.path_length = path.size();
        result.path = call.keep(path);
    }

    // Guards properties_, sessions_, next_session_, rinfo_ and next_rinfo_; the static handlers
    // never touch these members.
    std::mutex mutex_;
    Properties properties_;
    std::map<long, std::string> sessions_;
    long next_session_ = 1;
    std::map<int, std::string> rinfo_;
    int next_rinfo_ = 1;
};

}  // namespace

// Each call builds a new program with its own properties, sessions and handles.
std::unique_ptr<standin::Program> make_admin_program() { return std::make_unique<AdminProgram>(); }

}  // namespace admstandin
