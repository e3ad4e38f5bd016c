// Key and signature files in the forms other tools read and write: SM2
// keys as PKCS#8 PrivateKeyInfo and SubjectPublicKeyInfo with the SM2 curve
// under id-ecPublicKey (as openssl writes them), SM2 signatures as DER
// SEQUENCE { r, s }, RSA keys as PKCS#1 and PKCS#8 / SubjectPublicKeyInfo.
using System;
using System.Text;
using System.Text.RegularExpressions;

namespace HostBridge
{
    public static partial class Sm2
    {
        const string EcPublicKey = "1.2.840.10045.2.1", Sm2Curve = "1.2.156.10197.1.301";

        static byte[] Algorithm() { return Der.Seq(Der.ObjectId(EcPublicKey), Der.ObjectId(Sm2Curve)); }

        static byte[] Point(byte[] publicKey) { return Der.Encode(Der.BitString, Der.Concat(new byte[] { 0, 4 }, publicKey)); }

        /// <summary>The PKCS#8 PrivateKeyInfo of a private key, with its public
        /// key (derived when null; a given one must belong to it).</summary>
        public static byte[] PrivateKeyToDer(byte[] privateKey, byte[] publicKey = null)
        {
            var derived = PublicKey(privateKey);
            HostBridgeException.Require(publicKey == null || Same(publicKey, derived), "public key does not belong to the private key");
            var ecKey = Der.Seq(Der.Int(1), Der.Encode(Der.OctetString, privateKey), Der.Encode(0xA1, Point(derived)));
            return Der.Seq(Der.Int(0), Algorithm(), Der.Encode(Der.OctetString, ecKey));
        }

        /// <summary>PrivateKeyToDer as PEM ("PRIVATE KEY").</summary>
        public static string PrivateKeyToPem(byte[] privateKey, byte[] publicKey = null)
        {
            return Der.PemEncode("PRIVATE KEY", PrivateKeyToDer(privateKey, publicKey));
        }

        /// <summary>The SubjectPublicKeyInfo of a 64-byte public key.</summary>
        public static byte[] PublicKeyToDer(byte[] publicKey)
        {
            HostBridgeException.Require(publicKey != null && publicKey.Length == 64, "public key must be 64 bytes");
            return Der.Seq(Algorithm(), Point(publicKey));
        }

        public static string PublicKeyToPem(byte[] publicKey) { return Der.PemEncode("PUBLIC KEY", PublicKeyToDer(publicKey)); }

        static void CheckAlgorithm(Der.Reader r)
        {
            var alg = r.Seq();
            var kind = alg.ObjectId();
            if (kind != EcPublicKey) throw r.Fail("not an elliptic-curve key (algorithm " + kind + ")");
            var curve = alg.Peek == Der.Oid ? alg.ObjectId() : "none";
            if (curve != Sm2Curve) throw r.Fail("not an SM2 key (curve " + curve + ")");
            alg.End();
        }

        static byte[] PointOf(byte[] encoded, Der.Reader r)
        {
            if (encoded.Length != 65 || encoded[0] != 4) throw r.Fail("the public key is not an uncompressed point (04 || x || y)");
            var p = new byte[64];
            Array.Copy(encoded, 1, p, 0, 64);
            return p;
        }

        // ECPrivateKey: SEQUENCE { 1, d, [0] curve (optional inside PKCS#8), [1] public key (optional) }.
        static void EcPrivateKey(byte[] body, bool curveRequired, out byte[] publicKey, out byte[] privateKey)
        {
            var k = new Der.Reader(body, "SM2 private key").Seq();
            if (k.SmallInt() != 1) throw k.Fail("unknown EC private key version");
            var d = k.Element(Der.OctetString);
            if (d.Length != 32) throw k.Fail("the private key must be 32 bytes, not " + d.Length);
            if (IsZero(d) || Compare(d, Rsa.FromHex(OrderHex)) >= 0) throw k.Fail("the private key is outside 1 to n - 1");
            if (k.Peek == 0xA0)
            {
                var p = new Der.Reader(k.Element(0xA0), "SM2 private key");
                var curve = p.ObjectId();
                if (curve != Sm2Curve) throw p.Fail("not an SM2 key (curve " + curve + ")");
                p.End();
            }
            else if (curveRequired) throw k.Fail("the key names no curve");
            var derived = PublicKey(d);
            if (k.Peek == 0xA1)
            {
                var held = new Der.Reader(k.Element(0xA1), "SM2 private key");
                if (!Same(PointOf(held.BitString(), held), derived))
                    throw held.Fail("the public key held in the file does not belong to the private key");
                held.End();
            }
            k.End();
            publicKey = derived;
            privateKey = d;
        }

