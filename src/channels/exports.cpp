// The serial and TCP exports: thin wrappers over the channel operations.
#include "channels/serial.h"
#include "channels/tcp.h"
#include "frame/result.h"
#include "hostbridge.h"

// What every export returns is the public header's code.
static_assert(hb_ok == HB_OK && hb_failed == HB_FAILED && hb_bad_argument == HB_BAD_ARGUMENT);

extern "C" {

HB_API intptr_t HB_CALL COM_Open(int port, int baud) { return serial_open(port, baud); }

HB_API int HB_CALL COM_Close(intptr_t handle) { return serial_close(handle); }

HB_API int HB_CALL COM_CloseByPort(int port) { return serial_close_by_port(port); }

HB_API int HB_CALL COM_ClearBuf(intptr_t handle) { return serial_clear(handle); }

HB_API int HB_CALL COM_Send(intptr_t handle, const unsigned char *data, unsigned int count) {
  return serial_send(handle, data, count);
}

HB_API int HB_CALL COM_Recv(intptr_t handle, unsigned char *buffer, int size, int *received,
                            int timeout_ms) {
  return serial_recv(handle, buffer, size, received, timeout_ms);
}

HB_API intptr_t HB_CALL Socket_Connect(const char *address, int port) {
  return tcp_connect(address, port);
}

HB_API int HB_CALL Socket_Close(intptr_t socket) { return tcp_close(socket); }

HB_API int HB_CALL Socket_Send(intptr_t socket, const unsigned char *data, int count) {
  return tcp_send(socket, data, count);
}

HB_API int HB_CALL Socket_Recv(intptr_t socket, unsigned char *buffer, int size, int *received,
                               int timeout_ms) {
  return tcp_recv(socket, buffer, size, received, timeout_ms);
}

}  // extern "C"
