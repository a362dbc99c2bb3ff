// libFuzzer target over the core in memory: loading, the directives and the
// writer, with no file system. The input is three parts separated by
// "\xff\xff\xff": the INI text, the pattern text, and the environment (one
// string per line).
//
// Each input is run eight ways, so that every encoding is fuzzed from the
// same corpus: as it is; the INI text behind a UTF-8 mark; the INI bytes
// behind a UTF-16 mark of either order, taken as code units (often not valid
// UTF-16); both texts widened to valid UTF-16 of either order, a byte to a
// unit; and as Linux files holding a Ctrl-Z and a NUL (the carriage returns
// dropped, a Ctrl-Z line after the first line and a NUL in the last), the
// INI text alone and both texts.
//
// What must always hold, besides no crash and no sanitizer report:
//   - loading fails only with 5 or 14; the directives fail only with 5, for
//     a pattern line put into a DOS INI text that holds a NUL or a Ctrl-Z
//     (or into any INI text, a carriage return); writing fails only for a
//     UTF-16 INI file, with 5 (a line that is not UTF-8);
//   - the text written begins with the INI file's mark and, decoded, is
//     valid and is lines each ended by CR LF, with no bare carriage return,
//     NUL or Ctrl-Z in it; for an INI text read with LF line ends (line
//     feeds and no carriage return), lines each ended by LF, with no
//     carriage return at all;
//   - loading the INI text from its bytes in place (the mapped file) gives
//     the lines and the encoding that reading it gives, and the bytes the
//     lines were read as give the file again: all of it when read by LF,
//     where a Ctrl-Z ends nothing, else up to the Ctrl-Z that ends it;
//   - a verb keeps every byte it does not edit: the bytes from a Ctrl-Z that
//     ends its text on are written last;
//   - writing is a fixed point: the written text, loaded with no directives
//     and written again, keeps its encoding and mark and gives the same
//     text, but for the one-space separator lines, which loading trims to
//     empty lines (and for spaces beside a line feed that a pattern line
//     carried into an LF text, which reads back as two lines); from then on
//     nothing changes at all, byte for byte;
//   - the unified diff of the INI bytes against the written bytes, applied
//     to the INI bytes, gives the written bytes exactly, and is empty
//     exactly when the two are equal;
//   - the engine's index changes nothing: run searching slot by slot in a
//     table of one block, and with the index in blocks of two entries, the
//     engine leaves the same lines.
// One text is let off the fixed point: a file without a mark whose written
// text begins with FF FE or FE FF (its first line was, say, "  \xff\xfe");
// read again, those bytes are a UTF-16 mark.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/diff.h"
#include "files/encoding.h"
#include "files/line_reader.h"
#include "keys/key_table.h"
#include "keys/keys.h"
#include "keys/verb_line.h"
#include "tests/support/apply_diff.h"
#include "tests/support/in_memory.h"

