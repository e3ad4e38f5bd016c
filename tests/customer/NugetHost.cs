// A customer's C# host, compiled against the NuGet package's assembly alone
// and run under Mono with the package's linux-x64 native beside it, as a
// .NET build lays the runtimes/ assets out. Exit status 0 when every digest
// is the published one.
using System;
using HostBridge;

static class NugetHost
{
    static int failures;

    static void Check(string what, byte[] got, string want)
    {
        string hex = BitConverter.ToString(got).Replace("-", "").ToLowerInvariant();
        bool ok = hex == want;
        Console.WriteLine((ok ? "ok    " : "FAIL  ") + what + (ok ? "" : ": " + hex));
        if (!ok) failures++;
    }

    static int Main()
    {
        byte[] abc = System.Text.Encoding.ASCII.GetBytes("abc");
        Check("SHA-256(abc)", Sha256.Hash(abc),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        Check("SM3(abc)", Sm3.Hash(abc),
              "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
        return failures == 0 ? 0 : 1;
    }
}
