/* What a stand-in's clients sent, for tests to read: the last value of each key, kept in the
 * file $HELVANE_HOME/<directory>/<key>. */
#ifndef STANDIN_JOURNAL_H
#define STANDIN_JOURNAL_H

#include <string>

namespace standin {

/* Replaces the key's value (written to a temporary name, then renamed). */
void write_journal(const std::string &directory, const std::string &key, const std::string &value);
/* The key's value in the current $HELVANE_HOME; empty when none was written. */
std::string read_journal(const std::string &directory, const std::string &key);

}  // namespace standin

#endif
