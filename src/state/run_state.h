// The program-wide state of one run: the line tables, their counters, the
// names from the command line and the directive engine's shared indexes.
//
// One RunState is made per run and handed by reference to every routine, so
// many runs can share one process (the tests do). The routines read and change
// its fields directly, as the line tables have no access operations of their
// own. Slots are numbered from 1; slot 0 of every table stays unused.
#ifndef ZORUZI_STATE_RUN_STATE_H_
#define ZORUZI_STATE_RUN_STATE_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "state/line_index.h"
#include "state/line_table.h"
#include "state/outcomes.h"
#include "state/text_digests.h"
#include "state/text_store.h"

namespace zoruzi {

// The text that replaces a deleted INI line: a carriage return and asterisks,
// one byte longer than a line may be. No text of the INI file holds a
// carriage return (each one ends a line as the file is read, or is part of a
// line end), and no pattern line is that long, so no loaded line, statement,
// section line or key can equal it, whatever bytes a file read by LF keeps
// (NULs too): a deleted entry is never found again, and a line of the INI
// file that happens to begin with asterisks is kept. It is not empty and
// begins with neither "[" nor "EOF", so it never ends a scan.
inline constexpr auto kDeletedMarkBytes = [] {
  std::array<char, kMaxTextLength + 1> bytes{};
  bytes[0] = '\r';
  for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i] = '*';
  return bytes;
}();
inline constexpr std::string_view kDeletedMark{kDeletedMarkBytes.data(), kDeletedMarkBytes.size()};

inline constexpr std::string_view kEofSentinel = "EOF";

// What ends the lines of a text file, chosen for each file from its text
// before it is cut (see LineEndScan).
enum class LineEnds {
  // The DOS rules: a carriage return ends a line (with a line feed right
  // after it), a lone line feed is part of the line; written as CR LF.
  kCarriageReturn,
  // A file read by LF: one holding a line feed not after a carriage
  // return, and no carriage return but right before a line feed. A line
  // feed ends a line, with the carriage return before it if there is one.
  kLineFeed,
};

// How a file's bytes hold its text, as its first bytes (its mark) tell. The
// lines of a UTF-16 file are held as UTF-8; every other file's lines are its
// bytes, the mark left out.
enum class TextEncoding {
  kBytes,     // no mark
  kUtf8Mark,  // EF BB BF, then the bytes of the text
  kUtf16Le,   // FF FE, then UTF-16 with the low byte first
  kUtf16Be,   // FE FF, then UTF-16 with the high byte first
};

// One entry of IniLines: the text the directives compare, and for a line of
// the INI file the bytes it was read as. Assigning a text (a line that the
// run puts in, or DeletedMark) makes an entry that was not read; the entry
// reads as its text wherever a text is wanted, so the directive engine deals
// in texts alone.
//
// Text: the line trimmed of spaces, as loading stores it; or the text put in.
// Bytes: the bytes the line was read as, its own line end included (none for
// a last line that the end of the file ended), in the text the lines are cut
// from: a plain or UTF-8 file's bytes, the mark left out; a UTF-16 file's
// text as UTF-8. Empty for an entry that was not read: every line read has at
// least one byte.
//
// An entry takes 16 bytes, a table of a million lines 16 MB: a read line's
// text is held as a place within its bytes, as loading makes nearly every
// one. The rare line whose text lies elsewhere (one that held a NUL) or whose
// numbers are too large is held through a pair of views kept in a TextStore,
// which must then outlive the entry.
class IniLineEntry {
 public:
  IniLineEntry() = default;
  // A text put in. Throws std::length_error for a text of 4 GiB or more.
  IniLineEntry(std::string_view text)
      : data_(text.data()), size_(Narrow<std::uint32_t>(text.size())), text_size_(kPutIn) {}
  // A line read as `bytes` (not empty) whose text is `text`; `store` keeps
  // the pair when the text is not a small slice of the bytes.
  IniLineEntry(std::string_view text, std::string_view bytes, TextStore& store) {
    // An empty text is a slice of any bytes, wherever its view points.
    const bool within = text.empty() || (text.data() >= bytes.data() &&
                                         text.data() + text.size() <= bytes.data() + bytes.size());
    const std::size_t at =
        text.empty() ? 0 : static_cast<std::size_t>(text.data() - bytes.data());
    if (within && !bytes.empty() && at <= kLargestNumber && text.size() <= kLargestNumber &&
        bytes.size() <= UINT32_MAX) {
      data_ = bytes.data();
      size_ = static_cast<std::uint32_t>(bytes.size());
      text_at_ = static_cast<std::uint16_t>(at);
      text_size_ = static_cast<std::uint16_t>(text.size());
    } else {
      data_ = reinterpret_cast<const char*>(store.KeepPair(text, bytes));
      text_size_ = kHeldPair;
    }
  }
  IniLineEntry& operator=(std::string_view text) { return *this = IniLineEntry(text); }

