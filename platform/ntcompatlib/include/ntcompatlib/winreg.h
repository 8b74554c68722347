/* Reads of the Windows registry, kept as text files under $HELVANE_HOME: winreg/HKLM and
 * winreg/HKCU, one value a line, "key\value=data" (the key's path, a backslash, the value's
 * name, "=", the data). Key paths and value names compare without regard to case; the last
 * line naming a value wins. Every value reads as a string (REG_SZ). */
#ifndef NTCOMPATLIB_WINREG_H
#define NTCOMPATLIB_WINREG_H

#include "ntcompatlib/win_types.h"

#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

#define KEY_QUERY_VALUE 0x0001u
#define KEY_READ 0x20019u

#define REG_SZ 1u

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the key subkey below root (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER) into *key. A key
 * exists when some value lies at or below it. ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when it does
 * not exist or the file is absent; ERROR_INVALID_PARAMETER for another root or a null
 * argument. options and access are accepted and not used. Close with RegCloseKey. */
LONG RegOpenKeyExA(HKEY root, const char *subkey, DWORD options, DWORD access, HKEY *key);

/* Reads the value name of an open key: *type (may be null) becomes REG_SZ; the data with its
 * terminator is copied into data when it holds *size bytes, and *size becomes the length the
 * data needs with its terminator. ERROR_SUCCESS (also when data is null: a size query);
 * ERROR_MORE_DATA when data is too small (data untouched); ERROR_FILE_NOT_FOUND when the
 * value is absent; ERROR_INVALID_HANDLE for a key that is not open; ERROR_INVALID_PARAMETER
 * for a null name or size. reserved is not used. */
LONG RegQueryValueExA(HKEY key, const char *name, DWORD *reserved, DWORD *type, BYTE *data, DWORD *size);

/* Closes a key of RegOpenKeyExA: ERROR_SUCCESS, ERROR_INVALID_HANDLE for any other value. */
LONG RegCloseKey(HKEY key);

#ifdef __cplusplus
}
#endif

#endif
