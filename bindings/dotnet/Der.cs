// The few pieces of DER and PEM that key and signature files need, read
// strictly (minimal lengths and integers, nothing left over) and written in
// the one canonical form. Integers are unsigned big-endian byte arrays.
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;
using System.Text.RegularExpressions;

namespace HostBridge
{
    internal static class Der
    {
        public const byte Integer = 0x02, BitString = 0x03, OctetString = 0x04, Null = 0x05,
            Oid = 0x06, Sequence = 0x30;

        public static byte[] Encode(byte tag, byte[] body)
        {
            var s = new MemoryStream();
            s.WriteByte(tag);
            int n = body.Length;
            if (n < 0x80) s.WriteByte((byte)n);
            else
            {
                var len = new List<byte>();
                for (; n > 0; n >>= 8) len.Insert(0, (byte)n);
                s.WriteByte((byte)(0x80 | len.Count));
                s.Write(len.ToArray(), 0, len.Count);
            }
            s.Write(body, 0, body.Length);
            return s.ToArray();
        }

        public static byte[] Concat(params byte[][] parts)
        {
            var s = new MemoryStream();
            foreach (var p in parts) s.Write(p, 0, p.Length);
            return s.ToArray();
        }

        public static byte[] Seq(params byte[][] items) { return Encode(Sequence, Concat(items)); }

        /// <summary>A non-negative INTEGER from big-endian bytes: leading
        /// zeros dropped, one added when the top bit is set.</summary>
        public static byte[] Int(byte[] value)
        {
            int i = 0;
            while (i < value.Length - 1 && value[i] == 0) ++i;
            var body = new List<byte>();
            if (value.Length == 0 || value[i] >= 0x80) body.Add(0);
            for (int j = i; j < value.Length; ++j) body.Add(value[j]);
            return Encode(Integer, body.ToArray());
        }

        public static byte[] Int(int value) { return Int(new[] { (byte)value }); }

        public static byte[] ObjectId(string dotted)
        {
            var parts = Array.ConvertAll(dotted.Split('.'), long.Parse);
            var body = new List<byte>();
            for (int i = 1; i < parts.Length; ++i)
            {
                long arc = i == 1 ? 40 * parts[0] + parts[1] : parts[i];
                var chunk = new List<byte> { (byte)(arc & 0x7F) };
                for (arc >>= 7; arc > 0; arc >>= 7) chunk.Insert(0, (byte)(0x80 | (arc & 0x7F)));
                body.AddRange(chunk);
            }
            return Encode(Oid, body.ToArray());
        }

        public static string PemEncode(string label, byte[] der)
        {
            var b64 = Convert.ToBase64String(der);
            var sb = new StringBuilder("-----BEGIN " + label + "-----\n");
            for (int i = 0; i < b64.Length; i += 64) sb.Append(b64.Substring(i, Math.Min(64, b64.Length - i))).Append('\n');
            return sb.Append("-----END " + label + "-----\n").ToString();
        }

        /// <summary>The label and DER bytes of the first PEM block whose label
        /// is one of `labels` (other blocks are passed over).</summary>
        public static byte[] PemDecode(string text, string[] labels, out string label)
        {
            var seen = new List<string>();
            foreach (Match m in Regex.Matches(text, "-----BEGIN ([A-Z0-9 ]+)-----\r?\n(.*?)-----END \\1-----", RegexOptions.Singleline))
            {
                label = m.Groups[1].Value;
                seen.Add(label);
                if (Array.IndexOf(labels, label) < 0) continue;
                var body = m.Groups[2].Value;
                if (body.Contains(":")) throw Bad(label + ": encrypted PEM is not supported");
                try { return Convert.FromBase64String(Regex.Replace(body, "\\s", "")); }
                catch (FormatException) { throw Bad(label + ": bad base64"); }
            }
            if (seen.Contains("ENCRYPTED PRIVATE KEY"))
                throw Bad("encrypted private keys are not supported; decrypt with `openssl pkey -in KEY -out PLAIN` first");
            throw Bad("no PEM block labelled " + string.Join(" or ", labels) + " (found: " +
                      (seen.Count == 0 ? "none" : string.Join(", ", seen.ToArray())) + ")");
        }

