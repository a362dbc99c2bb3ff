#include "driver/reports.h"

#include <array>
#include <string_view>

namespace zoruzi {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kConsoleColumns = 80;

void AppendLine(std::string& out, std::string_view text) {
  out.append(text);
  out.append(kLineEnd);
}

// A value printed after `label` on the same line: when it is longer than
// the columns left, it begins the next line instead (and is never split).
void AppendLabelled(std::string& out, std::string_view label, std::string_view value) {
  out.append(label);
  if (value.size() > kConsoleColumns - label.size()) out.append(kLineEnd);
  AppendLine(out, value);
}

// A number turned into text for a message: a sign position, then digits.
// The text is built front to back: putting the sign in front of a finished
// string inserts at position 0, which GCC 12 at -O2 and above mistakes for
// an overlapping copy (-Wrestrict). The magnitude is taken unsigned so the
// most negative int has one too.
std::string NumberText(int number) {
  std::string out(1, number < 0 ? '-' : ' ');
  const unsigned magnitude =
      number < 0 ? 0U - static_cast<unsigned>(number) : static_cast<unsigned>(number);
  out += std::to_string(magnitude);
  return out;
}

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

}  // namespace

std::string UsageScreen() {
  std::string out;
  for (const std::string_view line : kUsageLines) AppendLine(out, line);
  return out;
}

std::string VersionLine() {
  std::string out;
  AppendLine(out, "ZORUZI " ZORUZI_VERSION);
  return out;
}

std::string LimitReport(const RunState& s) {
  std::string out;
  AppendLine(out,
             "***** ZORUZI Error ************************************************************");
  if (s.LimitError == 1) {
    // The fillers are fixed: with the limits as they are, every line of the
    // box is 79 characters wide.
    AppendLine(out, "* The Inifile has exceeded the " + std::to_string(s.IniLimit) +
                        " line limit!" + std::string(31, ' ') + "*");
  }
  if (s.LimitError == 1) {
    AppendLine(out,
               "* Delete some un-needed lines, and try again.                                 *");
  }
  if (s.LimitError == 2) {
    AppendLine(out, "* The Patternfile has exceeded the " + std::to_string(s.PatternLimit) +
                        " line limit!" + std::string(28, ' ') + "*");
  }
  if (s.LimitError == 2) {
    AppendLine(out,
               "* Delete some un-needed lines, or split the Patternfile in half, and try again*");
  }
  AppendLine(out, "*" + std::string(77, ' ') + "*");
  AppendLine(out, "* Execution Terminated..." + std::string(53, ' ') + "*");
  return out;
}

std::string RunTimeErrorReport(const RunTimeError& error) {
  std::string out;
  // A number printed by itself: sign position, digits, one trailing blank.
  AppendLine(out, "Unrecoverable error--" + NumberText(error.Number) + " ");
  if (error.Number == kFileNotFound) AppendLine(out, "File not found: " + error.FileName);
  return out;
}

std::string FinalReport(const RunState& s) {
  const std::string stars(79, '*');
  std::string out;
  AppendLine(out,
             "********************************** RIZUZOvora *********************************");
  AppendLabelled(out, "---- INI File to process ----> ", s.IniFileName);
  AppendLabelled(out, "---- Pattern file used   ----> ", s.PatternFileName);
  AppendLine(out, stars);
  AppendLine(out, " Records Processed = " + NumberText(s.RecordsRead));
  AppendLine(out, stars);
  return out;
}

}  // namespace zoruzi
