// Loading hostbridge at run time as a host does: by name, then each export
// by name (LoadLibrary/GetProcAddress, dlopen/dlsym).
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
inline constexpr const char *hb_library_default_name = "hostbridge.dll";
#else
inline constexpr const char *hb_library_default_name = "libhostbridge.so.1";
#endif

struct HbLibrary {
  void *handle = nullptr;
};

// Opens the library by name (or path, UTF-8 on Windows too); false when it
// cannot be loaded.
inline bool hb_library_open(HbLibrary *lib, const char *name = hb_library_default_name) {
#if defined(_WIN32)
  // By the wide name: a folder in any script, whatever the ANSI code page.
  const int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  wchar_t *wide =
      n > 0 ? static_cast<wchar_t *>(calloc(static_cast<size_t>(n), sizeof(wchar_t))) : nullptr;
  if (wide != nullptr && MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, n) == n)
    lib->handle = reinterpret_cast<void *>(LoadLibraryW(wide));
  else
    lib->handle = reinterpret_cast<void *>(LoadLibraryA(name));
  const DWORD error = GetLastError();  // the loader's reason, for the caller
  free(wide);
  SetLastError(error);
#else
  lib->handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (lib->handle == nullptr && strchr(name, '/') == nullptr) {
    // The program's own run path is not searched when a sanitizer stands
    // between it and dlopen: look beside the program as the run path would.
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
      path[n] = 0;
      if (char *slash = strrchr(path, '/')) {
        *slash = 0;
        char full[PATH_MAX + 64];
        if (snprintf(full, sizeof full, "%s/../lib/%s", path, name) < static_cast<int>(sizeof full))
          lib->handle = dlopen(full, RTLD_NOW | RTLD_LOCAL);
      }
    }
  }
#endif
  return lib->handle != nullptr;
}

inline void *hb_library_symbol(const HbLibrary *lib, const char *name) {
  if (lib->handle == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(lib->handle), name));
#else
  return dlsym(lib->handle, name);
#endif
}

inline void hb_library_close(HbLibrary *lib) {
  if (lib->handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(lib->handle));
#else
  dlclose(lib->handle);
#endif
  lib->handle = nullptr;
}

// An export by name, typed by its hb_<Name>_fn from hostbridge.h:
//   auto aes = hb_library_function<hb_AES_ECB_fn>(&lib, "AES_ECB");
template <class Fn>
Fn hb_library_function(const HbLibrary *lib, const char *name) {
  return reinterpret_cast<Fn>(hb_library_symbol(lib, name));
}

// The version of the loaded library as text ("0.1.0"), read from the
// library itself: the version resource's fixed file version on Windows, the
// versioned file name that the soname link leads to on Linux. Writes the
// soname too where there is one ("libhostbridge.so.1"), else an empty
// string. false when the library carries no version.
inline bool hb_library_version(const HbLibrary *lib, char *version, size_t room, char *soname,
                               size_t soname_room) {
  if (lib->handle == nullptr || room == 0 || soname_room == 0) return false;
  version[0] = 0;
  soname[0] = 0;
#if defined(_WIN32)
  HMODULE module = static_cast<HMODULE>(lib->handle);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16) /* RT_VERSION */);
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const auto *data = loaded ? static_cast<const unsigned char *>(LockResource(loaded)) : nullptr;
  const DWORD size = SizeofResource(module, found);
  if (data == nullptr) return false;
  // VS_FIXEDFILEINFO starts with its signature, 4-byte aligned in the block.
  for (DWORD at = 0; at + 52 <= size; at += 4) {
    DWORD word[4];
    memcpy(word, data + at, sizeof word);
    if (word[0] != 0xFEEF04BDu) continue;
    const DWORD ms = word[2], ls = word[3];  // dwFileVersionMS, dwFileVersionLS
    return snprintf(version, room, "%lu.%lu.%lu", static_cast<unsigned long>(ms >> 16),
                    static_cast<unsigned long>(ms & 0xFFFF),
                    static_cast<unsigned long>(ls >> 16)) < static_cast<int>(room);
  }
  return false;
#else
  struct link_map *map = nullptr;
  if (dlinfo(lib->handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
  const char *strings = nullptr;
  const char *name = nullptr;
  for (const ElfW(Dyn) *d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char *>(d->d_un.d_ptr);
  }
  for (const ElfW(Dyn) *d = map->l_ld; strings && d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_SONAME) name = strings + d->d_un.d_val;
  }
  if (name != nullptr && strlen(name) < soname_room) strcpy(soname, name);
  char *real = realpath(map->l_name, nullptr);
  if (real == nullptr) return false;
  const char *base = strrchr(real, '/');
  base = base ? base + 1 : real;
  const char *dot = strstr(base, ".so.");
  bool ok = false;
  // libhostbridge.so.MAJOR.MINOR.PATCH: the file name carries the whole version.
  if (dot != nullptr && strchr(dot + 4, '.') != nullptr && strlen(dot + 4) < room) {
    strcpy(version, dot + 4);
    ok = true;
  }
  free(real);
  return ok;
#endif
}
