// The calling thread's arithmetic context, its scratch block, and the
// memory of numbers: creation, pools and release.
#include <cstdlib>
#include <initializer_list>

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

bool mp_context_create() {
  auto *c = static_cast<MpContext *>(std::calloc(1, sizeof(MpContext)));
  if (c == nullptr) return false;
  // Zeroed memory matters here: the loops below set only words and capacity, so each number starts
  // with length 0.
  c->scratch_words = static_cast<u32 *>(std::calloc(block_words, sizeof(u32)));
  if (c->scratch_words == nullptr) {
    std::free(c);
    return false;
  }
  u32 *w = c->scratch_words;
  for (MpNumber &s : c->scratch) {
    s.words = w;
    s.capacity = mp_scratch_words;
    w += mp_scratch_words;
  }
  // w carries on where the scratch numbers ended. These four offer only mp_default_words of
  // capacity but still advance by the full mp_scratch_words, the stride block_words was sized for.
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
  return true;
}

void mp_context_destroy() {
  MpContext *c = current_context;
  if (c == nullptr) return;
  c->active = false;
  // The pool goes as one block, so numbers from mp_pool_create must not be passed to mp_free and
  // must not be used after this call.
  if (c->pool != nullptr) {
    secure_wipe(c->pool, c->pool_bytes);
    std::free(c->pool);
  }
  secure_wipe(c->scratch_words, block_words * sizeof(u32));
  std::free(c->scratch_words);
  // The record goes last, since it holds the pointers and sizes that the steps above read.
  secure_wipe(c, sizeof(MpContext));
  std::free(c);
  current_context = nullptr;
}

MpNumber *mp_new_words(u32 words) {
  MpContext *c = mp_live();
  if (c == nullptr) return nullptr;
  if (!c->active) {
    mp_raise_in(c, MP_ERR_NO_CONTEXT);
    return nullptr;
  }
  // The record and its words in one allocation.
  void *p = std::calloc(1, sizeof(MpNumber) + std::size_t{words} * sizeof(u32));
  if (p == nullptr) {
    mp_raise_in(c, MP_ERR_NO_MEMORY);
    return nullptr;
  }
  auto *x = static_cast<MpNumber *>(p);
  // The words start right behind the record, so releasing x releases both.
  x->words = reinterpret_cast<u32 *>(static_cast<unsigned char *>(p) + sizeof(MpNumber));
  x->capacity = words;
  return x;
}

MpNumber *mp_new() {
  MpContext *c = current_context;
  return mp_new_words(c != nullptr ? static_cast<u32>(c->word_count) : 0);
}

bool mp_pool_create(u32 count, u32 words, MpNumber **out) {
  MpContext *c = mp_live();
  if (c == nullptr) return false;
  if (!c->active) {
    mp_raise_in(c, MP_ERR_NO_CONTEXT);
    return false;
  }
  // The context has room for one pool pointer, so a second pool is refused until the context is
  // destroyed.
  if (c->pool != nullptr) {
    mp_raise_in(c, MP_ERR_BAD_PARAMS);
    return false;
  }
  const std::size_t bytes = count * (sizeof(MpNumber) + std::size_t{words} * sizeof(u32));
  void *p = std::calloc(1, bytes);
  if (p == nullptr) {
    mp_raise_in(c, MP_ERR_NO_MEMORY);
    return false;
  }
  c->pool = p;
  c->pool_bytes = static_cast<u32>(bytes);
  auto *records = static_cast<MpNumber *>(p);
  // All records come first, then all words: with count 10 and words 9, records[3] gets words 27 to
  // 35 of the 90.
  u32 *w = reinterpret_cast<u32 *>(records + count);
  for (u32 i = 0; i < count; ++i) {
    records[i].words = w + i * words;
    records[i].capacity = words;
    out[i] = &records[i];
  }
  return true;
}

void mp_release(void *memory, std::size_t bytes) {
  MpContext *c = current_context;
  if (c != nullptr && c->release != nullptr) {
    // Only the hook receives the size; std::free needs just the pointer.
    c->release(memory, bytes);
  } else {
    std::free(memory);
  }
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