        public static HostBridgeException Bad(string rule) { return new HostBridgeException(rule, -2); }

        /// <summary>Reads the elements of one DER body in order; `what`
        /// names the structure in error messages.</summary>
        public sealed class Reader
        {
            readonly byte[] data;
            int at;
            readonly string what;

            public Reader(byte[] data, string what) { this.data = data; this.what = what; }

            public HostBridgeException Fail(string why) { return Bad(what + ": " + why); }
            public bool Done { get { return at == data.Length; } }
            public int Peek { get { return Done ? -1 : data[at]; } }

            public byte[] Element(byte tag)
            {
                int p = at;
                if (p + 2 > data.Length) throw Fail("truncated");
                if (data[p] != tag) throw Fail(string.Format("expected tag 0x{0:X2}, found 0x{1:X2}", tag, data[p]));
                int first = data[p + 1], size;
                p += 2;
                if (first < 0x80) size = first;
                else
                {
                    int count = first & 0x7F;
                    if (count == 0 || count > 3 || p + count > data.Length) throw Fail("bad length");
                    if (data[p] == 0) throw Fail("length not in its shortest form");
                    size = 0;
                    for (int i = 0; i < count; ++i) size = (size << 8) | data[p + i];
                    p += count;
                    if (size < 0x80) throw Fail("length not in its shortest form");
                }
                if (size > data.Length - p) throw Fail("truncated");
                at = p + size;
                var body = new byte[size];
                Array.Copy(data, p, body, 0, size);
                return body;
            }

            public Reader Seq() { return new Reader(Element(Sequence), what); }

            /// <summary>A non-negative INTEGER as big-endian bytes without
            /// the sign byte.</summary>
            public byte[] UInt()
            {
                var b = Element(Integer);
                if (b.Length == 0) throw Fail("empty INTEGER");
                if (b.Length > 1 && ((b[0] == 0 && b[1] < 0x80) || (b[0] == 0xFF && b[1] >= 0x80)))
                    throw Fail("INTEGER not in its shortest form");
                if (b[0] >= 0x80) throw Fail("negative INTEGER");
                if (b[0] == 0 && b.Length > 1) { var t = new byte[b.Length - 1]; Array.Copy(b, 1, t, 0, t.Length); return t; }
                return b;
            }

            public int SmallInt()
            {
                var b = UInt();
                if (b.Length > 3) throw Fail("INTEGER too large");
                int v = 0;
                foreach (var x in b) v = (v << 8) | x;
                return v;
            }

            public string ObjectId()
            {
                var b = Element(Oid);
                var arcs = new List<long>();
                long v = 0;
                for (int i = 0; i < b.Length; ++i)
                {
                    if (v == 0 && b[i] == 0x80) throw Fail("OBJECT IDENTIFIER not in its shortest form");
                    v = v * 128 + (b[i] & 0x7F);
                    if (b[i] < 0x80) { arcs.Add(v); v = 0; }
                    else if (i == b.Length - 1) throw Fail("truncated OBJECT IDENTIFIER");
                }
                if (arcs.Count == 0) throw Fail("empty OBJECT IDENTIFIER");
                long first = Math.Min(arcs[0] / 40, 2);
                var sb = new StringBuilder(first + "." + (arcs[0] - 40 * first));
                for (int i = 1; i < arcs.Count; ++i) sb.Append('.').Append(arcs[i]);
                return sb.ToString();
            }

            public byte[] BitString()
            {
                var b = Element(Der.BitString);
                if (b.Length == 0 || b[0] != 0) throw Fail("BIT STRING with unused bits");
                var t = new byte[b.Length - 1];
                Array.Copy(b, 1, t, 0, t.Length);
                return t;
            }

            public void NullElement() { if (Element(Null).Length != 0) throw Fail("NULL with content"); }

            public void End() { if (!Done) throw Fail("unexpected bytes after the last element"); }
        }
    }
}
