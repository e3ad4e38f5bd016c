// GBK (code page 936) for the card texts. The runtime's code page is looked
// up on first use, never in a static initialiser: .NET (Core) has it only
// once a code-page provider is registered, which is done here through
// reflection when the provider's assembly is present. A runtime without
// any falls back to a table of the characters in the library's own fixed
// texts; any other byte of 0x80 or above decodes to U+DC80 + (byte - 0x80)
// (a lone surrogate, never a real character) and encodes back to itself,
// so a reader name still reaches PowerOn exactly as the service gave it.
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
            var c = Codec;
            return c != null ? c.GetString(raw, index, count) : DecodeWithTable(raw, index, count);
        }

        public static byte[] Encode(string text)
        {
            var c = Codec;
            return c != null ? c.GetBytes(text) : EncodeWithTable(text);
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

        /// <summary>The table's decoding, whatever the runtime has.</summary>
        public static string DecodeWithTable(byte[] raw, int index, int count)
        {
            var sb = new StringBuilder(count);
            int end = index + count;
            for (int i = index; i < end; ++i)
            {
                byte b = raw[i];
                if (b < 0x80) { sb.Append((char)b); continue; }
                if (i + 1 < end)
                {
                    int at = Array.IndexOf(TableCodes, (ushort)(b << 8 | raw[i + 1]));
                    if (at >= 0) { sb.Append(TableChars[at]); ++i; continue; }
                }
                sb.Append((char)(0xDC00 + b));
            }
            return sb.ToString();
        }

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
