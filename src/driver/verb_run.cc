#include "driver/verb_run.h"

#include "driver/run.h"
#include "files/loader.h"
#include "keys/key_table.h"
#include "keys/keys.h"
#include "keys/verb_line.h"

namespace zoruzi {

namespace {

constexpr int kExitUsage = 2;

// The most lines the verbs read unless --max-ini-lines says otherwise: the
// limit of the DOS tool is no part of them (a stock php.ini has 2,000
// lines), and memory grows with the file only.
constexpr int kVerbLineLimit = 10'000'000;

// Applies the verb to the lines of the INI file; returns what it prints.
std::string ApplyVerb(RunState& s, const VerbRequest& request) {
  KeyFile file = KeyFileOf(s);
  const std::optional<std::string_view> section = request.Section;
  const std::optional<std::string_view> key = request.Key;
  switch (request.Asked) {
    case Verb::kGet:
      return GetKeys(file, s.IniFilePath, section, key, s.Format);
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
  PutKeyFile(s, file);
  return std::string();
}

}  // namespace

int RunVerb(RunState& s, const std::vector<std::string>& args, std::ostream& console,
            std::ostream& errors) {
  s.KeyVerb = true;
  VerbRequest request;
  if (const std::string problem = ReadVerb(s, args, request); !problem.empty()) {
    errors << "zoruzi: " << problem << "\n";
    errors.flush();
    return kExitUsage;
  }
  std::string printed;
  // Every failure from here on is thrown and ends in ReportFailure.
  try {
    CheckVerbTexts(s, request);
    // The DOS default is what a pattern run gets without --max-ini-lines.
    if (s.IniLimit == RunState().IniLimit) s.IniLimit = kVerbLineLimit;
    CreateTables(s);
    host::InputFile ini = LoadIniFile(s);
    printed = ApplyVerb(s, request);
    if (request.Asked == Verb::kGet) {
      ini.FinishReading();
    } else {
      printed = WriteBack(s, ini);
    }
  } catch (...) {
    return ReportFailure(s, console, errors);
  }
  return Report(console, printed, 0);
}

}  // namespace zoruzi
