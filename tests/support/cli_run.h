// The sample host run as a user runs it, through the system's shell.
#pragma once

#include <string>

struct CliRun {
  std::string out;  // standard output, a Windows console's CR LF line ends given as LF
  int status = -1;  // the exit status
};

// hbcli (the program at `hbcli_path`) with `args`: natively told which
// library to load; on Windows hbcli.exe loads hostbridge.dll from its own folder.
CliRun run_hbcli_at(const char *hbcli_path, const std::string &args);
