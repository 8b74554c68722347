// What the mastership dialogs share: the message capture, the status record of the request
// callbacks, the controls' tri-state values and the VOB lookups.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "repltoolsui/repltoolsui.h"
#include "repltoolsui_text.h"
#include "vobstorlib/vob_map.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_replica.h"
#include "vobstorlib/vob_resolve_sel.h"
#include "vobstorlib/utl.h"

// ---- message capture ----

namespace {

// The captures in force, the latest last. The output procedures installed while any is in
// force have this registry, which lives as long as the process, as their context: a line
// printed by another thread while a capture ends never reaches a destroyed object.
struct CaptureRegistry {
    // Guards active and the saved procedures against output procedures running on other threads.
    std::mutex mutex;
    std::vector<CIMsgCallBack *> active;
    // The procedures in force before the first capture. They are saved only when the stack goes
    // from empty to one and restored when it empties again.
    imsg_out_proc_t saved_procs[RFM_CAPTURE_KINDS] = {};
    void *saved_context = nullptr;
};

CaptureRegistry &registry() {
    // The instance is never deleted, so no destructor runs at process exit while another thread
    // may still be printing through it.
    static auto *instance = new CaptureRegistry;
    return *instance;
}

// A line that arrives after the last capture ended goes where it would have gone without
// the captures.
void pass_on(const CaptureRegistry &captures, int kind, const char *text) {
    if (captures.saved_procs[kind] != nullptr) {
        captures.saved_procs[kind](captures.saved_context, text);
    } else {
        // With no previous procedure to forward to, warnings, errors and both trace kinds go to
        // stderr and every other kind goes to stdout.
        std::fputs(text, kind == IMSG_WARNING || kind == IMSG_ERROR || kind == IMSG_TRACE || kind == IMSG_TRACE_CONTINUATION ? stderr
                                                                                                               : stdout);
    }
}

// Each kind gets its own instantiation, so the kind reaches the shared code even though an output
// procedure receives only a context and the text.
template <int Kind>
void capture_proc(void *context, const char *text) {
    auto *captures = static_cast<CaptureRegistry *>(context);
    std::lock_guard lock(captures->mutex);
    if (captures->active.empty()) {
        pass_on(*captures, Kind, text != nullptr ? text : "");
        return;
    }
    // Only the most recently installed capture receives lines. Earlier captures on the stack get
    // nothing until the later ones end.
    captures->active.back()->Output(Kind, text != nullptr ? text : "");
}

// Expands to {&capture_proc<0>, &capture_proc<1>, ...}, one entry for each kind, in kind order, so
// that entry k handles kind k.
template <int... Kinds>
constexpr std::array<imsg_out_proc_t, sizeof...(Kinds)> capture_procs(std::integer_sequence<int, Kinds...>) {
    return {&capture_proc<Kinds>...};
}

constexpr auto kCaptureProcs = capture_procs(std::make_integer_sequence<int, RFM_CAPTURE_KINDS>());

}  // namespace

CIMsgCallBack::~CIMsgCallBack() { Uninstall(); }

void CIMsgCallBack::Install() {
    CaptureRegistry &captures = registry();
    std::lock_guard lock(captures.mutex);
    // A second Install on the same object does nothing, so it is never pushed twice.
    if (installed_) return;
    // Only the first capture swaps the procedures in. This keeps saved_procs holding the
    // procedures from before any capture, not a capture procedure.
    if (captures.active.empty()) {
        imsg_get_redirect_procs(RFM_CAPTURE_KINDS, captures.saved_procs, &captures.saved_context);
        imsg_set_redirect_procs(RFM_CAPTURE_KINDS, kCaptureProcs.data(), &captures);
    }
    captures.active.push_back(this);
    installed_ = true;
}

void CIMsgCallBack::Uninstall() {
    CaptureRegistry &captures = registry();
    std::lock_guard lock(captures.mutex);
    if (!installed_) return;
    auto &active = captures.active;
    // Removes this object wherever it sits in the stack, so captures may end in any order and not
    // only last-in-first-out.
    active.erase(std::remove(active.begin(), active.end(), this), active.end());
    // When the last capture ends, the saved procedures and context are put back.
    if (active.empty()) imsg_set_redirect_procs(RFM_CAPTURE_KINDS, captures.saved_procs, captures.saved_context);
    installed_ = false;
}

CImsgObject::~CImsgObject() { Uninstall(); }

void CIMsgCallBack::Output(int, const char *) {}

