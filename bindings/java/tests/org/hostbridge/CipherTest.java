package org.hostbridge;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** AES and DES against the JDK's providers, SM4 against openssl, and the argument rules. */
class CipherTest {
  private static byte[] jce(String transformation, String algorithm, byte[] key, byte[] iv,
      byte[] data, boolean encrypt) throws Exception {
    javax.crypto.Cipher c = javax.crypto.Cipher.getInstance(transformation);
    int mode = encrypt ? javax.crypto.Cipher.ENCRYPT_MODE : javax.crypto.Cipher.DECRYPT_MODE;
    if (iv == null) {
      c.init(mode, new SecretKeySpec(key, algorithm));
    } else {
      c.init(mode, new SecretKeySpec(key, algorithm), new IvParameterSpec(iv));
    }
    return c.doFinal(data);
  }

  @ParameterizedTest
  @CsvSource({"16, 16", "24, 48", "32, 4096", "16, 160"})
  void aesMatchesTheJdk(int keyLength, int dataLength) throws Exception {
    byte[] key = Peers.random(keyLength, keyLength);
    byte[] iv = Peers.random(7, 16);
    byte[] data = Peers.random(dataLength, dataLength);
    byte[] ecb = Cipher.aesEcbEncrypt(key, data);
    assertArrayEquals(jce("AES/ECB/NoPadding", "AES", key, null, data, true), ecb);
    assertArrayEquals(data, Cipher.aesEcbDecrypt(key, ecb));
    byte[] cbc = Cipher.aesCbcEncrypt(key, iv, data);
    assertArrayEquals(jce("AES/CBC/NoPadding", "AES", key, iv, data, true), cbc);
    assertArrayEquals(data, Cipher.aesCbcDecrypt(key, iv, cbc));
    assertArrayEquals(jce("AES/CBC/NoPadding", "AES", key, iv, data, false),
        Cipher.aesCbcDecrypt(key, iv, data), "decrypting data that was never encrypted");
  }

  @ParameterizedTest
  @CsvSource({"8, 8", "16, 64", "24, 800"})
  void desAndTripleDesMatchTheJdk(int keyLength, int dataLength) throws Exception {
    byte[] key = Peers.random(keyLength * 31, keyLength);
    byte[] iv = Peers.random(9, 8);
    byte[] data = Peers.random(dataLength, dataLength);
    String algorithm = keyLength == 8 ? "DES" : "DESede";
    // The JDK takes a two-key triple DES key as K1 K2 K1.
    byte[] jdkKey = key;
    if (keyLength == 16) {
      jdkKey = Arrays.copyOf(key, 24);
      System.arraycopy(key, 0, jdkKey, 16, 8);
    }
    byte[] ecb = Cipher.desEcbEncrypt(key, data);
    assertArrayEquals(jce(algorithm + "/ECB/NoPadding", algorithm, jdkKey, null, data, true), ecb);
    assertArrayEquals(data, Cipher.desEcbDecrypt(key, ecb));
    byte[] cbc = Cipher.desCbcEncrypt(key, iv, data);
    assertArrayEquals(jce(algorithm + "/CBC/NoPadding", algorithm, jdkKey, iv, data, true), cbc);
    assertArrayEquals(data, Cipher.desCbcDecrypt(key, iv, cbc));
  }

  @Test
  void sm4MatchesTheStandardAndOpenssl() throws Exception {
    // GB/T 32907 example 1: key and plaintext 0123456789abcdeffedcba9876543210.
    byte[] k = Peers.unhex("0123456789abcdeffedcba9876543210");
    assertEquals("681edf34d206965e86b3e94f536e4246", Peers.hex(Cipher.sm4EcbEncrypt(k, k)));
    byte[] key = Peers.random(4, 16);
    byte[] iv = Peers.random(5, 16);
    byte[] data = Peers.random(6, 1024);
    byte[] ecb = Cipher.sm4EcbEncrypt(key, data);
    assertArrayEquals(Peers.openssl(data, "enc", "-sm4-ecb", "-nopad", "-K", Peers.hex(key)), ecb);
    assertArrayEquals(data, Cipher.sm4EcbDecrypt(key, ecb));
    byte[] cbc = Cipher.sm4CbcEncrypt(key, iv, data);
    assertArrayEquals(Peers.openssl(data, "enc", "-sm4-cbc", "-nopad", "-K", Peers.hex(key), "-iv",
        Peers.hex(iv)), cbc);
    assertArrayEquals(data, Cipher.sm4CbcDecrypt(key, iv, cbc));
  }

  @Test
  void cbcChainsContinueFromTheLastBlock() {
    byte[] key = Peers.random(1, 16);
    byte[] iv = Peers.random(2, 16);
    byte[] data = Peers.random(3, 64);
    byte[] whole = Cipher.sm4CbcEncrypt(key, iv, data);
    byte[] first = Cipher.sm4CbcEncrypt(key, iv, Arrays.copyOf(data, 32));
    byte[] second =
        Cipher.sm4CbcEncrypt(key, Arrays.copyOfRange(first, 16, 32), Arrays.copyOfRange(data, 32, 64));
    assertArrayEquals(Arrays.copyOfRange(whole, 32, 64), second);
  }

  @Test
  void brokenRulesAreBadArguments() {
    byte[] b16 = new byte[16];
    Executable[] calls = {
      () -> Cipher.aesEcbEncrypt(new byte[20], b16),
      () -> Cipher.aesEcbEncrypt(b16, new byte[15]),
      () -> Cipher.aesEcbEncrypt(b16, new byte[0]),
      () -> Cipher.aesCbcEncrypt(b16, new byte[8], b16),
      () -> Cipher.desEcbEncrypt(new byte[12], b16),
      () -> Cipher.desCbcDecrypt(new byte[8], new byte[16], b16),
      () -> Cipher.desEcbDecrypt(new byte[8], new byte[12]),
      () -> Cipher.sm4EcbEncrypt(new byte[24], b16),
      () -> Cipher.sm4CbcEncrypt(b16, null, b16),
      () -> Cipher.sm4CbcDecrypt(null, b16, b16),
    };
    for (Executable call : calls) {
      HostBridgeException e = assertThrows(HostBridgeException.class, call);
      assertEquals(-2, e.code(), e.getMessage());
      assertTrue(e.isBadArgument());
    }
  }
}
