/*
 * hostbridge.h: the public C interface of hostbridge.
 *
 * hostbridge is loaded by a host program (hostbridge.dll for 32- and 64-bit
 * Windows, libhostbridge.so on Linux) and called through plain C exports,
 * by name.
 * Every export returns a signed 32-bit int result code, except COM_Open,
 * Socket_Connect and the digest Init exports, which return an intptr_t
 * handle. The result codes:
 *
 *     HB_OK            0   success
 *     HB_FAILED       -1   the operation failed: a system call or service
 *                          failed, a time-out elapsed, working memory ran
 *                          out, or the data were refused
 *     HB_BAD_ARGUMENT -2   an argument is invalid: a required pointer is
 *                          NULL, or a length, key length or mode is out of
 *                          range
 *
 * No export returns any other negative value. Exports whose success value
 * is a handle, a length or a flag say so below.
 *
 * Buffers belong to the caller. Most outputs have no size argument: each
 * export states the room the caller must provide (the HB_..._SIZE,
 * HB_..._LENGTH and HB_..._ROOM macros), and the library writes without
 * testing it. The library never returns memory for the caller to free,
 * except the digest contexts, which the matching Final releases.
 *
 * Integers that carry a handle across the interface are intptr_t: exactly
 * the 32-bit integer of the interface in the 32-bit DLL, 64 bits wide in the
 * 64-bit DLL and on Linux, where window, file, socket and digest handles are
 * pointer-wide. Everything else (results, lengths, flags) is the same in
 * both DLLs.
 *
 * Texts are NUL-terminated 8-bit strings, passed through without code-page
 * conversion.
 *
 * Threads: the library starts no threads and takes no locks. Calls on
 * different buffers, handles and contexts may run at the same time.
 *
 * Every export has a function-pointer type hb_<Name>_fn (the name without a
 * leading underscore: hb_SHA256_Init_fn for _SHA256_Init), for a host that
 * resolves exports by name (GetProcAddress, dlsym) rather than linking.
 *
 * HOSTBRIDGE_NO_PROTOTYPES: defined before this header is included, only
 * the macros, the records and the hb_<Name>_fn types are declared, no
 * function. A Linux host includes the header so beside OpenSSL's, whose
 * MD5_Init, SHA1_Update, SHA512_Final and others carry the same names, and
 * reaches hostbridge through dlopen/dlsym. Linking both libraries directly
 * makes the dynamic linker bind each such name to one of them only.
 *
 * The version of this header, HOSTBRIDGE_VERSION_MAJOR, _MINOR, _PATCH and
 * _STRING, comes from hostbridge_version.h, made by the build and shipped
 * beside this file.
 *
 * Security (docs/security.md has the detail):
 * - Constant time (no branch or memory address depends on a secret): SM2
 *   multiplication by a private key or nonce (signing, key pairs, public
 *   keys, encryption, decryption), the signing arithmetic modulo n, the RSA
 *   private exponentiation over DP and DQ, the C3 check of SM2 decryption,
 *   and AES (and SM4's ECB work and CBC decryption, apart from its key
 *   schedule) where the processor has the AES instructions. Not constant
 *   time: the portable AES code, DES and triple DES, and SM4's table code
 *   (CBC encryption, the key schedule, processors without the AES
 *   instructions), which look up tables indexed by key and data, RSA's CRT
 *   recombination, and
 *   verification and the public operations, which run variable-time
 *   algorithms on public data only (SM2_Verify branches on and indexes
 *   tables by the signature, public key and digest alone; no secret passes
 *   through it).
 * - Wiped: every working buffer, number and key schedule is overwritten
 *   with zeros before it is released, on every path; digest contexts when
 *   their Final releases them. The caller's own buffers are the caller's.
 * - Random bytes come from the system generator alone (BCryptGenRandom,
 *   getrandom); a failure of it makes the operation return -1.
 * - A host must not use the outputs of a call that returned -1 or -2, must
 *   not share a digest context or a channel handle between threads without
 *   a lock of its own, and adds any padding RSA needs itself.
 * - Report a suspected vulnerability privately, through the security
 *   contact given with your release, not in a public issue tracker.
 */
#ifndef HOSTBRIDGE_H
#define HOSTBRIDGE_H

#include <stdint.h>

#include "hostbridge_version.h"

#if defined(_WIN32)
#define HB_CALL __cdecl
#define HB_API
#else
#define HB_CALL
#if defined(HOSTBRIDGE_BUILD)
#define HB_API __attribute__((visibility("default")))
#else
#define HB_API
#endif
#endif

/* Result codes (see above). */
#define HB_OK 0
#define HB_FAILED (-1)
#define HB_BAD_ARGUMENT (-2)

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Serial ports: a raw byte channel, 8 data bits, no parity, one stop bit.
 *
 * Ports are opened by number: 3 is COM3. Numbers below 10 name "COM<n>",
 * higher ones "\\.\COM<n>". On Linux COM<n> is /dev/ttyS<n-1>, the mapping
 * Wine uses by default, so a host sees the same numbers under Wine and
 * natively, unless the serial folder holds an entry named COM<n> (usually
 * a symbolic link to /dev/ttyUSB0, /dev/serial/by-id/..., any tty): then
 * COM<n> is what that entry leads to, and an entry that leads nowhere makes
 * the open fail (it never falls back to ttyS). The serial folder is the one
 * named by the environment variable HOSTBRIDGE_SERIAL_DIR when it is set and
 * not empty (and then only that one); otherwise $XDG_RUNTIME_DIR/hostbridge
 * and then /etc/hostbridge/serial are looked at, in that order. The folder
 * is read at every open; the no-sharing rule below holds for the device,
 * whichever name reached it. On Linux the line is raw (no translation, no
 * echo, no software flow control), hardware flow control keeps the
 * driver's setting, and the rate must be one the system names (50 to
 * 4000000 bits per second).
 *
 * The library keeps one table of 256 entries, for port numbers 0 to 255,
 * holding the handle of the last successful open of each number.
 * COM_Open, COM_Close and COM_CloseByPort share it and must not overlap.
 * Calls on one handle must not overlap.
 *
 * Reads never wait inside the system: every read returns at once with what
 * has arrived, and COM_Recv polls with 1 ms pauses. Writes wait while the
 * device's output is full (the driver's write time-outs apply on Windows).
 * No call changes or adds bytes.
 * ------------------------------------------------------------------------ */

