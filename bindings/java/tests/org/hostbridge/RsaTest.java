package org.hostbridge;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.math.BigInteger;
import java.security.KeyPairGenerator;
import java.security.interfaces.RSAPrivateCrtKey;
import org.junit.jupiter.api.Test;

/** RSA keys from the library checked by arithmetic, and the JDK's keys run through the library. */
class RsaTest {
  private static BigInteger num(byte[] b) {
    return new BigInteger(1, b);
  }

  /** The value as exactly {@code size} big-endian bytes. */
  private static byte[] fixed(BigInteger v, int size) {
    byte[] raw = v.toByteArray();
    byte[] out = new byte[size];
    int n = Math.min(raw.length, size);
    System.arraycopy(raw, raw.length - n, out, size - n, n);
    return out;
  }

  @Test
  void generatedKeysAreConsistentAndTheOperationsInvert() {
    for (int bits : new int[] {512, 1024, 1040}) {
      Rsa.Key key = Rsa.generateKeys(bits);
      assertEquals(bits, key.bits());
      assertNotNull(key.text());
      BigInteger n = num(key.n());
      BigInteger p = num(key.p());
      BigInteger q = num(key.q());
      BigInteger e = num(key.e());
      assertEquals(BigInteger.valueOf(3), e);
      assertEquals(n, p.multiply(q));
      BigInteger d = num(key.d());
      assertEquals(d.mod(p.subtract(BigInteger.ONE)), num(key.dp()));
      assertEquals(d.mod(q.subtract(BigInteger.ONE)), num(key.dq()));
      assertEquals(q.modInverse(p), num(key.qinv()));
      byte[] block = fixed(new BigInteger(bits - 1, new java.util.Random(bits)), key.size());
      byte[] c = Rsa.publicOperation(key.publicKey(), block);
      assertArrayEquals(fixed(num(block).modPow(e, n), key.size()), c);
      assertArrayEquals(block, Rsa.privateOperation(key, c));
      assertArrayEquals(fixed(num(block).modPow(d, n), key.size()), Rsa.privateOperation(key, block));
    }
  }

  @Test
  void keysOfTheJdkWithE65537() throws Exception {
    KeyPairGenerator gen = KeyPairGenerator.getInstance("RSA");
    gen.initialize(2048);
    RSAPrivateCrtKey k = (RSAPrivateCrtKey) gen.generateKeyPair().getPrivate();
    Rsa.Key key = Rsa.Key.of(k.getModulus().toByteArray(), k.getPublicExponent().toByteArray(),
        null, k.getPrimeP().toByteArray(), k.getPrimeQ().toByteArray(),
        k.getPrimeExponentP().toByteArray(), k.getPrimeExponentQ().toByteArray(),
        k.getCrtCoefficient().toByteArray());
    assertEquals(256, key.size());
    byte[] block = fixed(BigInteger.valueOf(0x1234567).shiftLeft(2000), 256);
    byte[] s = Rsa.privateOperation(key, block);
    assertArrayEquals(fixed(num(block).modPow(k.getPrivateExponent(), k.getModulus()), 256), s);
    assertArrayEquals(block, Rsa.publicOperation(key, s));
  }

  @Test
  void blocksAndSizesAreChecked() {
    Rsa.Key key = Rsa.generateKeys(512);
    byte[] tooShort = new byte[63];
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Rsa.publicOperation(key, tooShort)).code());
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Rsa.privateOperation(key, key.n())).code(), "a block equal to n");
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Rsa.privateOperation(key.publicKey(), new byte[64])).code());
    Rsa.Key withoutQinv = Rsa.Key.of(key.n(), key.e(), key.d(), key.p(), key.q(), key.dp(),
        key.dq(), null);
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Rsa.privateOperation(withoutQinv, new byte[64])).code(), "a key without qinv");
    // The text parsed again gives the same key.
    Rsa.Key again = Rsa.Key.fromText(key.text());
    assertArrayEquals(key.block(), again.block());
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Rsa.Key.fromText("{N:\"C5\",X:\"01\"}")).code(), "an unknown field");
    for (int bits : new int[] {511, 510 - 512, 4098, 256}) {
      assertEquals(-2, assertThrows(HostBridgeException.class, () -> Rsa.generateKeys(bits)).code());
    }
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> Rsa.Key.of(key.n(), new byte[] {5}, null, null, null, null, null, null).block())
        .code(), "e must be 3 or 65537");
    // The key block's layout: n right-aligned in its slot, e = 3 in byte 512.
    byte[] block = key.block();
    assertEquals(3, block[512]);
    assertArrayEquals(key.n(), java.util.Arrays.copyOfRange(block, 512 - 64, 512));
  }
}
