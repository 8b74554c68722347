/* The Windows scalar types and handles that the system's calls use, in natural widths. */
#ifndef NTCOMPATLIB_WIN_TYPES_H
#define NTCOMPATLIB_WIN_TYPES_H

#include <stdint.h>

typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef void *HANDLE;
typedef struct nt_module *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct nt_icon *HICON;
typedef struct nt_bitmap *HBITMAP;
typedef struct nt_regkey *HKEY;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Windows error codes the callers compare with. */
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_WRITE_FAULT 29
#define ERROR_INVALID_PARAMETER 87
#define ERROR_MORE_DATA 234
#define ERROR_NO_MORE_ITEMS 259

#endif
