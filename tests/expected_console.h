// What the binary prints, byte for byte, as the end-to-end tests expect it,
// and the inputs they build from repeated lines.
#ifndef ZORUZI_TESTS_EXPECTED_CONSOLE_H_
#define ZORUZI_TESTS_EXPECTED_CONSOLE_H_

#include <string>

namespace zoruzi::testing {

inline const std::string kStars(79, '*');

// The six-line report of a run that wrote the INI file.
inline std::string FinalReport(const std::string& ini, const std::string& pattern, int records) {
  return "********************************** RIZUZOvora *********************************\r\n"
         "---- INI File to process ----> " +
         ini +
         "\r\n"
         "---- Pattern file used   ----> " +
         pattern + "\r\n" + kStars + "\r\n" + " Records Processed =  " + std::to_string(records) +
         "\r\n" + kStars + "\r\n";
}

// The run-time error report's first line.
inline std::string ErrorReport(int number) {
  return "Unrecoverable error-- " + std::to_string(number) + " \r\n";
}

inline const std::string kIniLimitReport =
    "***** ZORUZI Error ************************************************************\r\n"
    "* The Inifile has exceeded the 1200 line limit!                               *\r\n"
    "* Delete some un-needed lines, and try again.                                 *\r\n"
    "*                                                                             *\r\n"
    "* Execution Terminated...                                                     *\r\n";

inline const std::string kPatternLimitReport =
    "***** ZORUZI Error ************************************************************\r\n"
    "* The Patternfile has exceeded the 100 line limit!                            *\r\n"
    "* Delete some un-needed lines, or split the Patternfile in half, and try again*\r\n"
    "*                                                                             *\r\n"
    "* Execution Terminated...                                                     *\r\n";

// `count` copies of `line`, each ending in CR LF.
inline std::string Lines(int count, const std::string& line = "k=v") {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_EXPECTED_CONSOLE_H_
