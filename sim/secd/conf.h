// The secd stand-in's configuration: the verdicts it gives and how it misbehaves.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "secd/secd_msg.h"

namespace secdsim {

// Phone paths of the configuration file and of the record of what arrived.
inline constexpr char kConfPath[] = "/etc/secd/sim.conf";
inline constexpr char kLogPath[] = "/var/log/secd.log";

// How the stand-in answers one request type.
struct Behaviour {
  enum class End { Answer, Silent, Short, Failed };
  int wrongIds = 0;             // replies with another id sent first
  End end = End::Answer;
  size_t shortBytes = 0;        // End::Short: the reply cut (or padded) to this size
  uint32_t errcode = 0;         // End::Failed: what the reply header says
  uint32_t subcode = 0;
  std::string errtext;
};

struct Conf {
  std::map<std::string, int32_t> lookups;   // server name as the request names it: verdict
  int32_t lookupOther = secd::NOT_FOUND;
  std::map<std::string, int32_t> verifies;  // expected file name: verdict
  int32_t verifyOther = secd::VFY_FAILED;
  int32_t update = secd::UPD_OK;
  std::map<int32_t, secd::CTLItem> items;   // by index
  std::map<int, Behaviour> behaviour;       // by request type; Answer when missing
  std::optional<std::string> rewrite;       // VERIFY_FILE writes this into the file
};

// Reads the text of a configuration file. On a bad line returns false with
// "line N: why" in error and leaves out as it was.
bool parseConf(std::string_view text, Conf* out, std::string* error);

}  // namespace secdsim
