package org.hostbridge;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** SM2 within the binding, and its keys and signatures exchanged with openssl both ways. */
class Sm2Test {
  private static final String DISTID = "distid:1234567812345678";
  @TempDir Path dir;

  @Test
  void messagesSignedHereVerifyInOpensslAndTheOtherWayRound() throws Exception {
    Sm2.KeyPair ours = Sm2.generateKeys();
    Path ourKey = Peers.write(dir, "ours.pem",
        Sm2.privateKeyToPem(ours.privateKey()).getBytes(StandardCharsets.US_ASCII));
    Path ourPub = Peers.write(dir, "ours.pub.pem",
        Sm2.publicKeyToPem(ours.publicKey()).getBytes(StandardCharsets.US_ASCII));
    for (int n : new int[] {0, 1, 3, 64, 1000}) {
      byte[] message = Peers.random(n, n);
      Path msg = Peers.write(dir, "m" + n, message);
      Path sig = Peers.write(dir, "s" + n,
          Sm2.signatureToDer(Sm2.signMessage(message, ours.privateKey(), ours.publicKey())));
      assertEquals(0, Peers.opensslStatus("pkeyutl", "-verify", "-rawin", "-digest", "sm3",
          "-pkeyopt", DISTID, "-pubin", "-inkey", ourPub.toString(), "-in", msg.toString(),
          "-sigfile", sig.toString()), "openssl verifies with the public key written here");
      assertEquals(0, Peers.opensslStatus("pkeyutl", "-verify", "-rawin", "-digest", "sm3",
          "-pkeyopt", DISTID, "-inkey", ourKey.toString(), "-in", msg.toString(), "-sigfile",
          sig.toString()), "openssl verifies with the private key written here");
      byte[] other = Arrays.copyOf(message, n + 1);
      Path otherMsg = Peers.write(dir, "o" + n, other);
      assertNotEquals(0, Peers.opensslStatus("pkeyutl", "-verify", "-rawin", "-digest", "sm3",
          "-pkeyopt", DISTID, "-pubin", "-inkey", ourPub.toString(), "-in", otherMsg.toString(),
          "-sigfile", sig.toString()), "openssl refuses it for another message");
      // openssl signs with its key; the key and the signature are read here.
      Peers.openssl(null, "genpkey", "-algorithm", "SM2", "-out", dir.resolve("theirs.pem").toString());
      Sm2.KeyPair theirs = Sm2.loadPrivateKeyPem(read(dir.resolve("theirs.pem")));
      byte[] theirSig = Peers.openssl(message, "pkeyutl", "-sign", "-rawin", "-digest", "sm3",
          "-pkeyopt", DISTID, "-inkey", dir.resolve("theirs.pem").toString());
      byte[] raw = Sm2.signatureFromDer(theirSig);
      assertTrue(Sm2.verifyMessage(message, raw, theirs.publicKey()));
      assertArrayEquals(theirSig, Sm2.signatureToDer(raw), "openssl writes the one DER form");
      raw[5] ^= 1;
      assertFalse(Sm2.verifyMessage(message, raw, theirs.publicKey()));
    }
  }

  @Test
  void theIdentityIsPartOfTheSignature() throws Exception {
    Sm2.KeyPair pair = Sm2.generateKeys();
    byte[] message = "the same text".getBytes(StandardCharsets.US_ASCII);
    byte[] alice = "ALICE123@YAHOO.COM".getBytes(StandardCharsets.US_ASCII);
    byte[] sig = Sm2.signMessage(message, pair.privateKey(), pair.publicKey(), alice);
    assertTrue(Sm2.verifyMessage(message, sig, pair.publicKey(), alice));
    assertFalse(Sm2.verifyMessage(message, sig, pair.publicKey()), "the default identity differs");
    Path pub = Peers.write(dir, "pub.pem",
        Sm2.publicKeyToPem(pair.publicKey()).getBytes(StandardCharsets.US_ASCII));
    Path msg = Peers.write(dir, "m", message);
    Path der = Peers.write(dir, "s", Sm2.signatureToDer(sig));
    assertEquals(0, Peers.opensslStatus("pkeyutl", "-verify", "-rawin", "-digest", "sm3", "-pkeyopt",
        "distid:ALICE123@YAHOO.COM", "-pubin", "-inkey", pub.toString(), "-in", msg.toString(),
        "-sigfile", der.toString()));
    assertNotEquals(0, Peers.opensslStatus("pkeyutl", "-verify", "-rawin", "-digest", "sm3",
        "-pkeyopt", DISTID, "-pubin", "-inkey", pub.toString(), "-in", msg.toString(), "-sigfile",
        der.toString()));
  }

