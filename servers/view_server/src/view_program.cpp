#include "viewstandin/view_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/ks_home.h"
#include "standin/journal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_namespace.h"
#include "viewclilib/view_proc_table.h"

namespace viewstandin {
namespace {

using standin::CallContext;

// A view uuid that no registered view has: "view.wrong_view" answers it.
constexpr tbs_uuid_t kOtherView = {{0x0e, 0x1e, 0x2e, 0x3e, 0x4e, 0x5e, 0x6e, 0x7e, 0x8e, 0x9e, 0xae, 0xbe, 0xce,
                                    0xde, 0xee, 0xfe}};

bool parse_number(const std::string &text, u_int *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (*end != '\0' || value > 0xffffffffUL) return false;
    *out = static_cast<u_int>(value);
    return true;
}

class ViewProgram : public standin::Program {
public:
    ViewProgram() : Program(VIEW_PROGRAM, VIEW_VERSION, "view") {
#define VIEW_STANDIN_ADD(number, name, call, request, reply, form, prefix, version) \
    add_if_served<number>(this, #name);
        VIEW_PROCEDURES(VIEW_STANDIN_ADD)
#undef VIEW_STANDIN_ADD
    }

    std::vector<standin::Registration> registrations() const override { return {}; }
    bool serves_udp() const override { return true; }

    tbs_status_t personality_changed(const std::string &key, const std::string &value) override {
        u_int number = 0;
        if (key == "view.protocol" || key == "view.text_mode" || key == "view.dir_entries") {
            return parse_number(value, &number) ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key.rfind("view.prop.", 0) == 0) {
            return parse_number(value, &number) ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "view.wrong_view") {
            return value == "0" || value == "1" ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        return TBS_ST_OK;
    }

    std::optional<std::uint32_t> gauge(const std::string &name) const override {
        std::lock_guard lock(mutex_);
        if (name == "client_id") return static_cast<std::uint32_t>(static_cast<std::uint64_t>(last_header_.client_id));
        if (name == "xid") return last_header_.xid;
        if (name == "ws_load_calls") return load_calls_;
        return std::nullopt;
    }

    // ---- handlers, one overload per served procedure ----------------------------------
    void on(Proc<1>, CallContext &call, view_contact_req_t &request, view_contact_reply_t &reply) {
        reply.version = number_switch(call, "view.protocol", 10);
        reply.view_uuid = call.personality("view.wrong_view") == "1" ? kOtherView : request.hdr.view_uuid;
    }

    // The server leaves the broker: the view is served no more until registered again.
    void on(Proc<2>, CallContext &call, view_null_req_t &request, view_null_reply_t &) {
        call.leave_broker(request.hdr.view_uuid);
    }
    void on(Proc<59>, CallContext &call, view_null_req_t &request, view_null_reply_t &) {
        call.leave_broker(request.hdr.view_uuid);
    }

    void on(Proc<19>, CallContext &, view_invalidate_req_t &request, view_null_reply_t &) {
        standin::write_journal(kJournal, "invalidate",
                               std::to_string(request.kind) + " " + uuid_text(request.oid) + " " +
                                   uuid_text(request.second_oid) + " " + (request.name != nullptr ? request.name : ""));
    }

    void on(Proc<30>, CallContext &, view_null_req_t &, view_null_reply_t &) {}

    void on(Proc<84>, CallContext &, view_reload_spec_ext_req_t &request, view_null_reply_t &) {
        standin::write_journal(kJournal, "reload_flag", std::to_string(request.flag));
    }

    // A property set by 55 answers its value. Otherwise properties 2, 3, 5, 9, 11 and 14
    // answer their switch (0 when unset); another answers its switch or 1007.
    // "view.prop.<n>.<view uuid>" sets one view's, "view.prop.<n>" every view's.
    void on(Proc<54>, CallContext &call, view_getprop_req_t &request, view_getprop_reply_t &reply) {
        {
            std::lock_guard lock(mutex_);
            const auto set = properties_.find(uuid_text(request.hdr.view_uuid) + "." + std::to_string(request.prop));
            if (set != properties_.end()) {
                reply.value = set->second;
                return;
            }
        }
        const std::string key = "view.prop." + std::to_string(request.prop);
        std::string value = call.personality(key + "." + uuid_text(request.hdr.view_uuid));
        if (value.empty()) value = call.personality(key);
        const bool known = request.prop == 2 || request.prop == 3 || request.prop == 5 || request.prop == 9 ||
                           request.prop == 11 || request.prop == 14;
        if (value.empty() && !known) {
            reply.hdr.status = TBS_ST_VERSION_MISMATCH;
            return;
        }
        reply.value = 0;
        parse_number(value, &reply.value);
    }

    // Properties 3, 5 and 9 of a snapshot view may be set; another is refused (1072).
    void on(Proc<55>, CallContext &, view_setprop_req_t &request, view_setprop_reply_t &reply) {
        if (request.prop != 3 && request.prop != 5 && request.prop != 9) {
            reply.hdr.status = TBS_ST_INVALID_ARG;
            return;
        }
        std::lock_guard lock(mutex_);
        properties_[uuid_text(request.hdr.view_uuid) + "." + std::to_string(request.prop)] = request.value;
    }

    // Recover, dump and load: journaled with their value ("maintenance").
    void on(Proc<39>, CallContext &, view_recover_req_t &request, view_null_reply_t &) {
        standin::write_journal(kJournal, "maintenance", "recover " + std::to_string(request.value));
    }
    void on(Proc<40>, CallContext &, view_recover_req_t &request, view_null_reply_t &) {
        standin::write_journal(kJournal, "maintenance", "dump " + std::to_string(request.value));
    }
    void on(Proc<41>, CallContext &, view_recover_req_t &request, view_null_reply_t &) {
        standin::write_journal(kJournal, "maintenance", "load " + std::to_string(request.value));
    }

    // Storage protection checks find nothing wrong.
    void on(Proc<87>, CallContext &, view_null_req_t &, view_null_reply_t &) {}
    void on(Proc<89>, CallContext &, view_null_req_t &, view_null_reply_t &) {}

    // A rule as text: its number and arguments in a fixed form.
    void on(Proc<35>, CallContext &call, view_spec_rule_format_req_t &request, view_readlink_reply_t &reply) {
        reply.value = request.rule;
        reply.pname = text(call, request.size,
                           ("element * rule" + std::to_string(request.rule) + " " + std::to_string(request.first) +
                            " " + std::to_string(request.second))
                               .c_str());
    }

    void on(Proc<102>, CallContext &, view_dos_to_unshareable_req_t &, view_null_reply_t &) {}

    // VOB paths: a get answers the VOB's tag and storage path unless its path was removed
    // (1002, also for a second removal) and not saved again from a handle of the VOB.
    void on(Proc<45>, CallContext &, view_getattr_req_t &request, view_null_reply_t &) {
        std::lock_guard lock(mutex_);
        removed_paths_.erase(uuid_text(request.hdr.view_uuid) + "." + uuid_text(request.fhandle.uuid));
    }
    void on(Proc<51>, CallContext &, view_vob_rm_path_req_t &request, view_null_reply_t &reply) {
        std::lock_guard lock(mutex_);
        if (!removed_paths_.insert(uuid_text(request.hdr.view_uuid) + "." + uuid_text(request.vob)).second) {
            reply.hdr.status = TBS_ST_NOT_FOUND;
        }
    }

    // The config spec and its compiled form, kept in the view's directory.
    void on(Proc<94>, CallContext &call, view_get_config_spec_req_t &request, view_get_config_spec_reply_t &reply) {
        const std::filesystem::path directory = view_directory(request.hdr.view_uuid);
        reply.text = call.keep(read_file(directory / "config_spec"));
        reply.compiled = call.keep(request.compiled != 0 ? read_file(directory / ".compiled_spec") : "");
    }

    void on(Proc<95>, CallContext &, view_set_config_spec_req_t &request, view_null_reply_t &reply) {
        const std::filesystem::path directory = view_directory(request.hdr.view_uuid);
        if (!write_file(directory / "config_spec", request.text) ||
            !write_file(directory / ".compiled_spec", request.compiled)) {
            reply.hdr.status = tbs_errno2status(errno);
        }
    }

    // Containers: pathnames relative to the view's directory ("\" or "/" joins); absolute
    // ones and ".." are refused (1072). Owners are kept as the client sent them.
    void on(Proc<25>, CallContext &call, view_create_container_req_t &request, view_create_container_reply_t &reply) {
        reply.pname = call.keep("");
        std::filesystem::path path;
        if (!container(request.hdr.view_uuid, request.pname, &path, &reply.hdr.status)) return;
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (!write_file(path, "")) {
            reply.hdr.status = tbs_errno2status(errno);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            owners_[path.string()] = request.credentials.user;
        }
        char text[CREDUTL_SID_STR_SIZE] = "";
        credutl_sid_to_str(&request.credentials.user, text, sizeof text);
        standin::write_journal(kJournal, "container_owner", text);
        reply.pname = call.keep(request.pname);
    }

    void on(Proc<26>, CallContext &, view_remove_container_req_t &request, view_null_reply_t &reply) {
        std::filesystem::path path;
        if (!container(request.hdr.view_uuid, request.pname, &path, &reply.hdr.status)) return;
        if (unlink(path.c_str()) != 0) reply.hdr.status = tbs_errno2status(errno);
    }

    void on(Proc<27>, CallContext &, view_rename_container_req_t &request, view_null_reply_t &reply) {
        rename_container(request.hdr.view_uuid, request.pname, request.new_pname, &reply.hdr.status);
    }

    // The replacement takes the container's place.
    void on(Proc<96>, CallContext &, view_replace_container_req_t &request, view_null_reply_t &reply) {
        rename_container(request.hdr.view_uuid, request.new_pname, request.pname, &reply.hdr.status);
    }

    void on(Proc<97>, CallContext &, view_protect_container_req_t &request, view_null_reply_t &reply) {
        std::filesystem::path path;
        if (!container(request.hdr.view_uuid, request.pname, &path, &reply.hdr.status)) return;
        if (chmod(path.c_str(), request.mode & 07777) != 0) {
            reply.hdr.status = tbs_errno2status(errno);
            return;
        }
        std::lock_guard lock(mutex_);
        owners_[path.string()] = request.credentials.user;
    }

    void on(Proc<98>, CallContext &, view_remove_container_req_t &request, view_fstat_container_reply_t &reply) {
        std::filesystem::path path;
        if (!container(request.hdr.view_uuid, request.pname, &path, &reply.hdr.status)) return;
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            reply.hdr.status = tbs_errno2status(errno);
            return;
        }
        reply.fstat.type = S_ISDIR(status.st_mode) ? TBS_FTYPE_DIR : TBS_FTYPE_FILE;
        reply.fstat.mode = status.st_mode & 07777;
        reply.fstat.nlink = static_cast<uint32_t>(status.st_nlink);
        reply.fstat.size = static_cast<uint64_t>(status.st_size);
        reply.fstat.mtime = {status.st_mtim.tv_sec, status.st_mtim.tv_nsec / 1000};
        credutl_gid_to_sid(status.st_gid, &reply.fstat.group);
        std::lock_guard lock(mutex_);
        const auto owner = owners_.find(path.string());
        if (owner != owners_.end()) {
            reply.fstat.owner = owner->second;
        } else {
            credutl_uid_to_sid(status.st_uid, &reply.fstat.owner);
        }
    }

    // The objects and names of a view without a name-space table (view_namespace.h): every
    // handle and name leads to fixture records.

    // Revalidate, in its version-8 and current forms: the object of the file handle with a
    // fixture status whose selected version and time are set (version 8 does not send them).
    void on(Proc<16>, CallContext &, view_getattr_req_t &request, view_root_v8_reply_t &reply) {
        revalidated(request, reply.vstat, reply.fhandle, reply.flag);
    }
    void on(Proc<106>, CallContext &, view_getattr_req_t &request, view_root_reply_t &reply) {
        revalidated(request, reply.vstat, reply.fhandle, reply.flag);
    }

    // Status of an object: the fixture status with the handle sent; the automatic-view form
    // adds the view's uuid and the value 14.
    void on(Proc<22>, CallContext &, view_getattr_req_t &request, view_getattr_v8_reply_t &reply) {
        attributes(request, reply);
    }
    void on(Proc<108>, CallContext &, view_getattr_req_t &request, view_getattr_reply_t &reply) {
        attributes(request, reply);
    }
    void on(Proc<131>, CallContext &, view_getattr_req_t &request, view_getattr_v9plus_reply_t &reply) {
        attributes(request, reply);
        reply.uuid = request.hdr.view_uuid;
        reply.value = 14;
    }

    // Lookup of a name: "missing" is not found (with the value 7, sent whatever the status);
    // another name gives the fixture object, with the name's length as its handle's first
    // word and the flags sent as the second value.
    void on(Proc<100>, CallContext &, view_lookup_req_t &request, view_lookup_v8_reply_t &reply) {
        looked_up(request, reply);
    }
    void on(Proc<107>, CallContext &, view_lookup_req_t &request, view_lookup_reply_t &reply) {
        looked_up(request, reply);
    }

    // An object by oid: the fixture object with the oid's first byte as its handle's first word.
    void on(Proc<34>, CallContext &, view_find_oid_req_t &request, view_find_oid_v8_reply_t &reply) {
        found(request, reply);
    }
    void on(Proc<120>, CallContext &, view_find_oid_req_t &request, view_find_oid_reply_t &reply) {
        found(request, reply);
    }

    // The root of a VOB replica: a fixture directory whose handle carries the VOB's uuid; the
    // automatic-view form journals the VOB tag it was sent ("replica_root_tag").
    void on(Proc<23>, CallContext &, view_replica_root_req_t &request, view_getattr_v8_reply_t &reply) {
        replica_root(request.vob, reply);
    }
    void on(Proc<105>, CallContext &, view_replica_root_req_t &request, view_getattr_reply_t &reply) {
        replica_root(request.vob, reply);
    }
    void on(Proc<124>, CallContext &, view_replica_root_v9plus_req_t &request, view_getattr_reply_t &reply) {
        standin::write_journal(kJournal, "replica_root_tag", request.vob_tag != nullptr ? request.vob_tag : "");
        replica_root(request.vob, reply);
    }

    // Wink-in of a derived object: the directory's fixture status, modified.
    void on(Proc<28>, CallContext &, view_link_req_t &, view_dir_mod_v8_reply_t &reply) { directory_modified(reply); }
    void on(Proc<123>, CallContext &, view_link_req_t &, view_dir_mod_reply_t &reply) { directory_modified(reply); }

    void on(Proc<12>, CallContext &call, view_readlink_req_t &request, view_cltxt_reply_t &reply) {
        cleartext(call, request, reply);
    }
    void on(Proc<17>, CallContext &call, view_readlink_req_t &request, view_cltxt_reply_t &reply) {
        cleartext(call, request, reply);
    }

    void on(Proc<47>, CallContext &call, view_null_req_t &, view_get_text_mode_reply_t &reply) {
        reply.text_mode = number_switch(call, "view.text_mode", 0);
    }

    // Replies that fill the caller's memory: as many entries as asked for (at most
    // kFixtureEntries), texts that fit the sizes announced; with an oversize fault two
    // entries more, and texts as long as the size announced.
    // A fixture directory of "view.dir_entries" entries (400 by default) named entry-<i>, each
    // with offset i + 1; a read goes on after the offset it is given, and the encoder's budget
    // ends the reply early.
    void on(Proc<10>, CallContext &call, view_readdir_req_t &request, view_readdir_reply_t &reply) {
        const u_int total = number_switch(call, "view.dir_entries", 400);
        auto &packed = kept<char>(std::max<u_int>(request.size, 1));
        u_int used = 0;
        u_int index = request.offset;
        for (; index < total; ++index) {
            const std::string name = "entry-" + std::to_string(index);
            view_stream_entry_t entry{};
            entry.inode = 1000 + index;
            entry.offset = index + 1;
            entry.name = name.c_str();
            entry.name_length = static_cast<u_int>(name.size());
            const u_int length = view_stream_pack(VIEW_STREAM_READDIR, packed.data() + used,
                                                  static_cast<u_int>(packed.size()) - used, &entry);
            if (length == 0) break;
            used += length;
        }
        reply.buffer = used != 0 ? packed.data() : nullptr;
        reply.bytes_used = used;
        reply.end = index >= total;
    }

    // Extended directory and inventory reads: an empty, ended reply; the size asked for is
    // journaled ("read_size").
    void on(Proc<14>, CallContext &, view_readdir_ext_req_t &request, view_readdir_ext_reply_t &reply) {
        standin::write_journal(kJournal, "read_size", std::to_string(request.size));
        reply.end = 1;
    }
    void on(Proc<57>, CallContext &, view_inventory_req_t &request, view_inventory_reply_t &reply) {
        standin::write_journal(kJournal, "read_size", std::to_string(request.size));
        reply.end = 1;
    }

    // Statistics: six values; set values answers the values it was sent.
    void on(Proc<60>, CallContext &, view_null_req_t &, view_statistics_reply_t &reply) { statistics(reply); }
    void on(Proc<122>, CallContext &, view_null_req_t &, view_statistics_reply_t &reply) { statistics(reply); }
    void on(Proc<61>, CallContext &, view_set_values_req_t &request, view_statistics_reply_t &reply) {
        auto &values = kept<u_int>(request.values_count);
        std::copy(request.values, request.values + request.values_count, values.begin());
        reply.values = values.data();
        reply.values_count = request.values_count;
    }
    void on(Proc<91>, CallContext &, view_null_req_t &, view_getown_sid_reply_t &reply) {
        credutl_str_to_sid(kFixtureOwner, &reply.credentials.user);
    }
    void on(Proc<90>, CallContext &, view_reparent_vob_req_t &, view_reparent_vob_reply_t &) {}

    void on(Proc<15>, CallContext &call, view_gpath_req_t &request, view_gpath_reply_t &reply) {
        reply.pname = text(call, request.size, "\\src\\main.c");
        reply.ext = text(call, request.ext_size, "@@\\main\\3");
    }

    void on(Proc<29>, CallContext &call, view_readlink_req_t &request, view_readlink_reply_t &reply) {
        reply.value = 1;
        reply.pname = text(call, request.size, "..\\target");
    }

    void on(Proc<32>, CallContext &call, view_events_get_vob_req_t &request, view_events_get_vob_reply_t &reply) {
        auto &events = kept<view_vob_event_t>(entries(call, request.max_count));
        for (u_int i = 0; i < events.size(); ++i) events[i] = {i, request.vob, request.vob, 1, 2};
        reply.cursor = request.cursor + static_cast<u_int>(events.size());
        reply.events = events.data();
        reply.events_count = static_cast<u_int>(events.size());
    }

    void on(Proc<50>, CallContext &call, view_vob_get_path_req_t &request, view_vob_get_path_reply_t &reply) {
        reply.name = call.keep("");
        reply.pname = call.keep("");
        {
            std::lock_guard lock(mutex_);
            if (removed_paths_.count(uuid_text(request.hdr.view_uuid) + "." + uuid_text(request.vob)) != 0) {
                reply.hdr.status = TBS_ST_NOT_FOUND;
                return;
            }
        }
        reply.name = text(call, request.name_size, "vobtag");
        reply.pname = text(call, request.size, "\\vobstore\\fixture.vbs");
    }

    void on(Proc<62>, CallContext &call, view_inventory_vobs_req_t &request, view_inventory_vobs_reply_t &reply) {
        auto &vobs = kept<tbs_uuid_t>(entries(call, request.max_count));
        for (u_int i = 0; i < vobs.size(); ++i) vobs[i].bytes[0] = static_cast<unsigned char>(i + 1);
        reply.vobs = vobs.data();
        reply.vobs_count = static_cast<u_int>(vobs.size());
        reply.cursor = request.cursor + reply.vobs_count;
    }

    void on(Proc<103>, CallContext &call, view_get_dos_req_t &request, view_get_dos_reply_t &reply) {
        const u_int count = entries(call, request.max_count);
        auto &dos = kept<tbs_uuid_t>(count);
        auto &kinds = kept<u_int, 1>(count);
        auto &sizes = kept<u_int, 2>(count);
        for (u_int i = 0; i < count; ++i) {
            dos[i] = request.vob;
            kinds[i] = i;
            sizes[i] = 100 * i;
        }
        reply.count = count;
        reply.dos = dos.data();
        reply.kinds = kinds.data();
        reply.sizes = sizes.data();
        reply.cursor = request.cursor + count;
    }

    void on(Proc<104>, CallContext &call, view_dos_found_req_t &request, view_dos_found_reply_t &reply) {
        // "view.dos_found_short" = "1": one value fewer than the uuids sent.
        const bool short_reply = call.personality("view.dos_found_short") == "1" && request.count > 0;
        auto &found = kept<int>(call.oversize() ? request.count + 2 : request.count - (short_reply ? 1 : 0));
        for (u_int i = 0; i < found.size(); ++i) found[i] = static_cast<int>(i % 2);
        reply.count = static_cast<u_int>(found.size());
        reply.found = found.data();
    }

    // A directory a load recorded in a view with a name space: the names of its loaded
    // entries, from the cursor (flag 1 with the last); another: fixed "loaded.<n>" entries.
    void on(Proc<128>, CallContext &call, view_frz_readdir_req_t &request, view_frz_readdir_reply_t &reply) {
        if (recorded_entries(request, reply)) return;
        auto &entries_kept = kept<view_dirent_t>(entries(call, request.max_count));
        for (u_int i = 0; i < entries_kept.size(); ++i) {
            view_dirent_t &entry = entries_kept[i];
            entry = view_dirent_t{};
            entry.inode = 100 + i;
            entry.offset = request.cursor + i + 1;
            std::snprintf(entry.name, sizeof entry.name, "loaded.%u", i);
            entry.namelen = static_cast<u_short>(std::strlen(entry.name));
        }
        reply.count = static_cast<u_int>(entries_kept.size());
        reply.entries = entries_kept.data();
        reply.cursor = request.cursor + reply.count;
    }

    // The owner's whole credentials: the fixture owner, a primary group and one more group.
    void on(Proc<136>, CallContext &call, view_null_req_t &, view_getown_whole_reply_t &reply) {
        std::snprintf(reply.credentials.user, sizeof reply.credentials.user, "%s", kFixtureOwner);
        std::snprintf(reply.credentials.group, sizeof reply.credentials.group, "S-1-5-21-9-513");
        auto &groups = kept<char *>(1);
        groups[0] = call.keep("S-1-5-21-9-1001");
        reply.credentials.groups = groups.data();
        reply.credentials.group_count = 1;
    }

    // The effective ACL of a role map: one entry for everyone at the offset of the stamp's
    // count, the stamp one later, the role map's uuid.
    void on(Proc<119>, CallContext &call, view_eacl_rolemap_req_t &request, view_eacl_rolemap_reply_t &reply) {
        auto &entries = kept<tbs_sid_acl_entry_t>(1);
        entries[0].id.kind = 4;
        entries[0].id.domain = call.keep("");
        entries[0].id.name = call.keep("");
        entries[0].mask = 0x5;
        reply.fragment.offset = request.stamp.count;
        reply.fragment.count = 1;
        reply.fragment.entries = entries.data();
        reply.stamp = request.stamp;
        reply.stamp.count = request.stamp.count + 1;
        reply.time = {600, 6};
        reply.uuid = request.rolemap;
    }

    // Set-work (63, 64, 58) and hyperlink (65, 66, 67) lists of a view: a set adds to the
    // pending list and answers a cookie, the clean-up with that cookie commits it, the get
    // answers the committed list. The steps are journaled in order ("work_list").
    void on(Proc<63>, CallContext &, view_setwork_set_vobs_req_t &request, view_setwork_set_vobs_reply_t &reply) {
        work_set("setwork", request, reply);
    }
    void on(Proc<64>, CallContext &, view_setwork_cleanup_req_t &request, view_null_reply_t &) {
        work_cleanup("setwork", request);
    }
    void on(Proc<58>, CallContext &, view_null_req_t &request, view_setwork_get_vobs_reply_t &reply) {
        work_get("setwork", request, reply);
    }
    void on(Proc<65>, CallContext &, view_setwork_set_vobs_req_t &request, view_setwork_set_vobs_reply_t &reply) {
        work_set("hlink", request, reply);
    }
    void on(Proc<66>, CallContext &, view_setwork_cleanup_req_t &request, view_null_reply_t &) {
        work_cleanup("hlink", request);
    }
    void on(Proc<67>, CallContext &, view_null_req_t &request, view_setwork_get_vobs_reply_t &reply) {
        work_get("hlink", request, reply);
    }

    // Build sessions: numbered from 1 with their reference times; a free is journaled with the
    // header's session and the body's ("bld_session_free").
    void on(Proc<46>, CallContext &, view_bld_session_flags_req_t &request, view_bld_session_reply_t &reply) {
        std::lock_guard lock(mutex_);
        reply.session = ++last_session_;
        session_times_[reply.session] = request.ref_time;
    }
    void on(Proc<31>, CallContext &, view_bld_session_free_req_t &request, view_null_reply_t &reply) {
        standin::write_journal(kJournal, "bld_session_free",
                               std::to_string(request.hdr.bhandle.session) + " " + std::to_string(request.session));
        std::lock_guard lock(mutex_);
        if (session_times_.erase(request.session) == 0) reply.hdr.status = TBS_ST_NOT_FOUND;
    }
    void on(Proc<38>, CallContext &, view_null_req_t &request, view_bld_get_ref_time_reply_t &reply) {
        std::lock_guard lock(mutex_);
        const auto found = session_times_.find(request.hdr.bhandle.session);
        if (found == session_times_.end()) {
            reply.hdr.status = TBS_ST_NOT_FOUND;
            return;
        }
        reply.ref_time = found->second;
    }

    // Config records, one store per derived-object set: a save files the record under each
    // derived object with its replica as the first VOB reference. A view with a name space
    // refuses (1002) a save naming a derived object it does not hold.
    void on(Proc<53>, CallContext &, view_cr_save_req_t &request, view_null_reply_t &reply) {
        bool all = true;
        if (spaces_.has_objects(request.hdr.view_uuid, request.dos, request.do_count, &all) && !all) {
            reply.hdr.status = TBS_ST_NOT_FOUND;
            return;
        }
        const std::string bytes(request.cr->bytes != nullptr ? request.cr->bytes : "", request.cr->length);
        std::lock_guard lock(mutex_);
        for (u_int i = 0; i < request.do_count; ++i) {
            Record &record = records_[uuid_text(request.dos[i])];
            record.format = request.cr->format;
            record.bytes = bytes;
            record.replicas = {uuid_text(request.replicas[i])};
        }
    }
    // The record of the first derived object that has one (1002 none).
    void on(Proc<42>, CallContext &call, view_cr_get_req_t &request, view_cr_get_reply_t &reply) {
        auto &cr = kept<tbs_cr_compressed_t>(1);
        reply.cr = cr.data();
        std::lock_guard lock(mutex_);
        for (u_int i = 0; i < request.oid_count; ++i) {
            const auto record = records_.find(uuid_text(request.oids[i]));
            if (record == records_.end()) continue;
            cr[0].format = record->second.format;
            cr[0].length = static_cast<uint32_t>(record->second.bytes.size());
            cr[0].bytes = call.keep(record->second.bytes);
            return;
        }
        reply.hdr.status = TBS_ST_NOT_FOUND;
    }
    // A VOB reference added: 1002 for a derived object without a record, 1067 when listed.
    void on(Proc<48>, CallContext &, view_cr_rm_vob_ref_req_t &request, view_null_reply_t &reply) {
        std::lock_guard lock(mutex_);
        for (u_int i = 0; i < request.oid_count && reply.hdr.status == TBS_ST_OK; ++i) {
            const auto record = records_.find(uuid_text(request.oids[i]));
            if (record == records_.end()) {
                reply.hdr.status = TBS_ST_NOT_FOUND;
            } else if (!record->second.replicas.insert(uuid_text(request.replica)).second) {
                reply.hdr.status = TBS_ST_EXISTS;
            }
        }
    }
    // A VOB reference removed: 1063 when the replica is not listed.
    void on(Proc<49>, CallContext &, view_cr_rm_vob_ref_req_t &request, view_null_reply_t &reply) {
        std::lock_guard lock(mutex_);
        for (u_int i = 0; i < request.oid_count && reply.hdr.status == TBS_ST_OK; ++i) {
            const auto record = records_.find(uuid_text(request.oids[i]));
            if (record == records_.end() || record->second.replicas.erase(uuid_text(request.replica)) == 0) {
                reply.hdr.status = TBS_ST_NO_PERMISSION;
            }
        }
    }

    // The freeze database of a snapshot view: its state (0 no load rules, 1 loaded, 2 needs a
    // full update, 3 updating; a set switch "view.frz_state" overrides it), the reload
    // information of the session that began "updating", its loaded objects ("<pathname>/<name>")
    // and its load scopes. The journal "ws_session" keeps "begin <flags> <user> <process>",
    // "refused <flags>" and "end <commit>".
    void on(Proc<68>, CallContext &, view_ws_create_db_req_t &, view_ws_create_db_reply_t &) {}
    void on(Proc<70>, CallContext &call, view_null_req_t &request, view_frz_get_freeze_state_reply_t &reply) {
        reply.state = static_cast<view_frz_state_t>(freeze_state(call, request.hdr.view_uuid));
    }
    void on(Proc<71>, CallContext &call, view_null_req_t &request, view_frz_get_reload_info_reply_t &reply) {
        std::lock_guard lock(mutex_);
        const Freeze &freeze = freezes_[uuid_text(request.hdr.view_uuid)];
        reply.info.start_time = freeze.start_time;
        reply.info.end_time = freeze.end_time;
        reply.info.spec = call.keep(freeze.user);
        reply.info.host = call.keep(freeze.process);
    }
    // Begin: another session "updating" is refused (flag 1) unless the force bit 0x1 is sent.
    void on(Proc<72>, CallContext &call, view_ws_begin_load_session_req_t &request,
            view_ws_begin_load_session_reply_t &reply) {
        reply.flag = begin_session(call, request.hdr.view_uuid, request.flags, request.name, request.second_name) ? 0 : 1;
    }
    void on(Proc<127>, CallContext &call, view_ws_begin_load_session_v9plus_req_t &request,
            view_ws_begin_load_session_v9plus_reply_t &reply) {
        reply.flag = begin_session(call, request.hdr.view_uuid, request.flags, request.name, request.second_name) ? 0 : 1;
        std::lock_guard lock(mutex_);
        Freeze &freeze = freezes_[uuid_text(request.hdr.view_uuid)];
        if (reply.flag == 0) freeze.generation = request.value + 1;
        reply.generation = freeze.generation;
    }
    // End: a committed session leaves the view loaded, an uncommitted one its earlier state.
    void on(Proc<73>, CallContext &, view_ws_end_load_session_req_t &request, view_ws_end_load_session_reply_t &) {
        std::lock_guard lock(mutex_);
        Freeze &freeze = freezes_[uuid_text(request.hdr.view_uuid)];
        if (freeze.state == kUpdating) {
            freeze.state = request.commit ? 1 : freeze.state_before;
            struct timeval now{};
            ks_clock_now(&now);
            freeze.end_time = now.tv_sec;
        }
        standin::write_journal(kJournal, "ws_session", std::string("end ") + (request.commit ? "1" : "0"));
    }
    // Rules may be set unless a session is "updating".
    void on(Proc<74>, CallContext &call, view_null_req_t &request, view_frz_ok_to_set_spec_reply_t &reply) {
        reply.ok = freeze_state(call, request.hdr.view_uuid) != kUpdating ? 1 : 0;
    }
    // A loaded object's record takes the time (mask 2, from the 64-bit value) or the checksum
    // (mask 1); the journal "ws_upd_attrs" counts the calls: "<n> <pathname> <mask> <value>".
    void on(Proc<75>, CallContext &, view_ws_upd_wso_attrs_req_t &request, view_null_reply_t &) {
        std::lock_guard lock(mutex_);
        const std::string key = wso_key(request.pname, request.name);
        auto &records = wsos(request.hdr.view_uuid);
        const auto found = records.find(key);
        if (found != records.end()) {
            if ((request.mask & 2) != 0) found->second.mtime = request.size;
            if ((request.mask & 1) != 0) found->second.crc = request.value;
        }
        standin::write_journal(kJournal, "ws_upd_attrs",
                               std::to_string(++attr_updates_) + " " + key + " " + std::to_string(request.mask) + " " +
                                   std::to_string((request.mask & 2) != 0 ? request.size : request.value));
    }
    void on(Proc<78>, CallContext &, view_ws_invalidate_object_req_t &request, view_null_reply_t &) {
        standin::write_journal(kJournal, "ws_invalidate", std::string(request.pname) + " " + std::to_string(request.events));
    }
    void on(Proc<80>, CallContext &, view_null_req_t &request, view_frz_get_num_frozen_reply_t &reply) {
        std::lock_guard lock(mutex_);
        reply.count = static_cast<u_int>(loaded_[uuid_text(request.hdr.view_uuid)].size());
    }
    void on(Proc<83>, CallContext &, view_ws_is_frozen_object_req_t &request, view_ws_is_frozen_object_reply_t &reply) {
        std::lock_guard lock(mutex_);
        reply.frozen = static_cast<int>(loaded_[uuid_text(request.hdr.view_uuid)].count(object_key(request.pname, request.name)));
    }
    // Rename: 1052 for an object not loaded; a directory takes what it holds along.
    void on(Proc<82>, CallContext &, view_ws_rename_object_req_t &request, view_null_reply_t &reply) {
        std::lock_guard lock(mutex_);
        auto &loaded = loaded_[uuid_text(request.hdr.view_uuid)];
        if (loaded.erase(object_key(request.pname, request.name)) == 0) {
            reply.hdr.status = TBS_ST_NOT_FOUND;
            return;
        }
        loaded.insert(object_key(request.new_pname, request.new_name));
        // What a renamed directory holds moves with it, in the loaded set and the records.
        const auto text = [](const char *value) { return std::string(value != nullptr ? value : ""); };
        const std::string from_dir = text(request.pname) + "\\" + text(request.name);
        const std::string to_dir = text(request.new_pname) + "\\" + text(request.new_name);
        std::set<std::string> below;
        std::erase_if(loaded, [&](const std::string &key) {
            const bool inside = key.size() > from_dir.size() && key.compare(0, from_dir.size(), from_dir) == 0 &&
                                (key[from_dir.size()] == '/' || key[from_dir.size()] == '\\');
            if (inside) below.insert(to_dir + key.substr(from_dir.size()));
            return inside;
        });
        loaded.insert(below.begin(), below.end());
        auto &records = wsos(request.hdr.view_uuid);
        const std::string from = wso_key(request.pname, request.name);
        const std::string to = wso_key(request.new_pname, request.new_name);
        std::map<std::string, LoadedObject> moved;
        std::erase_if(records, [&](const auto &record) {
            const bool inside = record.first == from || record.first.rfind(from + "\\", 0) == 0;
            if (inside) moved[to + record.first.substr(from.size())] = record.second;
            return inside;
        });
        for (auto &[key, record] : moved) records[key] = record;
    }
    void on(Proc<79>, CallContext &, view_ws_unload_one_object_req_t &request, view_null_reply_t &reply) {
        unload(request.hdr.view_uuid, request.pname, reply);
    }
    void on(Proc<99>, CallContext &, view_ws_unload_one_object_ext_req_t &request, view_null_reply_t &reply) {
        unload(request.hdr.view_uuid, request.pname, reply);
    }
    // Modified: a loaded object's record (the file "wsos" beside the name-space table, lines
    // "<type> <size> <mtime> <crc> <checked out 0|1> <pathname>") compared with the status
    // sent: checked out 0x1, size 0x2, time 0x4 (not of a directory a load made), type 0x8, a checksum sent that differs 0x10;
    // a time alone asks for the checksum. Without a record, a file sent with a checksum. A
    // pathname the switch "view.ws_modified" names (";" between them) is modified.
    void on(Proc<85>, CallContext &call, view_ws_is_modified_wso_ext_req_t &request,
            view_ws_is_modified_wso_ext_reply_t &reply) {
        reply.modified = request.info != nullptr && request.info->cksum != 0 ? 1 : 0;
        {
            std::lock_guard lock(mutex_);
            auto &records = wsos(request.hdr.view_uuid);
            const auto found = records.find(wso_key(request.pname, nullptr));
            if (found != records.end() && request.info != nullptr) {
                const LoadedObject &object = found->second;
                const tbs_fstat_db_t &status = request.info->fstat;
                u_long flags = object.checked_out ? 0x1 : 0;
                if (status.type != object.ftype) {
                    flags |= 0x8;
                } else {
                    if (object.ftype == TBS_FTYPE_FILE && status.size != object.size) flags |= 0x2;
                    if (!object.own_time && static_cast<int64_t>(status.mtime.tv_sec) != object.mtime) {
                        flags |= 0x4;
                    }
                }
                if (request.info->cksum != 0 && request.info->cksum != object.crc) flags |= 0x10;
                reply.flags = flags;
                reply.modified = flags != 0 ? 1 : 0;
                if (flags == 0x4) {
                    reply.second = 1;
                    reply.value = object.crc;
                }
            }
        }
        const std::string named = ";" + call.personality("view.ws_modified") + ";";
        if (request.pname != nullptr && named.find(";" + std::string(request.pname) + ";") != std::string::npos) {
            reply.modified = 1;
        }
    }
    // Loads: the object is loaded; its cleartext is its pathname and name; the full form also
    // answers the replica it was sent and generation 7, in a view with a name space the session
    // generation that last wrote the object into the view (its last-modified one). There the switch
    // "view.ws_load_flags" adds update flags to the answers for view-relative pathnames
    // ("<pathname>=<flags>", ";" between them; 0x for hex).
    void on(Proc<92>, CallContext &call, view_ws_load_one_object_req_t &request,
            view_ws_load_one_object_reply_t &reply) {
        loaded(request, reply);
        scripted_flags(call, request, reply);
    }
    void on(Proc<125>, CallContext &call, view_ws_load_one_object_v9plus_req_t &request,
            view_ws_load_one_object_v9plus_reply_t &reply) {
        const bool computed = computed_load(request, reply);
        if (!computed) loaded(request, reply);
        scripted_flags(call, request, reply);
        reply.info.replica = request.replica;
        if (!computed) reply.info.generation = 7;
    }
    // A link whose target the client resolved: in a view with a name space the link's own
    // answer (see computed_load); otherwise as a load, the target's leaf as the rename leaf.
    void on(Proc<93>, CallContext &, view_ws_load_one_slink_req_t &request, view_ws_load_one_object_reply_t &reply) {
        if (computed_load(request, reply, true)) return;
        loaded(request, reply);
        std::snprintf(reply.info.rename_leaf, sizeof reply.info.rename_leaf, "%s", request.text);
    }
    void on(Proc<126>, CallContext &, view_ws_load_one_slink_v9plus_req_t &request,
            view_ws_load_one_object_v9plus_reply_t &reply) {
        if (computed_load(request, reply, true)) {
            reply.info.replica = request.replica;
            return;
        }
        loaded(request, reply);
        std::snprintf(reply.info.rename_leaf, sizeof reply.info.rename_leaf, "%s", request.text);
        reply.info.replica = request.replica;
        reply.info.generation = 7;
    }
    // Load scopes, one per oid, pathname and replica: a set adds one or replaces its record
    // (generation and flags kept as sent); a null record removes it (1033 when there is none),
    // but only invalidates an automatic view's automatic scope (generation 0). The journal
    // "load_scope" keeps the view's changes in order, a line each: "set <pathname>
    // <generation> <flags>", "remove <pathname>", "invalidate <pathname>". The gets answer
    // them, their pathnames and those of an oid.
    void on(Proc<129>, CallContext &, view_frz_set_load_scope_req_t &request, view_frz_set_load_scope_reply_t &reply) {
        view_frz_load_scope_info_t scope = request.info;
        std::memcpy(scope.scope, request.scope, sizeof scope.scope);
        scope.scope[sizeof scope.scope - 1] = '\0';
        scope.replica = request.replica;
        scope.oid = request.oid;
        const view_frz_load_scope_info_t null_record{};
        const bool remove = std::memcmp(&request.info, &null_record, sizeof null_record) == 0;
        std::lock_guard lock(mutex_);
        auto &scopes = load_scopes(request.hdr.view_uuid);
        const auto found = std::find_if(scopes.begin(), scopes.end(), [&](const view_frz_load_scope_info_t &kept) {
            return std::strcmp(kept.scope, scope.scope) == 0 && std::memcmp(&kept.oid, &scope.oid, sizeof scope.oid) == 0 &&
                   std::memcmp(&kept.replica, &scope.replica, sizeof scope.replica) == 0;
        });
        if (!remove) {
            if (found != scopes.end()) {
                *found = scope;
            } else {
                scopes.push_back(scope);
            }
            scope_step(request.hdr.view_uuid, std::string("set ") + scope.scope + " " + std::to_string(scope.generation) +
                                                  " " + std::to_string(scope.flags));
        } else if (found == scopes.end()) {
            reply.hdr.status = TBS_ST_SERVER_BUSY;
        } else if (std::memcmp(&scope.oid, kAutomaticScope, sizeof scope.oid) == 0 &&
                   std::memcmp(&scope.replica, &null_record.replica, sizeof scope.replica) == 0) {
            found->generation = 0;
            scope_step(request.hdr.view_uuid, std::string("invalidate ") + scope.scope);
        } else {
            scopes.erase(found);
            scope_step(request.hdr.view_uuid, std::string("remove ") + scope.scope);
        }
    }
    void on(Proc<130>, CallContext &, view_frz_get_load_scopes_req_t &request, view_frz_get_load_scopes_reply_t &reply) {
        std::lock_guard lock(mutex_);
        const auto &scopes = load_scopes(request.hdr.view_uuid);
        auto &kept_scopes = kept<view_frz_load_scope_info_t>(static_cast<u_int>(scopes.size()));
        std::copy(scopes.begin(), scopes.end(), kept_scopes.begin());
        reply.scopes = kept_scopes.data();
        reply.count = static_cast<u_int>(kept_scopes.size());
    }
    // Scopes: the config spec's load rules, then the load scopes.
    void on(Proc<69>, CallContext &call, view_null_req_t &request, view_frz_get_scopes_reply_t &reply) {
        scope_names(call, request.hdr.view_uuid, nullptr, reply);
    }
    void on(Proc<81>, CallContext &call, view_ws_get_obj_scopes_req_t &request, view_ws_get_obj_scopes_reply_t &reply) {
        scope_names(call, request.hdr.view_uuid, &request.oid, reply);
    }
    // Aliases: each pathname under "\alias", or the pathnames of "view.scope_aliases" (";"
    // between them) whatever was asked.
    void on(Proc<76>, CallContext &call, view_ws_get_scope_aliases_req_t &request,
            view_ws_get_scope_aliases_reply_t &reply) {
        std::vector<std::string> aliases;
        std::istringstream given(call.personality("view.scope_aliases"));
        for (std::string alias; std::getline(given, alias, ';');) aliases.push_back(alias);
        if (aliases.empty()) {
            for (u_int i = 0; i < request.pnames_count; ++i) aliases.push_back(std::string("\\alias") + request.pnames[i]);
        }
        auto &names = kept<char *>(aliases.size());
        for (std::size_t i = 0; i < aliases.size(); ++i) names[i] = call.keep(aliases[i]);
        reply.pnames = names.data();
        reply.pnames_count = static_cast<u_int>(aliases.size());
    }
    // Unvisited objects: one per pathname sent, named "unvisited"; the automatic-view form
    // adds the view's uuid as their VOB replica.
    void on(Proc<77>, CallContext &call, view_ws_get_unvisited_wsos_req_t &request,
            view_ws_get_unvisited_wsos_reply_t &reply) {
        unvisited(call, request, reply);
    }
    void on(Proc<133>, CallContext &call, view_ws_get_unvisited_wsos_req_t &request,
            view_ws_get_unvisited_wsos_v9plus_reply_t &reply) {
        unvisited(call, request, reply);
        for (u_int i = 0; i < reply.count; ++i) reply.wsos[i]->vob_replica = request.hdr.view_uuid;
    }
    void on(Proc<134>, CallContext &call, view_frz_get_gen_req_t &request, view_frz_get_gen_reply_t &reply) {
        const int state = freeze_state(call, request.hdr.view_uuid);
        std::lock_guard lock(mutex_);
        const Freeze &freeze = freezes_[uuid_text(request.hdr.view_uuid)];
        reply.generation = freeze.generation;
        reply.second = freeze.generation;
        reply.time = {static_cast<decltype(reply.time.tv_sec)>(freeze.end_time), 0};
        reply.state = state;
    }

private:
    template <u_int N>
    static void add_if_served(ViewProgram *self, const char *name) {
        using P = view_procedure<N>;
        using Request = typename P::request;
        using Reply = typename P::reply;
        constexpr bool fixed = requires(ViewProgram &program, CallContext &call, Request &request, Reply &reply) {
            program.on(Proc<N>{}, call, request, reply);
        };
        constexpr bool spaced = requires(Spaces &spaces, CallContext &call, Request &request, Reply &reply) {
            spaces.serve(Proc<N>{}, call, request, reply);
        };
        if constexpr (fixed || spaced) {
            self->add(standin::make_procedure<Request, Reply>(
                N, name, P::encode_request, P::encode_reply,
                [self](CallContext &call, Request &request, Reply &reply) {
                    self->heard(request.hdr);
                    reply.hdr.xid = request.hdr.xid;
                    if (call.answer_forced(reply.hdr.status)) return;
                    // A view with a name space answers from it; another from the fixture.
                    if constexpr (spaced) {
                        if (self->spaces_.serve(Proc<N>{}, call, request, reply)) return;
                    }
                    if constexpr (fixed) {
                        self->on(Proc<N>{}, call, request, reply);
                    } else {
                        reply.hdr.status = TBS_ST_NO_SUCH_FILE;
                    }
                }));
        }
    }

    // The last header, for the "client_id" and "xid" gauges (kept in memory: a file written
    // per call would cost more than the calls it records).
    void heard(const view_hdr_req_t &header) {
        std::lock_guard lock(mutex_);
        last_header_ = header;
    }

    static void revalidated(const view_getattr_req_t &request, view_vstat_t &vstat, view_fhandle_t &fhandle,
                            bool_t &flag) {
        fixture_vstat(vstat);
        fhandle = request.fhandle;
        flag = 1;
    }

    // The status of the fixture object (a file of 42 bytes) that names and handles lead to,
    // owned by an identity of the server's own authority (kFixtureOwner).
    static void fixture_vstat(view_vstat_t &vstat) {
        vstat = view_vstat_t{};
        credutl_str_to_sid(kFixtureOwner, &vstat.fstat.owner);
        vstat.fstat.type = TBS_FTYPE_FILE;
        vstat.fstat.mode = 0644;
        vstat.fstat.size = 42;
        vstat.mtype = 3;
        vstat.obj_oid.bytes[0] = 0x0b;
        vstat.event_time = {100, 1};
        vstat.ver_oid.bytes[0] = 0x5e;
        vstat.ver_time = {200, 2};
    }

    template <class Reply>
    static void attributes(const view_getattr_req_t &request, Reply &reply) {
        fixture_vstat(reply.vstat);
        reply.fhandle = request.fhandle;
        reply.time = {300, 3};
        reply.flag = 1;
    }

    template <class Reply>
    static void replica_root(const tbs_uuid_t &vob, Reply &reply) {
        fixture_vstat(reply.vstat);
        reply.vstat.fstat.type = TBS_FTYPE_DIR;
        reply.fhandle = view_fhandle_t{};
        reply.fhandle.uuid = vob;
        reply.time = {500, 5};
        reply.flag = 1;
    }

    static void statistics(view_statistics_reply_t &reply) {
        auto &values = kept<u_int>(6);
        for (u_int i = 0; i < values.size(); ++i) values[i] = 10 + i;
        reply.values = values.data();
        reply.values_count = static_cast<u_int>(values.size());
    }

    template <class Reply>
    static void directory_modified(Reply &reply) {
        fixture_vstat(reply.vstat);
        reply.vstat.fstat.type = TBS_FTYPE_DIR;
        reply.modified = 1;
    }

    template <class Reply>
    static void looked_up(const view_lookup_req_t &request, Reply &reply) {
        const std::string name = request.name != nullptr ? request.name : "";
        reply.value = 7;
        if (name == "missing") {
            reply.hdr.status = TBS_ST_NOT_FOUND;
            return;
        }
        fixture_vstat(reply.vstat);
        reply.fhandle = request.dir;
        reply.fhandle.words[0] = static_cast<u_int>(name.size());
        reply.second_value = static_cast<u_int>(request.flags);
        reply.flag = 1;
        reply.time = {400, 4};
    }

    template <class Reply>
    static void found(const view_find_oid_req_t &request, Reply &reply) {
        fixture_vstat(reply.vstat);
        reply.fhandle = request.dir;
        reply.fhandle.words[0] = request.oid.bytes[0];
        reply.flag = 1;
    }

    static void cleartext(CallContext &call, const view_readlink_req_t &request, view_cltxt_reply_t &reply) {
        reply.value = request.fhandle.words[0];
        reply.pname = text(call, request.size, "/vobstore/fixture.vbs/c/cdft/2a/1f/main.c");
        reply.flag = 1;
    }

    // The stand-in's storage of a view: $HELVANE_HOME/view_server/<view uuid>/ (made on use).
    static std::filesystem::path view_directory(const tbs_uuid_t &view) {
        char home[4096] = "";
        ks_home_path(home, sizeof home, kJournal);
        const std::filesystem::path directory = std::filesystem::path(home) / uuid_text(view);
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        return directory;
    }

    static std::string read_file(const std::filesystem::path &path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static bool write_file(const std::filesystem::path &path, const char *text) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!file) {
            if (errno == 0) errno = EACCES;
            return false;
        }
        file << (text != nullptr ? text : "");
        return static_cast<bool>(file.flush());
    }

