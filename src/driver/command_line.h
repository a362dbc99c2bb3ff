// Reading the command line into the two file names.
#ifndef ZORUZI_DRIVER_COMMAND_LINE_H_
#define ZORUZI_DRIVER_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "state/run_state.h"

namespace zoruzi {

// Forms the command tail from `args` (joined by single spaces, leading
// spaces dropped, raised to capitals) and splits it at its first space that
// falls between two arguments: IniFileName before it, PatternFileName after
// it, further spaces included. Without such a space IniFileName stays one
// space and PatternFileName is the whole tail. The paths are set alike from
// the tail as typed. Returns false when the tail is empty.
bool ReadCommandLine(RunState& s, const std::vector<std::string>& args);

}  // namespace zoruzi

#endif  // ZORUZI_DRIVER_COMMAND_LINE_H_
