// DDIFF files: written from directory versions, read back and applied to a checked-out one.
#include "vob_utl_ddiff.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>

#include "../read_frame.h"
#include "../vob_call.h"
#include "kssvclib/fileutl_tmpfile.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "utl_vocab.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/slink.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_utl_merge.h"
#include "vob_utl_merge_internal.h"

namespace vob_ddiff {

namespace {

constexpr int kMsgWriteTrouble = 195;
constexpr int kMsgNotCoded = 196;
constexpr int kMsgNewFormat = 197;
constexpr int kMsgReadTrouble = 198;

// Writes "<length>:<text> ", so read_coded can take the text back byte for byte even with spaces
// or colons in it; for example "ab c" becomes "4:ab c ".
bool write_coded(std::FILE *file, const std::string &text) {
    return std::fprintf(file, "%lu:%s ", static_cast<unsigned long>(text.size()), text.c_str()) >= 0;
}

// What reading one coded text gave.
enum class Coded { kRead, kEnd, kBad };

// Reads "<length>:" (white space before it skipped) and then that many bytes, stopping early
// at a line end. kEnd: the file ended before a length.
Coded read_coded(std::FILE *file, std::string *text) {
    text->clear();
    int length = 0;
    // The leading space in the format skips the space and line end left by the previous field. No
    // digits gives 0 fields (kBad); EOF comes only when input ends before any conversion.
    const int fields = std::fscanf(file, " %d:", &length);
    if (fields == EOF) return Coded::kEnd;
    // The length is bounded by kMaxCoded before any bytes are read.
    if (fields != 1 || length < 0 || static_cast<std::size_t>(length) > kMaxCoded) return Coded::kBad;
    for (int i = 0; i < length; ++i) {
        const int c = std::fgetc(file);
        if (c == EOF) return Coded::kBad;
        if (c == '\n') {
            // The line end is pushed back so the caller's skip_line still finds it; the text is
            // then shorter than its stated length.
            std::ungetc(c, file);
            break;
        }
        text->push_back(static_cast<char>(c));
    }
    return Coded::kRead;
}

// The rest of a line (at most kMaxLine bytes before its end); false when longer.
bool skip_line(std::FILE *file) {
    std::size_t skipped = 0;
    for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
        // Everything up to and including the line end is consumed; reaching EOF first also counts
        // as success.
        if (++skipped > kMaxLine) return false;
    }
    return true;
}

// The whole text must be one decimal number: "", "12x" and out-of-range values (errno set by
// strtoll) all fail.
bool parse_number(const std::string &text, int64_t *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    *value = parsed;
    return true;
}

tbs_status_t trouble_reading() {
    imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), kMsgReadTrouble);
    return TBS_ST_FAILED;
}

// One entry line into *entry; kEnd when the file ended before it.
Coded read_entry(std::FILE *file, Entry *entry) {
    // Fields come in write_entry's order: name, oid, kind, link, time, creator.
    const Coded first = read_coded(file, &entry->name);
    if (first != Coded::kRead) return first;
    if (entry->name.empty()) return Coded::kBad;
    std::string kind;
    std::string time;
    if (read_coded(file, &entry->oid) != Coded::kRead || entry->oid.empty()) return Coded::kBad;
    if (read_coded(file, &kind) != Coded::kRead) return Coded::kBad;
    int64_t kind_value = 0;
    // The kind must lie between kObject and kLink inclusive.
    if (!parse_number(kind, &kind_value) || kind_value < kObject || kind_value > kLink) return Coded::kBad;
    entry->kind = static_cast<int>(kind_value);
    if (read_coded(file, &entry->link) != Coded::kRead) return Coded::kBad;
    if (read_coded(file, &time) != Coded::kRead) return Coded::kBad;
    // An empty time text reads back as -1, matching write_entry's empty text for a negative time.
    entry->time = -1;
    if (!time.empty() && !parse_number(time, &entry->time)) return Coded::kBad;
    if (read_coded(file, &entry->creator) != Coded::kRead) return Coded::kBad;
    // Consumes the trailing space and line end, so the next entry starts on a fresh line.
    return skip_line(file) ? Coded::kRead : Coded::kBad;
}

}  // namespace

// Writes the line "<kHeader> <kFormat>", then the coded directory name on its own line.
bool write_head(std::FILE *file, const char *directory) {
    return std::fprintf(file, "%s %d\n", kHeader, kFormat) >= 0 && write_coded(file, directory) &&
           std::fputc('\n', file) != EOF;
}

