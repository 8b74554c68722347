// The add-in loaded as a host loads it: by file name, its classes reached through
// DllGetClassObject, connected to a fake host application.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "atl/atlcom.h"
#include "autorunaddin/autorunaddin.h"
#include "hvtest/fresh_home.h"
#include "hvtest/winreg_value.h"
#include "mfc/afxtest.h"
#include "ntcompatlib/winreg.h"

namespace {

// The host's application object: offers or withholds its application interface, records the
// macros it is asked to run and can fail a run with a reported error.
class FakeHost final : public IDispatchImpl<IHostApplication> {
public:
    // false makes QueryInterface refuse IID_IHostApplication, which must make OnConnection fail
    // with E_FAIL.
    bool offers_application = true;
    // RunMacro returns it. When error_description is set, it is the code handed to AtlReportError
    // instead.
    HRESULT run_result = S_OK;
    const char *error_description = nullptr;  // reported with run_result when set
    // Names of the macros run, in call order, converted from BSTR to UTF-8.
    std::vector<std::string> macros;
    // Starts at 1 for the stack-owned object, and Release never deletes it. After a test, 1 means
    // every reference the add-in took was returned; 2 means one is still held.
    ULONG references = 1;

    // Identity interfaces are always offered. Each success adds a reference, and that reference is
    // the one the add-in keeps.
    HRESULT QueryInterface(REFIID iid, void **object) override {
        if (object == nullptr) return E_POINTER;
        const bool offered =
            iid == IID_IUnknown || iid == IID_IDispatch || (offers_application && iid == IID_IHostApplication);
        *object = offered ? this : nullptr;
        if (!offered) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }

// Fills the 25 interface methods that precede RunMacro. A call to any of them records a failure,
// so the add-in is shown to call nothing but RunMacro.
#define HV_UNCALLED(n) \
    HRESULT Method##n() override { \
        ADD_FAILURE() << "method " #n " called"; \
        return E_NOTIMPL; \
    }
    HV_UNCALLED(01) HV_UNCALLED(02) HV_UNCALLED(03) HV_UNCALLED(04) HV_UNCALLED(05)
    HV_UNCALLED(06) HV_UNCALLED(07) HV_UNCALLED(08) HV_UNCALLED(09) HV_UNCALLED(10)
    HV_UNCALLED(11) HV_UNCALLED(12) HV_UNCALLED(13) HV_UNCALLED(14) HV_UNCALLED(15)
    HV_UNCALLED(16) HV_UNCALLED(17) HV_UNCALLED(18) HV_UNCALLED(19) HV_UNCALLED(20)
    HV_UNCALLED(21) HV_UNCALLED(22) HV_UNCALLED(23) HV_UNCALLED(24) HV_UNCALLED(25)
#undef HV_UNCALLED

    HRESULT RunMacro(BSTR name, SAFEARRAY **arguments, VARIANT *result) override {
        // Recorded before any check, so failing runs are counted too.
        macros.push_back(atl_bstr_to_utf8(name));
        // An empty one-dimensional byte array from 0, and an empty result.
        EXPECT_TRUE(arguments != nullptr && *arguments != nullptr);
        // The guard repeats the expectation so that a null array fails the test without being
        // dereferenced.
        if (arguments != nullptr && *arguments != nullptr) {
            const SAFEARRAY &array = **arguments;
            EXPECT_EQ(array.cDims, 1);
            EXPECT_EQ(array.cbElements, 1u);
            EXPECT_EQ(array.rgsabound[0].cElements, 0u);
            EXPECT_EQ(array.rgsabound[0].lLbound, 0);
        }
        EXPECT_TRUE(result != nullptr && result->vt == VT_EMPTY);
        if (error_description != nullptr) {
            // Sets the error information and returns run_result. The add-in's error then carries
            // this description, for example "boom" with DISP_E_EXCEPTION, giving a box ending in
            // 0x80020009 boom.
            return AtlReportError(IID_IHostApplication, error_description, IID_IHostApplication, run_result);
        }
        // Reached for S_FALSE too: a result is allocated on every non-error run, so the add-in
        // must clear it even when the code is not S_OK.
        if (result != nullptr) {  // a value the add-in must free
            result->vt = VT_BSTR;
            result->bstrVal = atl_bstr_from_utf8("done");
        }
        return run_result;
    }
};