/* Opens port `port` at `baud` bits per second for reading and writing,
 * without sharing: a port open elsewhere (or already open here) is refused.
 * Both queues are emptied and reads set to return at once. Returns the
 * port handle, or -1 (nothing left open, the table unchanged). A port number
 * outside 0 to 255 has no table entry and is refused with -1. */
typedef intptr_t(HB_CALL *hb_COM_Open_fn)(int port, int baud);
/* Closes the handle and empties the table entry holding it: 0, or -1 when
 * the close failed. Only an open serial device is closed: any other value
 * (the -1 of a failed COM_Open, a handle closed already, a file, a pipe, the
 * host's standard input) gives -1 and is left as it was. */
typedef int(HB_CALL *hb_COM_Close_fn)(intptr_t handle);
/* Closes the handle held by the entry of `port`: 0; -1 when `port` is
 * outside 0 to 255, its entry is empty, its handle is no longer an open
 * serial device, or the close failed. */
typedef int(HB_CALL *hb_COM_CloseByPort_fn)(int port);
/* Reads and discards pending input until a read finds nothing: 0, or -1 if
 * a read failed. */
typedef int(HB_CALL *hb_COM_ClearBuf_fn)(intptr_t handle);
/* Writes all `count` bytes of `data`: 0, or -1 when a write failed or wrote
 * nothing. A count of 0 returns 0 without a write. */
typedef int(HB_CALL *hb_COM_Send_fn)(intptr_t handle, const unsigned char *data,
                                     unsigned int count);
/* Reads into `buffer` (room: `size` bytes) and stores the count of bytes
 * received in `*received`, on success and on failure alike.
 *   timeout_ms > 0: the whole call is bounded, measured from entry;
 *   timeout_ms = 0: one read only;
 *   timeout_ms < 0: no limit.
 * Returns 0 when a read after data finds nothing (a pause of about 1 ms ends
 * the reception), when the buffer is full, or after the single read of a
 * time-out of 0; -1 when the time-out passed (the bytes stored so far stay,
 * counted in `*received`) or a read failed. A negative `size`, a NULL
 * `buffer` with a positive `size` or a NULL `received` returns -1 without a
 * read (the count, where there is one, is 0). */
typedef int(HB_CALL *hb_COM_Recv_fn)(intptr_t handle, unsigned char *buffer, int size,
                                     int *received, int timeout_ms);

#ifndef HOSTBRIDGE_NO_PROTOTYPES
HB_API intptr_t HB_CALL COM_Open(int port, int baud);
HB_API int HB_CALL COM_Close(intptr_t handle);
HB_API int HB_CALL COM_CloseByPort(int port);
HB_API int HB_CALL COM_ClearBuf(intptr_t handle);
HB_API int HB_CALL COM_Send(intptr_t handle, const unsigned char *data, unsigned int count);
HB_API int HB_CALL COM_Recv(intptr_t handle, unsigned char *buffer, int size, int *received,
                            int timeout_ms);
#endif

/* ------------------------------------------------------------------------
 * TCP client connections over IPv4: a raw byte channel.
 *
 * Every single send or receive call waits at most one second. Calls on one
 * socket must not overlap; several connections may be open at once.
 * ------------------------------------------------------------------------ */

/* Connects to `address` (dotted IPv4 text; host names are not resolved)
 * and `port`, waiting at most 5 seconds. Text that is not dotted IPv4 reads
 * as the all-ones address, and the connect fails. Returns the connected
 * socket, which holds one start-up of the sockets layer until Socket_Close,
 * or -1 with nothing left open or held. A port outside 1 to 65535 returns -2
 * before anything is opened. */
typedef intptr_t(HB_CALL *hb_Socket_Connect_fn)(const char *address, int port);
/* Closes a socket that Socket_Connect returned and releases its start-up
 * of the sockets layer: 0, or -1 when the release failed. Pass only such
 * sockets: the library keeps no table of them, so it cannot tell a stream
 * socket the host made itself from its own; any open stream socket passed
 * is closed and one start-up released (on Windows a WSACleanup, which may
 * take the host's own start-up). A value that is no socket (a number never
 * handed out, a descriptor such as a pipe), a socket that is not a stream
 * socket, a socket closed already, and a close that fails give -1 and
 * close and release nothing, so a second close cannot take the start-up of
 * another live connection. */
typedef int(HB_CALL *hb_Socket_Close_fn)(intptr_t socket);
/* Sends all `count` bytes of `data`: 0, or -1 when a send failed or sent
 * nothing. A count of 0 returns 0 without a send; a negative count -1. */
typedef int(HB_CALL *hb_Socket_Send_fn)(intptr_t socket, const unsigned char *data, int count);
/* Receives into `buffer` (room: `size` bytes) and stores the count of bytes
 * received in `*received`, on success and on failure alike.
 *   timeout_ms > 0: the whole call is bounded, tested before each receive,
 *                   and each receive may wait one second: the call may end
 *                   up to about a second after the time-out;
 *   timeout_ms = 0: one receive only;
 *   timeout_ms < 0: no limit, but the call ends with -1 when the server
 *                   closes before sending anything or the connection fails
 *                   (anything but a one-second wait running out).
 * Returns 0 when the buffer is full, when the server closes after sending
 * at least one byte, or after the single receive of a time-out of 0; a
 * pause in the data does not end the call. -1 when the time-out passed (the
 * bytes stored so far stay, counted in `*received`); on a connection that
 * is closed or broken the wait for the time-out pauses 1 ms between
 * receives instead of spinning. A negative `size`, a
 * NULL `buffer` with a positive `size` or a NULL `received` returns -1
 * without a receive. */
typedef int(HB_CALL *hb_Socket_Recv_fn)(intptr_t socket, unsigned char *buffer, int size,
                                        int *received, int timeout_ms);

