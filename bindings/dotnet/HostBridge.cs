// hostbridge for C#: the P/Invoke declaration of every export (class
// Native, each method named exactly as its export) and a small layer over
// them (digests as IDisposable objects, ciphers, SM2, RSA, cards, and
// exceptions that carry the result code).
//
// Every export uses the C calling convention: CallingConvention.Cdecl is
// required (the .NET default on 32-bit Windows is StdCall, which corrupts
// the stack). The library name "hostbridge" is hostbridge.dll on Windows
// (pick the x86 or x64 DLL to match the process) and libhostbridge.so on
// Linux and under Mono, found through LD_LIBRARY_PATH or a dllmap.
//
// Handles (digest contexts, port handles, sockets) are IntPtr: 32 bits in a
// 32-bit process, 64 bits in a 64-bit one, as intptr_t in the C header.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace HostBridge
{
    /// <summary>The caller-held card record from PowerOn to PowerDown: the
    /// service context, the card connection and the address of the service's
    /// protocol record. Three pointer-wide fields: 12 bytes in a 32-bit
    /// process (offsets 0, 4, 8), 24 in a 64-bit one (0, 8, 16).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct CardChannel
    {
        public IntPtr Context;
        public IntPtr Card;
        public IntPtr Protocol;
    }

    /// <summary>The exports, one for one. Output buffers are sized by the
    /// caller as the C header states; results are the library's codes (0 ok,
    /// -1 failed, -2 bad argument) unless a comment says otherwise.</summary>
    public static class Native
    {
        public const string Library = "hostbridge";
        const CallingConvention Cc = CallingConvention.Cdecl;

        // Serial ports
        [DllImport(Library, CallingConvention = Cc)] public static extern IntPtr COM_Open(int port, int baud);
        [DllImport(Library, CallingConvention = Cc)] public static extern int COM_Close(IntPtr handle);
        [DllImport(Library, CallingConvention = Cc)] public static extern int COM_CloseByPort(int port);
        [DllImport(Library, CallingConvention = Cc)] public static extern int COM_ClearBuf(IntPtr handle);
        [DllImport(Library, CallingConvention = Cc)] public static extern int COM_Send(IntPtr handle, byte[] data, uint count);
        [DllImport(Library, CallingConvention = Cc)] public static extern int COM_Recv(IntPtr handle, byte[] buffer, int size, out int received, int timeoutMs);

        // TCP client
        [DllImport(Library, CallingConvention = Cc)] public static extern IntPtr Socket_Connect([MarshalAs(UnmanagedType.LPStr)] string address, int port);
        [DllImport(Library, CallingConvention = Cc)] public static extern int Socket_Close(IntPtr socket);
        [DllImport(Library, CallingConvention = Cc)] public static extern int Socket_Send(IntPtr socket, byte[] data, int count);
        [DllImport(Library, CallingConvention = Cc)] public static extern int Socket_Recv(IntPtr socket, byte[] buffer, int size, out int received, int timeoutMs);

        // Smart cards: the texts are NUL-terminated GBK bytes in `result`.
        [DllImport(Library, CallingConvention = Cc)] public static extern int GetCardListReader(out IntPtr context, byte[] result);
        [DllImport(Library, CallingConvention = Cc)] public static extern int PowerOn(ref CardChannel channel, byte[] reader, byte[] result);
        [DllImport(Library, CallingConvention = Cc)] public static extern int PowerDown(ref CardChannel channel, byte[] result);
        [DllImport(Library, CallingConvention = Cc)] public static extern int CardTransmit(ref CardChannel channel, byte[] command, int length, byte[] response);

        // Block ciphers (encrypt: 1 encrypts, 0 decrypts)
        [DllImport(Library, CallingConvention = Cc)] public static extern int AES_ECB(byte[] output, byte[] input, int len, byte[] key, int keylen, byte encrypt);
        [DllImport(Library, CallingConvention = Cc)] public static extern int AES_CBC(byte[] output, byte[] input, int len, byte[] key, int keylen, byte[] iv, byte encrypt);
        [DllImport(Library, CallingConvention = Cc)] public static extern int DES_ECB(byte[] output, byte[] input, int len, byte[] key, int keylen, byte encrypt);
        [DllImport(Library, CallingConvention = Cc)] public static extern int DES_CBC(byte[] output, byte[] input, int len, byte[] key, int keylen, byte[] iv, byte encrypt);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM4_ECB(byte[] output, byte[] input, int len, byte[] key, byte encrypt);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM4_CBC(byte[] output, byte[] input, int len, byte[] key, byte[] iv, byte encrypt);

        // Digests: Init returns the context handle (IntPtr.Zero: no memory);
        // Final writes the digest and releases the context.
        [DllImport(Library, CallingConvention = Cc)] public static extern IntPtr MD5_Init();
        [DllImport(Library, CallingConvention = Cc)] public static extern int MD5_Update(IntPtr handle, byte[] data, uint len);
        [DllImport(Library, CallingConvention = Cc)] public static extern int MD5_Final(IntPtr handle, byte[] output);
        [DllImport(Library, CallingConvention = Cc)] public static extern IntPtr SHA1_Init();
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA1_Update(IntPtr handle, byte[] data, uint len);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA1_Final(IntPtr handle, byte[] output);
        [DllImport(Library, CallingConvention = Cc)] public static extern IntPtr SHA224_Init();
        [DllImport(Library, CallingConvention = Cc)] public static extern IntPtr _SHA256_Init();
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA224_Update(IntPtr handle, byte[] data, uint len);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA256_Update(IntPtr handle, byte[] data, uint len);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA224_Final(IntPtr handle, byte[] output);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA256_Final(IntPtr handle, byte[] output);
        [DllImport(Library, CallingConvention = Cc)] public static extern IntPtr SHA384_Init();
        [DllImport(Library, CallingConvention = Cc)] public static extern IntPtr SHA512_Init();
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA384_Update(IntPtr handle, byte[] data, uint len);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA512_Update(IntPtr handle, byte[] data, uint len);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA384_Final(IntPtr handle, byte[] output);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SHA512_Final(IntPtr handle, byte[] output);
        [DllImport(Library, CallingConvention = Cc)] public static extern IntPtr SM3_Init();
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM3_Update(IntPtr handle, byte[] data, uint len);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM3_Final(IntPtr handle, byte[] output);

        // RSA: key is the 2816-byte key block; text needs 4661 bytes at most.
        [DllImport(Library, CallingConvention = Cc)] public static extern int RSA_Private(byte[] output, byte[] input, int bits, byte[] key);
        [DllImport(Library, CallingConvention = Cc)] public static extern int RSA_Public(byte[] output, byte[] input, int bits, byte[] key);
        [DllImport(Library, CallingConvention = Cc)] public static extern int RSA_GenerateKeys(int bits, byte[] text);

        // SM2
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM2_GenerateKeys(byte[] output);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM2_CalcPublicKey(byte[] output, byte[] priv);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM2_CalcPBOCHash(byte[] pub, byte[] msg, int msgLen, byte[] id, int idLen, byte[] output);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM2_Sign(byte[] e, int eLen, byte[] priv, byte[] output);
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM2_Verify(byte[] e, int eLen, byte[] sig, byte[] pub);
        /// <summary>Returns msgLen + 96 on success.</summary>
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM2_PublicEncrypt(byte[] msg, int msgLen, byte[] pub, int mode, byte[] output);
        /// <summary>Rearranges `cipher` in place; returns 0 or cipherLen - 96 on success.</summary>
        [DllImport(Library, CallingConvention = Cc)] public static extern int SM2_PrivateDecrypt(byte[] cipher, int cipherLen, byte[] priv, byte[] output);

        // Host services
        [DllImport(Library, CallingConvention = Cc)] public static extern int Show(IntPtr hwnd);
        [DllImport(Library, CallingConvention = Cc)] public static extern int B(byte[] buffer, out int size);
        [DllImport(Library, CallingConvention = Cc)] public static extern int C(byte[] buffer, out int size);
    }

    /// <summary>A call did not succeed; Code is the export's result.</summary>
    public class HostBridgeException : Exception
    {
        public int Code { get; private set; }
        public HostBridgeException(string message, int code) : base(message) { Code = code; }

        internal static int Check(int rc, string what)
        {
            if (rc == -2) throw new HostBridgeException(what + ": invalid argument", rc);
            if (rc < 0) throw new HostBridgeException(what + " failed (" + rc + ")", rc);
            return rc;
        }

        internal static void Require(bool ok, string rule)
        {
            if (!ok) throw new HostBridgeException(rule, -2);
        }
    }

    /// <summary>A card export failed: the service call, its PC/SC code and
    /// description, taken from the library's failure text.</summary>
    public class CardException : HostBridgeException
    {
        public string ServiceCall { get; private set; }
        public uint ServiceCode { get; private set; }
        public string ServiceText { get; private set; }

        public CardException(string message) : base(message, -1)
        {
            var m = System.Text.RegularExpressions.Regex.Match(message,
                "(SCard\\w+)\u8fd4\u56de0x([0-9A-Fa-f]+)\uff1a(.*)$",
                System.Text.RegularExpressions.RegexOptions.Singleline);
            if (m.Success)
            {
                ServiceCall = m.Groups[1].Value;
                ServiceCode = Convert.ToUInt32(m.Groups[2].Value, 16);
                ServiceText = m.Groups[3].Value.Trim();
            }
        }
    }

    /// <summary>A running digest holding one library context until Final()
    /// or Dispose(). A second Final() returns the same bytes; Update() after
    /// Final() throws ObjectDisposedException.</summary>
    public abstract class Digest : IDisposable
    {
        protected delegate int UpdateFn(IntPtr h, byte[] data, uint len);
        protected delegate int FinalFn(IntPtr h, byte[] output);

        IntPtr handle;
        readonly UpdateFn update;
        readonly FinalFn final;
        byte[] result;
        public int Size { get; private set; }

        protected Digest(IntPtr handle, UpdateFn update, FinalFn final, int size)
        {
            if (handle == IntPtr.Zero) throw new HostBridgeException("no memory for a digest context", -1);
            this.handle = handle;
            this.update = update;
            this.final = final;
            Size = size;
        }

        public void Update(byte[] data)
        {
            if (handle == IntPtr.Zero) throw new ObjectDisposedException(GetType().Name);
            HostBridgeException.Check(update(handle, data, (uint)data.Length), GetType().Name + ".Update");
        }

        public byte[] Final()
        {
            if (result == null)
            {
                if (handle == IntPtr.Zero) throw new ObjectDisposedException(GetType().Name);
                var output = new byte[Size];
                final(handle, output);
                handle = IntPtr.Zero;
                result = output;
            }
            return (byte[])result.Clone();
        }

        public void Dispose()
        {
            Release();
            GC.SuppressFinalize(this);
        }

        ~Digest() { Release(); }

        void Release()
        {
            if (handle != IntPtr.Zero) final(handle, null);
            handle = IntPtr.Zero;
        }

        protected static IntPtr Start(Func<IntPtr> init)
        {
            Library.Check();
            return init();
        }

        protected static byte[] HashWith(Digest d, byte[] data)
        {
            using (d) { d.Update(data); return d.Final(); }
        }
    }

    public sealed class Md5 : Digest { public Md5() : base(Start(Native.MD5_Init), Native.MD5_Update, Native.MD5_Final, 16) { } public static byte[] Hash(byte[] data) { return HashWith(new Md5(), data); } }
    public sealed class Sha1 : Digest { public Sha1() : base(Start(Native.SHA1_Init), Native.SHA1_Update, Native.SHA1_Final, 20) { } public static byte[] Hash(byte[] data) { return HashWith(new Sha1(), data); } }
    public sealed class Sha224 : Digest { public Sha224() : base(Start(Native.SHA224_Init), Native.SHA224_Update, Native.SHA224_Final, 28) { } public static byte[] Hash(byte[] data) { return HashWith(new Sha224(), data); } }
    public sealed class Sha256 : Digest { public Sha256() : base(Start(Native._SHA256_Init), Native.SHA256_Update, Native.SHA256_Final, 32) { } public static byte[] Hash(byte[] data) { return HashWith(new Sha256(), data); } }
    public sealed class Sha384 : Digest { public Sha384() : base(Start(Native.SHA384_Init), Native.SHA384_Update, Native.SHA384_Final, 48) { } public static byte[] Hash(byte[] data) { return HashWith(new Sha384(), data); } }
    public sealed class Sha512 : Digest { public Sha512() : base(Start(Native.SHA512_Init), Native.SHA512_Update, Native.SHA512_Final, 64) { } public static byte[] Hash(byte[] data) { return HashWith(new Sha512(), data); } }
    public sealed class Sm3 : Digest { public Sm3() : base(Start(Native.SM3_Init), Native.SM3_Update, Native.SM3_Final, 32) { } public static byte[] Hash(byte[] data) { return HashWith(new Sm3(), data); } }

    /// <summary>AES, DES/3DES and SM4 in ECB and CBC, no padding. Data must
    /// be a positive multiple of the block (16; 8 for DES); keys 16/24/32
    /// bytes (AES), 8/16/24 (DES), 16 (SM4).</summary>
    public static class Ciphers
    {
        static byte[] Run(string name, int block, int[] keySizes, byte[] key, byte[] iv, byte[] data,
                          Func<byte[], int> call)
        {
            Library.Check();
            HostBridgeException.Require(Array.IndexOf(keySizes, key.Length) >= 0,
                name + " key must be " + string.Join(" or ", keySizes) + " bytes, not " + key.Length);
            HostBridgeException.Require(data.Length > 0 && data.Length % block == 0,
                name + " data must be a positive multiple of " + block + " bytes, not " + data.Length);
            HostBridgeException.Require(iv == null || iv.Length == block, name + " iv must be " + block + " bytes");
            var output = new byte[data.Length];
            HostBridgeException.Check(call(output), name);
            return output;
        }

        static readonly int[] AesKeys = { 16, 24, 32 }, DesKeys = { 8, 16, 24 }, Sm4Keys = { 16 };

        public static byte[] AesEcb(byte[] key, byte[] data, bool encrypt) { return Run("AES", 16, AesKeys, key, null, data, o => Native.AES_ECB(o, data, data.Length, key, key.Length, (byte)(encrypt ? 1 : 0))); }
        public static byte[] AesCbc(byte[] key, byte[] iv, byte[] data, bool encrypt) { return Run("AES", 16, AesKeys, key, iv, data, o => Native.AES_CBC(o, data, data.Length, key, key.Length, iv, (byte)(encrypt ? 1 : 0))); }
        public static byte[] DesEcb(byte[] key, byte[] data, bool encrypt) { return Run("DES", 8, DesKeys, key, null, data, o => Native.DES_ECB(o, data, data.Length, key, key.Length, (byte)(encrypt ? 1 : 0))); }
        public static byte[] DesCbc(byte[] key, byte[] iv, byte[] data, bool encrypt) { return Run("DES", 8, DesKeys, key, iv, data, o => Native.DES_CBC(o, data, data.Length, key, key.Length, iv, (byte)(encrypt ? 1 : 0))); }
        public static byte[] Sm4Ecb(byte[] key, byte[] data, bool encrypt) { return Run("SM4", 16, Sm4Keys, key, null, data, o => Native.SM4_ECB(o, data, data.Length, key, (byte)(encrypt ? 1 : 0))); }
        public static byte[] Sm4Cbc(byte[] key, byte[] iv, byte[] data, bool encrypt) { return Run("SM4", 16, Sm4Keys, key, iv, data, o => Native.SM4_CBC(o, data, data.Length, key, iv, (byte)(encrypt ? 1 : 0))); }
    }

    /// <summary>SM2 with raw keys: private d (32 bytes), public x || y (64),
    /// signature r || s (64). SignMessage signs e = SM3(Z || message), Z the
    /// digest of the signer identity (DefaultId unless both sides agree on
    /// another) and the public key: the signature of `openssl pkeyutl -sign
    /// -rawin -digest sm3 -pkeyopt distid:1234567812345678`. Key and signature
    /// files: see the file formats below (PKCS#8, SubjectPublicKeyInfo, DER).</summary>
    public static partial class Sm2
    {
        /// <summary>The signer identity applications use when they agree on
        /// none (a new copy each time: callers may change theirs).</summary>
        public static byte[] DefaultId { get { return Encoding.ASCII.GetBytes("1234567812345678"); } }

        public static void GenerateKeys(out byte[] publicKey, out byte[] privateKey)
        {
            Library.Check();
            var output = new byte[96];
            HostBridgeException.Check(Native.SM2_GenerateKeys(output), "SM2_GenerateKeys");
            publicKey = new byte[64];
            privateKey = new byte[32];
            Array.Copy(output, 0, publicKey, 0, 64);
            Array.Copy(output, 64, privateKey, 0, 32);
            Array.Clear(output, 64, 32);
        }

        public static byte[] PublicKey(byte[] privateKey)
        {
            Library.Check();
            HostBridgeException.Require(privateKey != null && privateKey.Length == 32, "private key must be 32 bytes");
            var output = new byte[64];
            HostBridgeException.Check(Native.SM2_CalcPublicKey(output, privateKey), "SM2_CalcPublicKey");
            return output;
        }

        /// <summary>e = SM3(Z || message), through SM2_CalcPBOCHash; an empty
        /// message, which that export refuses, through the library's SM3 the
        /// same way. The identity must be shorter than 8192 bytes (its bit
        /// length fills 16 bits).</summary>
        public static byte[] PbocHash(byte[] publicKey, byte[] message, byte[] identity = null)
        {
            Library.Check();
            identity = identity ?? DefaultId;
            HostBridgeException.Require(publicKey != null && publicKey.Length == 64, "public key must be 64 bytes");
            HostBridgeException.Require(message != null, "message must not be null");
            HostBridgeException.Require(identity.Length < 8192, "identity must be shorter than 8192 bytes, not " + identity.Length);
            if (message.Length == 0) return Sm3.Hash(IdentityDigest(publicKey, identity));
            var output = new byte[32];
            HostBridgeException.Check(Native.SM2_CalcPBOCHash(publicKey, message, message.Length, identity, identity.Length, output), "SM2_CalcPBOCHash");
            return output;
        }

        /// <summary>Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA).</summary>
        internal static byte[] IdentityDigest(byte[] publicKey, byte[] identity)
        {
            using (var z = new Sm3())
            {
                int bits = 8 * identity.Length;
                z.Update(new[] { (byte)(bits >> 8), (byte)bits });
                z.Update(identity);
                foreach (var hex in CurveForZ) z.Update(Rsa.FromHex(hex));
                z.Update(publicKey);
                return z.Final();
            }
        }

        // a, b, xG, yG of the recommended curve, and its order n.
        static readonly string[] CurveForZ =
        {
            "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
            "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
            "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
            "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0",
        };
        internal const string OrderHex = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";

        /// <summary>The signature r || s of `message` (any length, empty too)
        /// by `identity` (DefaultId when null). The public key is derived
        /// when null; a given one that is not the private key's is refused
        /// (it would make a signature no one verifies).</summary>
        public static byte[] SignMessage(byte[] message, byte[] privateKey, byte[] publicKey = null, byte[] identity = null)
        {
            var derived = PublicKey(privateKey);
            HostBridgeException.Require(publicKey == null || Same(publicKey, derived), "public key does not belong to the private key");
            return SignDigest(PbocHash(derived, message, identity), privateKey);
        }

        /// <summary>True when `signature` (r || s; SignatureFromDer reads the
        /// DER form) is `identity`'s valid signature of `message`.</summary>
        public static bool VerifyMessage(byte[] message, byte[] signature, byte[] publicKey, byte[] identity = null)
        {
            HostBridgeException.Require(signature != null && signature.Length == 64, "signature must be 64 bytes");
            return VerifyDigest(PbocHash(publicKey, message, identity), signature, publicKey);
        }

        /// <summary>Signs a digest e of 1 to 35 bytes (usually PbocHash's).
        /// To sign a message, use SignMessage.</summary>
        public static byte[] SignDigest(byte[] digest, byte[] privateKey)
        {
            Library.Check();
            HostBridgeException.Require(digest != null && digest.Length >= 1 && digest.Length <= 35, "digest must be 1 to 35 bytes");
            HostBridgeException.Require(privateKey != null && privateKey.Length == 32, "private key must be 32 bytes");
            var output = new byte[64];
            HostBridgeException.Check(Native.SM2_Sign(digest, digest.Length, privateKey, output), "SM2_Sign");
            return output;
        }

        /// <summary>True when `signature` is valid for the digest; false when
        /// not or when the public key is not on the curve.</summary>
        public static bool VerifyDigest(byte[] digest, byte[] signature, byte[] publicKey)
        {
            Library.Check();
            HostBridgeException.Require(digest != null && digest.Length >= 1 && digest.Length <= 35, "digest must be 1 to 35 bytes");
            HostBridgeException.Require(signature != null && signature.Length == 64 && publicKey != null && publicKey.Length == 64,
                "signature and public key must be 64 bytes");
            int rc = Native.SM2_Verify(digest, digest.Length, signature, publicKey);
            if (rc == -1) return false;
            HostBridgeException.Check(rc, "SM2_Verify");
            return true;
        }

        internal static bool Same(byte[] a, byte[] b)
        {
            if (a.Length != b.Length) return false;
            for (int i = 0; i < a.Length; ++i) if (a[i] != b[i]) return false;
            return true;
        }

        /// <summary>layout 0: C1 || C2 || C3; 1: C1 || C3 || C2.</summary>
        public static byte[] Encrypt(byte[] message, byte[] publicKey, int layout = 0)
        {
            Library.Check();
            HostBridgeException.Require(message.Length > 0, "message must not be empty");
            HostBridgeException.Require(publicKey.Length == 64, "public key must be 64 bytes");
            HostBridgeException.Require(layout == 0 || layout == 1, "layout must be 0 or 1");
            var output = new byte[message.Length + 96];
            HostBridgeException.Check(Native.SM2_PublicEncrypt(message, message.Length, publicKey, layout, output), "SM2_PublicEncrypt");
            return output;
        }

        /// <summary>Either layout; the caller's array is not changed.</summary>
        public static byte[] Decrypt(byte[] ciphertext, byte[] privateKey)
        {
            Library.Check();
            HostBridgeException.Require(ciphertext.Length > 96, "ciphertext must be longer than 96 bytes");
            HostBridgeException.Require(privateKey.Length == 32, "private key must be 32 bytes");
            var work = (byte[])ciphertext.Clone();
            var output = new byte[ciphertext.Length - 96];
            HostBridgeException.Check(Native.SM2_PrivateDecrypt(work, work.Length, privateKey, output), "SM2_PrivateDecrypt");
            return output;
        }
    }

    /// <summary>RSA key generation (e = 3) and the raw operations on one
    /// block as long as the modulus.</summary>
    public static partial class Rsa
    {
        public const int KeyBlockSize = 2816;

        /// <summary>The key text {N:"..",E:"03",D:"..",P:"..",Q:"..",DP:"..",DQ:"..",InverseQ:".."}.</summary>
        public static string GenerateKeys(int bits)
        {
            Library.Check();
            var text = new byte[4661];
            HostBridgeException.Check(Native.RSA_GenerateKeys(bits, text), "RSA_GenerateKeys");
            return Encoding.ASCII.GetString(text, 0, Array.IndexOf(text, (byte)0));
        }

        /// <summary>The 2816-byte key block of a key text.</summary>
        public static byte[] KeyBlock(string keyText) { return RsaKey.FromText(keyText).KeyBlock(); }

        public static byte[] Public(byte[] input, int bits, byte[] keyBlock) { return Run(Native.RSA_Public, "RSA_Public", input, bits, keyBlock); }
        public static byte[] Private(byte[] input, int bits, byte[] keyBlock) { return Run(Native.RSA_Private, "RSA_Private", input, bits, keyBlock); }

        static byte[] Run(Func<byte[], byte[], int, byte[], int> fn, string name, byte[] input, int bits, byte[] keyBlock)
        {
            Library.Check();
            HostBridgeException.Require(input.Length == (bits + 7) / 8, "block must be as long as the modulus");
            HostBridgeException.Require(keyBlock.Length == KeyBlockSize, "key block must be 2816 bytes");
            var output = new byte[input.Length];
            HostBridgeException.Check(fn(output, input, bits, keyBlock), name);
            return output;
        }

        internal static byte[] FromHex(string hex)
        {
            var b = new byte[hex.Length / 2];
            for (int i = 0; i < b.Length; ++i) b[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
            return b;
        }
    }

    /// <summary>A powered card, from the constructor (PowerOn) to Dispose
    /// (PowerDown). Texts are decoded from GBK (code page 936) by GbkText:
    /// the runtime's code page where it has one, else the binding's table.</summary>
    public sealed class Card : IDisposable
    {
        CardChannel channel;
        bool open;
        public string Reader { get; private set; }
        public byte[] Atr { get; private set; }
        /// <summary>0 for T=0, 1 for T=1.</summary>
        public int Protocol { get; private set; }

        public Card(string reader)
        {
            Library.Check();
            Reader = reader;
            var text = new byte[2088];
            var name = GbkText.Encode(reader + "\0");
            int rc = Native.PowerOn(ref channel, name, text);
            IDictionary<string, object> json;
            string atr;
            try
            {
                json = Parse(text);
                atr = rc == 0 ? Member(json, "ATR") : null;
                if (rc == 0 && atr == null) throw new HostBridgeException("the power-on text has no ATR", -1);
            }
            catch (Exception)
            {
                Service.Release(channel.Context, channel.Card);
                throw;
            }
            if (rc != 0)
            {
                Service.Release(channel.Context, channel.Card);
                throw Failure(json);
            }
            open = true;
            Atr = Rsa.FromHex(atr);
            // The protocol record's first field is the protocol bit: 1 T=0, 2 T=1.
            Protocol = Marshal.ReadInt32(channel.Protocol) - 1;
        }

        /// <summary>The reader names.</summary>
        public static string[] Readers()
        {
            Library.Check();
            IntPtr context;
            var text = new byte[12320];
            int rc = Native.GetCardListReader(out context, text);
            Service.Release(context, IntPtr.Zero);
            var json = Parse(text);
            if (rc != 0) throw Failure(json);
            object items;
            var names = new List<string>();
            if (json.TryGetValue("items", out items) && items is List<object>)
                foreach (var item in (List<object>)items)
                    if (item is string) names.Add((string)item);
            return names.ToArray();
        }

        public byte[] Transmit(byte[] apdu)
        {
            if (!open) throw new ObjectDisposedException("Card");
            var response = new byte[2198];
            int n = Native.CardTransmit(ref channel, apdu, apdu.Length, response);
            if (n < 0) throw new CardException(Text(response));
            var output = new byte[n];
            Array.Copy(response, output, n);
            return output;
        }

        public void Dispose()
        {
            if (!open) return;
            open = false;
            var text = new byte[159];
            if (Native.PowerDown(ref channel, text) != 0)
            {
                Service.Release(channel.Context, channel.Card);
                throw Failure(Parse(text));
            }
        }

        static string Text(byte[] raw)
        {
            int n = Array.IndexOf(raw, (byte)0);
            return GbkText.Decode(raw, 0, n < 0 ? raw.Length : n);
        }

        static IDictionary<string, object> Parse(byte[] text)
        {
            var json = CardJson.Parse(text) as IDictionary<string, object>;
            if (json == null) throw new HostBridgeException("the card text is no JSON object", -1);
            return json;
        }

        static string Member(IDictionary<string, object> json, string name)
        {
            object value;
            return json.TryGetValue(name, out value) ? value as string : null;
        }

        static CardException Failure(IDictionary<string, object> json)
        {
            return new CardException(Member(json, "Msg") ?? "a card text without a message");
        }

        // What the library leaves to its caller: the reader list's context,
        // the handles of a failed power-on or power-down.
        static class Service
        {
            [DllImport("winscard", EntryPoint = "SCardReleaseContext")] static extern int ReleaseWin(IntPtr context);
            [DllImport("winscard", EntryPoint = "SCardDisconnect")] static extern int DisconnectWin(IntPtr card, int disposition);
            [DllImport("libpcsclite.so.1", EntryPoint = "SCardReleaseContext")] static extern IntPtr ReleaseLite(IntPtr context);
            [DllImport("libpcsclite.so.1", EntryPoint = "SCardDisconnect")] static extern IntPtr DisconnectLite(IntPtr card, IntPtr disposition);

            public static void Release(IntPtr context, IntPtr card)
            {
                try
                {
                    bool windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
                    if (card != IntPtr.Zero) { if (windows) DisconnectWin(card, 0); else DisconnectLite(card, IntPtr.Zero); }
                    if (context != IntPtr.Zero) { if (windows) ReleaseWin(context); else ReleaseLite(context); }
                }
                catch (DllNotFoundException) { }
                catch (EntryPointNotFoundException) { }
            }
        }
    }
}
