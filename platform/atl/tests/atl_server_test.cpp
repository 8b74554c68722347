/*
 * Tests error reporting across a call, the lifetimes of factories and objects against the module
 * lock, and registration in HKEY_CLASSES_ROOT. A Widget reports failures through AtlReportError;
 * the tests raise them with _com_issue_errorex and check that the report reaches the caller once.
 * They create factories and objects from a one-entry map while watching AtlComModuleCanUnloadNow,
 * then register and unregister that map in a fresh home and read its winreg/HKCR file back.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "atl/atlcom.h"
#include "atl/comdef.h"
#include "hvtest/fresh_home.h"
#include "hvtest/winreg_value.h"
#include "ntcompatlib/winreg.h"

namespace {

// Fixed class, interface and type library IDs shared by the tests.
const CLSID kClassId = {0x31FDF4C8, 0x975F, 0x4D2A, {0xAD, 0x87, 0x0E, 0x66, 0xCC, 0xF6, 0xCA, 0x02}};
const IID kWidgetId = {0xA97635B1, 0x6BD3, 0x4BC2, {0xB0, 0xCA, 0xB7, 0x94, 0x47, 0x45, 0x53, 0xF8}};
const GUID kLibraryId = {0x75E7E98F, 0x6020, 0x45E3, {0xA6, 0x9C, 0x29, 0x29, 0xE7, 0xD8, 0x8A, 0xD7}};

class IWidget : public IDispatch {
public:
    // The widget's one method, used to produce a reported error.
    virtual HRESULT Fail(const char *description) = 0;
};

// A class of two interfaces; its method reports an error as servers do.
class Widget : public IDispatchImpl<IWidget> {
public:
    // IUnknown, IDispatch and the widget's own ID all get one pointer; anything else is refused.
    void *GetInterface(REFIID iid) {
        return iid == IID_IUnknown || iid == IID_IDispatch || iid == kWidgetId ? static_cast<IWidget *>(this) : nullptr;
    }
    // The class ID becomes the report's source and the widget's interface ID its GUID;
    // DISP_E_EXCEPTION is returned for the caller to raise.
    HRESULT Fail(const char *description) override { return AtlReportError(kClassId, description, kWidgetId, DISP_E_EXCEPTION); }
};

TEST(AtlError, AReportedErrorReachesTheCallerOnceAsAComError) {
    IWidget *widget = nullptr;
    ASSERT_EQ(AtlCreateObject<Widget>(kWidgetId, reinterpret_cast<void **>(&widget)), S_OK);
    const HRESULT failed = widget->Fail("boom \xE2\x82\xAC");
    EXPECT_EQ(failed, DISP_E_EXCEPTION);
    try {
        // Raising collects the thread's report; the catch block checks result, UTF-8 description,
        // GUID and source through a copy and through ErrorInfo.
        _com_issue_errorex(failed, widget, kWidgetId);
        ADD_FAILURE() << "no error raised";
    } catch (const _com_error &error) {
        const _com_error copy = error;  // shares the information
        EXPECT_EQ(copy.Error(), DISP_E_EXCEPTION);
        EXPECT_EQ(copy.Description(), "boom \xE2\x82\xAC");
        // ErrorInfo adds a reference, released at the end of the block.
        IErrorInfo *info = error.ErrorInfo();
        ASSERT_NE(info, nullptr);
        GUID guid{};
        BSTR source = nullptr;
        EXPECT_EQ(info->GetGUID(&guid), S_OK);
        EXPECT_EQ(guid, kWidgetId);
        EXPECT_EQ(info->GetSource(&source), S_OK);
        EXPECT_EQ(atl_bstr_to_utf8(source), atl_guid_to_string(kClassId));
        SysFreeString(source);
        info->Release();
    }
    // The information was handed over: a later failure without a report has no description.
    IErrorInfo *left = reinterpret_cast<IErrorInfo *>(1);
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
    EXPECT_EQ(left, nullptr);
    try {
        // With no report set, the raised error carries only its result.
        _com_issue_errorex(E_FAIL, widget, kWidgetId);
    } catch (const _com_error &error) {
        EXPECT_EQ(error.Error(), E_FAIL);
        EXPECT_EQ(error.Description(), "");
        EXPECT_EQ(error.ErrorInfo(), nullptr);
    }
    // Cleared information, and information a thread leaves behind, are given back.
    widget->Fail("dropped");
    // Clearing gives back the "dropped" report and leaves nothing to fetch.
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
    // This report stays in the thread's slot until the thread-exit destructor releases it.
    widget->Fail("left at exit");
    widget->Release();
    EXPECT_EQ(AtlComModuleCanUnloadNow(), S_OK) << "error information does not keep the module";
}

TEST(AtlServer, FactoriesAndObjectsHoldTheModuleWhileTheyLive) {
    // One entry with no threading model and no Programmable key.
    const ATL_OBJMAP_ENTRY map[] = {
        {&kClassId, AtlCreateObject<Widget>, {"Widget Class", "Test.Widget.1", "Test.Widget", nullptr, false}}};
    ASSERT_EQ(AtlComModuleCanUnloadNow(), S_OK);
    void *object = nullptr;
    // The interface ID is no class in the map; the known class's factory then refuses an interface
    // it lacks.
    EXPECT_EQ(AtlComModuleGetClassObject(map, kWidgetId, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(AtlComModuleGetClassObject(map, kClassId, kWidgetId, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(AtlComModuleCanUnloadNow(), S_OK) << "a refused factory is gone";

    IClassFactory *factory = nullptr;
    ASSERT_EQ(AtlComModuleGetClassObject(map, kClassId, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    // The live factory alone holds the module.
    EXPECT_EQ(AtlComModuleCanUnloadNow(), S_FALSE);
    IUnknown *outer = factory;
    // Passing the factory itself as outer shows that any outer object is refused.
    EXPECT_EQ(factory->CreateInstance(outer, kWidgetId, &object), CLASS_E_NOAGGREGATION);
    // The widget does not answer IClassFactory.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    IDispatch *dispatch = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void **>(&dispatch)), S_OK);
    UINT count = 7;
    // These dispatch methods return E_NOTIMPL, and the count is still set to zero.
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dispatch->Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // Both last references drop to zero, but the LockServer lock still holds the module.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(dispatch->Release(), 0u);
    EXPECT_EQ(AtlComModuleCanUnloadNow(), S_FALSE) << "locked by LockServer";
    atl_module_unlock();  // as LockServer(FALSE) would
    EXPECT_EQ(AtlComModuleCanUnloadNow(), S_OK);
}

class AtlRegistration : public FreshHome {
protected:
    // Reads one value under HKEY_CLASSES_ROOT; the name "" is the default value.
    static std::string value(const std::string &key, const char *name = "") {
        return hvtest::registry_value(HKEY_CLASSES_ROOT, key, name);
    }
};

TEST_F(AtlRegistration, ClassesAndTheTypeLibraryAreWrittenAndRemoved) {
    // An unrelated key that registering and unregistering must leave in place.
    write_file("winreg/HKCR", "Other\\=kept\n");
    // Full registration: a threading model, the Programmable key and a type library.
    const ATL_OBJMAP_ENTRY map[] = {
        {&kClassId, AtlCreateObject<Widget>, {"Widget Class", "Test.Widget.1", "Test.Widget", "Apartment", true}}};
    const ATL_TYPELIB_REGISTRATION typelib = {&kLibraryId, "1.0", "WIDGETLib", "widget 1.0 Type Library"};
    // Any address inside this library finds the module file.
    ASSERT_EQ(AtlComModuleRegisterServer(map, &typelib, reinterpret_cast<const void *>(&AtlComModuleCanUnloadNow)), S_OK);
    Dl_info module{};
    // The expected InprocServer32 value is the canonical path of that same file.
    ASSERT_NE(dladdr(reinterpret_cast<const void *>(&AtlComModuleCanUnloadNow), &module), 0);
    const std::string clsid = "CLSID\\" + atl_guid_to_string(kClassId);
    const std::string libid = atl_guid_to_string(kLibraryId);
    const struct {
        std::string key;
        const char *name;
        std::string expected;
    } cases[] = {
        {"Test.Widget.1", "", "Widget Class"},
        {"Test.Widget.1\\CLSID", "", atl_guid_to_string(kClassId)},
        {"Test.Widget", "", "Widget Class"},
        {"Test.Widget\\CLSID", "", atl_guid_to_string(kClassId)},
        {"Test.Widget\\CurVer", "", "Test.Widget.1"},
        {clsid, "", "Widget Class"},
        {clsid + "\\ProgID", "", "Test.Widget.1"},
        {clsid + "\\VersionIndependentProgID", "", "Test.Widget"},
        {clsid + "\\InprocServer32", "", std::filesystem::canonical(module.dli_fname).string()},
        {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {clsid + "\\Programmable", "", "#2"},  // a key without a value
        {clsid + "\\TypeLib", "", libid},
        {"TypeLib\\" + libid + "\\1.0", "", "widget 1.0 Type Library"},
        {"TypeLib\\" + libid + "\\1.0", "Name", "WIDGETLib"},
        {"Other", "", "kept"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(value(c.key, c.name), c.expected) << c.key << " " << c.name;
    }
    ASSERT_EQ(AtlComModuleUnregisterServer(map, &typelib), S_OK);
    // Only the unrelated key is left, so every written key and subkey is gone.
    EXPECT_EQ(read_file("winreg/HKCR"), "Other\\=kept\n");
    // Missing keys are not an error, so a second removal also succeeds.
    EXPECT_EQ(AtlComModuleUnregisterServer(map, &typelib), S_OK) << "already absent";
}

TEST_F(AtlRegistration, AFailedRegistrationLeavesNothingBehind) {
    const ATL_TYPELIB_REGISTRATION typelib = {&kLibraryId, "1.0", "WIDGETLib", "widget 1.0 Type Library"};
    // The type library is written first; the class's description cannot be kept.
    const ATL_OBJMAP_ENTRY bad[] = {
        {&kClassId, AtlCreateObject<Widget>, {"two\nlines", "Test.Widget.1", "Test.Widget", nullptr, false}}};
    const void *address = reinterpret_cast<const void *>(&AtlComModuleCanUnloadNow);
    // The description holding a newline is refused after the type library's keys were written, and
    // the cleanup removes them.
    EXPECT_EQ(AtlComModuleRegisterServer(bad, &typelib, address), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    // An empty file shows that nothing remains.
    EXPECT_EQ(read_file("winreg/HKCR"), "");
    // A registry that cannot be written.
    std::filesystem::remove(path("winreg/HKCR"));
    // A directory in place of the hive file makes every write fail.
    std::filesystem::create_directories(path("winreg/HKCR"));
    const ATL_OBJMAP_ENTRY good[] = {
        {&kClassId, AtlCreateObject<Widget>, {"Widget Class", "Test.Widget.1", "Test.Widget", nullptr, false}}};
    EXPECT_EQ(AtlComModuleRegisterServer(good, nullptr, address), HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    // No loaded module contains this address, so dladdr fails.
    const void *unmapped = reinterpret_cast<const void *>(uintptr_t{16});
    EXPECT_EQ(AtlComModuleRegisterServer(good, nullptr, unmapped), E_FAIL) << "no module holds the address";
}

}  // namespace
