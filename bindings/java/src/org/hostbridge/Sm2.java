package org.hostbridge;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * SM2 on the recommended 256-bit curve: keys, message and digest signatures, public-key
 * encryption, and the PEM and DER forms that openssl reads and writes.
 *
 * <p>Raw bytes throughout: a private key is d (32 bytes, big-endian); a public key is x || y (64
 * bytes, no leading format byte); a signature is r || s (64 bytes). A ciphertext is C1 || C2 || C3
 * ({@link #C1C2C3}) or C1 || C3 || C2 ({@link #C1C3C2}): 96 bytes longer than the message.
 *
 * <p>A message signature signs e = SM3(Z || message), Z the digest of the signer's identity and
 * public key; without an identity the one applications use when they agree on none, {@link
 * #DEFAULT_ID}, is taken (openssl's {@code -pkeyopt distid:1234567812345678}).
 */
public final class Sm2 {
  /** The signer identity taken when none is given: the 16 bytes "1234567812345678". */
  public static final byte[] DEFAULT_ID = "1234567812345678".getBytes(StandardCharsets.US_ASCII);

  public static final int C1C2C3 = 0;
  public static final int C1C3C2 = 1;
  public static final int PRIVATE_KEY_SIZE = 32;
  public static final int PUBLIC_KEY_SIZE = 64;
  public static final int SIGNATURE_SIZE = 64;
  private static final int OVERHEAD = 96;

  // 1.2.840.10045.2.1 (id-ecPublicKey) and 1.2.156.10197.1.301 (the SM2 curve), as DER.
  private static final byte[] EC_PUBLIC_KEY_OID =
      Der.element(Der.OID, bytes(0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01));
  private static final byte[] SM2_CURVE_OID =
      Der.element(Der.OID, bytes(0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D));

  private Sm2() {}

  /** A key pair: the 64-byte public key and the 32-byte private key. */
  public static final class KeyPair {
    private final byte[] publicKey;
    private final byte[] privateKey;

    public KeyPair(byte[] publicKey, byte[] privateKey) {
      this.publicKey = sized(publicKey, PUBLIC_KEY_SIZE, "public key").clone();
      this.privateKey = sized(privateKey, PRIVATE_KEY_SIZE, "private key").clone();
    }

    public byte[] publicKey() {
      return publicKey.clone();
    }

    public byte[] privateKey() {
      return privateKey.clone();
    }
  }

  /** A new key pair. */
  public static KeyPair generateKeys() {
    byte[] out = new byte[96];
    HostBridgeException.check(HostBridge.library().SM2_GenerateKeys(out), "SM2_GenerateKeys");
    KeyPair pair = new KeyPair(Arrays.copyOf(out, 64), Arrays.copyOfRange(out, 64, 96));
    Arrays.fill(out, (byte) 0);
    return pair;
  }

  /** The public key of a private key; one that is 0 modulo the group order has none (-2). */
  public static byte[] publicKey(byte[] privateKey) {
    sized(privateKey, PRIVATE_KEY_SIZE, "private key");
    byte[] out = new byte[PUBLIC_KEY_SIZE];
    HostBridgeException.check(
        HostBridge.library().SM2_CalcPublicKey(out, privateKey), "SM2_CalcPublicKey");
    return out;
  }

  /**
   * The 32-byte digest e = SM3(Z || message) that a message signature signs, Z the digest of
   * {@code id} and {@code publicKey}. {@code message} must not be empty.
   */
  public static byte[] messageDigest(byte[] message, byte[] publicKey, byte[] id) {
    sized(publicKey, PUBLIC_KEY_SIZE, "public key");
    if (message == null || message.length == 0) {
      throw HostBridgeException.badArgument("message must not be empty");
    }
    if (id == null) {
      throw HostBridgeException.badArgument("id must not be null");
    }
    byte[] out = new byte[32];
    HostBridgeException.check(HostBridge.library().SM2_CalcPBOCHash(
        publicKey, message, message.length, id.length == 0 ? null : id, id.length, out),
        "SM2_CalcPBOCHash");
    return out;
  }

  /** Signs {@code message} under the default identity. */
  public static byte[] signMessage(byte[] message, byte[] privateKey, byte[] publicKey) {
    return signMessage(message, privateKey, publicKey, DEFAULT_ID);
  }

  /** Signs {@code message} as signer {@code id}; the 64-byte r || s. */
  public static byte[] signMessage(byte[] message, byte[] privateKey, byte[] publicKey, byte[] id) {
    sized(privateKey, PRIVATE_KEY_SIZE, "private key");
    return signDigest(messageDigest(message, publicKey, id), privateKey);
  }

  /** True when {@code signature} is valid for {@code message} under the default identity. */
  public static boolean verifyMessage(byte[] message, byte[] signature, byte[] publicKey) {
    return verifyMessage(message, signature, publicKey, DEFAULT_ID);
  }

  /** True when {@code signature} is valid for {@code message} signed as {@code id}. */
  public static boolean verifyMessage(
      byte[] message, byte[] signature, byte[] publicKey, byte[] id) {
    sized(signature, SIGNATURE_SIZE, "signature");
    return verifyDigest(messageDigest(message, publicKey, id), signature, publicKey);
  }

  /** The signature r || s of {@code digest} (1 to 35 bytes); each call draws a new nonce. */
  public static byte[] signDigest(byte[] digest, byte[] privateKey) {
    checkDigest(digest);
    sized(privateKey, PRIVATE_KEY_SIZE, "private key");
    byte[] out = new byte[SIGNATURE_SIZE];
    HostBridgeException.check(
        HostBridge.library().SM2_Sign(digest, digest.length, privateKey, out), "SM2_Sign");
    return out;
  }

  /** True when {@code signature} is valid for {@code digest}; false also for a key off the curve. */
  public static boolean verifyDigest(byte[] digest, byte[] signature, byte[] publicKey) {
    checkDigest(digest);
    sized(signature, SIGNATURE_SIZE, "signature");
    sized(publicKey, PUBLIC_KEY_SIZE, "public key");
    int rc = HostBridge.library().SM2_Verify(digest, digest.length, signature, publicKey);
    if (rc == HostBridgeException.FAILED) {
      return false;
    }
    HostBridgeException.check(rc, "SM2_Verify");
    return true;
  }

  /** Encrypts {@code message} for {@code publicKey} as C1 || C2 || C3. */
  public static byte[] encrypt(byte[] message, byte[] publicKey) {
    return encrypt(message, publicKey, C1C2C3);
  }

  /**
   * Encrypts {@code message} (not empty) for {@code publicKey} in {@code layout} ({@link #C1C2C3}
   * or {@link #C1C3C2}). A public key off the curve fails (-1).
   */
  public static byte[] encrypt(byte[] message, byte[] publicKey, int layout) {
    sized(publicKey, PUBLIC_KEY_SIZE, "public key");
    if (message == null || message.length == 0) {
      throw HostBridgeException.badArgument("message must not be empty");
    }
    if (message.length > Integer.MAX_VALUE - OVERHEAD) {
      throw HostBridgeException.badArgument("message too long");
    }
    if (layout != C1C2C3 && layout != C1C3C2) {
      throw HostBridgeException.badArgument(
          "layout must be 0 (C1C2C3) or 1 (C1C3C2), not " + layout);
    }
    byte[] out = new byte[message.length + OVERHEAD];
    int rc = HostBridge.library().SM2_PublicEncrypt(message, message.length, publicKey, layout, out);
    if (rc == HostBridgeException.FAILED) {
      throw HostBridgeException.failed("SM2_PublicEncrypt: the public key is not on the curve");
    }
    HostBridgeException.check(rc, "SM2_PublicEncrypt");
    return out;
  }

  /**
   * The message of a ciphertext in either layout. One that does not check (C1 off the curve, a C3
   * mismatch) fails (-1). The caller's array is never changed.
   */
  public static byte[] decrypt(byte[] ciphertext, byte[] privateKey) {
    sized(privateKey, PRIVATE_KEY_SIZE, "private key");
    if (ciphertext == null || ciphertext.length <= OVERHEAD) {
      throw HostBridgeException.badArgument("ciphertext must be longer than 96 bytes");
    }
    // The export rearranges its input in place: it gets a copy.
    byte[] work = ciphertext.clone();
    byte[] out = new byte[ciphertext.length - OVERHEAD];
    int rc = HostBridge.library().SM2_PrivateDecrypt(work, work.length, privateKey, out);
    if (rc == HostBridgeException.FAILED) {
      throw HostBridgeException.failed("SM2_PrivateDecrypt: the ciphertext does not check");
    }
    HostBridgeException.check(rc, "SM2_PrivateDecrypt");
    return out;
  }

  // ---- PEM and DER ---------------------------------------------------------------------------

  /**
   * The private key as PKCS#8 PEM ("PRIVATE KEY"), as openssl writes an SM2 key: algorithm
   * id-ecPublicKey with the SM2 curve, and inside it the EC private key with its public key.
   */
  public static String privateKeyToPem(byte[] privateKey) {
    byte[] pub = publicKey(privateKey);
    byte[] ecKey = Der.element(Der.SEQUENCE,
        Der.element(Der.INTEGER, bytes(1)),
        Der.element(Der.OCTET_STRING, privateKey),
        Der.element(0xA1, bitString(pub)));
    byte[] der = Der.element(Der.SEQUENCE,
        Der.element(Der.INTEGER, bytes(0)),
        algorithm(),
        Der.element(Der.OCTET_STRING, ecKey));
    String pem = Der.pem("PRIVATE KEY", der);
    Arrays.fill(ecKey, (byte) 0);
    Arrays.fill(der, (byte) 0);
    return pem;
  }

  /** The public key as SubjectPublicKeyInfo PEM ("PUBLIC KEY"), uncompressed point. */
  public static String publicKeyToPem(byte[] publicKey) {
    sized(publicKey, PUBLIC_KEY_SIZE, "public key");
    return Der.pem("PUBLIC KEY", Der.element(Der.SEQUENCE, algorithm(), bitString(publicKey)));
  }

  /**
   * The key pair of a PEM private key: PKCS#8 ("PRIVATE KEY", unencrypted) or the EC form
   * ("EC PRIVATE KEY", "SM2 PRIVATE KEY"), on the SM2 curve. The public key is computed from the
   * private one; a public key the text carries must match it.
   */
  public static KeyPair loadPrivateKeyPem(String pem) {
    Der.Pem block = Der.unpem(pem, "PRIVATE KEY", "EC PRIVATE KEY", "SM2 PRIVATE KEY");
    byte[] ecKey;
    if (block.label.equals("PRIVATE KEY")) {
      Der.Reader info = new Der.Reader(block.der).nested(Der.SEQUENCE);
      byte[] version = info.next(Der.INTEGER);
      if (version.length != 1 || (version[0] != 0 && version[0] != 1)) {
        throw Der.malformed("PKCS#8 version");
      }
      readAlgorithm(info.nested(Der.SEQUENCE));
      ecKey = info.next(Der.OCTET_STRING);
    } else {
      ecKey = block.der;
    }
    Der.Reader outer = new Der.Reader(ecKey);
    Der.Reader key = outer.nested(Der.SEQUENCE);
    outer.finish();
    byte[] version = key.next(Der.INTEGER);
    if (version.length != 1 || version[0] != 1) {
      throw Der.malformed("EC private key version");
    }
    byte[] d = key.next(Der.OCTET_STRING);
    if (d.length == 0 || d.length > PRIVATE_KEY_SIZE) {
      throw Der.malformed("the private key is " + d.length + " bytes");
    }
    byte[] priv = new byte[PRIVATE_KEY_SIZE];
    System.arraycopy(d, 0, priv, PRIVATE_KEY_SIZE - d.length, d.length);
    Arrays.fill(d, (byte) 0);
    byte[] carried = null;
    if (!key.atEnd() && key.peekTag() == 0xA0) {
      Der.Reader params = key.nested(0xA0);
      if (!Arrays.equals(Der.element(Der.OID, params.next(Der.OID)), SM2_CURVE_OID)) {
        throw HostBridgeException.badArgument("the key is not on the SM2 curve");
      }
      params.finish();
    }
    if (!key.atEnd() && key.peekTag() == 0xA1) {
      Der.Reader pub = key.nested(0xA1);
      carried = readPoint(pub.next(Der.BIT_STRING));
      pub.finish();
    }
    key.finish();
    byte[] pub = publicKey(priv);
    if (carried != null && !Arrays.equals(carried, pub)) {
      throw HostBridgeException.badArgument("the public key in the text does not match the private key");
    }
    KeyPair pair = new KeyPair(pub, priv);
    Arrays.fill(priv, (byte) 0);
    Arrays.fill(ecKey, (byte) 0);
    return pair;
  }

  /** The 64-byte public key of a SubjectPublicKeyInfo PEM ("PUBLIC KEY") on the SM2 curve. */
  public static byte[] loadPublicKeyPem(String pem) {
    Der.Pem block = Der.unpem(pem, "PUBLIC KEY");
    Der.Reader outer = new Der.Reader(block.der);
    Der.Reader info = outer.nested(Der.SEQUENCE);
    outer.finish();
    readAlgorithm(info.nested(Der.SEQUENCE));
    byte[] pub = readPoint(info.next(Der.BIT_STRING));
    info.finish();
    return pub;
  }

  /** The DER form of a 64-byte signature r || s: SEQUENCE { INTEGER r, INTEGER s }. */
  public static byte[] signatureToDer(byte[] signature) {
    sized(signature, SIGNATURE_SIZE, "signature");
    return Der.element(Der.SEQUENCE,
        Der.unsignedInteger(Arrays.copyOf(signature, 32)),
        Der.unsignedInteger(Arrays.copyOfRange(signature, 32, 64)));
  }

  /** The 64-byte r || s of a DER signature; anything but the one DER form is refused (-2). */
  public static byte[] signatureFromDer(byte[] der) {
    if (der == null) {
      throw HostBridgeException.badArgument("signature must not be null");
    }
    Der.Reader outer = new Der.Reader(der);
    Der.Reader seq = outer.nested(Der.SEQUENCE);
    outer.finish();
    byte[] r = Der.fixedInteger(seq.next(Der.INTEGER), 32, "r");
    byte[] s = Der.fixedInteger(seq.next(Der.INTEGER), 32, "s");
    seq.finish();
    byte[] out = new byte[SIGNATURE_SIZE];
    System.arraycopy(r, 0, out, 0, 32);
    System.arraycopy(s, 0, out, 32, 32);
    return out;
  }

  private static byte[] algorithm() {
    return Der.element(Der.SEQUENCE, EC_PUBLIC_KEY_OID, SM2_CURVE_OID);
  }

  private static void readAlgorithm(Der.Reader alg) {
    byte[] kind = Der.element(Der.OID, alg.next(Der.OID));
    byte[] curve = alg.atEnd() ? null : Der.element(Der.OID, alg.next(Der.OID));
    alg.finish();
    if (!Arrays.equals(kind, EC_PUBLIC_KEY_OID) && !Arrays.equals(kind, SM2_CURVE_OID)) {
      throw HostBridgeException.badArgument("not an EC key");
    }
    if (curve != null ? !Arrays.equals(curve, SM2_CURVE_OID) : !Arrays.equals(kind, SM2_CURVE_OID)) {
      throw HostBridgeException.badArgument("the key is not on the SM2 curve");
    }
  }

  // 00 (no unused bits), 04 (uncompressed), x, y.
  private static byte[] bitString(byte[] publicKey) {
    byte[] body = new byte[2 + PUBLIC_KEY_SIZE];
    body[1] = 0x04;
    System.arraycopy(publicKey, 0, body, 2, PUBLIC_KEY_SIZE);
    return Der.element(Der.BIT_STRING, body);
  }

  private static byte[] readPoint(byte[] bits) {
    if (bits.length != 2 + PUBLIC_KEY_SIZE || bits[0] != 0 || bits[1] != 0x04) {
      throw HostBridgeException.badArgument("the public key is not an uncompressed SM2 point");
    }
    return Arrays.copyOfRange(bits, 2, bits.length);
  }

  private static void checkDigest(byte[] digest) {
    if (digest == null || digest.length < 1 || digest.length > 35) {
      throw HostBridgeException.badArgument("digest must be 1 to 35 bytes, not "
          + (digest == null ? "null" : String.valueOf(digest.length)));
    }
  }

  static byte[] sized(byte[] value, int size, String what) {
    if (value == null || value.length != size) {
      throw HostBridgeException.badArgument(what + " must be " + size + " bytes, not "
          + (value == null ? "null" : String.valueOf(value.length)));
    }
    return value;
  }

  private static byte[] bytes(int... values) {
    byte[] out = new byte[values.length];
    for (int i = 0; i < values.length; i++) {
      out[i] = (byte) values[i];
    }
    return out;
  }
}