using CanUnloadNow = HRESULT (*)();
using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void **);
using RegisterServer = HRESULT (*)();
using PrintVerid = void (*)();

// Each test gets a fresh home through FreshHome; the module is loaded once for the whole suite.
class AutoRunAddin : public FreshHome {
protected:
    static void SetUpTestSuite() {
        // Loaded by file name with RTLD_LOCAL, so its exports are reached only through dlsym, as a
        // host would reach them.
        module_ = dlopen(AUTORUNADDIN_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        can_unload_now_ = reinterpret_cast<CanUnloadNow>(dlsym(module_, "DllCanUnloadNow"));
        get_class_object_ = reinterpret_cast<GetClassObject>(dlsym(module_, "DllGetClassObject"));
        register_server_ = reinterpret_cast<RegisterServer>(dlsym(module_, "DllRegisterServer"));
        unregister_server_ = reinterpret_cast<RegisterServer>(dlsym(module_, "DllUnregisterServer"));
        // A missing export leaves its pointer null; SetUp asserts that all five were found.
        print_verid_ = reinterpret_cast<PrintVerid>(dlsym(module_, "autorunaddin_print_verid"));
    }
    static void TearDownTestSuite() {
        // dlopen may have failed the suite setup, so the handle can still be null here.
        if (module_ != nullptr) dlclose(module_);
        module_ = nullptr;
    }
    void SetUp() override {
        FreshHome::SetUp();
        ASSERT_TRUE(can_unload_now_ && get_class_object_ && register_server_ && unregister_server_ && print_verid_);
        // Clears the recorded message boxes so that each test sees only its own.
        afxtest::reset();
    }
    void TearDown() override {
        // S_OK means the module counts no live object or factory, so each test must release
        // everything it created.
        EXPECT_EQ(can_unload_now_(), S_OK) << "an object of the module outlived the test";
        FreshHome::TearDown();
    }

    // A new object of the class, asked for iid through the class's factory.
    template <class Interface>
    static Interface *create(REFCLSID clsid, REFIID iid) {
        // The factory is released as soon as the object exists. A failed lookup returns null with
        // the failure already recorded.
        IClassFactory *factory = nullptr;
        EXPECT_EQ(get_class_object_(clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
        if (factory == nullptr) return nullptr;
        Interface *object = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void **>(&object)), S_OK);
        factory->Release();
        return object;
    }

    // An empty name reads the key's default value.
    static std::string hkcr(const std::string &key, const char *name = "") {
        return hvtest::registry_value(HKEY_CLASSES_ROOT, key, name);
    }

    static inline void *module_ = nullptr;
    static inline CanUnloadNow can_unload_now_ = nullptr;
    static inline GetClassObject get_class_object_ = nullptr;
    static inline RegisterServer register_server_ = nullptr;
    static inline RegisterServer unregister_server_ = nullptr;
    static inline PrintVerid print_verid_ = nullptr;
};

TEST_F(AutoRunAddin, RegistrationWritesBothClassesAndTheTypeLibraryAndIsRemoved) {
    // An unrelated key written beforehand. Unregistration must leave the registry file byte for
    // byte as it was, as the final check shows.
    write_file("winreg/HKCR", "Other.Class\\=kept\n");
    ASSERT_EQ(register_server_(), S_OK);
    const std::string autorun = "CLSID\\" + atl_guid_to_string(CLSID_AutoRun);
    const std::string events = "CLSID\\" + atl_guid_to_string(CLSID_FPAppEvents);
    const std::string libid = atl_guid_to_string(LIBID_AUTORUNADDINLib);
    // Compared with the canonical path, because registration records the module's resolved file
    // path.
    const std::string module = std::filesystem::canonical(AUTORUNADDIN_MODULE).string();
    const struct {
        std::string key;
        const char *name;
        std::string expected;
    } cases[] = {
        {"Helvane.AutoRun", "", "AutoRun Class"},
        {"Helvane.AutoRun\\CurVer", "", "Helvane.AutoRun.1"},
        {"Helvane.AutoRun\\CLSID", "", atl_guid_to_string(CLSID_AutoRun)},
        {"Helvane.AutoRun.1\\CLSID", "", atl_guid_to_string(CLSID_AutoRun)},
        {autorun + "\\ProgID", "", "Helvane.AutoRun.1"},
        {autorun + "\\VersionIndependentProgID", "", "Helvane.AutoRun"},
        {autorun + "\\InprocServer32", "", module},
        {autorun + "\\InprocServer32", "ThreadingModel", "#2"},
        {autorun + "\\Programmable", "", "#2"},
        {autorun + "\\TypeLib", "", libid},
        {"Helvane.FPAppEvents", "", "FPAppEvents Class"},
        {"Helvane.FPAppEvents\\CurVer", "", "Helvane.FPAppEvents.1"},
        {"Helvane.FPAppEvents.1\\CLSID", "", atl_guid_to_string(CLSID_FPAppEvents)},
        {events, "", "FPAppEvents Class"},
        {events + "\\InprocServer32", "", module},
        {events + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {events + "\\TypeLib", "", libid},
        {"TypeLib\\" + libid + "\\1.0", "", "autorunaddin 1.0 Type Library"},
        {"TypeLib\\" + libid + "\\1.0", "Name", "AUTORUNADDINLib"},
    };
    // Key and value name are streamed with each check so that a failing row can be identified.
    for (const auto &c : cases) {
        EXPECT_EQ(hkcr(c.key, c.name), c.expected) << c.key << " " << c.name;
    }
    // Only the existence of the events class's Programmable key is checked, not its value.
    HKEY programmable = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (events + "\\Programmable").c_str(), 0, KEY_READ, &programmable), ERROR_SUCCESS);
    RegCloseKey(programmable);

