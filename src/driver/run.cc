#include "driver/run.h"

#include <cstdint>
#include <new>

#include "directives/directives.h"
#include "driver/command_line.h"
#include "driver/reports.h"
#include "files/diff.h"
#include "files/encoding.h"
#include "files/loader.h"
#include "files/writer.h"
#include "state/run_state.h"

namespace zoruzi {

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitLimit = 1;

int Print(std::ostream& out, const std::string& text, int status) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return status;
}

// The diff of the INI file's bytes against its new text. Both are held
// whole for it, so only a run that asks for the diff pays for them.
std::string DiffOfRun(const RunState& s, const host::InputFile& ini) {
  std::string former(static_cast<std::size_t>(ini.Size()), '\0');
  std::size_t held = 0;
  while (held < former.size()) {
    const std::size_t got = ini.ReadAt(former.data() + held, former.size() - held, held);
    if (got == 0) break;
    held += got;
  }
  former.resize(held);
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

}  // namespace

int RunZoruzi(const std::vector<std::string>& args, const std::vector<std::string>& environment,
              std::ostream& console, std::ostream& errors) {
  RunState s;
  const Options options = ReadOptions(s, args);
  switch (options.Asked) {
    case Request::kUsageScreen:
      return Print(console, UsageScreen(), 0);
    case Request::kHelp:
      return Print(console, UsageScreen() + OptionsHelp(), 0);
    case Request::kVersion:
      return Print(console, VersionLine(), 0);
    case Request::kBadOption:
      Print(errors, UsageReason(options.Problem), 0);
      return Print(console, UsageScreen(), kExitUsage);
    case Request::kRun:
      break;
  }
  const std::vector<std::string> names(args.begin() + static_cast<long>(options.NamesFrom),
                                       args.end());
  std::string diff;
  // Every failure from here on is thrown and ends in one of the reports
  // below; nothing runs on after it.
  try {
    CreateTables(s);
    if (!ReadCommandLine(s, names)) {
      Print(errors, UsageReason(std::string()), 0);
      return Print(console, UsageScreen(), kExitUsage);
    }
    // The INI file stays open, and locked, until its new text is in place.
    host::InputFile ini = LoadFiles(s, environment);
    ApplyDirectives(s);
    // A file that would get its own bytes again is left alone: its time
    // stamp then tells whether a run changed it.
    const bool changed = !SameAsFile(s, ini);
    if (changed && s.ShowDiff) diff = DiffOfRun(s, ini);
    ini.FinishReading();
    if (changed && s.DryRun) CheckIniFileWritable(s);
    if (changed && !s.DryRun) WriteIniFile(s, ini);
  } catch (const LimitExceeded& limit) {
    Print(errors, LimitReason(s, limit.Lines, limit.Counted), 0);
    return Print(console, LimitReport(s), kExitLimit);
  } catch (const RunTimeError& error) {
    Print(errors, RunTimeErrorReason(s, error), 0);
    return Print(console, RunTimeErrorReport(error), error.Number);
  } catch (const std::bad_alloc&) {
    const RunTimeError error{kOutOfMemory, std::string()};
    Print(errors, RunTimeErrorReason(s, error), 0);
    return Print(console, RunTimeErrorReport(error), kOutOfMemory);
  }
  return Print(console, FinalReport(s) + diff, 0);
}

}  // namespace zoruzi