bool write_entry(std::FILE *file, const Entry &entry) {
    // A negative time is written as empty text, so no "-1" ever appears in the file.
    const std::string time = entry.time < 0 ? std::string() : std::to_string(entry.time);
    char kind[16];
    std::snprintf(kind, sizeof kind, "%d", entry.kind);
    return write_coded(file, entry.name) && write_coded(file, entry.oid) && write_coded(file, kind) &&
           write_coded(file, entry.link) && write_coded(file, time) && write_coded(file, entry.creator) &&
           std::fputc('\n', file) != EOF;
}

tbs_status_t read(std::FILE *file, const char *file_name, std::string *directory, std::vector<Entry> *entries) {
    // Entries are cleared here and again on a bad entry, so a failure never returns a partial
    // list.
    entries->clear();
    const imsg_msg_table_t *catalog = _utl_vob_msg_table_adr();
    // Room for kMaxLine bytes plus the line end and the terminating null.
    char header[kMaxLine + 2];
    if (std::fgets(header, sizeof header, file) == nullptr ||
        std::strncmp(header, kHeader, std::strlen(kHeader)) != 0) {
        imsg_print(IMSG_ERROR, catalog, kMsgNotCoded, file_name);
        return TBS_ST_FAILED;
    }
    // No line end in the buffer before end of file means the header line was longer than the
    // buffer.
    if (std::strchr(header, '\n') == nullptr && !std::feof(file)) return trouble_reading();
    int version = 0;
    if (std::sscanf(header + std::strlen(kHeader), "%d", &version) != 1) {
        imsg_print(IMSG_ERROR, catalog, kMsgNotCoded, file_name);
        return TBS_ST_FAILED;
    }
    // Only formats newer than kFormat are refused; older and equal ones are read the same way.
    if (version > kFormat) {
        imsg_print(IMSG_ERROR, catalog, kMsgNewFormat);
        return TBS_ST_FAILED;
    }
    if (read_coded(file, directory) != Coded::kRead) {
        imsg_print(IMSG_ERROR, catalog, kMsgNotCoded, file_name);
        return TBS_ST_FAILED;
    }
    // Consumes the rest of the directory line, so entries start on the next line.
    if (!skip_line(file)) return trouble_reading();
    for (;;) {
        Entry entry;
        const Coded read = read_entry(file, &entry);
        // kEnd comes only when the file ends before an entry's first length, so a file ending at
        // an entry boundary is read completely.
        if (read == Coded::kEnd) return TBS_ST_OK;
        if (read == Coded::kBad) {
            entries->clear();
            return trouble_reading();
        }
        entries->push_back(std::move(entry));
    }
}

bool is_valid_name(const std::string &name) {
    // The three-byte string constructor keeps the NUL in the rejected set; a plain literal would
    // end at it and test only '/' and '\\'.
    return !name.empty() && name != "." && name != ".." && name.size() <= kMaxName &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace vob_ddiff

namespace {

constexpr vob_read::Module kModule{"vob/utl", "lib/vob/vob_utl_ddiff"};
constexpr int kEntryBatch = 32;
constexpr std::size_t kNamesSize = 512;
constexpr std::size_t kLinkSize = 1024;
constexpr std::size_t kTmpNameSize = 256;
constexpr vob_op_t kOpLnname = 32;

// Closes a stream on every path.
struct FileCloser {
    // Used through File, which closes the stream on every return path after it opens.
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

tbs_status_t trouble_writing() {
    imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), vob_ddiff::kMsgWriteTrouble);
    return TBS_ST_FAILED;
}

// The DDIFF entry of one directory entry: its oid, kind, link text and creation event (an
// object without one is written without time and creator).
tbs_status_t describe(vob_vob_h_t vobh, stg_area_t area, const tbs_dirent_t &dirent, vob_ddiff::Entry *entry) {
    // link stays empty for anything but a symbolic link; the link text is read only for those.
    entry->name = dirent.name;
    tbs_oid_t oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, dirent.object, &oid); status != TBS_ST_OK) return status;
    char oid_text[TBS_ID_STR_SIZE];
    entry->oid = tbs_oid_to_str(&oid, oid_text);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dirent.object, &mtype); status != TBS_ST_OK) {
        return status;
    }
    entry->kind = mtype == VOB_MTYPE_DIR_ELEM ? vob_ddiff::kDirectory
                  : mtype == VOB_MTYPE_SYMLINK  ? vob_ddiff::kLink
                                              : vob_ddiff::kObject;
    if (entry->kind == vob_ddiff::kLink) {
        char text[kLinkSize];
        if (const tbs_status_t status = slink_get_text(vobh, dirent.object, sizeof text, text); status != TBS_ST_OK) {
            return status;
        }
        entry->link = text;
    }
    vob_event_info_t created{};
    // The creation event is looked up in area. TBS_ST_NOT_FOUND returns OK with time and creator
    // left as the Entry defaults.
    const tbs_status_t found = obj_find_event(vobh, dirent.object, VOB_EVKIND_CREATE, area, nullptr, &created);
    if (found == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (found != TBS_ST_OK) return found;
    entry->time = static_cast<int64_t>(created.time.tv_sec);
    // The login name is copied into the entry before the event info is freed below.
    entry->creator = created.login_name != nullptr ? created.login_name : "";
    // Only heap-allocated event info is freed here.
    if (area == STG_AREA_HEAP) event_info_free(vobh, &created);
    return TBS_ST_OK;
}

