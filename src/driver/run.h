// One run of the program, from the command line to the final report.
#ifndef ZORUZI_DRIVER_RUN_H_
#define ZORUZI_DRIVER_RUN_H_

#include <functional>
#include <string>
#include <vector>

#include "driver/reports.h"
#include "host/files.h"
#include "host/process.h"
#include "state/run_state.h"

namespace zoruzi {

// The step of a run that changes the INI file's lines, once both files are
// read into the tables: the pattern's directives, or one key-level verb. It
// works on the tables only, and fails by throwing what the run reports
// (RunTimeError, LimitExceeded, std::bad_alloc).
using ApplyStep = std::function<void(RunState&)>;

// The run on the files named in `s` (the tables made, the command line
// read): reads them (LoadFiles), applies `apply`, writes the new text back
// unless it equals the INI file's bytes (or only checks that it could, for
// -n; the diff is taken for --diff), and prints the final report or the
// report of the first failure. Returns the exit status as RunZoruzi does.
// Every kind of run shares it; only the apply step differs.
int RunOnIniFile(RunState& s, const std::vector<std::string>& environment, const ApplyStep& apply,
                 Output& console, Output& errors);

// The steps every kind of run shares, for a run that is not a pattern run
// (driver/verb_run.cc):

// Prints `report` on the console and returns `status`; when the console
// takes no report, says so on standard error and returns, for a run that had
// succeeded, 3 when it wrote the INI file (`ini_written`: its work is done)
// and 57 when it wrote nothing (the console failed it); `status` otherwise.
int Report(Output& console, const std::string& report, int status,
           bool ini_written = false);

// Ends a run that reached its options: prints VerboseLines for -v and then
// `reason` (a failure's line, or empty) on `errors`, and on `console` the
// JSON object of `ending` for --json, else `report` followed by the diff,
// or for -q the diff alone. Returns the exit status as Report does.
int Finish(const RunState& s, const RunEnding& ending, const std::string& report,
           const std::string& reason, Output& console, Output& errors);

// Ends a run whose command line does not fit (status 2) through Finish:
// `problem` on standard error, no usage screen.
int ReportUsageProblem(const RunState& s, const std::string& problem, Output& console,
                       Output& errors);

// Ends a run on the failure being handled (call it in a catch block):
// through Finish, with its reason, and its report on `console` unless
// s.KeyVerb; returns its exit status (4 for an UnmetRequirement). A failure
// that is none of the program's own goes on to end the process. `shown`
// follows a run-time error's report: the diff of a dry run, which shows what
// it would change even where the real run would fail (a read-only file
// system).
int ReportFailure(const RunState& s, Output& console, Output& errors,
                  const std::string& shown = std::string());

// The write step, the tables holding the new text: writes it back to `ini`
// (still open and locked) unless it equals the file's bytes, or for -n only
// checks that it could; returns whether the bytes changed and were written,
// and the diff for --diff (empty otherwise). The diff is also put in `shown`
// (when given) as soon as it is made, so that a dry run whose check fails
// can still show it.
RunEnding WriteNewText(RunState& s, host::InputFile& ini, std::string* shown = nullptr);
// WriteNewText's diff alone.
std::string WriteBack(RunState& s, host::InputFile& ini);
// WriteNewText of a dry run on an INI file that does not exist, which its
// real run would make (an empty file, its former bytes): checks, making
// nothing, that the real run could make it and write the new text.
RunEnding DryRunOnMissingFile(RunState& s);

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
              Output& console, Output& errors);

}  // namespace zoruzi

#endif  // ZORUZI_DRIVER_RUN_H_
