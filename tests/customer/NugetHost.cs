// A customer's C# host, compiled against the NuGet package's assembly alone
// and run under Mono with the package's linux-x64 native beside it, as a
// .NET build lays the runtimes/ assets out. It checks two digests against
// published values, verifies openssl's SM2 signature of WORK/message
// (WORK/openssl.pub.pem, WORK/openssl.sig) and signs the message for openssl
// to verify (WORK/cs.pub.pem, WORK/cs.sig). Exit status 0 when every check
// holds.
//   NugetHost.exe WORK
using System;
using System.IO;
using HostBridge;

static class NugetHost
{
    static int failures;

    static void Check(string what, bool ok)
    {
        Console.WriteLine((ok ? "ok    " : "FAIL  ") + what);
        if (!ok) failures++;
    }

    static string Hex(byte[] data) { return BitConverter.ToString(data).Replace("-", "").ToLowerInvariant(); }

    static int Main(string[] args)
    {
        string work = args[0];
        byte[] abc = System.Text.Encoding.ASCII.GetBytes("abc");
        Check("SHA-256(abc)", Hex(Sha256.Hash(abc)) == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        Check("SM3(abc)", Hex(Sm3.Hash(abc)) == "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");

        byte[] message = File.ReadAllBytes(Path.Combine(work, "message"));
        byte[] theirPublic = Sm2.LoadPublicKeyPem(File.ReadAllText(Path.Combine(work, "openssl.pub.pem")));
        byte[] theirSignature = Sm2.SignatureFromDer(File.ReadAllBytes(Path.Combine(work, "openssl.sig")));
        Check("openssl's SM2 signature of the message verifies", Sm2.VerifyMessage(message, theirSignature, theirPublic));
        byte[] changed = (byte[])message.Clone();
        changed[0] ^= 1;
        Check("and not for another message", !Sm2.VerifyMessage(changed, theirSignature, theirPublic));

        byte[] publicKey, privateKey;
        Sm2.GenerateKeys(out publicKey, out privateKey);
        File.WriteAllText(Path.Combine(work, "cs.pub.pem"), Sm2.PublicKeyToPem(publicKey));
        File.WriteAllBytes(Path.Combine(work, "cs.sig"), Sm2.SignatureToDer(Sm2.SignMessage(message, privateKey)));
        return failures == 0 ? 0 : 1;
    }
}