    // A container's pathname in the view's directory; false with 1072 for an absolute one or
    // one that climbs out with "..".
    static bool container(const tbs_uuid_t &view, const char *pname, std::filesystem::path *out,
                          tbs_status_t *status) {
        std::string relative = pname != nullptr ? pname : "";
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::filesystem::path path(relative);
        bool climbs = false;
        for (const auto &part : path) climbs = climbs || part == "..";
        if (relative.empty() || path.is_absolute() || climbs || relative.find(':') != std::string::npos) {
            *status = TBS_ST_INVALID_ARG;
            return false;
        }
        *out = view_directory(view) / path;
        return true;
    }

    void rename_container(const tbs_uuid_t &view, const char *from, const char *to, tbs_status_t *status) {
        std::filesystem::path source;
        std::filesystem::path target;
        if (!container(view, from, &source, status) || !container(view, to, &target, status)) return;
        if (std::rename(source.c_str(), target.c_str()) != 0) {
            *status = tbs_errno2status(errno);
            return;
        }
        std::lock_guard lock(mutex_);
        const auto owner = owners_.find(source.string());
        if (owner != owners_.end()) {
            owners_[target.string()] = owner->second;
            owners_.erase(source.string());
        }
    }

    template <class Request, class Reply>
    void work_set(const char *list, Request &request, Reply &reply) {
        std::lock_guard lock(mutex_);
        auto &pending = work_pending_[std::string(list) + uuid_text(request.hdr.view_uuid)];
        pending.insert(pending.end(), request.vobs, request.vobs + request.vobs_count);
        reply.cookie = ++last_cookie_;
        journal_work(std::string(list) + " set " + std::to_string(reply.cookie));
    }