    ASSERT_EQ(unregister_server_(), S_OK);
    EXPECT_EQ(read_file("winreg/HKCR"), "Other.Class\\=kept\n");
}

// Each case builds a new host and add-in. References, macros run and boxes are checked after
// connecting, and again after the add-in's release.
TEST_F(AutoRunAddin, ConnectionRunsTheHostMacroOnceAndShowsAFailedRun) {
    const struct {
        const char *what;
        bool host;
        bool offers_application;
        HRESULT run_result;
        const char *error_description;
        HRESULT expected;
        std::vector<std::string> macros;
        std::string box;  // "" none
    } cases[] = {
        {"null host", false, true, S_OK, nullptr, E_FAIL, {}, ""},
        {"host without the application interface", true, false, S_OK, nullptr, E_FAIL, {}, ""},
        {"macro run", true, true, S_OK, nullptr, S_OK, {"HelvaneAutoRun"}, ""},
        {"a successful run's result is not examined", true, true, S_FALSE, nullptr, S_OK, {"HelvaneAutoRun"}, ""},
        {"macro raising an error", true, true, DISP_E_EXCEPTION, "boom", S_OK, {"HelvaneAutoRun"},
         "Error launching macro \"HelvaneAutoRun\" HRESULT = 0x80020009 boom"},
        {"missing macro, no description", true, true, static_cast<HRESULT>(0x80020003u), nullptr, S_OK, {"HelvaneAutoRun"},
         "Error launching macro \"HelvaneAutoRun\" HRESULT = 0x80020003 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset inside the loop so that box counts belong to the current case only.
        afxtest::reset();
        FakeHost host;
        host.offers_application = c.offers_application;
        host.run_result = c.run_result;
        host.error_description = c.error_description;
        auto *add_in = create<_IDTExtensibility2>(CLSID_AutoRun, IID__IDTExtensibility2);
        ASSERT_NE(add_in, nullptr);
        SAFEARRAY *custom = nullptr;
        // With no host or a refused interface, OnConnection returns E_FAIL before any run, so
        // macros stays empty. A failing run still returns S_OK and shows one box.
        EXPECT_EQ(add_in->OnConnection(c.host ? &host : nullptr, ext_cm_AfterStartup, nullptr, &custom), c.expected);
        EXPECT_EQ(host.macros, c.macros);
        // 2 is the host's own reference plus the one the add-in took through QueryInterface and
        // keeps while connected.
        EXPECT_EQ(host.references, c.expected == S_OK ? 2u : 1u) << "the add-in keeps the application only when connected";
        if (c.box.empty()) {
            EXPECT_TRUE(afxtest::message_boxes().empty());
        } else {
            ASSERT_EQ(afxtest::message_boxes().size(), 1u);
            EXPECT_EQ(afxtest::message_boxes()[0].text, c.box);
            EXPECT_EQ(afxtest::message_boxes()[0].title, "AutoRun Addin");
            EXPECT_EQ(afxtest::message_boxes()[0].buttons, MB_OK);
        }
        // 0 shows the add-in held no extra references to itself. Its destructor then returns the
        // host reference, checked next.
        EXPECT_EQ(add_in->Release(), 0u);
        EXPECT_EQ(host.references, 1u) << "the application is released with the add-in";
    }
}

TEST_F(AutoRunAddin, ASecondConnectionReplacesTheFirstApplication) {
    FakeHost first;
    FakeHost second;
    auto *add_in = create<_IDTExtensibility2>(CLSID_AutoRun, IID__IDTExtensibility2);
    ASSERT_NE(add_in, nullptr);
    // A null custom pointer is accepted, since OnConnection never reads it.
    EXPECT_EQ(add_in->OnConnection(&first, ext_cm_Startup, nullptr, nullptr), S_OK);
    EXPECT_EQ(add_in->OnConnection(&second, ext_cm_Startup, nullptr, nullptr), S_OK);
    EXPECT_EQ(first.references, 1u);
    // The second connection released the first host (back to 1) and holds the second (2) until the
    // add-in is released.
    EXPECT_EQ(second.references, 2u);
    add_in->Release();
    EXPECT_EQ(second.references, 1u);
}

TEST_F(AutoRunAddin, TheOtherMethodsAnswerAsTheyShould) {
    auto *add_in = create<_IDTExtensibility2>(CLSID_AutoRun, IID__IDTExtensibility2);
    ASSERT_NE(add_in, nullptr);
    SAFEARRAY *custom = nullptr;
    EXPECT_EQ(add_in->OnDisconnection(ext_dm_UserClosed, &custom), E_NOTIMPL);
    EXPECT_EQ(add_in->OnAddInsUpdate(&custom), E_NOTIMPL);
    EXPECT_EQ(add_in->OnStartupComplete(&custom), E_NOTIMPL);
    EXPECT_EQ(add_in->OnBeginShutdown(&custom), E_NOTIMPL);
    UINT count = 1;
    // The dispatch part offers no type information; only the HRESULT is checked.
    EXPECT_EQ(add_in->GetTypeInfoCount(&count), E_NOTIMPL);
    // Both interfaces are one object.
    IAutoRun *own = nullptr;
    ASSERT_EQ(add_in->QueryInterface(IID_IAutoRun, reinterpret_cast<void **>(&own)), S_OK);
    IUnknown *identity_a = nullptr;
    IUnknown *identity_b = nullptr;
    own->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity_a));
    add_in->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity_b));
    // COM identity: IUnknown queried through either interface must give the same pointer.
    EXPECT_EQ(identity_a, identity_b);
    void *none = nullptr;
    // The AutoRun object does not expose the events class's interface.
    EXPECT_EQ(own->QueryInterface(IID_IFPAppEvents, &none), E_NOINTERFACE);
    // Releases the four references held: the AutoRun query, the two identity queries and the
    // object from create. TearDown then confirms that nothing lives.
    for (IUnknown *held : {static_cast<IUnknown *>(own), identity_a, identity_b, static_cast<IUnknown *>(add_in)}) {
        held->Release();
    }

    auto *events = create<IFPAppEvents>(CLSID_FPAppEvents, IID_IFPAppEvents);
    ASSERT_NE(events, nullptr);
    FakeHost page;
    // A table of pointers to members, so that each of the ten event methods is called through the
    // interface.
    HRESULT (IFPAppEvents::*const methods[])(IDispatch *) = {
        &IFPAppEvents::OnWebNew,          &IFPAppEvents::OnWebOpen,        &IFPAppEvents::OnWebClose,
        &IFPAppEvents::OnBeforeWebPublish, &IFPAppEvents::OnAfterWebPublish, &IFPAppEvents::OnPageNew,
        &IFPAppEvents::OnPageOpen,        &IFPAppEvents::OnPageClose,      &IFPAppEvents::OnBeforePageSave,
        &IFPAppEvents::OnAfterPageSave};
    for (const auto method : methods) {
        EXPECT_EQ((events->*method)(&page), S_OK);
    }
    // Unchanged count: no event method keeps a reference to the object it is given.
    EXPECT_EQ(page.references, 1u);
    events->Release();
}

