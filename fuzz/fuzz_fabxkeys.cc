// fabx's key-file lines (IMG_KEY_PLAT, IMG_KEY_COMM) over key files of every size the
// area can meet: empty, short, exactly the area, longer than it, a folder, missing.
// Whatever the lines name, a key's length stays within its 1,024-byte area.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fabx.h"
#include "fuzzroot.h"

namespace {

bool layOut() {
  std::string big(1500, 'K');
  fuzz::put("/k/empty", nullptr, 0);
  fuzz::put("/k/short", reinterpret_cast<const uint8_t*>("short"), 5);
  fuzz::put("/k/full", reinterpret_cast<const uint8_t*>(big.data()), zel::kFabxKeySize);
  fuzz::put("/k/big", reinterpret_cast<const uint8_t*>(big.data()), big.size());
  return true;
}

bool inArea(int32_t len) { return len == -7 || (len >= 0 && len <= static_cast<int32_t>(zel::kFabxKeySize)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = std::freopen("/dev/null", "w", stdout);
  static bool laidOut = layOut();
  (void)quiet;
  (void)laidOut;
  // The lines name files to read: none may lead out of the fuzzer's root.
  if (std::string_view(reinterpret_cast<const char*>(data), size).find("..") != std::string_view::npos) return 0;
  fuzz::put("/tmp/keys.def", data, size);
  fabx::Run run;
  run.platFile = "/tmp/keys.def";
  run.root = true;
  zel::t_fabxInfo rec;
  rec.plat_key_len = rec.comm_key_len = -7;
  fabx::readPlatformFile(run, rec);
  if (!inArea(rec.plat_key_len) || !inArea(rec.comm_key_len)) __builtin_trap();
  return 0;
}
