package org.hostbridge;

import com.sun.jna.Function;
import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.NativeLong;
import com.sun.jna.Platform;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * A powered card in a reader of the system's PC/SC service, from the constructor (PowerOn) to
 * {@link #close()} (PowerDown).
 *
 * <p>The library reports reader and power results as JSON text whose fixed messages hold GBK
 * bytes; here they are decoded, and a failure becomes a {@link CardException} carrying the
 * service's code and description. Reader names are GBK as well, decoded to Java strings and
 * encoded back when a card is powered on.
 *
 * <pre>{@code
 * try (Card card = new Card(Card.readers().get(0))) {
 *   byte[] atr = card.atr();
 *   byte[] response = card.transmit(new byte[] {0x00, (byte) 0xA4, 0x04, 0x00, 0x00});
 * }
 * }</pre>
 */
public final class Card implements AutoCloseable {
  /** The code page of every text the library writes and of reader names. */
  public static final Charset ENCODING = Charset.forName("GBK");

  private static final int LIST_ROOM = 12320;
  private static final int POWER_ON_ROOM = 2088;
  private static final int POWER_DOWN_ROOM = 159;
  private static final int RESPONSE_ROOM = 2198;
  // "<call>返回0x<code>：<description>", the failure text of a service call.
  private static final Pattern FAILURE =
      Pattern.compile("(SCard\\w+)\u8fd4\u56de0x([0-9A-Fa-f]+)\uff1a(.*)\\z", Pattern.DOTALL);

  private final HostBridgeLibrary lib;
  private final String reader;
  private final byte[] atr;
  private final int protocol;
  private CardChannel channel;
  private final Reclaimer.Entry reclaim;

  /** Powers on the card in {@code reader}. */
  public Card(String reader) {
    this.lib = HostBridge.library();
    this.reader = reader;
    CardChannel ch = new CardChannel();
    byte[] text = new byte[POWER_ON_ROOM];
    int rc = lib.PowerOn(ch, encode(reader), text);
    Map<String, Object> result;
    try {
      result = parse(text);
    } catch (RuntimeException e) {
      Service.release(ch.context.longValue(), ch.card.longValue());
      throw e;
    }
    if (rc != 0) {
      // What the failed power-on made stays in the record: release it.
      Service.release(ch.context.longValue(), ch.card.longValue());
      throw failure(String.valueOf(result.get("Msg")), ret(result));
    }
    this.channel = ch;
    HostBridgeLibrary l = lib;
    this.reclaim = Reclaimer.register(this, () -> {
      if (l.PowerDown(ch, new byte[POWER_DOWN_ROOM]) != 0) {
        Service.release(ch.context.longValue(), ch.card.longValue());
      }
    });
    this.atr = Rsa.unhex(String.valueOf(result.get("ATR")));
    // The record points at the service's protocol record, whose first field is the protocol
    // bit: 1 for T=0, 2 for T=1.
    this.protocol = ch.protocol == null ? -1 : ch.protocol.getInt(0) - 1;
  }

  /** The names of the readers attached (an empty list when there are none). */
  public static List<String> readers() {
    HostBridgeLibrary lib = HostBridge.library();
    Memory context = new Memory(Native.POINTER_SIZE);
    context.clear();
    byte[] text = new byte[LIST_ROOM];
    int rc = lib.GetCardListReader(context, text);
    Map<String, Object> result;
    try {
      result = parse(text);
    } finally {
      Service.release(Native.POINTER_SIZE == 8 ? context.getLong(0) : context.getInt(0), 0);
    }
    if (rc != 0) {
      throw failure(String.valueOf(result.get("Msg")), ret(result));
    }
    List<String> names = new ArrayList<>();
    Object items = result.get("items");
    if (items instanceof List) {
      for (Object o : (List<?>) items) {
        names.add(String.valueOf(o));
      }
    }
    return Collections.unmodifiableList(names);
  }

  /** The reader this card is in. */
  public String reader() {
    return reader;
  }

  /** The answer to reset. */
  public byte[] atr() {
    return atr.clone();
  }

  /** The transmission protocol agreed: 0 for T=0, 1 for T=1. */
  public int protocol() {
    return protocol;
  }

  public boolean isClosed() {
    return channel == null;
  }

  /**
   * Sends one command APDU and returns the response (data, then SW1 SW2). A bare 61xx is followed
   * by GET RESPONSE and a bare 6Cxx by the command with Le = xx, once; the answer to that is
   * returned.
   *
   * @throws IllegalStateException after {@link #close()}
   */
  public byte[] transmit(byte[] apdu) {
    if (channel == null) {
      throw new IllegalStateException("the card is powered down");
    }
    if (apdu == null || apdu.length == 0) {
      throw HostBridgeException.badArgument("apdu must not be empty");
    }
    byte[] response = new byte[RESPONSE_ROOM];
    int n = lib.CardTransmit(channel, apdu, apdu.length, response);
    if (n < 0) {
      throw failure(decode(response), 0);
    }
    return Arrays.copyOf(response, n);
  }

  /** Powers the card down and releases the service context; a second close does nothing. */
  @Override
  public void close() {
    CardChannel ch = channel;
    channel = null;
    if (ch == null) {
      return;
    }
    reclaim.cancel();
    byte[] text = new byte[POWER_DOWN_ROOM];
    if (lib.PowerDown(ch, text) != 0) {
      Map<String, Object> result = parse(text);
      Service.release(ch.context.longValue(), ch.card.longValue());
      throw failure(String.valueOf(result.get("Msg")), ret(result));
    }
  }

  /**
   * A text of the library (NUL-terminated GBK) as a Java string. A byte that is no part of a GBK
   * character becomes the lone surrogate U+DC00 + byte, so that a reader name holding one reaches
   * the service unchanged when it is passed back.
   */
  public static String decode(byte[] text) {
    int n = 0;
    while (n < text.length && text[n] != 0) {
      n++;
    }
    CharsetDecoder decoder = ENCODING.newDecoder()
        .onMalformedInput(CodingErrorAction.REPORT)
        .onUnmappableCharacter(CodingErrorAction.REPORT);
    ByteBuffer in = ByteBuffer.wrap(text, 0, n);
    CharBuffer out = CharBuffer.allocate(n + 1);
    while (true) {
      CoderResult r = decoder.decode(in, out, true);
      if (r.isUnderflow()) {
        break;
      }
      for (int i = 0; i < r.length(); i++) {
        out.put((char) (0xDC00 | (in.get() & 0xFF)));
      }
    }
    decoder.flush(out);
    out.flip();
    return out.toString();
  }

  // The reader name as NUL-terminated GBK, the lone surrogates of decode() as their bytes; a
  // name GBK cannot carry names no reader.
  static byte[] encode(String name) {
    CharsetEncoder encoder = ENCODING.newEncoder()
        .onMalformedInput(CodingErrorAction.REPORT)
        .onUnmappableCharacter(CodingErrorAction.REPORT);
    java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
    int i = 0;
    while (i < name.length()) {
      char c = name.charAt(i);
      if (c >= 0xDC80 && c <= 0xDCFF) {
        out.write(c & 0xFF);
        i++;
        continue;
      }
      int j = i;
      while (j < name.length() && !(name.charAt(j) >= 0xDC80 && name.charAt(j) <= 0xDCFF)) {
        j++;
      }
      try {
        ByteBuffer b = encoder.encode(CharBuffer.wrap(name, i, j));
        out.write(b.array(), b.arrayOffset() + b.position(), b.remaining());
      } catch (CharacterCodingException e) {
        throw HostBridgeException.badArgument("reader name not representable in GBK: " + name);
      }
      i = j;
    }
    out.write(0);
    return out.toByteArray();
  }

  @SuppressWarnings("unchecked")
  private static Map<String, Object> parse(byte[] text) {
    int n = 0;
    while (n < text.length && text[n] != 0) {
      n++;
    }
    if (n == 0) {
      throw new CardException("no result text (the library ran out of memory)", 0, null, -1, null);
    }
    Object value = Json.parse(Arrays.copyOf(text, n), Card::decode);
    if (!(value instanceof Map)) {
      throw HostBridgeException.failed("the card text is not an object: " + decode(text));
    }
    return (Map<String, Object>) value;
  }

  private static int ret(Map<String, Object> result) {
    Object r = result.get("Ret");
    return r instanceof Long ? ((Long) r).intValue() : 0;
  }

  static CardException failure(String message, int ret) {
    Matcher m = FAILURE.matcher(message);
    if (!m.find()) {
      return new CardException(message, ret, null, -1, null);
    }
    String description = m.group(3).trim();
    return new CardException(message, ret, m.group(1), Long.parseLong(m.group(2), 16),
        description.isEmpty() ? null : description);
  }

  /**
   * Just enough of the system's PC/SC interface to release what the library leaves to its
   * caller: the context of the reader list and the handles of a failed power-on.
   */
  private static final class Service {
    private static NativeLibrary library;

    private static synchronized NativeLibrary library() {
      if (library == null) {
        library = NativeLibrary.getInstance(Platform.isWindows() ? "winscard" : "libpcsclite.so.1");
      }
      return library;
    }

    static void release(long context, long card) {
      NativeLibrary pcsc;
      try {
        pcsc = library();
      } catch (UnsatisfiedLinkError e) {
        return; // no PC/SC library: nothing was made, nothing to release
      }
      // WinSCard is stdcall in a 32-bit process; pcsclite is plain C.
      int convention = Platform.isWindows() ? Function.ALT_CONVENTION : Function.C_CONVENTION;
      if (card != 0) {
        // SCARD_LEAVE_CARD: the card stays as it is. DWORD is the platform's C long.
        pcsc.getFunction("SCardDisconnect", convention)
            .invokeInt(new Object[] {new IntPtr(card), new NativeLong(0)});
      }
      if (context != 0) {
        pcsc.getFunction("SCardReleaseContext", convention)
            .invokeInt(new Object[] {new IntPtr(context)});
      }
    }
  }
}
