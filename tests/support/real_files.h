// INI files as a Debian server holds them, made here in the shapes that
// matter to a patcher (none is a copy of another project's file): a long
// php.ini with a few CR LF lines among its LF ones, an smb.conf with
// indented keys, tabs and trailing spaces, a setup.cfg with values that run
// on over indented lines, and a my.cnf with !includedir lines.
#ifndef ZORUZI_TESTS_SUPPORT_REAL_FILES_H_
#define ZORUZI_TESTS_SUPPORT_REAL_FILES_H_

#include <string>

namespace zoruzi::testing {

// About 2,000 LF lines: a comment banner, [PHP] with runs of commented
// directives, [Date] whose first key is the time zone, and further sections;
// two lines end in CR LF, as an edit on another system leaves them.
inline std::string PhpIniLike() {
  std::string t =
      "[PHP]\n"
      "\n"
      ";;;;;;;;;;;;;;;;;;;\n"
      "; About php.ini   ;\n"
      ";;;;;;;;;;;;;;;;;;;\n"
      "; This file controls many aspects of PHP's behavior.\n"
      "\n"
      "engine = On\n"
      "short_open_tag = Off\n"
      "precision = 14\n"
      "output_buffering = 4096\n"
      "memory_limit = 128M\n"
      "\n";
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    t += "; directive_" + n + "\n";
    t += ";   Default Value: Off\n";
    t += i == 120 ? ";   Development Value: On\r\n" : ";   Development Value: On\n";
    t += ";   Production Value: Off\n";
    t += "directive_" + n + " = Off\n";
    t += "\n";
  }
  t += "[CLI Server]\n"
       "cli_server.color = On\n"
       "\n"
       "[Date]\n"
       "date.timezone = UTC\n"
       "; https://php.net/date.default-latitude\n"
       ";date.default_latitude = 31.7667\n"
       "\n";
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    t += "[Extension" + n + "]\n";
    t += "; options of extension " + n + "\n";
    t += i == 7 ? "ext" + n + ".enabled = 1\r\n" : "ext" + n + ".enabled = 1\n";
    t += "ext" + n + ".cache_size = 64\n";
    t += "\n";
  }
  t += "[mail function]\n"
       "SMTP = localhost\n"
       "smtp_port = 25\n";
  return t;
}

// An smb.conf: keys indented by spaces or a tab, a trailing space left by
// an editor, comments of two kinds, and Samba's own %m and %h in values
// (which are no references: only pattern lines hold those).
inline std::string SmbConfLike() {
  std::string t =
      "#\n"
      "# Sample configuration file for the Samba suite.\n"
      "#\n"
      "#======================= Global Settings =======================\n"
      "\n"
      "[global]\n"
      "   workgroup = WORKGROUP\n"
      "   server string = %h server (Samba, Debian)   \n"
      "   log file = /var/log/samba/log.%m\n"
      "\tmax log size = 1000\n"
      "   logging = file\n"
      "   panic action = /usr/share/samba/panic-action %d\n"
      ";   interfaces = 127.0.0.0/8 eth0\n"
      "   server role = standalone server\n"
      "   obey pam restrictions = yes\n"
      "   unix password sync = yes\n"
      "\n"
      "#======================= Share Definitions =======================\n"
      "\n";
  for (const char* share : {"homes", "printers", "print$", "data", "backup"}) {
    t += std::string("[") + share + "]\n";
    t += "   comment = " + std::string(share) + " share\n";
    t += "   browseable = no\n";
    t += "\tread only = yes\n";
    t += "   create mask = 0700 \n";
    t += "   valid users = %S\n";
    t += "\n";
  }
  return t;
}

// A setup.cfg whose install_requires and entry points run on over indented
// lines, as setuptools reads them (configparser joins them).
inline std::string SetupCfgLike() {
  return "[metadata]\n"
         "name = example\n"
         "version = 1.0\n"
         "description = An example package\n"
         "long_description = file: README.md\n"
         "classifiers =\n"
         "    Programming Language :: Python :: 3\n"
         "    Operating System :: POSIX :: Linux\n"
         "\n"
         "[options]\n"
         "packages = find:\n"
         "install_requires =\n"
         "    requests>=2.0\n"
         "    click\n"
         "python_requires = >=3.8\n"
         "\n"
         "[options.entry_points]\n"
         "console_scripts =\n"
         "    example = example.cli:main\n"
         "\n"
         "[flake8]\n"
         "max-line-length = 100\n"
         "exclude =\n"
         "    .git,\n"
         "    build\n";
}

// A my.cnf: !includedir lines before the first section, an indented key,
// and a key with no value.
inline std::string MyCnfLike() {
  return "# The MariaDB configuration file\n"
         "#\n"
         "[client-server]\n"
         "socket = /run/mysqld/mysqld.sock\n"
         "\n"
         "!includedir /etc/mysql/conf.d/\n"
         "!includedir /etc/mysql/mariadb.conf.d/\n"
         "\n"
         "[mysqld]\n"
         "bind-address = 127.0.0.1\n"
         "user = mysql\n"
         "  key_buffer_size = 16M\n"
         "skip-name-resolve\n"
         "\n"
         "[mysqldump]\n"
         "quick\n"
         "max_allowed_packet = 16M\n";
}

}  // namespace zoruzi::testing

#endif  // ZORUZI_TESTS_SUPPORT_REAL_FILES_H_