namespace {

using zoruzi::LimitExceeded;
using zoruzi::RunState;
using zoruzi::RunTimeError;
using zoruzi::TextEncoding;

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::vector<std::string_view> SplitParts(std::string_view data) {
  std::vector<std::string_view> parts;
  for (int i = 0; i < 2; ++i) {
    const std::size_t at = data.find("\xff\xff\xff");
    if (at == std::string_view::npos) break;
    parts.push_back(data.substr(0, at));
    data.remove_prefix(at + 3);
  }
  parts.push_back(data);
  while (parts.size() < 3) parts.emplace_back();
  return parts;
}

std::vector<std::string> EnvironmentOf(std::string_view text) {
  std::vector<std::string> env;
  std::string current;
  for (const char c : text) {
    if (c == '\n' || c == '\0') {
      env.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) env.push_back(current);
  return env;
}

// Loads `text` with no directives (and room for all its lines) and writes
// it again; sets `encoding` to the encoding loading found.
std::string Rewrite(const std::string& text, TextEncoding& encoding) {
  RunState s;
  // Directives may have added lines past the limit of a file that is read.
  s.IniLimit = static_cast<int>(text.size() / 2) + 1200;
  zoruzi::testing::LoadTexts(s, text, "");
  encoding = s.IniEncoding;
  zoruzi::ApplyDirectives(s);
  return zoruzi::testing::WrittenText(s);
}

struct Decoded {
  TextEncoding encoding = TextEncoding::kBytes;
  std::string text;
  bool flawed = false;
};

Decoded Decode(const std::string& bytes) {
  Decoded out;
  zoruzi::TextDecoder decoder([&out](std::string_view text) { out.text.append(text); },
                              [&out](const std::string&) { out.flawed = true; });
  decoder.Feed(bytes);
  decoder.Finish();
  out.encoding = decoder.Encoding();
  return out;
}

// `bytes` as UTF-16 of the given order, a byte to a unit, mark first.
std::string Widened(std::string_view bytes, bool big_endian) {
  std::string out = big_endian ? "\xfe\xff" : "\xff\xfe";
  for (const char c : bytes) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

std::string WithSeparatorsEmptied(const std::string& text, std::string_view line_end) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(line_end, start);
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (line != " ") out.append(line);
    out.append(line_end);
    start = end + line_end.size();
  }
  return out;
}

// The index answers what the slot-by-slot search finds: the same texts run
// with the index off and IniLines in one block, and with the index on and
// IniLines in blocks of two entries, leave the same entries as `done`.
void RequireSameAsSlotBySlot(const RunState& done, std::string_view ini, std::string_view pattern,
                             std::string_view environment) {
  for (const bool indexed : {false, true}) {
    RunState s;
    s.IniIndex.Enabled = indexed;
    // One block holds the lines of any input of the fuzzer's 8,192 bytes at
    // most; a block is given all its room at once, so it is no larger.
    s.IniLines.SetBlockCapacity(indexed ? 2 : std::size_t{1} << 14);
    zoruzi::testing::LoadTexts(s, ini, pattern, EnvironmentOf(environment));
    zoruzi::ApplyDirectives(s);
    Require(s.IniCount == done.IniCount, "as many lines with and without the index");
    Require(s.SectionReplaced == done.SectionReplaced, "the same SectionReplaced");
    for (int i = 1; i <= s.IniCount; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      Require(s.IniLines[slot].Text() == done.IniLines[slot].Text(),
              "the same lines with and without the index");
      Require(s.IniLines[slot].Bytes() == done.IniLines[slot].Bytes(),
              "the same bytes as read with and without the index");
    }
  }
}

// Loads `ini` as a verb does; false when loading refuses it.
bool LoadForVerbs(RunState& s, std::string_view ini) {
  s.KeyVerb = true;
  try {
    zoruzi::testing::LoadTexts(s, ini, "");
  } catch (const LimitExceeded&) {
    return false;
  } catch (const RunTimeError&) {
    return false;
  }
  return true;
}

// The key-level verbs over the real reader and writer, in the reading the
// file's line ends choose: a --set whose names and value the command line
// takes is refused (copies that differ, a line it would join to a value) or
// reads back (by --get) as the value as readers read it, and a second
// identical --set changes no byte. `words` gives the
// names: its first three lines, or fixed ones.
void RunVerbs(std::string_view ini, std::string_view words) {
  std::vector<std::string> args = {"--set", "a.ini", "S", "key", " v a l "};
  for (std::size_t i = 2; i < args.size() && !words.empty(); ++i) {
    const std::size_t end = std::min(words.find('\n'), words.size());
    args[i] = std::string(words.substr(0, end));
    words.remove_prefix(std::min(end + 1, words.size()));
  }
  RunState s;
  zoruzi::VerbRequest request;
  if (!zoruzi::ReadVerb(s, args, request).empty()) return;
  try {
    zoruzi::CheckVerbTexts(s, request);
  } catch (const RunTimeError&) {
    return;
  }
  if (!LoadForVerbs(s, ini)) return;
  const zoruzi::KeyRules rules = zoruzi::RulesOf(s.IniLineEnds == zoruzi::LineEnds::kLineFeed
                                                     ? zoruzi::Reading::kLinux
                                                     : zoruzi::Reading::kProfile);
  const auto set = [&request, &rules](RunState& state) {
    zoruzi::KeyFile file = zoruzi::TakeKeyFile(state);
    file.Rules = rules;
    zoruzi::SetKey(file, "a.ini", *request.Section, request.Key, request.Wanted());
    zoruzi::PutKeyFile(state, std::move(file));
    return zoruzi::testing::WrittenText(state);
  };
  std::string written;
  try {
    written = set(s);
  } catch (const RunTimeError& error) {
    Require(error.Number == 14 || (zoruzi::IsUtf16(s.IniEncoding) && error.Number == 5),
            "--set fails only for a line too long, or a UTF-16 file given other bytes");
    return;
  } catch (const zoruzi::UnmetRequirement&) {
    return;  // refused, as the rules say (copies that differ): nothing is written
  }
  if (s.IniEncoding == TextEncoding::kBytes &&
      (written.starts_with("\xff\xfe") || written.starts_with("\xfe\xff") ||
       written.starts_with("\xef\xbb\xbf"))) {
    // A key put first in a file without a mark, its name beginning with a
    // mark's bytes: read again, they are a mark (as for a pattern run).
    return;
  }
  RunState again;
  if (!LoadForVerbs(again, written)) return;  // over the limit, or a line too long
  zoruzi::KeyFile read = zoruzi::KeyFileOf(again);
  read.Rules = rules;
  std::string got;
  try {
    got = zoruzi::GetKeys(read, "a.ini", *request.Section, request.Key, zoruzi::GetFormat::kLines)
              .Printed;
  } catch (const zoruzi::UnmetRequirement&) {
    got = "(not found)";
  }
  Require(got == std::string(zoruzi::ValueAsRead(request.Value, rules)) + "\n",
          "--get reads what --set wrote");
  Require(again.IniTail == s.IniTail, "the bytes from the Ctrl-Z on are read back as written");
  if (!zoruzi::IsUtf16(s.IniEncoding)) {
    Require(std::string_view(written).ends_with(s.IniTail),
            "the bytes from the Ctrl-Z on are written last");
  }
  Require(set(again) == written, "a second identical --set changes nothing");
}

void RunOne(std::string_view ini, std::string_view pattern, std::string_view environment) {
  RunState s;
  try {
    zoruzi::testing::LoadTexts(s, ini, pattern, EnvironmentOf(environment));
  } catch (const LimitExceeded&) {
    Require(s.LimitError == 1 || s.LimitError == 2, "limit report names a file");
    return;
  } catch (const RunTimeError& error) {
    Require(error.Number == 5 || error.Number == 14, "loading fails only with 5 or 14");
    return;
  }
  // Read through the cutter, not in one pass, the pattern gives the same
  // lines.
  {
    RunState cut;
    cut.FastLoading = false;
    try {
      zoruzi::testing::LoadTexts(cut, ini, pattern, EnvironmentOf(environment));
    } catch (...) {
      Require(false, "a pattern that loads in one pass loads through the cutter");
    }
    Require(cut.PatternCount == s.PatternCount && cut.PatternLines == s.PatternLines,
            "the one pass and the cutter give the same pattern lines");
  }
  // The mapped INI file is loaded from its bytes in place: the same lines.
  {
    RunState in_place;
    zoruzi::CreateTables(in_place);
    in_place.IniLineEnds = s.IniLineEnds;
    const std::string bytes(ini);
    zoruzi::LoadIniBytes(in_place, bytes);
    Require(in_place.IniEncoding == s.IniEncoding, "bytes in place give the same encoding");
    Require(in_place.IniCount == s.IniCount, "bytes in place give as many lines");
    Require(in_place.IniCrLfLines == s.IniCrLfLines && in_place.IniLfLines == s.IniLfLines &&
                in_place.WriteKeptBytes == s.WriteKeptBytes,
            "bytes in place give the same line ends");
    for (int i = 1; i <= s.IniCount; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      Require(in_place.IniLines[slot].Text() == s.IniLines[slot].Text(),
              "bytes in place give the same lines");
      Require(in_place.IniLines[slot].Bytes() == s.IniLines[slot].Bytes(),
              "bytes in place give the same bytes as read");
    }
    // Each line keeps the bytes it was read as: written back through them,
    // the table gives the file again (all of it, when no Ctrl-Z ends it: a
    // text read by LF has none that does).
    if (s.IniLineEnds == zoruzi::LineEnds::kLineFeed ||
        ini.find('\x1a') == std::string_view::npos) {
      in_place.WriteKeptBytes = true;
      const bool keeps = std::exchange(s.WriteKeptBytes, true);
      Require(zoruzi::testing::WrittenText(in_place) == ini, "kept bytes in place give the file");
      Require(zoruzi::testing::WrittenText(s) == ini, "kept bytes read in chunks give the file");
      s.WriteKeptBytes = keeps;
    }
  }
  try {
    zoruzi::ApplyDirectives(s);
  } catch (const RunTimeError& error) {
    Require(error.Number == 5 && error.Line > 0 && error.Line < s.PatternCount,
            "the directives fail only with 5, naming a pattern line");
    const std::string& line = s.PatternLines[static_cast<std::size_t>(error.Line)];
    const bool dos = s.IniLineEnds == zoruzi::LineEnds::kCarriageReturn;
    Require(line.find('\r') != std::string::npos ||
                (dos && line.find_first_of(std::string("\0\x1a", 2)) != std::string::npos),
            "only a line that would break the INI text fails the directives");
    return;
  }
  Require(s.IniLines[static_cast<std::size_t>(s.IniCount)] == "EOF", "sentinel in slot IniCount");
  RequireSameAsSlotBySlot(s, ini, pattern, environment);
  std::string written;
  try {
    written = zoruzi::testing::WrittenText(s);
  } catch (const RunTimeError& error) {
    Require(zoruzi::IsUtf16(s.IniEncoding) && error.Number == 5,
            "writing fails only for a UTF-16 file, with 5");
    return;
  }

  const std::string diff = zoruzi::UnifiedDiff(ini, written, "a.ini");
  Require(diff.empty() == (ini == written), "the diff is empty exactly when nothing changes");
  Require(zoruzi::testing::ApplyUnifiedDiff(ini, diff) == written,
          "the diff turns the former text into the new one");

  Require(std::string_view(written).starts_with(zoruzi::MarkOf(s.IniEncoding)),
          "the INI file's mark is written first");
  if (s.IniEncoding == TextEncoding::kBytes &&
      (written.starts_with("\xff\xfe") || written.starts_with("\xfe\xff") ||
       written.starts_with("\xef\xbb\xbf"))) {
    // Read again, these bytes are a mark (see above): UTF-16, or UTF-8
    // behind which line 1 is trimmed once more.
    return;
  }
  const Decoded text = Decode(written);
  Require(!text.flawed, "the text written is valid in its encoding");
  const std::string& lines = text.text;
  if (s.WriteKeptBytes) {
    // Read by LF: the lines keep their bytes, NULs and a last line without
    // its end among them; a carriage return is only ever part of a CR LF.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == '\r') {
        Require(i + 1 < lines.size() && lines[i + 1] == '\n', "no bare carriage return");
      }
    }
    return;
  }
  const bool lf = s.IniLineEnds == zoruzi::LineEnds::kLineFeed;
  const std::string_view line_end = lf ? "\n" : "\r\n";
  Require(lines.empty() || lines.ends_with(line_end), "last line ends in its line end");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Require(lines[i] != '\0' && lines[i] != '\x1a', "no NUL or Ctrl-Z written");
    if (lines[i] == '\r') {
      Require(!lf, "no carriage return in an LF text");
      Require(i + 1 < lines.size() && lines[i + 1] == '\n', "no bare carriage return");
    }
  }

  bool line_feed_inside = false;
  for (int i = 1; i < s.PatternCount; ++i) {
    if (s.PatternLines[static_cast<std::size_t>(i)].find('\n') != std::string::npos) {
      line_feed_inside = true;
    }
  }
  TextEncoding encoding_again = TextEncoding::kBytes;
  const std::string again = Rewrite(written, encoding_again);
  Require(encoding_again == text.encoding, "rewriting reads the encoding written");
  Require(std::string_view(again).starts_with(zoruzi::MarkOf(text.encoding)),
          "rewriting keeps the mark");
  if (zoruzi::LineEndsOfWholeText(lines) == zoruzi::LineEnds::kLineFeed) {
    // A line feed inside a DOS line, once every line ends in CR LF, makes a
    // file read by LF: its lines then keep their bytes.
    Require(again == written, "rewriting a text read by LF changes nothing");
  } else if (!(lf && line_feed_inside)) {
    Require(Decode(again).text == WithSeparatorsEmptied(lines, line_end),
            "rewriting changes only separator lines");
  }
  TextEncoding encoding_third = TextEncoding::kBytes;
  Require(Rewrite(again, encoding_third) == again, "rewriting is a fixed point");
}

