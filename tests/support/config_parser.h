// Python's configparser as a second reader of the INI files the tests
// write: what it reads from a file, where the host has it (not under wine).
#ifndef ZORUZI_TESTS_SUPPORT_CONFIG_PARSER_H_
#define ZORUZI_TESTS_SUPPORT_CONFIG_PARSER_H_

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/binary_runner.h"

namespace zoruzi::testing {

// What configparser reads from a file: section -> key (lowercased, as it
// gives them) -> value, and the sections and keys in their order.
struct ConfigParserView {
  bool ran = false;
  std::string failure;  // configparser's error, if it refused the file
  std::vector<std::string> sections;
  std::map<std::string, std::vector<std::string>> keys;
  std::map<std::string, std::map<std::string, std::string>> values;
};

// Python's configparser, where the host has it (not under wine).
inline ConfigParserView ReadWithConfigParser(const TempDir& dir, const std::string& name,
                                             const std::string& encoding) {
  ConfigParserView view;
  static const bool present =
      !kWindowsHost && std::system("python3 -c 'import configparser' >/dev/null 2>&1") == 0;
  if (!present) return view;
  WriteFile(dir / "read.py",
            "import configparser, sys\n"
            "p = configparser.ConfigParser(interpolation=None, strict=False,\n"
            "                              default_section='\\x00')\n"
            "try:\n"
            "    p.read(sys.argv[1], encoding=sys.argv[2])\n"
            "except configparser.Error as e:\n"
            "    sys.stdout.write('!' + type(e).__name__)\n"
            "    sys.exit(0)\n"
            "for s in p.sections():\n"
            "    sys.stdout.write('[' + s + '\\x1e')\n"
            "    for k, v in p.items(s, raw=True):\n"
            "        sys.stdout.write(k + '\\x1f' + v + '\\x1e')\n");
  const std::string command =
      "cd '" + dir.path() + "' && python3 read.py '" + name + "' " + encoding + " >read.out 2>&1";
  view.ran = true;
  if (std::system(command.c_str()) != 0) {
    view.failure = "python failed: " + ReadFile(dir / "read.out");
    return view;
  }
  const std::string out = ReadFile(dir / "read.out");
  if (out.starts_with("!")) {
    view.failure = out.substr(1);
    return view;
  }
  std::string section;
  std::size_t from = 0;
  while (from < out.size()) {
    const std::size_t end = out.find('\x1e', from);
    const std::string record = out.substr(from, end - from);
    from = end + 1;
    if (record.starts_with("[")) {
      section = record.substr(1);
      view.sections.push_back(section);
      view.keys[section];
      continue;
    }
    const std::size_t cut = record.find('\x1f');
    view.keys[section].push_back(record.substr(0, cut));
    view.values[section][record.substr(0, cut)] = record.substr(cut + 1);
  }
  return view;
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_CONFIG_PARSER_H_
