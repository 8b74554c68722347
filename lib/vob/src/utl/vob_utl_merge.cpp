// The compare and merge drivers: directory versions go to their manager as DDIFF files,
// file versions as cleartext pathnames.
#include "vobstorlib/vob_utl_merge.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "../map/vob_ob_peers.h"
#include "../read_frame.h"
#include "../vob_call.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_msg.h"
#include "vob_utl_merge_internal.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/type.h"

namespace {

// Tags and source name used by vob_read::invalid_arg reports from this file.
constexpr vob_read::Module kModule{"vob/utl", "lib/vob/vob_utl_merge"};
// Block size passed to stg_create_area for each call's own area.
constexpr size_t kAreaBlock = 1024;
// Appended to the caller's options whenever directory versions are compared or merged.
constexpr const char *kDirectoryOption = "-directory";

// A storage area of the call's own, deleted on every path.
class Area {
public:
    // Creation may fail and leave STG_AREA_NULL, which every user checks before going on.
    Area() : area_(stg_create_area(kAreaBlock)) {}
    Area(const Area &) = delete;
    Area &operator=(const Area &) = delete;
    // Deleting the area releases everything allocated in it, including the DDIFF file names.
    ~Area() {
        if (area_ != STG_AREA_NULL) stg_delete_area(area_);
    }
    stg_area_t get() const { return area_; }

private:
    stg_area_t area_;
};

// DDIFF files made for one call, removed on every path.
class DdiffFiles {
public:
    // Holds the DDIFF files built for one call and their count.
    DdiffFiles() = default;
    DdiffFiles(const DdiffFiles &) = delete;
    DdiffFiles &operator=(const DdiffFiles &) = delete;
    // count_ stays 0 unless make succeeded, so after a failed make this destructor removes
    // nothing.
    ~DdiffFiles() { ddiff_steps::remove_files(count_, files_); }

    // Builds one DDIFF file per pathname and dbid pair in area; the count is recorded only on
    // success.
    tbs_status_t make(vob_vob_h_t vobh, stg_area_t area, int count, const char *const *pnames,
                      const tbs_dbid_t *dbids) {
        const tbs_status_t status = ddiff_steps::construct_ddiff_files(vobh, area, count, pnames, dbids, &files_);
        if (status == TBS_ST_OK) count_ = count;
        return status;
    }
    const char *const *files() const { return files_; }
    // index must be below the count given to a successful make.
    const char *at(int index) const { return files_[index]; }

private:
    int count_ = 0;
    char **files_ = nullptr;
};

// The caller's options with "-directory" added.
std::string directory_options(const char *options) {
    // e.g. null or "" gives "-directory"; "-diff" gives "-diff -directory".
    if (options == nullptr || options[0] == '\0') return kDirectoryOption;
    return std::string(options) + " " + kDirectoryOption;
}

// The cleartexts of a list of pathnames, released (with any temporary copy) on every path.
class Cleartexts {
public:
    Cleartexts() = default;
    Cleartexts(const Cleartexts &) = delete;
    Cleartexts &operator=(const Cleartexts &) = delete;
    // Every handle obtained is freed, also when a later add failed; the cleartext pathnames taken
    // from those handles must not be used after this.
    ~Cleartexts() {
        for (view_cltxt_h_t *&handle : handles_) {
            if (view_cltxt_free_handle != nullptr) view_cltxt_free_handle(&handle);
        }
    }

    // Adds the cleartext of pname; without the view client the pathname is read as it is.
    tbs_status_t add(const char *pname) {
        // Without the view client the caller's own name is passed on and copied_ stays false.
        if (view_cltxt_get_handle == nullptr || view_cltxt_get_pname == nullptr) {
            pnames_.push_back(pname);
            return TBS_ST_OK;
        }
        view_cltxt_h_t *handle = nullptr;
        if (const tbs_status_t status = view_cltxt_get_handle(pname, &handle); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, pname, tbs_strerror(status));
            return status;
        }
        // The handle is stored before its pathname is asked for, so it is freed even when
        // view_cltxt_get_pname fails.
        handles_.push_back(handle);
        int from_view = 0;
        const char *cleartext = nullptr;
        if (const tbs_status_t status = view_cltxt_get_pname(handle, &from_view, &cleartext); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED_PATH, "view_cltxt_get_pname",
                       pname, tbs_strerror(status));
            return status;
        }
        // A nonzero from_view marks that the cleartext is not the caller's file, which makes the
        // drivers pass the caller's names along.
        if (from_view != 0) copied_ = true;
        pnames_.push_back(cleartext);
        return TBS_ST_OK;
    }
    // Whether a cleartext is not the caller's file itself (the caller's names then go along
    // as display names).
    bool copied() const { return copied_; }
    // The pointer is invalidated by a later add, as the vector may reallocate; read it only after
    // every add is done.
    const char *const *pnames() const { return pnames_.data(); }

