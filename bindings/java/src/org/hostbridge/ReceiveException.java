package org.hostbridge;

/**
 * A receive ended with -1: the time-out passed or a read failed. {@link #received()} holds the
 * bytes that had arrived before.
 */
public class ReceiveException extends HostBridgeException {
  private static final long serialVersionUID = 1L;

  private final byte[] received;

  ReceiveException(String message, byte[] received) {
    super(message, FAILED);
    this.received = received.clone();
  }

  public byte[] received() {
    return received.clone();
  }
}
