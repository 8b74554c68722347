// The host form of the system's pathnames, shared by the file calls of the layer.
#ifndef NTCOMPATLIB_UNIX_NT_PATH_H
#define NTCOMPATLIB_UNIX_NT_PATH_H

#include <string>

// The "/" path the host sees for path (a mapped drive letter replaced), or false with errno
// set (ENAMETOOLONG when the mapped path does not fit, EINVAL for an unusable drive path).
bool unix_nt_host_path(const char *path, std::string &out);

#endif
