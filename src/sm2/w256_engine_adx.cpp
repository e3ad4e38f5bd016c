// The ADX engine of the 64-bit target: the 4 x 64-bit products through MULX,
// ADCX and ADOX, and the algorithms of w256_kernels.h over them.
#if defined(__x86_64__)
#include "sm2/w256_engine.h"
#include "sm2/w256_kernels.h"

W256_ENGINE_ENTRIES(, adx, w256k::FieldP64Adx, w256k::FieldNAdx)
#endif
