// The C# binding under Mono against the native library: declarations
// against the export table, digests, ciphers, SM2 and RSA against known
// values and .NET's own implementations, SM2 message signatures and the key
// files both ways with the openssl command line, the GBK table against
// Mono's code page, the width check on DLL headers, and a card session when
// a card stack is up (HB_READER set). Usage: HostBridgeTests.exe <hostbridge.def>
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Numerics;
using System.Reflection;
using System.Security.Cryptography;
using System.Text;
using HostBridge;

static class HostBridgeTests
{
    static int failures, checks;

    static void Check(bool ok, string what)
    {
        ++checks;
        if (!ok) { ++failures; Console.Error.WriteLine("FAILED: " + what); }
    }

    static void Throws<T>(Action a, string what, Func<T, bool> test = null) where T : Exception
    {
        try { a(); Check(false, what + " (no exception)"); }
        catch (T e) { Check(test == null || test(e), what + " (" + e.Message + ")"); }
    }

    static string Hex(byte[] b) { return BitConverter.ToString(b).Replace("-", ""); }
    static byte[] Bytes(string hex) { return Enumerable.Range(0, hex.Length / 2).Select(i => Convert.ToByte(hex.Substring(2 * i, 2), 16)).ToArray(); }

    static void Declarations(string defPath)
    {
        var table = new HashSet<string>();
        bool exports = false;
        foreach (var raw in File.ReadAllLines(defPath))
        {
            var line = raw.Trim();
            if (line == "EXPORTS") { exports = true; continue; }
            if (!exports || line.Length == 0 || line.StartsWith(";")) continue;
            table.Add(line.Split(' ', '=')[0]);
        }
        var declared = new HashSet<string>(typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
            .Where(m => m.GetCustomAttributes(typeof(System.Runtime.InteropServices.DllImportAttribute), false).Length > 0)
            .Select(m => m.Name));
        Check(table.SetEquals(declared), "Native declares exactly the export table: missing " +
              string.Join(",", table.Except(declared)) + " extra " + string.Join(",", declared.Except(table)));
        foreach (var m in typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static))
        {
            var a = (System.Runtime.InteropServices.DllImportAttribute)m.GetCustomAttributes(typeof(System.Runtime.InteropServices.DllImportAttribute), false).FirstOrDefault();
            if (a == null) continue;
            Check(a.CallingConvention == System.Runtime.InteropServices.CallingConvention.Cdecl && a.Value == "hostbridge", m.Name + " is Cdecl from hostbridge");
            Check(a.EntryPoint == null || a.EntryPoint == m.Name, m.Name + " binds the export of its own name, not " + a.EntryPoint);
            // The loaded library resolves it now, not at the first call.
            try { System.Runtime.InteropServices.Marshal.Prelink(m); Check(true, m.Name); }
            catch (EntryPointNotFoundException) { Check(false, m.Name + " is not exported by the library"); }
        }
        Check(System.Runtime.InteropServices.Marshal.SizeOf(typeof(CardChannel)) == 3 * IntPtr.Size, "CardChannel is three pointer-wide fields");
        // No type of the binding runs code at type initialisation that can
        // fail: every initialiser runs here before anything else was called.
        foreach (var type in typeof(Native).Assembly.GetTypes().Where(t => t.Namespace == "HostBridge"))
        {
            try { System.Runtime.CompilerServices.RuntimeHelpers.RunClassConstructor(type.TypeHandle); Check(true, type.Name); }
            catch (TypeInitializationException e) { Check(false, type.Name + "'s initialiser throws: " + e.InnerException.Message); }
        }
    }

    static void Digests()
    {
        var abc = Encoding.ASCII.GetBytes("abc");
        Check(Hex(Md5.Hash(abc)) == "900150983CD24FB0D6963F7D28E17F72", "MD5 abc");
        Check(Hex(Sha1.Hash(abc)) == "A9993E364706816ABA3E25717850C26C9CD0D89D", "SHA-1 abc");
        Check(Hex(Sha224.Hash(abc)) == "23097D223405D8228642A477BDA255B32AADBCE4BDA0B3F7E36C9DA7", "SHA-224 abc");
        Check(Hex(Sha256.Hash(abc)) == "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", "SHA-256 abc");
        Check(Hex(Sm3.Hash(abc)) == "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0", "SM3 abc");
        var rng = new Random(7);
        for (int n = 0; n < 300; n += 37)
        {
            var data = new byte[n];
            rng.NextBytes(data);
            Check(Hex(Sha384.Hash(data)) == Hex(SHA384.Create().ComputeHash(data)), "SHA-384 of " + n);
            Check(Hex(Sha512.Hash(data)) == Hex(SHA512.Create().ComputeHash(data)), "SHA-512 of " + n);
            using (var d = new Sha256())
            {
                d.Update(data.Take(n / 2).ToArray());
                d.Update(new byte[0]);
                d.Update(data.Skip(n / 2).ToArray());
                var first = d.Final();
                Check(Hex(first) == Hex(SHA256.Create().ComputeHash(data)), "SHA-256 in pieces of " + n);
                Check(Hex(d.Final()) == Hex(first), "a second Final gives the same bytes");
                Throws<ObjectDisposedException>(() => d.Update(abc), "Update after Final");
            }
        }
        // Contexts dropped without Final are released by Dispose or the finalizer.
        for (int i = 0; i < 10000; ++i) { var d = new Sha512(); d.Update(abc); if (i % 2 == 0) d.Dispose(); }
        GC.Collect();
        GC.WaitForPendingFinalizers();
    }

    static void CiphersAgainstKnownValues()
    {
        var key = Bytes("000102030405060708090A0B0C0D0E0F");
        var plain = Bytes("00112233445566778899AABBCCDDEEFF");
        Check(Hex(Ciphers.AesEcb(key, plain, true)) == "69C4E0D86A7B0430D8CDB78070B4C55A", "AES-128 FIPS 197");
        Check(Hex(Ciphers.AesEcb(key, Bytes("69C4E0D86A7B0430D8CDB78070B4C55A"), false)) == Hex(plain), "AES-128 decrypt");
        var sm4Key = Bytes("0123456789ABCDEFFEDCBA9876543210");
        Check(Hex(Ciphers.Sm4Ecb(sm4Key, sm4Key, true)) == "681EDF34D206965E86B3E94F536E4246", "SM4 GB/T 32907 example");

        var rng = new Random(11);
        var data = new byte[96];
        var iv = new byte[16];
        var key24 = new byte[24];
        rng.NextBytes(data); rng.NextBytes(iv); rng.NextBytes(key24);
        using (var aes = Aes.Create())
        {
            aes.Key = key24; aes.IV = iv; aes.Mode = CipherMode.CBC; aes.Padding = PaddingMode.None;
            var expect = aes.CreateEncryptor().TransformFinalBlock(data, 0, data.Length);
            Check(Hex(Ciphers.AesCbc(key24, iv, data, true)) == Hex(expect), "AES-192-CBC against .NET");
            Check(Hex(Ciphers.AesCbc(key24, iv, expect, false)) == Hex(data), "AES-192-CBC decrypt");
        }
        using (var des = TripleDES.Create())
        {
            var iv8 = iv.Take(8).ToArray();
            des.Key = key24; des.IV = iv8; des.Mode = CipherMode.CBC; des.Padding = PaddingMode.None;
            var expect = des.CreateEncryptor().TransformFinalBlock(data, 0, data.Length);
            Check(Hex(Ciphers.DesCbc(key24, iv8, data, true)) == Hex(expect), "3DES-CBC against .NET");
            Check(Hex(Ciphers.DesEcb(key24, Ciphers.DesEcb(key24, data, true), false)) == Hex(data), "3DES-ECB round trip");
        }
        Throws<HostBridgeException>(() => Ciphers.AesEcb(new byte[15], plain, true), "AES key of 15 bytes",
            e => e.Code == -2 && e.Message.Contains("16 or 24 or 32"));
        Throws<HostBridgeException>(() => Ciphers.Sm4Cbc(sm4Key, iv, new byte[17], true), "SM4 data of 17 bytes",
            e => e.Code == -2 && e.Message.Contains("multiple of 16"));
        Throws<HostBridgeException>(() => Ciphers.DesCbc(new byte[8], new byte[16], new byte[8], true), "DES iv of 16 bytes");
    }

    static void Sm2AgainstThePublishedExample()
    {
        var d = Bytes("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
        var pub = Bytes("09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13");
        var e = Sm2.PbocHash(pub, Encoding.ASCII.GetBytes("message digest"));
        var sig = Bytes("F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");
        Check(Hex(Sm2.PublicKey(d)) == Hex(pub), "SM2 public key of the example");
        Check(Hex(e) == "F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640", "SM2 PBOC hash of the example");
        Check(Sm2.VerifyDigest(e, sig, pub), "the example's signature verifies");
        Check(Sm2.VerifyDigest(e, Sm2.SignDigest(e, d), pub), "a new signature verifies");
        Check(Sm2.VerifyMessage(Encoding.ASCII.GetBytes("message digest"), sig, pub), "the example as a message signature");
        sig[5] ^= 1;
        Check(!Sm2.VerifyDigest(e, sig, pub), "a changed signature does not");
        var c = Bytes("04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0" +
                      "21886CA989CA9C7D58087307CA93092D651EFA" + "59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766");
        var keep = Hex(c);
        Check(Encoding.ASCII.GetString(Sm2.Decrypt(c, d)) == "encryption standard", "the example's ciphertext");
        Check(Hex(c) == keep, "Decrypt leaves the caller's array alone");

        byte[] p2, d2;
        Sm2.GenerateKeys(out p2, out d2);
        var msg = Encoding.UTF8.GetBytes("来自 C# 的消息");
        foreach (int layout in new[] { 0, 1 })
            Check(Encoding.UTF8.GetString(Sm2.Decrypt(Sm2.Encrypt(msg, p2, layout), d2)) == "来自 C# 的消息", "SM2 layout " + layout);
        Throws<HostBridgeException>(() => Sm2.Decrypt(Sm2.Encrypt(msg, p2), d), "decrypting with the wrong key", x => x.Code == -1);
        Throws<HostBridgeException>(() => Sm2.SignDigest(new byte[36], d2), "a digest of 36 bytes", x => x.Code == -2);
        Throws<HostBridgeException>(() => Sm2.SignMessage(msg, d2, pub), "a public key of another private key",
            x => x.Code == -2 && x.Message.Contains("does not belong"));
        Throws<HostBridgeException>(() => Sm2.SignMessage(msg, d2, null, new byte[8192]), "an identity of 8192 bytes",
            x => x.Code == -2 && x.Message.Contains("shorter than 8192"));
        // The empty message, hashed beside the export, is what SM3(Z || m) gives for any other.
        foreach (var m in new[] { new byte[] { 1 }, Encoding.ASCII.GetBytes("message digest") })
        {
            var z = Sm2.IdentityDigest(pub, Sm2.DefaultId);
            Check(Hex(Sm3.Hash(z.Concat(m).ToArray())) == Hex(Sm2.PbocHash(pub, m)), "Z of the binding and of the export agree");
        }
        Check(Sm2.VerifyMessage(new byte[0], Sm2.SignMessage(new byte[0], d2), p2), "an empty message signs and verifies");
    }

    static BigInteger Number(byte[] bigEndian) { return new BigInteger(bigEndian.Reverse().Concat(new byte[] { 0 }).ToArray()); }

    static void RsaRoundTrip()
    {
        var text = Rsa.GenerateKeys(1024);
        Check(text.StartsWith("{N:\"") && text.Contains(",E:\"03\","), "RSA key text");
        var block = Rsa.KeyBlock(text);
        var n = Number(block.Skip(384).Take(128).ToArray());
        var input = new byte[128];
        new Random(3).NextBytes(input);
        input[0] = 0;
        var c = Rsa.Public(input, 1024, block);
        Check(Number(c) == BigInteger.ModPow(Number(input), 3, n), "RSA public is m^3 mod n");
        Check(Hex(Rsa.Private(c, 1024, block)) == Hex(input), "RSA private undoes it");
        Throws<HostBridgeException>(() => Rsa.Public(new byte[127], 1024, block), "a block of 127 bytes", x => x.Code == -2);
    }

    static void CardSession(string reader)
    {
        var readers = Card.Readers();
        // The name may hold GBK characters whose second byte is a backslash,
        // escaped in the library's JSON.
        Check(readers.Length == 2 && readers[0] == reader &&
              readers[1] == reader.Substring(0, reader.Length - 2) + "01", "readers: " + string.Join(" | ", readers));
        using (var card = new Card(reader))
        {
            Check(Hex(card.Atr) == "3B021450" && card.Protocol == 0, "ATR and T=0");
            Check(Hex(card.Transmit(Bytes("00A4040000"))) == "9000", "SELECT");
            Check(Hex(card.Transmit(Bytes("00B0000004"))) == "000102039000", "READ BINARY");
            Check(Hex(card.Transmit(Bytes("80CA000000"))) == "DEADBEEF9000", "61xx followed by GET RESPONSE");
            Throws<CardException>(() => card.Transmit(Bytes("80FF0000")), "an answer beyond the room",
                x => x.ServiceCall == "SCardTransmit" && x.ServiceCode == 0x80100008);
        }
        Throws<CardException>(() => new Card(readers[1]), "power on an empty reader",
            x => x.ServiceCall == "SCardConnect" && x.ServiceCode == 0x8010000C &&
                 x.ServiceText.StartsWith("The operation requires a Smart Card") && x.Message.Contains("\u8fd4\u56de"));
        for (int i = 0; i < 40; ++i) Card.Readers();  // every listing's context is released
    }

    // The openssl command line as the peer of the key files and signatures.
    static string work;

    static string Openssl(string args, bool mustSucceed = true)
    {
        var info = new System.Diagnostics.ProcessStartInfo("openssl", args)
        {
            UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true, WorkingDirectory = work,
        };
        using (var p = System.Diagnostics.Process.Start(info))
        {
            var output = p.StandardOutput.ReadToEnd();
            var error = p.StandardError.ReadToEnd();
            p.WaitForExit();
            if (mustSucceed) Check(p.ExitCode == 0, "openssl " + args + ": " + error);
            return p.ExitCode == 0 ? output : null;
        }
    }

    static string In(string name) { return Path.Combine(work, name); }

    static void Sm2WithOpenssl()
    {
        const string sm3Id = "-rawin -digest sm3 -pkeyopt distid:1234567812345678";
        // The binding's key and signature, read and verified by openssl.
        byte[] pub, priv;
        Sm2.GenerateKeys(out pub, out priv);
        File.WriteAllText(In("key.pem"), Sm2.PrivateKeyToPem(priv));
        File.WriteAllText(In("pub.pem"), Sm2.PublicKeyToPem(pub));
        File.WriteAllBytes(In("pub.der"), Sm2.PublicKeyToDer(pub));
        Openssl("pkey -in key.pem -check -noout");
        Check(Openssl("pkey -in key.pem -pubout") == File.ReadAllText(In("pub.pem")), "openssl derives the binding's public key");
        Check(Openssl("pkey -pubin -inform DER -in pub.der -pubout") == File.ReadAllText(In("pub.pem")), "DER and PEM name one key");
        foreach (var message in new[] { "", "hello", new string('x', 5000) })
        {
            File.WriteAllText(In("msg"), message);
            File.WriteAllBytes(In("sig"), Sm2.SignatureToDer(Sm2.SignMessage(Encoding.ASCII.GetBytes(message), priv)));
            var said = Openssl("pkeyutl -verify -pubin -inkey pub.pem " + sm3Id + " -in msg -sigfile sig", false);
            Check(said != null && said.Contains("Signature Verified Successfully"), "openssl verifies the binding's signature of " + message.Length + " bytes");
            File.WriteAllText(In("msg"), message + "!");
            Check(Openssl("pkeyutl -verify -pubin -inkey pub.pem " + sm3Id + " -in msg -sigfile sig", false) == null,
                  "openssl refuses it for another message");
        }

        // openssl's key and signatures, read and verified by the binding.
        Openssl("genpkey -algorithm SM2 -out theirs.pem");
        Openssl("pkey -in theirs.pem -pubout -out theirs_pub.pem");
        Openssl("pkcs8 -topk8 -nocrypt -in theirs.pem -outform DER -out theirs.p8");
        Openssl("pkey -in theirs.pem -outform DER -out theirs.sec1");
        byte[] tpub, tpriv, p8pub, p8priv, s1pub, s1priv;
        Sm2.LoadPrivateKeyPem(File.ReadAllText(In("theirs.pem")), out tpub, out tpriv);
        Sm2.LoadPrivateKeyDer(File.ReadAllBytes(In("theirs.p8")), out p8pub, out p8priv);
        Sm2.LoadPrivateKeyDer(File.ReadAllBytes(In("theirs.sec1")), out s1pub, out s1priv);
        Check(Hex(Sm2.LoadPublicKeyPem(File.ReadAllText(In("theirs_pub.pem")))) == Hex(tpub), "openssl's public key file");
        Check(Hex(p8priv) == Hex(tpriv) && Hex(s1priv) == Hex(tpriv) && Hex(s1pub) == Hex(tpub), "openssl's PKCS#8 and EC DER forms");
        Check(Sm2.PrivateKeyToPem(tpriv) == File.ReadAllText(In("theirs.pem")), "the binding writes openssl's file byte for byte");
        foreach (var message in new[] { "", "a", "hello from openssl" })
        {
            File.WriteAllText(In("msg"), message);
            Openssl("pkeyutl -sign -inkey theirs.pem " + sm3Id + " -in msg -out tsig");
            var der = File.ReadAllBytes(In("tsig"));
            var sig = Sm2.SignatureFromDer(der);
            Check(Hex(Sm2.SignatureToDer(sig)) == Hex(der), "DER signature written back byte for byte");
            Check(Sm2.VerifyMessage(Encoding.ASCII.GetBytes(message), sig, tpub), "the binding verifies openssl's signature of " + message.Length + " bytes");
            Check(!Sm2.VerifyMessage(Encoding.ASCII.GetBytes(message + "?"), sig, tpub), "... and not for another message");
            Check(!Sm2.VerifyMessage(Encoding.ASCII.GetBytes(message), sig, tpub, Encoding.ASCII.GetBytes("another id")), "... nor another identity");
        }

        // Files that are not SM2 keys, or do not hold together.
        Openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out p256.pem");
        byte[] x, y;
        Throws<HostBridgeException>(() => Sm2.LoadPrivateKeyPem(File.ReadAllText(In("p256.pem")), out x, out y), "a P-256 key",
            e => e.Code == -2 && e.Message.Contains("not an SM2 key"));
        var bad = Sm2.PrivateKeyToDer(priv);
        Array.Copy(tpub, 0, bad, bad.Length - 64, 64);
        Throws<HostBridgeException>(() => Sm2.LoadPrivateKeyDer(bad, out x, out y), "a file with another key's public key",
            e => e.Message.Contains("does not belong"));
        Throws<HostBridgeException>(() => Sm2.SignatureFromDer(Bytes("3007020101020101")), "a truncated signature", e => e.Message.Contains("truncated"));
        Throws<HostBridgeException>(() => Sm2.SignatureFromDer(Bytes("300702020001020101")), "a padded integer", e => e.Message.Contains("shortest form"));
        Throws<HostBridgeException>(() => Sm2.SignatureFromDer(Bytes("3006020181020101")), "a negative integer", e => e.Message.Contains("negative"));
        Throws<HostBridgeException>(() => Sm2.SignatureFromDer(Bytes("300602010102010100")), "bytes after the signature", e => e.Message.Contains("after the last"));
        var high = Bytes(new string('F', 128));
        Check(Hex(Sm2.SignatureFromDer(Sm2.SignatureToDer(high))) == Hex(high), "r and s with the top bit set");
    }

    static void RsaWithOpenssl()
    {
        Openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out rsa.pem");
        Openssl("rsa -in rsa.pem -traditional -out rsa1.pem");
        Openssl("pkey -in rsa.pem -pubout -out rsapub.pem");
        Openssl("rsa -in rsa.pem -RSAPublicKey_out -out rsapub1.pem");
        var key = Rsa.LoadPrivateKeyPem(File.ReadAllText(In("rsa.pem")));
        var key1 = Rsa.LoadPrivateKeyPem(File.ReadAllText(In("rsa1.pem")));
        Check(key.Bits == 1024 && Hex(key.E) == "010001" && Hex(key1.InverseQ) == Hex(key.InverseQ), "openssl's RSA key in both forms");
        Check(Rsa.PrivateKeyToPem(key) == File.ReadAllText(In("rsa.pem")), "PKCS#8 written back byte for byte");
        Check(Rsa.PrivateKeyToPem(key, true) == File.ReadAllText(In("rsa1.pem")), "PKCS#1 written back byte for byte");
        Check(Rsa.PublicKeyToPem(key) == File.ReadAllText(In("rsapub.pem")), "SubjectPublicKeyInfo written back");
        Check(Rsa.PublicKeyToPem(Rsa.LoadPublicKeyPem(File.ReadAllText(In("rsapub1.pem"))), true) == File.ReadAllText(In("rsapub1.pem")),
              "PKCS#1 public key read and written back");
        var block = new byte[128];
        new Random(5).NextBytes(block);
        block[0] = 0x12;
        File.WriteAllBytes(In("block"), block);
        Openssl("pkeyutl -decrypt -inkey rsa.pem -pkeyopt rsa_padding_mode:none -in block -out theirs");
        Check(Hex(Rsa.Private(key, block)) == Hex(File.ReadAllBytes(In("theirs"))), "RSA private with openssl's key is openssl's");
        var pubKey = Rsa.LoadPublicKeyPem(File.ReadAllText(In("rsapub.pem")));
        Check(Hex(Rsa.Public(pubKey, File.ReadAllBytes(In("theirs")))) == Hex(block), "and the public key undoes it");

        var mine = RsaKey.FromText(Rsa.GenerateKeys(1024));
        File.WriteAllText(In("mine.pem"), Rsa.PrivateKeyToPem(mine));
        File.WriteAllText(In("mine1.pem"), Rsa.PrivateKeyToPem(mine, true));
        Openssl("pkey -in mine.pem -check -noout");
        Openssl("pkey -in mine1.pem -check -noout");
        File.WriteAllText(In("minepub.pem"), Rsa.PublicKeyToPem(mine));
        Openssl("pkeyutl -encrypt -pubin -inkey minepub.pem -pkeyopt rsa_padding_mode:none -in block -out c");
        Check(Hex(Rsa.Private(mine, File.ReadAllBytes(In("c")))) == Hex(block), "openssl encrypts for the library's generated key");
        Throws<HostBridgeException>(() => Rsa.PrivateKeyToPem(mine.PublicKey()), "a public key as a private file", e => e.Code == -2);
    }

    static void GbkTable(string sourceRoot)
    {
        var cp936 = GbkText.Codec;
        Check(cp936 != null && cp936.CodePage == 936, "Mono has code page 936");
        // Every fixed GBK text of the library decodes by the table as by the code page.
        int texts = 0;
        foreach (var header in new[] { "card_text.h", "apdu.h" })
            foreach (System.Text.RegularExpressions.Match m in System.Text.RegularExpressions.Regex.Matches(
                         File.ReadAllText(Path.Combine(sourceRoot, "src", "channels", header)), "gbk_\\w+\\[\\] = \"((?:\\\\x[0-9A-Fa-f]{2})+)\""))
            {
                var raw = Bytes(m.Groups[1].Value.Replace("\\x", ""));
                ++texts;
                Check(GbkText.DecodeWithTable(raw, 0, raw.Length) == cp936.GetString(raw), "the table decodes " + m.Value);
                Check(Hex(GbkText.EncodeWithTable(cp936.GetString(raw))) == Hex(raw), "and encodes it back");
            }
        Check(texts >= 9, "the library's fixed texts were found (" + texts + ")");
        // Anything else survives the table's round trip unchanged.
        var rng = new Random(9);
        for (int i = 0; i < 200; ++i)
        {
            var raw = new byte[rng.Next(1, 40)];
            rng.NextBytes(raw);
            Check(Hex(GbkText.EncodeWithTable(GbkText.DecodeWithTable(raw, 0, raw.Length))) == Hex(raw), "table round trip " + Hex(raw));
        }
        Throws<HostBridgeException>(() => GbkText.EncodeWithTable("\u8bfb"), "a character outside the table", e => e.Code == -2);
        // Through the code page: GBK text as the code page reads it, a byte
        // that starts no character kept (Mono's own decoder makes it '?' or
        // drops it), every byte string round trips, a character GBK lacks is
        // a bad argument.
        var text = Bytes("D0E9C4E2B6C1BFA8C6F72050434420815C6E");
        Check(GbkText.Decode(text, 0, text.Length) == cp936.GetString(text), "GBK text decodes as the code page has it");
        foreach (var c in new[] { new { Hex = "8120", Text = "\udc81 " }, new { Hex = "815C80", Text = "\u4e57\udc80" },
                                  new { Hex = "41A17F", Text = "A\udca1\u007f" }, new { Hex = "FF", Text = "\udcff" } })
        {
            var raw = Bytes(c.Hex);
            Check(GbkText.Decode(raw, 0, raw.Length) == c.Text, "the code page's decoding keeps the bytes of " + c.Hex);
        }
        for (int i = 0; i < 200; ++i)
        {
            var raw = new byte[rng.Next(1, 40)];
            rng.NextBytes(raw);
            Check(Hex(GbkText.Encode(GbkText.Decode(raw, 0, raw.Length))) == Hex(raw), "code page round trip " + Hex(raw));
        }
        Throws<HostBridgeException>(() => GbkText.Encode("reader \ud83d\ude00"), "a character GBK lacks", e => e.Code == -2);
    }

    static byte[] PeHeader(int machine)
    {
        var head = new byte[128];
        head[0] = (byte)'M'; head[1] = (byte)'Z'; head[60] = 64;
        head[64] = (byte)'P'; head[65] = (byte)'E';
        head[68] = (byte)machine; head[69] = (byte)(machine >> 8);
        return head;
    }

    static void Widths(string library)
    {
        int mine = 8 * IntPtr.Size;
        Directory.CreateDirectory(In("x64"));
        File.WriteAllBytes(In("x86.dll"), PeHeader(0x014C));
        File.WriteAllBytes(In("x64/hostbridge.dll"), PeHeader(0x8664));
        Check(Library.Width(In("x86.dll")) == 32 && Library.Width(In("x64/hostbridge.dll")) == 64, "PE machine fields");
        Check(Library.Width(library) == mine, "the native library is of this process's width");
        Check(Library.Width(In("nothing")) == 0 && Library.Width(In("msg")) == 0, "no file or no library: 0");
        var other = mine == 64 ? In("x86.dll") : In("x64/hostbridge.dll");
        Throws<BadImageFormatException>(() => Library.CheckWidth(other, mine == 64 ? "x86/hostbridge.dll" : "x64/hostbridge.dll"), "a DLL of the other width",
            e => e.Message == (mine == 64 ? "x86/hostbridge.dll is a 32-bit DLL and this process is 64-bit" : "x64/hostbridge.dll is a 64-bit DLL and this process is 32-bit"));
        Library.CheckWidth(mine == 64 ? In("x64/hostbridge.dll") : In("x86.dll"));
        Library.CheckWidth(library);
    }

    static int Main(string[] args)
    {
        Declarations(args[0]);
        var sourceRoot = Path.GetFullPath(Path.Combine(Path.GetDirectoryName(Path.GetFullPath(args[0])), "..", ".."));
        work = Path.Combine(Path.GetTempPath(), "hb-dotnet-" + System.Diagnostics.Process.GetCurrentProcess().Id);
        Directory.CreateDirectory(work);
        try
        {
            Digests();
            CiphersAgainstKnownValues();
            Sm2AgainstThePublishedExample();
            RsaRoundTrip();
            Sm2WithOpenssl();
            RsaWithOpenssl();
            GbkTable(sourceRoot);
            if (args.Length > 1) Widths(args[1]);
            else Console.WriteLine("no library path given: width checks of the real library skipped");
        }
        finally { Directory.Delete(work, true); }
        var reader = Environment.GetEnvironmentVariable("HB_READER");
        if (!string.IsNullOrEmpty(reader)) CardSession(reader);
        else Console.WriteLine("no card stack (HB_READER unset): card session skipped");
        Console.WriteLine(checks + " checks, " + failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
