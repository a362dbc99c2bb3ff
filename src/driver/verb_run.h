// A run of a key-level verb: --set, --del, --get or --merge.
#ifndef ZORUZI_DRIVER_VERB_RUN_H_
#define ZORUZI_DRIVER_VERB_RUN_H_

#include <string>
#include <vector>

#include "host/process.h"
#include "state/run_state.h"

namespace zoruzi {

// Runs the verb `args` (the verb, then its arguments) with the options
// already read into `s`: reads the INI file as a pattern run does (locked,
// its encoding and line ends), applies the verb to its lines and writes the
// new text back through the same write step (-n, --diff, -b, unchanged file
// left alone). Prints nothing on success but what --get finds and the diff;
// a failure is one line on `errors`. Returns the exit status: 0; 2 for
// arguments that do not fit the verb; 4 for a name --get does not find; a
// run's other statuses as RunZoruzi gives them.
int RunVerb(RunState& s, const std::vector<std::string>& args, Output& console,
            Output& errors);

}  // namespace zoruzi

#endif  // ZORUZI_DRIVER_VERB_RUN_H_
