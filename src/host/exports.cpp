// The host-service exports: the window service and the two data objects.
#include "hostbridge.h"

#include "host/objects.h"
#include "platform/platform.h"

extern "C" {

HB_API int HB_CALL Show(intptr_t hwnd) { return platform_show_window(hwnd); }

HB_API int HB_CALL B(unsigned char *buffer, int *size) {
  return object_copy(ObjectId::b, buffer, size);
}

HB_API int HB_CALL C(unsigned char *buffer, int *size) {
  return object_copy(ObjectId::c, buffer, size);
}

}  // extern "C"
