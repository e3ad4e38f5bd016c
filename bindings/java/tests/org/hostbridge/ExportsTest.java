package org.hostbridge;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Platform;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.TreeSet;
import org.junit.jupiter.api.Test;

/** The declarations against the export table and the loaded library. */
class ExportsTest {
  /** Every name a host may resolve, from the .def (alias lines give their new name). */
  static List<String> defNames() throws IOException {
    String def = System.getProperty("hostbridge.def");
    assertNotNull(def, "-Dhostbridge.def names the export table");
    List<String> names = new ArrayList<>();
    boolean inExports = false;
    for (String raw : Files.readAllLines(Paths.get(def), StandardCharsets.US_ASCII)) {
      String line = raw.replaceAll(";.*", "").trim();
      if (line.isEmpty()) {
        continue;
      }
      if (line.equals("EXPORTS")) {
        inExports = true;
        continue;
      }
      if (inExports) {
        names.add(line.split("[\\s=]+")[0]);
      }
    }
    assertTrue(names.size() > 50, "the table lists the exports");
    return names;
  }

  @Test
  void theInterfaceDeclaresExactlyTheExportTable() throws IOException {
    assertEquals(new TreeSet<>(defNames()), new TreeSet<>(HostBridge.exportNames()));
  }

  /** The Java type each C type of the header's prototypes is declared as. */
  private static Class<?> javaType(String c) {
    String t = c.replaceAll("\\bconst\\b", "").replaceAll("\\s+", " ").trim();
    switch (t) {
      case "intptr_t":
        return IntPtr.class;
      case "int":
      case "unsigned int":
        return int.class;
      case "unsigned char":
        return byte.class;
      case "unsigned char *":
      case "char *":
        return byte[].class;
      case "int *":
        return com.sun.jna.ptr.IntByReference.class;
      case "intptr_t *":
        return com.sun.jna.Pointer.class;
      case "CardChannel *":
        return CardChannel.class;
      default:
        throw new AssertionError("no Java type for the C type '" + c + "'");
    }
  }

  @Test
  void everyDeclarationHasTheHeadersTypes() throws IOException {
    String header = System.getProperty("hostbridge.header");
    assertNotNull(header, "-Dhostbridge.header names the public header");
    String text = new String(Files.readAllBytes(Paths.get(header)), StandardCharsets.US_ASCII);
    java.util.regex.Matcher m = java.util.regex.Pattern
        .compile("HB_API\\s+([\\w ]+?)\\s+HB_CALL\\s+(\\w+)\\(([^)]*)\\);")
        .matcher(text);
    TreeSet<String> seen = new TreeSet<>();
    while (m.find()) {
      String name = m.group(2);
      seen.add(name);
      List<Class<?>> expected = new ArrayList<>();
      for (String param : m.group(3).split(",")) {
        String p = param.trim();
        if (p.equals("void") || p.isEmpty()) {
          continue;
        }
        // The parameter's name is the last word; a '*' may stick to it.
        String type = p.replaceAll("\\s*\\**\\w+$", p.contains("*") ? " *" : "");
        expected.add(javaType(type));
      }
      java.lang.reflect.Method method = null;
      for (java.lang.reflect.Method candidate : HostBridgeLibrary.class.getDeclaredMethods()) {
        if (candidate.getName().equals(name)) {
          method = candidate;
        }
      }
      assertNotNull(method, name + " is declared");
      assertEquals(expected, Arrays.asList(method.getParameterTypes()), name + "'s parameters");
      assertEquals(javaType(m.group(1)), method.getReturnType(), name + "'s result");
    }
    assertEquals(new TreeSet<>(defNames()), seen, "the header declares every export");
  }

  @Test
  void everyDeclarationResolvesInTheLoadedLibrary() throws IOException {
    NativeLibrary lib = NativeLibrary.getInstance(HostBridge.libraryPath());
    for (String name : defNames()) {
      assertNotNull(lib.getFunction(name), name);
    }
  }