  std::string_view Text() const {
    if (text_size_ == kPutIn) return {data_, size_};
    if (text_size_ == kHeldPair) return Pair()[0];
    return {data_ + text_at_, text_size_};
  }
  std::string_view Bytes() const {
    if (text_size_ == kPutIn) return {};
    if (text_size_ == kHeldPair) return Pair()[1];
    return {data_, size_};
  }

  operator std::string_view() const { return Text(); }  // compared as its text
  bool empty() const { return Text().empty(); }
  bool WasRead() const { return !Bytes().empty(); }
  friend bool operator==(const IniLineEntry& entry, std::string_view text) {
    return entry.Text() == text;
  }

 private:
  // The tags that text_size_ takes for an entry not held as a slice.
  static constexpr std::uint16_t kPutIn = 0xFFFF;
  static constexpr std::uint16_t kHeldPair = 0xFFFE;
  static constexpr std::size_t kLargestNumber = 0xFFFD;

  template <typename To>
  static To Narrow(std::size_t size) {
    if (size > std::numeric_limits<To>::max()) throw std::length_error("text too long");
    return static_cast<To>(size);
  }
  const std::string_view* Pair() const { return reinterpret_cast<const std::string_view*>(data_); }

  // The bytes (a read line), the text (put in), or the pair kept in a store.
  const char* data_ = nullptr;
  std::uint32_t size_ = 0;       // of the bytes, or of the text put in
  std::uint16_t text_at_ = 0;    // the text's place in the bytes
  std::uint16_t text_size_ = kPutIn;  // its size, or one of the tags
};
static_assert(sizeof(IniLineEntry) == 16);

// How --get prints what it finds (--format=lines, sh or json).
enum class GetFormat { kLines, kShell, kJson };

// How many environment strings the DOS rule for a reference looks at (the
// first ones, in the environment's order), whatever the pattern's limit.
inline constexpr int kEnvSnapshotStrings = 100;

struct RunState {
  // Names from the command line. IniFileName and PatternFileName are raised
  // to capitals, as the reports show them; the paths are as typed, and are
  // what the files are opened under.
  std::string IniFileName = " ";
  std::string PatternFileName = " ";
  std::string CommandTail = " ";
  std::string IniFilePath = " ";
  std::string PatternFilePath = " ";
  int SplitPosition = 0;

  // The options that came before the two names.
  bool DryRun = false;          // -n: do everything but write the INI file
  bool ShowDiff = false;        // --diff: print the change after the report
  std::string BackupSuffix;     // -b: keep the former bytes as NAME+suffix
  int LockTimeoutSeconds = 60;  // how long to wait for another run's lock
  bool Strict = false;          // --strict: a step that does not hold fails the run
  bool Verbose = false;         // -v: what each step did, on standard error
  bool Json = false;            // --json: one JSON object instead of the report
  bool Quiet = false;           // -q: no report on standard output
  GetFormat Format = GetFormat::kLines;  // --format, for --get
  std::string ShellPrefix;               // --sh-prefix, before each --format=sh name
  // A run of a key-level verb (--set, --del, --get, --merge): it has no
  // pattern file, and no console report (its console carries what --get
  // prints; a failure is said on standard error only).
  bool KeyVerb = false;
  // The reading a verb read the file by ("profile" or "linux"), and why it
  // was chosen, for --json and -v; empty for a pattern run.
  std::string KeyReading;
  std::string KeyReadingWhy;

