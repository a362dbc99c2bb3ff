// The console reports, each as the exact bytes it prints. Every console line
// ends with a carriage return and a line feed.
#ifndef ZORUZI_DRIVER_REPORTS_H_
#define ZORUZI_DRIVER_REPORTS_H_

#include <string>

#include "host/errors.h"
#include "state/run_state.h"

namespace zoruzi {

// The 23-line usage screen.
std::string UsageScreen();

// The one line that --version prints.
std::string VersionLine();

// The limit report for s.LimitError (1: INI file, 2: pattern file).
std::string LimitReport(const RunState& s);

// The run-time error report: "Unrecoverable error--" and the number as a
// number printed by itself; for 53, a second line naming the missing file.
std::string RunTimeErrorReport(const RunTimeError& error);

// The six-line report of a run that wrote the INI file.
std::string FinalReport(const RunState& s);

}  // namespace zoruzi

#endif  // ZORUZI_DRIVER_REPORTS_H_