    void work_cleanup(const char *list, const view_setwork_cleanup_req_t &request) {
        std::lock_guard lock(mutex_);
        const std::string key = std::string(list) + uuid_text(request.hdr.view_uuid);
        auto &pending = work_pending_[key];
        work_lists_[key].insert(work_lists_[key].end(), pending.begin(), pending.end());
        pending.clear();
        journal_work(std::string(list) + " cleanup " + std::to_string(request.cookie));
    }

    // The steps of the work lists so far, one a line (mutex_ held).
    void journal_work(const std::string &step) {
        work_steps_ += step + "\n";
        standin::write_journal(kJournal, "work_list", work_steps_);
    }

    void work_get(const char *list, const view_null_req_t &request, view_setwork_get_vobs_reply_t &reply) {
        std::lock_guard lock(mutex_);
        const auto &committed = work_lists_[std::string(list) + uuid_text(request.hdr.view_uuid)];
        auto &vobs = kept<tbs_uuid_t>(static_cast<u_int>(committed.size()));
        std::copy(committed.begin(), committed.end(), vobs.begin());
        reply.vobs = vobs.data();
        reply.vobs_count = static_cast<u_int>(vobs.size());
    }

    struct LoadedObject {
        tbs_ftype_t ftype = TBS_FTYPE_FILE;
        uint64_t size = 0;
        int64_t mtime = 0;
        u_int crc = 0;
        bool checked_out = false;
        bool own_time = false;  // a directory a load made: its time is the view's own
        u_int generation = 0;   // the session generation that last wrote it into the view
    };