// Text accumulates across calls, and lines of kinds 2 and 3 are prefixed with a tab. Severity
// reflects only the latest line. For example, a kind-6 line followed by a kind-0 line leaves
// severity 3, not 1.
void CImsgObject::Output(int kind, const char *text) {
    std::lock_guard lock(mutex_);
    if (kind == 2 || kind == 3) text_ += '\t';
    text_ += text;
    severity_ = kind == 6 || kind == 7 ? 1 : kind == 4 || kind == 5 ? 2 : 3;
}

CString CImsgObject::Text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

int CImsgObject::Severity() const {
    std::lock_guard lock(mutex_);
    return severity_;
}

// A non-zero string_id puts that resource text first, joined to the captured text by CRLF. When
// both are empty, no box is shown.
void show_captured_messages(const CImsgObject &capture, UINT string_id) {
    CString text;
    if (string_id != 0) AfxLoadString(string_id, text);
    const CString captured = capture.Text();
    if (!text.IsEmpty() && !captured.IsEmpty()) text += "\r\n";
    text += captured;
    if (text.IsEmpty()) return;
    const int severity = capture.Severity();
    // Severity 1 shows the hand icon, 2 the exclamation icon, and anything else the information
    // icon.
    const UINT icon = severity == 1 ? MB_ICONHAND : severity == 2 ? MB_ICONEXCLAMATION : MB_ICONINFORMATION;
    AfxMessageBox(text, MB_OK | icon);
}

// ---- status records ----

namespace {

// The strings are not counted here. Each of the four strings adds its length plus one NUL byte.
constexpr std::size_t kFixedSize = 4 + 4 + CMD_RFM_CONTROLS_SIZE + 4;  // length, status, controls, value

// Reads the NUL-terminated text at *offset; false when it does not end before size.
bool read_text(const char *bytes, std::size_t size, std::size_t *offset, const char **text) {
    if (*offset >= size) return false;
    const void *end = std::memchr(bytes + *offset, '\0', size - *offset);
    if (end == nullptr) return false;
    *text = bytes + *offset;
    *offset = static_cast<std::size_t>(static_cast<const char *>(end) - bytes) + 1;
    return true;
}

bool read_u32(const char *bytes, std::size_t size, std::size_t *offset, uint32_t *value) {
    // Checking size < 4 first keeps size - 4 from wrapping around as an unsigned value.
    if (size < 4 || *offset > size - 4) return false;
    std::memcpy(value, bytes + *offset, 4);
    *offset += 4;
    return true;
}

}  // namespace

// An OK status turns every control on. Only statuses 1001, 1039, 1041 and 1063 are decoded
// further; any other status returns the values as default-constructed.
rfm_control_state decode_rfm_controls(tbs_status_t status, const unsigned char *controls) {
    rfm_control_state values;
    if (status == TBS_ST_OK) {
        values = {1, 1, 1, 1};
        return values;
    }
    if (status != 1001 && status != 1039 && status != 1041 && status != 1063) return values;
    values.acl = status == 1063 ? 0 : 1;
    const auto word = [controls](int index) {
        uint32_t value = 0;
        std::memcpy(&value, controls + 4 * index, sizeof value);
        return value;
    };
    // The per-control words are read only when controls is present and word 0 equals 1. Each word
    // maps 3 to 1, 2 to 0, and any other value to -1. For example, words 5, 6 and 7 holding 3, 2
    // and 9 give master 1, type 0 and object -1.
    if (controls == nullptr || word(0) != 1) return values;
    const auto setting = [](uint32_t value) { return value == 3 ? 1 : value == 2 ? 0 : -1; };
    values.master = setting(word(5));
    values.type = setting(word(6));
    values.object = setting(word(7));
    return values;
}

// The record layout is: length, replica, object, status, message, controls, value, result text.
// Missing inputs are written as empty strings or zeros. The caller owns the malloc'd block, and
// nullptr is returned if allocation fails. For replica "r1", object "o" and nothing else, length
// is kFixedSize + 3 + 2 + 1 + 1.
void *rfm_build_status_record(const cmd_rfm_request_t *request, const cmd_rfm_result_t *result, const char *message,
                              std::size_t *size) {
    const auto text_of = [](const char *text) { return text != nullptr ? text : ""; };
    const char *texts[4] = {text_of(request != nullptr ? request->replica : nullptr),
                            text_of(request != nullptr ? request->object : nullptr), text_of(message),
                            text_of(result != nullptr ? result->text : nullptr)};
    std::size_t length = kFixedSize;
    for (const char *text : texts) length += std::strlen(text) + 1;
    auto *block = static_cast<char *>(std::malloc(length));
    if (block == nullptr) return nullptr;
    std::size_t offset = 0;
    const auto put = [&](const void *bytes, std::size_t count) {
        std::memcpy(block + offset, bytes, count);
        offset += count;
    };
    const auto put_u32 = [&](uint32_t value) { put(&value, 4); };
    const auto put_text = [&](const char *text) { put(text, std::strlen(text) + 1); };
    // The total length comes first so that a receiver holding only the pointer can recover the
    // size, as rfm_read_posted_status_record does.
    put_u32(static_cast<uint32_t>(length));
    put_text(texts[0]);
    put_text(texts[1]);
    put_u32(static_cast<uint32_t>(result != nullptr ? result->status : 0));
    put_text(texts[2]);
    if (result != nullptr) {
        put(result->controls, CMD_RFM_CONTROLS_SIZE);
    } else {
        std::memset(block + offset, 0, CMD_RFM_CONTROLS_SIZE);
        offset += CMD_RFM_CONTROLS_SIZE;
    }
    put_u32(result != nullptr ? result->value : 0);
    put_text(texts[3]);
    if (size != nullptr) *size = length;
    return block;
}

