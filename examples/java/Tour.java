// A Java host: digests, a cipher, SM2 and RSA through the org.hostbridge
// classes, each result checked against a published value. Compile and run it
// with the hostbridge jar and JNA on the class path:
//   javac -cp hostbridge-VERSION.jar:/usr/share/java/jna.jar Tour.java
//   java -cp hostbridge-VERSION.jar:/usr/share/java/jna.jar:. Tour
// The jar brings the native library for its platform; -Dhostbridge.library=PATH
// names another one. An argument names the folder the library must come from.
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.hostbridge.Cipher;
import org.hostbridge.Digest;
import org.hostbridge.HostBridge;
import org.hostbridge.HostBridgeException;
import org.hostbridge.Rsa;
import org.hostbridge.Sm2;

public final class Tour {
  private static final List<String> failed = new ArrayList<>();

  private static void show(String what, Object value, Object expected) {
    System.out.printf("%-18s %s%n", what, value);
    if (expected != null && !expected.equals(value)) {
      System.out.printf("%-18s expected %s%n", "", expected);
      failed.add(what);
    }
  }

  private static String hex(byte[] b) {
    StringBuilder s = new StringBuilder();
    for (byte x : b) {
      s.append(String.format("%02x", x & 0xFF));
    }
    return s.toString();
  }

  private static byte[] unhex(String s) {
    byte[] out = new byte[s.length() / 2];
    for (int i = 0; i < out.length; i++) {
      out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
    }
    return out;
  }

  public static void main(String[] args) throws java.io.IOException {
    String library = HostBridge.libraryPath();
    String folder = new java.io.File(library).getParentFile().getCanonicalPath();
    show("library", library, null);
    if (args.length > 0) {
      show("library folder", folder, new java.io.File(args[0]).getCanonicalPath());
    }
    byte[] abc = "abc".getBytes(StandardCharsets.US_ASCII);
    try (Digest d = Digest.sha256()) {
      show("SHA-256(abc)", hex(d.update(abc).digest()),
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
    try (Digest d = Digest.sm3()) {
      d.update(abc, 0, 2).update(abc, 2, 1);
      show("SM3(abc)", hex(d.digest()),
          "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
    }

    byte[] key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    byte[] iv = unhex("000102030405060708090a0b0c0d0e0f");
    byte[] ct = Cipher.aesCbcEncrypt(key, iv, unhex("6bc1bee22e409f96e93d7e117393172a"));
    show("AES-128-CBC", hex(ct), "7649abac8119b246cee98e9b12e9197d");
    try {
      Cipher.aesCbcEncrypt(key, iv, "not a block".getBytes(StandardCharsets.US_ASCII));
      show("bad length", "accepted", "refused");
    } catch (HostBridgeException e) {
      show("bad length", e.code() + " " + e.getMessage(), null);
    }

    Sm2.KeyPair pair = Sm2.generateKeys();
    byte[] message = "message digest".getBytes(StandardCharsets.US_ASCII);
    byte[] signature = Sm2.signMessage(message, pair.privateKey(), pair.publicKey());
    show("SM2 verify", Sm2.verifyMessage(message, signature, pair.publicKey()), true);
    show("SM2 signature DER", Sm2.signatureToDer(signature).length <= 72, true);
    String pem = Sm2.privateKeyToPem(pair.privateKey());
    show("SM2 PEM round trip",
        Arrays.equals(Sm2.loadPrivateKeyPem(pem).publicKey(), pair.publicKey()), true);
    byte[] secret = "secret".getBytes(StandardCharsets.US_ASCII);
    show("SM2 round trip", new String(Sm2.decrypt(Sm2.encrypt(secret, pair.publicKey()),
        pair.privateKey()), StandardCharsets.US_ASCII), "secret");

    Rsa.Key rsa = Rsa.generateKeys(1024);
    byte[] block = new byte[rsa.size()];
    block[block.length - 1] = 42;
    byte[] back = Rsa.privateOperation(rsa, Rsa.publicOperation(rsa.publicKey(), block));
    show("RSA round trip", Arrays.equals(back, block), true);
    show("RSA public",
        new BigInteger(1, Rsa.publicOperation(rsa, block)).equals(BigInteger.valueOf(42 * 42 * 42)),
        true);

    System.out.println(failed.isEmpty() ? "all results as expected"
                                        : "FAILED: " + String.join(", ", failed));
    System.exit(failed.isEmpty() ? 0 : 1);
  }
}