    // A view-relative pathname of a loaded object: "\" between components, none in front; a
    // directory "." adds nothing.
    static std::string wso_key(const char *pname, const char *name) {
        std::string key = pname != nullptr ? pname : "";
        if (key == ".") key.clear();
        if (name != nullptr && name[0] != '\0') key += (key.empty() ? "" : "\\") + std::string(name);
        std::replace(key.begin(), key.end(), '/', '\\');
        while (!key.empty() && key.front() == '\\') key.erase(0, 1);
        return key;
    }

    // The view's loaded-object records, read from its "wsos" file on first use (mutex_ held).
    std::map<std::string, LoadedObject> &wsos(const tbs_uuid_t &view) {
        const std::string key = uuid_text(view);
        const auto known = wsos_.find(key);
        if (known != wsos_.end()) return known->second;
        auto &records = wsos_[key];
        char home[4096] = "";
        ks_home_path(home, sizeof home, "view_server");
        std::ifstream table(std::filesystem::path(home) / key / "wsos");
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream words(line);
            LoadedObject object;
            int checked_out = 0;
            std::string pname;
            if (!(words >> object.ftype >> object.size >> object.mtime >> object.crc >> checked_out)) continue;
            std::getline(words >> std::ws, pname);
            object.checked_out = checked_out != 0;
            records[wso_key(pname.c_str(), nullptr)] = object;
        }
        return records;
    }

