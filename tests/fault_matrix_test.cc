// The fault-injection matrix: one run of each scenario (a write path, a
// verb, an encoding, an identity to keep, a writer) is recorded, and then
// every system call of its work, from the program's first call on, is made
// to fail in turn (EIO, ENOSPC, EACCES, EPERM, EINTR where a call can be
// interrupted, ENOMEM for the calls that map memory) or is where SIGKILL,
// SIGTERM, SIGINT or SIGHUP lands. After each run the INI file must hold
// exactly its old or its new bytes; a run that writes nothing (a dry run,
// --get, a run with nothing to change) must leave the file's inode and its
// time stamps; no temporary file may stay unless SIGKILL ended the run;
// exit 0 only with the new bytes in place, flushed, their identity kept (mode
// with the set-id bits, owner, group, links, flags, every extended attribute:
// the ACL, the file capability) and the report printed; any other ending
// with a reason on standard error that names the file and matches what is on
// disk, the file's identity untouched when its bytes are; a --json object
// that says what is on disk; a backup, when there is one, with the old bytes,
// and an older backup kept while the old text is. The totals are printed by
// scenario and by fault, so that the figures can be read from the CI log.
// POSIX only: the calls are failed with strace
// (tests/support/syscall_faults.h).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/fault_matrix_scenarios.h"
#include "tests/support/syscall_faults.h"

