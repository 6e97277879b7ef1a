// The image container, its checksum, and the inflater's pool, against containers that
// dspimage.py builds with python's zlib.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dsp_fixture.h"
#include "inflate_lib.h"

namespace {

constexpr uint32_t kEmptyPool = dsp::kBlockHeader;

// A copy of the bytes in a heap block of exactly their size, so a read past the end
// is caught by the address sanitizer.
std::unique_ptr<uint8_t[]> exact(const std::string& bytes) {
  auto p = std::make_unique<uint8_t[]>(bytes.size() ? bytes.size() : 1);
  std::memcpy(p.get(), bytes.data(), bytes.size());
  return p;
}

int inflateInto(const std::string& container, std::vector<uint8_t>* out, uint32_t* length = nullptr) {
  auto in = exact(container);
  return dsp::inflate(in.get(), out->data(), static_cast<uint32_t>(container.size()),
                      static_cast<uint32_t>(out->size()), length);
}

struct CksumOn {
  CksumOn() { dsp::inflateCksum = 1; }
  ~CksumOn() { dsp::inflateCksum = 0; }
};

TEST(Cksum, OnesComplementSumOfBigEndianWords) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint16_t initial, sum;
  } cases[] = {
      {{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0, 0xddf2},  // the worked example of RFC 1071
      {{0xab}, 0, 0xab00},                                          // an odd last byte is a high byte
      {{0x12, 0x34, 0x56}, 0, 0x6834},
      {{0xff, 0xff, 0x00, 0x01}, 0, 0x0001},  // the carry goes around
      {{0xff, 0xff, 0xff, 0xff}, 0, 0xffff},
      {{}, 0x1234, 0x1234},
      {{0x00, 0x01}, 0xffff, 0x0001},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dsp::cksum(c.initial, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.sum)
        << "bytes " << c.bytes.size() << " from " << c.initial;
}

TEST(Container, AcceptsTheTypedStreamAndRefusesEverythingElse) {
  kit::Root root;
  // IMG is the image; EVEN and ODD images whose containers have an even and an odd
  // number of bytes, so the checksum's last word is whole once and split once.
  const std::string defs =
      "IMG = bytes(range(256)) * 40\n"
      "EVEN = next(b'y' * k for k in range(1, 99) if len(container(b'y' * k)) % 2 == 0)\n"
      "ODD = next(b'y' * k for k in range(1, 99) if len(container(b'y' * k)) % 2 == 1)\n";
  struct Case {
    const char* what;
    const char* image;      // what it inflates to, when it does
    const char* container;  // its bytes
    bool cksum;
    int result;
  } cases[] = {
      {"checksummed, not verified", "IMG", "container(IMG)", false, 0},
      {"checksummed, verified", "IMG", "container(IMG)", true, 0},
      {"even length, verified", "EVEN", "container(EVEN)", true, 0},
      {"odd length, verified", "ODD", "container(ODD)", true, 0},
      {"wrong checksum, not verified", "IMG", "container(IMG, cksum=False)", false, 0},
      {"wrong checksum, verified", "", "container(IMG, cksum=False)", true, -1},
      {"odd length, wrong checksum, verified", "", "container(ODD, cksum=False)", true, -1},
      {"a bare zlib stream", "", "zlib.compress(IMG) + b'\\0\\0'", false, -1},
      {"type byte 9", "", "container(IMG, kind=9)", false, -1},
      {"stream cut short", "", "container(b'', stream=zlib.compress(IMG)[:-9])", false, -1},
      {"Adler-32 trailer wrong", "", "container(b'', stream=zlib.compress(IMG)[:-1] + b'\\0')", false, -1},
      {"type byte only", "", "b'\\x08'", false, -1},
      {"two bytes", "", "b'\\x08\\x78'", false, -1},
      {"three bytes", "", "b'\\x08\\x78\\x9c'", false, -1},
      {"empty", "", "b''", false, -1},
  };
  // One script lays out every case: /tmp/cN its container, /tmp/iN its image.
  std::string script = defs;
  for (size_t i = 0; i < std::size(cases); ++i)
    script += "open(ROOT + '/tmp/c" + std::to_string(i) + "', 'wb').write(" + cases[i].container + ")\n" +
              "open(ROOT + '/tmp/i" + std::to_string(i) + "', 'wb').write(" + (*cases[i].image ? cases[i].image : "b''") +
              ")\n";
  dsptest::python(root, script);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::string container = root.read("/tmp/c" + std::to_string(i));
    dsp::inflateCksum = c.cksum ? 1 : 0;
    std::vector<uint8_t> out(220000, 0xEE);
    uint32_t length = 0;
    EXPECT_EQ(inflateInto(container, &out, &length), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), length), root.read("/tmp/i" + std::to_string(i)))
          << c.what;
    }
    EXPECT_EQ(dsp::poolTop(), kEmptyPool) << c.what;
  }
  dsp::inflateCksum = 0;
}

