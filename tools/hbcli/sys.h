// What the sample host does differently on Windows and on POSIX, behind one
// set of functions (sys_win32.cpp, sys_posix.cpp). Text inside the program
// is UTF-8 everywhere: file names, arguments, sums files, card scripts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The program's arguments as UTF-8: on Windows read again as UTF-16 from the
// command line (the narrow argv is in the ANSI code page and loses every
// character outside it), on POSIX argv as it is.
std::vector<std::string> sys_arguments(int argc, char **argv);

// fopen by a UTF-8 name (the wide name on Windows).
std::FILE *sys_open(const std::string &path, const char *mode);
bool sys_remove(const std::string &path);
// true when the name is missing (as opposed to unreadable), after a failed open.
bool sys_missing(int error);

// A file for a private key: a new file, readable and writable by its owner
// only from the moment it exists (0600 on POSIX), in the folder of `path`
// under a temporary name; sys_private_commit puts it in place of `path`
// (replacing any file of that name), sys_private_abandon removes it. false
// and errno set when it cannot be created.
struct SysPrivateFile {
  std::FILE *file = nullptr;
  std::string temp;  // the temporary name
};
bool sys_private_create(const std::string &path, SysPrivateFile *f);
bool sys_private_commit(SysPrivateFile *f, const std::string &path);
void sys_private_abandon(SysPrivateFile *f);

// UTF-8 text to a stream: UTF-16 through the console's own call when the
// stream is a Windows console, the bytes as they are otherwise.
void sys_write_text(std::FILE *f, const std::string &utf8);
bool sys_is_terminal(std::FILE *f);
// Standard input and output carry bytes, not text (no line-end
// translation, no end at a ^Z byte on Windows).
void sys_binary_stdio();

// GBK text (the card exports' texts) as the terminal shows it: UTF-8 on
// Windows (sys_write_text then reaches a console in UTF-16), the locale's
// encoding on POSIX (UTF-8 when the locale names plain ASCII).
std::string sys_from_gbk(const std::string &gbk);

// The loader's reason why the library did not load, right after the failure.
std::string sys_load_error();
// The process's peak memory in bytes from its own accounting (the resident
// high-water mark), 0 when unknown.
std::uint64_t sys_peak_memory();
// Releases a card handle and a card service context (either 0 for none)
// that the card exports leave to their caller.
void sys_card_release(std::intptr_t context, std::intptr_t card);
// The sums files print a backslash in a name escaped, except where it
// separates folders.
bool sys_backslash_separates();
