// Programs run as a user runs them: on Windows started directly
// (CreateProcess, no command interpreter in between), natively through the
// shell.
#pragma once

#include <string>

struct CliRun {
  std::string out;  // standard output, a Windows console's CR LF line ends given as LF
  int status = -1;  // the exit status
};

// A command line (the program, then its arguments, quoted as a Windows
// command line is), its standard output collected; standard error joins
// it when `with_stderr`, standard input comes from the file `stdin_path`
// when one is given. The text is UTF-8; on Windows it is handed on as
// UTF-16, so that names in any script reach the program.
CliRun run_command_line(const std::string &command_line, const char *stdin_path = nullptr,
                        bool with_stderr = false);

// hbcli (the program at `hbcli_path`) with `args`: natively told which
// library to load; on Windows hbcli.exe loads hostbridge.dll from its own folder.
CliRun run_hbcli_at(const char *hbcli_path, const std::string &args,
                    const char *stdin_path = nullptr);
