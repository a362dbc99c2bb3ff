// The reports read from the run's record of its steps: --verbose and --json.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "driver/reports.h"
#include "files/loader.h"

namespace zoruzi {

namespace {

// The pattern file as a --verbose line names it, where an editor or a
// compiler's reader looks for "FILE:LINE:".
std::string PatternShown(const RunState& s) {
  return s.PatternFilePath == kStandardInputName ? std::string("standard input")
                                                 : s.PatternFilePath;
}

// Only a count of exactly 1 takes the singular: "1 line added", "2 lines deleted".
std::string Lines(int count, std::string_view done) {
  return std::to_string(count) + (count == 1 ? " line " : " lines ") + std::string(done);
}

// With Name "PA" matched by prefix to Variable "PATH", the line reads "%PA%: no variable is named
// PA; by prefix, PATH". The prefix case is spelled out because the value came from a variable the
// pattern does not name.
std::string ReferenceLine(const ReferenceOutcome& r) {
  const std::string reference = "%" + r.Name + "%: ";
  switch (r.Match) {
    case ReferenceMatch::kExact:
      return reference + "the variable " + r.Variable;
    case ReferenceMatch::kPrefix:
      return reference + "no variable is named " + r.Name + "; by prefix, " + r.Variable;
    case ReferenceMatch::kNone:
      break;
  }
  return reference + "no variable answers; left as written";
}

std::string StepLine(const StepOutcome& step) {
  std::string out = step.Step;
  if (!step.Section.empty()) out += " " + step.Section;
  out += ": ";
  if (step.FoundAt == 0) {
    out += "not found";
  } else if (step.FoundBy != 0 && step.FoundBy != step.Line + 1) {
    // A [DeleteSection] whose section line named nothing, answered by a
    // later line of its block.
    out += "not found; pattern line " + std::to_string(step.FoundBy) + " found at line " +
           std::to_string(step.FoundAt);
  } else {
    out += "found at line " + std::to_string(step.FoundAt);
  }
  out += "; ";
  // Past this return at least one count is nonzero, so the text never ends at the semicolon. With
  // both set it reads "2 lines deleted, 1 line added".
  if (step.Added == 0 && step.Deleted == 0) return out + "nothing changed";
  if (step.Deleted != 0) out += Lines(step.Deleted, "deleted");
  if (step.Deleted != 0 && step.Added != 0) out += ", ";
  if (step.Added != 0) out += Lines(step.Added, "added");
  return out;
}

using Json = nlohmann::ordered_json;

// A count or a line number that 0 means none of.
Json NumberOrNull(int number) { return number == 0 ? Json(nullptr) : Json(number); }
Json TextOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// The names are string literals, so the returned view stays valid after the call.
std::string_view MatchName(ReferenceMatch match) {
  switch (match) {
    case ReferenceMatch::kExact:
      return "exact";
    case ReferenceMatch::kPrefix:
      return "prefix";
    case ReferenceMatch::kNone:
      break;
  }
  return "none";
}

}  // namespace

std::string VerboseLines(const RunState& s) {
  const std::string file = PatternShown(s);
  std::string out;
  for (const ReferenceOutcome& r : s.References) {
    out += file + ":" + std::to_string(r.Line) + ": " + ReferenceLine(r) + "\n";
  }
  // A verb says first which reading of keys it used, and why.
  if (s.KeyVerb && !s.KeyReading.empty()) {
    out += "zoruzi: the " + s.KeyReading + " reading of keys (" + s.KeyReadingWhy + ")\n";
  }
  for (const StepOutcome& step : s.Steps) {
    out += (step.Line == 0 ? std::string("zoruzi") : file + ":" + std::to_string(step.Line)) +
           ": " + StepLine(step) + "\n";
  }
  return out;
}

std::string JsonReport(const RunState& s, const RunEnding& ending) {
  Json references = Json::array();
  for (const ReferenceOutcome& r : s.References) {
    references.push_back({{"line", r.Line},
                          {"name", r.Name},
                          {"match", MatchName(r.Match)},
                          {"variable", TextOrNull(r.Variable)}});
  }
  Json steps = Json::array();
  for (const StepOutcome& step : s.Steps) {
    steps.push_back({{"line", NumberOrNull(step.Line)},
                     {"step", step.Step},
                     {"section", step.Section},
                     {"found_at", NumberOrNull(step.FoundAt)},
                     {"found_by", NumberOrNull(step.FoundBy)},
                     {"added", step.Added},
                     {"deleted", step.Deleted}});
  }
  Json error = nullptr;
  if (ending.Failed) {
    error = {{"number", NumberOrNull(ending.ErrorNumber)},
             {"reason", ending.ErrorCause},
             {"file", TextOrNull(ending.ErrorFile)},
             {"line", NumberOrNull(ending.ErrorLine)}};
  }
  // The names as typed, which is what the files were opened under; a
  // backup lies beside the file, named as it is with the suffix added.
  const bool named = s.SplitPosition != 0 || s.KeyVerb;
  Json report = {
      {"ini_file", named ? Json(s.IniFilePath) : Json(nullptr)},
      {"pattern_file", s.PatternFilePath == " " ? Json(nullptr) : Json(s.PatternFilePath)},
      {"records_processed", s.RecordsRead},
      {"changed", ending.Changed},
      {"written", ending.Written},
      {"backup", ending.Written && !s.BackupSuffix.empty() ? Json(s.IniFilePath + s.BackupSuffix)
                                                           : Json(nullptr)},
      {"exit_status", ending.Status},
      {"error", error},
      {"references", references},
      {"steps", steps},
  };
  if (s.ShowDiff) report["diff"] = ending.Diff;
  if (s.KeyVerb) {
    report["output"] = ending.Output;
    report["reading"] = TextOrNull(s.KeyReading);
  }
  return report.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace zoruzi
