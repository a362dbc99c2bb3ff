#include "driver/verb_run.h"

#include <memory>
#include <optional>
#include <utility>

#include "driver/run.h"
#include "files/loader.h"
#include "host/files.h"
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
    case Verb::kAdd:
      return "--add";
    case Verb::kDelete:
      return "--del";
    case Verb::kGet:
      return "--get";
    case Verb::kMerge:
      break;
  }
  return "--merge";
}

// Whether the verb makes a missing file (as crudini and ini_file do): those
// that put keys in. --get and --del have nothing to read or remove there.
bool CreatesFile(Verb verb) {
  return verb == Verb::kSet || verb == Verb::kAdd || verb == Verb::kMerge;
}

// True when `lines` hold no line end at all: an empty file, or one line
// that the end of the file ends.
bool HoldsNoLineEnd(const KeyFile& file) {
  return file.Lines.empty() ||
         (file.Lines.size() == 1 && file.Lines[0].Bytes().size() == file.Lines[0].Text().size());
}

// Chooses the rules the lines of `s` are read by, once for the run: the
// reading asked for, else the one of the file's line ends (CR LF: the
// profile reading; LF or mixed: the Linux one), and this host's for a file
// with no line end, which also takes this host's line end for the lines
// added. `why` says which it was.
KeyRules ChooseRules(RunState& s, const KeyFile& file, const VerbRequest& request,
                     std::string& why) {
  const Reading native = host::kNativeLineEnd == "\n" ? Reading::kLinux : Reading::kProfile;
  Reading reading = s.IniLineEnds == LineEnds::kLineFeed ? Reading::kLinux : Reading::kProfile;
  why = reading == Reading::kLinux ? "LF lines" : "CR LF lines";
  if (HoldsNoLineEnd(file)) {
    if (native == Reading::kLinux) {
      s.IniLineEnds = LineEnds::kLineFeed;
      s.IniCrLfLines = s.IniLfLines = 0;
    }
    reading = native;
    why = "no line end: this host's";
  }
  if (request.ReadingAsked) reading = *request.ReadingAsked, why = "--reading";
  KeyRules rules = RulesOf(reading);
  rules.Uncomment = request.Uncomment;
  rules.NoExtraSpaces = request.NoExtraSpaces;
  rules.SectionHas = request.SectionHas;
  return rules;
}

