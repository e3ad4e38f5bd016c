package org.hostbridge;

/**
 * Block ciphers without padding: AES, DES and triple DES, SM4, in ECB and CBC modes. Every call
 * returns a new array of the data's length.
 *
 * <ul>
 *   <li>AES: key of 16, 24 or 32 bytes; data a positive multiple of 16 bytes; CBC iv of 16 bytes.
 *   <li>DES: key of 8 (single DES), 16 (two-key triple DES) or 24 bytes (three-key triple DES),
 *       parity bits ignored; data a positive multiple of 8 bytes; CBC iv of 8 bytes.
 *   <li>SM4: key of 16 bytes; data a positive multiple of 16 bytes; CBC iv of 16 bytes.
 * </ul>
 *
 * A broken rule throws {@link HostBridgeException} with code -2, naming it. Each CBC call starts
 * its chain from {@code iv}: to continue a message, pass the last ciphertext block of the previous
 * call as the next {@code iv}.
 */
public final class Cipher {
  private enum Algorithm {
    AES(16, new int[] {16, 24, 32}),
    DES(8, new int[] {8, 16, 24}),
    SM4(16, new int[] {16});

    final int block;
    final int[] keySizes;

    Algorithm(int block, int[] keySizes) {
      this.block = block;
      this.keySizes = keySizes;
    }
  }

  private Cipher() {}

  public static byte[] aesEcbEncrypt(byte[] key, byte[] data) {
    return run(Algorithm.AES, key, null, data, true);
  }

  public static byte[] aesEcbDecrypt(byte[] key, byte[] data) {
    return run(Algorithm.AES, key, null, data, false);
  }

  public static byte[] aesCbcEncrypt(byte[] key, byte[] iv, byte[] data) {
    return run(Algorithm.AES, key, checkIv(Algorithm.AES, iv), data, true);
  }

  public static byte[] aesCbcDecrypt(byte[] key, byte[] iv, byte[] data) {
    return run(Algorithm.AES, key, checkIv(Algorithm.AES, iv), data, false);
  }

  /** DES or triple DES by the key's length. */
  public static byte[] desEcbEncrypt(byte[] key, byte[] data) {
    return run(Algorithm.DES, key, null, data, true);
  }

  public static byte[] desEcbDecrypt(byte[] key, byte[] data) {
    return run(Algorithm.DES, key, null, data, false);
  }

  public static byte[] desCbcEncrypt(byte[] key, byte[] iv, byte[] data) {
    return run(Algorithm.DES, key, checkIv(Algorithm.DES, iv), data, true);
  }

  public static byte[] desCbcDecrypt(byte[] key, byte[] iv, byte[] data) {
    return run(Algorithm.DES, key, checkIv(Algorithm.DES, iv), data, false);
  }

  public static byte[] sm4EcbEncrypt(byte[] key, byte[] data) {
    return run(Algorithm.SM4, key, null, data, true);
  }

  public static byte[] sm4EcbDecrypt(byte[] key, byte[] data) {
    return run(Algorithm.SM4, key, null, data, false);
  }

  public static byte[] sm4CbcEncrypt(byte[] key, byte[] iv, byte[] data) {
    return run(Algorithm.SM4, key, checkIv(Algorithm.SM4, iv), data, true);
  }

  public static byte[] sm4CbcDecrypt(byte[] key, byte[] iv, byte[] data) {
    return run(Algorithm.SM4, key, checkIv(Algorithm.SM4, iv), data, false);
  }

  private static byte[] checkIv(Algorithm a, byte[] iv) {
    if (iv == null || iv.length != a.block) {
      throw HostBridgeException.badArgument(a + " iv must be " + a.block + " bytes, not "
          + (iv == null ? "null" : String.valueOf(iv.length)));
    }
    return iv;
  }

  private static byte[] run(Algorithm a, byte[] key, byte[] iv, byte[] data, boolean encrypt) {
    if (key == null || !accepted(a, key.length)) {
      StringBuilder sizes = new StringBuilder();
      for (int n : a.keySizes) {
        sizes.append(sizes.length() == 0 ? "" : " or ").append(n);
      }
      throw HostBridgeException.badArgument(a + " key must be " + sizes + " bytes, not "
          + (key == null ? "null" : String.valueOf(key.length)));
    }
    if (data == null || data.length == 0 || data.length % a.block != 0) {
      throw HostBridgeException.badArgument(a + " data must be a positive multiple of " + a.block
          + " bytes, not " + (data == null ? "null" : String.valueOf(data.length)));
    }
    HostBridgeLibrary lib = HostBridge.library();
    byte[] out = new byte[data.length];
    byte flag = (byte) (encrypt ? 1 : 0);
    int rc;
    String name;
    switch (a) {
      case AES:
        name = iv == null ? "AES_ECB" : "AES_CBC";
        rc = iv == null ? lib.AES_ECB(out, data, data.length, key, key.length, flag)
                        : lib.AES_CBC(out, data, data.length, key, key.length, iv, flag);
        break;
      case DES:
        name = iv == null ? "DES_ECB" : "DES_CBC";
        rc = iv == null ? lib.DES_ECB(out, data, data.length, key, key.length, flag)
                        : lib.DES_CBC(out, data, data.length, key, key.length, iv, flag);
        break;
      default:
        name = iv == null ? "SM4_ECB" : "SM4_CBC";
        rc = iv == null ? lib.SM4_ECB(out, data, data.length, key, flag)
                        : lib.SM4_CBC(out, data, data.length, key, iv, flag);
        break;
    }
    HostBridgeException.check(rc, name);
    return out;
  }

  private static boolean accepted(Algorithm a, int length) {
    for (int n : a.keySizes) {
      if (n == length) {
        return true;
      }
    }
    return false;
  }
}
