// Resource modules, module states and the resource chain of extension libraries.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "afx_internal.h"

namespace {

// Guards the module list, each module state's library chain and the list of every library.
std::mutex g_modules_mutex;

// Owns every defined module and never shrinks, so an HINSTANCE, which is a pointer into it, stays
// valid for the life of the process.
std::vector<std::unique_ptr<nt_module>> &modules() {
    static auto *list = new std::vector<std::unique_ptr<nt_module>>;
    return *list;
}

// The state used by any thread that has no override in t_state.
AFX_MODULE_STATE &app_state() {
    static auto *state = new AFX_MODULE_STATE(nullptr);
    return *state;
}

// Per-thread override, set and restored by AFX_MAINTAIN_STATE2.
thread_local AFX_MODULE_STATE *t_state = nullptr;

// kind selects the table: 's' strings, 'd' dialogs, 'i' icons, 'b' bitmaps. Any other kind, or a
// null module, finds nothing.
bool has_resource(const nt_module *module, UINT id, char kind) {
    if (module == nullptr) return false;
    switch (kind) {
    case 's': return module->strings.count(id) != 0;
    case 'd': return module->dialogs.count(id) != 0;
    case 'i': return module->icons.count(id) != 0;
    case 'b': return module->bitmaps.count(id) != 0;
    default: return false;
    }
}

// Icon and bitmap handles: a number per (module, id), never dereferenced.
template <class Handle>
Handle resource_handle(HINSTANCE module, UINT id, char kind) {
    // The map hands out a number on the first request for a (module, id) pair and returns the same
    // number afterwards. operator[] inserts before size() is read, so the new entry is counted.
    // For example, a first icon request gives 0x30000 + 1 = 0x30001; a bitmap asked for next gives
    // 0x30000 + 0x80000 + 2 = 0xB0002.
    static std::mutex mutex;
    static std::map<std::pair<HINSTANCE, UINT>, uintptr_t> *handles = new std::map<std::pair<HINSTANCE, UINT>, uintptr_t>;
    std::lock_guard lock(mutex);
    auto &handle = (*handles)[{module, id}];
    if (handle == 0) handle = 0x30000 + (kind == 'i' ? 0 : 0x80000) + handles->size();
    return reinterpret_cast<Handle>(handle);
}

}  // namespace

// Copies the given tables into a new module. A repeated string or dialog id keeps its last entry,
// and repeated icon or bitmap ids collapse into one.
HINSTANCE AfxDefineResourceModule(const char *name, const std::vector<AfxStringResource> &strings,
                                  const std::vector<AfxDialogTemplate> &dialogs, const std::vector<UINT> &icons,
                                  const std::vector<UINT> &bitmaps) {
    auto module = std::make_unique<nt_module>();
    module->name = name != nullptr ? name : "";
    for (const AfxStringResource &string : strings) module->strings[string.id] = string.text;
    for (const AfxDialogTemplate &dialog : dialogs) module->dialogs[dialog.id] = dialog;
    module->icons.insert(icons.begin(), icons.end());
    module->bitmaps.insert(bitmaps.begin(), bitmaps.end());
    std::lock_guard lock(g_modules_mutex);
    modules().push_back(std::move(module));
    return modules().back().get();
}

// Each delete runs ~CDynLinkLibrary, which removes that library from this list. That is what
// shrinks the list and ends the loop.
AFX_MODULE_STATE::~AFX_MODULE_STATE() {
    while (!m_libraryList.empty()) delete m_libraryList.back();
}

// Lets a thread switch states with AFX_MAINTAIN_STATE2 without affecting other threads.
AFX_MODULE_STATE *AfxGetModuleState() { return t_state != nullptr ? t_state : &app_state(); }

AFX_MODULE_STATE *AfxGetAppModuleState() { return &app_state(); }

// Saves the previous override and restores it on destruction, so nested switches unwind in reverse
// order.
AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE *state) : previous_(t_state) { t_state = state; }

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { t_state = previous_; }

// Only the first call records the handles; later calls keep them and still return TRUE.
BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE &module, HINSTANCE instance) {
    if (!module.bInitialized) {
        module.hModule = instance;
        module.hResource = instance;
        module.bInitialized = true;
    }
    return TRUE;
}

namespace {
// Every library record, to unlink them when their module ends.
std::vector<CDynLinkLibrary *> &all_libraries() {
    static auto *list = new std::vector<CDynLinkLibrary *>;
    return *list;
}
}  // namespace

// Matches are collected under the lock and deleted afterwards, because each destructor takes
// g_modules_mutex itself and std::mutex cannot be locked twice by one thread.
void AfxTermExtensionModule(AFX_EXTENSION_MODULE &module) {
    std::vector<CDynLinkLibrary *> ending;
    {
        std::lock_guard lock(g_modules_mutex);
        for (CDynLinkLibrary *library : all_libraries()) {
            if (library->m_module == &module) ending.push_back(library);
        }
    }
    for (CDynLinkLibrary *library : ending) delete library;
    module.bInitialized = false;
}

// The library joins the chain of the module state that is current when it is built; switching
// states later does not move it.
CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE &module)
    : m_hModule(module.hModule), m_hResource(module.hResource), m_module(&module), m_state(AfxGetModuleState()) {
    std::lock_guard lock(g_modules_mutex);
    m_state->m_libraryList.push_back(this);
    all_libraries().push_back(this);
}

CDynLinkLibrary::~CDynLinkLibrary() {
    std::lock_guard lock(g_modules_mutex);
    auto &chain = m_state->m_libraryList;
    chain.erase(std::remove(chain.begin(), chain.end(), this), chain.end());
    auto &all = all_libraries();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }

void AfxSetResourceHandle(HINSTANCE resource) { AfxGetModuleState()->m_hCurrentResourceHandle = resource; }

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

// The current resource handle is searched first, then each library in the order it joined the
// chain. The first module holding the id wins, and nullptr means none does.
HINSTANCE AfxFindResourceHandle(UINT id, char kind) {
    AFX_MODULE_STATE *state = AfxGetModuleState();
    if (has_resource(state->m_hCurrentResourceHandle, id, kind)) return state->m_hCurrentResourceHandle;
    std::lock_guard lock(g_modules_mutex);
    for (CDynLinkLibrary *library : state->m_libraryList) {
        if (has_resource(library->m_hResource, id, kind)) return library->m_hResource;
    }
    return nullptr;
}

bool AfxLoadString(UINT id, CString &text) {
    HINSTANCE module = AfxFindResourceHandle(id, 's');
    if (module == nullptr) {
        text.Empty();
        return false;
    }
    // The id was just found in this module's strings, so at() finds it.
    text = module->strings.at(id).c_str();
    return true;
}

// The format is the string resource id, loaded and expanded by CString::FormatMessage.
void AfxFormatString1(CString &text, UINT id, const char *insert1) { text.FormatMessage(id, insert1); }

void AfxFormatString2(CString &text, UINT id, const char *insert1, const char *insert2) {
    text.FormatMessage(id, insert1, insert2);
}

// Returns the same handle each time for the same module and id, and nullptr if no module in the
// chain has the icon.
HICON AfxLoadIcon(UINT id) {
    HINSTANCE module = AfxFindResourceHandle(id, 'i');
    return module != nullptr ? resource_handle<HICON>(module, id, 'i') : nullptr;
}

HBITMAP AfxLoadBitmap(UINT id) {
    HINSTANCE module = AfxFindResourceHandle(id, 'b');
    return module != nullptr ? resource_handle<HBITMAP>(module, id, 'b') : nullptr;
}
