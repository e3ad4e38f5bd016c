// A host as a customer writes it against the released jar, compiled with only
// the jar and JNA on the class path. scripts/customer-test-java runs it:
//   java Host digests              every digest against MessageDigest (SM3 against its
//                                  published value)
//   java Host sign DIR             signs DIR/message; writes DIR/signature.der and
//                                  DIR/public.pem for openssl
//   java Host verify DIR           verifies openssl's DIR/their.sig of DIR/message under
//                                  the key in DIR/their.pem
//   java Host card READER-PREFIX   lists the readers, powers on the card in the first one
//                                  starting with READER-PREFIX, exchanges a SELECT
//   java Host no-service           with no card service to reach: the listing fails with
//                                  the service's code and text
// Each prints the loaded library's path first and exits 0 only when every check holds.
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import org.hostbridge.Card;
import org.hostbridge.CardException;
import org.hostbridge.Digest;
import org.hostbridge.HostBridge;
import org.hostbridge.Sm2;

public final class Host {
  private static int failures = 0;

  private static void check(String what, boolean ok) {
    System.out.println((ok ? "ok    " : "FAIL  ") + what);
    if (!ok) {
      failures++;
    }
  }

  public static void main(String[] args) throws Exception {
    System.out.println("library " + HostBridge.libraryPath());
    switch (args[0]) {
      case "digests":
        digests();
        break;
      case "sign":
        sign(Paths.get(args[1]));
        break;
      case "verify":
        verify(Paths.get(args[1]));
        break;
      case "card":
        card(args[1]);
        break;
      case "no-service":
        noService();
        break;
      default:
        throw new IllegalArgumentException(args[0]);
    }
    System.exit(failures == 0 ? 0 : 1);
  }

  private static void digests() throws Exception {
    String[][] names = {
      {"md5", "MD5"}, {"sha1", "SHA-1"}, {"sha224", "SHA-224"}, {"sha256", "SHA-256"},
      {"sha384", "SHA-384"}, {"sha512", "SHA-512"}
    };
    Random random = new Random(1);
    for (String[] name : names) {
      boolean all = true;
      for (int n : new int[] {0, 1, 63, 64, 65, 127, 128, 129, 100000}) {
        byte[] data = new byte[n];
        random.nextBytes(data);
        try (Digest d = Digest.of(name[0])) {
          all &= Arrays.equals(MessageDigest.getInstance(name[1]).digest(data),
              d.update(data).digest());
        }
      }
      check(name[0] + " matches MessageDigest " + name[1], all);
    }
    try (Digest d = Digest.sm3()) {
      byte[] abc = "abc".getBytes(StandardCharsets.US_ASCII);
      check("sm3(abc)", hex(d.update(abc).digest())
          .equals("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));
    }
  }

  private static void sign(Path dir) throws Exception {
    Sm2.KeyPair pair = Sm2.generateKeys();
    byte[] message = Files.readAllBytes(dir.resolve("message"));
    byte[] signature = Sm2.signMessage(message, pair.privateKey(), pair.publicKey());
    check("signed here, verified here", Sm2.verifyMessage(message, signature, pair.publicKey()));
    Files.write(dir.resolve("signature.der"), Sm2.signatureToDer(signature));
    Files.write(dir.resolve("public.pem"),
        Sm2.publicKeyToPem(pair.publicKey()).getBytes(StandardCharsets.US_ASCII));
  }

  private static void verify(Path dir) throws Exception {
    byte[] message = Files.readAllBytes(dir.resolve("message"));
    String pem = new String(Files.readAllBytes(dir.resolve("their.pem")), StandardCharsets.US_ASCII);
    Sm2.KeyPair pair = Sm2.loadPrivateKeyPem(pem);
    byte[] signature = Sm2.signatureFromDer(Files.readAllBytes(dir.resolve("their.sig")));
    check("openssl's signature verifies here",
        Sm2.verifyMessage(message, signature, pair.publicKey()));
    byte[] other = message.clone();
    other[0] ^= 1;
    check("and not for another message", !Sm2.verifyMessage(other, signature, pair.publicKey()));
    check("openssl's key written back as openssl wrote it",
        Sm2.privateKeyToPem(pair.privateKey()).equals(pem));
  }

  private static void card(String prefix) {
    List<String> readers = Card.readers();
    System.out.println("readers " + readers);
    String reader = null;
    for (String r : readers) {
      if (r.startsWith(prefix) && reader == null) {
        reader = r;
      }
    }
    check("a reader named " + prefix + "...", reader != null);
    if (reader == null) {
      return;
    }
    try (Card card = new Card(reader)) {
      System.out.println("ATR " + hex(card.atr()));
      check("an ATR", card.atr().length > 0);
      check("SELECT answers 90 00",
          Arrays.equals(card.transmit(new byte[] {0x00, (byte) 0xA4, 0x04, 0x00, 0x00}),
              new byte[] {(byte) 0x90, 0x00}));
    }
  }

  private static void noService() {
    try {
      System.out.println("readers " + Card.readers());
      check("the listing fails", false);
    } catch (CardException e) {
      System.out.println(e.getMessage());
      check("Ret 1, SCardEstablishContext, 0x8010001D",
          e.ret() == 1 && "SCardEstablishContext".equals(e.serviceCall())
              && e.serviceCode() == 0x8010001DL && e.code() == -1);
      check("the text decoded from GBK",
          e.getMessage().startsWith("SCardEstablishContext\u8fd4\u56de0x8010001D\uff1a"));
    }
  }

  private static String hex(byte[] b) {
    StringBuilder s = new StringBuilder();
    for (byte x : b) {
      s.append(String.format("%02x", x & 0xFF));
    }
    return s.toString();
  }
}