// Writes the DDIFF file of one directory version into a new temporary file, its name into
// *name (in area). The file is left behind on failure once its name is known.
tbs_status_t write_ddiff(vob_vob_h_t vobh, stg_area_t area, const char *pname, tbs_dbid_t dir_version, char **name) {
    char path[kTmpNameSize];
    File file(fileutl_tmpfile_ext("ddiff", nullptr, 0, path, sizeof path));
    if (file == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "fileutl_tmpfile_ext",
                   imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    *name = static_cast<char *>(stg_alloc(area, std::strlen(path) + 1));
    if (*name == nullptr) {
        unix_nt_unlink(path);
        return TBS_ST_FAILED;
    }
    std::strcpy(*name, path);
    if (!vob_ddiff::write_head(file.get(), pname)) return trouble_writing();
    // A dir_version of 0 is resolved from pname, and the handle resolved with it replaces vobh for
    // the listing.
    if (dir_version == 0) {
        if (const tbs_status_t status = vob_resolve_vob_obj(pname, 0, 0, &vobh, &dir_version); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_nsdir_offset_t position = 0;
    // Entries are read page by page until nsdir reports the end or returns an empty page.
    for (int end = 0; end == 0;) {
        char names[kNamesSize];
        tbs_dirent_t dirents[kEntryBatch];
        int count = 0;
        if (const tbs_status_t status = nsdir_next_entries(vobh, dir_version, position, names, sizeof names, dirents,
                                                           kEntryBatch, &count, &end);
            status != TBS_ST_OK) {
            return status;
        }
        if (count == 0) break;
        for (int i = 0; i < count; ++i) {
            vob_ddiff::Entry entry;
            if (const tbs_status_t status = describe(vobh, area, dirents[i], &entry); status != TBS_ST_OK) {
                return status;
            }
            if (!vob_ddiff::write_entry(file.get(), entry)) return trouble_writing();
        }
        // The next page starts from the offset of the last entry returned.
        position = dirents[count - 1].offset;
    }
    // release hands the stream to fclose directly, so its close error is checked and FileCloser
    // does not close it again.
    if (std::fclose(file.release()) != 0) return trouble_writing();
    return TBS_ST_OK;
}

// Reads the whole DDIFF file and closes it, then checks every name. Only after that does it map
// each oid to an object in vobh and replace dir_version's entries in one call.
tbs_status_t rectify(stg_area_t area, const char *ddiff_file, vob_vob_h_t vobh, tbs_dbid_t dir_version,
                     const char *view) {
    File file(std::fopen(ddiff_file, "r"));
    if (file == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_OPEN, ddiff_file, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    std::string directory;
    std::vector<vob_ddiff::Entry> entries;
    if (const tbs_status_t status = vob_ddiff::read(file.get(), ddiff_file, &directory, &entries);
        status != TBS_ST_OK) {
        return status;
    }
    // Closes the file as soon as it has been parsed, before any directory work starts.
    file.reset();
    // The names come from a file another program wrote: all of them must be names a
    // directory can hold before any is cataloged.
    for (const vob_ddiff::Entry &entry : entries) {
        if (!vob_ddiff::is_valid_name(entry.name)) {
            imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), vob_ddiff::kMsgNotCoded, ddiff_file);
            return TBS_ST_FAILED;
        }
    }
    std::vector<tbs_dirent_t> dirents;
    dirents.reserve(entries.size());
    for (vob_ddiff::Entry &entry : entries) {
        tbs_oid_t oid{};
        // A bad oid text, or an oid unknown in this VOB, fails the whole call before any entry is
        // set.
        if (const tbs_status_t status = tbs_str_to_oid(entry.oid.c_str(), &oid); status != TBS_ST_OK) return status;
        tbs_dbid_t object = 0;
        if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &oid, &object); status != TBS_ST_OK) return status;
        // Each name points into the entries vector, which lives until the function returns and so
        // outlives nsdir_set_entries.
        dirents.push_back(tbs_dirent_t{entry.name.data(), object, 0, 0});
    }
    if (const tbs_status_t status =
            nsdir_set_entries(vobh, area, dir_version, dirents.data(), static_cast<int>(dirents.size()));
        status != TBS_ST_OK) {
        return status;
    }
    (void)obj_inval_obj(vobh, dir_version, view, kOpLnname, 0);
    return TBS_ST_OK;
}

}  // namespace

