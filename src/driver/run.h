// One run of the program, from the command line to the final report.
#ifndef ZORUZI_DRIVER_RUN_H_
#define ZORUZI_DRIVER_RUN_H_

#include <ostream>
#include <string>
#include <vector>

namespace zoruzi {

// Runs the program on `args` (the arguments after the program name) with
// `environment` ("name=value" strings), printing its report on `console`
// and, after a failure, one line saying why on `errors`. Returns the exit
// status: 0 after the final report (and for --help, -h, /?, --version), 2
// after the usage screen of an empty command line or a bad option, 1 after
// the limit report, and the error number after the run-time error report;
// 3 when a run that succeeded could not print its report. Every failure
// leaves the INI file with its former bytes. An INI file whose new text
// equals its bytes is not written at all.
int RunZoruzi(const std::vector<std::string>& args, const std::vector<std::string>& environment,
              std::ostream& console, std::ostream& errors);

}  // namespace zoruzi

#endif  // ZORUZI_DRIVER_RUN_H_
