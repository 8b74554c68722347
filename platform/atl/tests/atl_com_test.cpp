/*
 * Unit tests for the GUID text form, the BSTR layout and its UTF-8 conversion, the vtable order of
 * an interface, byte vectors, variant clearing and the module lock count. Each test calls the
 * functions directly with fixed inputs and checks results and side effects, such as the zeroed
 * GUID after a refused string, the NUL past a counted string, or a lock that blocks destruction.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "atl/atlbase.h"

namespace {

TEST(AtlGuid, TextFormsReadBackAndMalformedOnesAreRefused) {
    GUID guid{};
    // Lower-case hex is read, and writing it back gives the upper-case form.
    ASSERT_EQ(atl_guid_from_string("{04df1014-7007-11D1-83BC-006097ABE675}", &guid), S_OK);
    EXPECT_EQ(guid.Data1, 0x04DF1014u);
    EXPECT_EQ(guid.Data2, 0x7007u);
    EXPECT_EQ(guid.Data4[0], 0x83u);
    EXPECT_EQ(guid.Data4[7], 0x75u);
    EXPECT_EQ(atl_guid_to_string(guid), "{04DF1014-7007-11D1-83BC-006097ABE675}");
    EXPECT_EQ(atl_guid_to_string(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    // Each string fails one check: no braces, 37 characters, a non-hex digit, a wrong separator, a
    // trailing character, an empty string.
    for (const char *bad : {"04DF1014-7007-11D1-83BC-006097ABE675", "{04DF1014-7007-11D1-83BC-006097ABE67}",
                            "{04DF1014-7007-11D1-83BC-006097ABE67G}", "{04DF1014+7007-11D1-83BC-006097ABE675}",
                            "{04DF1014-7007-11D1-83BC-006097ABE675}x", ""}) {
        EXPECT_EQ(atl_guid_from_string(bad, &guid), E_INVALIDARG) << bad;
        EXPECT_EQ(guid, GUID{}) << bad;
    }
    EXPECT_EQ(atl_guid_from_string(nullptr, &guid), E_INVALIDARG);
}

TEST(AtlBstr, CarriesItsLengthAndConvertsUtf8BothWays) {
    const struct {
        std::string utf8;
        UINT length;
        std::string back;
    } cases[] = {
        {"HelvaneAutoRun", 14, "HelvaneAutoRun"},
        {"", 0, ""},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", 6, "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80"},                        // a surrogate pair
        {"a\xC3(\xED\xA0\x80", 6, "a\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // bad bytes, a surrogate
    };
    // Each case checks the counted length, the NUL just past it and the round trip; in the last,
    // C3 before ( and each byte of ED A0 80 turn into U+FFFD, giving six units.
    for (const auto &c : cases) {
        BSTR text = atl_bstr_from_utf8(c.utf8.c_str());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(SysStringLen(text), c.length) << c.utf8;
        EXPECT_EQ(text[c.length], 0) << c.utf8;
        EXPECT_EQ(atl_bstr_to_utf8(text), c.back) << c.utf8;
        SysFreeString(text);
    }
    // A length-counted string may hold NULs.
    const OLECHAR with_nul[] = {u'a', 0, u'b'};
    BSTR counted = SysAllocStringLen(with_nul, 3);
    EXPECT_EQ(SysStringLen(counted), 3u);
    EXPECT_EQ(atl_bstr_to_utf8(counted), std::string("a\0b", 3));
    BSTR copy = SysAllocString(counted);
    EXPECT_EQ(SysStringLen(copy), 1u) << "a copy of the terminated text";
    SysFreeString(copy);
    SysFreeString(counted);
    // Null is accepted by the free and length functions and gives null from SysAllocString.
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

// An object that counts its references.
class Counted : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void **object) override {
        if (object == nullptr) return E_POINTER;
        *object = iid == IID_IUnknown ? this : nullptr;
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    // Release never deletes, so the object can live on the stack with its count starting at one.
    ULONG Release() override { return --references; }
    ULONG references = 1;
};

TEST(AtlInterfaces, MethodsStandInTheVtableInInterfaceOrder) {
    Counted object;
    // The object's first word is its vtable pointer; the calls below pass the object as the first
    // argument in place of this.
    void **vtable = *reinterpret_cast<void ***>(static_cast<IUnknown *>(&object));
    using AddRefSlot = ULONG (*)(IUnknown *);
    using QuerySlot = HRESULT (*)(IUnknown *, REFIID, void **);
    // Slot 1 raises the count from 1 to 2, and slot 2 brings it back to 1.
    EXPECT_EQ(reinterpret_cast<AddRefSlot>(vtable[1])(&object), 2u);
    EXPECT_EQ(reinterpret_cast<AddRefSlot>(vtable[2])(&object), 1u) << "slot 2 is Release";
    void *found = nullptr;
    // IDispatch is refused without touching the count; IUnknown is granted with one AddRef.
    EXPECT_EQ(reinterpret_cast<QuerySlot>(vtable[0])(&object, IID_IDispatch, &found), E_NOINTERFACE);
    EXPECT_EQ(reinterpret_cast<QuerySlot>(vtable[0])(&object, IID_IUnknown, &found), S_OK);
    EXPECT_EQ(found, &object);
    EXPECT_EQ(object.references, 2u);

    // A variant holding the interface gives its reference back when cleared.
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_UNKNOWN;
    variant.punkVal = &object;
    EXPECT_EQ(VariantClear(&variant), S_OK);
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(variant.vt, VT_EMPTY);
}

TEST(AtlSafeArray, ABytesVectorIsLockedWhileAccessedAndFreedWithItsVariant) {
    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr) << "only bytes";
    // A zero-element vector reports lower bound 0 and upper bound -1.
    SAFEARRAY *empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(empty, nullptr);
    LONG lower = -1;
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(empty, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, -1) << "no elements";
    EXPECT_EQ(SafeArrayGetUBound(empty, 2, &upper), E_INVALIDARG);
    void *data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(empty, &data), S_OK);
    EXPECT_EQ(SafeArrayDestroy(empty), E_UNEXPECTED) << "locked";
    EXPECT_EQ(SafeArrayUnaccessData(empty), S_OK);
    // A second unaccess finds no lock left.
    EXPECT_EQ(SafeArrayUnaccessData(empty), E_UNEXPECTED);

    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_ARRAY | VT_UI1;
    variant.parray = empty;
    EXPECT_EQ(VariantClear(&variant), S_OK);  // the leak checker sees the array freed
    // A BSTR from atl_bstr_from_utf8 is freed by VariantClear.
    variant.vt = VT_BSTR;
    variant.bstrVal = atl_bstr_from_utf8("x");
    EXPECT_EQ(VariantClear(&variant), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), E_INVALIDARG);
}

TEST(AtlModule, TheLockCountFollowsLocksAndUnlocks) {
    // Checked against the starting count, so the test does not depend on what the count was.
    const LONG before = atl_module_lock_count();
    atl_module_lock();
    atl_module_lock();
    atl_module_unlock();
    EXPECT_EQ(atl_module_lock_count(), before + 1);
    atl_module_unlock();
    EXPECT_EQ(atl_module_lock_count(), before);
}

}  // namespace
