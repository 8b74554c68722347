/* This machine's name as the stand-ins and their fixture use it. */
#ifndef STANDIN_LOCAL_HOST_H
#define STANDIN_LOCAL_HOST_H

#include <string>

namespace standin {

/* The host name up to its first dot; "localhost" when the system has none. */
std::string short_host_name();

}  // namespace standin

#endif