  // How the INI file's lines end, as read; the new text is written so too.
  LineEnds IniLineEnds = LineEnds::kCarriageReturn;
  // How many lines of an INI file read by LF ended in CR LF, and in LF
  // alone, as loading counted them; the lines a run adds take the end most
  // of them have (see AddedLineEnd).
  int IniCrLfLines = 0;
  int IniLfLines = 0;
  // How the lines that were read are written back: false, as their text
  // with the DOS line end (the DOS rules); true, as the bytes they were
  // read as (see IniLineEntry): set by loading for a file read by LF.
  bool WriteKeptBytes = false;

  // The INI file's bytes as it is mapped, for as long as it stays open;
  // empty when it was read in chunks. The check for an unchanged file
  // compares the new text with them.
  std::string_view IniMapped;

  // Loading takes its one-pass way for a common file (see LoadIniBytes);
  // off, every file takes the general way, and the tests compare the two.
  bool FastLoading = true;
  // A key-level verb's file keeps every byte it does not edit: the bytes
  // from the Ctrl-Z that ends a DOS file (or begins the last line of a file
  // read by LF) to its end, written back after the last line as they were
  // read. Empty in a pattern run, where the DOS rules drop them.
  std::string IniTail;

  // The line buffer: the line just read, edited by ExpandEnvReference.
  std::string CurrentLine = " ";

  int SectionReplaced = 0;  // 1 once an [AddSection] has replaced a section
  // The headers that [DeleteSection] directives of the run deleted, as their
  // section lines name them (equal byte for byte, as the lookup compares):
  // an [AddSection] of one of them replaces it.
  std::unordered_set<std::string_view> DeletedHeaders;
  int LimitError = 0;       // 1: the INI file, 2: the pattern file was too long
  // The line limits: the DOS defaults, which loading raises for a file read
  // by LF unless the option was given (see kLfFileLineLimit).
  int IniLimit = 1200;      // --max-ini-lines
  bool IniLimitGiven = false;  // --max-ini-lines was given
  int PatternLimit = 100;   // --max-pattern-lines
  bool PatternLimitGiven = false;  // --max-pattern-lines was given
  int IniCount = 0;      // slot of IniLines holding the sentinel
  int PatternCount = 0;  // slot of PatternLines holding the sentinel
  int RecordsRead = 0;   // lines read from the INI file
  // The INI file's encoding, as loading found it; the new text is written in
  // it, mark first.
  TextEncoding IniEncoding = TextEncoding::kBytes;
  std::string_view DeletedMark = kDeletedMark;
  std::string_view EofSentinel = kEofSentinel;

  // The line tables. They have room for slots 0 to their limit and grow when
  // the directive engine adds lines past the last slot. Inserting moves the
  // later entries in place, so no scratch table is kept; IniLines keeps its
  // slots in blocks (see LineTable), so that an insertion near the start of a
  // large file does not move every later entry.
  //
  // An IniLines entry views texts that stay put for the whole run: a loaded
  // line in the mapped INI file or in IniTexts, a pattern line (PatternLines
  // does not change once loaded), or one of the constant texts (DeletedMark,
  // EofSentinel, the separator line). Moving or copying an entry never
  // copies its text.
  LineTable<IniLineEntry> IniLines;
  TextStore IniTexts;
  std::vector<std::string> PatternLines;
  // The environment strings, in the environment's order: slots 1 to the
  // last string, and empty slots up to kEnvSnapshotStrings when there are
  // fewer.
  std::vector<std::string> EnvSnapshot;
  // Digests of the long lines compared so far (see files/text.h).
  TextDigests Digests;
  // The lookup of INI lines by their text (see directives/line_index.h).
  LineIndex IniIndex;