TEST_F(AutoRunAddin, TheModuleCanUnloadOnlyWhenNothingOfItLives) {
    void *object = nullptr;
    // An interface ID used as a class ID matches no entry in the object map, so lookup fails and
    // leaves nothing alive.
    const CLSID unknown = IID_IHostApplication;
    EXPECT_EQ(get_class_object_(unknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(can_unload_now_(), S_OK);
    IClassFactory *factory = nullptr;
    ASSERT_EQ(get_class_object_(CLSID_FPAppEvents, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    // A factory on its own keeps the module from unloading.
    EXPECT_EQ(can_unload_now_(), S_FALSE) << "a factory lives";
    IUnknown *events = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&events)), S_OK);
    factory->Release();
    EXPECT_EQ(can_unload_now_(), S_FALSE) << "an object lives";
    // An AddRef and Release pair leaves one reference, so the module is still busy.
    events->AddRef();
    events->Release();
    EXPECT_EQ(can_unload_now_(), S_FALSE);
    // The last release returns 0 and frees the object; only then may the module unload.
    EXPECT_EQ(events->Release(), 0u);
    EXPECT_EQ(can_unload_now_(), S_OK);
}

// The macro run is the 26th method after IDispatch's: vtable slot 3 + 4 + 25.
TEST_F(AutoRunAddin, TheMacroRunStandsInTheApplicationInterfacesTwentySixthPlace) {
    FakeHost host;
    // The object's first pointer-sized word, seen as IHostApplication, is its vtable pointer.
    void **vtable = *reinterpret_cast<void ***>(static_cast<IHostApplication *>(&host));
    using RunSlot = HRESULT (*)(IHostApplication *, BSTR, SAFEARRAY **, VARIANT *);
    BSTR name = atl_bstr_from_utf8("M");
    SAFEARRAY *arguments = SafeArrayCreateVector(VT_UI1, 0, 0);
    VARIANT result;
    VariantInit(&result);
    // Slot 32 is called directly with the object as first argument. It must land in RunMacro,
    // which records "M"; a shift in the interface's method order would break this.
    EXPECT_EQ(reinterpret_cast<RunSlot>(vtable[3 + 4 + 25])(&host, name, &arguments, &result), S_OK);
    EXPECT_EQ(host.macros, std::vector<std::string>{"M"});
    VariantClear(&result);
    SafeArrayDestroy(arguments);
    SysFreeString(name);
}

TEST_F(AutoRunAddin, VersionLine) {
    testing::internal::CaptureStdout();
    print_verid_();
    // The name "autorunaddin" (12 characters) padded with 21 spaces fills a 33-wide column,
    // followed by a separating space.
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::StartsWith("autorunaddin" + std::string(21, ' ') + " "));
}

}  // namespace
