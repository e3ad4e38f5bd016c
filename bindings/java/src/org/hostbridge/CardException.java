package org.hostbridge;

/**
 * A smart-card export failed (result -1). {@link #ret()} is the text's "Ret" (1 reader list, 2
 * power on, 3 power down; 0 for a transmit, whose text has none), {@link #serviceCall()} the PC/SC
 * call that failed, {@link #serviceCode()} its code (0x8010000C ...) and {@link #serviceText()}
 * its description; {@link #getMessage()} is the whole failure text, decoded from GBK.
 */
public class CardException extends HostBridgeException {
  private static final long serialVersionUID = 1L;

  private final int ret;
  private final String serviceCall;
  private final long serviceCode;
  private final String serviceText;

  CardException(String message, int ret, String serviceCall, long serviceCode, String serviceText) {
    super(message, FAILED);
    this.ret = ret;
    this.serviceCall = serviceCall;
    this.serviceCode = serviceCode;
    this.serviceText = serviceText;
  }

  public int ret() {
    return ret;
  }

  /** The PC/SC call named by the text, or null when the text names none. */
  public String serviceCall() {
    return serviceCall;
  }

  /** The PC/SC result code (unsigned, for example 0x80100009), or -1 when the text has none. */
  public long serviceCode() {
    return serviceCode;
  }

  /** The description of the code, or null for a code the library does not describe. */
  public String serviceText() {
    return serviceText;
  }
}
