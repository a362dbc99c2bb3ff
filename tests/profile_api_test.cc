// A differential test of the verbs against the Windows profile API itself
// (GetPrivateProfileStringA, WritePrivateProfileStringA), which is what
// Windows programs read a CR LF INI file with. Over seeded random
// Windows-style files and operations, each file is edited twice: once by
// zoruzi.exe, once by the API; the API then reads both, and what it reads
// must be the same. --get is compared with what the API reads from the
// file as it stands. Built for Windows only; under Wine it is Wine's API.
//
// ZORUZI_PROFILE_CASES (a number) and ZORUZI_PROFILE_SEED change how many
// cases run and from which seed; the counts are printed at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/binary_runner.h"

namespace zoruzi::testing {
namespace {

std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// A double-NUL-ended list, as the API returns names.
std::vector<std::string> NameList(const std::vector<char>& buffer, DWORD length) {
  std::vector<std::string> names;
  std::string name;
  for (DWORD i = 0; i < length; ++i) {
    if (buffer[i] == '\0') {
      names.push_back(name);
      name.clear();
    } else {
      name += buffer[i];
    }
  }
  return names;
}

constexpr char kMissing[] = "\x01(missing)";

// What the API reads for `key` in `section`, or kMissing.
std::string ApiGet(const std::string& path, const std::string& section, const std::string& key) {
  std::vector<char> value(1 << 16);
  const DWORD length =
      ::GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing, value.data(),
                                 static_cast<DWORD>(value.size()), path.c_str());
  return std::string(value.data(), length);
}

// Everything the API reads from the file: each section it lists, each key it
// lists there, and the value it gives for the key.
std::string ApiDump(const std::string& path) {
  std::vector<char> buffer(1 << 16);
  const DWORD sections = ::GetPrivateProfileSectionNamesA(
      buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
  std::string dump;
  for (const std::string& section : NameList(buffer, sections)) {
    dump += "[" + section + "]\n";
    std::vector<char> keys(1 << 16);
    const DWORD length = ::GetPrivateProfileStringA(
        section.c_str(), nullptr, "", keys.data(), static_cast<DWORD>(keys.size()), path.c_str());
    for (const std::string& key : NameList(keys, length)) {
      dump += key + "=" + ApiGet(path, section, key) + "\n";
    }
  }
  return dump;
}

// Makes the API forget what it holds of any file, so that it reads each
// anew.
void ApiForget() { ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr); }

// --- random Windows-style files and operations ---------------------------

// As the file holds them: in the ANSI code page, which the API reads a file
// without a mark in ("R\xe9seau" is "Réseau" in code page 1252).
const std::vector<std::string> kSections = {"S", "s", "T", "Net", "My Sec", "R\xe9seau"};

// A name as the file holds it, as a user types it: UTF-8, which zoruzi.exe
// turns back into the code page's bytes.
std::string Typed(const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  const int units = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), units);
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), length, nullptr, nullptr);
  return utf8;
}
const std::vector<std::string> kKeys = {"a", "b", "A", "key", "x y"};
const std::vector<std::string> kValues = {"1", "2", "x", "\"q\"", "a b", "", "v;c", " sp "};

struct Generator {
  explicit Generator(unsigned seed) : random(seed) {}
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
  const std::string& From(const std::vector<std::string>& pool) { return pool[Pick(pool.size())]; }

  std::string KeyLine() {
    const std::string& key = From(kKeys);
    switch (Pick(10)) {
      case 0:
        return key + " = " + From(kValues);
      case 8:
        return key + "=" + From(kValues) + " ;note";  // an inline comment, or the value's end
      case 9:
        return "#" + key + "=old";  // a comment on Linux, a key of its own here
      case 1:
        return "  " + key + "=" + From(kValues);  // indented
      case 2:
        return key + "=\"" + From(kValues) + "\"";  // quoted
      case 3:
        return key;  // bare
      case 4:
        return "\t" + key + " =" + From(kValues);
      default:
        return key + "=" + From(kValues);
    }
  }

  std::string File() {
    std::string text;
    if (Pick(4) == 0) text += KeyLine() + "\r\n";  // before any section
    const std::size_t sections = 1 + Pick(3);
    for (std::size_t s = 0; s < sections; ++s) {
      const char* const after[] = {"", "", "", "", "  ", " ;c"};  // after the "]"
      text += (Pick(6) == 0 ? " [" : "[") + From(kSections) + "]" + after[Pick(6)] + "\r\n";
      const std::size_t lines = Pick(5);
      for (std::size_t l = 0; l < lines; ++l) {
        switch (Pick(7)) {
          case 0:
            text += ";" + From(kKeys) + "=old\r\n";
            break;
          case 1:
            text += "\r\n";
            break;
          default:
            text += KeyLine() + "\r\n";
        }
      }
    }
    return text;
  }

