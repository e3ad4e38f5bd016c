#include "card_text.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#endif

namespace {

#if defined(_WIN32)
constexpr unsigned gbk_code_page = 936;

std::wstring wide_from_gbk(const std::string &gbk) {
  if (gbk.empty()) return {};
  const int n =
      MultiByteToWideChar(gbk_code_page, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(gbk_code_page, 0, gbk.data(), static_cast<int>(gbk.size()), w.data(), n);
  return w;
}
#endif

}  // namespace

std::string card_text_convert(const std::string &gbk) {
  if (gbk.empty()) return gbk;
#if defined(_WIN32)
  const std::wstring w = wide_from_gbk(gbk);
  if (w.empty()) return gbk;
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return gbk;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
#else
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
#endif
}

void card_text_print(std::FILE *f, const std::string &gbk, bool raw) {
  if (raw) {
    std::fwrite(gbk.data(), 1, gbk.size(), f);
    return;
  }
#if defined(_WIN32)
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  DWORD mode = 0;
  if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
    const std::wstring w = wide_from_gbk(gbk);
    std::fflush(f);
    DWORD written = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
    return;
  }
#endif
  const std::string text = card_text_convert(gbk);
  std::fwrite(text.data(), 1, text.size(), f);
}
