/*
 * Builds the closing messages of a run as strings and returns them; nothing here prints or changes
 * the run's state. There are two families. The console screens and reports are put together row by
 * row through AppendLine and so end each row with CR LF, while the reasons begin with "zoruzi: "
 * and end with a bare line feed. Both read the names, limits and LimitError from RunState, so the
 * command line has to be read, and LimitError set for the limit messages, before these functions
 * are called. ShownName, GroupedNumber and NumberText give names and numbers the form each family
 * needs.
 */
#include "driver/reports.h"

#include <array>
#include <string_view>

#include "files/loader.h"

namespace zoruzi {

namespace {

// The end of a console row. The reasons add their own "\n" instead, so a change here leaves them
// as they are.
constexpr std::string_view kLineEnd = "\r\n";
// The width that AppendLabelled measures against. It compares bytes, so a character stored in
// several bytes counts as several columns.
constexpr std::size_t kConsoleColumns = 80;

// Callers pass the text without a line end. An empty text gives a blank row, which is how the ""
// entries of the tables below are printed.
void AppendLine(std::string& out, std::string_view text) {
  out.append(text);
  out.append(kLineEnd);
}

// A value printed after `label` on the same line: when it is longer than
// the columns left, it begins the next line instead (and is never split).
void AppendLabelled(std::string& out, std::string_view label, std::string_view value) {
  // The label must not be longer than kConsoleColumns: the subtraction below is unsigned and would
  // wrap round to a huge number, so the value would never move to the next row.
  out.append(label);
  // Both labels in FinalReport are 31 characters, which leaves 49 columns: a name of 49 bytes
  // stays beside its label, one of 50 begins the next row.
  if (value.size() > kConsoleColumns - label.size()) out.append(kLineEnd);
  AppendLine(out, value);
}

// A number turned into text for a message: a sign position, then digits.
// The text is built front to back: putting the sign in front of a finished
// string inserts at position 0, which GCC 12 at -O2 and above mistakes for
// an overlapping copy (-Wrestrict). The magnitude is taken unsigned so the
// most negative int has one too.
std::string NumberText(int number) {
  // The first character is a minus sign or a blank, so 12 becomes " 12" and -12 becomes "-12".
  // Callers that put a space before the number therefore show two blanks for a positive one.
  std::string out(1, number < 0 ? '-' : ' ');
  // Negating in unsigned arithmetic is defined for each value, where -number would overflow for
  // the lowest int. With a 32-bit int, -2147483648 converts to 2147483648 and 0U minus that is
  // 2147483648 again, the magnitude wanted.
  const unsigned magnitude =
      number < 0 ? 0U - static_cast<unsigned>(number) : static_cast<unsigned>(number);
  out += std::to_string(magnitude);
  return out;
}

// The size is part of the type: a 24th row does not compile until the number is raised, but a
// removed row leaves an empty view at the end, which would print as an extra blank row. Trailing
// spaces inside a row are part of what is printed.
constexpr std::array<std::string_view, 23> kUsageLines = {
    "**********************************************************************",
    "ZORUZI - patches .INI files from a pattern file.",
    "Purpose:  Allows dynamic patching of .INI files",
    "Syntax :  ZORUZI Inifile Patternfile",
    "  Where:  . Inifile = .INI file to process",
    "            eg. C:\\NET\\PROTOCOL.INI",
    "                C:\\WINDOWS\\SYSTEM.INI",
    "          . Patternfile = file containing actions commands/Stmts",
    "                           for ZORUZI to update .ini file from.",
    "            eg. Z:\\PUBLIC\\PROTOCOL.PAT",
    "                C:\\NORMAL.PAT                                ",
    "",
    "            example Patternfile file:",
    "             [Function]",
    "             [SectionName]",
    "             statement(s)",
    "",
    "           Where:",
    "             Function = [AddLine]    - Add a line(s) to section",
    "                        [AddSection] - Add a new section",
    "                        [DeleteLine] - Delete line(s) within a section",
    "                        [DeleteSection] - Delete an entire section",
    "**********************************************************************",
};

// --help: after the usage screen, the options and the exit statuses. Lines
// fit the 80 columns of the console.
constexpr std::string_view kOptionLines[] = {
    "Options, before the two names:",
    "  -n, --dry-run         do everything but write: the report and the status",
    "                        are those of a real run",
    "                          zoruzi -n SYSTEM.INI NORMAL.PAT",
    "      --diff            after the report, show the change as a unified diff",
    "                          zoruzi -n --diff SYSTEM.INI NORMAL.PAT",
    "  -b, --backup[=SUFFIX] when the file changes, keep its former bytes as",
    "                        NAME+SUFFIX (default .bak)",
    "                          zoruzi --backup=.orig SYSTEM.INI NORMAL.PAT",
    "      --lock-timeout=SECONDS",
    "                        wait at most this long for another run, or another",
    "                        program's lock, on the same file (default 60)",
    "                          zoruzi --lock-timeout 5 SYSTEM.INI NORMAL.PAT",
    "      --max-ini-lines=N, --max-pattern-lines=N",
    "                        the most lines each file may have, 1 to 10000000",
    "                        (defaults 1200 and 100 for a file read by the DOS",
    "                        rules, as the DOS program had them; 10000000 for a",
    "                        file read by LF)",
    "                          zoruzi --max-ini-lines 5000 php.ini php.pat",
    "      --keep-layout     write each line of a DOS file (CR LF, or no line end)",
    "                        that no directive changed as it was read, as a file",
    "                        read by LF always is",
    "                          zoruzi --keep-layout SYSTEM.INI NORMAL.PAT",
    "      --strict          fail (status 4, nothing written) on a section line",
    "                        that is no INI line, a misspelt directive ([addline]),",
    "                        a reference no variable answers; [DeleteSection] tries",
    "                        its section line only",
    "                          zoruzi --strict SYSTEM.INI NORMAL.PAT",
    "  -v, --verbose         on standard error, what each directive found and did,",
    "                        and which variable answered each reference",
    "                          zoruzi -v SYSTEM.INI NORMAL.PAT",
    "      --json            one JSON object on standard output instead of the",
    "                        report, for a failure too",
    "                          zoruzi -n --json SYSTEM.INI NORMAL.PAT | jq .changed",
    "  -q, --quiet           no report on standard output; a failure's reason stays",
    "                        on standard error",
    "                          zoruzi -q SYSTEM.INI NORMAL.PAT",
    "      --format=FMT      how --get prints: lines (the default), sh or json",
    "                          zoruzi --format=sh --get php.ini PHP",
    "      --sh-prefix=PREFIX  with --format=sh, PREFIX before every name; without",
    "                        it, a key such as PATH, IFS or LD_PRELOAD is refused",
    "                          zoruzi --format=sh --sh-prefix=php_ --get php.ini PHP",
    "  --                    end of the options, for a name beginning with -",
    "                          zoruzi -- -n.ini NORMAL.PAT",
    "  -                     as the pattern file: read the standard input",
    "                          make-pattern | zoruzi SYSTEM.INI -",
    "  -h, /?                the usage screen alone",
    "      --help            this text",
    "      --version         the version",
    "",
    "Key-level verbs, instead of the two names; nothing is printed but what --get",
    "finds (and the diff), and unchanged lines keep their bytes:",
    "  --set FILE SECTION [KEY VALUE]  make sure KEY has VALUE, or SECTION exists;",
    "                        copies that differ are refused unless --all makes",
    "                        them one line",
    "                          zoruzi --set php.ini PHP memory_limit 256M",
    "  --add FILE SECTION KEY VALUE    one more copy of KEY (php.ini's extension=)",
    "                          zoruzi --add php.ini PHP extension curl",
    "  --del FILE SECTION [KEY [VALUE]]  remove the key (its copies holding VALUE),",
    "                        or the section, everywhere",
    "                          zoruzi --del php.ini PHP short_open_tag",
    "  --get FILE [SECTION [KEY]]      print the value, the keys, or the sections;",
    "                        --first, --last or --all choose among copies",
    "                          zoruzi --get php.ini PHP memory_limit",
    "  --merge FILE [FRAGMENT|-]       --set every KEY=VALUE of an INI fragment",
    "                          zoruzi --merge php.ini tuning.ini",
    "Options of the verbs, before the verb or among its arguments:",
    "      --no-value        in place of VALUE: the bare key, a line without =",
    "                          zoruzi --set my.cnf mysqld skip-networking --no-value",
    "      --reading=profile|linux",
    "                        read keys as the Windows profile functions do (the",
    "                        first copy; the default for a CR LF file) or as Linux",
    "                        programs do (the last copy, repeated sections as one,",
    "                        indented lines going on, inline comments; for an LF",
    "                        file); a file with no line end is read as this host's",
    "      --no-uncomment    a new key never takes the place of its commented line",
    "      --existing        a missing FILE is error 53, not made by --set, --add",
    "                        or --merge",
    "      --no-extra-spaces the key lines --set, --add and --merge write are",
    "                        KEY=VALUE, no blanks around = (a line holding the",
    "                        value already stays as it is)",
    "      --section-has=KEY=VALUE",
    "                        of the sections named SECTION, the first holding KEY",
    "                        with VALUE (KEY alone: the bare key; give it as often",
    "                        as needed) is the one --set, --add and --del edit;",
    "                        with none, --set and --add make one holding them",
    "                          zoruzi --section-has command=/usr/bin/app --set",
    "                            app.conf program autorestart true",
    "",
    "A value an option needs may follow it as the next argument instead (--NAME V);",
    "--backup's value is given attached only.",
    "",
    "A file with an LF alone and no CR but right before an LF (LF lines, or LF and",
    "CR LF lines mixed) is read by LF: each line keeps its own end, and the lines",
    "no directive changed are written back as they were read; new lines end as",
    "most lines do. Any other file keeps the DOS rules: cut at CR, every line",
    "written trimmed with CR LF.",
    "",
    "Exit status:",
    "  0  done (an INI file needing no change is not written), or help, version",
    "  1  a file has too many lines: the limit report",
    "  2  the usage screen: no names, or a bad option",
    "  3  the output could not be printed (the INI file was written)",
    "  4  --strict: the pattern asked for what does not hold, or --del found",
    "     nothing; --get: no such section or key; --set: copies of a key that",
    "     differ, without --all (nothing written)",
    "  N  run-time error N (the report); standard error gives the reason",
};

// A count for a sentence: digits grouped by commas (1,350). Built front to
// back, as inserting into a finished string is what GCC 12 misreads as an
// overlapping copy.
std::string GroupedNumber(long number) {
  // Meant for counts of zero or more, since a minus sign would be taken for one of the digits when
  // the groups are measured.
  const std::string digits = std::to_string(number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come form whole groups of three. For 1350 that
    // is at i = 1, with three digits left, giving 1,350. The test i > 0 keeps 100000 from
    // beginning with a comma, as its six digits are already whole groups.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A file name in a reason: quoted when spaces at its ends would not show.
std::string ShownName(const std::string& name) {
  // The test for an empty name has to come first, because front() and back() are undefined on an
  // empty string. An empty name falls through and is shown as a pair of quotes, and the one-space
  // name as a blank between quotes.
  if (!name.empty() && name.front() != ' ' && name.back() != ' ') return name;
  std::string out = "\"";
  out += name;
  out += '"';
  return out;
}

}  // namespace

// Gives the options part alone; the usage screen that goes before it comes from UsageScreen. The
// limits and defaults in these rows are plain text, so the 10000000 there has to be kept in step
// by hand with kMostLinesLimit in command_line.cc.
std::string OptionsHelp() {
  std::string out;
  for (const std::string_view line : kOptionLines) AppendLine(out, line);
  return out;
}

std::string UsageScreen() {
  std::string out;
  for (const std::string_view line : kUsageLines) AppendLine(out, line);
  return out;
}

// The compiler joins the two adjacent literals, so ZORUZI_VERSION must be a macro that expands to
// a string literal; a variable or a bare number would not compile.
std::string VersionLine() {
  std::string out;
  AppendLine(out, "ZORUZI " ZORUZI_VERSION);
  return out;
}

// LimitError picks the two middle rows: 1 for the INI file, 2 for the pattern file. With another
// value the box comes out with its frame and closing rows but no reason.
std::string LimitReport(const RunState& s) {
  std::string out;
  AppendLine(out,
             "***** ZORUZI Error ************************************************************");
  // The box is 79 characters wide: with the default limits the fillers are
  // 31 and 28 spaces; a limit of other width gets a filler to match.
  const auto limit_line = [](std::string text) {
    text += " line limit!";
    // Pads to 78 characters, and the star makes 79. "* The Inifile has exceeded the 1200 line
    // limit!" is 47 long and gets 31 blanks; with 10000000 it is 51 long and gets 27. The size
    // test comes before the subtraction because that is unsigned: a text of 78 or more gets one
    // blank instead of a wrapped, enormous count.
    text.append(text.size() < 78 ? 78 - text.size() : 1, ' ');
    return text + "*";
  };
  if (s.LimitError == 1) {
    AppendLine(out, limit_line("* The Inifile has exceeded the " + std::to_string(s.IniLimit)));
  }
  if (s.LimitError == 1) {
    AppendLine(out,
               "* Delete some un-needed lines, and try again.                                 *");
  }
  if (s.LimitError == 2) {
    AppendLine(out,
               limit_line("* The Patternfile has exceeded the " + std::to_string(s.PatternLimit)));
  }
  if (s.LimitError == 2) {
    AppendLine(out,
               "* Delete some un-needed lines, or split the Patternfile in half, and try again*");
  }
  // These two rows are counted by hand to the same 79 columns: 1 + 77 + 1, and 25 + 53 + 1. A
  // change to the wording needs the number of blanks changed with it.
  AppendLine(out, "*" + std::string(77, ' ') + "*");
  AppendLine(out, "* Execution Terminated..." + std::string(53, ' ') + "*");
  return out;
}

std::string RunTimeErrorReport(const RunTimeError& error) {
  std::string out;
  // A number printed by itself: sign position, digits, one trailing blank.
  AppendLine(out, "Unrecoverable error--" + NumberText(error.Number) + " ");
  // The name goes out as it stands, without the quotes that ShownName would add, so blanks at its
  // ends do not show here; RunTimeErrorReason is the message that makes them visible.
  if (error.Number == kFileNotFound) AppendLine(out, "File not found: " + error.FileName);
  return out;
}

std::string RunTimeErrorReason(const RunState& s, const RunTimeError& error) {
  // A cause recorded with the error wins over the general wording for its number.
  const std::string cause =
      error.Cause.empty() ? std::string(DefaultCause(error.Number)) : error.Cause;
  std::string out = "zoruzi: ";
  // All four conditions are needed. SplitPosition is 0 when no space between two arguments split
  // the command line, but a key-level verb takes no pair of names, so KeyVerb rules it out. The
  // comparison with IniFilePath keeps the explanation to errors about the INI name; an error about
  // the pattern file takes the branch below and is named plainly.
  if (s.SplitPosition == 0 && !s.KeyVerb && !error.FileName.empty() &&
      error.FileName == s.IniFilePath) {
    // One name on the command line: it became the pattern file's, and the INI
    // file kept the name of one space.
    out += "two names are needed, the INI file and then the pattern file; \"" + s.PatternFilePath +
           "\" was taken as the pattern file, leaving the INI file named \"" + s.IniFilePath +
           "\": ";
  } else if (!error.FileName.empty()) {
    out += ShownName(error.FileName) + ": ";
  }
  // A line of 0 means that none is known, and the part is left out.
  if (error.Line > 0) out += "line " + std::to_string(error.Line) + ": ";
  // Uses std::to_string rather than NumberText, so there is no sign blank: "(error 53)", where the
  // report prints "error-- 53 ".
  out += cause + " (error " + std::to_string(error.Number) + ")\n";
  return out;
}

std::string LimitReason(const RunState& s, int lines, bool counted) {
  const bool ini = s.LimitError == 1;
  // The pattern file may be the standard input, which is then named in words rather than by its
  // command-line form. The INI file is tested first, so its name is not compared with
  // kStandardInputName.
  const std::string name = ini                                       ? ShownName(s.IniFilePath)
                           : s.PatternFilePath == kStandardInputName ? "standard input"
                                                                     : ShownName(s.PatternFilePath);
  // LimitCause reads the same LimitError, so the name and the limit in the sentence concern the
  // same file.
  return "zoruzi: " + name + " " + LimitCause(s, lines, counted) + "\n";
}

std::string LimitCause(const RunState& s, int lines, bool counted) {
  const bool ini = s.LimitError == 1;
  // The count is grouped but the limit is not, which leaves the limit in the form the option
  // takes: "has 1,350 lines; at most 1200 (raise it with --max-ini-lines=N)". When `counted` is
  // false, `lines` is a lower bound and "more than" goes before it. A LimitError other than 1 is
  // treated as the pattern file's.
  return std::string("has ") + (counted ? "" : "more than ") + GroupedNumber(lines) +
         " lines; at most " + std::to_string(ini ? s.IniLimit : s.PatternLimit) +
         (ini ? " (raise it with --max-ini-lines=N)" : " (raise it with --max-pattern-lines=N)");
}

std::string UnmetReason(const RunState& s, const UnmetRequirement& unmet) {
  // The file named by the failure itself comes first; without one the failure is put down to the
  // pattern file, or to the standard input when the pattern was read from there.
  const std::string name = !unmet.FileName.empty() ? ShownName(unmet.FileName)
                           : s.PatternFilePath == kStandardInputName
                               ? "standard input"
                               : ShownName(s.PatternFilePath);
  std::string out = "zoruzi: " + name + ": ";
  if (unmet.Line > 0) out += "line " + std::to_string(unmet.Line) + ": ";
  out += unmet.Cause + "\n";
  return out;
}

std::string UsageReason(const std::string& problem) {
  // The problem is given without prefix or line end: "unknown option --x" becomes "zoruzi: unknown
  // option --x" and a line feed. An empty problem stands for a command line without names and gets
  // the sentence below.
  if (!problem.empty()) return "zoruzi: " + problem + "\n";
  return "zoruzi: two names are needed, the INI file and then the pattern file\n";
}

// Prints IniFileName and PatternFileName, the capitalised forms, where the reasons use the paths
// as typed. A name too long for its row moves to one of its own, so the report can grow from six
// rows to eight.
std::string FinalReport(const RunState& s) {
  const std::string stars(79, '*');
  std::string out;
  AppendLine(out,
             "********************************** RIZUZOvora *********************************");
  AppendLabelled(out, "---- INI File to process ----> ", s.IniFileName);
  AppendLabelled(out, "---- Pattern file used   ----> ", s.PatternFileName);
  AppendLine(out, stars);
  // NumberText brings its own sign blank, so 12 records print as "=  12" with two blanks. This
  // spacing is part of the report's exact bytes.
  AppendLine(out, " Records Processed = " + NumberText(s.RecordsRead));
  AppendLine(out, stars);
  return out;
}

}  // namespace zoruzi
