#include "trace_records.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "console.h"
#include "engine.h"
#include "execute.h"
#include "plat/num.h"
#include "plat/trace.h"

namespace tarnel {

traceRecord traceRecords[TRC_PROCESS_COUNT];

const char* const traceRecordNames[TRC_PROCESS_COUNT] = {
    "dulmarn", "gelmarn", "fosmarn", "pcd", "dhcp", "dns", "vorseld",
    "inetd",   "init",    "quorlin", "dsp", "ntp",  "secd",
};

namespace {

constexpr size_t kMasterPathMax = 255;
constexpr char kKeyword[] = "baseseverity";
constexpr size_t kKeywordLen = sizeof kKeyword - 1;

// One line of a master file: notes a base severity, or names a bit.
void readMasterLine(std::string& text, traceRecord* record, bool* haveSeverity) {
  if (text.empty() || text[0] == '#') return;
  char* p = text.data();
  while (*p == ' ') ++p;  // blanks only: a tab-indented line is not read
  if (::strncasecmp(p, kKeyword, kKeywordLen) == 0) {
    p += kKeywordLen;
    while (*p == ' ') ++p;
    if (*p != '\0') *haveSeverity = true;
    return;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) return;
  char* save = nullptr;
  char* number = ::strtok_r(p, " \t,\n", &save);
  char* flag = number != nullptr ? ::strtok_r(nullptr, " \t,\n", &save) : nullptr;
  if (flag == nullptr) return;
  uint32_t bit = plat::strtoul32(number, nullptr, 0);
  if (bit >= static_cast<uint32_t>(kTraceFlagBits) || record->flagNames[bit] != nullptr) return;
  record->flagNames[bit] = ::strdup(flag);  // out of memory: the bit stays unnamed
}

// The lowest-numbered bit whose flag name begins with the text, or 0.
uint32_t lowestBitNamed(const traceRecord* record, const char* text) {
  size_t len = std::strlen(text);
  for (int bit = 0; bit < kTraceFlagBits; ++bit) {
    const char* name = record->flagNames[bit];
    if (name != nullptr && std::strncmp(name, text, len) == 0) return 1u << bit;
  }
  return 0;
}

}  // namespace

int trc_load_info(const char* traceName, traceRecord* record) {
  if (record == nullptr) return UI_BAD_ARGS;
  if (record->loaded) return UI_OK;
  if (traceName == nullptr) return UI_BAD_ARGS;
  char path[kMasterPathMax + 1];
  int n = std::snprintf(path, sizeof path, "%s/%s%s", kTraceMasterDir, traceName, kTraceMasterSuffix);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return UI_NOT_FOUND;
  // Lines are judged whole: a bit line with a long description still names its bit,
  // and no piece of a long line is ever taken for a line of its own.
  zel::TrcLines file(path);
  if (file.openError() != 0) return UI_NOT_FOUND;
  bool haveSeverity = false;
  std::string line;
  while (file.next(line)) readMasterLine(line, record, &haveSeverity);
  if (!haveSeverity) return UI_INTERNAL;
  record->loaded = 1;
  return UI_OK;
}

uint32_t trc_flag_mask(const traceRecord* record, const char* flagName, const char* const* flagList) {
  if (record == nullptr) return 0;
  if (flagName != nullptr) {
    if (::strncasecmp(flagName, "ALL", 3) == 0) {
      uint32_t mask = 0;
      for (int bit = 0; bit < kTraceFlagBits; ++bit)
        if (record->flagNames[bit] != nullptr) mask |= 1u << bit;
      return mask;
    }
    return lowestBitNamed(record, flagName);
  }
  uint32_t mask = 0;
  for (const char* const* entry = flagList; entry != nullptr && *entry != nullptr; ++entry)
    mask |= lowestBitNamed(record, *entry);
  return mask;
}

int trc_set_flags(traceRecord* record, const char* flagName, const char* traceName, const char* const* flagList,
                  int negated) {
  if (record == nullptr || traceName == nullptr) return UI_BAD_ARGS;
  uint32_t mask = trc_flag_mask(record, flagName, flagList);
  char line[kRunLineMax + 1];
  if (!negated) {
    record->enabledMask |= mask;
    std::snprintf(line, sizeof line, "%s -p %s -t 0x%08x -b LOG_DEBUG", kMovrikProgram, traceName,
                  record->enabledMask);
  } else {
    record->enabledMask &= ~mask;
    if (record->enabledMask == 0)
      std::snprintf(line, sizeof line, "%s -p %s -r", kMovrikProgram, traceName);
    else
      std::snprintf(line, sizeof line, "%s -p %s -t 0x%08x", kMovrikProgram, traceName, record->enabledMask);
  }
  ui_trace(UI_TRACE_ENGINE, "Command is: %s\n", line);
  return debug_ui_run_program(line);
}

void trc_free_info(traceRecord* records) {
  if (records == nullptr) return;
  // Names stored by a read that found no base severity are freed too: the record
  // keeps them between reads, and at shut-down nothing else would.
  for (int i = 0; i < TRC_PROCESS_COUNT; ++i) {
    for (char*& name : records[i].flagNames) {
      std::free(name);
      name = nullptr;
    }
    records[i].loaded = 0;
    records[i].enabledMask = 0;
  }
}

int trc_restore_all() {
  char line[kRunLineMax + 1];
  std::snprintf(line, sizeof line, "%s -r", kMovrikProgram);
  return debug_ui_run_program(line);
}

int trc_set_jvm_severity(const char* severityName) {
  if (severityName == nullptr) return UI_BAD_ARGS;
  char line[kRunLineMax + 1];
  std::snprintf(line, sizeof line, "%s -p kestrom.zel -b %s", kMovrikProgram, severityName);
  return debug_ui_run_program(line);
}

}  // namespace tarnel
