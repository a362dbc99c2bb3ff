// --get: a value, the keys of a section, or the sections, printed for a
// script to read.
#include <cstdint>
#include <string>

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

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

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
  for (const SectionEntry& section : sections) {
    if (section.Header < 0) continue;  // the unnamed section is not listed
    bool seen = false;
    for (const std::string_view known : names) seen = seen || SameName(known, section.Name);
    if (!seen) names.push_back(section.Name);
  }
  return names;
}

std::vector<const KeyEntry*> DistinctKeys(const SectionEntry& section) {
  std::vector<const KeyEntry*> keys;
  for (const KeyEntry& entry : section.Keys) {
    bool seen = false;
    for (const KeyEntry* known : keys) seen = seen || SameName(known->Key, entry.Key);
    if (!seen) keys.push_back(&entry);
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
                       const SectionEntry& section, GetFormat format,
                       std::string_view shell_prefix) {
  std::string out;
  bool first = true;
  for (const KeyEntry* entry : DistinctKeys(section)) {
    switch (format) {
      case GetFormat::kLines:
        out += std::string(entry->Key) + "\n";
        break;
      case GetFormat::kShell:
        out += ShellName(entry->Key, shell_prefix, file_name) + "=" +
               ShellWord(ValueOf(file, *entry)) + "\n";
        break;
      case GetFormat::kJson:
        out += (first ? "" : ", ") + JsonString(entry->Key) + ": " +
               JsonString(ValueOf(file, *entry));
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

}  // namespace

std::string ValueOf(const KeyFile& file, const KeyEntry& entry) {
  KeyLineParts parts;
  ReadKeyLine(file.Lines[static_cast<std::size_t>(entry.Line)].Text, parts);
  std::string value(parts.Value);
  for (int i = entry.Line + 1; i < entry.End; ++i) {
    const std::string_view text = file.Lines[static_cast<std::size_t>(i)].Text;
    if (IsComment(text)) continue;
    value += '\n';
    value += TrimBlanks(text);
  }
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) {
    value.pop_back();
  }
  return value;
}

std::string GetKeys(const KeyFile& file, const std::string& file_name,
                    std::optional<std::string_view> section, std::optional<std::string_view> key,
                    GetFormat format, std::string_view shell_prefix) {
  const std::vector<SectionEntry> sections = ReadSections(file.Lines);
  if (!section) return ListOfSections(sections, format);
  const SectionEntry* found = FirstSection(sections, *section);
  // The unnamed section is there when it holds a line.
  if (found == nullptr || (found->Header < 0 && found->End == 0)) {
    throw UnmetRequirement{file_name, 0, "no section " + Quoted(*section)};
  }
  if (!key) return ListOfKeys(file, file_name, *found, format, shell_prefix);
  const KeyEntry* entry = FirstKey(*found, *key);
  if (entry == nullptr) {
    throw UnmetRequirement{file_name, 0,
                           "no key " + Quoted(*key) + " in section " + Quoted(*section)};
  }
  return OneValue(ValueOf(file, *entry), *key, file_name, format, shell_prefix);
}

}  // namespace zoruzi