    static std::string object_key(const char *pname, const char *name) {
        return std::string(pname != nullptr ? pname : "") + "/" + (name != nullptr ? name : "");
    }

    // A load in a view with a name space: the answer computed from the object and the view's
    // record of it (none, the same version, a locally changed file); the record then holds
    // the selected version unless the load only evaluates (flag 0x10). A link asks the client
    // to resolve it (NEED_SLINK_RESOLVE, no record) unless sent with flag 0x4000; a resolved
    // link (resolved set) is recorded and needs nothing written: this client makes no links.
    template <class Request, class Reply>
    bool computed_load(const Request &request, Reply &reply, bool resolved = false) {
        Spaces::Loadable object;
        const std::string name = request.name != nullptr ? request.name : "";
        if (!spaces_.loadable(request.hdr.view_uuid, request.dir, name, &object)) return false;
        std::lock_guard lock(mutex_);
        ++load_calls_;
        if (object.status != TBS_ST_OK) {
            reply.hdr.status = object.status;
            return true;
        }
        view_ws_wso_upd_info_t &info = reply.info;
        info.fstat.type = object.ftype;
        info.fstat.size = object.size;
        info.fstat.mtime.tv_sec = object.mtime;
        info.cur_replica = object.replica;
        info.cur_version = object.oid;
        reply.fhandle = object.handle;
        const std::string key = wso_key(request.pname, request.name);
        if (object.ftype == TBS_FTYPE_DIR) directory_keys_[handle_key(request.hdr.view_uuid, object.handle)] = key;
        enum { kNoWso = 4, kSameVersion = 5, kOldVersion = 7 };
        if (object.ftype == TBS_FTYPE_SYMLINK && !resolved && (request.flags & 0x4000) == 0) {
            info.flags |= 0x2;  // NEED_SLINK_RESOLVE
            info.name_state = kNoWso;
            return true;
        }
        auto &records = wsos(request.hdr.view_uuid);
        if (resolved) {
            info.name_state = records.count(key) != 0 ? kSameVersion : kNoWso;
            if ((request.flags & 0x10) == 0) {
                LoadedObject &record = records[key];
                record.ftype = object.ftype;
                record.size = object.size;
                record.mtime = object.mtime;
            }
            session_visited_[uuid_text(request.hdr.view_uuid)].insert(key);
            return true;
        }
        const auto found = records.find(key);
        const view_ws_wso_info_t *local = request.info;
        enum { kNone = 0, kOverwrite = 1, kRename = 2 };
        if (object.ftype == TBS_FTYPE_DIR) {
            info.action = local != nullptr && local->fstat.type == TBS_FTYPE_DIR ? kNone : kOverwrite;
            info.name_state = local != nullptr ? kSameVersion : kNoWso;
        } else if (found != records.end() && local != nullptr && local->fstat.type == found->second.ftype) {
            const LoadedObject &record = found->second;
            const bool same_version = record.size == object.size && record.mtime == object.mtime;
            const bool untouched =
                local->fstat.size == record.size && static_cast<int64_t>(local->fstat.mtime.tv_sec) == record.mtime;
            info.name_state = same_version ? kSameVersion : kOldVersion;
            info.action = same_version ? kNone : kOverwrite;
            if (!untouched) {
                info.flags |= 0x1;  // NEED_CKSUM_CHK
                info.cksum = record.crc;
            }
        } else {
            info.action = local != nullptr ? kRename : kOverwrite;
            info.name_state = kNoWso;
        }
        // The data goes with a file to write, or one the client may find hijacked.
        if ((info.action != kNone || (info.flags & 0x1) != 0) && object.ftype == TBS_FTYPE_FILE) {
            std::snprintf(info.cltxt_pname, sizeof info.cltxt_pname, "%s", object.cleartext.c_str());
            info.cltxt_replica = object.replica;
        }
        if ((request.flags & 0x10) == 0) {
            LoadedObject &record = records[key];
            // The record takes the version's time and checksum itself: the client need not
            // send them back.
            if (record.crc == 0 || record.size != object.size || record.mtime != object.mtime) {
                uint32_t crc = object.crc;
                const bool known = object.ftype == TBS_FTYPE_FILE &&
                                   (crc != 0 || fileutl_crc(object.cleartext.c_str(), &crc) == 0);
                record.crc = known ? (crc != 0 ? crc : 1) : 0;
            }
            record.ftype = object.ftype;
            record.own_time = object.ftype == TBS_FTYPE_DIR;
            record.size = object.size;
            record.mtime = object.mtime;
            if (info.action != kNone || record.generation == 0) {
                record.generation = freezes_[uuid_text(request.hdr.view_uuid)].generation;
            }
            loaded_[uuid_text(request.hdr.view_uuid)].insert(object_key(request.pname, request.name));
        }
        if (const auto kept = records.find(key); kept != records.end()) info.generation = kept->second.generation;
        session_visited_[uuid_text(request.hdr.view_uuid)].insert(key);
        return true;
    }

