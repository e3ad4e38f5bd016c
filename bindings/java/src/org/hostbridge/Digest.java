package org.hostbridge;

/**
 * A running message digest: MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512 or SM3.
 *
 * <p>Each object holds one library context from creation until {@link #digest()} or {@link
 * #close()}, whichever comes first. The library cannot copy a context or continue one after its
 * Final: {@link #update(byte[])} after {@link #digest()} throws {@link IllegalStateException}, and
 * a second {@link #digest()} returns the same bytes as the first. Use it in try-with-resources so
 * that a digest never finished still releases its context. One object serves one thread at a
 * time; different objects are independent.
 */
public final class Digest implements AutoCloseable {
  private enum Family {
    MD5("md5", 16),
    SHA1("sha1", 20),
    SHA224("sha224", 28),
    SHA256("sha256", 32),
    SHA384("sha384", 48),
    SHA512("sha512", 64),
    SM3("sm3", 32);

    final String label;
    final int size;

    Family(String label, int size) {
      this.label = label;
      this.size = size;
    }
  }

  // Longer slices of an array go to the library in pieces of this size.
  private static final int PIECE = 1 << 20;

  private final HostBridgeLibrary lib;
  private final Family family;
  private IntPtr handle;
  private byte[] result;
  private final Reclaimer.Entry reclaim;

  private Digest(Family family) {
    HostBridgeLibrary l = HostBridge.library();
    this.lib = l;
    this.family = family;
    IntPtr h = init();
    if (h.longValue() == 0) {
      throw HostBridgeException.failed(family.label + ": no memory for a digest context");
    }
    this.handle = h;
    this.reclaim = Reclaimer.register(this, () -> finish(l, family, h, null));
  }

  public static Digest md5() {
    return new Digest(Family.MD5);
  }

  public static Digest sha1() {
    return new Digest(Family.SHA1);
  }

  public static Digest sha224() {
    return new Digest(Family.SHA224);
  }

  public static Digest sha256() {
    return new Digest(Family.SHA256);
  }

  public static Digest sha384() {
    return new Digest(Family.SHA384);
  }

  public static Digest sha512() {
    return new Digest(Family.SHA512);
  }

  public static Digest sm3() {
    return new Digest(Family.SM3);
  }

  /** A digest by name: md5, sha1, sha224, sha256, sha384, sha512, sm3 (any case, "-" allowed). */
  public static Digest of(String name) {
    String key = name.toLowerCase(java.util.Locale.ROOT).replace("-", "");
    for (Family f : Family.values()) {
      if (f.label.equals(key)) {
        return new Digest(f);
      }
    }
    throw HostBridgeException.badArgument("unsupported digest: " + name);
  }

  /** The name: md5, sha1, sha224, sha256, sha384, sha512 or sm3. */
  public String name() {
    return family.label;
  }

  /** The length of the digest in bytes. */
  public int length() {
    return family.size;
  }

  /** Absorbs all of {@code data}. */
  public Digest update(byte[] data) {
    return update(data, 0, data.length);
  }

  /** Absorbs {@code length} bytes of {@code data} from {@code offset}. */
  public Digest update(byte[] data, int offset, int length) {
    if (offset < 0 || length < 0 || offset > data.length - length) {
      throw new IndexOutOfBoundsException(
          "offset " + offset + ", length " + length + " outside an array of " + data.length);
    }
    IntPtr h = live();
    if (length == 0) {
      return this; // nothing to absorb, and an empty array may reach the library as NULL
    }
    if (offset == 0 && length == data.length) {
      HostBridgeException.check(update(h, data, length), family.label + " update");
      return this;
    }
    byte[] piece = new byte[Math.min(length, PIECE)];
    for (int done = 0; done < length; ) {
      int n = Math.min(piece.length, length - done);
      System.arraycopy(data, offset + done, piece, 0, n);
      HostBridgeException.check(update(h, piece, n), family.label + " update");
      done += n;
    }
    return this;
  }

  /** The digest of everything absorbed; ends the context. */
  public byte[] digest() {
    if (result == null) {
      IntPtr h = live();
      byte[] out = new byte[family.size];
      handle = null;
      reclaim.cancel();
      HostBridgeException.check(finish(lib, family, h, out), family.label + " final");
      result = out;
    }
    return result.clone();
  }

  /** Releases the context without computing the digest; a second close does nothing. */
  @Override
  public void close() {
    handle = null;
    reclaim.release();
  }

  @Override
  public String toString() {
    return "hostbridge " + family.label + " digest";
  }

  /** The digest of {@code data} in one call. */
  public static byte[] of(String name, byte[] data) {
    try (Digest d = of(name)) {
      return d.update(data).digest();
    }
  }

  private IntPtr live() {
    if (handle == null) {
      throw new IllegalStateException(
          family.label + ": the context is released (digest() or close() was called)");
    }
    return handle;
  }

  private IntPtr init() {
    switch (family) {
      case MD5:
        return lib.MD5_Init();
      case SHA1:
        return lib.SHA1_Init();
      case SHA224:
        return lib.SHA224_Init();
      case SHA256:
        return lib._SHA256_Init();
      case SHA384:
        return lib.SHA384_Init();
      case SHA512:
        return lib.SHA512_Init();
      default:
        return lib.SM3_Init();
    }
  }

  private int update(IntPtr h, byte[] data, int n) {
    switch (family) {
      case MD5:
        return lib.MD5_Update(h, data, n);
      case SHA1:
        return lib.SHA1_Update(h, data, n);
      case SHA224:
        return lib.SHA224_Update(h, data, n);
      case SHA256:
        return lib.SHA256_Update(h, data, n);
      case SHA384:
        return lib.SHA384_Update(h, data, n);
      case SHA512:
        return lib.SHA512_Update(h, data, n);
      default:
        return lib.SM3_Update(h, data, n);
    }
  }

  // Static: the release of a dropped digest must not hold the digest.
  private static int finish(HostBridgeLibrary lib, Family family, IntPtr h, byte[] out) {
    switch (family) {
      case MD5:
        return lib.MD5_Final(h, out);
      case SHA1:
        return lib.SHA1_Final(h, out);
      case SHA224:
        return lib.SHA224_Final(h, out);
      case SHA256:
        return lib.SHA256_Final(h, out);
      case SHA384:
        return lib.SHA384_Final(h, out);
      case SHA512:
        return lib.SHA512_Final(h, out);
      default:
        return lib.SM3_Final(h, out);
    }
  }
}
