// Splits a command line into its words with the Windows command-line quoting rules, the one way
// the service turns a command line from a caller into a program and its arguments. Nothing here
// is a shell: ';', '|', '$()' and the like are ordinary characters.
//
// The first word (the program) ends at the first blank outside quotes; quotes in it only group
// and backslashes are kept as they are. In the other words:
//   - blanks (space, tab) outside quotes separate words; a pair of quotes makes an empty word;
//   - 2n backslashes and a quote give n backslashes, and the quote opens or closes a quoted part;
//   - 2n+1 backslashes and a quote give n backslashes and a literal quote;
//   - backslashes not followed by a quote are kept;
//   - inside a quoted part, two quotes give one literal quote.
#pragma once

#include <string>
#include <vector>

namespace AuxLaunch {

std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace AuxLaunch
