// --get: a value, the keys of a section, or the sections, printed for a
// script to read.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "files/text.h"
#include "host/errors.h"
#include "keys/keys.h"

namespace zoruzi {

bool IsShellName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && c != '_' && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

namespace {

// A word the shell reads back as `text` whatever it holds: in single
// quotes, inside which nothing is special but the quote itself.
std::string ShellWord(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// A JSON string holding `text`, escaped by the JSON library the reports use.
// A byte that begins no UTF-8 character (a file in some other encoding) is
// first turned into the character of its value, so that every output is
// valid JSON and still tells the bytes apart (a Latin-1 file reads right).
std::string JsonString(std::string_view text) {
  std::string characters;
  characters.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = Utf8CharacterLength(text);
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(text[0]);
      characters += static_cast<char>(0xc0 | (byte >> 6));
      characters += static_cast<char>(0x80 | (byte & 0x3f));
      text.remove_prefix(1);
    } else {
      characters.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return nlohmann::json(characters).dump();
}

// Built front to back: GCC 12 takes a literal put before a string for an
// overlapping copy (-Wrestrict) under Debian's hardening flags.
std::string Quoted(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  quoted += name;
  quoted += '"';
  return quoted;
}

// The variables an `eval` of --format=sh output must never set, though
// their names are shell names: what the shell reads to find and run code or
// to split words, what it keeps for itself (some read-only, whose assignment
// would end the eval half done), and what the C library and the dynamic
// loader read in every program started after it (`set -a` exports them all).
// The manual page lists the same names; they are those of the shells of the
// Bourne family.
constexpr std::string_view kShellOwnNames[] = {
    "BASHOPTS", "CDPATH", "ENV", "EUID", "EXECIGNORE", "FPATH", "GLOBIGNORE", "HISTFILE",
    "HOME", "IFS", "LINENO", "MAIL", "MAILCHECK", "MAILPATH", "OLDPWD", "OPTARG", "OPTIND",
    "PATH", "PPID", "PROMPT_COMMAND", "PS1", "PS2", "PS3", "PS4", "PWD", "RANDOM", "SECONDS",
    "SHELL", "SHELLOPTS", "SRANDOM", "TMOUT", "UID",
    // The C library's, which it ignores itself in a set-id program as unsafe.
    "GCONV_PATH", "GETCONF_DIR", "GLIBC_TUNABLES", "HOSTALIASES", "LANG", "LANGUAGE",
    "LOCALDOMAIN", "LOCPATH", "NIS_PATH", "NLSPATH", "RES_OPTIONS", "RESOLV_HOST_CONF", "TMPDIR",
    "TZDIR",
};

// Whole families: bash's own (BASH_ENV, BASH_XTRACEFD...), the loaders'
// (LD_PRELOAD, LD_AUDIT, DYLD_INSERT_LIBRARIES...), the locale's and the
// allocator's.
constexpr std::string_view kShellOwnPrefixes[] = {"BASH_", "DYLD_", "LC_", "LD_", "MALLOC_"};

bool IsShellOwnName(std::string_view name) {
  for (const std::string_view own : kShellOwnNames) {
    if (name == own) return true;
  }
  for (const std::string_view prefix : kShellOwnPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// The shell variable that --format=sh sets for the key `name` (`prefix` and
// the name), or a failure naming the key.
std::string ShellName(std::string_view name, std::string_view prefix,
                      const std::string& file_name) {
  std::string variable = std::string(prefix) + std::string(name);
  if (!IsShellName(variable)) {
    throw RunTimeError{kIllegalFunctionCall, file_name,
                       "the key " + Quoted(name) +
                           " is no shell variable name, so --format=sh cannot give it"};
  }
  if (IsShellOwnName(variable)) {
    throw RunTimeError{kIllegalFunctionCall, file_name,
                       "the key " + Quoted(name) + " would set the shell variable " + variable +
                           ", which the shell or the programs it starts act on, so --format=sh "
                           "refuses it (--sh-prefix=PREFIX puts a prefix before every name)"};
  }
  return variable;
}

std::vector<std::string_view> SectionNames(const std::vector<SectionEntry>& sections) {
  std::vector<std::string_view> names;
  std::unordered_set<std::string> seen;
  for (const SectionEntry& section : sections) {
    if (section.Header < 0) continue;  // the unnamed section is not listed
    if (seen.insert(FoldedName(section.Name)).second) names.push_back(section.Name);
  }
  return names;
}

// Each key of the section's parts once, as first written, and its copy in
// force.
std::vector<std::pair<std::string_view, const KeyEntry*>> DistinctKeys(
    const std::vector<const SectionEntry*>& parts, const KeyRules& rules) {
  std::vector<std::vector<const KeyEntry*>> copies;
  std::unordered_map<std::string, std::size_t> index;
  for (const SectionEntry* part : parts) {
    for (const KeyEntry& entry : part->Keys) {
      const auto [at, added] = index.emplace(FoldedName(entry.Key), copies.size());
      if (added) copies.emplace_back();
      copies[at->second].push_back(&entry);
    }
  }
  std::vector<std::pair<std::string_view, const KeyEntry*>> keys;
  for (const std::vector<const KeyEntry*>& of_one : copies) {
    keys.emplace_back(of_one.front()->Key, TakenCopy(of_one, rules));
  }
  return keys;
}

std::string ListOfSections(const std::vector<SectionEntry>& sections, GetFormat format) {
  const std::vector<std::string_view> names = SectionNames(sections);
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    switch (format) {
      case GetFormat::kLines:
        out.append(names[i]).append("\n");
        break;
      case GetFormat::kShell:
        // One line of words, for `eval "set -- $(zoruzi --get ...)"`.
        if (i > 0) out += ' ';
        out += ShellWord(names[i]);
        break;
      case GetFormat::kJson:
        if (i > 0) out += ", ";
        out += JsonString(names[i]);
        break;
    }
  }
  if (format == GetFormat::kShell && !names.empty()) out += "\n";
  if (format == GetFormat::kJson) out = "[" + out + "]\n";
  return out;
}

std::string ListOfKeys(const KeyFile& file, const std::string& file_name,
                       const std::vector<const SectionEntry*>& parts, GetFormat format,
                       std::string_view shell_prefix) {
  std::string out;
  bool first = true;
  for (const auto& [name, entry] : DistinctKeys(parts, file.Rules)) {
    switch (format) {
      case GetFormat::kLines:
        out += std::string(name) + "\n";
        break;
      case GetFormat::kShell:
        out += ShellName(name, shell_prefix, file_name) + "=" +
               ShellWord(ValueText(file, *entry)) + "\n";
        break;
      case GetFormat::kJson:
        out += (first ? "" : ", ") + JsonString(name) + ": " +
               JsonString(ValueText(file, *entry));
        break;
    }
    first = false;
  }
  if (format == GetFormat::kJson) out = "{" + out + "}\n";
  return out;
}

std::string OneValue(const std::string& value, std::string_view key, const std::string& file_name,
                     GetFormat format, std::string_view shell_prefix) {
  switch (format) {
    case GetFormat::kShell:
      return ShellName(key, shell_prefix, file_name) + "=" + ShellWord(value) + "\n";
    case GetFormat::kJson:
      return JsonString(value) + "\n";
    case GetFormat::kLines:
      break;
  }
  return value + "\n";
}

// Every copy's value: a line each, or one JSON array.
std::string AllValues(const KeyFile& file, const std::vector<const KeyEntry*>& copies,
                      std::string_view key, const std::string& file_name, GetFormat format,
                      std::string_view shell_prefix) {
  std::string out;
  for (const KeyEntry* copy : copies) {
    const std::string value = ValueText(file, *copy);
    if (format == GetFormat::kJson) {
      out += (out.empty() ? "" : ", ") + JsonString(value);
    } else {
      out += OneValue(value, key, file_name, format, shell_prefix);
    }
  }
  if (format == GetFormat::kJson) out = "[" + out + "]\n";
  return out;
}

// The note on copies that differ, when only one of them is printed; empty
// when they agree.
std::string DifferingCopies(const KeyFile& file, const std::vector<const KeyEntry*>& copies,
                            const KeyEntry& printed, std::string_view section,
                            std::string_view key, const std::string& file_name) {
  bool differ = false;
  std::string lines;
  for (const KeyEntry* copy : copies) {
    differ = differ || copy->Bare != printed.Bare ||
             ValueText(file, *copy) != ValueText(file, printed);
    lines += (lines.empty() ? "" : ", ") + std::to_string(copy->Line + 1);
  }
  if (!differ) return std::string();
  return file_name + ": the key " + Quoted(key) + " has " + std::to_string(copies.size()) +
         " copies in section " + Quoted(section) + " that differ (lines " + lines +
         "); printed line " + std::to_string(printed.Line + 1) + "'s (--all prints every one)";
}

const KeyEntry* Chosen(const std::vector<const KeyEntry*>& copies, CopyChoice choice,
                       const KeyRules& rules) {
  switch (choice) {
    case CopyChoice::kFirst:
      return copies.front();
    case CopyChoice::kLast:
      return copies.back();
    case CopyChoice::kTaken:
    case CopyChoice::kAll:
      break;
  }
  return TakenCopy(copies, rules);
}

}  // namespace

std::string ValueText(const KeyFile& file, const KeyEntry& entry) {
  if (entry.Bare) return std::string();
  KeyLineParts parts;
  ReadKeyLine(file.Lines[static_cast<std::size_t>(entry.Line)].Text(), file.Rules, parts);
  std::string value(ValueAsRead(parts.Value, file.Rules));
  bool continued = false;
  for (int i = entry.Line + 1; i < entry.End; ++i) {
    const std::string_view text = file.Lines[static_cast<std::size_t>(i)].Text();
    if (IsComment(text, file.Rules)) continue;
    // A line that goes on with the value is read as the value's first line
    // is: its inline comment is none of it (configparser reads every line so).
    value += '\n';
    value += ValueAsRead(text, file.Rules);
    continued = true;
  }
  // The blank lines that end a value over several lines are none of it. A
  // value of one line is as ValueAsRead gives it: the blanks inside a pair
  // of quotes the reading removes stay, as the profile functions keep them.
  while (continued && !value.empty() &&
         (value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) {
    value.pop_back();
  }
  return value;
}

bool HoldsValue(const KeyFile& file, const KeyEntry& entry, KeyValue value) {
  if (entry.Bare || !value) return entry.Bare && !value;
  return ValueText(file, entry) == ValueAsRead(*value, file.Rules);
}

const SectionEntry* SectionHolding(const KeyFile& file, const std::vector<SectionEntry>& sections,
                                   std::string_view name) {
  const auto holds = [&file](const SectionEntry& section, std::string_view key, KeyValue value) {
    for (const KeyEntry& entry : section.Keys) {
      if (SameName(entry.Key, key) && HoldsValue(file, entry, value)) return true;
    }
    return false;
  };
  for (const SectionEntry& section : sections) {
    if (!SameName(section.Name, name)) continue;
    bool all = true;
    for (const HeldKey& held : file.Rules.SectionHas) {
      all = all && holds(section, held.Key, held.Value ? KeyValue(*held.Value) : KeyValue());
    }
    if (all) return &section;
  }
  return nullptr;
}

GetAnswer GetKeys(const KeyFile& file, const std::string& file_name,
                  std::optional<std::string_view> section, std::optional<std::string_view> key,
                  GetFormat format, CopyChoice choice, std::string_view shell_prefix) {
  const std::vector<SectionEntry> sections = ReadSections(file.Lines, file.Rules, section);
  if (!section) return {ListOfSections(sections, format), std::string()};
  const std::vector<const SectionEntry*> parts = SectionsNamed(sections, *section, file.Rules);
  // The unnamed section is there when it holds a line.
  if (parts.empty() || (parts.front()->Header < 0 && parts.front()->End == 0 && parts.size() == 1)) {
    throw UnmetRequirement{file_name, 0, "no section " + Quoted(*section)};
  }
  if (!key) return {ListOfKeys(file, file_name, parts, format, shell_prefix), std::string()};
  const std::vector<const KeyEntry*> copies = CopiesOf(parts, *key);
  if (copies.empty()) {
    throw UnmetRequirement{file_name, 0,
                           "no key " + Quoted(*key) + " in section " + Quoted(*section)};
  }
  if (choice == CopyChoice::kAll) {
    return {AllValues(file, copies, *key, file_name, format, shell_prefix), std::string()};
  }
  const KeyEntry& printed = *Chosen(copies, choice, file.Rules);
  return {OneValue(ValueText(file, printed), *key, file_name, format, shell_prefix),
          DifferingCopies(file, copies, printed, *section, *key, file_name)};
}

}  // namespace zoruzi
