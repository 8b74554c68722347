/* Network drive connections and DOS device names, kept in the drive table
 * $HELVANE_HOME/config/drives: one "X: target" line per letter in use (the letter, a colon, a
 * blank, the target). A network connection's target is its remote name ("\\server\share"),
 * a DOS device's its raw target path. A connection made with CONNECT_UPDATE_PROFILE is also
 * remembered in the user's profile (winreg/HKCU "Network\X", value "RemotePath"); a
 * remembered connection whose letter has no table line is unavailable (1201). */
#ifndef NTCOMPATLIB_NT_WNET_H
#define NTCOMPATLIB_NT_WNET_H

#include "ntcompatlib/win_types.h"

#define RESOURCETYPE_DISK 0x1u
#define CONNECT_UPDATE_PROFILE 0x1u
#define DDD_RAW_TARGET_PATH 0x1u
#define DDD_REMOVE_DEFINITION 0x2u

#define ERROR_BAD_NET_NAME 67
#define ERROR_ALREADY_ASSIGNED 85
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_BAD_DEVICE 1200
#define ERROR_CONNECTION_UNAVAIL 1201
#define ERROR_NOT_CONNECTED 2250

typedef struct _NETRESOURCEA {
    DWORD dwScope;
    DWORD dwType;
    DWORD dwDisplayType;
    DWORD dwUsage;
    char *lpLocalName;
    char *lpRemoteName;
    char *lpComment;
    char *lpProvider;
} NETRESOURCEA;

#ifdef __cplusplus
extern "C" {
#endif

/* Connects the resource's local name ("X:") to its remote name; only disk resources. 0;
 * ERROR_BAD_DEVICE for a local name that is not a drive letter, ERROR_ALREADY_ASSIGNED for
 * a letter in use, ERROR_INVALID_PARAMETER for another type or a remote name that is not a
 * "\\server\share" name (or holds a line end); ERROR_WRITE_FAULT when the table cannot be
 * written. user and password are not used. */
DWORD WNetAddConnection2A(const NETRESOURCEA *resource, const char *password, const char *user, DWORD flags);
/* The remote name of a letter's connection into remote (*size bytes). 0;
 * ERROR_CONNECTION_UNAVAIL (the remembered name given) for a remembered connection that is
 * not connected; ERROR_NOT_CONNECTED; ERROR_MORE_DATA with *size set when it does not fit;
 * ERROR_BAD_DEVICE for a name that is not a drive letter. */
DWORD WNetGetConnectionA(const char *local, char *remote, DWORD *size);
/* Ends a letter's connection (and with CONNECT_UPDATE_PROFILE forgets a remembered one). 0;
 * ERROR_NOT_CONNECTED when there is neither; ERROR_WRITE_FAULT. force is not used. */
DWORD WNetCancelConnection2A(const char *name, DWORD flags, BOOL force);
/* The target of a defined letter, as a list ending in an empty string, into targets (size
 * bytes). The number of characters stored, or 0 when the letter is not defined or the list
 * does not fit. */
DWORD QueryDosDeviceA(const char *device, char *targets, DWORD size);
/* Defines a letter as target, or with DDD_REMOVE_DEFINITION removes the definition whose
 * target equals target (any definition when target is null). Non-zero on success. */
BOOL DefineDosDeviceA(DWORD flags, const char *device, const char *target);
/* The letters in use (those of the table), each as "X:\" with its terminator, the list ending
 * in an empty string, into buffer (size bytes). The number of characters stored without the
 * final terminator; when the list does not fit (or buffer is null) nothing is stored and the
 * size it needs is returned. */
DWORD GetLogicalDriveStringsA(DWORD size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
