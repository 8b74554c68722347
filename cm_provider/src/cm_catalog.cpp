// The provider's two catalogs and its version line.
#include <iterator>

#include "jiralinkprov/cm_result.h"

#ifndef JIRALINKPROV_VERSION
// Fallback used when the build defines no version; it is the second field of the line
// jiralinkprov_print_verid prints.
#define JIRALINKPROV_VERSION "0.0.0"
#endif

namespace {

// The "cm_tw" texts; a text's position is its 0-based index, so inserting one shifts every later
// index and the numbers paired with them. For example, index 13 is the DOM exception text, index
// 19 the XML exception text, index 20 the parse exception text and index 21 the unrecognized
// exception text, the indices CM_XmlParser reports. The printf conversions (%s, %i, %d, %ld) in a
// text set the arguments its callers must pass.
constexpr const char *kTwTexts[] = {
    "Format error or missing data in provider context.\n",
    "Provider information not found.\n",
    "Out of memory.\n",
    "Unable to create an integration cookie jar.  Check permissions for directories in the path %s, found in "
    "your HOME directory.\n",
    "Unable to save cookie in %s.\n",
    "Unable to parse the contents of the integration cookie jar file %s.\n",
    "Failed to initialize CURL.\n",
    "The server returned an XML response that the client does not understand.\n",
    "Failed to get stable ID from GET request.\n",
    "Failed to set CURL option.\n",
    "CURL returned status code, \"%i\", and the following message: \"%s\".\n",
    "Authorization failed.  Please check your credentials and connection information.\n",
    "Server error: \"%s\"\n",
    "Xerces DOMException: code: %d, msg: %s.\n",
    "Internal Error: XML parse error: Failed to find expected child element \"%s\".\n",
    "Internal Error: XML parse error: Failed to find expected first child element.\n",
    "Internal Error: XML parse error: Failed to find expected sibling element.\n",
    "Internal Error: XML parse error: Failed to find expected attribute.\n",
    "The \"query\" request returned an empty response.\n",
    "Xerces XMLException: code: %d, line: %d, msg: %s.\n",
    "Xerces SAXParseException: line: %ld, column: %ld, msg: %s.\n",
    "Unrecognized exception from Xerces while parsing XML.\n",
    "String contains characters that are not in local code page, \"%s\". The string is \"%s\".\n",
    "Failed to convert native string, \"%s\", to unicode.\n",
    "Initialize failed for server at \"%s\".\n",
    "Session initialize failed for server at \"%s\".\n",
    "Associate action failed \"%s\" \"%s\" \"%s\" (\"%s\").\n",
    "Disassociate action failed  \"%s\" \"%s\" \"%s\" (\"%s\").\n",
    "Authentication failed. Please check your credentials.\n",
    "Tallwick record \"%s\" not found.\n",
    "Tallwick provider instance not found.\n",
    "Error modifying context.\n",
    "Commit already complete for \"%s\".",
    "Can't run query when missing queryuri data in provider context.\n",
    "Change Management Integration configuration error detected: \"%s\" missing from \"%s\" provider context.",
    "\"%s\" must be in the state %s to perform this operation.  Please transition it using a Tallwick client.\n",
    "Cannot automatically transition %s \"%s\" to\n state %s because the schema for \"%s\" has\nno default "
    "transition action defined for state \"%s\".\n",
    "\"%s\" must be in state %s to move changeset version.\n",
    "Required fields in \"%s\" are missing.  \nPlease fill in all the required fields before trying to "
    "transition.\n",
    "\"%s\" could not transition to the state \"%s\".\n",
    "Could not transition \"%s\".\nMultiple transitions defined in the provider context.\n",
    "No contents stored in the integration cookie jar file %s.\n",
    "Could not transition \"%s\".\nMultiple default actions defined in the provider context.\n",
    "Could not find user credentials for server at \"%s\".\n",
    "No specific error message for field %s.\n",
    "Please apply the %s transition and supply required values (to move to the %s state).",
};

// The message number of each cm_tw text, paired by index. Indices 0 to 33 carry 1 to 34. Past that
// the numbers jump: index 34 (the configuration error) carries 103, indices 35 to 41 carry 176 to
// 182, and indices 42 to 45 carry 184 to 187. A number therefore cannot be derived from an index.
constexpr unsigned short kTwNumbers[] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,
    24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 103, 176, 177, 178, 179, 180, 181, 182, 184, 185, 186, 187,
};

