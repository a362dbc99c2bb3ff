// The zoruzi binary: the host's entry point hands its arguments, environment,
// standard output and standard error to one run of the program.
#include "driver/run.h"
#include "host/process.h"

int zoruzi::ProgramMain(const std::vector<std::string>& args,
                        const std::vector<std::string>& environment, Output& console,
                        Output& errors) {
  return RunZoruzi(args, environment, console, errors);
}
