package org.hostbridge;

import com.sun.jna.Library;
import com.sun.jna.Pointer;
import com.sun.jna.ptr.IntByReference;

/**
 * Every export of the hostbridge library, by its exported name, with the C calling convention.
 * {@code intptr_t} is {@link IntPtr}; {@code int} and {@code unsigned int} are {@code int};
 * {@code unsigned char} flags are {@code byte}; texts and buffers are {@code byte[]} (texts
 * NUL-terminated by the caller, written ones read up to their NUL). An {@code intptr_t *} is a
 * {@link Pointer} to {@link com.sun.jna.Native#POINTER_SIZE} bytes.
 *
 * <p>Most programs use the classes of this package instead; {@link HostBridge#library()} gives
 * this interface for the rest. The caller sizes every output buffer as hostbridge.h says.
 */
public interface HostBridgeLibrary extends Library {
  // serial ports
  IntPtr COM_Open(int port, int baud);

  int COM_Close(IntPtr handle);

  int COM_CloseByPort(int port);

  int COM_ClearBuf(IntPtr handle);

  int COM_Send(IntPtr handle, byte[] data, int count);

  int COM_Recv(IntPtr handle, byte[] buffer, int size, IntByReference received, int timeoutMs);

  // TCP client
  IntPtr Socket_Connect(byte[] address, int port);

  int Socket_Close(IntPtr socket);

  int Socket_Send(IntPtr socket, byte[] data, int count);

  int Socket_Recv(IntPtr socket, byte[] buffer, int size, IntByReference received, int timeoutMs);

  // smart cards
  int GetCardListReader(Pointer context, byte[] result);

  int PowerOn(CardChannel channel, byte[] reader, byte[] result);

  int PowerDown(CardChannel channel, byte[] result);

  int CardTransmit(CardChannel channel, byte[] command, int length, byte[] response);

  // block ciphers: out, in, len, key[, keylen][, iv], encrypt
  int AES_ECB(byte[] out, byte[] in, int len, byte[] key, int keylen, byte encrypt);

  int AES_CBC(byte[] out, byte[] in, int len, byte[] key, int keylen, byte[] iv, byte encrypt);

  int DES_ECB(byte[] out, byte[] in, int len, byte[] key, int keylen, byte encrypt);

  int DES_CBC(byte[] out, byte[] in, int len, byte[] key, int keylen, byte[] iv, byte encrypt);

  int SM4_ECB(byte[] out, byte[] in, int len, byte[] key, byte encrypt);

  int SM4_CBC(byte[] out, byte[] in, int len, byte[] key, byte[] iv, byte encrypt);

  // digests: Init() gives a context handle (0: no memory), Final releases it
  IntPtr MD5_Init();

  int MD5_Update(IntPtr handle, byte[] data, int len);

  int MD5_Final(IntPtr handle, byte[] out);

  IntPtr SHA1_Init();

  int SHA1_Update(IntPtr handle, byte[] data, int len);

  int SHA1_Final(IntPtr handle, byte[] out);

  IntPtr SHA224_Init();

  IntPtr _SHA256_Init();

  int SHA224_Update(IntPtr handle, byte[] data, int len);

  int SHA256_Update(IntPtr handle, byte[] data, int len);

  int SHA224_Final(IntPtr handle, byte[] out);

  int SHA256_Final(IntPtr handle, byte[] out);

  IntPtr SHA384_Init();

  IntPtr SHA512_Init();

  int SHA384_Update(IntPtr handle, byte[] data, int len);

  int SHA512_Update(IntPtr handle, byte[] data, int len);

  int SHA384_Final(IntPtr handle, byte[] out);

  int SHA512_Final(IntPtr handle, byte[] out);

  IntPtr SM3_Init();

  int SM3_Update(IntPtr handle, byte[] data, int len);

  int SM3_Final(IntPtr handle, byte[] out);

  // RSA
  int RSA_Private(byte[] output, byte[] input, int bits, byte[] key);

  int RSA_Public(byte[] output, byte[] input, int bits, byte[] key);

  int RSA_GenerateKeys(int bits, byte[] text);

  // SM2
  int SM2_GenerateKeys(byte[] out);

  int SM2_CalcPublicKey(byte[] out, byte[] priv);

  int SM2_CalcPBOCHash(byte[] pub, byte[] msg, int msgLen, byte[] id, int idLen, byte[] out);

  int SM2_Sign(byte[] e, int eLen, byte[] priv, byte[] out);

  int SM2_Verify(byte[] e, int eLen, byte[] sig, byte[] pub);

  int SM2_PublicEncrypt(byte[] msg, int msgLen, byte[] pub, int mode, byte[] out);

  int SM2_PrivateDecrypt(byte[] cipher, int cipherLen, byte[] priv, byte[] out);

  // host services
  int Show(IntPtr hwnd);

  int B(byte[] buffer, IntByReference size);

  int C(byte[] buffer, IntByReference size);
}
