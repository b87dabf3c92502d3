#pragma once

#include <string>
#include <vector>

namespace pelmaro {

// The arguments after the program's own name, as given; they all make up the file path.
std::vector<std::string> ArgumentsAfterProgram(int argc, char** argv);

// The program from the command line to the closed window; returns the exit status: 0, or 1 when
// a file could not be opened or the running instance could not be reached.
int RunPelmaro(int argc, char** argv);

}  // namespace pelmaro