#ifndef HOSTBRIDGE_NO_PROTOTYPES
HB_API intptr_t HB_CALL Socket_Connect(const char *address, int port);
HB_API int HB_CALL Socket_Close(intptr_t socket);
HB_API int HB_CALL Socket_Send(intptr_t socket, const unsigned char *data, int count);
HB_API int HB_CALL Socket_Recv(intptr_t socket, unsigned char *buffer, int size, int *received,
                               int timeout_ms);
#endif

/* ------------------------------------------------------------------------
 * Smart cards through the system's PC/SC service (WinSCard on Windows,
 * pcsclite on Linux).
 *
 * Use a card in this order: PowerOn, any number of CardTransmit, PowerDown.
 *
 * GetCardListReader, PowerOn and PowerDown return 0 or -1 and in both cases
 * write a JSON text into `result`, for example
 *
 *     {
 *     <TAB>"Ret":<TAB>0,
 *     <TAB>"Msg":<TAB>"OK",
 *     <TAB>"ATR":<TAB>"3B021450"
 *     }
 *
 * each line but the last ending in a line feed, no line feed after "}".
 * "Ret" is 0 on success and, on failure, HB_CARD_RET_LIST (1,
 * GetCardListReader), HB_CARD_RET_POWER_ON (2) or HB_CARD_RET_POWER_DOWN
 * (3). "Msg" is "OK" or the failure text of the service call that failed:
 * the call's name (SCardEstablishContext, SCardListReaders, SCardConnect,
 * SCardState, SCardDisconnect, SCardReleaseContext), the Chinese word for
 * "returned", "0x", the code in uppercase hex (at least two digits), a
 * full-width colon and the code's English description (a single space for
 * a code the library does not describe). The Chinese word and the colon are
 * GBK bytes: B7 B5 BB D8 and A3 BA. The third member is "items"
 * (GetCardListReader: the reader names on one line, "[]" when there are
 * none) or "ATR" (PowerOn: hex text). Strings escape \" \\ \b \f \n \r \t and
 * other control characters as \u00xx; all other bytes, GBK text included,
 * pass unchanged.
 *
 * `result` has no size argument: the caller provides the room below, which
 * holds the longest text each export can write (for the reader list: 2048
 * characters of names, all of them control characters printed as \u00xx).
 * The library never writes more. Should a text not be producible (working
 * memory ran out), the export returns -1 and `result` holds an empty string.
 *
 * A NULL `result`: -1, nothing done. A NULL record, context variable or
 * reader name: -1 and the failure text of the call that would have taken
 * it, with the service's code for an invalid parameter (0x80100004).
 * ------------------------------------------------------------------------ */

/* The "Ret" member of a failure text, per export ("Ret" is 0 on success). */
#define HB_CARD_RET_LIST 1
#define HB_CARD_RET_POWER_ON 2
#define HB_CARD_RET_POWER_DOWN 3

/* Room for the texts of GetCardListReader, PowerOn and PowerDown, NUL included. */
#define HB_CARD_LIST_TEXT_ROOM 12320
#define HB_CARD_POWER_ON_TEXT_ROOM 2088
#define HB_CARD_POWER_DOWN_TEXT_ROOM 159
/* Room for the response of CardTransmit: 1024 bytes of response, or a
 * failure text. The longest text names a failed resend of 1024 bytes and
 * takes 2193 bytes with its NUL; the room is the bound 2m + 150 for a
 * resend of m bytes, at m = 1024. */
#define HB_CARD_RESPONSE_ROOM 2198
/* The shortest and the longest command CardTransmit sends. */
#define HB_CARD_COMMAND_MIN 4
#define HB_CARD_COMMAND_MAX 65544

/* The caller-held card record, from PowerOn to PowerDown: the service's
 * context (SCARDCONTEXT) and card connection (SCARDHANDLE), each 0 when
 * none, and the service's protocol record for the protocol agreed with the
 * card (SCARD_PCI_T0 or SCARD_PCI_T1, a const SCARD_IO_REQUEST *). Three
 * pointer-wide fields without padding: 12 bytes (offsets 0, 4, 8) in the
 * 32-bit DLL, 24 bytes (offsets 0, 8, 16) in the 64-bit DLL and on Linux. A
 * host that declares the record itself (C#, Delphi) uses pointer-sized
 * integers (IntPtr, NativeInt) for all three. */
typedef struct CardChannel {
  intptr_t context;
  intptr_t card;
  const void *protocol;
} CardChannel;

/* Lists the readers. Establishes a service context (user scope) into
 * *context, which stays established on every path and belongs to the caller
 * from then on (the library never releases it); lists the readers of all
 * groups, 2048 characters at most (more: "Ret" 1 and code 0x80100008).
 * No reader attached: 0 and "items": []. `result`: HB_CARD_LIST_TEXT_ROOM. */
typedef int(HB_CALL *hb_GetCardListReader_fn)(intptr_t *context, char *result);

/* Establishes a new context into channel->context (the old handles are not
 * looked at), connects to the card in `reader` (shared, T=0 or T=1) into
 * channel->card, sets channel->protocol, and reports the ATR. A failure
 * after the context or connection was made leaves them in the record,
 * unreleased. `result`: HB_CARD_POWER_ON_TEXT_ROOM. */
typedef int(HB_CALL *hb_PowerOn_fn)(CardChannel *channel, const char *reader, char *result);

/* Disconnects the card, powering it down, sets channel->card to 0, then
 * releases the context and sets channel->context to 0; "Msg" "OK" and no
 * third member. A failed disconnect leaves the record unchanged (a second
 * PowerDown fails so, "Ret" 3). `result`: HB_CARD_POWER_DOWN_TEXT_ROOM. */
typedef int(HB_CALL *hb_PowerDown_fn)(CardChannel *channel, char *result);

