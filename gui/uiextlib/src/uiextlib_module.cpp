// The library's resources, its extension-module record and version line.
#include "kssvclib/imsg.h"
#include "ntcompatlib/nt_resource.h"
#include "uiextlib/tbs_acl_editor.h"

#ifndef UIEXTLIB_VERSION
// Used when the build supplies no version.
#define UIEXTLIB_VERSION "0.0.0"
#endif

namespace {

// Holds the library's strings and its two dialog templates, the editor and Add Name; WS_GROUP on
// the Everyone radio and again on the access label makes the four radios one group, and
// IDS_ACL_REPLACE takes the name as %1 and the access as %2.
HINSTANCE resources() {
    // A function-local static, so the resource module is defined once, on the first call, and
    // later calls return the same handle.
    static HINSTANCE module = AfxDefineResourceModule(
        "uiextlib",
        {
            {IDS_ACL_EVERYONE, "Everyone"},
            {IDS_ACL_DOMAIN, "Domain"},
            {IDS_ACL_GROUP, "Group"},
            {IDS_ACL_USER, "User"},
            {IDS_ACL_FULL, "Full"},
            {IDS_ACL_CHANGE, "Change"},
            {IDS_ACL_READ, "Read"},
            {IDS_ACL_NON_STANDARD, "Non-standard"},
            {IDS_ACL_NEED_DOMAIN, "Please enter Domain name!"},
            {IDS_ACL_NEED_NAME, "Please choose the kind of name!"},
            {IDS_ACL_NEED_GROUP, "Please enter Group name!"},
            {IDS_ACL_NEED_USER, "Please enter User name!"},
            {IDS_ACL_COLUMN_KIND, "Kind"},
            {IDS_ACL_COLUMN_NAME, "Name"},
            {IDS_ACL_COLUMN_ACCESS, "Access Type"},
            {IDS_ACL_REPLACE, "The permission list already has an entry with Name '%1' and Access Type of '%2'.\n\n"
                              "Would you like to replace the existing entry?"},
            {IDS_ACL_NOT_INITIALIZED, "The ACL editor has not been initialized properly"},
        },
        {
            {IDD_TBS_ACL_EDITOR,
             "Permissions",
             {
                 {IDC_ACL_ICON, AFX_CTL_ICON, "", 0},
                 {IDC_ACL_OBJECT, AFX_CTL_EDIT, "", ES_READONLY},
                 {IDC_ACL_LIST_LABEL, AFX_CTL_STATIC, "&Permissions:", 0},
                 {IDC_ACL_LIST, AFX_CTL_LIST, "", 0},
                 {IDC_ACL_TYPE_LABEL, AFX_CTL_STATIC, "&Type of access:", 0},
                 {IDC_ACL_ACCESS_TYPE, AFX_CTL_COMBO, "", 0},
                 {IDOK, AFX_CTL_DEFBUTTON, "OK", 0},
                 {IDCANCEL, AFX_CTL_BUTTON, "Cancel", 0},
                 {IDC_ACL_ADD, AFX_CTL_BUTTON, "&Add...", 0},
                 {IDC_ACL_DELETE, AFX_CTL_BUTTON, "&Delete", 0},
                 {IDC_ACL_HELP, AFX_CTL_BUTTON, "&Help", 0},
             }},
            {IDD_EDIT_NAME,
             "Add Name",
             {
                 {IDC_NAME_EVERYONE, AFX_CTL_RADIO, "&Everyone", WS_GROUP},
                 {IDC_NAME_DOMAIN, AFX_CTL_RADIO, "&Domain:", 0},
                 {IDC_NAME_DOMAIN_NAME, AFX_CTL_EDIT, "", 0},
                 {IDC_NAME_GROUP, AFX_CTL_RADIO, "&Group", 0},
                 {IDC_NAME_GROUP_DOMAIN_LABEL, AFX_CTL_STATIC, "D&omain:", 0},
                 {IDC_NAME_GROUP_DOMAIN, AFX_CTL_EDIT, "", 0},
                 {IDC_NAME_GROUP_NAME_LABEL, AFX_CTL_STATIC, "G&roup:", 0},
                 {IDC_NAME_GROUP_NAME, AFX_CTL_EDIT, "", 0},
                 {IDC_NAME_USER, AFX_CTL_RADIO, "&User", 0},
                 {IDC_NAME_USER_DOMAIN_LABEL, AFX_CTL_STATIC, "Do&main:", 0},
                 {IDC_NAME_USER_DOMAIN, AFX_CTL_EDIT, "", 0},
                 {IDC_NAME_USER_NAME_LABEL, AFX_CTL_STATIC, "U&ser:", 0},
                 {IDC_NAME_USER_NAME, AFX_CTL_EDIT, "", 0},
                 {IDC_NAME_TYPE_LABEL, AFX_CTL_STATIC, "Type of access:", WS_GROUP},
                 {IDC_NAME_ACCESS_TYPE, AFX_CTL_COMBO, "", 0},
                 {IDOK, AFX_CTL_DEFBUTTON, "OK", 0},
                 {IDCANCEL, AFX_CTL_BUTTON, "Cancel", 0},
             }},
        });
    return module;
}

// Filled at load by AfxInitExtensionModule; both CDynLinkLibrary objects below are built from it.
AFX_EXTENSION_MODULE g_extension;
// The extra resource library, or null when none was loaded.
HINSTANCE g_resource_library = nullptr;

// Load and unload of the library: it becomes an extension module, takes a resource library
// of the user's language when there is one, and joins the resource chain current at load.
struct LibraryLifetime {
    LibraryLifetime() {
        // resources() runs here first, so the module is defined before the extension record is
        // built from it.
        AfxInitExtensionModule(g_extension, resources());
        g_resource_library = nt_load_resource_dll(g_extension.hModule, 0);
        // Without a resource library the module's own resources stay in use.
        if (g_resource_library != nullptr) g_extension.hResource = g_resource_library;
        // hResource is settled before this link is made, so the link is made with the chosen
        // resources.
        new CDynLinkLibrary(g_extension);
    }
    ~LibraryLifetime() {
        AfxTermExtensionModule(g_extension);
        g_resource_library = nullptr;
    }
};
// A namespace-scope object: its constructor runs during static initialization as the library
// loads, and its destructor as it unloads.
const LibraryLifetime g_lifetime;

}  // namespace

// Adds a further link for the module state current at the call, so a module that was not current
// at load can reach these resources; each call adds another link.
void cfx::CfxInitExtensions() { new CDynLinkLibrary(g_extension); }

extern "C" void uiextlib_print_verid(void) {
    // Prints the name left-justified in 33 columns, a space, the version and the build date in
    // parentheses, so the version starts after 34 characters, e.g. "uiextlib" followed by 26
    // spaces.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "uiextlib", UIEXTLIB_VERSION, __DATE__);
}
