// Reading the command line into the two file names.
#ifndef ZORUZI_DRIVER_COMMAND_LINE_H_
#define ZORUZI_DRIVER_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "state/run_state.h"

namespace zoruzi {

// What the leading options of a command line ask for.
enum class Request {
  kRun,          // patch: the names follow the options
  kUsageScreen,  // -h, or "/?" alone: the usage screen
  kHelp,         // --help: the usage screen, then the options
  kVersion,      // --version
  kBadOption,    // an unknown or malformed option: the usage screen, exit 2
  kVerb,         // a key-level verb (--set, --del, --get, --merge) and its arguments
};

struct Options {
  Request Asked = Request::kRun;
  std::size_t NamesFrom = 0;  // index in the arguments of the first name (kVerb: of the verb)
  std::string Problem;        // for kBadOption: what is wrong, in plain words
  // The options of the verbs (--reading=linux, --all, ...) given before the
  // verb, for kVerb: they are read with the verb's arguments.
  std::vector<std::string> VerbOptions;
};

// Reads the options that lead `args`: each argument that begins with "-"
// (but "-" alone) up to the first other one, or up to "--", which ends them
// and is dropped. Sets DryRun (-n, --dry-run), ShowDiff (--diff),
// BackupSuffix (-b, --backup: ".bak"; --backup=SUFFIX),
// LockTimeoutSeconds (--lock-timeout=SECONDS), Strict (--strict), Verbose
// (-v, --verbose), Json (--json), Quiet (-q, --quiet), Format
// (--format=lines, sh or json), IniLimit and PatternLimit
// (--max-ini-lines=N, --max-pattern-lines=N: 1 to 10,000,000) and
// WriteKeptBytes (--keep-layout) in `s`. An option whose value is required
// takes it attached (--NAME=VALUE) or as the next argument (--NAME VALUE);
// --backup's value, which may be left out, attached only. Flag letters may
// be bundled (-nb).
// The first --help, -h or --version found settles the request; a verb ends
// the options. The options of the verbs are gathered into VerbOptions, and
// refused (kBadOption) when no verb follows.
Options ReadOptions(RunState& s, const std::vector<std::string>& args);

// Forms the command tail from `args` (joined by single spaces, leading
// spaces dropped, raised to capitals) and splits it at its first space that
// falls between two arguments: IniFileName before it, PatternFileName after
// it, further spaces included. Without such a space IniFileName stays one
// space and PatternFileName is the whole tail. The paths are set alike from
// the tail as typed. Returns false when the tail is empty.
bool ReadCommandLine(RunState& s, const std::vector<std::string>& args);

}  // namespace zoruzi

#endif  // ZORUZI_DRIVER_COMMAND_LINE_H_
