#include "driver/run.h"

#include <cstdint>
#include <new>

#include "directives/directives.h"
#include "driver/command_line.h"
#include "driver/reports.h"
#include "driver/verb_run.h"
#include "files/diff.h"
#include "files/encoding.h"
#include "files/loader.h"
#include "files/writer.h"
#include "host/process.h"
#include "state/run_state.h"

namespace zoruzi {

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitLimit = 1;

int Print(Output& out, const std::string& text, int status) {
  out.Write(text);
  return status;
}

// A step the run was told to require did not hold (--strict): nothing was
// written. It is said on standard error alone, as the console has no report
// for it.
constexpr int kExitUnmet = 4;

// The diff of the INI file's bytes, `former`, against its new text. Both are
// held whole for it, so only a run that asks for the diff pays for them.
std::string DiffOfRun(const RunState& s, const std::string& former) {
  std::string next;
  WriteIniLines(s, [&next](std::string_view bytes) { next.append(bytes); });
  // A UTF-16 file's change is shown as its text, in UTF-8 like the rest of
  // the console: its bytes, a NUL in every other one, would be unreadable
  // there (and patch takes no UTF-16).
  if (IsUtf16(s.IniEncoding)) {
    return UnifiedDiff(DecodedText(former), DecodedText(next), s.IniFilePath);
  }
  return UnifiedDiff(former, next, s.IniFilePath);
}

std::string DiffOfRun(const RunState& s, const host::InputFile& ini) {
  std::string former(static_cast<std::size_t>(ini.Size()), '\0');
  std::size_t held = 0;
  while (held < former.size()) {
    const std::size_t got = ini.ReadAt(former.data() + held, former.size() - held, held);
    if (got == 0) break;
    held += got;
  }
  former.resize(held);
  return DiffOfRun(s, former);
}

}  // namespace

// The run did its work, the INI file written, but its report could not be
// printed: distinct from every status of a run that wrote nothing, so that a
// script does not run a non-idempotent pattern again.
constexpr int kExitReportLost = 3;

// Prints the report on the console and returns the run's exit status. A
// console that takes no report (closed, full, a reader gone) is said on
// standard error. A run that succeeded then ends with kExitReportLost if it
// wrote the INI file, and else as a failed write to a device (a dry run, a
// run that changed nothing, --help: nothing was written, and saying 3 would
// tell a script that it was); a failed run keeps its status, which already
// says that nothing was written.
int Report(Output& console, const std::string& report, int status, bool ini_written) {
  if (console.Write(report)) return status;
  host::Notice("zoruzi: the report could not be written to standard output");
  if (status != 0) return status;
  return ini_written ? kExitReportLost : kDeviceIoError;
}

// Ends a run: prints what --verbose asks for and the reason of a failure
// on standard error, then on the console the JSON object (--json), or
// `report` (left out under --quiet), a verb's answer (--get's, which -q
// never drops: it is what the run was asked for) and the diff; returns the
// exit status.
int Finish(const RunState& s, const RunEnding& ending, const std::string& report,
           const std::string& reason, Output& console, Output& errors) {
  if (s.Verbose) Print(errors, VerboseLines(s), 0);
  if (!reason.empty()) Print(errors, reason, 0);
  if (s.Json) return Report(console, JsonReport(s, ending), ending.Status, ending.Written);
  const std::string shown = (s.Quiet ? std::string() : report) + ending.Output + ending.Diff;
  if (shown.empty()) return ending.Status;
  return Report(console, shown, ending.Status, ending.Written);
}

namespace {

// A failed run's ending: its status and, for --json, what its reason says.
RunEnding FailedEnding(int status, int number, std::string file, int line, std::string cause) {
  RunEnding ending;
  ending.Status = status;
  ending.Failed = true;
  ending.ErrorNumber = number;
  ending.ErrorFile = std::move(file);
  ending.ErrorLine = line;
  ending.ErrorCause = std::move(cause);
  return ending;
}

// The usage screen of a command line without names or with a bad option.
int ReportUsage(const RunState& s, const std::string& problem, Output& console,
                Output& errors) {
  const RunEnding ending = FailedEnding(kExitUsage, 0, std::string(), 0,
                                        problem.empty() ? "two names are needed" : problem);
  return Finish(s, ending, UsageScreen(), UsageReason(problem), console, errors);
}

}  // namespace

int ReportUsageProblem(const RunState& s, const std::string& problem, Output& console,
                       Output& errors) {
  return Finish(s, FailedEnding(kExitUsage, 0, std::string(), 0, problem), std::string(),
                UsageReason(problem), console, errors);
}