        /// <summary>The keys of a PKCS#8 PrivateKeyInfo or of an ECPrivateKey
        /// naming the SM2 curve (what `openssl pkey -outform DER` writes). A
        /// public key held in the file must belong to the private one.</summary>
        public static void LoadPrivateKeyDer(byte[] der, out byte[] publicKey, out byte[] privateKey)
        {
            var outer = new Der.Reader(der, "SM2 private key");
            var info = outer.Seq();
            outer.End();
            int version = info.SmallInt();
            if (version == 1 && info.Peek == Der.OctetString) { EcPrivateKey(der, true, out publicKey, out privateKey); return; }
            // Version 1 (RFC 5958) may add a public key [1] after the attributes [0];
            // the one inside the EC key is the one checked.
            if (version != 0 && version != 1) throw info.Fail("unknown PKCS#8 version");
            CheckAlgorithm(info);
            EcPrivateKey(info.Element(Der.OctetString), false, out publicKey, out privateKey);
        }

        /// <summary>The keys of PEM "PRIVATE KEY" text (`openssl genpkey
        /// -algorithm SM2`) or "EC PRIVATE KEY" naming the SM2 curve.</summary>
        public static void LoadPrivateKeyPem(string pem, out byte[] publicKey, out byte[] privateKey)
        {
            string label;
            var der = Der.PemDecode(pem, new[] { "PRIVATE KEY", "EC PRIVATE KEY" }, out label);
            if (label == "EC PRIVATE KEY") EcPrivateKey(der, true, out publicKey, out privateKey);
            else LoadPrivateKeyDer(der, out publicKey, out privateKey);
        }

        /// <summary>The 64-byte public key of a SubjectPublicKeyInfo.</summary>
        public static byte[] LoadPublicKeyDer(byte[] der)
        {
            var outer = new Der.Reader(der, "SM2 public key");
            var info = outer.Seq();
            outer.End();
            CheckAlgorithm(info);
            var p = PointOf(info.BitString(), info);
            info.End();
            return p;
        }

        /// <summary>The public key of PEM "PUBLIC KEY" text (`openssl pkey -pubout`).</summary>
        public static byte[] LoadPublicKeyPem(string pem)
        {
            string label;
            return LoadPublicKeyDer(Der.PemDecode(pem, new[] { "PUBLIC KEY" }, out label));
        }

        /// <summary>DER SEQUENCE { r, s } of a 64-byte r || s signature.</summary>
        public static byte[] SignatureToDer(byte[] signature)
        {
            HostBridgeException.Require(signature != null && signature.Length == 64, "signature must be 64 bytes");
            var r = new byte[32];
            var s = new byte[32];
            Array.Copy(signature, 0, r, 0, 32);
            Array.Copy(signature, 32, s, 0, 32);
            return Der.Seq(Der.Int(r), Der.Int(s));
        }

        /// <summary>The r || s of a DER signature; r and s must fit 32 bytes
        /// (whether they are in range is the verification's question).</summary>
        public static byte[] SignatureFromDer(byte[] der)
        {
            var outer = new Der.Reader(der, "SM2 signature");
            var pair = outer.Seq();
            outer.End();
            var r = pair.UInt();
            var s = pair.UInt();
            pair.End();
            if (r.Length > 32 || s.Length > 32) throw pair.Fail("r and s must fit 32 bytes");
            var sig = new byte[64];
            Array.Copy(r, 0, sig, 32 - r.Length, r.Length);
            Array.Copy(s, 0, sig, 64 - s.Length, s.Length);
            return sig;
        }

        static bool IsZero(byte[] a) { foreach (var b in a) if (b != 0) return false; return true; }

        /// <summary>Compares two big-endian numbers of the same length.</summary>
        static int Compare(byte[] a, byte[] b)
        {
            for (int i = 0; i < a.Length; ++i) if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
            return 0;
        }
    }

    /// <summary>An RSA key as big-endian byte arrays. A public key needs N
    /// and E (the library's operations take 3 or 65537); a private one also
    /// P, Q, DP, DQ and InverseQ, and D for the key files.</summary>
    public sealed class RsaKey
    {
        public byte[] N = new byte[0], E = { 3 }, D = new byte[0], P = new byte[0], Q = new byte[0],
            DP = new byte[0], DQ = new byte[0], InverseQ = new byte[0];

