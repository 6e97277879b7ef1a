// The manufacturing record codec and its file operations, against records that
// python's struct lays out from the field table (sharing nothing with the codec).
#include "zel/fabxinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "capture.h"
#include "fixture.h"
#include "kit.h"
#include "plat/signals.h"
#include "records.h"

namespace {

std::string record(const kit::Root& root, const std::string& body) {
  return kit::python(root, std::string(kit::kFabxInfoPy) + body);
}

std::string stdoutOf(const std::function<void()>& fn) { return kit::captured(STDOUT_FILENO, fn); }

std::string bannerLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "fabx:" + std::string(52, '*') + "\n";
  return s;
}

TEST(FabxInfo, DecodesEveryFieldAtItsOffset) {
  kit::Root root;
  // Texts that fill their fields leave no terminator: the accessors must stop at the
  // field's end, not run on into the next field.
  std::string b = record(root, "out(rec(model=b'M'*20, feat=0x4142, load=b'L'*40, serial=b'S'*21, ver=0xC8,"
                               " pl=-6300, pkl=-1))");
  ASSERT_EQ(b.size(), zel::kFabxInfoSize);
  zel::t_fabxInfo r;
  zel::decodeFabxInfo(&r, reinterpret_cast<const uint8_t*>(b.data()), b.size());
  EXPECT_EQ(r.valid, 0xA5A5);
  EXPECT_EQ(r.hw_ver_hi, 0x12);
  EXPECT_EQ(r.hw_ver_low, 0x3456);
  EXPECT_EQ(std::vector<uint8_t>(r.mac, r.mac + 6), (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0xAB}));
  EXPECT_EQ(zel::fabxModel(r), std::string(20, 'M'));
  EXPECT_EQ(r.feature_bits, 0x4142);
  EXPECT_EQ(zel::fabxDefaultLoad(r), std::string(40, 'L'));
  EXPECT_EQ(zel::fabxSerial(r), std::string(21, 'S'));
  EXPECT_EQ(r.version_id, 0xC8);
  EXPECT_EQ(r.pwr_high, 15400);
  EXPECT_EQ(r.pwr_low, -6300);
  EXPECT_EQ(r.pwr_negotiate, 1);
  EXPECT_EQ(r.flash_width, 2);
  EXPECT_EQ(r.plat_key_len, -1);
  EXPECT_EQ(r.comm_key_len, 24);
  EXPECT_EQ(std::memcmp(r.plat_key, "plat\0\x7f\tkey-012345678", 20), 0);
  EXPECT_EQ(std::memcmp(r.comm_key, "common-key-24-bytes-ok!!", 24), 0);

  uint8_t again[zel::kFabxInfoSize];
  zel::encodeFabxInfo(r, again);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(again), sizeof again), b) << "reserved bytes or a field moved";
}

TEST(FabxInfo, LoadReportsWhatTheFileHeld) {
  kit::Root root;
  zel::t_fabxInfo r;
  errno = 0;
  EXPECT_EQ(zel::loadFabxInfo(&r), -1);
  EXPECT_EQ(errno, ENOENT);

  // The first 104 bytes: every field before the power figures, but nothing after.
  root.write("/zel/fabxinfo", record(root, "out(rec()[:0x68])"));
  std::memset(static_cast<void*>(&r), 0x5A, sizeof r);  // a reader's stale contents
  ASSERT_EQ(zel::loadFabxInfo(&r), 0x68);
  EXPECT_EQ(zel::fabxModel(r), "MDL-7960");
  EXPECT_EQ(zel::fabxSerial(r), "FCH0842AB12");
  EXPECT_EQ(r.version_id, 7);
  EXPECT_EQ(r.pwr_high, 0);
  EXPECT_EQ(r.comm_key_len, 0);
  EXPECT_EQ(r.comm_key[1023], 0);

  root.write("/zel/fabxinfo", record(root, "out(rec() + b'tail')"));
  EXPECT_EQ(zel::loadFabxInfo(&r), static_cast<ssize_t>(zel::kFabxInfoSize));
}

// Storage that answers each write from a script, as a flash chip does that refuses to
// set bits until it is erased.
// Terminated: a termination signal arrives just before the bytes are written.
enum Step { Pass, Fail, Short, Terminated };
std::vector<Step> g_script;
size_t g_call;
int g_syncFailures;  // flushes that fail, from the first

ssize_t scriptedPwrite(int fd, const void* buf, size_t n, off_t at) {
  Step s = g_call < g_script.size() ? g_script[g_call] : Pass;
  ++g_call;
  if (s == Fail) {
    errno = EIO;
    return -1;
  }
  if (s == Terminated) plat::raise(plat::ZSIGTERM);
  return ::pwrite(fd, buf, s == Short ? n / 2 : n, at);
}
int scriptedFsync(int fd) {
  if (g_syncFailures == 0) return ::fsync(fd);
  --g_syncFailures;
  errno = EIO;
  return -1;
}
const zel::FabxStorage kScripted = {scriptedPwrite, scriptedFsync};

