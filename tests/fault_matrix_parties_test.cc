// The fault matrix's second parties: a run is stopped right after each call
// of a recorded run in turn, and while it stands still another party acts
// at that call boundary. A program that replaces the file by rename (as mv,
// sed -i and os.replace do) must never lose its file to the run; contending
// runs that wait for the file must all get their turn within their lock
// timeout, and every edit must land. POSIX only (strace stops the run: no
// guessing of how long anything takes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/binary_runner.h"
#include "tests/fault_matrix_scenarios.h"
#include "tests/support/syscall_faults.h"

namespace zoruzi::testing {
namespace {

const std::string kRacer = "[S]\r\nkey=racer\r\n";

void Layout(const TempDir& dir) {
  for (const std::string& name : ListDirectory(dir / "d")) RemoveFile(dir / ("d/" + name));
  MakeDirectory(dir / "d");
  WriteFile(dir / "d/a.ini", kIni);
  WriteFile(dir / "p.pat", kPattern);
}

// The names in d but a.ini: what a run left behind.
std::string Leftovers(const TempDir& dir) {
  std::string left;
  for (const std::string& name : ListDirectory(dir / "d")) {
    if (name != "a.ini") left += " " + name;
  }
  return left;
}

// What the pattern makes of `text`: a clean run on a copy.
std::string Patched(const std::string& text) {
  const TempDir dir;
  Layout(dir);
  WriteFile(dir / "d/a.ini", text);
  RunOptions options;
  options.working_directory = dir.path();
  EXPECT_EQ(RunBinary({"d/a.ini", "p.pat"}, options).exit_status, 0);
  return ReadFile(dir / "d/a.ini");
}

// The calls a second party can act after: those of the run's work on the
// file, from the first that names it.
std::vector<Syscall> RecordedCalls(const std::vector<std::string>& args) {
  const TempDir dir;
  Layout(dir);
  RunOptions options;
  options.working_directory = dir.path();
  std::vector<Syscall> calls;
  for (const Syscall& call : CallsFrom(TraceRun(args, options), "a.ini")) {
    if (call.name != "exit_group") calls.push_back(call);
  }
  return calls;
}

// Calls `act(call, dir, options, exchanged)` for each call of a recorded
// pattern run, in a fresh layout each time; `exchanged` tells whether the
// run's exchange of names is that call or came before it. Returns the calls.
template <typename Act>
std::size_t AtEachCall(const std::vector<std::string>& args, const Act& act) {
  const std::vector<Syscall> calls = RecordedCalls(args);
  EXPECT_FALSE(calls.empty());
  bool exchanged = false;
  for (const Syscall& call : calls) {
    exchanged = exchanged || call.line.find("RENAME_EXCHANGE") != std::string::npos;
    const TempDir dir;
    Layout(dir);
    RunOptions options;
    options.working_directory = dir.path();
    act(call, dir, options, exchanged);
  }
  return calls.size();
}

// Another program puts its own file under the name by rename, once, while
// the run stands after each of its calls in turn: that file must stay,
// whole, or be the file the run then read and edited; the run must not
// leave a temporary file, nor claim a success the disk does not show.
TEST(SecondPartyTest, ARacingRenameIsNeverUndone) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed: no run can be stopped";
  const std::vector<std::string> args = {"d/a.ini", "p.pat"};
  const std::string edited = Patched(kRacer);
  std::map<int, int> statuses;
  int stopped = 0;
  int lost = 0;
  const std::size_t calls = AtEachCall(args, [&](const Syscall& call, const TempDir& dir,
                                                 const RunOptions& options, bool exchanged) {
    bool was_stopped = false;
    const RunResult run = RunStoppedAfter(
        args, options, Fault{call.name, call.occurrence},
        [&] {
          WriteFile(dir / "d/.other", kRacer);
          ::rename((dir / "d/.other").c_str(), (dir / "d/a.ini").c_str());
        },
        &was_stopped);
    stopped += was_stopped ? 1 : 0;
    ++statuses[run.exit_status];
    const std::string what = "stopped after " + call.name + " #" + std::to_string(call.occurrence) +
                             " [" + call.line.substr(0, 80) + "]: exit " +
                             std::to_string(run.exit_status) + ", stderr: " + run.errors;
    const std::string now = ReadFile(dir / "d/a.ini");
    if (now != kRacer && now != edited) {
      ++lost;
      ADD_FAILURE() << what << ": the racer's file is lost: " << now;
    }
    EXPECT_EQ(Leftovers(dir), "") << what;
    if (run.exit_status != 0) {
      EXPECT_NE(run.errors.find("zoruzi: d/a.ini: "), std::string::npos) << what;
    }
    if (now == kRacer && run.exit_status == 0) {
      // The run's own text was written and then replaced: only after its switch.
      EXPECT_TRUE(exchanged) << what << ": exit 0, yet its text never took the name";
    }
  });
  std::cout << "second party, a racing rename after each of " << calls << " calls:";
  for (const auto& [status, count] : statuses) std::cout << " " << count << " x status " << status;
  std::cout << "; " << lost << " racer's files lost\n";
  EXPECT_GT(stopped, static_cast<int>(calls) / 2) << "runs stopped for the racer";
  EXPECT_EQ(lost, 0);
}

// Blocked lock requests on the inode `inode` (/proc/locks marks a waiter "->").
int Waiters(ino_t inode) {
  std::ifstream locks("/proc/locks");
  int count = 0;
  const std::string tail = std::string(":").append(std::to_string(inode)).append(" ");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) ++count;
  }
  return count;
}

