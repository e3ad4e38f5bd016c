package org.hostbridge;

import java.math.BigInteger;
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

  // The curve's published values that the identity digest covers, and its order.
  private static final byte[] CURVE_A =
      Rsa.unhex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC");
  private static final byte[] CURVE_B =
      Rsa.unhex("28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93");
  private static final byte[] GX =
      Rsa.unhex("32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7");
  private static final byte[] GY =
      Rsa.unhex("BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");
  private static final BigInteger ORDER =
      new BigInteger("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123", 16);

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
   * {@code id} and {@code publicKey}. The library's SM2_CalcPBOCHash computes it; an empty
   * message, which that export refuses, is hashed through the library's SM3 the same way.
   */
  public static byte[] messageDigest(byte[] message, byte[] publicKey, byte[] id) {
    sized(publicKey, PUBLIC_KEY_SIZE, "public key");
    if (message == null) {
      throw HostBridgeException.badArgument("message must not be null");
    }
    if (id == null) {
      throw HostBridgeException.badArgument("id must not be null");
    }
    // ENTL holds the identity's length in bits in 16 bits: a longer one would be hashed with its
    // length cut, which no other signer does.
    if (id.length >= 8192) {
      throw HostBridgeException.badArgument(
          "id must be shorter than 8192 bytes, not " + id.length);
    }
    if (message.length == 0) {
      try (Digest d = Digest.sm3()) {
        return d.update(identityDigest(publicKey, id)).digest();
      }
    }
    byte[] out = new byte[32];
    HostBridgeException.check(HostBridge.library().SM2_CalcPBOCHash(
        publicKey, message, message.length, id.length == 0 ? null : id, id.length, out),
        "SM2_CalcPBOCHash");
    return out;
  }

  // Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA), through the library's SM3.
  private static byte[] identityDigest(byte[] publicKey, byte[] id) {
    try (Digest z = Digest.sm3()) {
      int bits = 8 * id.length;
      return z.update(new byte[] {(byte) (bits >> 8), (byte) bits})
          .update(id)
          .update(CURVE_A)
          .update(CURVE_B)
          .update(GX)
          .update(GY)
          .update(publicKey)
          .digest();
    }
  }

  /** Signs {@code message} (any length, empty too) under the default identity. */
  public static byte[] signMessage(byte[] message, byte[] privateKey) {
    return signMessage(message, privateKey, null, DEFAULT_ID);
  }

  /**
   * Signs {@code message} under the default identity. {@code publicKey} must belong to {@code
   * privateKey} (a signature under another key verifies nowhere, so it is refused, -2); null
   * derives it.
   */
  public static byte[] signMessage(byte[] message, byte[] privateKey, byte[] publicKey) {
    return signMessage(message, privateKey, publicKey, DEFAULT_ID);
  }

  /** Signs {@code message} as signer {@code id}; the 64-byte r || s. */
  public static byte[] signMessage(byte[] message, byte[] privateKey, byte[] publicKey, byte[] id) {
    byte[] derived = publicKey(privateKey);
    if (publicKey != null
        && !Arrays.equals(sized(publicKey, PUBLIC_KEY_SIZE, "public key"), derived)) {
      throw HostBridgeException.badArgument("the public key does not belong to the private key");
    }
    return signDigest(messageDigest(message, derived, id), privateKey);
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
   * The PKCS#8 PrivateKeyInfo of {@code privateKey}, as openssl writes an SM2 key: algorithm
   * id-ecPublicKey with the SM2 curve, and inside it the EC private key with its public key.
   */
  public static byte[] privateKeyToDer(byte[] privateKey) {
    byte[] pub = publicKey(privateKey);
    byte[] ecKey = Der.element(Der.SEQUENCE,
        Der.element(Der.INTEGER, bytes(1)),
        Der.element(Der.OCTET_STRING, privateKey),
        Der.element(0xA1, bitString(pub)));
    byte[] der = Der.element(Der.SEQUENCE,
        Der.element(Der.INTEGER, bytes(0)),
        algorithm(),
        Der.element(Der.OCTET_STRING, ecKey));
    Arrays.fill(ecKey, (byte) 0);
    return der;
  }

  /** {@link #privateKeyToDer} as PEM ("PRIVATE KEY"). */
  public static String privateKeyToPem(byte[] privateKey) {
    byte[] der = privateKeyToDer(privateKey);
    String pem = Der.pem("PRIVATE KEY", der);
    Arrays.fill(der, (byte) 0);
    return pem;
  }

  /** The SubjectPublicKeyInfo of {@code publicKey} (uncompressed point). */
  public static byte[] publicKeyToDer(byte[] publicKey) {
    sized(publicKey, PUBLIC_KEY_SIZE, "public key");
    return Der.element(Der.SEQUENCE, algorithm(), bitString(publicKey));
  }

  /** {@link #publicKeyToDer} as PEM ("PUBLIC KEY"). */
  public static String publicKeyToPem(byte[] publicKey) {
    return Der.pem("PUBLIC KEY", publicKeyToDer(publicKey));
  }

  /**
   * The key pair of a PKCS#8 PrivateKeyInfo, or of an EC private key naming the SM2 curve (what
   * {@code openssl pkey -outform DER} and {@code openssl ec -outform DER} write). The public key
   * is computed from the private one; one that the file holds must belong to it.
   */
  public static KeyPair loadPrivateKeyDer(byte[] der) {
    if (der == null) {
      throw HostBridgeException.badArgument("the key must not be null");
    }
    Der.Reader outer = new Der.Reader(der);
    Der.Reader info = outer.nested(Der.SEQUENCE);
    outer.finish();
    byte[] version = info.next(Der.INTEGER);
    if (version.length == 1 && version[0] == 1 && info.peekTag() == Der.OCTET_STRING) {
      return ecPrivateKey(der, true);
    }
    if (version.length != 1 || (version[0] != 0 && version[0] != 1)) {
      throw Der.malformed("unknown PKCS#8 version");
    }
    readAlgorithm(info.nested(Der.SEQUENCE));
    // Attributes [0] and a public key [1] may follow (version 1); the EC key's own is checked.
    byte[] ecKey = info.next(Der.OCTET_STRING);
    try {
      return ecPrivateKey(ecKey, false);
    } finally {
      Arrays.fill(ecKey, (byte) 0);
    }
  }

  /**
   * The key pair of a PEM private key: "PRIVATE KEY" (PKCS#8, unencrypted), as {@code openssl
   * genpkey -algorithm SM2} writes it, or "EC PRIVATE KEY" / "SM2 PRIVATE KEY" naming the SM2
   * curve, as {@code openssl ec} writes it.
   */
  public static KeyPair loadPrivateKeyPem(String pem) {
    Der.Pem block = Der.unpem(pem, "PRIVATE KEY", "EC PRIVATE KEY", "SM2 PRIVATE KEY");
    try {
      return block.label.equals("PRIVATE KEY") ? loadPrivateKeyDer(block.der)
                                               : ecPrivateKey(block.der, true);
    } finally {
      Arrays.fill(block.der, (byte) 0);
    }
  }

  /** The 64-byte public key of a SubjectPublicKeyInfo on the SM2 curve. */
  public static byte[] loadPublicKeyDer(byte[] der) {
    if (der == null) {
      throw HostBridgeException.badArgument("the key must not be null");
    }
    Der.Reader outer = new Der.Reader(der);
    Der.Reader info = outer.nested(Der.SEQUENCE);
    outer.finish();
    readAlgorithm(info.nested(Der.SEQUENCE));
    byte[] pub = readPoint(info.next(Der.BIT_STRING));
    info.finish();
    return pub;
  }

  /** The 64-byte public key of PEM "PUBLIC KEY" text, as {@code openssl pkey -pubout} writes it. */
  public static byte[] loadPublicKeyPem(String pem) {
    return loadPublicKeyDer(Der.unpem(pem, "PUBLIC KEY").der);
  }

  // An ECPrivateKey: SEQUENCE { 1, d, [0] curve (optional inside PKCS#8), [1] public key }.
  private static KeyPair ecPrivateKey(byte[] body, boolean curveRequired) {
    Der.Reader outer = new Der.Reader(body);
    Der.Reader key = outer.nested(Der.SEQUENCE);
    outer.finish();
    byte[] version = key.next(Der.INTEGER);
    if (version.length != 1 || version[0] != 1) {
      throw Der.malformed("unknown EC private key version");
    }
    byte[] d = key.next(Der.OCTET_STRING);
    try {
      if (d.length != PRIVATE_KEY_SIZE) {
        throw HostBridgeException.badArgument(
            "the private key must be 32 bytes, not " + d.length);
      }
      BigInteger value = new BigInteger(1, d);
      if (value.signum() == 0 || value.compareTo(ORDER) >= 0) {
        throw HostBridgeException.badArgument("the private key is outside 1 to n - 1");
      }
      if (!key.atEnd() && key.peekTag() == 0xA0) {
        Der.Reader params = key.nested(0xA0);
        if (!Arrays.equals(Der.element(Der.OID, params.next(Der.OID)), SM2_CURVE_OID)) {
          throw HostBridgeException.badArgument("not an SM2 key (another curve)");
        }
        params.finish();
      } else if (curveRequired) {
        throw HostBridgeException.badArgument("the key names no curve");
      }
      byte[] pub = publicKey(d);
      if (!key.atEnd() && key.peekTag() == 0xA1) {
        Der.Reader held = key.nested(0xA1);
        if (!Arrays.equals(readPoint(held.next(Der.BIT_STRING)), pub)) {
          throw HostBridgeException.badArgument(
              "the public key held in the file does not belong to the private key");
        }
        held.finish();
      }
      key.finish();
      return new KeyPair(pub, d);
    } finally {
      Arrays.fill(d, (byte) 0);
    }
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
    if (!Arrays.equals(kind, EC_PUBLIC_KEY_OID)) {
      throw HostBridgeException.badArgument("not an elliptic-curve key");
    }
    byte[] curve = !alg.atEnd() && alg.peekTag() == Der.OID
        ? Der.element(Der.OID, alg.next(Der.OID)) : null;
    if (curve == null || !Arrays.equals(curve, SM2_CURVE_OID)) {
      throw HostBridgeException.badArgument("not an SM2 key (another curve or none)");
    }
    alg.finish();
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