bool rfm_read_status_record(const void *block, std::size_t size, rfm_status_view *view) {
    if (block == nullptr || view == nullptr) return false;
    const auto *bytes = static_cast<const char *>(block);
    std::size_t offset = 0;
    uint32_t length = 0;
    uint32_t status = 0;
    rfm_status_view read{};
    // The embedded length must equal the size given, so a truncated or padded block is rejected.
    if (!read_u32(bytes, size, &offset, &length) || length != size) return false;
    if (!read_text(bytes, size, &offset, &read.replica) || !read_text(bytes, size, &offset, &read.object) ||
        !read_u32(bytes, size, &offset, &status) || !read_text(bytes, size, &offset, &read.message)) {
        return false;
    }
    if (size - offset < CMD_RFM_CONTROLS_SIZE) return false;
    // The view points into the block rather than copying it, so it is valid only while the block
    // lives.
    read.controls = reinterpret_cast<const unsigned char *>(bytes + offset);
    offset += CMD_RFM_CONTROLS_SIZE;
    if (!read_u32(bytes, size, &offset, &read.value) || !read_text(bytes, size, &offset, &read.result_text)) {
        return false;
    }
    // Trailing bytes after the result text make the record invalid.
    if (offset != size) return false;
    read.status = static_cast<tbs_status_t>(status);
    *view = read;
    return true;
}

bool rfm_read_posted_status_record(const void *block, rfm_status_view *view) {
    if (block == nullptr) return false;
    uint32_t length = 0;
    // The size comes from the block's own first four bytes, which is the only bound the later
    // reads check against.
    std::memcpy(&length, block, sizeof length);
    return rfm_read_status_record(block, length, view);
}

// ---- request blocks ----

std::vector<char> rfm_build_request_block(const rfm_request &request) {
    // The block is a series of NUL-terminated strings: count, preview flag, comment, then object,
    // master and current for each object. Two objects with preview on give "2", "1", the comment,
    // then six strings.
    std::vector<char> block;
    const auto put = [&block](const std::string &text) {
        block.insert(block.end(), text.c_str(), text.c_str() + text.size() + 1);
    };
    put(std::to_string(request.objects.size()));
    put(request.preview ? "1" : "0");
    put(request.comment);
    for (const rfm_request_object &object : request.objects) {
        put(object.object);
        put(object.master);
        put(object.current);
    }
    return block;
}

bool rfm_read_request_block(const void *block, std::size_t size, rfm_request *request) {
    if (block == nullptr || request == nullptr) return false;
    const auto *bytes = static_cast<const char *>(block);
    std::size_t offset = 0;
    const char *texts[3] = {};
    for (const char *&text : texts) {
        if (!read_text(bytes, size, &offset, &text)) return false;
    }
    // A text counts as a number only when strutl_strtoul returns 0.
    const auto whole_number = [](const char *text, unsigned long *value) { return strutl_strtoul(text, 0, value) == 0; };
    unsigned long count = 0;
    unsigned long preview = 0;
    if (!whole_number(texts[0], &count) || !whole_number(texts[1], &preview)) return false;
    rfm_request read;
    // Any non-zero preview value counts as true.
    read.preview = preview != 0;
    read.comment = texts[2];
    // Every triple must end inside the block, and the count must match the triples present.
    while (offset < size) {
        const char *fields[3] = {};
        for (const char *&field : fields) {
            if (!read_text(bytes, size, &offset, &field)) return false;
        }
        // A triple beyond the declared count is rejected as soon as it is read.
        if (read.objects.size() >= count) return false;
        read.objects.push_back({fields[0], fields[1], fields[2]});
    }
    if (read.objects.size() != count) return false;
    *request = std::move(read);
    return true;
}

// ---- VOB lookups ----

