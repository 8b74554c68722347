/* What the console tools share. */
#ifndef HVTOOL_TOOL_COMMON_H
#define HVTOOL_TOOL_COMMON_H

#include <initializer_list>
#include <string>

/* Prints the program's version line: "%-*s %s (%s)\n" with width 33, the name, the version
 * text and the build date. */
void tool_print_verid(const char *name);

/* With "-Ver" or "-Version" (letter case ignored) as the only argument prints the version
 * line of name; with "-VerAll" also the lines of libraries, in the order given. True when
 * such an option was handled (the program then exits with 0). */
bool tool_version_option(int argc, char *const argv[], const char *name, std::initializer_list<void (*)()> libraries);

/* True when name can be the leaf of a log in the product's log directory: not empty and
 * holding no separator ("/", "\") and no "..". */
bool tool_log_name_ok(const char *name);

/* The leaf of a program path (either separator): the operation a type manager serves. */
std::string tool_operation_name(const char *program_path);

/* Runs the same operation of the type manager manager with argv[1..]: its exit status, or 1
 * when it could not be run (after tbs_mgr_invoke_op's message). */
int tool_delegate(const char *manager, const char *operation, char *const argv[]);

#endif