// `text` as a Linux file holding a Ctrl-Z and a NUL: its carriage returns
// dropped, a line holding a Ctrl-Z after its first line, and a NUL at the
// end of its last line, which ends in a line feed.
std::string LinuxTextWithCtrlZAndNul(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r') out += c;
  }
  if (!out.ends_with('\n')) out += '\n';
  out.insert(out.size() - 1, 1, '\0');
  out.insert(out.find('\n') + 1, "\x1a\n");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts =
      SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view ini = parts[0];
  const std::string_view pattern = parts[1];
  RunOne(ini, pattern, parts[2]);
  RunOne("\xef\xbb\xbf" + std::string(ini), pattern, parts[2]);
  RunOne("\xff\xfe" + std::string(ini), pattern, parts[2]);
  RunOne("\xfe\xff" + std::string(ini), pattern, parts[2]);
  RunOne(Widened(ini, false), Widened(pattern, false), parts[2]);
  RunOne(Widened(ini, true), Widened(pattern, true), parts[2]);
  const std::string linux_ini = LinuxTextWithCtrlZAndNul(ini);
  RunOne(linux_ini, pattern, parts[2]);
  RunOne(linux_ini, LinuxTextWithCtrlZAndNul(pattern), parts[2]);
  RunVerbs(ini, pattern);
  RunVerbs("\xff\xfe" + std::string(ini), pattern);
  RunVerbs(linux_ini, pattern);
  return 0;
}
