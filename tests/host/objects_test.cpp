// B and C as a host meets them: the size first, the whole object into the
// caller's buffer and not a byte beyond, the same bytes at every call, and
// the documented content.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostbridge.h"
#include "support/library.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ObjectFn = int (*)(unsigned char *, int *);

struct Object {
  const char *name;
  char letter;
  int size;
};

constexpr Object objects[] = {{"B", 'B', 8376}, {"C", 'C', 193536}};

ObjectFn object_fn(const Object &o) {
  return reinterpret_cast<ObjectFn>(hb_library_symbol(&test_library(), o.name));
}

// Line n of the object: its letter, n in six digits, a line feed.
std::string expected_content(const Object &o) {
  std::string text;
  char line[16];
  for (int n = 0; n < o.size / 8; ++n) {
    std::snprintf(line, sizeof line, "%c%06d\n", o.letter, n);
    text += line;
  }
  return text;
}

}  // namespace

TEST(Objects, NullBufferReportsTheSizeAndReturnsMinusTwo) {
  for (const Object &o : objects) {
    int size = -7;
    EXPECT_EQ(object_fn(o)(nullptr, &size), -2) << o.name;
    EXPECT_EQ(size, o.size) << o.name;
  }
}

TEST(Objects, NullSizeReturnsMinusTwoAndWritesNothing) {
  for (const Object &o : objects) {
    Bytes buf(o.size, 0x5A);
    EXPECT_EQ(object_fn(o)(buf.data(), nullptr), -2) << o.name;
    EXPECT_EQ(buf, Bytes(o.size, 0x5A)) << o.name;
    EXPECT_EQ(object_fn(o)(nullptr, nullptr), -2) << o.name;
  }
}

// Guard bytes on both sides of the object's room stay as they were.
TEST(Objects, WriteExactlyTheObjectsSizeWithTheDocumentedContent) {
  constexpr std::size_t guard = 64;
  for (const Object &o : objects) {
    Bytes buf(guard + o.size + guard, 0xA5);
    int size = 0;
    ASSERT_EQ(object_fn(o)(buf.data() + guard, &size), 0) << o.name;
    EXPECT_EQ(size, o.size) << o.name;
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + guard), Bytes(guard, 0xA5)) << o.name;
    EXPECT_EQ(Bytes(buf.end() - guard, buf.end()), Bytes(guard, 0xA5)) << o.name;
    const std::string got(buf.begin() + guard, buf.end() - guard);
    EXPECT_TRUE(got == expected_content(o)) << o.name << " begins " << got.substr(0, 24);
  }
}

TEST(Objects, TwoCallsGiveIdenticalBytes) {
  for (const Object &o : objects) {
    Bytes first(o.size, 0), second(o.size, 0xFF);
    int size1 = 0, size2 = 0;
    ASSERT_EQ(object_fn(o)(first.data(), &size1), 0);
    ASSERT_EQ(object_fn(o)(second.data(), &size2), 0);
    EXPECT_EQ(size1, size2);
    EXPECT_TRUE(first == second) << o.name;
  }
}
