package org.hostbridge;

import com.sun.jna.ptr.IntByReference;
import java.util.Arrays;

/**
 * A serial port opened by number (3 is COM3) at a rate in bits per second, 8-N-1, without sharing.
 * On Linux COM<i>n</i> is a link named COM<i>n</i> in the serial folder ($HOSTBRIDGE_SERIAL_DIR,
 * else $XDG_RUNTIME_DIR/hostbridge, then /etc/hostbridge/serial) when there is one, else
 * /dev/ttyS<i>n-1</i>.
 *
 * <p>{@link #receive(int, int)} ends at the first pause after data (about 1 ms) or when the
 * buffer is full; a time-out of 0 makes one read, a negative one waits without limit. When the
 * time-out passes, {@link ReceiveException} carries what arrived.
 */
public final class SerialPort implements AutoCloseable {
  private final HostBridgeLibrary lib;
  private final int port;
  private IntPtr handle;
  private final Reclaimer.Entry reclaim;

  public SerialPort(int port, int baud) {
    HostBridgeLibrary l = HostBridge.library();
    this.lib = l;
    Reclaimer.reclaim(); // a dropped port may hold this very device
    IntPtr h = lib.COM_Open(port, baud);
    if (h.longValue() < 0) {
      throw new HostBridgeException(
          "COM_Open: cannot open COM" + port + " at " + baud + " baud (" + h.longValue() + ")",
          (int) h.longValue());
    }
    this.port = port;
    this.handle = h;
    this.reclaim = Reclaimer.register(this, () -> l.COM_Close(h));
  }

  /** The port number. */
  public int port() {
    return port;
  }

  public boolean isClosed() {
    return handle == null;
  }

  /** Writes all of {@code data}. */
  public void send(byte[] data) {
    IntPtr h = live();
    if (data.length == 0) {
      return;
    }
    HostBridgeException.check(lib.COM_Send(h, data, data.length), "COM_Send");
  }

  /** Up to {@code size} bytes, as described above. */
  public byte[] receive(int size, int timeoutMs) {
    if (size < 0) {
      throw HostBridgeException.badArgument("size must not be negative");
    }
    byte[] buffer = new byte[Math.max(size, 1)];
    IntByReference count = new IntByReference(0);
    int rc = lib.COM_Recv(live(), buffer, size, count, timeoutMs);
    byte[] data = Arrays.copyOf(buffer, count.getValue());
    if (rc != 0) {
      throw new ReceiveException(
          "COM_Recv: time-out or read failure after " + data.length + " bytes", data);
    }
    return data;
  }

  /** Discards pending input. */
  public void clear() {
    HostBridgeException.check(lib.COM_ClearBuf(live()), "COM_ClearBuf");
  }

  /** Closes the port; a second close does nothing. */
  @Override
  public void close() {
    IntPtr h = handle;
    handle = null;
    if (h != null) {
      reclaim.cancel();
      HostBridgeException.check(lib.COM_Close(h), "COM_Close");
    }
  }

  private IntPtr live() {
    if (handle == null) {
      throw new IllegalStateException("the port is closed");
    }
    return handle;
  }
}
