package org.hostbridge;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.util.Arrays;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Cards through a private pcscd with the virtual card, whose readers carry a GBK name with a
 * backslash as the second byte of its last character, then a byte that is no GBK character (the
 * test runs under the card stack: PCSCLITE_CSOCK_NAME names its socket).
 */
class CardTest {
  // 虚拟读卡器 PCD 乗, then the byte 80 kept as U+DC80.
  private static final String BASE = "\u865a\u62df\u8bfb\u5361\u5668 PCD \u4e57\udc80";
  private static final String WITH_CARD = BASE + " 00 00";
  private static final String EMPTY = BASE + " 00 01";

  @BeforeAll
  static void stackIsUp() {
    Assumptions.assumeTrue(System.getenv("PCSCLITE_CSOCK_NAME") != null,
        "no card stack (PCSCLITE_CSOCK_NAME unset)");
  }

  private static byte[] apdu(String hex) {
    return Peers.unhex(hex);
  }

  @Test
  void readersAreListedDecoded() {
    assertEquals(Arrays.asList(WITH_CARD, EMPTY), Card.readers());
    // The service context of every listing is released: each held one keeps a socket to the
    // service open, so the process's descriptors would grow with every listing.
    long before = openDescriptors();
    for (int i = 0; i < 40; i++) {
      assertEquals(2, Card.readers().size());
    }
    assertTrue(openDescriptors() - before < 5, "descriptors: " + before + " -> " + openDescriptors());
  }

  static long openDescriptors() {
    File[] entries = new File("/proc/self/fd").listFiles();
    return entries == null ? 0 : entries.length;
  }

  @Test
  void aCardSession() {
    Card card = new Card(WITH_CARD);
    try (Card c = card) {
      assertArrayEquals(apdu("3B021450"), c.atr());
      assertEquals(0, c.protocol(), "T=0");
      assertArrayEquals(apdu("9000"), c.transmit(apdu("00A4040000")));
      byte[] read = new byte[12];
      for (int i = 0; i < 10; i++) {
        read[i] = (byte) i;
      }
      read[10] = (byte) 0x90;
      assertArrayEquals(read, c.transmit(apdu("00B000000A")));
      // 61 04 is followed by GET RESPONSE inside the library.
      assertArrayEquals(apdu("DEADBEEF9000"), c.transmit(apdu("80CA000000")));
      byte[] echo = Peers.random(3, 200);
      byte[] command = new byte[205];
      System.arraycopy(apdu("80EE0000C8"), 0, command, 0, 5);
      System.arraycopy(echo, 0, command, 5, 200);
      byte[] expected = Arrays.copyOf(echo, 202);
      expected[200] = (byte) 0x90;
      assertArrayEquals(expected, c.transmit(command));
      assertArrayEquals(apdu("6D00"), c.transmit(apdu("FF000000")));
    }
    assertTrue(card.isClosed());
    card.close();
    assertThrows(IllegalStateException.class, () -> card.transmit(apdu("00A40400")));
  }

  @Test
  void powerOnFailuresCarryTheServiceCode() {
    Object[][] cases = {
      {EMPTY, 0x8010000CL,
        "The operation requires a Smart Card, but no Smart Card is currently in the device."},
      {"No Such Reader", 0x80100009L, "The specified reader name is not recognized."},
    };
    for (Object[] c : cases) {
      CardException e = null;
      long before = openDescriptors();
      for (int i = 0; i < 20; i++) { // what a failed power-on leaves is released
        e = assertThrows(CardException.class, () -> new Card((String) c[0]));
      }
      assertTrue(openDescriptors() - before < 5, "descriptors grow with failed power-ons");
      assertEquals(2, e.ret());
      assertEquals("SCardConnect", e.serviceCall());
      assertEquals((long) (Long) c[1], e.serviceCode());
      assertEquals(c[2], e.serviceText());
      assertEquals(-1, e.code());
      assertEquals(String.format("SCardConnect\u8fd4\u56de0x%08X\uff1a%s", c[1], c[2]),
          e.getMessage());
    }
  }

  @Test
  void transmitFailuresCarryTheServiceCodeAndTheSessionGoesOn() {
    try (Card c = new Card(WITH_CARD)) {
      CardException e = assertThrows(CardException.class, () -> c.transmit(apdu("80FF0000")));
      assertEquals("SCardTransmit", e.serviceCall());
      assertEquals(0x80100008L, e.serviceCode());
      assertEquals(0, e.ret());
      assertEquals("SCardTransmit\u8fd4\u56de0x80100008\uff1aThe data buffer to receive returned"
          + " data is too small for the returned data.", e.getMessage());
      assertArrayEquals(apdu("9000"), c.transmit(apdu("00A4040000")));
    }
  }

  @Test
  void namesOutsideGbkAreBadArguments() {
    HostBridgeException e =
        assertThrows(HostBridgeException.class, () -> new Card("reader \ud83d\ude00"));
    assertEquals(-2, e.code());
  }
}
