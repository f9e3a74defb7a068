#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace pack {

// The flashwright-pack command line: the arguments without the program name.
// Writes the package named by -o; reports to `out`, complaints to `err`.
// Returns the exit status: 0 written (or --help), 1 refused or not written,
// 2 usage error.
int RunPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace pack
