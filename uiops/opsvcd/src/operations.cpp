// The explorer operations: argument parsing, pathnames, library calls.
#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"
#include "opsvcd/cmdsyn_ops.h"
#include "opsvcd_internal.h"

namespace opsvcd {

namespace {

// Component and module names given to each tracer here.
constexpr const char *kComponent = "opsvcd";
constexpr const char *kModule = "operations";
// Size passed to stg_create_area for each request.
constexpr size_t kAreaSize = 4096;

// The per-request area of the parsed options.
class RequestArea {
public:
    // Creation may give STG_AREA_NULL. Every operation checks get() before parsing, and the
    // destructor deletes only a real area.
    RequestArea() : area_(stg_create_area(kAreaSize)) {}
    ~RequestArea() {
        if (area_ != STG_AREA_NULL) {
            stg_delete_area(area_);
        }
    }
    RequestArea(const RequestArea &) = delete;
    RequestArea &operator=(const RequestArea &) = delete;
    // A record parsed into this area points into it, so the record must not be used after the
    // RequestArea is gone.
    stg_area_t get() const { return area_; }

private:
    stg_area_t area_;
};

// Writes the trace and answers 1, the result every operation gives when its arguments do not
// parse.
int parse_failed(DMXAPIS_Tracer &tracer) {
    tracer.writeTrace("error occurred while parsing arguments");
    return 1;
}

// Any nonzero library result, negative ones included, becomes 1.
int result_of(int library_result) { return library_result == 0 ? 0 : 1; }

}  // namespace

// Works on text only. cwd must be non-empty and absolute; an absolute pathname is used as given,
// and a relative one is joined to cwd with a slash. fileutl_abspn then writes the result into out
// within size bytes, so cwd "/w" with "a/b" is normalised from "/w/a/b".
bool make_abs_pn(const char *cwd, const char *pathname, char *out, size_t size) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "make_abs_pn");
    if (cwd == nullptr || *cwd == '\0') {
        tracer.writeTrace("cannot resolve rel pname without cwd");
        return false;
    }
    if (fileutl_is_abspn(cwd) == 0) {
        tracer.writeTrace("error encountered whicle chdir");
        return false;
    }
    std::string joined = pathname;
    if (fileutl_is_abspn(pathname) == 0) {
        joined = std::string(cwd) + '/' + pathname;
    }
    if (fileutl_abspn(joined.c_str(), size, out) != TBS_ST_OK) {
        tracer.writeTrace("error while converting to abs pn");
        return false;
    }
    return true;
}

int deliver(dmx_api_context_t context, const char *arguments, const char *cwd) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "deliver");
    RequestArea area;
    cmdsyn_deliver_rec_t record;
    if (area.get() == STG_AREA_NULL || cmdsyn_deliver(arguments, area.get(), &record) != TBS_ST_OK) {
        return parse_failed(tracer);
    }
    // The parsed texts come straight from the area, which lives until this call returns.
    return result_of(dmx_api_deliver(context, cwd, record.stream, record.target, record.to, record.query_mode));
}

// Uses neither the arguments nor the directory, and traces only when the library call fails.
int find_merge(dmx_api_context_t context, const char *, const char *) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "find_merge");
    const int result = dmx_api_find_merge(context);
    if (result != 0) {
        tracer.writeTrace("error encountered in find merge");
    }
    return result_of(result);
}

int history(dmx_api_context_t context, const char *arguments, const char *cwd) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "history");
    RequestArea area;
    cmdsyn_history_rec_t record;
    int object_kind = 0;
    if (area.get() == STG_AREA_NULL || cmdsyn_history(arguments, area.get(), &record, &object_kind) != TBS_ST_OK) {
        return parse_failed(tracer);
    }
    // With no arguments, history runs on the cwd text as given, without making it absolute.
    if (record.count == 0) {
        return result_of(dmx_api_history(context, cwd));
    }
    int result = 0;
    // Each argument gets its own library call; result keeps the last call's value, and that value
    // decides the answer.
    for (int index = 0; index < record.count; ++index) {
        // Object selectors name objects, not files: they go to the library as they are.
        if (object_kind != 0) {
            result = dmx_api_history(context, record.arguments[index]);
            continue;
        }
        char absolute[FILEUTL_MAX_PNAME];
        // A pathname that cannot be made absolute stops the loop with 1, after any earlier calls
        // have already run.
        if (!make_abs_pn(cwd, record.arguments[index], absolute, sizeof absolute)) {
            tracer.writeTrace("error making abs pname");
            return 1;
        }
        result = dmx_api_history(context, absolute);
    }
    return result_of(result);
}

int rebase(dmx_api_context_t context, const char *arguments, const char *cwd) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "rebase");
    RequestArea area;
    cmdsyn_rebase_rec_t record;
    if (area.get() == STG_AREA_NULL || cmdsyn_rebase(arguments, area.get(), &record) != TBS_ST_OK) {
        return parse_failed(tracer);
    }
    return result_of(dmx_api_rebase(context, cwd, record.stream, record.view, record.query_mode));
}

int update(dmx_api_context_t context, const char *arguments, const char *cwd) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "update");
    RequestArea area;
    cmdsyn_update_rec_t record;
    if (area.get() == STG_AREA_NULL || cmdsyn_update(arguments, area.get(), &record) != TBS_ST_OK) {
        return parse_failed(tracer);
    }
    // With no pathnames, the working directory itself is updated, used as given without
    // make_abs_pn.
    std::vector<std::string> absolute;
    if (record.count == 0) {
        absolute.emplace_back(cwd);
    }
    for (int index = 0; index < record.count; ++index) {
        char buffer[FILEUTL_MAX_PNAME];
        if (!make_abs_pn(cwd, record.pathnames[index], buffer, sizeof buffer)) {
            tracer.writeTrace("error making abs pname");
            return 1;
        }
        absolute.emplace_back(buffer);
    }
    // The pointers are taken only after absolute has stopped growing, since growth can move its
    // strings and invalidate earlier c_str pointers.
    std::vector<const char *> list;
    for (const std::string &pathname : absolute) {
        list.push_back(pathname.c_str());
    }
    // Passes the absolute pathnames and their count; the other arguments stay 0.
    return result_of(dmx_api_update(context, 0, list.data(), static_cast<int>(list.size()), 0, 0, 0, 0));
}

int vtree(dmx_api_context_t context, const char *arguments, const char *cwd) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "vtree");
    RequestArea area;
    cmdsyn_vtree_rec_t record;
    if (area.get() == STG_AREA_NULL || cmdsyn_vtree(arguments, area.get(), &record) != TBS_ST_OK) {
        return parse_failed(tracer);
    }
    // vtree needs a pathname, and only the first one is used.
    if (record.count == 0) {
        tracer.writeTrace("no pathname given");
        return 1;
    }
    char absolute[FILEUTL_MAX_PNAME];
    if (!make_abs_pn(cwd, record.pathnames[0], absolute, sizeof absolute)) {
        tracer.writeTrace("error making abs pname");
        return 1;
    }
    // Each parsed flag maps to its library bit; for example, -a with -nco gives DMX_VTREE_ALL |
    // DMX_VTREE_NCO.
    const int flags = (record.all ? DMX_VTREE_ALL : 0) | (record.nco ? DMX_VTREE_NCO : 0) |
                      (record.nmerge ? DMX_VTREE_NMERGE : 0);
    return result_of(dmx_api_vtree(context, absolute, flags));
}

}  // namespace opsvcd