  @Test
  void keysReadAndWrittenAsOpensslDoes() throws Exception {
    Path theirs = dir.resolve("k.pem");
    Peers.openssl(null, "genpkey", "-algorithm", "SM2", "-out", theirs.toString());
    Sm2.KeyPair pair = Sm2.loadPrivateKeyPem(read(theirs));
    // The same key written here is byte for byte what openssl wrote.
    assertEquals(read(theirs), Sm2.privateKeyToPem(pair.privateKey()));
    String pub = new String(Peers.openssl(null, "pkey", "-in", theirs.toString(), "-pubout"),
        StandardCharsets.US_ASCII);
    assertEquals(pub, Sm2.publicKeyToPem(pair.publicKey()));
    assertArrayEquals(pair.publicKey(), Sm2.loadPublicKeyPem(pub));
    // The EC form that `openssl ec` writes (with the curve inside) reads as the same key.
    String ec = new String(Peers.openssl(null, "ec", "-in", theirs.toString()),
        StandardCharsets.US_ASCII);
    assertArrayEquals(pair.privateKey(), Sm2.loadPrivateKeyPem(ec).privateKey());
    // The text of openssl's key shows the private value and the public point.
    String text = new String(Peers.openssl(null, "pkey", "-in", theirs.toString(), "-noout",
        "-text"), StandardCharsets.US_ASCII).replaceAll("[\\s:]", "");
    assertTrue(text.contains(Peers.hex(pair.privateKey())), text);
    assertTrue(text.contains("04" + Peers.hex(pair.publicKey())), text);
  }