    // A change of a view's load scopes, journaled after the earlier ones (mutex_ held).
    void scope_step(const tbs_uuid_t &view, const std::string &step) {
        std::string &steps = scope_steps_[uuid_text(view)];
        steps += step + "\n";
        standin::write_journal(kJournal, "load_scope", steps);
    }

    static std::string handle_key(const tbs_uuid_t &view, const view_fhandle_t &handle) {
        return uuid_text(view) + std::string(reinterpret_cast<const char *>(&handle), sizeof handle);
    }

    bool recorded_entries(const view_frz_readdir_req_t &request, view_frz_readdir_reply_t &reply) {
        std::lock_guard lock(mutex_);
        const auto dir = directory_keys_.find(handle_key(request.hdr.view_uuid, request.dir));
        if (dir == directory_keys_.end()) return false;
        const std::string prefix = dir->second.empty() ? "" : dir->second + "\\";
        std::vector<std::string> names;
        for (const auto &[key, object] : wsos(request.hdr.view_uuid)) {
            if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
            if (key.find('\\', prefix.size()) == std::string::npos) names.push_back(key.substr(prefix.size()));
        }
        const u_int first = std::min<u_int>(request.cursor, static_cast<u_int>(names.size()));
        const u_int count = std::min<u_int>(request.max_count, static_cast<u_int>(names.size()) - first);
        auto &entries_kept = kept<view_dirent_t>(count);
        for (u_int i = 0; i < count; ++i) {
            view_dirent_t &entry = entries_kept[i];
            entry = view_dirent_t{};
            entry.inode = 100 + first + i;
            entry.offset = first + i + 1;
            std::snprintf(entry.name, sizeof entry.name, "%s", names[first + i].c_str());
            entry.namelen = static_cast<u_short>(std::strlen(entry.name));
        }
        reply.count = count;
        reply.entries = entries_kept.data();
        reply.cursor = first + count;
        reply.flag = reply.cursor >= names.size() ? 1 : 0;
        return true;
    }

