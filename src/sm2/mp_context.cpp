// The calling thread's arithmetic context, its scratch block, and the
// memory of numbers: creation, pools and release.
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "frame/result.h"
#include "frame/scratch.h"
#include "sm2/mp.h"
#include "sm2/mp_steps.h"

namespace {

// One current context per thread: SM2 calls on different threads never meet.
thread_local MpContext *current_context = nullptr;

using u32 = std::uint32_t;

// The block of scratch words: every scratch number, then the four numbers
// of the Montgomery and curve set-up, each of mp_scratch_words words.
constexpr std::size_t block_words = (MP_S_COUNT + 4) * std::size_t{mp_scratch_words};

// The context's block: the record, the scratch words, the slots.
constexpr std::size_t words_at = (sizeof(MpContext) + 15) / 16 * 16;
constexpr std::size_t arena_at = words_at + (block_words * sizeof(u32) + 15) / 16 * 16;
constexpr std::size_t block_bytes = arena_at + mp_arena_slots * mp_arena_slot_bytes;
static_assert(mp_arena_slots <= 64, "one bit per slot");

// The slot that holds memory, or -1 when it came from the heap.
int arena_slot(const MpContext *c, const void *memory) {
  const auto *p = static_cast<const unsigned char *>(memory);
  if (c == nullptr || p < c->arena || p >= c->arena + mp_arena_slots * mp_arena_slot_bytes)
    return -1;
  return static_cast<int>((p - c->arena) / mp_arena_slot_bytes);
}

}  // namespace

MpContext *mp_current() { return current_context; }

// The first error sticks, because mp_raise_in keeps a code already recorded; with no context on
// the thread the code is dropped.
void mp_raise(std::int32_t err) {
  if (current_context != nullptr) mp_raise_in(current_context, err);
}

std::int32_t mp_error() {
  // Having no context counts as an error in itself, so a zero result means that a context exists
  // and has recorded no failure.
  return current_context != nullptr ? current_context->error : MP_ERR_NO_CONTEXT;
}

int mp_context_create() {
  void *block = hb_zeroed_alloc(1, block_bytes);
  if (block == nullptr) return hb_failed;
  auto *c = new (block) MpContext{};
  c->scratch_words = reinterpret_cast<u32 *>(static_cast<unsigned char *>(block) + words_at);
  c->arena = static_cast<unsigned char *>(block) + arena_at;
  c->arena_free =
      mp_arena_slots == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << mp_arena_slots) - 1;
  u32 *w = c->scratch_words;
  for (MpNumber &s : c->scratch) {
    s.words = w;
    s.capacity = mp_scratch_words;
    w += mp_scratch_words;
  }
  for (MpNumber *s : {&c->modulus, &c->one, &c->curve_a, &c->curve_b}) {
    s->words = w;
    s->capacity = mp_default_words;
    w += mp_scratch_words;
  }
  c->word_count = mp_default_words;
  c->overflow_check = true;
  c->active = true;
  c->form = EC_FORM_NONE;
  current_context = c;
  return hb_ok;
}

void mp_context_destroy() {
  MpContext *c = current_context;
  if (c == nullptr) return;
  c->active = false;
  if (c->pool != nullptr) {
    secure_wipe(c->pool, c->pool_bytes);
    std::free(c->pool);
  }
  // Numbers and points still in their slots are wiped with the block.
  secure_wipe(c, block_bytes);
  std::free(c);
  current_context = nullptr;
}

void *mp_take(std::size_t bytes) {
  MpContext *c = current_context;
  if (c != nullptr && bytes <= mp_arena_slot_bytes && c->arena_free != 0) {
    const int slot = __builtin_ctzll(c->arena_free);
    c->arena_free &= ~(std::uint64_t{1} << slot);
    return c->arena + static_cast<std::size_t>(slot) * mp_arena_slot_bytes;
  }
  return hb_zeroed_alloc(1, bytes);
}

MpNumber *mp_new_words(u32 words) {
  MpContext *c = mp_live();
  if (c == nullptr) return nullptr;
  if (!c->active) {
    mp_raise_in(c, MP_ERR_NO_CONTEXT);
    return nullptr;
  }
  // The record and its words in one piece.
  void *p = mp_take(sizeof(MpNumber) + std::size_t{words} * sizeof(u32));
  if (p == nullptr) {
    mp_raise_in(c, MP_ERR_NO_MEMORY);
    return nullptr;
  }
  auto *x = static_cast<MpNumber *>(p);
  x->words = reinterpret_cast<u32 *>(static_cast<unsigned char *>(p) + sizeof(MpNumber));
  x->capacity = words;
  return x;
}

MpNumber *mp_new() {
  MpContext *c = current_context;
  return mp_new_words(c != nullptr ? static_cast<u32>(c->word_count) : 0);
}

int mp_pool_create(u32 count, u32 words, MpNumber **out) {
  MpContext *c = mp_live();
  if (c == nullptr) return hb_failed;
  if (!c->active) {
    mp_raise_in(c, MP_ERR_NO_CONTEXT);
    return hb_failed;
  }
  if (c->pool != nullptr) {
    mp_raise_in(c, MP_ERR_BAD_PARAMS);
    return hb_failed;
  }
  const std::size_t bytes = count * (sizeof(MpNumber) + std::size_t{words} * sizeof(u32));
  void *p = hb_zeroed_alloc(1, bytes);
  if (p == nullptr) {
    mp_raise_in(c, MP_ERR_NO_MEMORY);
    return hb_failed;
  }
  c->pool = p;
  c->pool_bytes = static_cast<u32>(bytes);
  auto *records = static_cast<MpNumber *>(p);
  u32 *w = reinterpret_cast<u32 *>(records + count);
  for (u32 i = 0; i < count; ++i) {
    records[i].words = w + i * words;
    records[i].capacity = words;
    out[i] = &records[i];
  }
  return hb_ok;
}

void mp_release(void *memory, std::size_t bytes) {
  MpContext *c = current_context;
  if (c != nullptr && c->watch_release != nullptr) c->watch_release(memory, bytes);
  const int slot = arena_slot(c, memory);
  if (slot < 0) {
    std::free(memory);
    return;
  }
  // A slot goes back all zero: the next taker finds it as a new block would be.
  secure_wipe(memory, mp_arena_slot_bytes);
  c->arena_free |= std::uint64_t{1} << slot;
}

void mp_free(MpNumber *x) {
  if (x == nullptr) return;
  // Taken before capacity is cleared below, as both the wipe and the release depend on it.
  const std::size_t bytes = sizeof(MpNumber) + std::size_t{x->capacity} * sizeof(u32);
  secure_wipe(x->words, std::size_t{x->capacity} * sizeof(u32));
  x->length = 0;
  x->capacity = 0;
  mp_release(x, bytes);
}