// Ends a run on the failure being handled: prints its reason and its report
// and returns its exit status. Every failure of a run ends here; one that is
// none of the program's own goes on to end the process.
int ReportFailure(const RunState& s, Output& console, Output& errors,
                  const std::string& shown) {
  // A key-level verb prints no console report: its standard output is what
  // --get prints, which a script reads.
  const auto report = [&s](const std::string& text) { return s.KeyVerb ? std::string() : text; };
  try {
    throw;
  } catch (const LimitExceeded& limit) {
    const RunEnding ending =
        FailedEnding(kExitLimit, 0, s.LimitError == 1 ? s.IniFilePath : s.PatternFilePath, 0,
                     LimitCause(s, limit.Lines, limit.Counted));
    return Finish(s, ending, report(LimitReport(s)), LimitReason(s, limit.Lines, limit.Counted),
                  console, errors);
  } catch (const UnmetRequirement& unmet) {
    const RunEnding ending = FailedEnding(
        kExitUnmet, 0, unmet.FileName.empty() ? s.PatternFilePath : unmet.FileName, unmet.Line,
        unmet.Cause);
    return Finish(s, ending, std::string(), UnmetReason(s, unmet), console, errors);
  } catch (const RunTimeError& error) {
    RunEnding ending =
        FailedEnding(error.Number, error.Number, error.FileName, error.Line,
                     error.Cause.empty() ? std::string(DefaultCause(error.Number)) : error.Cause);
    ending.Diff = shown;
    // What is on disk: a failure after the switch still wrote the file.
    ending.Changed = ending.Written = error.Written;
    return Finish(s, ending, report(RunTimeErrorReport(error)), RunTimeErrorReason(s, error),
                  console, errors);
  } catch (const std::bad_alloc&) {
    const RunTimeError error{kOutOfMemory, std::string()};
    const RunEnding ending = FailedEnding(kOutOfMemory, kOutOfMemory, std::string(), 0,
                                          std::string(DefaultCause(kOutOfMemory)));
    return Finish(s, ending, report(RunTimeErrorReport(error)), RunTimeErrorReason(s, error),
                  console, errors);
  }
}

RunEnding WriteNewText(RunState& s, host::InputFile& ini, std::string* shown) {
  RunEnding ending;
  // A file that would get its own bytes again is left alone; its time stamp
  // then tells whether a run changed it.
  const bool changed = !SameAsFile(s, ini);
  if (changed && s.ShowDiff) ending.Diff = DiffOfRun(s, ini);
  if (shown != nullptr) *shown = ending.Diff;
  ini.FinishReading();
  if (changed && s.DryRun) CheckIniFileWritable(s, ini);
  if (changed && !s.DryRun) WriteIniFile(s, ini);
  ending.Changed = changed;
  ending.Written = changed && !s.DryRun;
  return ending;
}

std::string WriteBack(RunState& s, host::InputFile& ini) { return WriteNewText(s, ini).Diff; }

RunEnding DryRunOnMissingFile(RunState& s) {
  RunEnding ending;
  ending.Changed = !NewTextIsEmpty(s);
  if (ending.Changed && s.ShowDiff) ending.Diff = DiffOfRun(s, std::string());
  if (ending.Changed) CheckMissingIniFileWritable(s);
  return ending;
}

int RunOnIniFile(RunState& s, const std::vector<std::string>& environment, const ApplyStep& apply,
                 Output& console, Output& errors) {
  RunEnding ending;
  std::string diff;
  // Every failure from here on is thrown and ends in ReportFailure; nothing
  // runs on after it.
  try {
    // Read: the INI file stays open, and locked, until its new text is in
    // place.
    host::InputFile ini = LoadFiles(s, environment);
    apply(s);
    ending = WriteNewText(s, ini, &diff);
  } catch (...) {
    return ReportFailure(s, console, errors, s.DryRun ? diff : std::string());
  }
  return Finish(s, ending, FinalReport(s), std::string(), console, errors);
}

int RunZoruzi(const std::vector<std::string>& args, const std::vector<std::string>& environment,
              Output& console, Output& errors) {
  RunState s;
  const Options options = ReadOptions(s, args);
  switch (options.Asked) {
    case Request::kUsageScreen:
      return Report(console, UsageScreen(), 0);
    case Request::kHelp:
      return Report(console, UsageScreen() + OptionsHelp(), 0);
    case Request::kVersion:
      return Report(console, VersionLine(), 0);
    case Request::kBadOption:
      return ReportUsage(s, options.Problem, console, errors);
    case Request::kVerb: {
      // The verb, the options of the verbs given before it, its arguments.
      std::vector<std::string> verb(1, args[options.NamesFrom]);
      verb.insert(verb.end(), options.VerbOptions.begin(), options.VerbOptions.end());
      verb.insert(verb.end(), args.begin() + static_cast<long>(options.NamesFrom) + 1, args.end());
      return RunVerb(s, verb, console, errors);
    }
    case Request::kRun:
      break;
  }
  const std::vector<std::string> names(args.begin() + static_cast<long>(options.NamesFrom),
                                       args.end());
  try {
    CreateTables(s);
    if (!ReadCommandLine(s, names)) return ReportUsage(s, std::string(), console, errors);
  } catch (...) {
    return ReportFailure(s, console, errors);
  }
  // Only -v and --json show what each step found and did.
  s.CountSteps = s.Verbose || s.Json;
  return RunOnIniFile(s, environment, ApplyDirectives, console, errors);
}

}  // namespace zoruzi
