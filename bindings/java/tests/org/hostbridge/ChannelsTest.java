package org.hostbridge;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.sun.jna.Function;
import com.sun.jna.Platform;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** TCP against a server of the test on 127.0.0.1; a serial port on a pty that socat echoes. */
class ChannelsTest {
  @TempDir Path dir;

  @Test
  @SuppressWarnings("try") // the connection is closed twice inside its block on purpose
  void tcpBytesBothWaysAndATimeOutKeepsWhatArrived() throws Exception {
    try (ServerSocket server = new ServerSocket(0, 1, InetAddress.getByName("127.0.0.1"))) {
      server.setSoTimeout(5000);
      try (TcpConnection c = new TcpConnection("127.0.0.1", server.getLocalPort());
          Socket peer = server.accept()) {
        c.send(new byte[] {0, 1, (byte) 0xFE, (byte) 0xFF});
        InputStream in = peer.getInputStream();
        byte[] got = new byte[4];
        for (int at = 0; at < 4; ) {
          at += in.read(got, at, 4 - at);
        }
        assertArrayEquals(new byte[] {0, 1, (byte) 0xFE, (byte) 0xFF}, got);
        OutputStream out = peer.getOutputStream();
        out.write(Peers.random(1, 10));
        out.flush();
        assertArrayEquals(Peers.random(1, 10), c.receive(10, 3000), "a full buffer ends the call");
        out.write(new byte[] {9, 8, 7});
        out.flush();
        ReceiveException e = assertThrows(ReceiveException.class, () -> c.receive(10, 300));
        assertArrayEquals(new byte[] {9, 8, 7}, e.received());
        assertEquals(-1, e.code());
        c.close();
        c.close();
        assertTrue(c.isClosed());
        assertThrows(IllegalStateException.class, () -> c.send(new byte[1]));
      }
    }
  }

  private static void dropPort(int number) {
    SerialPort dropped = new SerialPort(number, 9600);
    assertEquals(number, dropped.port());
  }

  @Test
  void tcpRefusalsAndBadPorts() throws Exception {
    int closedPort;
    try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getByName("127.0.0.1"))) {
      closedPort = s.getLocalPort();
    }
    assertEquals(-1, assertThrows(HostBridgeException.class,
        () -> new TcpConnection("127.0.0.1", closedPort)).code());
    assertEquals(-2, assertThrows(HostBridgeException.class,
        () -> new TcpConnection("127.0.0.1", 0)).code());
    assertEquals(-1, assertThrows(HostBridgeException.class,
        () -> new TcpConnection("not an address", 80)).code());
  }

  @Test
  void serialPortEchoedBySocat() throws Exception {
    if (!Platform.isLinux()) {
      return;
    }
    // The library reads the serial folder's variable at every open, from the C environment.
    Function setenv = Function.getFunction(Platform.C_LIBRARY_NAME, "setenv");
    assertEquals(0, setenv.invokeInt(new Object[] {"HOSTBRIDGE_SERIAL_DIR", dir.toString(), 1}));
    Path link = dir.resolve("COM7");
    Process socat = new ProcessBuilder("socat", "pty,raw,echo=0,link=" + link, "exec:cat")
        .redirectErrorStream(true).start();
    try {
      for (int i = 0; i < 500 && !Files.exists(link); i++) {
        Thread.sleep(10);
      }
      assertTrue(Files.exists(link), "socat made the pty");
      try (SerialPort port = new SerialPort(7, 115200)) {
        assertEquals(-1, assertThrows(HostBridgeException.class, () -> new SerialPort(7, 9600))
            .code(), "an open port is not shared");
        byte[] line = {0, 1, (byte) 0xFE, (byte) 0xFF, 'A', 'T', '\r', '\n'};
        port.send(line);
        byte[] echoed = new byte[0];
        for (int i = 0; i < 20 && echoed.length < line.length; i++) {
          byte[] more = port.receive(64 - echoed.length, 1000);
          byte[] both = java.util.Arrays.copyOf(echoed, echoed.length + more.length);
          System.arraycopy(more, 0, both, echoed.length, more.length);
          echoed = both;
        }
        assertArrayEquals(line, echoed);
        assertEquals(0, port.receive(64, 0).length, "one read, nothing pending");
        ReceiveException e = assertThrows(ReceiveException.class, () -> port.receive(64, 100));
        assertEquals(0, e.received().length);
        port.clear();
      }
      // A port dropped without a close is closed once it is collected: the device opens again.
      dropPort(7);
      SerialPort again = null;
      for (int i = 0; i < 200 && again == null; i++) {
        System.gc();
        Thread.sleep(10);
        try {
          again = new SerialPort(7, 9600);
        } catch (HostBridgeException e) {
          assertEquals(-1, e.code());
        }
      }
      assertTrue(again != null, "the dropped port was released");
      again.close();
      Files.createSymbolicLink(dir.resolve("COM8"), dir.resolve("gone"));
      assertEquals(-1, assertThrows(HostBridgeException.class, () -> new SerialPort(8, 9600))
          .code(), "a link that leads nowhere");
    } finally {
      socat.destroy();
      socat.waitFor(10, TimeUnit.SECONDS);
      setenv.invokeInt(new Object[] {"HOSTBRIDGE_SERIAL_DIR", "", 1});
    }
  }
}