namespace zoruzi::testing {
namespace {

// What a run may end with, and what it must not, counted by fault.
struct Tally {
  int injections = 0;
  int exceptions = 0;  // SIGKILL in the middle of a write in place
  std::map<std::string, int> by_fault;            // injections, by fault kind
  std::map<std::string, int> violations_by_fault;
  std::map<std::string, int> violations;          // by kind
  std::map<std::string, int> pending;             // by kind, marked as awaiting a finding's fix
  std::vector<std::string> examples;
  const Scenario* scenario = nullptr;
  void Violation(const std::string& kind, const std::string& fault, const std::string& what) {
    const std::string awaited = scenario->Awaited(kind);
    if (!awaited.empty()) {
      if (++pending[awaited] > 2) return;
    } else {
      ++violations[kind];
      ++violations_by_fault[fault];
    }
    if (examples.size() < 40) examples.push_back(kind + ": " + what);
  }
};

// What a clean run of the scenario writes and prints.
struct CleanRun {
  std::string text;
  std::string console;
};

bool ReasonNamesAFile(const std::string& errors) {
  for (const std::string& name : {std::string("d/a.ini"), std::string("p.pat"),
                                  std::string("frag.ini"), std::string("standard input"),
                                  std::string("report could not be written")}) {
    if (errors.find(name) != std::string::npos) return true;
  }
  // The run's memory is no file's: its reason stands alone.
  return errors == "zoruzi: out of memory (error 7)\n";
}

// The --json object against the disk: it must be one object on one line
// whenever the console could take it, give the run's status, and call the
// file written exactly when its bytes are the new ones.
void CheckJson(const Scenario& scenario, const RunResult& run, bool console_lost, bool new_on_disk,
               const std::string& fault, const std::string& what, Tally& tally) {
  if (console_lost || run.exit_status == 3 || run.exit_status == 57) return;
  const nlohmann::json object = nlohmann::json::parse(run.console, nullptr, false);
  if (object.is_discarded() || !object.is_object() || run.console.back() != '\n') {
    tally.Violation("json: no valid object", fault, what + ", stdout: " + run.console);
    return;
  }
  if (object.value("exit_status", -1) != run.exit_status) {
    tally.Violation("json: exit_status differs", fault, what);
  }
  const bool written = object.value("written", false);
  if (written != new_on_disk) {
    tally.Violation(std::string("json: written is ") + (written ? "true" : "false") +
                        ", the disk says otherwise",
                    fault, what + ", stdout: " + run.console);
  }
  if (written && !object.value("changed", false)) tally.Violation("json: written, not changed", fault, what);
  if (object.contains("backup") && object["backup"].is_string() &&
      ReadFile(scenario.At("d/a.ini.bak")) != scenario.ini) {
    tally.Violation("json: backup named, not made", fault, what);
  }
}

void Check(const Scenario& scenario, const CleanRun& clean, const Fault& fault, const Syscall& call,
           const RunResult& run, const Snapshot& before, Tally& tally) {
  const std::string kind = fault.error.empty() ? "SIG" + fault.signal : fault.error;
  const std::string what = scenario.name + ", " + fault.Describe() + " [" +
                           call.line.substr(0, 90) + "]: exit " + std::to_string(run.exit_status) +
                           (run.killed ? " (signal " + std::to_string(run.signal) + ")" : "") +
                           ", stderr: " + run.errors;
  const auto violation = [&](const std::string& name) { tally.Violation(name, kind, what); };
  if (run.killed && run.signal != SignalNumber(fault.signal)) violation("crash");
  const std::string now = ReadFile(scenario.At("d/a.ini"));
  const bool old_bytes = now == scenario.ini;
  const bool new_bytes = now == clean.text;
  const bool writes = scenario.kind == Kind::kWrite;
  // Killed at the cut of a text that shrinks, the file holds the new text
  // and the empty lines written over the former tail: it reads as the new
  // text, and is no mix.
  const bool new_and_empty_lines =
      now.size() > clean.text.size() && now.starts_with(clean.text) &&
      now.find_first_not_of(std::string_view("\r\n\0", 3), clean.text.size()) == std::string::npos;
  if (!old_bytes && !new_bytes &&
      !(fault.signal == "KILL" && call.name == "ftruncate" && new_and_empty_lines)) {
    // SIGKILL in the middle of a write in place is the one case that may
    // leave a mix (README, Reliability): between two writes. Counted, not a
    // violation.
    const bool mid_write =
        call.name == "pwrite64" || call.name == "pwritev" || call.name == "write";
    if (fault.signal == "KILL" && mid_write && scenario.InPlace()) {
      ++tally.exceptions;
    } else {
      violation("torn file");
    }
  }
  if (!writes && !old_bytes) violation("a run that writes nothing wrote");
  const Snapshot after = SnapshotOf(scenario.At("d/a.ini"));
  if (!writes && !after.SameStamps(before)) violation("a run that writes nothing touched the file");
  const bool has_backup = FileExists(scenario.At("d/a.ini.bak"));
  const std::string backup = has_backup ? ReadFile(scenario.At("d/a.ini.bak")) : std::string();
  bool temporary_left = false;
  bool older_backup_aside = false;  // under a temporary name
  for (const std::string& name : ListDirectory(scenario.At("d"))) {
    if (name == "a.ini" || (scenario.linked && name == "b.ini") ||
        ((scenario.backup || scenario.older_backup) && name == "a.ini.bak")) {
      continue;
    }
    if (name.rfind(".a.ini", 0) == 0 && name.find(".zoruzi-") != std::string::npos) {
      temporary_left = true;
      older_backup_aside = older_backup_aside || ReadFile(scenario.At("d/" + name)) == kOlderBackup;
    } else {
      violation("stray file (" + name + ")");
    }
  }
  // While the old text is in place the older backup keeps its name; only
  // SIGKILL may catch it set aside, under a temporary name, but not lost.
  if (scenario.older_backup && old_bytes && backup != kOlderBackup &&
      !(fault.signal == "KILL" && older_backup_aside)) {
    violation("older backup lost, the old text still in place");
  } else if (has_backup && backup != scenario.ini && !(scenario.older_backup && backup == kOlderBackup)) {
    violation("bad backup");
  } else if (scenario.backup && writes && new_bytes && !old_bytes && backup != scenario.ini &&
             !run.killed) {
    // However the run ended, once the new text is in place the old one is
    // the backup.
    violation("new text in place, the backup not the old text");
  }
  if (run.killed) {
    if (temporary_left && fault.signal != "KILL") violation("temporary file left by a signal that can wait");
    return;  // only the bytes, the stamps and the backup can be asked of a killed run
  }
  const bool console_lost = fault.syscall == "write" && call.line.rfind("write(1,", 0) == 0;
  const bool reason_unseen = fault.syscall == "write" && call.line.rfind("write(2,", 0) == 0;
  if (temporary_left && run.exit_status == 0 && older_backup_aside) {
    violation("success, the older backup left under a temporary name");
  } else if (temporary_left &&
             (run.exit_status == 0 || run.errors.find("temporary file") == std::string::npos)) {
    violation("temporary file left");
  }
  if (scenario.json) CheckJson(scenario, run, console_lost, writes && new_bytes && !old_bytes, kind, what, tally);
  if (run.exit_status == 0) {
    if (writes && !new_bytes) violation("success, new text not in place");
    if (run.console != clean.console) violation("success, output not printed");
    if (!fault.error.empty() && (fault.syscall == "fsync" || fault.syscall == "fdatasync")) {
      violation("success, a flush failed");
    }
    if (writes && !after.SameIdentity(before)) violation("success, identity lost: " + after.Differences(before));
    if (scenario.backup && writes && backup != scenario.ini) violation("success, no backup");
    return;
  }
  if (old_bytes && !after.SameIdentity(before)) {
    violation("failure, the old text's identity changed: " + after.Differences(before));
  }
  if (run.exit_status == 3 && (!writes || !new_bytes)) violation("status 3 (written) but not written");
  if (!reason_unseen && !ReasonNamesAFile(run.errors)) violation("no reason naming the file");
  // No other program touches the files here.
  if (run.errors.find("another program") != std::string::npos) violation("wrong cause: another program");
  if (run.errors.find("nothing written") != std::string::npos && !old_bytes) {
    violation("reason says nothing written, file changed");
  }
  if (run.exit_status != 3 && writes && new_bytes && !old_bytes &&
      run.errors.find("new text is in place") == std::string::npos) {
    violation("failure reported, yet the new text is in place unsaid");
  }
}

Tally RunScenario(Scenario& scenario) {
  Tally tally;
  tally.scenario = &scenario;
  RunOptions options = scenario.Options();
  scenario.Prepare();
  RunResult clean_result;
  const std::vector<Syscall> recorded = TraceRun(scenario.args, options, &clean_result, scenario.always, true);
  const bool expected_status = clean_result.exit_status == scenario.clean_status;
  EXPECT_TRUE(expected_status) << scenario.name << ": exit " << clean_result.exit_status << ", "
                               << clean_result.errors;
  if (!expected_status) return tally;
  CleanRun clean;
  clean.text = ReadFile(scenario.At("d/a.ini"));
  clean.console = clean_result.console;
  if (scenario.kind == Kind::kWrite) {
    EXPECT_NE(clean.text, scenario.ini) << scenario.name << ": the clean run changed nothing";
  } else {
    EXPECT_EQ(clean.text, scenario.ini) << scenario.name << ": the clean run wrote";
  }
  // The break each brk found: what a failed one returns.
  std::map<int, std::string> former_breaks;
  std::string current_break;
  for (const Syscall& call : recorded) {
    if (call.name != "brk") continue;
    former_breaks[call.occurrence] = current_break;
    current_break = call.line.substr(call.line.rfind("= ") + 2);
  }
  for (const Syscall& call : scenario.CallsToFail(recorded)) {
    for (const Fault& fault : FaultsFor(scenario, call, call.name == "brk" ? former_breaks[call.occurrence] : "")) {
      scenario.Prepare();
      const Snapshot before = SnapshotOf(scenario.At("d/a.ini"));
      const RunResult run = RunWithFault(scenario.args, options, fault, scenario.always, true);
      ++tally.injections;
      ++tally.by_fault[fault.error.empty() ? "SIG" + fault.signal : fault.error];
      Check(scenario, clean, fault, call, run, before, tally);
    }
  }
  return tally;
}

void Report(const std::string& name, const Tally& tally) {
  int violations = 0;
  for (const auto& [kind, count] : tally.violations) violations += count;
  std::cout << "fault matrix, " << name << ": " << tally.injections << " injections, "
            << violations << " violations, " << tally.exceptions
            << " in-place writes torn by SIGKILL mid-write (the documented exception)\n";
  std::cout << "fault matrix by fault, " << name << ":";
  for (const auto& [fault, count] : tally.by_fault) {
    const auto found = tally.violations_by_fault.find(fault);
    std::cout << " " << fault << "=" << count << "/"
              << (found == tally.violations_by_fault.end() ? 0 : found->second);
  }
  std::cout << "\n";
  for (const auto& [kind, count] : tally.violations) std::cout << "  " << count << " x " << kind << "\n";
  for (const auto& [kind, finding] : tally.scenario->pending) {
    const auto seen = tally.pending.find(kind);
    if (seen == tally.pending.end()) {
      std::cout << "  awaited " << finding << ": no \"" << kind << "\" seen now; the mark can go\n";
    } else {
      std::cout << "  awaited " << finding << ": " << seen->second << " x " << kind << "\n";
    }
  }
  for (const std::string& example : tally.examples) std::cout << "    " << example << "\n";
}

class FaultInjectionMatrix : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultInjectionMatrix, EveryFailedCallEndsTruthfully) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed: no call can be made to fail";
  Scenario scenario = GetParam();
  if (scenario.unprivileged && !CanRunAs(UnprivilegedUser())) {
    GTEST_SKIP() << "needs root, to run as an unprivileged user";
  }
  const TempDir dir;
  scenario.dir = dir.path();
  const auto started = std::chrono::steady_clock::now();
  const Tally tally = RunScenario(scenario);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  Report(scenario.name + " (" + std::to_string(seconds) + " s)", tally);
  EXPECT_GT(tally.injections, 0);
  EXPECT_TRUE(tally.violations.empty()) << scenario.name;
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name;
  for (const char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultInjectionMatrix, ::testing::ValuesIn(Scenarios()),
                         ScenarioName);

}  // namespace
}  // namespace zoruzi::testing
