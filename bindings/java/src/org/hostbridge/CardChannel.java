package org.hostbridge;

import com.sun.jna.Pointer;
import com.sun.jna.Structure;
import java.util.Arrays;
import java.util.List;

/**
 * The caller-held card record, from PowerOn to PowerDown: the service's context, the card
 * connection and the address of the service's protocol record. Three pointer-wide fields without
 * padding: 12 bytes in a 32-bit process, 24 in a 64-bit one.
 */
public class CardChannel extends Structure {
  public IntPtr context = new IntPtr();
  public IntPtr card = new IntPtr();
  public Pointer protocol;

  @Override
  protected List<String> getFieldOrder() {
    return Arrays.asList("context", "card", "protocol");
  }
}