namespace ddiff_steps {

// Returns an array of count temporary file names in area; dbids may be null, in which case each
// directory is resolved from its pname.
tbs_status_t construct_ddiff_files(vob_vob_h_t vobh, stg_area_t area, int count, const char *const *pnames,
                                   const tbs_dbid_t *dbids, char ***files) {
    *files = nullptr;
    if (count < 0 || (count > 0 && pnames == nullptr)) {
        return vob_read::invalid_arg(kModule, "vob_utl_construct_ddiff_files", __LINE__);
    }
    // At least one slot is allocated, so count 0 still yields a non-null array.
    const std::size_t bytes = sizeof(char *) * static_cast<std::size_t>(count > 0 ? count : 1);
    auto **names = static_cast<char **>(stg_alloc(area, bytes));
    if (names == nullptr) return TBS_ST_FAILED;
    // Zeroing leaves unfilled slots null, so remove_files skips them after a failure partway
    // through.
    std::memset(names, 0, bytes);
    for (int i = 0; i < count; ++i) {
        const tbs_dbid_t dbid = dbids != nullptr ? dbids[i] : 0;
        if (const tbs_status_t status = write_ddiff(vobh, area, pnames[i], dbid, &names[i]); status != TBS_ST_OK) {
            // Removes the files written so far before passing the failing status on.
            remove_files(count, names);
            return status;
        }
    }
    *files = names;
    return TBS_ST_OK;
}

void remove_files(int count, char *const *files) {
    if (files == nullptr) return;
    for (int i = 0; i < count; ++i) remove_file(files[i]);
}

void remove_file(const char *file) {
    // Unlinks only when unix_nt_access succeeds, so null or already-gone names are ignored.
    if (file != nullptr && unix_nt_access(file, 4) == 0) unix_nt_unlink(file);
}

tbs_status_t rectify_dir(stg_area_t area, const char *ddiff_file, const char *dir_pname, const char *view,
                         vob_vob_h_t *vobh) {
    if (ddiff_file == nullptr || dir_pname == nullptr) {
        return vob_read::invalid_arg(kModule, "vob_utl_rectify_dir", __LINE__);
    }
    tbs_dbid_t dir_version = 0;
    // The resolved handle is written through vobh so that the caller's barrier sees the VOB that
    // was actually used.
    if (const tbs_status_t status = vob_resolve_vob_obj(dir_pname, 0, 0, vobh, &dir_version); status != TBS_ST_OK) {
        return status;
    }
    return rectify(area, ddiff_file, *vobh, dir_version, view);
}

}  // namespace ddiff_steps

extern "C" tbs_status_t vob_utl_construct_ddiff_files(vob_vob_h_t vobh, stg_area_t area, int count,
                                                      const char *const *pnames, const tbs_dbid_t *dbids,
                                                      char ***files) {
    // Checked before the barrier, because construct_ddiff_files writes *files before its other
    // checks.
    if (files == nullptr) return TBS_ST_INVALID_ARG;
    return vob_barrier("vob_utl_construct_ddiff_files", vobh, [&] {
        return ddiff_steps::construct_ddiff_files(vobh, area, count, pnames, dbids, files);
    });
}

extern "C" tbs_status_t vob_utl_rectify_dir(stg_area_t area, const char *ddiff_file, const char *dir_pname,
                                            const char *view) {
    vob_vob_h_t vobh = nullptr;
    // The barrier is given &vobh because the handle is known only after dir_pname is resolved
    // inside the call.
    return vob_barrier_on("vob_utl_rectify_dir", &vobh, [&] {
        return ddiff_steps::rectify_dir(area, ddiff_file, dir_pname, view, &vobh);
    });
}