namespace {

using repltoolsui::CriticalSection;

constexpr int kWkLocalReplica = 21;
constexpr int kCacheOff = 2;

// The name of an object of the VOB; "" when it cannot be read.
CString name_of(vob_vob_h_t vobh, tbs_dbid_t object) {
    char name[256] = "";
    if (vob_obj_get_name(vobh, object, sizeof name, name) != TBS_ST_OK) return CString();
    return CString(name);
}

// Fills the handle and dbid of the object. Any status other than OK yields false.
bool resolve(const CString &object, vob_vob_h_t *vobh, tbs_dbid_t *dbid) {
    return vob_resolve_general(object, VOB_RESOLVE_KIND_ANY, nullptr, 0, vobh, dbid, nullptr, nullptr, nullptr, 0,
                               nullptr) == TBS_ST_OK;
}

// Returns "" when resolution or the local-replica lookup fails, and otherwise the name that
// name_of reads.
CString local_replica_name(const CString &object) {
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t dbid = 0;
    tbs_dbid_t local = 0;
    if (!resolve(object, &vobh, &dbid) || vob_ob_get_wk_obj(vobh, kWkLocalReplica, &local) != TBS_ST_OK) {
        return CString();
    }
    return name_of(vobh, local);
}

// Runs lookup under the critical section with the messages captured, then shows them.
template <class Lookup>
auto shown(Lookup lookup) {
    CImsgObject capture;
    capture.Install();
    // The lambda ends the critical section before the message box opens, so the section is not
    // held while the modal box waits.
    auto result = [&] {
        CriticalSection section;
        return lookup();
    }();
    show_captured_messages(capture);
    return result;
}

}  // namespace

CString current_replica_name(const CString &object) {
    return shown([&] { return local_replica_name(object); });
}

// Nothing is captured here, so messages go to whatever procedures are in force, such as a capture
// the caller already installed.
CString current_replica_name_quiet(const CString &object) {
    CriticalSection section;
    return local_replica_name(object);
}

CString master_replica_name(const CString &object) {
    return shown([&] {
        vob_vob_h_t vobh = nullptr;
        tbs_dbid_t dbid = 0;
        tbs_dbid_t master = 0;
        if (!resolve(object, &vobh, &dbid)) return CString();
        // The master is read from the database, not from a cache.
        vob_ob_all_cache_action(vobh, kCacheOff, 0);
        if (vob_obj_get_master(vobh, dbid, 0, &master) != TBS_ST_OK) return CString();
        return name_of(vobh, master);
    });
}

CString object_kind_text(const CString &object) {
    return shown([&] {
        vob_vob_h_t vobh = nullptr;
        tbs_dbid_t dbid = 0;
        vob_mtype_t mtype = 0;
        if (!resolve(object, &vobh, &dbid) || vob_obj_get_mtype(vobh, dbid, &mtype) != TBS_ST_OK) return CString();
        const char *word = vob_utl_mtype_to_str(mtype);
        return CString(word != nullptr ? word : "");
    });
}

// Returns 1 or 0. Names are appended to the array, which is not cleared first. Deleted replicas
// and the local replica are left out.
int sibling_replica_names(const CString &object, CStringArray &names) {
    return shown([&] {
        stg_area_t area = stg_create_area(4096);
        vob_vob_h_t vobh = nullptr;
        tbs_dbid_t dbid = 0;
        tbs_dbid_t local = 0;
        tbs_status_t status = vob_resolve_general(object, VOB_RESOLVE_KIND_ANY, nullptr, 0, &vobh, &dbid, nullptr,
                                                  nullptr, nullptr, 0, nullptr);
        if (status == TBS_ST_OK) status = vob_ob_get_wk_obj(vobh, kWkLocalReplica, &local);
        // Each step runs only if the previous ones succeeded, so status holds the first failure.
        if (status == TBS_ST_OK) status = vob_ob_all_cache_action(vobh, kCacheOff, 0);
        tbs_dbid_t *replicas = nullptr;
        char **replica_names = nullptr;
        int count = 0;
        if (status == TBS_ST_OK) status = cmd_utl_get_replicas(area, vobh, &replicas, &replica_names, &count);
        // A replica whose check fails is left out; the last check decides the result.
        for (int i = 0; replica_names != nullptr && i < count; ++i) {
            int deleted = 0;
            status = vob_replica_is_deleted(vobh, replicas[i], &deleted);
            if (status == TBS_ST_OK && deleted == 0 && replicas[i] != local) names.Add(CString(replica_names[i]));
        }
        // The storage area is released on every path, since the function has a single return.
        stg_delete_area(area);
        return status == TBS_ST_OK ? 1 : 0;
    });
}
