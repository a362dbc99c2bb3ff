#include "driver/verb_run.h"

#include "driver/run.h"
#include "files/loader.h"
#include "keys/key_table.h"
#include "keys/keys.h"
#include "keys/verb_line.h"

namespace zoruzi {

namespace {

// The most lines the verbs read unless --max-ini-lines says otherwise: the
// limit of the DOS tool is no part of them, whatever the file's line ends.
constexpr int kVerbLineLimit = kLfFileLineLimit;

const char* VerbName(Verb verb) {
  switch (verb) {
    case Verb::kSet:
      return "--set";
    case Verb::kDelete:
      return "--del";
    case Verb::kGet:
      return "--get";
    case Verb::kMerge:
      break;
  }
  return "--merge";
}

// The run's record of the verb, for -v and --json, as far as the lines
// before it tell: the section it names and where that was found (its
// header's line, or 1 for an unnamed section that has lines).
StepOutcome OutcomeBefore(const VerbRequest& request, const KeyFile& file) {
  StepOutcome step;
  step.Step = VerbName(request.Asked);
  if (!request.Section) return step;
  step.Section = "[" + *request.Section + "]";
  const std::vector<SectionEntry> sections = ReadSections(file.Lines);
  if (const SectionEntry* found = FirstSection(sections, *request.Section)) {
    if (found->Header >= 0) {
      step.FoundAt = found->Header + 1;
    } else if (found->End > 0) {
      step.FoundAt = 1;
    }
  }
  return step;
}

// Completes the record with the lines the verb deleted from the `before`
// lines there were and added, a changed line counting as both.
void CountLines(StepOutcome& step, std::size_t before, const KeyFile& after) {
  std::size_t kept = 0;
  for (const KeyFileLine& line : after.Lines) {
    if (line.Bytes.empty()) {
      ++step.Added;
    } else {
      ++kept;
    }
  }
  step.Deleted = static_cast<int>(before - kept);
}

// Applies the verb to the lines of the INI file; returns what it prints.
std::string ApplyVerb(RunState& s, const VerbRequest& request) {
  KeyFile file = KeyFileOf(s);
  StepOutcome step = OutcomeBefore(request, file);
  const std::size_t before = file.Lines.size();
  const std::optional<std::string_view> section = request.Section;
  const std::optional<std::string_view> key = request.Key;
  switch (request.Asked) {
    case Verb::kGet: {
      std::string found = GetKeys(file, s.IniFilePath, section, key, s.Format, s.ShellPrefix);
      s.Steps.push_back(step);
      return found;
    }
    case Verb::kSet:
      SetKey(file, *section, key, request.Value);
      break;
    case Verb::kDelete:
      // "Make sure it is gone" holds when it was not there; only a run told
      // to require what it names fails then.
      if (!DeleteKeys(file, *section, key) && s.Strict) {
        throw UnmetRequirement{s.IniFilePath, 0,
                               key ? "no key \"" + *request.Key + "\" in section \"" +
                                         *request.Section + "\" to delete"
                                   : "no section \"" + *request.Section + "\" to delete"};
      }
      break;
    case Verb::kMerge: {
      RunState fragment;
      CreateTables(fragment);
      fragment.IniLimit = kVerbLineLimit;
      fragment.IniFilePath = request.FragmentPath;
      std::string bytes;
      LoadFragment(fragment, request.FragmentPath, bytes);
      MergeFragment(file, KeyFileOf(fragment),
                    request.FragmentPath == kStandardInputName ? "standard input"
                                                               : request.FragmentPath);
      break;
    }
  }
  CountLines(step, before, file);
  s.Steps.push_back(step);
  PutKeyFile(s, file);
  return std::string();
}

}  // namespace

int RunVerb(RunState& s, const std::vector<std::string>& args, std::ostream& console,
            std::ostream& errors) {
  s.KeyVerb = true;
  VerbRequest request;
  if (const std::string problem = ReadVerb(s, args, request); !problem.empty()) {
    return ReportUsageProblem(s, problem, console, errors);
  }
  RunEnding ending;
  // Every failure from here on is thrown and ends in ReportFailure.
  try {
    CheckVerbTexts(s, request);
    // The DOS default is what a pattern run gets without --max-ini-lines;
    // a limit the user gives holds for a verb too, whatever its value.
    if (!s.IniLimitGiven) s.IniLimit = kVerbLineLimit;
    CreateTables(s);
    host::InputFile ini = LoadIniFile(s);
    TypedNamesInFileEncoding(s, request);
    const std::string printed = ApplyVerb(s, request);
    if (request.Asked == Verb::kGet) {
      ini.FinishReading();
    } else {
      ending = WriteNewText(s, ini);
    }
    ending.Output = printed;
  } catch (...) {
    return ReportFailure(s, console, errors);
  }
  // A verb has no report of its own: what it prints is its answer.
  return Finish(s, ending, std::string(), std::string(), console, errors);
}

}  // namespace zoruzi