/* Sends one command APDU (raw bytes: CLA INS P1 P2 [Lc data] [Le]) to the
 * card of a powered-on record, with 1024 bytes of room for the answer, and
 * returns the number of response bytes in `response` (data, then SW1 SW2),
 * or -1 with a NUL-terminated failure text there (plain GBK text, not
 * JSON): "SCardTransmit", the word for "returned", the code and its
 * description as above, preceded by what the card answered and what was
 * sent when a follow-up exchange failed. Under T=0 the Le byte of a command
 * with data and Le is not sent. A bare 61xx is followed by GET RESPONSE
 * (00 C0 00 00 xx); a bare 6Cxx by the command again with Le set to xx
 * (replaced where the command has Le, appended where it has none). Only one
 * follow-up exchange is made; its answer is returned as it is. A 6Cxx
 * answer whose resend would exceed 1024 bytes ends with -1 and a text
 * saying so. The command may share the response buffer. A NULL record or
 * command, or a record whose protocol is not one of the two PowerOn sets:
 * -1 and the SCardTransmit text for 0x80100004. A `length` below
 * HB_CARD_COMMAND_MIN (the 4-byte header; negative included) or above
 * HB_CARD_COMMAND_MAX (65,544: the header, an extended Lc of 3 bytes, 65,535
 * data bytes and an extended Le of 2): -2 and the same text, before any
 * service call, the connection untouched and usable. The record is never
 * changed. `response`: HB_CARD_RESPONSE_ROOM bytes. */
typedef int(HB_CALL *hb_CardTransmit_fn)(CardChannel *channel, const unsigned char *command,
                                         int length, unsigned char *response);

#ifndef HOSTBRIDGE_NO_PROTOTYPES
HB_API int HB_CALL GetCardListReader(intptr_t *context, char *result);
HB_API int HB_CALL PowerOn(CardChannel *channel, const char *reader, char *result);
HB_API int HB_CALL PowerDown(CardChannel *channel, char *result);
HB_API int HB_CALL CardTransmit(CardChannel *channel, const unsigned char *command, int length,
                                unsigned char *response);
#endif

/* ------------------------------------------------------------------------
 * Block ciphers: AES, DES and triple DES, SM4, in ECB and CBC modes.
 *
 * Raw bytes in and out, no padding. `len` must be a positive multiple of
 * the block size (HB_AES_BLOCK_SIZE, HB_DES_BLOCK_SIZE, HB_SM4_BLOCK_SIZE);
 * `out` receives exactly `len` bytes and may be the very buffer `in`
 * (in-place operation); other overlaps are not supported (DES_ECB
 * excepted). `encrypt` is a one-byte flag: nonzero (HB_ENCRYPT) encrypts,
 * zero (HB_DECRYPT) decrypts (a caller passing a wider integer: only its
 * low 8 bits count).
 *
 * CBC: `iv` points to one block, read and never written. Every call starts
 * its chain from `iv`; to continue a message in a later call, pass the last
 * ciphertext block of the previous call as its `iv`.
 *
 * Results: 0 done; -2 a NULL pointer, a bad `len` or an unaccepted key
 * length; -1 no working memory. On -2 and -1 `out` is untouched.
 *
 * Timing (the engine is chosen once per process from the processor):
 * - AES_ECB, AES_CBC where the processor has the AES instructions (AES-NI,
 *   with SSSE3): key expansion (SubWord by AESENCLAST) and every round run
 *   in them, with no table lookup, branch or address that depends on the
 *   key or the data: constant time.
 * - SM4_ECB, SM4_CBC where the processor has GFNI and AVX2, or else AES-NI
 *   and SSSE3: the key schedule, ECB and both directions of CBC compute the
 *   S-box in registers (GFNI's affine maps around the field inversion, or
 *   an affine map by register shuffles, AES's SubBytes and an affine map
 *   back), with no table lookup, branch or address that depends on the key
 *   or the data: constant time.
 * - Not constant time: AES and SM4 on processors without those
 *   instructions (the portable code looks up tables indexed by key and data
 *   bytes), and DES and triple DES on every processor (table rounds).
 * ------------------------------------------------------------------------ */

#define HB_ENCRYPT 1
#define HB_DECRYPT 0

#define HB_AES_BLOCK_SIZE 16
#define HB_DES_BLOCK_SIZE 8
#define HB_SM4_BLOCK_SIZE 16
#define HB_SM4_KEY_SIZE 16

/* AES (FIPS 197) with a key of 16, 24 or 32 bytes. `out`: `len` bytes. */
typedef int(HB_CALL *hb_AES_ECB_fn)(unsigned char *out, const unsigned char *in, int len,
                                    const unsigned char *key, int keylen, unsigned char encrypt);
/* As AES_ECB in CBC mode; `iv`: 16 bytes. */
typedef int(HB_CALL *hb_AES_CBC_fn)(unsigned char *out, const unsigned char *in, int len,
                                    const unsigned char *key, int keylen, const unsigned char *iv,
                                    unsigned char encrypt);

/* DES and triple DES (encrypt-decrypt-encrypt). `keylen` 8: single DES;
 * 16: two-key triple DES (K1 K2, K3 = K1); 24: three-key triple DES (K1 K2
 * K3). The low bit of every key byte (parity) is ignored; wrong parity is
 * accepted. `len` is a positive multiple of 8; `out`: `len` bytes, which may
 * overlap `in` in any way. -1: no memory for the working copy. */
typedef int(HB_CALL *hb_DES_ECB_fn)(unsigned char *out, const unsigned char *in, int len,
                                    const unsigned char *key, int keylen, unsigned char encrypt);
/* As DES_ECB in CBC mode, without working memory (never -1); `iv`: 8 bytes.
 * `out` may be `in` itself. */
typedef int(HB_CALL *hb_DES_CBC_fn)(unsigned char *out, const unsigned char *in, int len,
                                    const unsigned char *key, int keylen, const unsigned char *iv,
                                    unsigned char encrypt);

/* SM4 (GB/T 32907-2016): `key` is always 16 bytes, so there is no key length
 * argument. `len` is a positive multiple of 16; `out`: `len` bytes. Needs no
 * working memory: the result is 0 or -2, never -1. */
typedef int(HB_CALL *hb_SM4_ECB_fn)(unsigned char *out, const unsigned char *in, int len,
                                    const unsigned char *key, unsigned char encrypt);
