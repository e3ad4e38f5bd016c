package org.hostbridge;

import com.sun.jna.ptr.IntByReference;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * A TCP connection to a dotted IPv4 address (no host names) and port, made within 5 seconds.
 * Every single send or receive waits at most one second.
 *
 * <p>{@link #receive(int, int)} ends when {@code size} bytes arrived or the server closed after
 * sending; a time-out of 0 makes one receive, a negative one waits without limit. When the
 * time-out passes, {@link ReceiveException} carries what arrived.
 */
public final class TcpConnection implements AutoCloseable {
  private final HostBridgeLibrary lib;
  private final String address;
  private final int port;
  private IntPtr socket;
  private final Reclaimer.Entry reclaim;

  public TcpConnection(String address, int port) {
    HostBridgeLibrary l = HostBridge.library();
    this.lib = l;
    byte[] text = (address + "\0").getBytes(StandardCharsets.US_ASCII);
    IntPtr s = lib.Socket_Connect(text, port);
    if (s.longValue() == HostBridgeException.BAD_ARGUMENT) {
      throw HostBridgeException.badArgument("Socket_Connect: port " + port + " outside 1 to 65535");
    }
    if (s.longValue() < 0) {
      throw HostBridgeException.failed("Socket_Connect: cannot connect to " + address + ":" + port);
    }
    this.address = address;
    this.port = port;
    this.socket = s;
    this.reclaim = Reclaimer.register(this, () -> l.Socket_Close(s));
  }

  public String address() {
    return address;
  }

  public int port() {
    return port;
  }

  public boolean isClosed() {
    return socket == null;
  }

  /** Sends all of {@code data}. */
  public void send(byte[] data) {
    IntPtr s = live();
    if (data.length == 0) {
      return;
    }
    HostBridgeException.check(lib.Socket_Send(s, data, data.length), "Socket_Send");
  }

  /** Up to {@code size} bytes, as described above. */
  public byte[] receive(int size, int timeoutMs) {
    if (size < 0) {
      throw HostBridgeException.badArgument("size must not be negative");
    }
    byte[] buffer = new byte[Math.max(size, 1)];
    IntByReference count = new IntByReference(0);
    int rc = lib.Socket_Recv(live(), buffer, size, count, timeoutMs);
    byte[] data = Arrays.copyOf(buffer, count.getValue());
    if (rc != 0) {
      throw new ReceiveException(
          "Socket_Recv: time-out or read failure after " + data.length + " bytes", data);
    }
    return data;
  }

  /** Closes the connection; a second close does nothing. */
  @Override
  public void close() {
    IntPtr s = socket;
    socket = null;
    if (s != null) {
      reclaim.cancel();
      HostBridgeException.check(lib.Socket_Close(s), "Socket_Close");
    }
  }

  private IntPtr live() {
    if (socket == null) {
      throw new IllegalStateException("the connection is closed");
    }
    return socket;
  }
}