// The 39 "cm_oslc" texts, addressed by 0-based index like kTwTexts. Several texts are repeated
// from kTwTexts at other indices, so the same text has a different index in each catalog.
constexpr const char *kOslcTexts[] = {
    "CURL returned status code, \"%i\", and the following message: \"%s\".\n",
    "The \"query\" request returned an empty response.\n",
    "Unable to retrieve value for field \"%s\".\n",
    "The \"get\" request returned an empty response.\n",
    "Failed to initialize CURL.\n",
    "Authorization failed.  Please check your credentials and connection information.\n",
    "The requested resource was not found.\n",
    "The server returned an XML response that the client does not understand.\n",
    "The server returned a response that is not valid XML.\n",
    "Failed to set CURL option.\n",
    "Failed to get stable ID from GET request.\n",
    "The request formed an invalid XML document.\n",
    "Server error: \"%s\"\n",
    "Unable to save cookie in %s.\n",
    "Xerces XMLException: code: %d, line: %d, msg: %s.\n",
    "Xerces DOMException: code: %d, msg: %s.\n",
    "Xerces SAXParseException: line: %ld, column: %ld, msg: %s.\n",
    "Unrecognized exception from Xerces while parsing XML.\n",
    "Internal Error: Failed to convert Xerces to native character encoding. Size of XMLCh does not match "
    "UChar.\n",
    "Failed to convert unicode string to native encoding.\n",
    "Failed to convert native string, \"%s\", to unicode.\n",
    "Failed to get ICU string converter.\n",
    "Internal Error: XML parse error: Failed to find expected child element \"%s\".\n",
    "Internal Error: XML parse error: Failed to find expected first child element.\n",
    "Internal Error: XML parse error: Failed to find expected sibling element.\n",
    "Internal Error: XML parse error: Failed to find expected attribute.\n",
    "String contains characters that are not in local code page, \"%s\". The string is \"%s\".\n",
    "Unable to create a PFL/TW Integration cookie jar.  Check permissions for directories in the path %s, "
    "found in your HOME directory.\n",
    "Unable to parse the contents of the PFL/TW Integration cookie jar file %s.\n",
    "Internal error , \"%s\"  \"%d\".\n",
    "Unable to update Integration cookie.\n",
    "Unable to parse the contents of the credential file %s.\n",
    "Unable to update credential file %s.\n",
    "Conversion to UTF-8 failed for %s.\n",
    "The server returned a JSON response that the client does not understand.\n",
    "The server returned a response that is not valid JSON.\n",
    "Unrecognized exception while parsing JSON.\n",
    "Internal Error: JSON parse error: Failed to find expected name \"%s\".\n",
    "Too many repeated failed login attempts. Error from Jira server is: \"%s\"\n",
};

// Numbers of the cm_oslc texts, paired by index: indices 0 to 32 carry 1 to 33. After that, index
// 33 (the UTF-8 conversion text) carries 35, and indices 34 to 38 carry 38 to 42; 34, 36 and 37
// are not used.
constexpr unsigned short kOslcNumbers[] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 35, 38, 39, 40, 41, 42,
};

// Ties each array's length to the count in cm_result.h: adding a text without its number, or
// without raising the count, stops the build.
static_assert(std::size(kTwTexts) == CM_TW_COUNT && std::size(kTwNumbers) == CM_TW_COUNT);
static_assert(std::size(kOslcTexts) == CM_OSLC_COUNT && std::size(kOslcNumbers) == CM_OSLC_COUNT);

// Both catalogs name the same library. They differ in catalog name, in the third field (1 here, 2
// in kOslcCatalog) and in their arrays. Being constexpr with static storage, the tables live for
// the whole process.
constexpr imsg_msg_table_t kTwCatalog = {
    "CM_Oslc_CM_Provider", "cm_tw", 1, CM_TW_COUNT, kTwTexts, kTwNumbers,
};
constexpr imsg_msg_table_t kOslcCatalog = {
    "CM_Oslc_CM_Provider", "cm_oslc", 2, CM_OSLC_COUNT, kOslcTexts, kOslcNumbers,
};

}  // namespace

// Returns the address of the static table. The pointer is the same on every call, and the caller
// must not release it.
extern "C" const imsg_msg_table_t *_cm_tw_CM_Oslc_msg_table_adr(void) { return &kTwCatalog; }

// Same contract as the cm_tw accessor, for the cm_oslc catalog.
extern "C" const imsg_msg_table_t *_cm_oslc_CM_Oslc_msg_table_adr(void) { return &kOslcCatalog; }

extern "C" void jiralinkprov_print_verid(void) {
    // "%-*s" with 33 left-aligns "jiralinkprov" (12 characters) in 33 columns, adding 21 blanks,
    // then a blank, the version and the compile date of this file in parentheses.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", 33, "jiralinkprov", JIRALINKPROV_VERSION,
               __DATE__);
}
