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

// What --help prints after the usage screen: the options, with an example
// each, and the exit statuses.
std::string OptionsHelp();

// The one line that --version prints.
std::string VersionLine();

// The limit report for s.LimitError (1: INI file, 2: pattern file), with
// the limit in force; 79 characters wide whatever its width.
std::string LimitReport(const RunState& s);

// The run-time error report: "Unrecoverable error--" and the number as a
// number printed by itself; for 53, a second line naming the missing file.
std::string RunTimeErrorReport(const RunTimeError& error);

// The six-line report of a run that wrote the INI file.
std::string FinalReport(const RunState& s);

// The reasons on standard error: one plain line each, ending in a line feed,
// beginning "zoruzi: ".

// A run-time error: "zoruzi: FILE: line N: CAUSE (error N)", the parts not
// known left out, a name with a space at either end in double quotes; with one name on the command
// line it says so, and how the line was read.
std::string RunTimeErrorReason(const RunState& s, const RunTimeError& error);

// A file over its limit: "zoruzi: NAME has 1,350 lines; at most 1200 (raise
// it with --max-ini-lines=N)", or "has more than ..." when counting stopped
// before the end of the file; --max-pattern-lines=N for the pattern file.
std::string LimitReason(const RunState& s, int lines, bool counted);
// Its cause alone: "has 1,350 lines; at most 1200".
std::string LimitCause(const RunState& s, int lines, bool counted);

// The usage screen of an empty command line, or of a bad option (`problem`).
std::string UsageReason(const std::string& problem);

// A requirement of --strict that did not hold: "zoruzi: FILE: line N:
// CAUSE", FILE the pattern file's name when the failure names none.
std::string UnmetReason(const RunState& s, const UnmetRequirement& unmet);

// How a run ended, as the reports that close it tell it.
struct RunEnding {
  int Status = 0;        // the exit status
  bool Changed = false;  // the INI file's bytes changed (for a dry run: would have)
  bool Written = false;  // the INI file was written
  std::string Diff;      // --diff: the change
  std::string Output;    // what a key-level verb prints: --get's answer
  // A failure: its run-time error number (0 for a failure that has none: a
  // limit, an unmet requirement, the command line), the file it concerns
  // (empty for none), its line (0 for none) and its cause in plain words.
  bool Failed = false;
  int ErrorNumber = 0;
  std::string ErrorFile;
  int ErrorLine = 0;
  std::string ErrorCause;
};

// What --verbose prints on standard error, from the run's record: a line
// for each reference, saying which variable answered it (by its name, or
// by prefix, or none), then a line for each directive, saying what it found
// and did, each "PATTERN:LINE: ..." ending in a line feed.
std::string VerboseLines(const RunState& s);

// What --json prints instead of the report: one JSON object on one line,
// ending in a line feed, holding the two names, the records processed,
// whether the file changed and was written, the backup's name, the exit
// status, the failure (or null), the record of the references and the
// directives, and the diff when --diff asked for it. Bytes that are not
// UTF-8 in a name, a line or the diff are replaced by U+FFFD.
std::string JsonReport(const RunState& s, const RunEnding& ending);

}  // namespace zoruzi

#endif  // ZORUZI_DRIVER_REPORTS_H_