// The run's record of the verb, for -v and --json, as far as the lines
// before it tell: the section it names and where that was found (its
// header's line, or 1 for an unnamed section that has lines), when
// `found` asks for it (a reading of every section).
StepOutcome OutcomeBefore(const VerbRequest& request, const KeyFile& file, bool found) {
  StepOutcome step;
  step.Step = VerbName(request.Asked);
  if (!request.Section) return step;
  step.Section = "[" + *request.Section + "]";
  if (!found) return step;
  const std::vector<SectionEntry> sections = ReadSections(file.Lines, file.Rules, request.Section);
  const std::vector<const SectionEntry*> named =
      SectionsNamed(sections, *request.Section, file.Rules);
  if (!named.empty()) {
    if (named.front()->Header >= 0) {
      step.FoundAt = named.front()->Header + 1;
    } else if (named.front()->End > 0) {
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
    if (line.Bytes().empty()) {
      ++step.Added;
    } else {
      ++kept;
    }
  }
  step.Deleted = static_cast<int>(before - kept);
}

// The fragment of --merge, read whole before the INI file is opened (as the
// pattern file is): a slow or silent pipe then holds no lock on the file, and
// a fragment made from the file itself (zoruzi --get) is read before this run
// waits for it. The lines view `bytes` and `state`'s tables.
struct VerbFragment {
  RunState state;
  std::string bytes;
  KeyFile lines;
};

std::unique_ptr<VerbFragment> ReadFragment(const VerbRequest& request) {
  if (request.Asked != Verb::kMerge) return nullptr;
  auto fragment = std::make_unique<VerbFragment>();
  CreateTables(fragment->state);
  fragment->state.IniLimit = kVerbLineLimit;
  fragment->state.IniFilePath = request.FragmentPath;
  LoadFragment(fragment->state, request.FragmentPath, fragment->bytes);
  fragment->lines = KeyFileOf(fragment->state);
  // The fragment is read by its own line ends, as the file is by its own.
  std::string why;
  fragment->lines.Rules = ChooseRules(fragment->state, fragment->lines, request, why);
  return fragment;
}

void Merge(RunState& s, KeyFile& file, const VerbRequest& request, const VerbFragment& fragment) {
  MergeFragment(file, s.IniFilePath, fragment.lines,
                request.FragmentPath == kStandardInputName ? "standard input"
                                                           : request.FragmentPath);
}

// Applies the verb to the lines of the INI file; returns what it prints.
GetAnswer ApplyVerb(RunState& s, const VerbRequest& request, const VerbFragment* fragment) {
  // The verb works on `file` alone, which views the same bytes: the table's
  // entries, which weigh as much as a short line, are let go for the
  // sections the verb reads, and PutKeyFile fills the table anew.
  KeyFile file = TakeKeyFile(s);
  file.Rules = ChooseRules(s, file, request, s.KeyReadingWhy);
  s.KeyReading = std::string(file.Rules.Word);
  // Only -v and --json show where the section was found.
  StepOutcome step = OutcomeBefore(request, file, s.Verbose || s.Json);
  const std::size_t before = file.Lines.size();
  const std::optional<std::string_view> section = request.Section;
  const std::optional<std::string_view> key = request.Key;
  switch (request.Asked) {
    case Verb::kGet: {
      GetAnswer found =
          GetKeys(file, s.IniFilePath, section, key, s.Format, request.Copies, s.ShellPrefix);
      s.Steps.push_back(step);
      return found;
    }
    case Verb::kSet:
      SetKey(file, s.IniFilePath, *section, key, request.Wanted(),
             request.Copies == CopyChoice::kAll);
      break;
    case Verb::kAdd:
      AddKey(file, s.IniFilePath, *section, *key, request.Wanted());
      break;
    case Verb::kDelete: {
      const std::optional<KeyValue> value =
          request.ValueGiven || request.NoValue ? std::optional<KeyValue>(request.Wanted())
                                                : std::nullopt;
      // "Make sure it is gone" holds when it was not there; only a run told
      // to require what it names fails then.
      if (!DeleteKeys(file, s.IniFilePath, *section, key, value) && s.Strict) {
        throw UnmetRequirement{s.IniFilePath, 0,
                               key ? "no key \"" + *request.Key + "\" in section \"" +
                                         *request.Section + "\" to delete"
                                   : "no section \"" + *request.Section + "\" to delete"};
      }
      break;
    }
    case Verb::kMerge:
      Merge(s, file, request, *fragment);
      break;
  }
  CountLines(step, before, file);
  s.Steps.push_back(step);
  PutKeyFile(s, std::move(file));
  return GetAnswer{};
}

// Reads the INI file, applies the verb and writes the new text; the file
// is let go when it returns. `missing`: a dry run on a file that does not
// exist, read as the empty file its real run would make, and opened not at
// all.
RunEnding RunOnFile(RunState& s, VerbRequest& request, const VerbFragment* fragment,
                    std::string& note, bool missing) {
  std::optional<host::InputFile> ini;
  if (missing) {
    LoadMissingIniFile(s);
  } else {
    ini.emplace(LoadIniFile(s));
  }
  TypedNamesInFileEncoding(s, request);
  GetAnswer answer = ApplyVerb(s, request, fragment);
  RunEnding ending;
  if (!ini) {
    ending = DryRunOnMissingFile(s);
  } else if (request.Asked == Verb::kGet) {
    ini->FinishReading();
  } else {
    ending = WriteNewText(s, *ini);
  }
  ending.Output = std::move(answer.Printed);
  note = std::move(answer.Note);
  return ending;
}

// Whether the failure being handled came after the new text took the file's
// place.
bool WrittenBeforeFailing() {
  try {
    throw;
  } catch (const RunTimeError& error) {
    return error.Written;
  } catch (...) {
    return false;
  }
}

}  // namespace

int RunVerb(RunState& s, const std::vector<std::string>& args, Output& console,
            Output& errors) {
  s.KeyVerb = true;
  VerbRequest request;
  if (const std::string problem = ReadVerb(s, args, request); !problem.empty()) {
    return ReportUsageProblem(s, problem, console, errors);
  }
  RunEnding ending;
  std::string note;
  bool created = false;
  // Every failure from here on is thrown and ends in ReportFailure.
  try {
    CheckVerbTexts(s, request);
    // The DOS default is what a pattern run gets without --max-ini-lines;
    // a limit the user gives holds for a verb too, whatever its value.
    if (!s.IniLimitGiven) s.IniLimit = kVerbLineLimit;
    CreateTables(s);
    const std::unique_ptr<VerbFragment> fragment = ReadFragment(request);
    // A dry run makes nothing, not even for a moment: between its making and
    // its removal another program could put its own file under the name,
    // which the removal would then take.
    bool missing = false;
    if (CreatesFile(request.Asked) && !request.Existing) {
      if (s.DryRun) {
        missing = host::MissingFileCanBeMade(s.IniFilePath, host::ReplaceOptions{});
      } else {
        created = host::CreateMissingFile(s.IniFilePath);
      }
    }
    ending = RunOnFile(s, request, fragment.get(), note, missing);
    // A file made for a run that then wrote nothing (its new text empty) is
    // taken back.
    if (created && !ending.Written) host::RemoveCreatedFile(s.IniFilePath);
  } catch (...) {
    // A file made for this run stays once its text is in place, whatever
    // failed after.
    if (created && !WrittenBeforeFailing()) host::RemoveCreatedFile(s.IniFilePath);
    return ReportFailure(s, console, errors);
  }
  // A verb has no report of its own: what it prints is its answer, and a
  // note on it (copies that differ) follows what -v says.
  const std::string said = note.empty() || s.Quiet ? std::string() : "zoruzi: " + note + "\n";
  return Finish(s, ending, std::string(), said, console, errors);
}

}  // namespace zoruzi
