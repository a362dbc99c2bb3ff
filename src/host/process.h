// The process around a run. The host owns the process's entry point (main on
// POSIX, wmain on Windows, in src/host/<host>/process.cc): it prepares the
// process, turns the host's command line and environment into the program's
// UTF-8 strings, and calls ProgramMain, which the program defines. Beside
// the report on standard output, the process gives notices on standard
// error.
#ifndef ZORUZI_HOST_PROCESS_H_
#define ZORUZI_HOST_PROCESS_H_

#include <string>
#include <string_view>
#include <vector>

namespace zoruzi {

// Standard output or standard error, as the program writes to it: whole
// texts, each passed on at once and unchanged (no line-end translation).
// The host makes it: on POSIX a plain descriptor, so that a run builds no
// C++ stream (whose locale costs a small run more than any of its calls).
class Output {
 public:
  // Writes `text` whole; false when it could not all be written (the
  // stream closed, full, its reader gone), and for every write after that.
  virtual bool Write(std::string_view text) = 0;

 protected:
  ~Output() = default;
};

// The program's entry, defined by the program and called once by the host's
// entry point. `args` are the arguments after the program name, in order;
// `environment` holds the process environment as "name=value" strings in the
// environment's order; both are UTF-8. `console` is standard output;
// `errors` is standard error, for the one-line reason of a failure. The
// result is the process's exit status.
//
// Before the call the host has made a file-size limit reach the program as a
// failed write (error 61), and a closed pipe on the console a failed write,
// rather than signals that kill it; has opened a standard stream that was
// closed on the null device (an unwritable one for standard output, so the
// loss of the report is seen), so that no file the run opens takes its
// number (POSIX); and has turned off the dialogs Windows shows for a drive
// without its medium (Windows), so that such failures come back as errors.
int ProgramMain(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                Output& console, Output& errors);

}  // namespace zoruzi

namespace zoruzi::host {

// Writes `line` and a line feed to standard error: what the user should know
// beside the report (a wait for another program's lock, a file that could not
// be removed, a report that could not be written). Never fails; a standard
// error that takes nothing loses the line.
void Notice(std::string_view line);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_PROCESS_H_
