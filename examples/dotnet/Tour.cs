// A C# host: digests, a cipher and SM2 through the HostBridge assembly,
// each result checked against a published value.
//     mcs -target:library -out:HostBridge.dll ../../bindings/dotnet/*.cs
//     mcs -r:HostBridge.dll Tour.cs -out:Tour.exe
//     LD_LIBRARY_PATH=<folder of libhostbridge.so> mono Tour.exe
// On Windows put hostbridge.dll (x86 or x64, as the process) beside Tour.exe.
using System;
using System.Text;
using HostBridge;

static class Tour
{
    static int failed;

    static void Show(string what, string value, string expected)
    {
        Console.WriteLine("{0,-18} {1}", what, value);
        if (value != expected) { Console.WriteLine("{0,-18} expected {1}", "", expected); ++failed; }
    }

    static string Hex(byte[] b) { return BitConverter.ToString(b).Replace("-", "").ToLowerInvariant(); }

    static int Main()
    {
        Show("SHA-256(abc)", Hex(Sha256.Hash(Encoding.ASCII.GetBytes("abc"))),
             "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        using (var sm3 = new Sm3())
        {
            sm3.Update(Encoding.ASCII.GetBytes("ab"));
            sm3.Update(Encoding.ASCII.GetBytes("c"));
            Show("SM3(abc)", Hex(sm3.Final()), "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
        }

        // The raw export, as a host without the wrapper calls it.
        byte[] key = { 0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c };
        byte[] iv = new byte[16];
        for (int i = 0; i < 16; ++i) iv[i] = (byte)i;
        byte[] plain = { 0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96, 0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a };
        var cipher = new byte[16];
        int rc = Native.AES_CBC(cipher, plain, 16, key, 16, iv, 1);
        Show("AES-128-CBC", rc + " " + Hex(cipher), "0 7649abac8119b246cee98e9b12e9197d");
        Show("  and back", Hex(Ciphers.AesCbc(key, iv, cipher, false)), Hex(plain));

        byte[] pub, priv;
        Sm2.GenerateKeys(out pub, out priv);
        var message = Encoding.UTF8.GetBytes("message digest");
        var signature = Sm2.SignMessage(message, priv);
        Show("SM2 verify", Sm2.VerifyMessage(message, signature, pub).ToString(), "True");
        // Keys and signatures as other tools read them: PKCS#8 PEM, DER r and s.
        var pem = Sm2.PrivateKeyToPem(priv);
        Show("SM2 PEM", pem.Split('\n')[0], "-----BEGIN PRIVATE KEY-----");
        byte[] pub2, priv2;
        Sm2.LoadPrivateKeyPem(pem, out pub2, out priv2);
        Show("SM2 PEM back", Hex(pub2) + Hex(priv2), Hex(pub) + Hex(priv));
        Show("SM2 DER sig", Hex(Sm2.SignatureFromDer(Sm2.SignatureToDer(signature))), Hex(signature));
        try { Sm2.SignDigest(new byte[40], priv); }
        catch (HostBridgeException x) { Show("bad digest", x.Code + " " + x.Message, "-2 digest must be 1 to 35 bytes"); }

        Console.WriteLine(failed == 0 ? "all results as expected" : "FAILED");
        return failed == 0 ? 0 : 1;
    }
}