TEST(FabxInfo, AFailedRewriteLeavesTheOldRecord) {
  struct Case {
    const char* what;
    std::vector<Step> writes;
    int syncFailures;
    size_t oldSize;
    int result;
    bool newOnDisk;
    std::string output;
  };
  const std::string erase = bannerLines(2) +
                            "fabx:flash write requires erase [0->1] (errno=5)\n"
                            "fabx:FLASH WRITE ERRORS ARE EXPECTED\n" +
                            bannerLines(2);
  const Case cases[] = {
      {"written at once", {Pass}, 0, 2356, 0, true, ""},
      {"written after the erase", {Fail, Pass}, 0, 2356, 0, true, erase},
      {"second write fails", {Fail, Fail}, 0, 2356, 1, false,
       erase + "fabx: Unable to write fabx file (errno=5)(writelen=-1)\n"},
      {"second write short", {Fail, Short}, 0, 2356, 1, false,
       erase + "fabx: Unable to write fabx file (errno=0)(writelen=1178)\n"},
      {"first write short", {Short}, 0, 2356, 1, false, "fabx: write did not write the proper size\n"},
      {"short old record kept at its length", {Fail, Fail}, 0, 100, 1, false,
       erase + "fabx: Unable to write fabx file (errno=5)(writelen=-1)\n"},
      // A run that reports the failure must not leave the new bytes behind.
      {"flush fails", {Pass}, 1, 2356, 1, false, "fabx: could not flush fabx file (errno=5)\n"},
      {"flush after the erase fails", {Fail, Pass}, 1, 100, 1, false,
       erase + "fabx: could not flush fabx file (errno=5)\n"},
  };
  kit::Root root;
  const std::string full = record(root, "out(rec())");
  const std::string fresh = record(root, "out(rec(model=b'NEW', feat=0x8000, pkl=3, pk=b'xyz'))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string old = full.substr(0, c.oldSize);
    root.write("/zel/fabxinfo", old);
    zel::t_fabxInfo r;
    zel::decodeFabxInfo(&r, reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size());

    g_script = c.writes;
    g_call = 0;
    g_syncFailures = c.syncFailures;
    zel::setFabxStorage(&kScripted);
    int result = -1;
    std::string out = stdoutOf([&] { result = zel::writeFabxInfo(r); });
    zel::setFabxStorage(nullptr);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, c.output);
    std::string now = root.read("/zel/fabxinfo");
    if (c.newOnDisk)
      EXPECT_EQ(now, fresh);
    else
      EXPECT_EQ(now, old) << "the old record must survive byte for byte";
  }
}

TEST(FabxInfo, ALostRecordIsNotPassedOverInSilence) {
  // The erase step emptied the file and no write gets through, not even the restore.
  kit::Root root;
  root.write("/zel/fabxinfo", record(root, "out(rec())"));
  zel::t_fabxInfo r;
  g_script = {Fail, Fail, Fail};
  g_call = 0;
  g_syncFailures = 0;
  zel::setFabxStorage(&kScripted);
  int result = -1;
  std::string out = stdoutOf([&] { result = zel::writeFabxInfo(r); });
  zel::setFabxStorage(nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_NE(out.find("fabx: Unable to write fabx file (errno=5)(writelen=-1)\n"
                     "fabx: old fabx record could not be restored (errno=5)\n"),
            std::string::npos)
      << out;
}

// The size of the record file when the termination signal was served.
std::string g_recordFile;
off_t g_sizeAtSignal;
int g_signalsServed;
void noteRecordSize(int) {
  struct stat st;
  g_sizeAtSignal = ::stat(g_recordFile.c_str(), &st) == 0 ? st.st_size : -1;
  ++g_signalsServed;
}

TEST(FabxInfo, ATerminationSignalIsServedAfterTheWholeRecord) {
  kit::Root root;
  const std::string fresh = record(root, "out(rec(model=b'NEW', feat=0x8000))");
  const std::string old = record(root, "out(rec())");
  g_recordFile = root.host("/zel/fabxinfo");
  zel::t_fabxInfo r;
  zel::decodeFabxInfo(&r, reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size());
  struct Case {
    const char* what;
    std::vector<Step> writes;
  };
  // Between the erase and the rewrite the file is empty: a signal served there and
  // ending the run would cost the record.
  for (const Case& c : {Case{"at once", {Terminated}}, Case{"after the erase", {Fail, Terminated}}}) {
    SCOPED_TRACE(c.what);
    root.write("/zel/fabxinfo", old);
    g_script = c.writes;
    g_call = 0;
    g_syncFailures = 0;
    g_signalsServed = 0;
    g_sizeAtSignal = -2;
    ASSERT_EQ(plat::sigaction(plat::ZSIGTERM, noteRecordSize, 0), 0);
    zel::setFabxStorage(&kScripted);
    int result = -1;
    stdoutOf([&] { result = zel::writeFabxInfo(r); });
    zel::setFabxStorage(nullptr);
    plat::sigaction(plat::ZSIGTERM, plat::ZSIG_DFL, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_signalsServed, 1) << "served once the record is written, before the write returns";
    EXPECT_EQ(g_sizeAtSignal, static_cast<off_t>(zel::kFabxInfoSize));
    EXPECT_EQ(root.read("/zel/fabxinfo"), fresh);
  }
}

TEST(FabxInfo, WriteNeverCreatesTheRecord) {
  kit::Root root;
  zel::t_fabxInfo r;
  int result = -1;
  std::string out = stdoutOf([&] { result = zel::writeFabxInfo(r); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(out, "fabx: could not open fabx file for write access\n");
  EXPECT_FALSE(root.exists("/zel/fabxinfo"));
}

}  // namespace