/* As SM4_ECB in CBC mode; `iv`: 16 bytes. */
typedef int(HB_CALL *hb_SM4_CBC_fn)(unsigned char *out, const unsigned char *in, int len,
                                    const unsigned char *key, const unsigned char *iv,
                                    unsigned char encrypt);

#ifndef HOSTBRIDGE_NO_PROTOTYPES
HB_API int HB_CALL AES_ECB(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, int keylen, unsigned char encrypt);
HB_API int HB_CALL AES_CBC(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, int keylen, const unsigned char *iv,
                           unsigned char encrypt);
HB_API int HB_CALL DES_ECB(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, int keylen, unsigned char encrypt);
HB_API int HB_CALL DES_CBC(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, int keylen, const unsigned char *iv,
                           unsigned char encrypt);
HB_API int HB_CALL SM4_ECB(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, unsigned char encrypt);
HB_API int HB_CALL SM4_CBC(unsigned char *out, const unsigned char *in, int len,
                           const unsigned char *key, const unsigned char *iv,
                           unsigned char encrypt);
#endif

/* ------------------------------------------------------------------------
 * Message digests: MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512, SM3.
 *
 * XXX_Init() allocates a digest context and returns its address as the
 * handle, or 0 when no memory was available. Pass the handle unchanged to
 * the Update and Final exports of the same family; the context is opaque.
 *
 * XXX_Update(handle, data, len) absorbs `len` bytes at `data` (`len` is
 * taken as unsigned: pass the true byte count). Any split of a message into
 * Update calls, calls with `len` 0 included, gives the digest of the whole.
 * Returns 0; -2 for a NULL handle, and -2 for a NULL `data` even with `len`
 * 0, except SHA1_Update, which takes a NULL `data` as nothing to absorb and
 * returns 0. On -2 the context is unchanged.
 *
 * XXX_Final(handle, out) writes the raw digest (not hex) to `out`, then
 * wipes and releases the context: the handle is dead afterwards. It always
 * returns 0: a NULL `out` gets nothing written (the context is still
 * released), a NULL handle does nothing. Exactly the digest length
 * (HB_<family>_DIGEST_LENGTH) is written, no byte more. The padding is
 * built inside the context, so a Final never runs out of memory and always
 * writes its digest when `out` is given.
 *
 * Calls on one handle must not overlap; different handles are independent.
 * ------------------------------------------------------------------------ */

#define HB_MD5_DIGEST_LENGTH 16
#define HB_SHA1_DIGEST_LENGTH 20
#define HB_SHA224_DIGEST_LENGTH 28
#define HB_SHA256_DIGEST_LENGTH 32
#define HB_SHA384_DIGEST_LENGTH 48
#define HB_SHA512_DIGEST_LENGTH 64
#define HB_SM3_DIGEST_LENGTH 32

/* MD5 (RFC 1321). MD5_Final `out`: 16 bytes. */
typedef intptr_t(HB_CALL *hb_MD5_Init_fn)(void);
typedef int(HB_CALL *hb_MD5_Update_fn)(intptr_t handle, const unsigned char *data,
                                       unsigned int len);
typedef int(HB_CALL *hb_MD5_Final_fn)(intptr_t handle, unsigned char *out);

/* SHA-1 (FIPS 180-4). SHA1_Final `out`: 20 bytes. */
typedef intptr_t(HB_CALL *hb_SHA1_Init_fn)(void);
typedef int(HB_CALL *hb_SHA1_Update_fn)(intptr_t handle, const unsigned char *data,
                                        unsigned int len);
typedef int(HB_CALL *hb_SHA1_Final_fn)(intptr_t handle, unsigned char *out);

/* SHA-224 and SHA-256 share one context type. The Update and Final exports
 * each carry two names for one function (one address); the output length
 * is stored in the context at Init, so a SHA224_Init handle gives 28 bytes
 * and an _SHA256_Init handle 32 bytes through either Final name. The
 * SHA-256 Init export is named _SHA256_Init, with a leading underscore;
 * there is no SHA256_Init (its type is still named hb_SHA256_Init_fn). */
typedef intptr_t(HB_CALL *hb_SHA224_Init_fn)(void);
typedef intptr_t(HB_CALL *hb_SHA256_Init_fn)(void);
typedef int(HB_CALL *hb_SHA224_Update_fn)(intptr_t handle, const unsigned char *data,
                                          unsigned int len);
typedef int(HB_CALL *hb_SHA256_Update_fn)(intptr_t handle, const unsigned char *data,
                                          unsigned int len);
/* `out`: 28 bytes for a SHA224_Init handle, 32 for an _SHA256_Init one. */
typedef int(HB_CALL *hb_SHA224_Final_fn)(intptr_t handle, unsigned char *out);
typedef int(HB_CALL *hb_SHA256_Final_fn)(intptr_t handle, unsigned char *out);

/* SHA-384 and SHA-512 share one context type and one Update function under
 * two names; the Final chosen sets the output length: SHA384_Final writes
 * 48 bytes, SHA512_Final 64 bytes. */
typedef intptr_t(HB_CALL *hb_SHA384_Init_fn)(void);
typedef intptr_t(HB_CALL *hb_SHA512_Init_fn)(void);
typedef int(HB_CALL *hb_SHA384_Update_fn)(intptr_t handle, const unsigned char *data,
                                          unsigned int len);
typedef int(HB_CALL *hb_SHA512_Update_fn)(intptr_t handle, const unsigned char *data,
                                          unsigned int len);
typedef int(HB_CALL *hb_SHA384_Final_fn)(intptr_t handle, unsigned char *out);
typedef int(HB_CALL *hb_SHA512_Final_fn)(intptr_t handle, unsigned char *out);

/* SM3 (GB/T 32905-2016). SM3_Final `out`: 32 bytes. */
typedef intptr_t(HB_CALL *hb_SM3_Init_fn)(void);
typedef int(HB_CALL *hb_SM3_Update_fn)(intptr_t handle, const unsigned char *data,
                                       unsigned int len);
typedef int(HB_CALL *hb_SM3_Final_fn)(intptr_t handle, unsigned char *out);

