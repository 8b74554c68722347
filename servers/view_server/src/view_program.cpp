#include "viewstandin/view_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "viewclilib/view_proc_table.h"

namespace viewstandin {
namespace {

using standin::CallContext;

template <u_int N>
using Proc = std::integral_constant<u_int, N>;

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
        if (key == "view.wrong_view") {
            return value == "0" || value == "1" ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        return TBS_ST_OK;
    }

    std::optional<std::uint32_t> gauge(const std::string &name) const override {
        std::lock_guard lock(mutex_);
        if (name == "client_id") return static_cast<std::uint32_t>(static_cast<std::uint64_t>(last_header_.client_id));
        if (name == "xid") return last_header_.xid;
        return std::nullopt;
    }

    // ---- handlers, one overload per served procedure ----------------------------------
    void on(Proc<1>, CallContext &call, view_contact_req_t &request, view_contact_reply_t &reply) {
        reply.version = number_switch(call, "view.protocol", 10);
        reply.view_uuid = call.personality("view.wrong_view") == "1" ? kOtherView : request.hdr.view_uuid;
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
        auto &found = kept<int>(call.oversize() ? request.count + 2 : request.count);
        for (u_int i = 0; i < found.size(); ++i) found[i] = static_cast<int>(i % 2);
        reply.count = static_cast<u_int>(found.size());
        reply.found = found.data();
    }

    void on(Proc<128>, CallContext &call, view_frz_readdir_req_t &request, view_frz_readdir_reply_t &reply) {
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

private:
    template <u_int N>
    static void add_if_served(ViewProgram *self, const char *name) {
        using P = view_procedure<N>;
        using Request = typename P::request;
        using Reply = typename P::reply;
        if constexpr (requires(ViewProgram &program, CallContext &call, Request &request, Reply &reply) {
                          program.on(Proc<N>{}, call, request, reply);
                      }) {
            self->add(standin::make_procedure<Request, Reply>(
                N, name, P::encode_request, P::encode_reply,
                [self](CallContext &call, Request &request, Reply &reply) {
                    self->heard(request.hdr);
                    reply.hdr.xid = request.hdr.xid;
                    if (call.answer_forced(reply.hdr.status)) return;
                    self->on(Proc<N>{}, call, request, reply);
                }));
        }
    }

    void heard(const view_hdr_req_t &header) {
        std::lock_guard lock(mutex_);
        last_header_ = header;
    }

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

    // Per-thread storage of the arrays a reply points to: a connection's thread sends its
    // reply before it handles its next call.
    template <class T, int Slot = 0>
    static std::vector<T> &kept(u_int count) {
        thread_local std::vector<T> storage;
        storage.assign(count, T{});
        return storage;
    }

    static u_int number_switch(const CallContext &call, const char *key, u_int fallback) {
        u_int value = fallback;
        parse_number(call.personality(key), &value);
        return value;
    }

    mutable std::mutex mutex_;
    view_hdr_req_t last_header_{};
};

}  // namespace

std::unique_ptr<standin::Program> make_view_program() { return std::make_unique<ViewProgram>(); }

}  // namespace viewstandin
