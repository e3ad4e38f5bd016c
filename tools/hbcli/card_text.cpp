#include "card_text.h"

#include "sys.h"

std::string card_text_convert(const std::string &gbk) { return sys_from_gbk(gbk); }

void card_text_print(std::FILE *f, const std::string &gbk, bool raw) {
  if (raw) {
    std::fwrite(gbk.data(), 1, gbk.size(), f);
    return;
  }
  sys_write_text(f, sys_from_gbk(gbk));
}