#ifndef HOSTBRIDGE_NO_PROTOTYPES
HB_API intptr_t HB_CALL MD5_Init(void);
HB_API int HB_CALL MD5_Update(intptr_t handle, const unsigned char *data, unsigned int len);
HB_API int HB_CALL MD5_Final(intptr_t handle, unsigned char *out);
HB_API intptr_t HB_CALL SHA1_Init(void);
HB_API int HB_CALL SHA1_Update(intptr_t handle, const unsigned char *data, unsigned int len);
HB_API int HB_CALL SHA1_Final(intptr_t handle, unsigned char *out);
HB_API intptr_t HB_CALL SHA224_Init(void);
HB_API intptr_t HB_CALL _SHA256_Init(void);
HB_API int HB_CALL SHA224_Update(intptr_t handle, const unsigned char *data, unsigned int len);
HB_API int HB_CALL SHA256_Update(intptr_t handle, const unsigned char *data, unsigned int len);
HB_API int HB_CALL SHA224_Final(intptr_t handle, unsigned char *out);
HB_API int HB_CALL SHA256_Final(intptr_t handle, unsigned char *out);
HB_API intptr_t HB_CALL SHA384_Init(void);
HB_API intptr_t HB_CALL SHA512_Init(void);
HB_API int HB_CALL SHA384_Update(intptr_t handle, const unsigned char *data, unsigned int len);
HB_API int HB_CALL SHA512_Update(intptr_t handle, const unsigned char *data, unsigned int len);
HB_API int HB_CALL SHA384_Final(intptr_t handle, unsigned char *out);
HB_API int HB_CALL SHA512_Final(intptr_t handle, unsigned char *out);
HB_API intptr_t HB_CALL SM3_Init(void);
HB_API int HB_CALL SM3_Update(intptr_t handle, const unsigned char *data, unsigned int len);
HB_API int HB_CALL SM3_Final(intptr_t handle, unsigned char *out);
#endif

/* ------------------------------------------------------------------------
 * RSA: the raw function on one block, and key generation with e = 3.
 *
 * No padding, no hashing, no blinding: `input` is a block exactly as long
 * as the modulus, numerically below N, and `output` receives a block of the
 * same length. With `bits` the modulus length in bits, that length is
 *     L = ceil(bits / 8) bytes, and prime-sized values take H = ceil(L / 2)
 * (HB_RSA_BLOCK_BYTES and HB_RSA_PRIME_BYTES). For bits a multiple of 16
 * these are bits / 8 and bits / 16; rounding up lets moduli of any length,
 * such as 1976 or 1025 bits, fit their fields.
 *
 * The key block (HB_RSA_KEY_BLOCK_SIZE, 2816 bytes). Every value is an
 * unsigned big-endian integer right-aligned at the end of its slot: a value
 * of n bytes occupies the last n bytes of the slot, and the bytes in front
 * of it are not read.
 *
 *     offset  size  slot
 *          0   512  N         the modulus, its last L bytes
 *        512   512  E         only byte 512 is read: 3 selects e = 3, any
 *                             other value e = 65537
 *       1024   512  D         not needed: a block with an all-zero D works
 *       1536   256  P         the first prime, its last H bytes
 *       1792   256  Q         the second prime
 *       2048   256  DP        D mod (P - 1)
 *       2304   256  DQ        D mod (Q - 1)
 *       2560   256  InverseQ  Q^-1 mod P
 *
 * A 1024-bit modulus thus sits in bytes 384 to 511, its P in 1728 to 1791.
 * The key text of RSA_GenerateKeys names the same values; hex-decoding each
 * into the end of its slot, and E's "03" into byte 512, gives the block.
 * ------------------------------------------------------------------------ */

#define HB_RSA_KEY_BLOCK_SIZE 2816
/* Offset and size of each slot of the key block. */
#define HB_RSA_KEY_N_OFFSET 0
#define HB_RSA_KEY_N_SIZE 512
#define HB_RSA_KEY_E_OFFSET 512
#define HB_RSA_KEY_E_SIZE 512
#define HB_RSA_KEY_D_OFFSET 1024
#define HB_RSA_KEY_D_SIZE 512
#define HB_RSA_KEY_P_OFFSET 1536
#define HB_RSA_KEY_P_SIZE 256
#define HB_RSA_KEY_Q_OFFSET 1792
#define HB_RSA_KEY_Q_SIZE 256
#define HB_RSA_KEY_DP_OFFSET 2048
#define HB_RSA_KEY_DP_SIZE 256
#define HB_RSA_KEY_DQ_OFFSET 2304
#define HB_RSA_KEY_DQ_SIZE 256
#define HB_RSA_KEY_INVERSE_Q_OFFSET 2560
#define HB_RSA_KEY_INVERSE_Q_SIZE 256
/* The value of byte HB_RSA_KEY_E_OFFSET that selects e = 3. */
#define HB_RSA_E3_SELECTOR 3

/* The longest modulus, in bits, and the shortest RSA_GenerateKeys makes. */
#define HB_RSA_MAX_BITS 4096
#define HB_RSA_KEYGEN_MIN_BITS 512
/* L and H above, for a modulus of `bits` bits (at most HB_RSA_MAX_BITS). */
#define HB_RSA_BLOCK_BYTES(bits) (((bits) + 7) / 8)
#define HB_RSA_PRIME_BYTES(bits) ((HB_RSA_BLOCK_BYTES(bits) + 1) / 2)
/* The largest block: L for HB_RSA_MAX_BITS. */
#define HB_RSA_BLOCK_MAX 512
/* Room for the key text of RSA_GenerateKeys, NUL included: 53 + 4 L + 10 H
 * bytes; HB_RSA_KEY_TEXT_MAX for HB_RSA_MAX_BITS suffices for every key. */
#define HB_RSA_KEY_TEXT_SIZE(bits) \
  (53 + 4 * HB_RSA_BLOCK_BYTES(bits) + 10 * HB_RSA_PRIME_BYTES(bits))
#define HB_RSA_KEY_TEXT_MAX 4661