  std::mt19937 random;
};

enum class Op { kSet, kDeleteKey, kDeleteSection, kGet };
const char* OpName(Op op) {
  switch (op) {
    case Op::kSet:
      return "--set";
    case Op::kDeleteKey:
      return "--del KEY";
    case Op::kDeleteSection:
      return "--del SECTION";
    case Op::kGet:
      break;
  }
  return "--get";
}

// --- what a difference is -------------------------------------------------

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

// The dump without the sections named `section`: what an edit of that
// section must leave as it was.
std::string OtherSections(const std::string& dump, const std::string& section) {
  std::string out;
  bool skip = false;
  std::size_t at = 0;
  while (at < dump.size()) {
    const std::size_t end = dump.find('\n', at);
    const std::string line = dump.substr(at, end - at);
    if (line.starts_with("[")) skip = SameName(line.substr(1, line.size() - 2), section);
    if (!skip) out += line + "\n";
    at = end + 1;
  }
  return out;
}

// Whether the first line that the API takes for `key` in the first section
// named `section` of `text` has no "=".
bool FirstCopyIsBare(const std::string& text, const std::string& section, const std::string& key) {
  bool inside = false;
  bool seen = false;
  for (const std::string& raw : LinesOf(text)) {
    const std::string line = Trim(raw);
    if (line.starts_with("[")) {
      if (inside) return false;
      inside = !seen && SameName(line.substr(1, line.find(']') - 1), section);
      seen = seen || inside;
      continue;
    }
    if (!inside || line.empty() || line[0] == ';') continue;
    const std::size_t equals = line.find('=');
    if (SameName(Trim(line.substr(0, equals)), key)) return equals == std::string::npos;
  }
  return false;
}

// Whether `text` holds a commented line of `key` (";key=...").
bool HoldsCommentedKey(const std::string& text, const std::string& key) {
  for (const std::string& raw : LinesOf(text)) {
    const std::string line = Trim(raw);
    if (line.starts_with(";") && SameName(Trim(line.substr(1, line.find('=') - 1)), key)) {
      return true;
    }
  }
  return false;
}

// The dump with the keys of each section in order of their text: the same
// keys and values, wherever each line stands.
std::string Sorted(const std::string& dump) {
  std::string out;
  std::vector<std::string> keys;
  const auto flush = [&] {
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) out += key + "\n";
    keys.clear();
  };
  std::size_t at = 0;
  while (at < dump.size()) {
    const std::size_t end = dump.find('\n', at);
    const std::string line = dump.substr(at, end - at);
    if (line.starts_with("[")) {
      flush();
      out += line + "\n";
    } else {
      keys.push_back(line);
    }
    at = end + 1;
  }
  flush();
  return out;
}


// The kinds of outcome counted apart. The by-design ones are where zoruzi
// writes what its documentation says and the API's own edit differs.
enum class Kind {
  kAgree,
  kEveryCopy,      // by design: --del removes every copy; the API's own removes the first
  kBareKey,        // by design: a line without "=" is a key without a value
  kRefused,        // by design: --set refuses copies that differ
  kUncommented,    // by design: a new key takes the place of its commented line
  // Anything else: the profile reading differs from the API's (the quotes it
  // takes off, an indented line read as one of its own, once were).
  kOurs,
};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kAgree:
      return "agree";
    case Kind::kEveryCopy:
      return "by design, every copy removed";
    case Kind::kBareKey:
      return "by design, a bare key";
    case Kind::kRefused:
      return "by design, copies that differ refused";
    case Kind::kUncommented:
      return "by design, where its commented line stood";
    case Kind::kOurs:
      break;
  }
  return "other";
}

struct Tally {
  std::map<Kind, int> counts;
  std::map<Kind, std::vector<std::string>> examples;
};

long FromEnvironment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text == nullptr ? fallback : std::strtol(text, nullptr, 10);
}

