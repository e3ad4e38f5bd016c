// The portable engine: on the 64-bit target 4 x 64-bit products with the
// reduction by p's shape, on the 32-bit target the column-sum product and
// the same reduction on 32-bit words.
#include "sm2/w256_engine.h"
#include "sm2/w256_kernels.h"

#if defined(__SIZEOF_INT128__)
W256_ENGINE_ENTRIES(, portable, w256k::FieldP64<>, w256k::FieldNRows)
#else
W256_ENGINE_ENTRIES(, portable, w256k::FieldP32<w256_p_product_portable>,
                    w256k::FieldN32<w256_p_product_portable>)
#endif