/* output = input^e mod N. `output`, `input`: L bytes each; they may be one
 * buffer (the input is read whole before the output is written). Only the
 * first 513 bytes of `key` are read.
 * 0 done; -2 a NULL pointer; -1 input not below N (so also a modulus placed
 * at the start of its slot, or bits = 0), N even, bits negative or above
 * 4096, or no working memory. On -1 and -2 `output` is not written. */
typedef int(HB_CALL *hb_RSA_Public_fn)(unsigned char *output, const unsigned char *input, int bits,
                                       const unsigned char *key);
/* output = input^d mod N through P, Q, DP, DQ and InverseQ (the CRT form);
 * N serves the range check only. The same buffers and results as
 * RSA_Public (-1 also for P or Q even or zero); the whole block is read.
 * The exponentiations run over DP and DQ as H-byte values whatever their
 * leading zeros, with a fixed window: their time follows the lengths of P
 * and Q, not DP's and DQ's values or lengths. The recombination after them
 * (a subtraction, products and a remainder) is not constant time. */
typedef int(HB_CALL *hb_RSA_Private_fn)(unsigned char *output, const unsigned char *input, int bits,
                                        const unsigned char *key);
/* A new key with e = 3 and an N of exactly `bits` bits (even, 512 to 4096),
 * P > Q, written to `text` as one NUL-terminated line of uppercase hex
 * fields, each at its full length with leading zeros:
 *     {N:"<L bytes>",E:"03",D:"<L bytes>",P:"<H bytes>",Q:"<H bytes>",
 *      DP:"<H bytes>",DQ:"<H bytes>",InverseQ:"<H bytes>"}
 * (without the line break; the keys are not quoted, so this is not JSON).
 * `text` must hold HB_RSA_KEY_TEXT_SIZE(bits) = 53 + 4 L + 10 H bytes:
 * 52 + 9 x bits / 8 characters and the NUL for bits a multiple of 16 (1205
 * bytes for 1024 bits, 2357 for 2048); HB_RSA_KEY_TEXT_MAX always suffices.
 * Generation takes a random time: a fraction of a second at 1024 bits,
 * seconds at 2048, longer at 4096.
 * 0 done; -1 bits odd or outside 512 to 4096, `text` NULL, the random
 * source failed, a prime search ran past its range, or no working memory.
 * On -1 `text` is not written. */
typedef int(HB_CALL *hb_RSA_GenerateKeys_fn)(int bits, char *text);

#ifndef HOSTBRIDGE_NO_PROTOTYPES
HB_API int HB_CALL RSA_Private(unsigned char *output, const unsigned char *input, int bits,
                               const unsigned char *key);
HB_API int HB_CALL RSA_Public(unsigned char *output, const unsigned char *input, int bits,
                              const unsigned char *key);
HB_API int HB_CALL RSA_GenerateKeys(int bits, char *text);
#endif

/* ------------------------------------------------------------------------
 * SM2 on the recommended 256-bit curve (GB/T 32918): keys, the signer-
 * identity digest, signatures and public-key encryption.
 *
 * Raw bytes throughout, every 32-byte field big-endian and zero-padded on
 * the left: a private key is d (32 bytes); a public key is x || y (64 bytes,
 * no leading format byte); a signature is r || s (64 bytes). Each call
 * builds and releases its own arithmetic state: calls on different threads
 * do not meet.
 *
 * Results: 0 success, -1 failure (also when working memory or the system's
 * random generator fails: nothing usable was produced), -2 bad arguments.
 * ------------------------------------------------------------------------ */

#define HB_SM2_PRIVATE_KEY_SIZE 32
#define HB_SM2_PUBLIC_KEY_SIZE 64
/* SM2_GenerateKeys: the public key, then the private key. */
#define HB_SM2_KEY_PAIR_SIZE 96
#define HB_SM2_SIGNATURE_SIZE 64
/* The digest SM2_CalcPBOCHash writes, and the longest e SM2_Sign takes. */
#define HB_SM2_DIGEST_SIZE 32
#define HB_SM2_E_MAX 35
/* Ciphertext layouts (the `mode` of SM2_PublicEncrypt), their parts C1 and
 * C3, and the bytes a ciphertext adds to its message (C1 + C3). */
#define HB_SM2_MODE_C1C2C3 0
#define HB_SM2_MODE_C1C3C2 1
#define HB_SM2_C1_SIZE 64
#define HB_SM2_C3_SIZE 32
#define HB_SM2_CIPHER_OVERHEAD 96
#define HB_SM2_CIPHERTEXT_SIZE(msg_len) ((msg_len) + HB_SM2_CIPHER_OVERHEAD)

/* A new key pair. `out`: 96 bytes, public key (64) then private key (32);
 * d is drawn in [1, n - 2]. */
typedef int(HB_CALL *hb_SM2_GenerateKeys_fn)(unsigned char *out);
/* The public key of the 32-byte private key `priv` (a d of n or more gives
 * the key of d mod n). `out`: 64 bytes. A d that is 0 modulo n has no public
 * key (the point at infinity): -2, nothing written. */
typedef int(HB_CALL *hb_SM2_CalcPublicKey_fn)(unsigned char *out, const unsigned char *priv);
/* The 32-byte digest e = SM3(Z || msg) that SM2_Sign signs, where
 * Z = SM3(ENTL || id || a || b || xG || yG || pub) and ENTL is the identity
 * length in bits (modulo 65536) in two bytes. `pub`: 64 bytes, hashed as
 * given (not validated). msg_len >= 1; id may be NULL when id_len is 0.
 * Messages and identities of any length are hashed as a stream, without a
 * working buffer, so no length runs out of memory. `out`: 32 bytes. */
typedef int(HB_CALL *hb_SM2_CalcPBOCHash_fn)(const unsigned char *pub, const unsigned char *msg,
                                             int msg_len, const unsigned char *id, int id_len,
                                             unsigned char *out);
/* Signs the digest e (1 to 35 bytes, a big-endian integer) with the 32-byte
 * `priv`. `out`: 64 bytes, r || s. A private key of 0 or n - 1 (modulo n)
 * cannot sign (with d = 0 the signature would reveal its nonce; 1 + d = 0
 * has no inverse): -2, nothing written. */
