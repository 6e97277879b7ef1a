#include "fabx.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "plat/be.h"
#include "plat/lines.h"
#include "plat/num.h"
#include "plat/root.h"
#include "plat/getopt.h"
#include "plat/progname.h"
#include "zel/tokens.h"

namespace fabx {
namespace {

std::string cut(const char* text, size_t max) { return std::string(text).substr(0, max); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Platform-file lines longer than this are dropped whole.
constexpr size_t kLineMax = 254;
constexpr size_t kPlatFileMax = 127;

}  // namespace

void usage() {
  const char* name = zel::__progname;
  std::printf("%s %s\n", name, kVersion);
  std::printf("usage: %s [-2cr][-f <feat>][-F <file>][-m <mac>][-M <model>][-s <serial>]\n", name);
  std::printf("\t -c        --> write fabxinfo only if different\n");
  std::printf("\t -f feat   --> overwrite feature bits\n");
  std::printf("\t -F file   --> load fabx sector from platform def file\n");
  std::printf("\t -m mac    --> overwrite MAC address (12-char hex)\n");
  std::printf("\t -M model  --> overwrite model string\n");
  std::printf("\t -k         --> read fabx info with authentication keys\n");
  std::printf("\t -r          --> read fabx info sector\n");
  std::printf("\t -s serial    --> overwrite serial number\n");
  std::printf("\t -i version_id --> set UID version ID component\n");
  std::printf("\t -2        --> remove keys (revert from 3.0 to 2.x)\n");
}

int parseOptions(int argc, char** argv, Run& run) {
  int c;
  while ((c = zel::getopt(argc, argv, kOptions)) != -1) {
    switch (c) {
      case '2':
        run.ops |= OP_KEYREM | OP_WRITE | OP_KEYS;
        break;
      case 'c':
        run.ops |= OP_COMPARE;
        break;
      case 'f':
        errno = 0;
        run.feature = plat::strtoul32(zel::optarg, nullptr, 0);
        if (errno == ERANGE) {
          usage();
          return 1;
        }
        run.ops |= OP_FEATURE | OP_WRITE;
        break;
      case 'F':
        run.platFile = zel::optarg;
        run.ops |= OP_PLATFORM | OP_WRITE;
        break;
      case 'm':
        run.mac = cut(zel::optarg, 15);
        run.ops |= OP_MAC | OP_WRITE;
        break;
      case 'M':
        run.model = cut(zel::optarg, 19);
        run.ops |= OP_MODEL | OP_WRITE;
        break;
      case 's':
        run.serial = cut(zel::optarg, 19);
        run.ops |= OP_SERIAL | OP_WRITE;
        break;
      case 'I':
        run.versionLow = 0;
        run.versionHigh = 255;
        [[fallthrough]];
      case 'i':
        // A value beyond 32 bits saturates and then fails the bounds check.
        run.version = static_cast<int>(plat::strtoul32(zel::optarg, nullptr, 0));
        run.ops |= OP_VERSION | OP_WRITE;
        break;
      case 'r':
        run.ops |= OP_WRITE;
        break;
      case 'k':
        run.ops |= OP_WRITE | OP_KEYS;
        break;
      default:
        usage();
        return 1;
    }
  }
  // fabx takes no operands: one given is a mistake, not something to ignore.
  if (zel::optind < argc) {
    usage();
    return 1;
  }
  if (run.ops == 0) {
    usage();
    return argc == 1 ? 0 : 1;
  }
  return -1;
}

int rootOnly(const Run& run, const char* op) {
  if (run.root) return 0;
  std::printf("fabx: %s op not permitted for non-root.\n", op);
  return 1;
}

int setFeatureBits(Run& run, zel::t_fabxInfo& rec) {
  if (run.feature > 0xFFFF) {
    std::printf("fabx: feature bit value limited to 16-bits.\n");
    return 1;
  }
  rec.feature_bits = static_cast<uint16_t>(run.feature);
  return 0;
}

int parseMac(const char* text, uint8_t out[6]) {
  uint8_t mac[6];
  for (int i = 0; i < 12; ++i) {
    int v = hexValue(text[i]);  // the terminator fails here, so a short text stops in time
    if (v < 0) return -1;
    if (i % 2 == 0)
      mac[i / 2] = static_cast<uint8_t>(v << 4);
    else
      mac[i / 2] = static_cast<uint8_t>(mac[i / 2] | v);
  }
  std::memcpy(out, mac, sizeof mac);
  return 0;
}

int setMac(Run& run, zel::t_fabxInfo& rec) {
  if (rootOnly(run, "mac")) return 0;
  if (parseMac(run.mac.c_str(), rec.mac) != 0) {
    std::printf("fabx: format error in provided MAC -> %s\n", run.mac.c_str());
    return 1;
  }
  return 0;
}

int setModel(Run& run, zel::t_fabxInfo& rec) {
  if (rootOnly(run, "model")) return 0;
  plat::putText(reinterpret_cast<uint8_t*>(rec.model), sizeof rec.model, run.model.c_str());
  return 0;
}

int setSerial(Run& run, zel::t_fabxInfo& rec) {
  if (rootOnly(run, "serial")) return 0;
  plat::putText(reinterpret_cast<uint8_t*>(rec.serial_number), sizeof rec.serial_number,
                run.serial.c_str());
  return 0;
}

int keyRem(Run& run, zel::t_fabxInfo& rec) {
  if (rootOnly(run, "keyRem")) return 0;
  std::memset(rec.default_load, 0xFF, sizeof rec.default_load);
  rec.pwr_high = rec.pwr_low = rec.pwr_negotiate = rec.flash_width = -1;
  rec.plat_key_len = rec.comm_key_len = -1;
  std::memset(rec.reserved_b4, 0xFF, sizeof rec.reserved_b4);
  std::memset(rec.plat_key, 0xFF, sizeof rec.plat_key);
  std::memset(rec.comm_key, 0xFF, sizeof rec.comm_key);
  return 0;
}

int setVersionId(Run& run, zel::t_fabxInfo& rec) {
  if (rootOnly(run, "version_id")) return 0;
  if (run.version < run.versionLow || run.version > run.versionHigh) {
    std::printf("fabx: format error version_id (%d-%d)\n", run.versionLow, run.versionHigh);
    return 1;
  }
  rec.version_id = static_cast<uint8_t>(run.version);
  return 0;
}

int readKeyFile(int32_t* len, uint8_t* area, const char* file) {
  int fd = ::open(plat::path(file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    std::printf("\tERROR: Could not open %s, [%d] %s\n", file, e, std::strerror(e));
    return 1;
  }
  size_t got = 0;
  while (got < zel::kFabxKeySize) {
    ssize_t r = ::read(fd, area + got, zel::kFabxKeySize - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int e = errno;
      std::printf("\tERROR: Could not read %s, [%d] %s\n", file, e, std::strerror(e));
      ::close(fd);
      return 1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  *len = static_cast<int32_t>(got);
  return 0;
}

int readPlatformFile(Run& run, zel::t_fabxInfo& rec) {
  const char* name = run.platFile.c_str();
  // Cut to the 127 characters the tool keeps, the name would be another file's.
  FILE* f = run.platFile.size() > kPlatFileMax ? nullptr : std::fopen(plat::path(run.platFile).c_str(), "re");
  if (f == nullptr) {
    int e = run.platFile.size() > kPlatFileMax ? ENAMETOOLONG : errno;
    std::printf("\tERROR: Could not open %s, [%d] %s\n", name, e, std::strerror(e));
    return 1;
  }
  int result = 0;
  std::string line;
  plat::Line got;
  while (result == 0 && (got = plat::readLine(f, line, kLineMax)) != plat::Line::End) {
    // A line cut in two could turn its tail into a line of its own.
    if (got == plat::Line::TooLong) continue;
    char* tok[4];
    if (zel::splitTokens(tok, line.data(), " \t\n\r", 3) != 2) continue;
    std::string_view key = tok[0];
    const char* value = tok[1];
    uint32_t number = plat::strtoul32(value, nullptr, 0);
    if (key == "PLATFORM") {
      std::printf("fabx: Reading definition file %s for %s platform\n", name, value);
    } else if (key == "MODEL_NO") {
      // Kept to 19 characters as -M keeps them, so the model stays terminated.
      if (rootOnly(run, "model") == 0)
        plat::putText(reinterpret_cast<uint8_t*>(rec.model), sizeof rec.model,
                      cut(value, sizeof rec.model - 1).c_str());
    } else if (key == "DEF_LOADS") {
      plat::putText(reinterpret_cast<uint8_t*>(rec.default_load), sizeof rec.default_load, value);
    } else if (key == "IMG_KEY_PLAT") {
      result = readKeyFile(&rec.plat_key_len, rec.plat_key, value);
    } else if (key == "IMG_KEY_COMM") {
      result = readKeyFile(&rec.comm_key_len, rec.comm_key, value);
    } else if (key == "PWR_HIGH") {
      rec.pwr_high = static_cast<int32_t>(number);
    } else if (key == "PWR_LOW") {
      rec.pwr_low = static_cast<int32_t>(number);
    } else if (key == "PWR_NEG") {
      if (number > 1)
        result = 1;
      else
        rec.pwr_negotiate = static_cast<int32_t>(number);
    } else if (key == "FEATURE_BITS") {
      run.feature = number;
      result = setFeatureBits(run, rec);
    } else if (key == "FLASH_WIDTH") {
      if (number == 0 || number > 2)
        result = 1;
      else
        rec.flash_width = static_cast<int32_t>(number);
    } else {
      std::printf("fabx: Unknown tokens in file %s: %s %s\n", name, tok[0], value);
      result = 2;
    }
  }
  // A file that cannot be read (a directory, an I/O error) is no empty platform file.
  if (result == 0 && std::ferror(f)) {
    int e = errno;
    std::printf("\tERROR: Could not read %s, [%d] %s\n", name, e, std::strerror(e));
    result = 1;
  }
  std::fclose(f);
  return result;
}

int runOperations(Run& run) {
  std::unique_ptr<zel::t_fabxInfo> rec;
  if (run.ops & ~(OP_WRITE | OP_KEYS)) rec = zel::readFabxInfo();
  const bool withKeys = run.ops & OP_KEYS;
  int result = 0;
  for (uint32_t bit = 1; bit != 0 && run.ops != 0 && result == 0; bit <<= 1) {
    if (!(run.ops & bit)) continue;
    run.ops &= ~bit;
    switch (bit) {
      case OP_FEATURE:
        result = setFeatureBits(run, *rec);
        break;
      case OP_PLATFORM:
        result = readPlatformFile(run, *rec);
        break;
      case OP_MAC:
        result = setMac(run, *rec);
        break;
      case OP_MODEL:
        result = setModel(run, *rec);
        break;
      case OP_SERIAL:
        result = setSerial(run, *rec);
        break;
      case OP_KEYREM:
        result = keyRem(run, *rec);
        break;
      case OP_VERSION:
        result = setVersionId(run, *rec);
        break;
      case OP_COMPARE: {
        std::unique_ptr<zel::t_fabxInfo> now = zel::readFabxInfo();
        uint8_t a[zel::kFabxInfoSize], b[zel::kFabxInfoSize];
        zel::encodeFabxInfo(*rec, a);
        zel::encodeFabxInfo(*now, b);
        if (std::memcmp(a, b, sizeof a) == 0) {
          std::printf("fabx: fabxinfo was current.\n");
          return 0;
        }
        break;
      }
      case OP_WRITE: {
        int written = rec ? zel::writeFabxInfo(*rec) : 0;
        if (written == 0) zel::printFabxInfo(withKeys);
        return written;
      }
      default:  // OP_KEYS only shapes the readback
        break;
    }
  }
  return result;
}

}  // namespace fabx
