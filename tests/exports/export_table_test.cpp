// The export table as a host meets it: the library loads by name, every
// listed export resolves, and the binary exports nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "export_names.h"
#include "support/library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <elf.h>
#include <link.h>
#endif

namespace {

std::vector<unsigned char> read_file(const std::string &path) {
  std::vector<unsigned char> data;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

std::set<std::string> all_names() {
  return std::set<std::string>(std::begin(hb_export_names), std::end(hb_export_names));
}

template <class T>
T read_at(const std::vector<unsigned char> &file, std::size_t off) {
  T v{};
  if (off + sizeof(T) <= file.size()) std::memcpy(&v, file.data() + off, sizeof(T));
  return v;
}

std::string string_at(const std::vector<unsigned char> &file, std::size_t off) {
  std::string s;
  while (off < file.size() && file[off]) s += static_cast<char>(file[off++]);
  return s;
}

#if defined(_WIN32)

std::string library_path() {
  char path[MAX_PATH];
  HMODULE m = static_cast<HMODULE>(test_library().handle);
  DWORD n = GetModuleFileNameA(m, path, sizeof path);
  return std::string(path, n);
}

// The exported names and imported DLLs of a PE32 or PE32+ image, read from
// the file.
struct PeFacts {
  unsigned machine = 0, magic = 0;
  std::vector<std::string> exports, imports;
};

PeFacts read_pe(const std::vector<unsigned char> &f) {
  PeFacts pe;
  const auto nt = read_at<std::uint32_t>(f, 0x3C);
  if (read_at<std::uint32_t>(f, nt) != 0x00004550) return pe;
  pe.machine = read_at<std::uint16_t>(f, nt + 4);
  const auto sections = read_at<std::uint16_t>(f, nt + 6);
  const auto opt_size = read_at<std::uint16_t>(f, nt + 20);
  const std::size_t opt = nt + 24;
  pe.magic = read_at<std::uint16_t>(f, opt);
  // The data directories follow the optional header's fixed part, which is
  // 16 bytes longer in PE32+ (64-bit image base and stack sizes).
  std::size_t dirs;
  if (pe.magic == 0x10B)
    dirs = opt + 96;
  else if (pe.magic == 0x20B)
    dirs = opt + 112;
  else
    return pe;
  const std::size_t section_table = opt + opt_size;
  auto to_offset = [&](std::uint32_t rva) -> std::size_t {
    for (unsigned i = 0; i < sections; ++i) {
      const std::size_t s = section_table + 40 * i;
      const auto va = read_at<std::uint32_t>(f, s + 12);
      const auto size =
          std::max(read_at<std::uint32_t>(f, s + 8), read_at<std::uint32_t>(f, s + 16));
      if (rva >= va && rva < va + size) return rva - va + read_at<std::uint32_t>(f, s + 20);
    }
    return f.size();
  };
  if (auto rva = read_at<std::uint32_t>(f, dirs); rva) {
    const std::size_t e = to_offset(rva);
    const auto count = read_at<std::uint32_t>(f, e + 24);
    const std::size_t names = to_offset(read_at<std::uint32_t>(f, e + 32));
    for (std::uint32_t i = 0; i < count; ++i)
      pe.exports.push_back(string_at(f, to_offset(read_at<std::uint32_t>(f, names + 4 * i))));
  }
  if (auto rva = read_at<std::uint32_t>(f, dirs + 8); rva) {
    for (std::size_t d = to_offset(rva);; d += 20) {
      const auto name = read_at<std::uint32_t>(f, d + 12);
      if (name == 0) break;
      pe.imports.push_back(string_at(f, to_offset(name)));
    }
  }
  return pe;
}

#else

std::string library_path() { return HB_TEST_LIBRARY; }

// The defined global symbols of a shared object's dynamic symbol table.
std::vector<std::string> elf_exports(const std::vector<unsigned char> &f) {
  std::vector<std::string> names;
  const auto eh = read_at<Elf64_Ehdr>(f, 0);
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    const auto sh = read_at<Elf64_Shdr>(f, eh.e_shoff + i * eh.e_shentsize);
    if (sh.sh_type != SHT_DYNSYM) continue;
    const auto strtab = read_at<Elf64_Shdr>(f, eh.e_shoff + sh.sh_link * eh.e_shentsize);
    for (std::size_t off = sh.sh_offset; off + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size;
         off += sizeof(Elf64_Sym)) {
      const auto sym = read_at<Elf64_Sym>(f, off);
      if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL) continue;
      if (ELF64_ST_TYPE(sym.st_info) == STT_OBJECT && sym.st_size == 0) continue;  // version node
      names.push_back(string_at(f, strtab.sh_offset + sym.st_name));
    }
  }
  return names;
}

#endif

}  // namespace

TEST(ExportTable, EveryListedExportResolvesByName) {
  const auto listed = def_export_names();
  ASSERT_FALSE(listed.empty()) << "cannot read " << HB_TEST_DEF;
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), all_names())
      << "the export table and the names the tools list differ";
  for (const std::string &name : listed)
    EXPECT_NE(hb_library_symbol(&test_library(), name.c_str()), nullptr) << name;
}

TEST(ExportTable, TheBinaryExportsExactlyTheListedNames) {
  const auto file = read_file(library_path());
  ASSERT_FALSE(file.empty()) << library_path();
#if defined(_WIN32)
  const PeFacts pe = read_pe(file);
  if (sizeof(void *) == 8) {
    EXPECT_EQ(pe.machine, 0x8664u) << "x64";
    EXPECT_EQ(pe.magic, 0x20Bu) << "PE32+";
  } else {
    EXPECT_EQ(pe.machine, 0x14Cu) << "i386";
    EXPECT_EQ(pe.magic, 0x10Bu) << "PE32";
  }
  std::vector<std::string> exported = pe.exports;
#else
  std::vector<std::string> exported = elf_exports(file);
#endif
  auto listed = def_export_names();
  std::sort(listed.begin(), listed.end());
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, listed);
}

#if defined(_WIN32)
TEST(ExportTable, ImportsOnlyWindowsSystemLibraries) {
  const PeFacts pe = read_pe(read_file(library_path()));
  const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "bcrypt.dll",
                                        "user32.dll",   "ws2_32.dll", "winscard.dll",
                                        "advapi32.dll", "ntdll.dll"};
  EXPECT_FALSE(pe.imports.empty());
  for (std::string name : pe.imports) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(system.count(name)) << "imports " << name;
  }
}
#else
TEST(ExportTable, ExportsCarryTheLibrarysVersionNode) {
  for (const std::string &name : def_export_names()) {
    EXPECT_NE(dlvsym(test_library().handle, name.c_str(), "HOSTBRIDGE_1"), nullptr) << name;
  }
}
#endif

// The version a host reads from the loaded library (the version resource of
// the DLL, the versioned file behind the soname) is the project's.
TEST(ExportTable, TheLibraryCarriesTheProjectsVersion) {
  char version[64], soname[256];
  ASSERT_TRUE(hb_library_version(&test_library(), version, sizeof version, soname, sizeof soname));
  EXPECT_STREQ(version, HB_TEST_VERSION);
#if defined(_WIN32)
  EXPECT_STREQ(soname, "");
#else
  EXPECT_STREQ(soname, "libhostbridge.so.1");
#endif
}
