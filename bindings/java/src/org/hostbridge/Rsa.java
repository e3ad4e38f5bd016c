package org.hostbridge;

import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * RSA: key generation with e = 3 and the raw operations on one block (no padding, no hashing). A
 * block is exactly as long as the modulus (ceil(bits / 8) bytes) and, read as a big-endian number,
 * below it; the caller adds any padding.
 */
public final class Rsa {
  /** The size of the key block the operations read. */
  public static final int KEY_BLOCK_SIZE = 2816;

  private static final int KEY_TEXT_MAX = 4661;
  private static final Pattern FIELD = Pattern.compile("([A-Za-z]+):\"([0-9A-Fa-f]*)\"");
  private static final String[] TEXT_NAMES = {"N", "E", "D", "P", "Q", "DP", "DQ", "InverseQ"};
  // Offset and size of each slot of the key block, in TEXT_NAMES order; values right-aligned.
  private static final int[][] SLOTS = {
    {0, 512}, {512, 512}, {1024, 512}, {1536, 256}, {1792, 256}, {2048, 256}, {2304, 256},
    {2560, 256}
  };

  private Rsa() {}

  /**
   * An RSA key as big-endian byte arrays. A public key needs n and e (3 or 65537); a private one
   * also p, q, dp, dq and qinv. d is kept when known but not needed.
   */
  public static final class Key {
    private final byte[][] values; // in TEXT_NAMES order
    private final String text;

    private Key(byte[][] values, String text) {
      this.values = values;
      this.text = text;
    }

    /** A public key. */
    public static Key ofPublic(byte[] n, byte[] e) {
      return of(n, e, null, null, null, null, null, null);
    }

    /** A key from its parts; the private ones may be null for a public key. */
    public static Key of(
        byte[] n, byte[] e, byte[] d, byte[] p, byte[] q, byte[] dp, byte[] dq, byte[] qinv) {
      byte[][] v = {n, e, d, p, q, dp, dq, qinv};
      for (int i = 0; i < v.length; i++) {
        v[i] = v[i] == null ? new byte[0] : v[i].clone();
      }
      if (v[0].length == 0) {
        throw HostBridgeException.badArgument("the key has no modulus");
      }
      return new Key(v, null);
    }

    /**
     * Parses the key text of {@link #generateKeys}: {@code
     * {N:"..",E:"03",D:"..",P:"..",Q:"..",DP:"..",DQ:"..",InverseQ:".."}}.
     */
    public static Key fromText(String text) {
      Map<String, byte[]> fields = new HashMap<>();
      Matcher m = FIELD.matcher(text);
      while (m.find()) {
        if (!Arrays.asList(TEXT_NAMES).contains(m.group(1))) {
          throw HostBridgeException.badArgument("unknown field " + m.group(1) + " in the key text");
        }
        fields.put(m.group(1), unhex(m.group(2)));
      }
      if (!fields.containsKey("N")) {
        throw HostBridgeException.badArgument("the key text has no N");
      }
      byte[][] v = new byte[TEXT_NAMES.length][];
      for (int i = 0; i < v.length; i++) {
        v[i] = fields.containsKey(TEXT_NAMES[i]) ? fields.get(TEXT_NAMES[i]) : new byte[0];
      }
      if (v[1].length == 0) {
        v[1] = new byte[] {3};
      }
      return new Key(v, text);
    }

    public byte[] n() {
      return values[0].clone();
    }

    public byte[] e() {
      return values[1].clone();
    }

    public byte[] d() {
      return values[2].clone();
    }

    public byte[] p() {
      return values[3].clone();
    }

    public byte[] q() {
      return values[4].clone();
    }

    public byte[] dp() {
      return values[5].clone();
    }

    public byte[] dq() {
      return values[6].clone();
    }

    public byte[] qinv() {
      return values[7].clone();
    }

    /** The key text this key was parsed from, or null. */
    public String text() {
      return text;
    }

    /** True when p, q, dp, dq and qinv are all there, which the private operation reads. */
    public boolean isPrivate() {
      for (int i = 3; i < values.length; i++) {
        if (values[i].length == 0) {
          return false;
        }
      }
      return true;
    }

    /** The modulus length in bits. */
    public int bits() {
      return new BigInteger(1, values[0]).bitLength();
    }

