// The process around a run: its arguments, its environment, its signals.
#ifndef ZORUZI_HOST_PROCESS_H_
#define ZORUZI_HOST_PROCESS_H_

#include <string>
#include <vector>

namespace zoruzi::host {

// Makes a file-size limit reach the program as a failed write (error 61)
// rather than as a signal that kills it.
void PrepareProcess();

// The arguments after the program name, in order.
std::vector<std::string> ArgumentsFrom(int argc, char** argv);

// The process environment, as "name=value" strings in the environment's order.
std::vector<std::string> EnvironmentStrings();

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_PROCESS_H_
