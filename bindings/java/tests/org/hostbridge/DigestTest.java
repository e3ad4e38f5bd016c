package org.hostbridge;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** The digests against Java's own MessageDigest and, for SM3, openssl. */
class DigestTest {
  // Lengths around the block and padding borders of 64- and 128-byte blocks.
  private static final int[] LENGTHS = {0, 1, 3, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000,
      (1 << 20) + 17};

  static Stream<Arguments> families() {
    return Stream.of(
        Arguments.of("MD5", (Supplier<Digest>) Digest::md5),
        Arguments.of("SHA-1", (Supplier<Digest>) Digest::sha1),
        Arguments.of("SHA-224", (Supplier<Digest>) Digest::sha224),
        Arguments.of("SHA-256", (Supplier<Digest>) Digest::sha256),
        Arguments.of("SHA-384", (Supplier<Digest>) Digest::sha384),
        Arguments.of("SHA-512", (Supplier<Digest>) Digest::sha512));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("families")
  void matchesMessageDigestWholeAndInPieces(String javaName, Supplier<Digest> make)
      throws Exception {
    for (int n : LENGTHS) {
      byte[] data = Peers.random(n, n);
      byte[] expected = MessageDigest.getInstance(javaName).digest(data);
      try (Digest d = make.get()) {
        assertEquals(expected.length, d.length());
        assertArrayEquals(expected, d.update(data).digest(), javaName + " of " + n + " bytes");
      }
      // The same message through slices of a larger array, in uneven pieces.
      byte[] padded = new byte[n + 10];
      System.arraycopy(data, 0, padded, 7, n);
      try (Digest d = make.get()) {
        int at = 0;
        for (int piece = 1; at < n; piece = piece * 3 + 1) {
          int k = Math.min(piece, n - at);
          d.update(padded, 7 + at, k);
          at += k;
        }
        d.update(padded, 0, 0);
        assertArrayEquals(expected, d.digest(), javaName + " in pieces, " + n + " bytes");
      }
      try (Digest d = make.get()) {
        assertArrayEquals(expected, d.update(padded, 7, n).digest(), javaName + " one slice");
      }
    }
  }

  @Test
  void sm3MatchesTheStandardAndOpenssl() throws Exception {
    try (Digest d = Digest.sm3()) {
      assertEquals("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0",
          Peers.hex(d.update("abc".getBytes(StandardCharsets.US_ASCII)).digest()));
    }
    for (int n : LENGTHS) {
      byte[] data = Peers.random(100 + n, n);
      byte[] expected = Peers.openssl(data, "dgst", "-sm3", "-binary");
      assertArrayEquals(expected, Digest.of("sm3", data), "SM3 of " + n + " bytes");
    }
  }

  @Test
  void theContextEndsWithDigestOrClose() {
    Digest d = Digest.sha256();
    d.update(new byte[] {1, 2, 3});
    byte[] first = d.digest();
    assertArrayEquals(first, d.digest(), "a second digest() gives the same bytes");
    assertThrows(IllegalStateException.class, () -> d.update(new byte[1]));
    d.close();
    Digest closed = Digest.md5();
    closed.close();
    closed.close();
    assertThrows(IllegalStateException.class, () -> closed.update(new byte[1]));
    assertThrows(IllegalStateException.class, closed::digest);
  }

  @ParameterizedTest
  @ValueSource(strings = {"SHA-512", "sha512", "Sm3", "md5"})
  void digestsByName(String name) {
    try (Digest d = Digest.of(name)) {
      assertEquals(name.toLowerCase().replace("-", ""), d.name());
    }
  }

  @Test
  void badSlicesAndNamesAreRefused() {
    try (Digest d = Digest.sha1()) {
      byte[] data = new byte[8];
      assertThrows(IndexOutOfBoundsException.class, () -> d.update(data, 5, 4));
      assertThrows(IndexOutOfBoundsException.class, () -> d.update(data, -1, 2));
      assertThrows(IndexOutOfBoundsException.class, () -> d.update(data, 2, -1));
      // Nothing was absorbed by the refused calls.
      assertEquals("da39a3ee5e6b4b0d3255bfef95601890afd80709", Peers.hex(d.digest()));
    }
    HostBridgeException e = assertThrows(HostBridgeException.class, () -> Digest.of("sha3"));
    assertEquals(-2, e.code());
  }
}