    /** The block length in bytes, ceil(bits / 8). */
    public int size() {
      return (bits() + 7) / 8;
    }

    /** The same key without its private values. */
    public Key publicKey() {
      return ofPublic(values[0], values[1]);
    }

    /** The 2816-byte key block that RSA_Public and RSA_Private read. */
    public byte[] block() {
      byte[] out = new byte[KEY_BLOCK_SIZE];
      for (int i = 0; i < TEXT_NAMES.length; i++) {
        byte[] value = stripped(values[i]);
        int offset = SLOTS[i][0];
        int size = SLOTS[i][1];
        if (i == 1) {
          // Only the slot's first byte is read: 3 selects e = 3, any other value e = 65537.
          BigInteger e = new BigInteger(1, value);
          if (!e.equals(BigInteger.valueOf(3)) && !e.equals(BigInteger.valueOf(65537))) {
            throw HostBridgeException.badArgument("e must be 3 or 65537, not " + e);
          }
          out[offset] = (byte) (e.intValue() == 3 ? 3 : 1);
          continue;
        }
        if (value.length > size) {
          throw HostBridgeException.badArgument(
              TEXT_NAMES[i] + " is longer than its " + size + "-byte slot");
        }
        System.arraycopy(value, 0, out, offset + size - value.length, value.length);
      }
      return out;
    }
  }

  /**
   * A new key with e = 3 and a modulus of exactly {@code bits} bits (even, 512 to 4096). Takes a
   * random time: under a second at 1024 bits, seconds at 2048, longer at 4096.
   */
  public static Key generateKeys(int bits) {
    if (bits % 2 != 0 || bits < 512 || bits > 4096) {
      throw HostBridgeException.badArgument("bits must be even and 512 to 4096, not " + bits);
    }
    byte[] text = new byte[KEY_TEXT_MAX];
    HostBridgeException.check(HostBridge.library().RSA_GenerateKeys(bits, text), "RSA_GenerateKeys");
    int n = 0;
    while (n < text.length && text[n] != 0) {
      n++;
    }
    Key key = Key.fromText(new String(text, 0, n, StandardCharsets.US_ASCII));
    Arrays.fill(text, (byte) 0);
    return key;
  }

  /** block^e mod n. */
  public static byte[] publicOperation(Key key, byte[] block) {
    return operate(true, key, block);
  }

  /** block^d mod n, through p, q, dp, dq and qinv. */
  public static byte[] privateOperation(Key key, byte[] block) {
    if (!key.isPrivate()) {
      throw HostBridgeException.badArgument("the key has no private values");
    }
    return operate(false, key, block);
  }

  private static byte[] operate(boolean isPublic, Key key, byte[] block) {
    int bits = key.bits();
    if (bits < 1 || bits > 4096) {
      throw HostBridgeException.badArgument("the modulus must be 1 to 4096 bits");
    }
    if (block == null || block.length != key.size()) {
      throw HostBridgeException.badArgument("block must be " + key.size()
          + " bytes (the modulus length), not " + (block == null ? "null" : block.length));
    }
    if (new BigInteger(1, block).compareTo(new BigInteger(1, key.values[0])) >= 0) {
      throw HostBridgeException.badArgument("block must be below the modulus");
    }
    byte[] keyBlock = key.block();
    byte[] out = new byte[block.length];
    HostBridgeLibrary lib = HostBridge.library();
    String name = isPublic ? "RSA_Public" : "RSA_Private";
    int rc = isPublic ? lib.RSA_Public(out, block, bits, keyBlock)
                      : lib.RSA_Private(out, block, bits, keyBlock);
    Arrays.fill(keyBlock, (byte) 0);
    if (rc == HostBridgeException.FAILED) {
      throw HostBridgeException.failed(name + " refused the key or block");
    }
    HostBridgeException.check(rc, name);
    return out;
  }

  private static byte[] stripped(byte[] v) {
    int i = 0;
    while (i < v.length && v[i] == 0) {
      i++;
    }
    return Arrays.copyOfRange(v, i, v.length);
  }

  static byte[] unhex(String hex) {
    if (hex.length() % 2 != 0) {
      throw HostBridgeException.badArgument("odd-length hex text");
    }
    byte[] out = new byte[hex.length() / 2];
    for (int i = 0; i < out.length; i++) {
      out[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
    }
    return out;
  }
}
