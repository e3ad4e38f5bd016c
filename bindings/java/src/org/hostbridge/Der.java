package org.hostbridge;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Base64;

/** The few DER pieces that SM2 keys and signatures need, and PEM armour around them. */
final class Der {
  static final int INTEGER = 0x02;
  static final int BIT_STRING = 0x03;
  static final int OCTET_STRING = 0x04;
  static final int OID = 0x06;
  static final int SEQUENCE = 0x30;

  private Der() {}

  static byte[] element(int tag, byte[]... parts) {
    ByteArrayOutputStream body = new ByteArrayOutputStream();
    for (byte[] p : parts) {
      body.write(p, 0, p.length);
    }
    int n = body.size();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    out.write(tag);
    if (n < 0x80) {
      out.write(n);
    } else if (n < 0x100) {
      out.write(0x81);
      out.write(n);
    } else {
      out.write(0x82);
      out.write(n >> 8);
      out.write(n);
    }
    byte[] b = body.toByteArray();
    out.write(b, 0, b.length);
    return out.toByteArray();
  }

  /** A non-negative INTEGER from big-endian bytes: leading zeros dropped, a 00 before a high bit. */
  static byte[] unsignedInteger(byte[] value) {
    int start = 0;
    while (start < value.length - 1 && value[start] == 0) {
      start++;
    }
    byte[] v = Arrays.copyOfRange(value, start, value.length);
    if (v.length == 0) {
      v = new byte[1];
    }
    if ((v[0] & 0x80) != 0) {
      byte[] w = new byte[v.length + 1];
      System.arraycopy(v, 0, w, 1, v.length);
      v = w;
    }
    return element(INTEGER, v);
  }

  /** A reader over one DER encoding that accepts only the minimal (distinguished) forms. */
  static final class Reader {
    private final byte[] data;
    private int pos;
    private final int end;

    Reader(byte[] data) {
      this(data, 0, data.length);
    }

    private Reader(byte[] data, int pos, int end) {
      this.data = data;
      this.pos = pos;
      this.end = end;
    }

    boolean atEnd() {
      return pos == end;
    }

    int peekTag() {
      if (pos >= end) {
        throw malformed("the encoding ends early");
      }
      return data[pos] & 0xFF;
    }

    /** The contents of the next element, which must carry {@code tag}. */
    byte[] next(int tag) {
      return Arrays.copyOfRange(data, start(tag), pos);
    }

    /** A reader over the contents of the next element, which must carry {@code tag}. */
    Reader nested(int tag) {
      int from = start(tag);
      return new Reader(data, from, pos);
    }

    void finish() {
      if (pos != end) {
        throw malformed("bytes after the encoding");
      }
    }

    // Moves past the next element's header and contents; returns where the contents start.
    private int start(int tag) {
      if (peekTag() != tag) {
        throw malformed(String.format("tag 0x%02X where 0x%02X belongs", peekTag(), tag));
      }
      pos++;
      if (pos >= end) {
        throw malformed("the encoding ends early");
      }
      int first = data[pos++] & 0xFF;
      int length;
      if (first < 0x80) {
        length = first;
      } else {
        int count = first & 0x7F;
        if (count == 0 || count > 2 || end - pos < count) {
          throw malformed("a length form this reader does not take");
        }
        length = 0;
        for (int i = 0; i < count; i++) {
          length = (length << 8) | (data[pos++] & 0xFF);
        }
        if (length < 0x80 || (count == 2 && length < 0x100)) {
          throw malformed("a length longer than it needs to be");
        }
      }
      if (end - pos < length) {
        throw malformed("the encoding ends early");
      }
      int from = pos;
      pos += length;
      return from;
    }
  }

  /** The non-negative INTEGER {@code contents} as exactly {@code size} big-endian bytes. */
  static byte[] fixedInteger(byte[] contents, int size, String what) {
    if (contents.length == 0 || (contents[0] & 0x80) != 0) {
      throw malformed(what + " is not a non-negative integer");
    }
    if (contents.length > 1 && contents[0] == 0 && (contents[1] & 0x80) == 0) {
      throw malformed(what + " has a leading zero it does not need");
    }
    int start = contents.length > 1 && contents[0] == 0 ? 1 : 0;
    int n = contents.length - start;
    if (n > size) {
      throw malformed(what + " is longer than " + size + " bytes");
    }
    byte[] out = new byte[size];
    System.arraycopy(contents, start, out, size - n, n);
    return out;
  }

  static HostBridgeException malformed(String why) {
    return HostBridgeException.badArgument("malformed DER: " + why);
  }

  static String pem(String label, byte[] der) {
    String body = Base64.getMimeEncoder(64, new byte[] {'\n'}).encodeToString(der);
    return "-----BEGIN " + label + "-----\n" + body + "\n-----END " + label + "-----\n";
  }

  /** The DER of the first PEM block in {@code text} whose label is one of {@code labels}. */
  static Pem unpem(String text, String... labels) {
    for (String label : labels) {
      String begin = "-----BEGIN " + label + "-----";
      int at = text.indexOf(begin);
      if (at < 0) {
        continue;
      }
      String end = "-----END " + label + "-----";
      int stop = text.indexOf(end, at);
      if (stop < 0) {
        throw HostBridgeException.badArgument("PEM block " + label + " has no END line");
      }
      String body = text.substring(at + begin.length(), stop).replaceAll("\\s", "");
      if (body.contains(":")) {
        throw HostBridgeException.badArgument("encrypted PEM keys are not read");
      }
      try {
        return new Pem(label, Base64.getDecoder().decode(body.getBytes(StandardCharsets.US_ASCII)));
      } catch (IllegalArgumentException e) {
        throw HostBridgeException.badArgument("PEM block " + label + ": bad base64");
      }
    }
    throw HostBridgeException.badArgument(
        "no PEM block labelled " + String.join(" or ", labels));
  }

  static final class Pem {
    final String label;
    final byte[] der;

    Pem(String label, byte[] der) {
      this.label = label;
      this.der = der;
    }
  }
}