  @Test
  void handlesAndTheCardRecordArePointerWide() {
    assertEquals(-1L, new IntPtr(-1).longValue(), "a handle of -1 reads back as -1");
    Probe channel = new Probe();
    assertEquals(3 * Native.POINTER_SIZE, channel.size());
    assertEquals(0, channel.offset("context"));
    assertEquals(Native.POINTER_SIZE, channel.offset("card"));
    assertEquals(2 * Native.POINTER_SIZE, channel.offset("protocol"));
    // An all-ones handle fills the whole field: written as -1, every byte is FF.
    channel.context = new IntPtr(-1);
    channel.write();
    for (int i = 0; i < Native.POINTER_SIZE; i++) {
      assertEquals((byte) 0xFF, channel.getPointer().getByte(i));
    }
    assertEquals(0, channel.getPointer().getByte(Native.POINTER_SIZE));
  }

  @Test
  void theLibraryComesFromThePropertyAndNamesItsFile() throws IOException {
    String property = System.getProperty(HostBridge.LIBRARY_PROPERTY);
    assertNotNull(property);
    assertEquals(new File(property).getCanonicalPath(),
        new File(HostBridge.libraryPath()).getCanonicalPath());
    if (Platform.isLinux() && Platform.is64Bit()) {
      assertEquals("linux-x86-64/libhostbridge.so", HostBridge.bundledResource());
    }
  }

  @Test
  void anExplicitPathIsLoaded() throws IOException {
    // A copy of the library under another name: the explicit path is the one in use after.
    java.nio.file.Path copy = Files.createTempFile("hostbridge-copy", ".so");
    try {
      String property = System.getProperty(HostBridge.LIBRARY_PROPERTY);
      Files.copy(Paths.get(property), copy, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
      HostBridge.load(copy.toString());
      assertEquals(copy.toFile().getCanonicalPath(),
          new File(HostBridge.libraryPath()).getCanonicalPath());
      try (Digest d = Digest.md5()) {
        assertEquals("900150983cd24fb0d6963f7d28e17f72",
            Peers.hex(d.update("abc".getBytes(StandardCharsets.US_ASCII)).digest()));
      }
      HostBridge.load(property);
    } finally {
      Files.deleteIfExists(copy);
    }
  }

  @Test
  void aLibraryOfTheOtherWidthIsRefusedAsSuch() throws IOException {
    java.nio.file.Path copy = Files.createTempFile("hostbridge-width", ".so");
    try {
      byte[] image = Files.readAllBytes(Paths.get(System.getProperty(HostBridge.LIBRARY_PROPERTY)));
      assertEquals(8 * Native.POINTER_SIZE, HostBridge.libraryWidth(copyOf(image, copy)));
      image[4] = (byte) (Native.POINTER_SIZE == 8 ? 1 : 2); // the ELF class byte
      UnsatisfiedLinkError e =
          assertThrows(UnsatisfiedLinkError.class, () -> HostBridge.load(copyOf(image, copy)));
      assertTrue(e.getMessage().contains((Native.POINTER_SIZE == 8 ? 32 : 64) + "-bit library"),
          e.getMessage());
      // A PE header: MZ, the offset of "PE\0\0" at 60, then the machine.
      byte[] pe = new byte[128];
      pe[0] = 'M';
      pe[1] = 'Z';
      pe[60] = 64;
      pe[64] = 'P';
      pe[65] = 'E';
      pe[68] = 0x4C;
      pe[69] = 0x01;
      assertEquals(32, HostBridge.libraryWidth(copyOf(pe, copy)));
      pe[68] = 0x64;
      pe[69] = (byte) 0x86;
      assertEquals(64, HostBridge.libraryWidth(copyOf(pe, copy)));
    } finally {
      Files.deleteIfExists(copy);
    }
  }

  private static String copyOf(byte[] content, java.nio.file.Path to) throws IOException {
    Files.write(to, content);
    return to.toString();
  }

  @Test
  void aFileThatIsNoHostbridgeLibraryIsRefused() {
    // libc loads but has none of the exports: the load names what is missing.
    UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
        () -> HostBridge.load(libc()));
    assertTrue(e.getMessage().contains("SM2_Sign"), e.getMessage());
    // The library loaded before stays the one in use.
    assertEquals(32, Sm2.generateKeys().privateKey().length);
  }

  /** The record with its layout in view. */
  static final class Probe extends CardChannel {
    int offset(String field) {
      return fieldOffset(field);
    }
  }

  private static String libc() {
    File file = NativeLibrary.getInstance(Platform.C_LIBRARY_NAME).getFile();
    return file != null ? file.getPath() : "/lib/x86_64-linux-gnu/libc.so.6";
  }
}