TEST(Container, NeverInflatesPastItsLimit) {
  kit::Root root;
  // 1000 bytes into room for 999 (the vector is exactly that big), and for 1000.
  std::string thousand = dsptest::image(root, "container(bytes(range(250)) * 4)");
  std::vector<uint8_t> short1(999), fits(1000);
  EXPECT_EQ(inflateInto(thousand, &short1), -1);
  EXPECT_EQ(inflateInto(thousand, &fits), 0);
  // 200,000 zero bytes compress more than a hundredfold: refused whatever the room.
  std::string zeros = dsptest::image(root, "container(bytes(200000))");
  ASSERT_LT((zeros.size() - 3) * 100, 200000u);
  std::vector<uint8_t> big(220000);
  EXPECT_EQ(inflateInto(zeros, &big), -1);
  EXPECT_EQ(dsp::poolTop(), kEmptyPool);
}

TEST(Container, ManyFailedImagesLeaveThePoolForTheNextOne) {
  kit::Root root;
  std::string good = dsptest::image(root, "container(bytes(range(256)) * 40)");
  std::string badTrailer = dsptest::image(root, "container(b'', stream=zlib.compress(bytes(range(256)) * 400)[:-1])");
  std::string tooBig = dsptest::image(root, "container(bytes(range(256)) * 1000)");
  std::vector<uint8_t> out(220000);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(inflateInto(badTrailer, &out), -1);
    ASSERT_EQ(inflateInto(tooBig, &out), -1);
    ASSERT_EQ(dsp::poolTop(), kEmptyPool) << "after failed load " << i;
  }
  EXPECT_EQ(inflateInto(good, &out), 0);
}

// The pool on its own, outside a load: every test gives back what it took.
class Pool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dsp::poolTop(), kEmptyPool); }
  void TearDown() override { EXPECT_EQ(dsp::poolTop(), kEmptyPool); }
  static uint8_t* alloc(unsigned items, unsigned size) { return static_cast<uint8_t*>(dsp::zcalloc(nullptr, items, size)); }
  static void release(void* p) { dsp::zcfree(nullptr, p); }
};

TEST_F(Pool, ABlockTakesItsRoundedSizeAndAHeader) {
  uint8_t* a = alloc(1, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(dsp::poolTop(), kEmptyPool + dsp::kPoolGrain + dsp::kBlockHeader);
  uint8_t* b = alloc(3, 5);
  EXPECT_EQ(b, a + dsp::kPoolGrain + dsp::kBlockHeader);
  EXPECT_EQ(dsp::poolTop(), kEmptyPool + 2 * dsp::kBlockHeader + dsp::kPoolGrain + 16);
  // Blocks are aligned for the structures zlib keeps in them.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(void*), 0u);
  release(b);
  release(a);
}

TEST_F(Pool, FreeingTheNewestLowersTheTopAnOlderOneOnlyMarksIt) {
  uint8_t* a = alloc(1, 100);
  uint8_t* b = alloc(1, 100);
  uint8_t* c = alloc(1, 100);
  uint32_t afterC = dsp::poolTop();
  release(b);
  EXPECT_EQ(dsp::poolTop(), afterC);
  release(c);  // c and the marked b below it go at once
  EXPECT_EQ(dsp::poolTop(), static_cast<uint32_t>(b - a) + kEmptyPool);
  EXPECT_EQ(alloc(1, 100), b);
  release(b);
  release(a);
}

TEST_F(Pool, OnlyLiveBlocksOfThePoolAreFreed) {
  uint8_t* a = alloc(1, 64);
  uint8_t* b = alloc(1, 64);
  uint32_t top = dsp::poolTop();
  int local = 0;
  auto heap = std::make_unique<uint8_t[]>(64);
  void* foreign[] = {&local, heap.get(), a + 4, a + 8, a + 16, b - 8, b + 64, nullptr};
  for (void* p : foreign) {
    release(p);
    EXPECT_EQ(dsp::poolTop(), top);
  }
  // Freed twice while only marked, or once it lies above the top: nothing more.
  uint8_t* c = alloc(1, 8);
  uint8_t* d = alloc(1, 8);
  release(c);
  release(c);
  EXPECT_EQ(dsp::poolTop(), static_cast<uint32_t>(d - a) + kEmptyPool + 8 + dsp::kBlockHeader);
  release(d);
  EXPECT_EQ(dsp::poolTop(), static_cast<uint32_t>(c - a) + kEmptyPool);
  release(d);
  release(c);
  EXPECT_EQ(dsp::poolTop(), static_cast<uint32_t>(c - a) + kEmptyPool);
  release(b);
  release(a);
}

TEST_F(Pool, RequestsBeyondThePoolGetNothing) {
  // items x size that wraps 32 bits would be a small block if computed in 32 bits.
  EXPECT_EQ(alloc(0x10000, 0x10000), nullptr);
  EXPECT_EQ(alloc(0xFFFFFFFF, 0xFFFFFFFF), nullptr);
  EXPECT_EQ(alloc(1, 0xFFFFFFF9), nullptr);
  EXPECT_EQ(alloc(1, dsp::kPoolSize), nullptr);
  EXPECT_EQ(dsp::poolTop(), kEmptyPool);
  // The pool is used up to but not onto its last header.
  std::vector<uint8_t*> taken;
  while (uint8_t* p = alloc(1, 1000)) taken.push_back(p);
  EXPECT_EQ(taken.size(), (dsp::kPoolSize - kEmptyPool - 1) / (1000 + dsp::kBlockHeader));
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) release(*it);
}

}  // namespace