typedef int(HB_CALL *hb_SM2_Sign_fn)(const unsigned char *e, int e_len, const unsigned char *priv,
                                     unsigned char *out);
/* 0 when `sig` (64 bytes) is a valid signature of e (1 to 35 bytes) under
 * `pub` (64 bytes); -1 when it is not or pub is not on the curve (a
 * coordinate of p or more is not on it). A signature whose check point
 * s G + t pub is the point at infinity is invalid: -1. */
typedef int(HB_CALL *hb_SM2_Verify_fn)(const unsigned char *e, int e_len, const unsigned char *sig,
                                       const unsigned char *pub);
/* Encrypts msg (msg_len >= 1, at most INT_MAX - 96) for `pub`. mode 0 writes
 * C1 || C2 || C3, mode 1 writes C1 || C3 || C2, where C1 = x1 || y1 (64
 * bytes), C2 the msg_len masked bytes and C3 = SM3(x2 || msg || y2) (32).
 * `out`: msg_len + 96 bytes (HB_SM2_CIPHERTEXT_SIZE). Returns msg_len + 96.
 * -1 when `pub` is not on the curve, a coordinate of p or more included
 * (out then holds C1 only). */
typedef int(HB_CALL *hb_SM2_PublicEncrypt_fn)(const unsigned char *msg, int msg_len,
                                              const unsigned char *pub, int mode,
                                              unsigned char *out);
/* Decrypts a ciphertext of cipher_len >= 96 bytes in either layout with the
 * 32-byte `priv`. `out`: cipher_len - 96 bytes. Returns 0 for a
 * C1 || C2 || C3 ciphertext and cipher_len - 96 for a C1 || C3 || C2 one.
 * The `cipher` buffer is also written: whenever the first layout does not
 * check, it is rearranged in place from C1 || C3 || C2 to C1 || C2 || C3
 * before the second try, whatever the outcome; callers may rely on that
 * order, and it stays. The plaintext is checked against C3 (compared in
 * constant time) before any byte of it reaches `out`: on -1 (both layouts
 * fail: C1 off the curve or with a coordinate of p or more, an empty
 * message, an all-zero key stream, a C3 mismatch, a private key of 0 modulo
 * n, for which d * C1 is the point at infinity) `out` is not written at
 * all. `out` may overlap `cipher` (for instance `out` = `cipher` + 64): the
 * plaintext is moved there after the whole ciphertext was read. */
typedef int(HB_CALL *hb_SM2_PrivateDecrypt_fn)(unsigned char *cipher, int cipher_len,
                                               const unsigned char *priv, unsigned char *out);

#ifndef HOSTBRIDGE_NO_PROTOTYPES
HB_API int HB_CALL SM2_GenerateKeys(unsigned char *out);
HB_API int HB_CALL SM2_CalcPublicKey(unsigned char *out, const unsigned char *priv);
HB_API int HB_CALL SM2_CalcPBOCHash(const unsigned char *pub, const unsigned char *msg, int msg_len,
                                    const unsigned char *id, int id_len, unsigned char *out);
HB_API int HB_CALL SM2_Sign(const unsigned char *e, int e_len, const unsigned char *priv,
                            unsigned char *out);
HB_API int HB_CALL SM2_Verify(const unsigned char *e, int e_len, const unsigned char *sig,
                              const unsigned char *pub);
HB_API int HB_CALL SM2_PublicEncrypt(const unsigned char *msg, int msg_len,
                                     const unsigned char *pub, int mode, unsigned char *out);
HB_API int HB_CALL SM2_PrivateDecrypt(unsigned char *cipher, int cipher_len,
                                      const unsigned char *priv, unsigned char *out);
#endif

/* ------------------------------------------------------------------------
 * Host services: the window to the foreground, and the two data objects
 * the library carries.
 * ------------------------------------------------------------------------ */

/* Brings the host's window `hwnd` (an HWND) to the front with the keyboard
 * focus, even while another program's window is in the foreground: the
 * calling thread's input is attached to the foreground window's thread for
 * the request, the window is shown in its normal state (a minimised window
 * is restored), raised to the top of the non-topmost windows and made the
 * foreground window, then the input is detached again.
 * Result: nonzero when that final detach succeeded, 0 when it failed. The
 * other steps' results are not looked at, so the result says nothing about
 * the window: with the calling thread's own window already in front there
 * is nothing to detach and the result is 0 although the window was shown.
 * On Linux there is no window service: nothing happens and the result is 0. */
typedef int(HB_CALL *hb_Show_fn)(intptr_t hwnd);

/* The sizes of the data objects B and C. */
#define HB_OBJECT_B_SIZE 8376
#define HB_OBJECT_C_SIZE 193536

/* The two data objects the library carries, B of 8,376 bytes and C of
 * 193,536 bytes, deciphered anew at every call. `size` receives the
 * object's size first, so a call with a NULL `buffer` tells the size (and
 * returns -2); `buffer` needs room for the whole object (HB_OBJECT_B_SIZE,
 * HB_OBJECT_C_SIZE) and is written only once the whole object is
 * deciphered, never beyond its size.
 * Results: 0 done; -2 `size` or `buffer` is NULL; -1 no working memory.
 * Content: 8-byte line n (from 0) is the object's letter, n in six decimal
 * digits and a line feed: "B000000\n", "B000001\n", ... up to "B001046\n";
 * "C000000\n" ... "C024191\n". */
typedef int(HB_CALL *hb_B_fn)(unsigned char *buffer, int *size);
typedef int(HB_CALL *hb_C_fn)(unsigned char *buffer, int *size);

#ifndef HOSTBRIDGE_NO_PROTOTYPES
HB_API int HB_CALL Show(intptr_t hwnd);
HB_API int HB_CALL B(unsigned char *buffer, int *size);
HB_API int HB_CALL C(unsigned char *buffer, int *size);
#endif

#ifdef __cplusplus
}
#endif

#endif /* HOSTBRIDGE_H */