  @Test
  void foreignAndBrokenKeysAreRefused() throws Exception {
    Path p256 = dir.resolve("p256.pem");
    Peers.openssl(null, "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
        "-out", p256.toString());
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Sm2.loadPrivateKeyPem(read(p256))).code());
    // Encrypted keys, in both of openssl's forms, are not read (there is no password to give).
    Path sm2 = dir.resolve("sm2.pem");
    Peers.openssl(null, "genpkey", "-algorithm", "SM2", "-out", sm2.toString());
    String pkcs8 = new String(Peers.openssl(null, "pkcs8", "-topk8", "-v2", "aes-256-cbc",
        "-passout", "pass:secret", "-in", sm2.toString()), StandardCharsets.US_ASCII);
    String traditional = new String(Peers.openssl(null, "ec", "-aes-256-cbc", "-passout",
        "pass:secret", "-in", sm2.toString()), StandardCharsets.US_ASCII);
    for (String encrypted : new String[] {pkcs8, traditional}) {
      assertEquals(-2, assertThrows(HostBridgeException.class,
          () -> Sm2.loadPrivateKeyPem(encrypted)).code(), encrypted);
    }
    Sm2.KeyPair a = Sm2.generateKeys();
    Sm2.KeyPair b = Sm2.generateKeys();
    // A private key with another key's public point inside.
    String mixed = Sm2.privateKeyToPem(a.privateKey());
    byte[] der = java.util.Base64.getMimeDecoder().decode(mixed.replaceAll("-----[A-Z ]+-----", ""));
    System.arraycopy(b.publicKey(), 0, der, der.length - 64, 64);
    String forged = "-----BEGIN PRIVATE KEY-----\n"
        + java.util.Base64.getMimeEncoder().encodeToString(der) + "\n-----END PRIVATE KEY-----\n";
    assertThrows(HostBridgeException.class, () -> Sm2.loadPrivateKeyPem(forged));
    assertThrows(HostBridgeException.class, () -> Sm2.loadPublicKeyPem("no key here"));
    assertThrows(HostBridgeException.class, () -> Sm2.loadPublicKeyPem(mixed));
  }

  @Test
  void derFormsAsOpensslWritesThem() throws Exception {
    Path theirs = dir.resolve("k.pem");
    Peers.openssl(null, "genpkey", "-algorithm", "SM2", "-out", theirs.toString());
    byte[] pkcs8 = Peers.openssl(null, "pkcs8", "-topk8", "-nocrypt", "-in", theirs.toString(),
        "-outform", "DER");
    // `pkey -outform DER` writes the EC form, with the curve inside.
    byte[] sec1 = Peers.openssl(null, "pkey", "-in", theirs.toString(), "-outform", "DER");
    byte[] spki = Peers.openssl(null, "pkey", "-in", theirs.toString(), "-pubout", "-outform", "DER");
    Sm2.KeyPair pair = Sm2.loadPrivateKeyDer(pkcs8);
    assertArrayEquals(pkcs8, Sm2.privateKeyToDer(pair.privateKey()));
    assertArrayEquals(pair.privateKey(), Sm2.loadPrivateKeyDer(sec1).privateKey());
    assertArrayEquals(spki, Sm2.publicKeyToDer(pair.publicKey()));
    assertArrayEquals(pair.publicKey(), Sm2.loadPublicKeyDer(spki));
    // Explicit curve parameters instead of the SM2 curve's name are refused.
    byte[] noCurve = Peers.openssl(null, "ec", "-in", theirs.toString(), "-outform", "DER",
        "-no_public", "-param_enc", "explicit");
    assertThrows(HostBridgeException.class, () -> Sm2.loadPrivateKeyDer(noCurve));
  }

  @Test
  void signaturesInDerTakeOnlyTheOneForm() {
    byte[] sig = new byte[64];
    sig[31] = 1; // r = 1
    sig[32] = (byte) 0x80; // s with its high bit set
    byte[] der = Sm2.signatureToDer(sig);
    assertEquals("3026020101022100800000000000000000000000000000000000000000000000000000000000"
        + "0000", Peers.hex(der));
    assertArrayEquals(sig, Sm2.signatureFromDer(der));
    String[] refused = {
      "3027020101022100800000000000000000000000000000000000000000000000000000000000000000",
      "302702020001022100800000000000000000000000000000000000000000000000000000000000" + "0000",
      "3081260201010221008000000000000000000000000000000000000000000000000000000000000000",
      "3026020101022180800000000000000000000000000000000000000000000000000000000000" + "0000",
      "30250201010220800000000000000000000000000000000000000000000000000000000000000000",
      "3006020101020101" + "00",
      "30030201010201",
      "302702010102220000800000000000000000000000000000000000000000000000000000000000000000",
    };
    for (String hex : refused) {
      assertThrows(HostBridgeException.class, () -> Sm2.signatureFromDer(Peers.unhex(hex)), hex);
    }
  }

  @Test
  void encryptionInBothLayouts() {
    Sm2.KeyPair pair = Sm2.generateKeys();
    byte[] message = Peers.random(11, 200);
    for (int layout : new int[] {Sm2.C1C2C3, Sm2.C1C3C2}) {
      byte[] ct = Sm2.encrypt(message, pair.publicKey(), layout);
      assertEquals(message.length + 96, ct.length);
      byte[] kept = ct.clone();
      assertArrayEquals(message, Sm2.decrypt(ct, pair.privateKey()));
      assertArrayEquals(kept, ct, "the caller's ciphertext is not changed");
      ct[100] ^= 1;
      HostBridgeException e = assertThrows(HostBridgeException.class,
          () -> Sm2.decrypt(ct, pair.privateKey()));
      assertEquals(-1, e.code());
    }
    // The two layouts differ only in where C2 and C3 sit.
    byte[] ct = Sm2.encrypt(message, pair.publicKey());
    byte[] swapped = new byte[ct.length];
    System.arraycopy(ct, 0, swapped, 0, 64);
    System.arraycopy(ct, ct.length - 32, swapped, 64, 32);
    System.arraycopy(ct, 64, swapped, 96, message.length);
    assertArrayEquals(message, Sm2.decrypt(swapped, pair.privateKey()));
  }

  @Test
  void digestsAndKeysTakeTheirSizes() {
    Sm2.KeyPair pair = Sm2.generateKeys();
    byte[] e = new byte[32];
    Arrays.fill(e, (byte) 7);
    byte[] sig = Sm2.signDigest(e, pair.privateKey());
    assertTrue(Sm2.verifyDigest(e, sig, pair.publicKey()));
    assertArrayEquals(pair.publicKey(), Sm2.publicKey(pair.privateKey()));
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Sm2.signDigest(new byte[36], pair.privateKey())).code());
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Sm2.signMessage(e, pair.privateKey(), Sm2.generateKeys().publicKey())).code(),
        "a public key of another pair");
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Sm2.signMessage(e, pair.privateKey(), null, new byte[8192])).code());
    byte[] byDerived = Sm2.signMessage(e, pair.privateKey());
    assertTrue(Sm2.verifyMessage(e, byDerived, pair.publicKey()));
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Sm2.publicKey(new byte[32])).code(), "d = 0 has no public key");
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Sm2.encrypt(e, pair.publicKey(), 2)).code());
    byte[] offCurve = pair.publicKey();
    offCurve[63] ^= 1;
    assertFalse(Sm2.verifyDigest(e, sig, offCurve));
    assertEquals(-1, assertThrows(HostBridgeException.class,
        () -> Sm2.encrypt(e, offCurve)).code());
  }

  private static String read(Path p) throws Exception {
    return new String(Files.readAllBytes(p), StandardCharsets.US_ASCII);
  }
}
