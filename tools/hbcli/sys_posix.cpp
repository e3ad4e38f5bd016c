// The POSIX side of sys.h.
#include <dlfcn.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/resource.h>
#include <unistd.h>
#include <winscard.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "sys.h"

std::vector<std::string> sys_arguments(int argc, char **argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::FILE *sys_open(const std::string &path, const char *mode) {
  return std::fopen(path.c_str(), mode);
}

bool sys_remove(const std::string &path) { return std::remove(path.c_str()) == 0; }

bool sys_missing(int error) { return error == ENOENT; }

bool sys_private_create(const std::string &path, SysPrivateFile *f) {
  f->temp = path + ".XXXXXX";
  // mkstemp creates the file with mode 0600 whatever the umask.
  const int fd = mkstemp(f->temp.data());
  if (fd < 0) return false;
  f->file = fdopen(fd, "wb");
  if (f->file == nullptr) {
    const int e = errno;
    close(fd);
    unlink(f->temp.c_str());
    errno = e;
    return false;
  }
  return true;
}

bool sys_private_commit(SysPrivateFile *f, const std::string &path) {
  const bool written = std::fflush(f->file) == 0 && fsync(fileno(f->file)) == 0;
  int e = errno;
  const bool closed = std::fclose(f->file) == 0;
  if (written && !closed) e = errno;
  f->file = nullptr;
  if (written && closed && std::rename(f->temp.c_str(), path.c_str()) == 0) return true;
  if (written && closed) e = errno;
  unlink(f->temp.c_str());
  errno = e;
  return false;
}

void sys_private_abandon(SysPrivateFile *f) {
  if (f->file != nullptr) std::fclose(f->file);
  f->file = nullptr;
  unlink(f->temp.c_str());
}

void sys_write_text(std::FILE *f, const std::string &utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), f);
}

bool sys_is_terminal(std::FILE *f) { return isatty(fileno(f)) != 0; }

void sys_binary_stdio() {}

std::string sys_from_gbk(const std::string &gbk) {
  if (gbk.empty()) return gbk;
  std::setlocale(LC_CTYPE, "");
  std::string target = nl_langinfo(CODESET);
  if (target == "ANSI_X3.4-1968" || target == "ASCII" || target.empty()) target = "UTF-8";
  iconv_t cd = iconv_open(target.c_str(), "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  std::string out;
  std::string in = gbk;
  char *src = in.data();
  std::size_t left = in.size();
  char buf[1024];
  while (left > 0) {
    char *dst = buf;
    std::size_t room = sizeof buf;
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte that is not GBK (or has no form in the target): keep it.
      out += *src++;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

std::string sys_load_error() {
  const char *e = dlerror();
  return e ? e : "unknown reason";
}

std::uint64_t sys_peak_memory() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // KiB on Linux
}

bool sys_backslash_separates() { return false; }

void sys_card_release(std::intptr_t context, std::intptr_t card) {
  if (card != 0) (void)SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD);
  if (context != 0) (void)SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
}
