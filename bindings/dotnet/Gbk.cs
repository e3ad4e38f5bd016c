// GBK (code page 936) for the card texts. The runtime's code page is looked
// up on first use, never in a static initialiser: .NET (Core) has it only
// once a code-page provider is registered, which is done here through
// reflection when the provider's assembly is present. A runtime without
// any falls back to a table of the characters in the library's own fixed
// texts. Either way a byte of 0x80 or above that starts no character known
// decodes to U+DC80 + (byte - 0x80) (a lone surrogate, never a real
// character) and encodes back to itself, so a reader name still reaches
// PowerOn exactly as the service gave it; a character GBK cannot write is
// a bad argument, never a '?' that names another reader.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Text;

namespace HostBridge
{
    public static class GbkText
    {
        static readonly object Gate = new object();
        static Encoding codec;
        static bool looked;

        /// <summary>The runtime's code page 936, or null when it has none
        /// (then the table below serves).</summary>
        public static Encoding Codec
        {
            get
            {
                lock (Gate)
                {
                    if (!looked)
                    {
                        codec = Find();
                        looked = true;
                    }
                    return codec;
                }
            }
        }

        static Encoding Find()
        {
            try { return Encoding.GetEncoding(936); }
            catch (Exception) { }
            try
            {
                var type = Type.GetType("System.Text.CodePagesEncodingProvider, System.Text.Encoding.CodePages", false);
                var instance = type == null ? null : type.GetProperty("Instance", BindingFlags.Public | BindingFlags.Static);
                var register = typeof(Encoding).GetMethod("RegisterProvider", BindingFlags.Public | BindingFlags.Static);
                if (instance != null && register != null)
                {
                    register.Invoke(null, new[] { instance.GetValue(null, null) });
                    return Encoding.GetEncoding(936);
                }
            }
            catch (Exception) { }
            return null;
        }

        public static string Decode(byte[] raw, int index, int count)
        {
            return DecodeWith(Codec, raw, index, count);
        }

        public static byte[] Encode(string text)
        {
            var c = Codec;
            return c != null ? EncodeWithCodec(c, text) : EncodeWithTable(text);
        }

        /// <summary>The table's decoding, whatever the runtime has.</summary>
        public static string DecodeWithTable(byte[] raw, int index, int count)
        {
            return DecodeWith(null, raw, index, count);
        }

        // Through codec, or the table when it is null: two bytes that are
        // one character become it; any other byte of 0x80 or above is kept.
        static string DecodeWith(Encoding codec, byte[] raw, int index, int count)
        {
            var sb = new StringBuilder(count);
            int end = index + count;
            for (int i = index; i < end; ++i)
            {
                byte b = raw[i];
                if (b < 0x80) { sb.Append((char)b); continue; }
                char pair = i + 1 < end ? (codec != null ? PairByCodec(codec, raw, i) : PairByTable(raw, i)) : '\0';
                if (pair != '\0') { sb.Append(pair); ++i; continue; }
                sb.Append((char)(0xDC00 + b));
            }
            return sb.ToString();
        }

        // A code page's decoder may replace what it cannot read with '?',
        // drop it, or read a pair GBK has no character for as one whatever
        // fallback it is given (Mono's does all three); so two bytes are one
        // character only when the code page reads them as one and writes that
        // character back as the same two bytes. '\0' when they are not.
        static char PairByCodec(Encoding codec, byte[] raw, int at)
        {
            string pair = codec.GetString(raw, at, 2);
            if (pair.Length != 1 || pair[0] < 0x80 || char.IsSurrogate(pair[0])) return '\0';
            var back = codec.GetBytes(pair);
            return back.Length == 2 && back[0] == raw[at] && back[1] == raw[at + 1] ? pair[0] : '\0';
        }

        static char PairByTable(byte[] raw, int at)
        {
            int found = Array.IndexOf(TableCodes, (ushort)(raw[at] << 8 | raw[at + 1]));
            return found >= 0 ? TableChars[found] : '\0';
        }

        static byte[] EncodeWithCodec(Encoding codec, string text)
        {
            var strict = (Encoding)codec.Clone();
            strict.EncoderFallback = EncoderFallback.ExceptionFallback;
            var bytes = new List<byte>(text.Length * 2);
            for (int i = 0; i < text.Length;)
            {
                char c = text[i];
                if (c >= 0xDC80 && c <= 0xDCFF) { bytes.Add((byte)(c - 0xDC00)); ++i; continue; }
                int n = char.IsHighSurrogate(c) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1]) ? 2 : 1;
                try { bytes.AddRange(strict.GetBytes(text.ToCharArray(i, n))); }
                catch (EncoderFallbackException)
                {
                    throw new HostBridgeException("GBK has no character '" + text.Substring(i, n) + "'", -2);
                }
                i += n;
            }
            return bytes.ToArray();
        }

        // The characters of the library's fixed texts: 返回 (returned), ：,
        // 卡片 (card), 发送 (sending), 时 (when), 重发命令 (resend command),
        // 字节 (bytes), 超过 (exceeds), 的重发缓冲区 (of the resend buffer).
        const string TableChars =
            "\u8fd4\u56de\uff1a\u5361\u7247\u53d1\u9001\u65f6\u91cd\u547d\u4ee4\u5b57\u8282\u8d85\u8fc7\u7684\u7f13\u51b2\u533a";
        static readonly ushort[] TableCodes =
        {
            0xB7B5, 0xBBD8, 0xA3BA, 0xBFA8, 0xC6AC, 0xB7A2, 0xCBCD, 0xCAB1, 0xD6D8, 0xC3FC,
            0xC1EE, 0xD7D6, 0xBDDA, 0xB3AC, 0xB9FD, 0xB5C4, 0xBBBA, 0xB3E5, 0xC7F8,
        };

        /// <summary>The table's encoding; a character it cannot write throws.</summary>
        public static byte[] EncodeWithTable(string text)
        {
            var bytes = new List<byte>(text.Length);
            foreach (char c in text)
            {
                if (c < 0x80) { bytes.Add((byte)c); continue; }
                if (c >= 0xDC80 && c <= 0xDCFF) { bytes.Add((byte)(c - 0xDC00)); continue; }
                int at = TableChars.IndexOf(c);
                if (at < 0)
                    throw new HostBridgeException("this runtime has no GBK code page for '" + c +
                        "' (register System.Text.CodePagesEncodingProvider)", -2);
                bytes.Add((byte)(TableCodes[at] >> 8));
                bytes.Add((byte)TableCodes[at]);
            }
            return bytes.ToArray();
        }
    }
}