private:
    std::vector<view_cltxt_h_t *> handles_;
    std::vector<const char *> pnames_;
    bool copied_ = false;
};

// A private directory (mode 0700) in the temporary directory for the merge's output, which
// the manager creates; removed with what it holds on every path.
class OutputDir {
public:
    OutputDir() = default;
    OutputDir(const OutputDir &) = delete;
    OutputDir &operator=(const OutputDir &) = delete;
    // Only the merged output file is removed before rmdir, which removes the directory only when
    // it is empty.
    ~OutputDir() {
        if (dir_.empty()) return;
        ddiff_steps::remove_file(output_.c_str());
        rmdir(dir_.c_str());
    }

    // Creates the private directory under the temporary directory and names the merge output
    // inside it.
    tbs_status_t make() {
        char tmpdir[1024];
        if (const tbs_status_t status = fileutl_get_tmpdir(tmpdir, sizeof tmpdir); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "fileutl_get_tmpdir",
                       tbs_strerror(status));
            return TBS_ST_FAILED;
        }
        // mkdtemp replaces the six X characters, e.g. giving "<tmp>/ddiff_mergeAb12Cd", and
        // creates it with mode 0700.
        std::string pattern = std::string(tmpdir) + "/ddiff_mergeXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_MKDIR, pattern.c_str(),
                       imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        // dir_ is set only after mkdtemp succeeds, so the destructor does no cleanup for a failed
        // make.
        dir_ = pattern;
        output_ = dir_ + "/merged.ddiff";
        return TBS_ST_OK;
    }
    const char *output() const { return output_.c_str(); }

private:
    std::string dir_;
    std::string output_;
};

// Directory elements are compared through DDIFF files built from the VOB; all other element types
// are compared through cleartexts of the given pathnames.
tbs_status_t compare(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *options, int display_type,
                     int display_kind, int columns, int count, const char *const *pnames, const tbs_dbid_t *dbids,
                     int *same) {
    // count 0 with null pnames is allowed; same must be non-null because it is cleared before any
    // other failure path.
    if (same == nullptr || count < 0 || (count > 0 && pnames == nullptr)) {
        return vob_read::invalid_arg(kModule, "vob_utl_compare", __LINE__);
    }
    *same = 0;
    vob_mtype_t elem_mtype = 0;
    if (const tbs_status_t status = eltype_get_elem_mtype(vobh, eltype, &elem_mtype); status != TBS_ST_OK) {
        return status;
    }
    // dbids go with pnames here: each DDIFF file is built from one pathname and dbid pair.
    if (elem_mtype == VOB_MTYPE_DIR_ELEM) {
        Area area;
        if (area.get() == STG_AREA_NULL) return TBS_ST_FAILED;
        DdiffFiles ddiffs;
        if (const tbs_status_t status = ddiffs.make(vobh, area.get(), count, pnames, dbids); status != TBS_ST_OK) {
            return status;
        }
        const std::string extended = directory_options(options);
        // The DDIFF files replace the pathnames, and no display names are passed.
        return tsop_compare(vobh, eltype, graphical, extended.c_str(), display_type, display_kind, columns, count,
                            ddiffs.files(), 0, nullptr, same);
    }
    // File elements: each pathname is swapped for its cleartext, stopping at the first one that
    // fails.
    Cleartexts cleartexts;
    for (int i = 0; i < count; ++i) {
        if (const tbs_status_t status = cleartexts.add(pnames[i]); status != TBS_ST_OK) return status;
    }
    // With a copied cleartext, the caller's count pathnames go along as display names for the
    // cleartext files.
    if (cleartexts.copied()) {
        return tsop_compare(vobh, eltype, graphical, options, display_type, display_kind, columns, count,
                            cleartexts.pnames(), count, pnames, same);
    }
    return tsop_compare(vobh, eltype, graphical, options, display_type, display_kind, columns, count, pnames, 0,
                        nullptr, same);
}

