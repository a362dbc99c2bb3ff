#include "driver/run.h"

#include <new>

#include "directives/directives.h"
#include "driver/command_line.h"
#include "driver/reports.h"
#include "files/loader.h"
#include "files/writer.h"
#include "state/run_state.h"

namespace zoruzi {

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitLimit = 1;

int Print(std::ostream& console, const std::string& report, int status) {
  console.write(report.data(), static_cast<std::streamsize>(report.size()));
  console.flush();
  return status;
}

bool AsksForHelp(const std::vector<std::string>& args) {
  return args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?");
}

bool AsksForVersion(const std::vector<std::string>& args) {
  return args.size() == 1 && args[0] == "--version";
}

}  // namespace

int RunZoruzi(const std::vector<std::string>& args, const std::vector<std::string>& environment,
              std::ostream& console) {
  if (AsksForHelp(args)) return Print(console, UsageScreen(), 0);
  if (AsksForVersion(args)) return Print(console, VersionLine(), 0);
  RunState s;
  // Every failure from here on is thrown and ends in one of the reports
  // below; nothing runs on after it.
  try {
    CreateTables(s);
    if (!ReadCommandLine(s, args)) return Print(console, UsageScreen(), kExitUsage);
    // The INI file stays open, and locked, until its new text is in place.
    const host::InputFile ini = LoadFiles(s, environment);
    ApplyDirectives(s);
    WriteIniFile(s, ini);
  } catch (const LimitExceeded&) {
    return Print(console, LimitReport(s), kExitLimit);
  } catch (const RunTimeError& error) {
    return Print(console, RunTimeErrorReport(error), error.Number);
  } catch (const std::bad_alloc&) {
    return Print(console, RunTimeErrorReport(RunTimeError{kOutOfMemory, std::string()}),
                 kOutOfMemory);
  }
  return Print(console, FinalReport(s), 0);
}

}  // namespace zoruzi