  // The IniLines slot found by the latest section search, 0 for none.
  int SectionIndex = 0;
  // The IniLines slot and the pattern line of the latest section found, by
  // FindSection or RunDeleteSection's own search (0 for none); kept after
  // SectionIndex is set back, for the record of the directive.
  int FoundSlot = 0;
  int FoundBy = 0;
  // The EnvSnapshot slot found by the latest environment reference, 0 for none.
  int EnvSlot = 0;

  // Whether the steps are recorded in Steps, with their line counts
  // (FoundAt, Added, Deleted): the driver turns it off for a pattern run
  // unless -v or --json shows them.
  bool CountSteps = true;
  // What the run's steps did, in the order they ran: read by the reports.
  std::vector<ReferenceOutcome> References;
  std::vector<StepOutcome> Steps;

  // The directive engine's shared indexes. Loops fix their bounds when they
  // start; a routine ends its caller's loop by setting that loop's index to
  // the count of its table.
  int PatternCursor = 0;     // the dispatcher's index over PatternLines
  int SavedCursor = 0;       // PatternCursor when the running directive began
  int SearchIndex = 0;       // section lookup's index over IniLines
  int StatementCursor = 0;   // statement being applied, in PatternLines
  int SectionLineIndex = 0;  // line of a section being examined, in IniLines
  int InsertAfter = 0;       // IniLines slot after which [AddLine] inserts
  int CandidateCursor = 0;   // pattern line tried as the section to delete
};

// Makes the tables of a run, with room for slots 0 to their limits. The
// line tables hold slot 0 only until loading stores its lines (PutLine adds
// the slots it needs, empty); EnvSnapshot has all its slots, empty.
inline void CreateTables(RunState& s) {
  // Where the state lies differs from run to run (the host places the stack
  // at random), which is all the digests' seed needs.
  s.Digests.Seed =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&s)) * 0x9e3779b97f4a7c15;
  s.IniLines.Clear();
  s.IniLines.Put(0, IniLineEntry());
  s.PatternLines.assign(1, std::string());
  // Room for the default limit's lines: a raised limit is no promise of a
  // longer file, and the table grows as lines come.
  s.PatternLines.reserve(static_cast<std::size_t>(std::min(s.PatternLimit, 100)) + 2);
  s.EnvSnapshot.assign(static_cast<std::size_t>(kEnvSnapshotStrings) + 1, std::string());
}

// Stores `text` in slot `index` of `table`, growing the table when the slot
// lies past its end (lines added by the engine, the sentinel after a full
// file). IniLines takes views, whose texts must stay put for the run (see
// RunState); a temporary string cannot be stored there.
template <typename Text>
inline void PutLine(std::vector<Text>& table, int index, std::type_identity_t<Text> text) {
  const auto slot = static_cast<std::size_t>(index);
  if (slot >= table.size()) table.resize(slot + 1);
  table[slot] = std::move(text);
}
void PutLine(std::vector<IniLineEntry>& table, int index, std::string&& text) = delete;
inline void PutLine(LineTable<IniLineEntry>& table, int index, IniLineEntry entry) {
  table.Put(static_cast<std::size_t>(index), entry);
}
void PutLine(LineTable<IniLineEntry>& table, int index, std::string&& text) = delete;

// True when `entry` is a deleted line. The mark is only ever put in as the
// view s.DeletedMark, and no loaded or pattern text can equal it, so where
// the text lies tells, without comparing the mark's 32 KiB.
inline bool IsDeletedLine(const RunState& s, const IniLineEntry& entry) {
  const std::string_view text = entry.Text();
  return text.data() == s.DeletedMark.data() && text.size() == s.DeletedMark.size();
}

// Slot `index` of IniLines and of PatternLines.
inline IniLineEntry& IniLine(RunState& s, int index) {
  return s.IniLines[static_cast<std::size_t>(index)];
}
inline const std::string& PatternLine(const RunState& s, int index) {
  return s.PatternLines[static_cast<std::size_t>(index)];
}

}  // namespace zoruzi

#endif  // ZORUZI_STATE_RUN_STATE_H_
