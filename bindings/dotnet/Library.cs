// The native library's width. A process loads only a DLL of its own width,
// and Windows reports a DLL of the other one as "Bad EXE format" (error
// 193, a BadImageFormatException): before the first call the layer reads
// the machine field of the hostbridge.dll beside the application and says
// what is wrong instead.
using System;
using System.IO;

namespace HostBridge
{
    public static class Library
    {
        static volatile bool ready;

        /// <summary>32 or 64: the width of the DLL (PE) or shared object (ELF)
        /// at `path`, read from its header; 0 when it is neither or cannot be
        /// read.</summary>
        public static int Width(string path)
        {
            try
            {
                using (var f = File.OpenRead(path))
                {
                    var head = new byte[64];
                    int n = f.Read(head, 0, 64);
                    if (n >= 5 && head[0] == 0x7F && head[1] == (byte)'E' && head[2] == (byte)'L' && head[3] == (byte)'F')
                        return head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
                    if (n < 64 || head[0] != (byte)'M' || head[1] != (byte)'Z') return 0;
                    f.Seek(BitConverter.ToInt32(head, 60), SeekOrigin.Begin);
                    var pe = new byte[6];
                    if (f.Read(pe, 0, 6) != 6 || pe[0] != (byte)'P' || pe[1] != (byte)'E' || pe[2] != 0 || pe[3] != 0) return 0;
                    switch (pe[4] | pe[5] << 8)
                    {
                        case 0x014C: case 0x01C4: return 32;  // i386, ARM Thumb-2
                        case 0x8664: case 0xAA64: return 64;  // x86-64, ARM64
                        default: return 0;
                    }
                }
            }
            catch (IOException) { return 0; }
            catch (UnauthorizedAccessException) { return 0; }
            catch (ArgumentException) { return 0; }
        }

        /// <summary>Throws BadImageFormatException ("x64/hostbridge.dll is a
        /// 64-bit DLL and this process is 32-bit") when the library at `path`
        /// is of the other width than this process; `shown` is the name the
        /// message uses (the path when null).</summary>
        public static void CheckWidth(string path, string shown = null)
        {
            int width = Width(path), mine = 8 * IntPtr.Size;
            if (width != 0 && width != mine)
                throw new BadImageFormatException((shown ?? path) + " is a " + width + "-bit " +
                    (path.EndsWith(".dll", StringComparison.OrdinalIgnoreCase) ? "DLL" : "library") +
                    " and this process is " + mine + "-bit", path);
        }

        /// <summary>On Windows, checks the hostbridge.dll beside the application
        /// (the one the loader takes first) once; elsewhere nothing. The layer
        /// calls it before its first call into the library; a host calling
        /// Native directly may call it at start-up.</summary>
        public static void Check()
        {
            if (ready) return;
            if (Environment.OSVersion.Platform == PlatformID.Win32NT)
            {
                var beside = Path.Combine(AppDomain.CurrentDomain.BaseDirectory ?? ".", "hostbridge.dll");
                if (File.Exists(beside)) CheckWidth(beside, "hostbridge.dll");
            }
            ready = true;
        }
    }
}
