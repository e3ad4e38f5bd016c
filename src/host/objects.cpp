#include "host/objects.h"

#include <cstring>

#include "cipher/des.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "host/object_store.h"

int object_copy(ObjectId id, std::uint8_t *buffer, int *size) {
  if (size == nullptr) return hb_bad_argument;
  const bool is_b = id == ObjectId::b;
  const int n = is_b ? object_b_size : object_c_size;
  *size = n;
  if (buffer == nullptr) return hb_bad_argument;

  // The deciphering key exists only during the call: one DES encryption of
  // the object's stored value under the shared stored key value.
  std::uint8_t key[8];
  WipeOnExit<std::uint8_t[8]> wipe_key{key};
  const std::uint8_t *value = is_b ? object_b_key_value : object_c_key_value;
  if (des_crypt_block(value, key, object_shared_key_value, 8, 'e') != hb_ok) return hb_failed;

  Scratch<std::uint8_t> plain = scratch_alloc<std::uint8_t>(static_cast<std::size_t>(n));
  if (!plain) return hb_failed;
  const std::uint8_t *stored = is_b ? object_b_stored : object_c_stored;
  for (int off = 0; off < n; off += 8)
    if (des_crypt_block(stored + off, plain.get() + off, key, 8, 'd') != hb_ok) return hb_failed;
  std::memcpy(buffer, plain.get(), static_cast<std::size_t>(n));
  return hb_ok;
}