        public bool IsPrivate { get { return P.Length > 0; } }

        /// <summary>The modulus length in bits.</summary>
        public int Bits
        {
            get
            {
                int i = 0;
                while (i < N.Length && N[i] == 0) ++i;
                if (i == N.Length) return 0;
                int bits = 8 * (N.Length - i);
                for (int top = N[i]; top < 0x80; top <<= 1) --bits;
                return bits;
            }
        }

        /// <summary>The key of the text RSA_GenerateKeys writes.</summary>
        public static RsaKey FromText(string text)
        {
            var key = new RsaKey();
            foreach (Match m in Regex.Matches(text, "([A-Za-z]+):\"([0-9A-Fa-f]*)\""))
            {
                var v = Rsa.FromHex(m.Groups[2].Value);
                switch (m.Groups[1].Value)
                {
                    case "N": key.N = v; break;
                    case "E": key.E = v; break;
                    case "D": key.D = v; break;
                    case "P": key.P = v; break;
                    case "Q": key.Q = v; break;
                    case "DP": key.DP = v; break;
                    case "DQ": key.DQ = v; break;
                    case "InverseQ": key.InverseQ = v; break;
                    default: throw new HostBridgeException("unknown field " + m.Groups[1].Value + " in the key text", -2);
                }
            }
            HostBridgeException.Require(key.N.Length > 0, "the key text has no N");
            return key;
        }

        /// <summary>The same key without its private values.</summary>
        public RsaKey PublicKey() { return new RsaKey { N = N, E = E }; }

        /// <summary>The 2816-byte key block RSA_Public and RSA_Private read.</summary>
        public byte[] KeyBlock()
        {
            var block = new byte[Rsa.KeyBlockSize];
            var e = Rsa.Trim(E);
            if (e.Length == 1 && e[0] == 3) block[512] = 3;
            else if (e.Length == 3 && e[0] == 1 && e[1] == 0 && e[2] == 1) block[512] = 1;
            else throw new HostBridgeException("e must be 3 or 65537", -2);
            Put(block, N, 512, "n");
            Put(block, D, 1536, "d");
            Put(block, P, 1792, "p");
            Put(block, Q, 2048, "q");
            Put(block, DP, 2304, "dp");
            Put(block, DQ, 2560, "dq");
            Put(block, InverseQ, 2816, "qinv");
            return block;
        }

        static void Put(byte[] block, byte[] value, int end, string name)
        {
            var v = Rsa.Trim(value);
            int size = end <= 1536 ? 512 : 256;
            HostBridgeException.Require(v.Length <= size, name + " is longer than its " + size + "-byte slot");
            Array.Copy(v, 0, block, end - v.Length, v.Length);
        }
    }

    public static partial class Rsa
    {
        const string RsaEncryption = "1.2.840.113549.1.1.1";

        static byte[] Algorithm() { return Der.Seq(Der.ObjectId(RsaEncryption), Der.Encode(Der.Null, new byte[0])); }

        internal static byte[] Trim(byte[] v)
        {
            int i = 0;
            while (i < v.Length - 1 && v[i] == 0) ++i;
            var t = new byte[v.Length - i];
            Array.Copy(v, i, t, 0, t.Length);
            return t;
        }

        public static byte[] Public(RsaKey key, byte[] input) { return Public(input, key.Bits, key.KeyBlock()); }
        public static byte[] Private(RsaKey key, byte[] input) { return Private(input, key.Bits, key.KeyBlock()); }

        /// <summary>The private key as DER: PKCS#8 PrivateKeyInfo, or PKCS#1
        /// RSAPrivateKey when `pkcs1`.</summary>
        public static byte[] PrivateKeyToDer(RsaKey key, bool pkcs1 = false)
        {
            foreach (var f in new[] { key.N, key.E, key.D, key.P, key.Q, key.DP, key.DQ, key.InverseQ })
                HostBridgeException.Require(f.Length > 0, "a private key needs n, e, d, p, q, dp, dq and qinv");
            var body = Der.Seq(Der.Int(0), Der.Int(key.N), Der.Int(key.E), Der.Int(key.D), Der.Int(key.P), Der.Int(key.Q),
                               Der.Int(key.DP), Der.Int(key.DQ), Der.Int(key.InverseQ));
            return pkcs1 ? body : Der.Seq(Der.Int(0), Algorithm(), Der.Encode(Der.OctetString, body));
        }