    template <class Request, class Reply>
    static void scripted_flags(const CallContext &call, const Request &request, Reply &reply) {
        const std::string script = call.personality("view.ws_load_flags");
        if (script.empty() || reply.hdr.status != TBS_ST_OK) return;
        const std::string key = wso_key(request.pname, request.name);
        std::istringstream entries(script);
        std::string entry;
        while (std::getline(entries, entry, ';')) {
            const std::size_t equals = entry.rfind('=');
            if (equals == std::string::npos || entry.substr(0, equals) != key) continue;
            reply.info.flags |= static_cast<std::remove_reference_t<decltype(reply.info.flags)>>(
                std::strtoul(entry.c_str() + equals + 1, nullptr, 0));
        }
    }

    template <class Request, class Reply>
    void loaded(const Request &request, Reply &reply) {
        if (computed_load(request, reply)) return;
        reply.info.action = 1;
        reply.info.name_state = 1;
        std::snprintf(reply.info.cltxt_pname, sizeof reply.info.cltxt_pname, "%s",
                      object_key(request.pname, request.name).c_str());
        reply.fhandle = request.dir;
        reply.fhandle.words[1] += 1;
        std::lock_guard lock(mutex_);
        loaded_[uuid_text(request.hdr.view_uuid)].insert(object_key(request.pname, request.name));
    }

    static constexpr int kUpdating = 3;
    struct Freeze {
        int state = 0;
        int state_before = 0;
        int64_t start_time = 0;
        int64_t end_time = 0;
        std::string user;
        std::string process;
        u_int generation = 0;
    };

    int freeze_state(const CallContext &call, const tbs_uuid_t &view) {
        if (!call.personality("view.frz_state").empty()) return static_cast<int>(number_switch(call, "view.frz_state", 0));
        std::lock_guard lock(mutex_);
        return freezes_[uuid_text(view)].state;
    }

    // Whether the session begins; the state becomes "updating" with the caller's texts.
    bool begin_session(const CallContext &call, const tbs_uuid_t &view, u_long flags, const char *user,
                       const char *process) {
        const int state = freeze_state(call, view);
        std::lock_guard lock(mutex_);
        Freeze &freeze = freezes_[uuid_text(view)];
        if (state == kUpdating && (flags & 0x1) == 0) {
            standin::write_journal(kJournal, "ws_session", "refused " + std::to_string(flags));
            return false;
        }
        if (freeze.state != kUpdating) freeze.state_before = freeze.state;
        session_visited_[uuid_text(view)].clear();
        freeze.state = kUpdating;
        struct timeval now{};
        ks_clock_now(&now);
        freeze.start_time = now.tv_sec;
        freeze.user = user != nullptr ? user : "";
        freeze.process = process != nullptr ? process : "";
        standin::write_journal(kJournal, "ws_session",
                               "begin " + std::to_string(flags) + " " + freeze.user + " " + freeze.process);
        return true;
    }