std::string Shown(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

struct Case {
  std::string text;
  Op op;
  std::string section, key, value;
};

// The API's own delete, again until nothing changes: what it reads once
// every copy is gone.
std::string ApiDumpWithEveryCopyDeleted(const Case& c, const std::string& path) {
  std::string dump = ApiDump(path);
  for (int i = 0; i < 10; ++i) {
    ::WritePrivateProfileStringA(c.section.c_str(),
                                 c.op == Op::kDeleteKey ? c.key.c_str() : nullptr, nullptr,
                                 path.c_str());
    ApiForget();
    const std::string again = ApiDump(path);
    if (again == dump) break;
    dump = again;
  }
  return dump;
}

// Runs zoruzi.exe. Under Wine, CreateProcessW now and then fails with
// ERROR_INTERNAL_ERROR (1359) after many runs; a start that fails is tried
// again, as it is no run of zoruzi's.
RunResult RunPatiently(const std::vector<std::string>& args) {
  for (int tries = 1;; ++tries) {
    try {
      return RunBinary(args);
    } catch (const std::runtime_error&) {
      if (tries == 5) throw;
      ::Sleep(200);
    }
  }
}

// Runs the API's side of case `c` and compares: for --get, what it reads
// with what zoruzi printed; else what it reads from `ours` (zoruzi's edit,
// made) and from `theirs` (its own). Sets the two readings compared, and
// returns the kind of outcome.
Kind Compare(const Case& c, const RunResult& run, const std::string& ours,
             const std::string& theirs, std::string& expected, std::string& got) {
  if (c.op == Op::kGet) {
    expected = ApiGet(ours, c.section, c.key);
    got = run.exit_status == 4 ? kMissing
                               : run.console.substr(0, run.console.size() -
                                                           (run.console.ends_with("\n") ? 1 : 0));
    if (got == expected) return Kind::kAgree;
    if (expected == kMissing && FirstCopyIsBare(c.text, c.section, c.key)) return Kind::kBareKey;
    return Kind::kOurs;
  }
  if (c.op == Op::kSet && run.exit_status == 4 &&
      run.errors.find(" copies in section ") != std::string::npos) {
    // Copies that differ are refused, the file untouched, where the API
    // sets the first and leaves the others.
    EXPECT_EQ(ReadFile(ours), c.text) << "refused, yet written";
    got = run.errors;
    return Kind::kRefused;
  }
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  expected = ApiDump(theirs);
  got = ApiDump(ours);
  // What the edit must never change, whatever the reading.
  EXPECT_EQ(OtherSections(got, c.section), OtherSections(expected, c.section))
      << "another section changed\n  file: " << Shown(c.text)
      << "\n  ours: " << Shown(ReadFile(ours));
  if (got == expected) return Kind::kAgree;
  if (c.op != Op::kSet && got == ApiDumpWithEveryCopyDeleted(c, theirs)) return Kind::kEveryCopy;
  if (c.op == Op::kSet && Sorted(got) == Sorted(expected) && HoldsCommentedKey(c.text, c.key)) {
    return Kind::kUncommented;
  }
  return Kind::kOurs;
}

// Runs case `c` on two copies of its file in `dir` named after `tag`, and
// compares; sets an example of what differed, for the report.
Kind RunCase(const Case& c, const TempDir& dir, const std::string& tag, std::string& example) {
  const std::string ours = WindowsPath(dir / ("ours" + tag + ".ini"));
  const std::string theirs = WindowsPath(dir / ("theirs" + tag + ".ini"));
  WriteFile(ours, c.text);
  WriteFile(theirs, c.text);
  std::vector<std::string> args;
  switch (c.op) {
    case Op::kSet:
      args = {"--set", ours, Typed(c.section), c.key, c.value};
      break;
    case Op::kDeleteKey:
      args = {"--del", ours, Typed(c.section), c.key};
      break;
    case Op::kDeleteSection:
      args = {"--del", ours, Typed(c.section)};
      break;
    case Op::kGet:
      args = {"--get", ours, Typed(c.section), c.key};
      break;
  }
  const char* key = c.op == Op::kDeleteSection ? nullptr : c.key.c_str();
  const char* value = c.op == Op::kSet ? c.value.c_str() : nullptr;
  if (c.op != Op::kGet) ::WritePrivateProfileStringA(c.section.c_str(), key, value, theirs.c_str());
  const RunResult run = RunPatiently(args);
  ApiForget();
  std::string expected;
  std::string got;
  const Kind kind = Compare(c, run, ours, theirs, expected, got);
  ApiForget();
  example = "  case " + tag + ": " + OpName(c.op) + " [" + c.section + "] " + c.key +
            (c.op == Op::kSet ? " '" + c.value + "'" : "") + "\n    file:   " + Shown(c.text) +
            "\n    API:    " + Shown(expected) + "\n    zoruzi: " + Shown(got);
  if (c.op != Op::kGet) example += "\n    ours:   " + Shown(ReadFile(ours));
  // A directory of thousands of files slows every later run down.
  RemoveFile(ours);
  RemoveFile(theirs);
  return kind;
}

// The cases that told the readings apart, each with what it must give.
TEST(ProfileApiTest, KnownCasesReadAsTheApiReadsThem) {
  struct Known {
    Case c;
    Kind kind;
  };
  const std::string indented = "[S]\r\na=1\r\n  b=2\r\n";
  const std::vector<Known> cases = {
      {{indented, Op::kSet, "S", "a", "9"}, Kind::kAgree},
      {{indented, Op::kSet, "S", "b", "9"}, Kind::kAgree},
      {{indented, Op::kDeleteKey, "S", "b", ""}, Kind::kAgree},
      {{indented, Op::kGet, "S", "b", ""}, Kind::kAgree},
      {{"[S]\r\nk=\" sp \"\r\n", Op::kGet, "S", "k", ""}, Kind::kAgree},
      {{"[S]\r\nk='q'\r\n", Op::kGet, "S", "k", ""}, Kind::kAgree},
      {{"[S]\r\nk=v ;c\r\n", Op::kGet, "S", "k", ""}, Kind::kAgree},
      {{"[S]\r\n#k=1\r\nk=2\r\n", Op::kGet, "S", "k", ""}, Kind::kAgree},
      {{"[S]\r\n#k=1\r\n", Op::kSet, "S", "k", "2"}, Kind::kAgree},
      {{"[S]\r\nk=1\r\nK=2\r\n", Op::kGet, "S", "k", ""}, Kind::kAgree},
      {{"[S]\r\nk=1\r\n[T]\r\n[s]\r\nk=2\r\n", Op::kGet, "S", "k", ""}, Kind::kAgree},
      {{"[S]\r\na=1\r\n[T]\r\n[s]\r\nk=2\r\n", Op::kSet, "S", "k", "3"}, Kind::kAgree},
      {{"[S]\r\nk=1\r\nK=1\r\n", Op::kSet, "S", "k", "1"}, Kind::kAgree},
      {{"[S]\r\nk=1\r\nK=1\r\n", Op::kSet, "S", "k", "3"}, Kind::kRefused},
      {{"[S]\r\nk=1\r\nK=2\r\n", Op::kSet, "S", "k", "3"}, Kind::kRefused},
      {{"[S]\r\nk=1\r\nK=2\r\n", Op::kDeleteKey, "S", "k", ""}, Kind::kEveryCopy},
      {{"[S]\r\nk\r\nk=2\r\n", Op::kGet, "S", "k", ""}, Kind::kBareKey},
      {{"[R\xe9seau]\r\nk=1\r\n", Op::kSet, "R\xe9seau", "k", "2"}, Kind::kAgree},
      {{"[S]\r\n", Op::kSet, "R\xe9seau", "k", "2"}, Kind::kAgree},
  };
  TempDir dir;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string example;
    const Kind kind = RunCase(cases[i].c, dir, "known" + std::to_string(i), example);
    EXPECT_EQ(KindName(kind), std::string(KindName(cases[i].kind))) << example;
  }
}

