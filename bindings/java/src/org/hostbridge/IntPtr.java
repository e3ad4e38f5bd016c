package org.hostbridge;

import com.sun.jna.IntegerType;
import com.sun.jna.Native;

/**
 * The C {@code intptr_t} of the interface: 32 bits in a 32-bit process, 64 bits in a 64-bit one,
 * so one declaration is right for both Windows DLLs and for Linux. Handles of digest contexts,
 * serial ports, sockets and windows travel in it.
 */
public final class IntPtr extends IntegerType {
  private static final long serialVersionUID = 1L;

  /** The value 0 (JNA creates return values through this constructor). */
  public IntPtr() {
    this(0);
  }

  public IntPtr(long value) {
    super(Native.POINTER_SIZE, value, false);
  }
}
