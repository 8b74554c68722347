/* The sample program (390599 v1, declared in standin/protocol.h): null, echo and add. */
#ifndef STANDIN_SAMPLE_H
#define STANDIN_SAMPLE_H

#include <memory>

#include "standin/program.h"

namespace standin {

std::unique_ptr<Program> make_sample_program();

}  // namespace standin

#endif
