// Feeds arbitrary text to the config-spec parse (scanner, parser and checks, on an empty
// registry), then formats, dumps and pattern-tests each rule and writes and reloads the
// spec's compiled form; or, when the text begins with a format number line ("9" to "12"), to
// the compiled-form loader. Both decode from memory, through the calls the file roads use;
// only the include files a spec names are read from files.
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "cfs_int.h"
#include "cm/cfs_eval.h"
#include "hvtest/fuzz_scratch.h"
#include "kssvclib/imsg.h"

namespace {

void discard(void *, const char *) {}

// The name the spec text is read as, and a small file at a fixed place that the corpus
// includes.
const std::string &spec_path() {
    static const std::string path = [] {
        const std::string dir = hvtest::fuzz_scratch_dir("cfs_fuzz_");
        if (dir.empty()) {
            std::abort();
        }
        // An empty registry of its own: VOB tags resolve to nothing.
        setenv("HELVANE_HOME", dir.c_str(), 1);
        // -config rules are kept without config objects, so that their compiled form is reached.
        cfs_set_config_resolver([](const cfs_t *, cfs_rule_t *) { return true; });
        if (FILE *inc = std::fopen("/tmp/cfs_fuzz_inc", "w")) {
            std::fputs("element * CHECKEDOUT\nmkbranch b\n", inc);
            std::fclose(inc);
        }
        imsg_out_proc_t procs[IMSG_KIND_COUNT];
        for (imsg_out_proc_t &proc : procs) proc = discard;
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
        return dir + "/spec";
    }();
    // Removes the scratch files when the run ends.
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(path.substr(0, path.rfind('/')), ignored);
        }
    } cleanup;
    return path;
}

// Include directives may name any file; keep them away from devices that never end.
bool names_special_files(std::string_view text) {
    for (std::string_view word : {"dev", "proc", "sys"}) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

bool is_compiled_form(std::string_view text) {
    for (std::string_view head : {"9\n", "10\n", "11\n", "12\n"}) {
        if (text.substr(0, head.size()) == head) return true;
    }
    return false;
}

// Every rule of a parsed spec formats, dumps and passes the pattern test without a VOB (an
// element dbid of 0); the spec saves, and when its texts load back, saves to the same file.
void use_parsed(cfs_t *spec, const std::string &path) {
    static char buffer[8192];
    const tbs_oid_t vob{{1}};
    for (unsigned int i = 1; i <= spec->rule_count; ++i) {
        if (spec->rules[i] == nullptr || spec->rules[i]->rule_number != i) std::abort();
        for (const size_t size : {sizeof buffer, size_t{12}}) {
            for (int brief = 0; brief < 2; ++brief) cfs_format_rule(spec, static_cast<int>(i), 1, brief, size, buffer);
        }
        int applied = 0;
        cfs_eval_result_t result;
        for (const char *pname : {"", "a/b/src/x.c"}) {
            if (cfs_eval_rule(spec, i, nullptr, &vob, pname, 0, VOB_MTYPE_FILE_ELEM, 0, 0, 0, &applied, &result) ==
                    TBS_ST_OK &&
                applied) {
                std::abort();
            }
        }
    }
    cfs_dump(spec);
    std::string first;
    if (cfs_compiled_text(spec, first) != TBS_ST_OK) std::abort();
    cfs_t *loaded = nullptr;
    if (cfs_load_compiled_text(path.c_str(), first, &loaded) != TBS_ST_OK) return;
    std::string again;
    if (loaded->rule_count != spec->rule_count || cfs_compiled_text(loaded, again) != TBS_ST_OK || again != first) {
        std::abort();
    }
    cfs_free(&loaded);
}

// A loaded spec writes and loads again.
void load_compiled(const std::string &path, std::string_view text) {
    cfs_t *loaded = nullptr;
    if (cfs_load_compiled_text(path.c_str(), std::string(text), &loaded) != TBS_ST_OK) {
        if (loaded != nullptr) std::abort();
        return;
    }
    std::string written;
    cfs_t *again = nullptr;
    if (cfs_compiled_text(loaded, written) != TBS_ST_OK ||
        cfs_load_compiled_text(path.c_str(), written, &again) != TBS_ST_OK || again->rule_count != loaded->rule_count) {
        std::abort();
    }
    cfs_free(&again);
    cfs_free(&loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (names_special_files(text)) {
        return -1;
    }
    const std::string &path = spec_path();
    if (is_compiled_form(text)) {
        load_compiled(path, text);
        return 0;
    }
    // A leading 0x01 selects a multibyte locale for the run.
    const bool multibyte = size > 0 && data[0] == 0x01;
    if (multibyte) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    cfs_t *parsed = nullptr;
    const tbs_uuid_t view{{9}};
    const tbs_status_t status = cfs_parse_text(path.c_str(), text, &view, &parsed);
    if (status == TBS_ST_OK) {
        use_parsed(parsed, path);
    } else if (parsed != nullptr) {
        std::abort();
    }
    cfs_free(&parsed);
    if (multibyte) {
        std::setlocale(LC_CTYPE, "C");
    }
    return 0;
}
