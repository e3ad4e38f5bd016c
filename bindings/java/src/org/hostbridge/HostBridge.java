package org.hostbridge;

import com.sun.jna.Function;
import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Platform;
import com.sun.jna.Pointer;
import com.sun.jna.ptr.PointerByReference;
import java.io.File;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.net.URL;
import java.util.ArrayList;
import java.util.List;

/**
 * Loading the native library. It is looked for, in this order:
 *
 * <ol>
 *   <li>the path given to {@link #load(String)};
 *   <li>the path in the system property {@code hostbridge.library} (when it is set nothing else is
 *       tried: a library named there that does not load is an error, never replaced by another);
 *   <li>the native bundled with these classes for the running platform, at JNA's resource path
 *       ({@code win32-x86/hostbridge.dll}, {@code win32-x86-64/hostbridge.dll}, {@code
 *       linux-x86-64/libhostbridge.so}); from a jar JNA copies it to a temporary file first;
 *   <li>the system's own search for {@code hostbridge.dll} / {@code libhostbridge.so}.
 * </ol>
 *
 * Every class of the package calls the library loaded here; the first call loads it.
 */
public final class HostBridge {
  /** The system property naming the library file. */
  public static final String LIBRARY_PROPERTY = "hostbridge.library";

  private static final String NAME = "hostbridge";
  // Written under the class lock, read without it on every call.
  private static volatile HostBridgeLibrary library;
  private static volatile NativeLibrary nativeLibrary;

  private HostBridge() {}

  /**
   * Loads the library at {@code path} and makes it the one every class of the package calls.
   *
   * @throws UnsatisfiedLinkError when it does not load or lacks an export
   */
  public static synchronized HostBridgeLibrary load(String path) {
    String absolute = new File(path).getAbsolutePath();
    checkWidth(absolute);
    NativeLibrary loaded = NativeLibrary.getInstance(absolute);
    checkExports(loaded);
    HostBridgeLibrary declared = Native.load(absolute, HostBridgeLibrary.class);
    nativeLibrary = loaded;
    library = declared;
    return declared;
  }

  /** The loaded library, loaded by the search order above on first use. */
  public static HostBridgeLibrary library() {
    HostBridgeLibrary loaded = library;
    return loaded != null ? loaded : search();
  }

  private static synchronized HostBridgeLibrary search() {
    if (library != null) {
      return library;
    }
    String property = System.getProperty(LIBRARY_PROPERTY);
    if (property != null && !property.isEmpty()) {
      return load(property);
    }
    List<String> tried = new ArrayList<>();
    String resource = bundledResource();
    URL url = HostBridge.class.getClassLoader() == null
        ? null : HostBridge.class.getClassLoader().getResource(resource);
    if (url != null) {
      try {
        File file = Native.extractFromResourcePath("/" + resource, HostBridge.class.getClassLoader());
        return load(file.getPath());
      } catch (IOException | UnsatisfiedLinkError e) {
        tried.add(resource + ": " + e.getMessage());
      }
    } else {
      tried.add(resource + ": not bundled");
    }
    try {
      NativeLibrary loaded = NativeLibrary.getInstance(NAME);
      checkExports(loaded);
      HostBridgeLibrary declared = Native.load(NAME, HostBridgeLibrary.class);
      nativeLibrary = loaded;
      library = declared;
      return declared;
    } catch (UnsatisfiedLinkError e) {
      tried.add(System.mapLibraryName(NAME) + ": " + e.getMessage());
    }
    throw new UnsatisfiedLinkError("hostbridge library not found; set -D" + LIBRARY_PROPERTY
        + "=PATH or call HostBridge.load(path). Tried: " + String.join("; ", tried));
  }

  /**
   * The resource path of the bundled native for the running platform, for example {@code
   * linux-x86-64/libhostbridge.so}.
   */
  public static String bundledResource() {
    return Platform.RESOURCE_PREFIX + "/" + System.mapLibraryName(NAME);
  }

  /** The file the loaded library came from (loading it first if need be), as an absolute path. */
  public static String libraryPath() {
    NativeLibrary lib;
    synchronized (HostBridge.class) {
      library();
      lib = nativeLibrary;
    }
    Pointer export = lib.getFunction("MD5_Init");
    String found = Platform.isWindows() ? windowsModulePath(export) : posixObjectPath(export);
    if (found == null && lib.getFile() != null) {
      found = lib.getFile().getAbsolutePath();
    }
    return found;
  }