        /// <summary>PrivateKeyToDer as PEM ("PRIVATE KEY" or "RSA PRIVATE KEY").</summary>
        public static string PrivateKeyToPem(RsaKey key, bool pkcs1 = false)
        {
            return Der.PemEncode(pkcs1 ? "RSA PRIVATE KEY" : "PRIVATE KEY", PrivateKeyToDer(key, pkcs1));
        }

        /// <summary>The public key as DER: SubjectPublicKeyInfo, or PKCS#1
        /// RSAPublicKey when `pkcs1`.</summary>
        public static byte[] PublicKeyToDer(RsaKey key, bool pkcs1 = false)
        {
            HostBridgeException.Require(key.N.Length > 0 && key.E.Length > 0, "a public key needs n and e");
            var body = Der.Seq(Der.Int(key.N), Der.Int(key.E));
            return pkcs1 ? body : Der.Seq(Algorithm(), Der.Encode(Der.BitString, Der.Concat(new byte[] { 0 }, body)));
        }

        public static string PublicKeyToPem(RsaKey key, bool pkcs1 = false)
        {
            return Der.PemEncode(pkcs1 ? "RSA PUBLIC KEY" : "PUBLIC KEY", PublicKeyToDer(key, pkcs1));
        }

        static void CheckAlgorithm(Der.Reader r)
        {
            var alg = r.Seq();
            var kind = alg.ObjectId();
            if (kind != RsaEncryption) throw r.Fail("not an RSA key (algorithm " + kind + ")");
            if (!alg.Done) alg.NullElement();
            alg.End();
        }

        static RsaKey FromPkcs1Private(byte[] der)
        {
            var outer = new Der.Reader(der, "RSA private key");
            var b = outer.Seq();
            outer.End();
            if (b.SmallInt() != 0) throw b.Fail("only two-prime keys (version 0) are supported");
            var key = new RsaKey { N = b.UInt(), E = b.UInt(), D = b.UInt(), P = b.UInt(), Q = b.UInt(), DP = b.UInt(), DQ = b.UInt(), InverseQ = b.UInt() };
            b.End();
            return key;
        }

        static RsaKey FromPkcs1Public(byte[] der)
        {
            var outer = new Der.Reader(der, "RSA public key");
            var b = outer.Seq();
            outer.End();
            var key = new RsaKey { N = b.UInt(), E = b.UInt() };
            b.End();
            return key;
        }

        /// <summary>The key of a PKCS#8 PrivateKeyInfo or a PKCS#1 RSAPrivateKey.</summary>
        public static RsaKey LoadPrivateKeyDer(byte[] der)
        {
            var outer = new Der.Reader(der, "RSA private key");
            var info = outer.Seq();
            outer.End();
            info.UInt();
            if (info.Peek == Der.Integer) return FromPkcs1Private(der);
            CheckAlgorithm(info);
            return FromPkcs1Private(info.Element(Der.OctetString));
        }

        /// <summary>The key of PEM "PRIVATE KEY" or "RSA PRIVATE KEY" text.</summary>
        public static RsaKey LoadPrivateKeyPem(string pem)
        {
            string label;
            var der = Der.PemDecode(pem, new[] { "PRIVATE KEY", "RSA PRIVATE KEY" }, out label);
            return label == "PRIVATE KEY" ? LoadPrivateKeyDer(der) : FromPkcs1Private(der);
        }

        /// <summary>The key of a SubjectPublicKeyInfo or a PKCS#1 RSAPublicKey.</summary>
        public static RsaKey LoadPublicKeyDer(byte[] der)
        {
            var outer = new Der.Reader(der, "RSA public key");
            var info = outer.Seq();
            outer.End();
            if (info.Peek == Der.Integer) return FromPkcs1Public(der);
            CheckAlgorithm(info);
            var key = FromPkcs1Public(info.BitString());
            info.End();
            return key;
        }

        /// <summary>The key of PEM "PUBLIC KEY" or "RSA PUBLIC KEY" text.</summary>
        public static RsaKey LoadPublicKeyPem(string pem)
        {
            string label;
            var der = Der.PemDecode(pem, new[] { "PUBLIC KEY", "RSA PUBLIC KEY" }, out label);
            return label == "PUBLIC KEY" ? LoadPublicKeyDer(der) : FromPkcs1Public(der);
        }
    }
}
