// Runs the real binary under strace, to record the system calls of a run and
// to make one chosen call of it fail with a chosen errno, or end the run
// there with a signal. POSIX only.
//
// Why strace: the binary is linked statically, so no preloaded library can
// stand in for the C library's calls; a seccomp filter can fail a system
// call but cannot count, so it fails every call of a kind rather than the
// Nth. strace counts each call by name (its inject=...:when=N), needs no
// special kernel, and stops the run at a call as surely on a loaded machine
// as on an idle one: nothing here depends on timing.
//
// A run is deterministic in the calls it makes for the same files, so the
// Nth call of a name in a recorded run is the same call in the next run.
#ifndef ZORUZI_TESTS_SUPPORT_SYSCALL_FAULTS_H_
#define ZORUZI_TESTS_SUPPORT_SYSCALL_FAULTS_H_

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/binary_runner.h"

namespace zoruzi::testing {

// The full path of the program `name` on PATH, or empty when there is none.
inline std::string ProgramPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr && *path != '\0' ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

// The full path of strace, or empty when it is not installed.
inline std::string StracePath() { return ProgramPath("strace"); }

// One system call of a recorded run.
struct Syscall {
  std::string name;    // as strace names it: "openat", "renameat2"
  int occurrence = 0;  // 1 for the run's first call of this name
  std::string line;    // the call as strace shows it, arguments and result
};

// What to do to one call.
struct Fault {
  std::string syscall;
  int occurrence = 1;
  std::string error = std::string();   // an errno name ("EIO") the call fails with, without being made
  std::string signal = std::string();  // or a signal name ("KILL") that ends the run as the call begins
  // Or the value the call returns instead, without being made: brk's failure
  // is the former break returned, never an errno (error then names it).
  std::string retval = std::string();
  std::string Describe() const {
    return syscall + " #" + std::to_string(occurrence) + " " + (error.empty() ? "SIG" + signal : error);
  }
};

namespace syscall_faults_detail {

// Leak checking cannot work in a traced process (the sanitizer says so and
// fails the run), so a sanitized build runs without it under strace.
// `fixed_addresses`: the run's addresses the same in every run (setarch -R),
// so that a recorded address, the program break, holds in the next run too.
inline std::vector<std::string> Strace(std::vector<std::string> options,
                                       bool fixed_addresses = false) {
  std::vector<std::string> wrapper;
  if (fixed_addresses) wrapper = {ProgramPath("setarch"), "-R"};
  for (const std::string& part : {StracePath(), std::string("-qq"), std::string("-E"),
                                  std::string("ASAN_OPTIONS=detect_leaks=0")}) {
    wrapper.push_back(part);
  }
  wrapper.insert(wrapper.end(), options.begin(), options.end());
  return wrapper;
}

}  // namespace syscall_faults_detail

// Runs the binary under strace and returns every system call it made, in
// order (the result in `run` when given).
// `always`: strace expressions that hold for the whole run (a call every
// run sees fail: "inject=renameat2:error=EINVAL").
inline std::vector<Syscall> TraceRun(const std::vector<std::string>& args, RunOptions options,
                                     RunResult* run = nullptr,
                                     const std::vector<std::string>& always = {},
                                     bool fixed_addresses = false) {
  const TempDir scratch;
  const std::string output = scratch / "trace";
  // -s 96: file names whole, for matching.
  options.wrapper = syscall_faults_detail::Strace({"-s", "96", "-o", output}, fixed_addresses);
  for (const std::string& expression : always) {
    options.wrapper.push_back("-e");
    options.wrapper.push_back(expression);
  }
  const RunResult result = RunBinary(args, options);
  if (run != nullptr) *run = result;
  std::vector<Syscall> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(ReadFile(output));
  for (std::string line; std::getline(lines, line);) {
    // Signals ("--- SIGALRM ...") and the end ("+++ exited ...") are no calls.
    const std::size_t paren = line.find('(');
    if (line.rfind("---", 0) == 0 || line.rfind("+++", 0) == 0 || paren == std::string::npos ||
        paren == 0) {
      continue;
    }
    Syscall call;
    call.name = line.substr(0, paren);
    call.occurrence = ++seen[call.name];
    call.line = line;
    calls.push_back(std::move(call));
  }
  return calls;
}

// Runs the binary under strace with `fault` done to the call it names.
inline RunResult RunWithFault(const std::vector<std::string>& args, RunOptions options,
                              const Fault& fault, const std::vector<std::string>& always = {},
                              bool fixed_addresses = false) {
  options.wrapper = syscall_faults_detail::Strace({"-o", "/dev/null"}, fixed_addresses);
  for (const std::string& expression : always) {
    options.wrapper.push_back("-e");
    options.wrapper.push_back(expression);
  }
  std::string inject = "inject=" + fault.syscall + ":";
  if (!fault.retval.empty()) {
    inject += "retval=" + fault.retval;
  } else {
    inject += fault.error.empty() ? "signal=" + fault.signal : "error=" + fault.error;
  }
  inject += ":when=" + std::to_string(fault.occurrence);
  options.wrapper.push_back("-e");
  options.wrapper.push_back(inject);
  return RunBinary(args, options);
}

// Runs the binary under strace, stopped (SIGSTOP) right after the call
// `after` names returns; runs `while_stopped` while it stands still, then
// lets it go on, and returns its result. Whether it was stopped at all (the
// run may end before that call) goes to `stopped`. The stop is seen in
// strace's own account of the run, read as it is written: no guessing of
// how long anything takes.
inline RunResult RunStoppedAfter(const std::vector<std::string>& args, RunOptions options,
                                 const Fault& after, const std::function<void()>& while_stopped,
                                 bool* stopped = nullptr) {
  const TempDir scratch;
  const std::string account = scratch / "trace";
  if (::mkfifo(account.c_str(), 0666) != 0) return RunResult{};
  ::chmod(account.c_str(), 0666);
  options.wrapper = syscall_faults_detail::Strace(
      {"-f", "-o", account, "-e",
       "inject=" + after.syscall + ":signal=STOP:when=" + std::to_string(after.occurrence)});
  RunResult result;
  std::thread runner([&] { result = RunBinary(args, options); });
  // Opened once strace has opened it for writing, at its start.
  FILE* lines = std::fopen(account.c_str(), "r");
  bool seen = false;
  char line[4096];
  while (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
    // "PID --- stopped by SIGSTOP ---": the run now stands still.
    if (std::strstr(line, "--- stopped by SIGSTOP ---") == nullptr || seen) continue;
    seen = true;
    while_stopped();
    ::kill(static_cast<pid_t>(std::atol(line)), SIGCONT);
  }
  if (lines != nullptr) std::fclose(lines);
  if (stopped != nullptr) *stopped = seen;
  runner.join();
  return result;
}

// The calls that can matter to the files of a run: from the first one after
// the execve whose line holds `part` (the INI file's name, say) on, leaving
// out those that only manage memory. What comes before is the start of any
// process (the C library's and a sanitizer's own); memory is the
// allocator's (a sanitizer's makes hundreds of such calls), and a stop at
// one of them finds the files as the call before it left them.
inline std::vector<Syscall> CallsFrom(const std::vector<Syscall>& calls, const std::string& part) {
  std::size_t first = 1;
  while (first < calls.size() && calls[first].line.find(part) == std::string::npos) ++first;
  if (first == calls.size()) first = 0;
  std::vector<Syscall> kept;
  for (std::size_t i = first; i < calls.size(); ++i) {
    const std::string& name = calls[i].name;
    if (name == "mmap" || name == "munmap" || name == "mremap" || name == "madvise" ||
        name == "mprotect" || name == "brk") {
      continue;
    }
    kept.push_back(calls[i]);
  }
  return kept;
}

// The first call named `name` (after the call `after`, a position in
// `calls`) whose line holds every one of `parts`; nullopt when none does.
inline std::optional<Fault> CallOf(const std::vector<Syscall>& calls, const std::string& name,
                                   const std::vector<std::string>& parts, std::size_t after = 0) {
  for (std::size_t i = after; i < calls.size(); ++i) {
    if (calls[i].name != name) continue;
    bool all = true;
    for (const std::string& part : parts) all = all && calls[i].line.find(part) != std::string::npos;
    if (all) return Fault{name, calls[i].occurrence};
  }
  return std::nullopt;
}

// The close of the descriptor that the first openat holding every one of
// `parts` returned: for a file the run creates and closes itself.
inline std::optional<Fault> CloseOf(const std::vector<Syscall>& calls,
                                    const std::vector<std::string>& parts) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "openat") continue;
    bool all = true;
    for (const std::string& part : parts) all = all && calls[i].line.find(part) != std::string::npos;
    const std::size_t equals = calls[i].line.rfind("= ");
    if (!all || equals == std::string::npos) continue;
    const std::string fd = calls[i].line.substr(equals + 2);
    return CallOf(calls, "close", {"close(" + fd + ")"}, i + 1);
  }
  return std::nullopt;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_SYSCALL_FAULTS_H_
