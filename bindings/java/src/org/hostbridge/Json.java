package org.hostbridge;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Function;

/**
 * Just enough JSON for the card texts: objects, arrays, strings, integers, true, false and null.
 * Objects become maps, arrays lists, integers {@link Long}.
 *
 * <p>The library escapes the bytes of its 8-bit texts, not characters: the second byte of a GBK
 * character may be a backslash, written escaped. So the text is read as bytes, each string's
 * bytes are collected with its escapes undone, and only then decoded.
 */
final class Json {
  private final byte[] text;
  private final Function<byte[], String> decoder;
  private int pos;

  private Json(byte[] text, Function<byte[], String> decoder) {
    this.text = text;
    this.decoder = decoder;
  }

  /** The value of {@code text} (its first {@code length} bytes); strings through decoder. */
  static Object parse(byte[] text, Function<byte[], String> decoder) {
    Json j = new Json(text, decoder);
    Object value = j.value();
    j.space();
    if (j.pos != text.length) {
      throw j.error("text after the value");
    }
    return value;
  }

  private Object value() {
    space();
    if (pos >= text.length) {
      throw error("the text ends early");
    }
    char c = (char) text[pos];
    if (c == '{') {
      return object();
    }
    if (c == '[') {
      return array();
    }
    if (c == '"') {
      return string();
    }
    for (String word : new String[] {"true", "false", "null"}) {
      if (startsWith(word)) {
        pos += word.length();
        return word.equals("null") ? null : Boolean.valueOf(word);
      }
    }
    int start = pos;
    if (c == '-') {
      pos++;
    }
    while (pos < text.length && text[pos] >= '0' && text[pos] <= '9') {
      pos++;
    }
    if (pos == start || text[pos - 1] == '-') {
      throw error("unexpected character");
    }
    return Long.valueOf(new String(text, start, pos - start, StandardCharsets.US_ASCII));
  }

  private Map<String, Object> object() {
    Map<String, Object> map = new LinkedHashMap<>();
    pos++;
    space();
    if (peek() == '}') {
      pos++;
      return map;
    }
    while (true) {
      space();
      if (peek() != '"') {
        throw error("a member name belongs here");
      }
      String key = string();
      space();
      expect(':');
      map.put(key, value());
      space();
      if (peek() == ',') {
        pos++;
        continue;
      }
      expect('}');
      return map;
    }
  }

  private List<Object> array() {
    List<Object> list = new ArrayList<>();
    pos++;
    space();
    if (peek() == ']') {
      pos++;
      return list;
    }
    while (true) {
      list.add(value());
      space();
      if (peek() == ',') {
        pos++;
        continue;
      }
      expect(']');
      return list;
    }
  }

  private String string() {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    pos++;
    while (true) {
      if (pos >= text.length) {
        throw error("unterminated string");
      }
      byte c = text[pos++];
      if (c == '"') {
        return decoder.apply(out.toByteArray());
      }
      if (c != '\\') {
        out.write(c);
        continue;
      }
      if (pos >= text.length) {
        throw error("unterminated escape");
      }
      byte e = text[pos++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.write(e);
          break;
        case 'b':
          out.write('\b');
          break;
        case 'f':
          out.write('\f');
          break;
        case 'n':
          out.write('\n');
          break;
        case 'r':
          out.write('\r');
          break;
        case 't':
          out.write('\t');
          break;
        case 'u':
          if (pos + 4 > text.length) {
            throw error("short \\u escape");
          }
          int code = Integer.parseInt(new String(text, pos, 4, StandardCharsets.US_ASCII), 16);
          if (code > 0xFF) {
            throw error("\\u escape of a character above one byte");
          }
          out.write(code); // the library escapes bytes: a control character is one byte
          pos += 4;
          break;
        default:
          throw error("unknown escape");
      }
    }
  }

  private boolean startsWith(String word) {
    if (pos + word.length() > text.length) {
      return false;
    }
    for (int i = 0; i < word.length(); i++) {
      if (text[pos + i] != word.charAt(i)) {
        return false;
      }
    }
    return true;
  }

  private char peek() {
    if (pos >= text.length) {
      throw error("the text ends early");
    }
    return (char) text[pos];
  }

  private void expect(char c) {
    if (peek() != c) {
      throw error("'" + c + "' belongs here");
    }
    pos++;
  }

  private void space() {
    while (pos < text.length && " \t\r\n".indexOf(text[pos]) >= 0) {
      pos++;
    }
  }

  private HostBridgeException error(String why) {
    return HostBridgeException.failed("unreadable card text at " + pos + ": " + why);
  }
}