TEST(ProfileApiTest, WhatTheApiReadsAfterOurEditIsWhatItReadsAfterItsOwn) {
  const long cases = FromEnvironment("ZORUZI_PROFILE_CASES", 200);
  const unsigned seed = static_cast<unsigned>(FromEnvironment("ZORUZI_PROFILE_SEED", 20261231));
  Generator generate(seed);
  TempDir dir;
  std::map<std::string, Tally> tallies;
  for (long n = 0; n < cases; ++n) {
    Case c;
    c.text = generate.File();
    c.op = static_cast<Op>(generate.Pick(4));
    c.section = generate.From(kSections);
    c.key = generate.From(kKeys);
    c.value = generate.From(kValues);
    SCOPED_TRACE("case " + std::to_string(n));
    std::string example;
    const Kind kind = RunCase(c, dir, std::to_string(n), example);
    Tally& tally = tallies[OpName(c.op)];
    ++tally.counts[kind];
    if (kind != Kind::kAgree && tally.examples[kind].size() < 4) {
      tally.examples[kind].push_back(example);
    }
  }
  std::map<Kind, int> totals;
  for (const auto& [name, tally] : tallies) {
    std::cout << name << ":";
    for (const auto& [kind, count] : tally.counts) {
      std::cout << " " << count << " " << KindName(kind) << ";";
      totals[kind] += count;
    }
    std::cout << "\n";
    for (const auto& [kind, examples] : tally.examples) {
      for (const std::string& example : examples) std::cout << KindName(kind) << "\n" << example << "\n";
    }
  }
  std::cout << "seed " << seed << ", " << cases << " cases:";
  for (const auto& [kind, count] : totals) std::cout << " " << count << " " << KindName(kind) << ";";
  std::cout << "\n";
  // Each difference is one of the kinds counted apart (printed above with
  // examples); a new kind is a fault of ours or a rule to write down.
  EXPECT_EQ(totals[Kind::kOurs], 0) << "differences of no known kind";
}

}  // namespace
}  // namespace zoruzi::testing