// One round of contention: `contenders` --set runs start while the run
// stands stopped after `call`, and it goes on once each of them waits for
// the file or is done (a bound, not a measure: the checks hold however long
// it took). Returns what went wrong, empty when every run ended 0 (none
// edits the stopped run's new file before it is done with its switch),
// every edit is in the file and nothing is left beside it; and whether the
// run was stopped at all.
std::vector<std::string> Contend(const Syscall& call, const TempDir& dir, const RunOptions& options,
                                 int contenders, bool& was_stopped,
                                 std::map<int, int>& statuses) {
  std::vector<RunResult> results(static_cast<std::size_t>(contenders));
  std::vector<std::thread> threads;
  std::atomic<int> finished = 0;
  const RunResult run = RunStoppedAfter(
      {"d/a.ini", "p.pat"}, options, Fault{call.name, call.occurrence},
      [&] {
        struct stat st {};
        ::stat((dir / "d/a.ini").c_str(), &st);
        for (int i = 0; i < contenders; ++i) {
          threads.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] =
                RunBinary({"--lock-timeout=300", "--set", "d/a.ini", "S", std::string("k").append(std::to_string(i)),
                           std::to_string(i)},
                          options);
            ++finished;
          });
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (finished + Waiters(st.st_ino) < contenders && std::chrono::steady_clock::now() < limit) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      },
      &was_stopped);
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> problems;
  if (!was_stopped) return problems;
  ++statuses[run.exit_status];
  const std::string now = ReadFile(dir / "d/a.ini");
  if (run.exit_status != 0) problems.push_back("the stopped run: " + run.errors);
  if (now.find("added=1\r\n") == std::string::npos) problems.push_back("the stopped run's edit lost");
  for (int i = 0; i < contenders; ++i) {
    const RunResult& result = results[static_cast<std::size_t>(i)];
    ++statuses[result.exit_status];
    const std::string who = "contender " + std::to_string(i);
    if (result.exit_status != 0) problems.push_back(who + ": " + result.errors);
    const std::string line =
        std::string("k").append(std::to_string(i)).append("=").append(std::to_string(i)).append("\r\n");
    if (now.find(line) == std::string::npos) problems.push_back(who + "'s edit lost");
  }
  if (!Leftovers(dir).empty()) problems.push_back("left:" + Leftovers(dir));
  return problems;
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& problem : problems) all += "; " + problem;
  return all;
}

void PrintStatuses(const std::map<int, int>& statuses) {
  for (const auto& [status, count] : statuses) std::cout << " " << count << " x status " << status;
}

// Four runs start while one stands after each of its calls in turn; they
// wait for it (or it for them), and each must end 0 with its edit kept.
TEST(SecondPartyTest, ContendingRunsAllGetTheirTurn) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed: no run can be stopped";
  std::map<int, int> statuses;
  int rounds = 0;
  int failed = 0;
  const std::size_t calls = AtEachCall({"d/a.ini", "p.pat"}, [&](const Syscall& call, const TempDir& dir,
                                                               const RunOptions& options, bool) {
    bool was_stopped = false;
    const std::vector<std::string> problems = Contend(call, dir, options, 4, was_stopped, statuses);
    rounds += was_stopped ? 1 : 0;
    if (problems.empty()) return;
    ++failed;
    ADD_FAILURE() << "stopped after " << call.name << " #" << call.occurrence << " [" << call.line.substr(0, 80)
                  << "]" << Joined(problems) << "\nthe file: " << ReadFile(dir / "d/a.ini");
  });
  std::cout << "second party, 4 contending runs after each of " << rounds << " calls:";
  PrintStatuses(statuses);
  std::cout << "; " << failed << " rounds with an edit lost or a run failed\n";
  EXPECT_GT(rounds, static_cast<int>(calls) / 2) << "runs stopped for the contenders";
}

// A burst: 120 runs queue for the file while one holds its lock, and each
// finds the file replaced by every run before it. The lock timeout is the
// one limit: every run must get its turn.
TEST(SecondPartyTest, ABurstOfContendingRunsAllGetTheirTurn) {
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed: no run can be stopped";
  std::map<int, int> statuses;
  bool held = false;
  AtEachCall({"d/a.ini", "p.pat"}, [&](const Syscall& call, const TempDir& dir, const RunOptions& options,
                                      bool) {
    // Right after the first lock is taken, once.
    if (held || call.name != "flock" || call.line.find("LOCK_EX") == std::string::npos) return;
    held = true;
    bool was_stopped = false;
    const std::vector<std::string> problems = Contend(call, dir, options, 120, was_stopped, statuses);
    EXPECT_TRUE(was_stopped) << "the run was not stopped after its lock";
    std::cout << "second party, a burst of 120 runs queued behind a held lock:";
    PrintStatuses(statuses);
    std::cout << "\n";
    EXPECT_TRUE(problems.empty()) << Joined(problems);
  });
  EXPECT_TRUE(held) << "no flock in the recorded run";
}

}  // namespace
}  // namespace zoruzi::testing