    void unload(const tbs_uuid_t &view, const char *pname, view_null_reply_t &reply) {
        std::lock_guard lock(mutex_);
        auto &loaded = loaded_[uuid_text(view)];
        const std::string prefix = std::string(pname != nullptr ? pname : "") + "/";
        auto removed = std::erase_if(loaded, [&](const std::string &key) { return key.rfind(prefix, 0) == 0; });
        const std::string key = wso_key(pname, nullptr);
        removed += std::erase_if(wsos(view), [&](const auto &record) {
            return record.first == key || record.first.rfind(key + "\\", 0) == 0;
        });
        if (removed == 0) reply.hdr.status = TBS_ST_NOT_FOUND;
    }

    // The view's load scopes: those its name-space table gives its objects, then those set
    // (mutex_ held).
    std::vector<view_frz_load_scope_info_t> &load_scopes(const tbs_uuid_t &view) {
        const std::string key = uuid_text(view);
        std::vector<ObjectScope> seeded;
        if (seeded_scopes_.count(key) == 0 && spaces_.scopes(view, &seeded)) {
            seeded_scopes_.insert(key);
            for (const ObjectScope &object : seeded) {
                view_frz_load_scope_info_t scope{};
                scope.replica = object.replica;
                std::snprintf(scope.scope, sizeof scope.scope, "%s", object.scope.c_str());
                std::memcpy(scope.oid.bytes, object.oid.bytes, sizeof scope.oid.bytes);
                scopes_[key].push_back(scope);
            }
        }
        return scopes_[key];
    }

    // The pathnames of the "load" lines of the view's config spec (set through 95), with "\"
    // separators.
    static std::vector<std::string> spec_load_rules(const tbs_uuid_t &view) {
        std::vector<std::string> rules;
        std::istringstream text(read_file(view_directory(view) / "config_spec"));
        std::string line;
        while (std::getline(text, line)) {
            std::istringstream words(line);
            std::string word;
            if (!(words >> word) || word != "load") continue;
            while (words >> word) {
                std::replace(word.begin(), word.end(), '/', '\\');
                rules.push_back(word);
            }
        }
        return rules;
    }

    // The view's scopes: the load rules of its config spec, then its load scopes but the
    // automatic ones; those of an object: its load scopes that carry its oid.
    template <class Reply>
    void scope_names(CallContext &call, const tbs_uuid_t &view, const tbs_uuid_t *oid, Reply &reply) {
        std::lock_guard lock(mutex_);
        auto &names = kept<char *>(0);
        if (oid == nullptr) {
            for (const std::string &rule : spec_load_rules(view)) names.push_back(call.keep(rule));
        }
        for (const auto &scope : load_scopes(view)) {
            // An automatic view's automatic and per-VOB scopes are no load rules.
            const bool automatic = std::memcmp(&scope.oid, kAutomaticScope, sizeof scope.oid) == 0;
            if (oid == nullptr ? !automatic : std::memcmp(&scope.oid, oid, sizeof *oid) == 0) {
                names.push_back(call.keep(scope.scope));
            }
        }
        reply.pnames = names.data();
        reply.pnames_count = static_cast<u_int>(names.size());
    }

    // A view with a name space: its loaded-object records that the session has not visited,
    // below the pathnames sent (all without), request.value at a time from the cursor.
    template <class Reply>
    bool computed_unvisited(CallContext &call, const view_ws_get_unvisited_wsos_req_t &request, Reply &reply) {
        std::vector<ObjectScope> ignored;
        if (!spaces_.scopes(request.hdr.view_uuid, &ignored)) return false;
        std::lock_guard lock(mutex_);
        const std::string view = uuid_text(request.hdr.view_uuid);
        const auto &seen = session_visited_[view];
        std::vector<std::string> keys;
        for (const auto &[key, object] : wsos(request.hdr.view_uuid)) {
            if (seen.count(key) != 0) continue;
            bool below = request.pnames_count == 0;
            for (u_int i = 0; i < request.pnames_count && !below; ++i) {
                const std::string scope = wso_key(request.pnames[i], nullptr);
                below = key == scope || key.rfind(scope + "\\", 0) == 0;
            }
            if (below) keys.push_back(key);
        }
        const u_int batch = request.value != 0 ? request.value : 64;
        const u_int first = std::min<u_int>(static_cast<u_int>(request.cursor), static_cast<u_int>(keys.size()));
        const u_int count = std::min<u_int>(batch, static_cast<u_int>(keys.size()) - first);
        auto &records = kept<view_ws_unvisited_wso_t>(count);
        using Entry = std::remove_pointer_t<decltype(reply.wsos)>;
        auto &entries = kept<Entry>(count);
        for (u_int i = 0; i < count; ++i) {
            const std::string &key = keys[first + i];
            const std::size_t cut = key.rfind('\\');
            records[i].pname = call.keep(cut == std::string::npos ? "" : key.substr(0, cut));
            records[i].name = call.keep(cut == std::string::npos ? key : key.substr(cut + 1));
            entries[i] = &records[i];
        }
        reply.wsos = entries.data();
        reply.count = count;
        reply.cursor = first + count;
        return true;
    }

    template <class Reply>
    void unvisited(CallContext &call, const view_ws_get_unvisited_wsos_req_t &request, Reply &reply) {
        if (computed_unvisited(call, request, reply)) return;
        auto &records = kept<view_ws_unvisited_wso_t>(request.pnames_count);
        using Entry = std::remove_pointer_t<decltype(reply.wsos)>;
        auto &entries = kept<Entry>(request.pnames_count);
        for (u_int i = 0; i < request.pnames_count; ++i) {
            records[i].pname = call.keep(request.pnames[i]);
            records[i].name = call.keep("unvisited");
            records[i].oid.bytes[0] = static_cast<unsigned char>(i + 1);
            entries[i] = &records[i];
        }
        reply.wsos = entries.data();
        reply.count = request.pnames_count;
        reply.cursor = request.cursor + request.pnames_count;
    }

    static constexpr const char *kFixtureOwner = "S-1-5-21-9-1000";
    static constexpr u_int kFixtureEntries = 3;

    static u_int entries(const CallContext &call, u_int asked) {
        return call.oversize() ? asked + 2 : std::min(asked, kFixtureEntries);
    }

    // A text for a buffer of size bytes: the fixture text when it fits, or size bytes with an
    // oversize fault (one more than the buffer holds beside its terminating zero).
    static char *text(CallContext &call, u_int size, const char *fixture) {
        if (call.oversize()) return call.keep(std::string(std::min<u_int>(size, 1023), 'o'));
        return call.keep(size > std::strlen(fixture) ? fixture : "");
    }

    static u_int number_switch(const CallContext &call, const char *key, u_int fallback) {
        u_int value = fallback;
        parse_number(call.personality(key), &value);
        return value;
    }

    static constexpr const char *kJournal = "view_server";
    // The oid of an automatic view's automatic scope and of its per-VOB scopes.
    static constexpr unsigned char kAutomaticScope[16] = {0xf0, 0xcf, 0x35, 0x74, 0xa8, 0x95, 0xe3, 0x11};

    Spaces spaces_;
    mutable std::mutex mutex_;
    std::map<std::string, u_int> properties_;  // "<view uuid>.<property>" set by 55
    std::set<std::string> removed_paths_;     // "<view uuid>.<VOB uuid>" removed by 51
    view_hdr_req_t last_header_{};
    std::map<std::string, credutl_sid_t> owners_;  // container owners as the clients sent them
    // Set-work and hyperlink lists by list name and view: pending (set) and committed.
    std::map<std::string, std::vector<tbs_uuid_t>> work_pending_;
    std::map<std::string, std::vector<tbs_uuid_t>> work_lists_;
    int last_cookie_ = 0;
    std::string work_steps_;
    view_build_session_t last_session_ = 0;
    std::map<view_build_session_t, struct timeval> session_times_;
    struct Record {
        uint32_t format = 0;
        std::string bytes;
        std::set<std::string> replicas;
    };
    std::map<std::string, Record> records_;  // config records by derived object
    std::map<std::string, std::set<std::string>> loaded_;  // loaded objects by view
    std::map<std::string, std::map<std::string, LoadedObject>> wsos_;  // loaded-object records by view
    unsigned attr_updates_ = 0;
    std::uint32_t load_calls_ = 0;  // loads answered from a name space
    std::map<std::string, std::set<std::string>> session_visited_;  // records loaded in the session, by view
    std::map<std::string, std::vector<view_frz_load_scope_info_t>> scopes_;  // load scopes by view
    std::set<std::string> seeded_scopes_;  // views whose table's scopes are in scopes_
    std::map<std::string, std::string> directory_keys_;  // loaded directories' pathnames by view and handle
    std::map<std::string, std::string> scope_steps_;  // changes of the load scopes by view
    std::map<std::string, Freeze> freezes_;  // freeze state and reload information by view
};

}  // namespace

std::unique_ptr<standin::Program> make_view_program() { return std::make_unique<ViewProgram>(); }

}  // namespace viewstandin
