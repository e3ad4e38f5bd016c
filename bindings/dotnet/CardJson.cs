// Just enough JSON for the card texts: objects, arrays, strings, integers,
// true, false and null; objects become dictionaries, arrays lists, integers
// longs. The library escapes the bytes of its 8-bit texts, not characters:
// the second byte of a GBK character may be a backslash, written escaped.
// So the text is read as bytes, each string's bytes are collected with its
// escapes undone, and only then decoded from GBK.
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;

namespace HostBridge
{
    static class CardJson
    {
        /// <summary>The value of the text in raw up to its first NUL byte.</summary>
        public static object Parse(byte[] raw)
        {
            int end = Array.IndexOf(raw, (byte)0);
            var reader = new Reader { Text = raw, End = end < 0 ? raw.Length : end };
            object value = reader.Value();
            reader.Space();
            if (reader.Pos != reader.End) throw reader.Error("text after the value");
            return value;
        }

        class Reader
        {
            public byte[] Text;
            public int End, Pos;

            public object Value()
            {
                Space();
                byte c = Peek();
                if (c == '{') return Object();
                if (c == '[') return Array();
                if (c == '"') return String();
                foreach (var word in new[] { "true", "false", "null" })
                {
                    if (!StartsWith(word)) continue;
                    Pos += word.Length;
                    return word == "null" ? null : (object)(word == "true");
                }
                int start = Pos;
                if (c == '-') ++Pos;
                while (Pos < End && Text[Pos] >= '0' && Text[Pos] <= '9') ++Pos;
                if (Pos == start || Text[Pos - 1] == '-') throw Error("unexpected character");
                return long.Parse(Encoding.ASCII.GetString(Text, start, Pos - start));
            }

            Dictionary<string, object> Object()
            {
                var map = new Dictionary<string, object>();
                ++Pos;
                Space();
                if (Peek() == '}') { ++Pos; return map; }
                while (true)
                {
                    Space();
                    if (Peek() != '"') throw Error("a member name belongs here");
                    string key = String();
                    Space();
                    Expect(':');
                    map[key] = Value();
                    Space();
                    if (Peek() == ',') { ++Pos; continue; }
                    Expect('}');
                    return map;
                }
            }

            List<object> Array()
            {
                var list = new List<object>();
                ++Pos;
                Space();
                if (Peek() == ']') { ++Pos; return list; }
                while (true)
                {
                    list.Add(Value());
                    Space();
                    if (Peek() == ',') { ++Pos; continue; }
                    Expect(']');
                    return list;
                }
            }

            string String()
            {
                var bytes = new MemoryStream();
                ++Pos;
                while (true)
                {
                    if (Pos >= End) throw Error("unterminated string");
                    byte c = Text[Pos++];
                    if (c == '"') return GbkText.Decode(bytes.ToArray(), 0, (int)bytes.Length);
                    if (c != '\\') { bytes.WriteByte(c); continue; }
                    if (Pos >= End) throw Error("unterminated escape");
                    byte e = Text[Pos++];
                    switch ((char)e)
                    {
                        case '"': case '\\': case '/': bytes.WriteByte(e); break;
                        case 'b': bytes.WriteByte((byte)'\b'); break;
                        case 'f': bytes.WriteByte((byte)'\f'); break;
                        case 'n': bytes.WriteByte((byte)'\n'); break;
                        case 'r': bytes.WriteByte((byte)'\r'); break;
                        case 't': bytes.WriteByte((byte)'\t'); break;
                        case 'u':
                            int code;
                            if (Pos + 4 > End || !int.TryParse(Encoding.ASCII.GetString(Text, Pos, 4),
                                    System.Globalization.NumberStyles.AllowHexSpecifier, null, out code))
                                throw Error("bad \\u escape");
                            // The library escapes bytes: a control character is one byte.
                            if (code > 0xFF) throw Error("\\u escape of a character above one byte");
                            bytes.WriteByte((byte)code);
                            Pos += 4;
                            break;
                        default: throw Error("unknown escape");
                    }
                }
            }

            bool StartsWith(string word)
            {
                if (Pos + word.Length > End) return false;
                for (int i = 0; i < word.Length; ++i)
                    if (Text[Pos + i] != word[i]) return false;
                return true;
            }

            byte Peek()
            {
                if (Pos >= End) throw Error("the text ends early");
                return Text[Pos];
            }

            void Expect(char c)
            {
                if (Peek() != c) throw Error("'" + c + "' belongs here");
                ++Pos;
            }

            public void Space()
            {
                while (Pos < End && (Text[Pos] == ' ' || Text[Pos] == '\t' || Text[Pos] == '\r' || Text[Pos] == '\n')) ++Pos;
            }

            public HostBridgeException Error(string why)
            {
                return new HostBridgeException("unreadable card text at " + Pos + ": " + why, -1);
            }
        }
    }
}
