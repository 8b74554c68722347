// Class factories of a server module's object map, its unload test, and the registration of
// its classes and type library in HKEY_CLASSES_ROOT.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "atl/atlcom.h"
#include "ntcompatlib/winreg.h"

namespace {

// The factory of one class of the map.
class ClassFactory : public IClassFactory {
public:
    // Must run before CreateInstance, which uses the entry without checking it.
    void Init(const ATL_OBJMAP_ENTRY *entry) { entry_ = entry; }
    void *GetInterface(REFIID iid) {
        return iid == IID_IUnknown || iid == IID_IClassFactory ? static_cast<IClassFactory *>(this) : nullptr;
    }
    HRESULT CreateInstance(IUnknown *outer, REFIID iid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Aggregation is not supported: any outer object is refused before the entry is used.
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // The map entry's create function makes the object and answers the requested interface.
        return entry_->create(iid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        // Locks and unlocks move the module's shared count, keeping AtlComModuleCanUnloadNow at
        // S_FALSE until they balance.
        if (lock) {
            atl_module_lock();
        } else {
            atl_module_unlock();
        }
        return S_OK;
    }

private:
    const ATL_OBJMAP_ENTRY *entry_ = nullptr;
};

}  // namespace

HRESULT AtlComModuleGetClassObject(std::span<const ATL_OBJMAP_ENTRY> map, REFCLSID clsid, REFIID iid, void **object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    for (const ATL_OBJMAP_ENTRY &entry : map) {
        // The first entry with a matching class ID wins, and each call makes a new factory.
        if (*entry.clsid != clsid) continue;
        CComObject<ClassFactory> *factory = nullptr;
        const HRESULT created = CComObject<ClassFactory>::CreateInstance(&factory);
        if (FAILED(created)) return created;
        factory->Init(&entry);
        // The extra reference around QueryInterface leaves only the one QueryInterface adds; on
        // refusal the final Release drops the factory, which the tests show no longer holds the
        // module.
        factory->AddRef();
        const HRESULT asked = factory->QueryInterface(iid, object);
        factory->Release();
        return asked;
    }
    // An empty map gives this result too.
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The module may unload only when the lock count is exactly zero.
HRESULT AtlComModuleCanUnloadNow() { return atl_module_lock_count() == 0 ? S_OK : S_FALSE; }

namespace {

// A value to write: the key below HKEY_CLASSES_ROOT, the value's name ("" the default; null
// a key without a value) and its data.
struct RegistryValue {
    std::string key;
    const char *name;
    std::string data;
};

// Writing stops at the first failure, turned into an HRESULT; keys written so far remain for the
// caller to remove.
HRESULT write_values(const std::vector<RegistryValue> &values) {
    for (const RegistryValue &value : values) {
        HKEY key = nullptr;
        LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, value.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                      nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
        // A null name only creates the key, which is how the Programmable key is written.
        if (value.name != nullptr) {
            status = RegSetValueExA(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.data.c_str()),
                                    static_cast<DWORD>(value.data.size() + 1));
        }
        // The key is closed before the write's status is checked, so it is closed on both paths.
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

HRESULT delete_keys(const std::vector<std::string> &keys) {
    HRESULT result = S_OK;
    for (const std::string &key : keys) {
        const LONG status = RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
        // Keys already absent count as removed; deletion goes on past failures and keeps the first
        // failure as the result.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(result)) {
            result = HRESULT_FROM_WIN32(status);
        }
    }
    return result;
}

std::string typelib_key(const ATL_TYPELIB_REGISTRATION &typelib) { return "TypeLib\\" + atl_guid_to_string(*typelib.libid); }

// For prog_id Test.Widget.1, version-independent Test.Widget and class ID C: both ProgIDs get the
// description and C, Test.Widget\CurVer names Test.Widget.1, and CLSID\C gets the description,
// both ProgIDs and the module path.
std::vector<RegistryValue> class_values(const ATL_OBJMAP_ENTRY &entry, const ATL_TYPELIB_REGISTRATION *typelib,
                                        const std::string &module_path) {
    const ATL_CLASS_REGISTRATION &reg = entry.registration;
    const std::string clsid = atl_guid_to_string(*entry.clsid);
    const std::string class_key = "CLSID\\" + clsid;
    const std::string prog_id = reg.prog_id;
    const std::string current = reg.version_independent_prog_id;
    std::vector<RegistryValue> values = {
        {prog_id, "", reg.description},
        {prog_id + "\\CLSID", "", clsid},
        {current, "", reg.description},
        {current + "\\CLSID", "", clsid},
        {current + "\\CurVer", "", prog_id},
        {class_key, "", reg.description},
        {class_key + "\\ProgID", "", prog_id},
        {class_key + "\\VersionIndependentProgID", "", current},
        {class_key + "\\InprocServer32", "", module_path},
    };
    // Optional values: a ThreadingModel beside the module path, an empty Programmable key, and the
    // type library's LIBID.
    if (reg.threading_model != nullptr) values.push_back({class_key + "\\InprocServer32", "ThreadingModel", reg.threading_model});
    if (reg.programmable) values.push_back({class_key + "\\Programmable", nullptr, ""});
    if (typelib != nullptr) values.push_back({class_key + "\\TypeLib", "", atl_guid_to_string(*typelib->libid)});
    return values;
}

std::vector<std::string> class_keys(const ATL_OBJMAP_ENTRY &entry) {
    // Only the three top keys that class_values writes beneath are listed; the tests check that
    // their subkeys go too.
    return {entry.registration.prog_id, entry.registration.version_independent_prog_id,
            "CLSID\\" + atl_guid_to_string(*entry.clsid)};
}

}  // namespace

HRESULT AtlComModuleRegisterServer(std::span<const ATL_OBJMAP_ENTRY> map, const ATL_TYPELIB_REGISTRATION *typelib,
                                   const void *module_address) {
    Dl_info module{};
    // dladdr maps the address to the loaded file that contains it; an address in no module gives
    // E_FAIL.
    if (dladdr(module_address, &module) == 0 || module.dli_fname == nullptr) return E_FAIL;
    // Other processes read the path: absolute, whatever path the module was loaded by.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(module.dli_fname, error);
    // weakly_canonical resolves links and dot components; a failure in either step sets error and
    // stops before anything is written.
    const std::string module_path = error ? std::string() : std::filesystem::weakly_canonical(absolute, error).string();
    if (error) return E_FAIL;
    std::vector<RegistryValue> values;
    // The type library's values go first, so they are written before any class.
    if (typelib != nullptr) {
        const std::string version_key = typelib_key(*typelib) + "\\" + typelib->version;
        values.push_back({version_key, "", typelib->help_text});
        values.push_back({version_key, "Name", typelib->name});
    }
    for (const ATL_OBJMAP_ENTRY &entry : map) {
        std::vector<RegistryValue> more = class_values(entry, typelib, module_path);
        values.insert(values.end(), more.begin(), more.end());
    }
    const HRESULT written = write_values(values);
    // After a failure every key of this map and type library is deleted, so no half-written
    // registration stays behind.
    if (FAILED(written)) AtlComModuleUnregisterServer(map, typelib);
    return written;
}

HRESULT AtlComModuleUnregisterServer(std::span<const ATL_OBJMAP_ENTRY> map, const ATL_TYPELIB_REGISTRATION *typelib) {
    std::vector<std::string> keys;
    for (const ATL_OBJMAP_ENTRY &entry : map) {
        std::vector<std::string> more = class_keys(entry);
        keys.insert(keys.end(), more.begin(), more.end());
    }
    // Only the type library's top key is listed; the test shows its version subkey goes with it.
    if (typelib != nullptr) keys.push_back(typelib_key(*typelib));
    return delete_keys(keys);
}
