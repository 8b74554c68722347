/* The Windows registry, kept as text files under $HELVANE_HOME: winreg/HKLM, winreg/HKCU and
 * winreg/HKCR, one value a line, "key\value=data" (the key's path, a backslash, the value's
 * name, empty for the key's default value, "=", the data); a line "key\" without "=" names a
 * key that has no value. Key paths and value names compare without regard to case; the last
 * line naming a value wins. Every value is a string (REG_SZ). Writes replace the file whole
 * (written beside it, then renamed over it), one writer at a time. */
#ifndef NTCOMPATLIB_WINREG_H
#define NTCOMPATLIB_WINREG_H

#include "ntcompatlib/win_types.h"

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

#define REG_SZ 1u

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the key subkey below root (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT
 * or an open key) into *key. A key exists when some value or key line lies at or below it.
 * ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when it does not exist or the file is absent;
 * ERROR_INVALID_PARAMETER for another root or a null argument. options and access are
 * accepted and not used. Close with RegCloseKey. */
LONG RegOpenKeyExA(HKEY root, const char *subkey, DWORD options, DWORD access, HKEY *key);

/* Reads the value name of an open key: *type (may be null) becomes REG_SZ; the data with its
 * terminator is copied into data when it holds *size bytes, and *size becomes the length the
 * data needs with its terminator. ERROR_SUCCESS (also when data is null: a size query);
 * ERROR_MORE_DATA when data is too small (data untouched); ERROR_FILE_NOT_FOUND when the
 * value is absent; ERROR_INVALID_HANDLE for a key that is not open; ERROR_INVALID_PARAMETER
 * for a null name or size. reserved is not used. */
LONG RegQueryValueExA(HKEY key, const char *name, DWORD *reserved, DWORD *type, BYTE *data, DWORD *size);

/* Opens the key subkey below root (as RegOpenKeyExA), making it first when it does not exist
 * (the keys above it exist with it); *disposition (may be null) tells which it was
 * (REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY). ERROR_INVALID_PARAMETER for another root,
 * a null subkey or key, or a path that cannot be kept (an empty name between backslashes, "=",
 * a line break, or no name at all below a predefined root); ERROR_ACCESS_DENIED or
 * ERROR_WRITE_FAULT when the file cannot be written. The class, options, access and security
 * arguments are accepted and not used. Close with RegCloseKey. */
LONG RegCreateKeyExA(HKEY root, const char *subkey, DWORD reserved, char *key_class, DWORD options, DWORD access,
                     void *security, HKEY *key, DWORD *disposition);

/* Sets the value name ("" for the key's default value) of an open key to the string data:
 * size bytes, up to a terminator within them. ERROR_SUCCESS; ERROR_INVALID_HANDLE for a key
 * that is not open; ERROR_INVALID_PARAMETER for a type other than REG_SZ, a null name, null
 * data with a size, a key opened as a predefined root itself, or a name or data that cannot
 * be kept (a backslash or "=" in the name, a line break in either); ERROR_ACCESS_DENIED or
 * ERROR_WRITE_FAULT when the file cannot be written (the value is then unchanged). reserved
 * is not used. */
LONG RegSetValueExA(HKEY key, const char *name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);

/* Reads value number index of an open key (0 first, in the order of the file): its name into
 * name (*name_size bytes; *name_size becomes its length without the terminator) and, when
 * data is given, its data with the terminator into data (*data_size bytes; *data_size becomes
 * the length needed). ERROR_SUCCESS; ERROR_NO_MORE_ITEMS past the last value; ERROR_MORE_DATA
 * when the name or the data does not fit (nothing copied); ERROR_INVALID_HANDLE for a key that
 * is not open; ERROR_INVALID_PARAMETER for a null name or name size. reserved is not used. */
LONG RegEnumValueA(HKEY key, DWORD index, char *name, DWORD *name_size, DWORD *reserved, DWORD *type, BYTE *data,
                   DWORD *data_size);

/* Deletes the value name of an open key; the key itself stays. ERROR_SUCCESS;
 * ERROR_FILE_NOT_FOUND when there is no such value; ERROR_INVALID_HANDLE for a key that is not
 * open; ERROR_INVALID_PARAMETER for a null name; ERROR_ACCESS_DENIED or ERROR_WRITE_FAULT when
 * the file cannot be written. */
LONG RegDeleteValueA(HKEY key, const char *name);

/* Deletes the key subkey below root with its values and every key below it. An empty subkey
 * deletes the open key root itself. ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when it does not
 * exist; ERROR_INVALID_PARAMETER for another root, a null subkey or an empty one below a
 * predefined root; ERROR_ACCESS_DENIED or ERROR_WRITE_FAULT when the file cannot be written
 * (nothing is deleted then). */
LONG RegDeleteKeyA(HKEY root, const char *subkey);

/* Closes a key of RegOpenKeyExA or RegCreateKeyExA: ERROR_SUCCESS, ERROR_INVALID_HANDLE for
 * any other value. */
LONG RegCloseKey(HKEY key);

#ifdef __cplusplus
}
#endif

#endif
