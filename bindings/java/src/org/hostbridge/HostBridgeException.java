package org.hostbridge;

/**
 * A call into the library did not succeed. {@link #code()} is the export's result code: {@link
 * #FAILED} (-1: a system or service call failed, a time-out elapsed, memory ran out, or the data
 * were refused) or {@link #BAD_ARGUMENT} (-2: an argument is invalid; also raised before the call
 * for a length, key size or mode out of range).
 */
public class HostBridgeException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public static final int FAILED = -1;
  public static final int BAD_ARGUMENT = -2;

  private final int code;

  public HostBridgeException(String message, int code) {
    super(message);
    this.code = code;
  }

  /** The result code: -1 or -2. */
  public int code() {
    return code;
  }

  /** True for -2, an invalid argument. */
  public boolean isBadArgument() {
    return code == BAD_ARGUMENT;
  }

  static HostBridgeException badArgument(String message) {
    return new HostBridgeException(message, BAD_ARGUMENT);
  }

  static HostBridgeException failed(String message) {
    return new HostBridgeException(message, FAILED);
  }

  /** Throws the exception of a negative result code; returns {@code rc} otherwise. */
  static int check(int rc, String what) {
    if (rc == BAD_ARGUMENT) {
      throw badArgument(what + ": invalid argument");
    }
    if (rc < 0) {
      throw new HostBridgeException(what + " failed (" + rc + ")", rc);
    }
    return rc;
  }
}