  /** Every export the library must have: the methods of {@link HostBridgeLibrary}. */
  static List<String> exportNames() {
    List<String> names = new ArrayList<>();
    for (java.lang.reflect.Method m : HostBridgeLibrary.class.getDeclaredMethods()) {
      names.add(m.getName());
    }
    names.sort(null);
    return names;
  }

  /**
   * 32 or 64: the width of the DLL (PE) or shared object (ELF) at {@code path}, read from its
   * header; 0 when the file is neither or cannot be read.
   */
  public static int libraryWidth(String path) {
    try (RandomAccessFile f = new RandomAccessFile(path, "r")) {
      byte[] head = new byte[64];
      int n = f.read(head);
      if (n > 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        return head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
      }
      if (n < 64 || head[0] != 'M' || head[1] != 'Z') {
        return 0;
      }
      long at = (head[60] & 0xFFL) | (head[61] & 0xFFL) << 8 | (head[62] & 0xFFL) << 16
          | (head[63] & 0xFFL) << 24;
      byte[] pe = new byte[6];
      f.seek(at);
      if (f.read(pe) != 6 || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
        return 0;
      }
      int machine = (pe[4] & 0xFF) | (pe[5] & 0xFF) << 8;
      switch (machine) {
        case 0x014C: // i386
        case 0x01C4: // ARMv7
          return 32;
        case 0x8664: // x86-64
        case 0xAA64: // ARM64
          return 64;
        default:
          return 0;
      }
    } catch (IOException e) {
      return 0;
    }
  }

  // A process loads only a library of its own width: say so rather than the loader's message.
  private static void checkWidth(String path) {
    int width = libraryWidth(path);
    int mine = 8 * Native.POINTER_SIZE;
    if (width != 0 && width != mine) {
      String kind = path.toLowerCase(java.util.Locale.ROOT).endsWith(".dll") ? "DLL" : "library";
      throw new UnsatisfiedLinkError(
          path + " is a " + width + "-bit " + kind + " and this JVM is " + mine + "-bit");
    }
  }

  private static void checkExports(NativeLibrary loaded) {
    List<String> missing = new ArrayList<>();
    for (String name : exportNames()) {
      try {
        loaded.getFunction(name);
      } catch (UnsatisfiedLinkError e) {
        missing.add(name);
      }
    }
    if (!missing.isEmpty()) {
      throw new UnsatisfiedLinkError(
          loaded.getName() + " is not a hostbridge library (missing " + String.join(", ", missing)
              + ")");
    }
  }

  // The object holding an address, through dladdr: Dl_info starts with the file name.
  private static String posixObjectPath(Pointer address) {
    try {
      Function dladdr = Function.getFunction(Platform.C_LIBRARY_NAME, "dladdr");
      Memory info = new Memory(4L * Native.POINTER_SIZE);
      info.clear();
      if (dladdr.invokeInt(new Object[] {address, info}) == 0) {
        return null;
      }
      Pointer name = info.getPointer(0);
      return name == null ? null : new File(name.getString(0)).getAbsolutePath();
    } catch (UnsatisfiedLinkError e) {
      return null;
    }
  }

  // The module holding an address (kernel32 exports are stdcall in a 32-bit process).
  private static String windowsModulePath(Pointer address) {
    try {
      Function byAddress =
          Function.getFunction("kernel32", "GetModuleHandleExW", Function.ALT_CONVENTION);
      Function fileName =
          Function.getFunction("kernel32", "GetModuleFileNameW", Function.ALT_CONVENTION);
      final int fromAddress = 0x4;
      final int unchangedRefcount = 0x2;
      PointerByReference module = new PointerByReference();
      if (byAddress.invokeInt(new Object[] {fromAddress | unchangedRefcount, address, module})
          == 0) {
        return null;
      }
      char[] buffer = new char[32768];
      int n = fileName.invokeInt(new Object[] {module.getValue(), buffer, buffer.length});
      return n <= 0 || n >= buffer.length ? null : new String(buffer, 0, n);
    } catch (UnsatisfiedLinkError e) {
      return null;
    }
  }
}
