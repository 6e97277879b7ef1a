#include "fuzzroot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "plat/root.h"

namespace zel {
const char* __progname = "fuzz";
}

namespace fuzz {
namespace {

std::string g_root;

void removeRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

}  // namespace

const std::string& root() {
  if (g_root.empty()) {
    // In memory where the host has it: a reader that takes only a path then costs a
    // file write per input, not a disk's block allocation. The fuzz stage names a
    // folder of its own, which it removes after the run: a fuzzer that ends on a
    // finding never gets to remove its root itself.
    const char* scratch = std::getenv("ZEL_FUZZ_TMP");
    std::string made;
    for (const char* parent : {scratch, "/dev/shm", "/tmp"}) {
      if (parent == nullptr) continue;
      std::string tmpl = std::string(parent) + "/zfuzzXXXXXX";
      if (::mkdtemp(tmpl.data()) != nullptr) {
        made = tmpl;
        break;
      }
    }
    if (made.empty()) std::abort();
    g_root = made;
    for (const char* d : {"/etc/trace", "/usr/local/trace", "/usr/tmp", "/tmp", "/zel", "/host"})
      std::filesystem::create_directories(g_root + d);
    ::setenv("ZEL_ROOT", g_root.c_str(), 1);
    plat::resetRoot();
    // Relative names a fuzzed input gives resolve inside the root too.
    if (::chdir(g_root.c_str()) != 0) std::abort();
    std::atexit(removeRoot);
  }
  return g_root;
}

void put(std::string_view phonePath, const uint8_t* data, size_t size) {
  std::string file = root() + std::string(phonePath);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace fuzz