// Like compare, merges directory elements as DDIFF files and others as cleartexts; *incomplete
// reports the manager's result.
tbs_status_t merge(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *base, tbs_dbid_t base_dbid,
                   const char *output, int merge_kind, const char *options, int display_type, int display_kind,
                   int columns, int count, const char *const *contributors, const tbs_dbid_t *contributor_dbids,
                   const char *view, int *incomplete) {
    // At least one contributor is required, and output must name the merge target.
    if (incomplete == nullptr || output == nullptr || count < 1 || contributors == nullptr) {
        return vob_read::invalid_arg(kModule, "vob_utl_merge", __LINE__);
    }
    *incomplete = 0;
    vob_mtype_t elem_mtype = 0;
    if (const tbs_status_t status = eltype_get_elem_mtype(vobh, eltype, &elem_mtype); status != TBS_ST_OK) {
        return status;
    }
    int result = 0;
    if (elem_mtype == VOB_MTYPE_DIR_ELEM) {
        Area area;
        if (area.get() == STG_AREA_NULL) return TBS_ST_FAILED;
        DdiffFiles contributed;
        if (const tbs_status_t status = contributed.make(vobh, area.get(), count, contributors, contributor_dbids);
            status != TBS_ST_OK) {
            return status;
        }
        DdiffFiles based;
        // A null or empty base means a merge without a common ancestor.
        const bool has_base = base != nullptr && base[0] != '\0';
        if (has_base) {
            // The base is built as a one-item list, so based.at(0) is its DDIFF file.
            if (const tbs_status_t status = based.make(vobh, area.get(), 1, &base, &base_dbid); status != TBS_ST_OK) {
                return status;
            }
        }
        // Declared after the DDIFF holders and the area, so it is destroyed first: the output
        // directory goes before the DDIFF files are removed and the area deleted.
        OutputDir out;
        if (const tbs_status_t status = out.make(); status != TBS_ST_OK) return status;
        const std::string extended = directory_options(options);
        // The manager writes the merged DDIFF into the private directory; the caller's output
        // directory is not touched until rectify_dir.
        if (const tbs_status_t status =
                tsop_merge(vobh, eltype, graphical, has_base ? based.at(0) : nullptr, out.output(), merge_kind,
                           extended.c_str(), display_type, display_kind, columns, count, contributed.files(), 0,
                           nullptr, &result);
            status != TBS_ST_OK) {
            return status;
        }
        *incomplete = result;
        // An incomplete merge returns OK without applying anything, and the merged DDIFF is
        // removed with the private directory.
        if (result != 0) return TBS_ST_OK;
        vob_vob_h_t target = nullptr;
        // Applies the merged DDIFF to the output directory named by the caller; the resolved VOB
        // handle is not used here.
        return ddiff_steps::rectify_dir(area.get(), out.output(), output, view, &target);
    }
    Cleartexts cleartexts;
    const bool has_base = base != nullptr && base[0] != '\0';
    // The base is added first, so files[0] is its cleartext and the contributors' cleartexts
    // follow at offset 1.
    if (has_base) {
        if (const tbs_status_t status = cleartexts.add(base); status != TBS_ST_OK) return status;
    }
    for (int i = 0; i < count; ++i) {
        if (const tbs_status_t status = cleartexts.add(contributors[i]); status != TBS_ST_OK) return status;
    }
    tbs_status_t status = TBS_ST_OK;
    if (cleartexts.copied()) {
        // Display names follow the same order as the cleartexts; e.g. a base and two contributors
        // give three names, while contributors start at files + 1 with count 2.
        std::vector<const char *> names;
        if (has_base) names.push_back(base);
        names.insert(names.end(), contributors, contributors + count);
        const char *const *files = cleartexts.pnames();
        status = tsop_merge(vobh, eltype, graphical, has_base ? files[0] : nullptr, output, merge_kind, options,
                            display_type, display_kind, columns, count, files + (has_base ? 1 : 0),
                            static_cast<int>(names.size()), names.data(), &result);
    } else {
        status = tsop_merge(vobh, eltype, graphical, has_base ? base : nullptr, output, merge_kind, options,
                            display_type, display_kind, columns, count, contributors, 0, nullptr, &result);
    }
    if (status != TBS_ST_OK) return status;
    *incomplete = result;
    return TBS_ST_OK;
}

}  // namespace

// Runs compare inside vob_barrier for vobh; the lambda takes the arguments by reference.
extern "C" tbs_status_t vob_utl_compare(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *options,
                                        int display_type, int display_kind, int columns, int count,
                                        const char *const *pnames, const tbs_dbid_t *dbids, int *same) {
    return vob_barrier("vob_utl_compare", vobh, [&] {
        return compare(vobh, eltype, graphical, options, display_type, display_kind, columns, count, pnames, dbids,
                       same);
    });
}

extern "C" tbs_status_t vob_utl_merge(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *base,
                                      tbs_dbid_t base_dbid, const char *output, int merge_kind, const char *options,
                                      int display_type, int display_kind, int columns, int count,
                                      const char *const *contributors, const tbs_dbid_t *contributor_dbids,
                                      const char *view, int *incomplete) {
    // Runs merge inside the same kind of barrier as vob_utl_compare.
    return vob_barrier("vob_utl_merge", vobh, [&] {
        return merge(vobh, eltype, graphical, base, base_dbid, output, merge_kind, options, display_type,
                     display_kind, columns, count, contributors, contributor_dbids, view, incomplete);
    });
}
