// The show commands: the phone's standard programs run by absolute path with a command
// line built from fixed texts and the option words typed, and "show inventory" from the
// manufacturing record.
#pragma once
#include <cstddef>

#include "engine.h"

namespace zel {
struct t_fabxInfo;
}

namespace tarnel {

int cmd_show_dhcp(int argc, char** argv, int negated, commandNode* node);
int cmd_show_pcd(int argc, char** argv, int negated, commandNode* node);
int cmd_show_inetd(int argc, char** argv, int negated, commandNode* node);
int cmd_show_socket(int argc, char** argv, int negated, commandNode* node);
int cmd_show_version(int argc, char** argv, int negated, commandNode* node);
int cmd_show_process(int argc, char** argv, int negated, commandNode* node);
int cmd_show_diskspace(int argc, char** argv, int negated, commandNode* node);
int cmd_show_driver(int argc, char** argv, int negated, commandNode* node);
int cmd_show_memory(int argc, char** argv, int negated, commandNode* node);
int cmd_show_load_history(int argc, char** argv, int negated, commandNode* node);
int cmd_show_ipc_stat(int argc, char** argv, int negated, commandNode* node);
int cmd_show_inventory(int argc, char** argv, int negated, commandNode* node);

// The phone models "show inventory" knows.
struct modelEntry {
  char modelId[20];
  char modelDescr[61];
};
constexpr int kModelCount = 9;
extern const modelEntry modelTable[kModelCount];

// The manufacturing record's fields that "show inventory" reads lie in its first
// 104 bytes; a record shorter than that is refused.
constexpr size_t kInventoryBytes = 0x68;

// The two forms of the inventory, from a record read whole: the model table's (NAME
// and PID lines, nothing for an unknown model) and the single line of the build that
// has no model table. Both give 0.
int show_inventory_models(const zel::t_fabxInfo& rec);
int show_inventory_line(const zel::t_fabxInfo& rec);

extern const char kShowDhcpHelp[];
extern const char kShowPcdHelp[];
extern const char kShowInetdHelp[];
extern const char kShowVersionHelp[];
extern const char kShowLoadHistoryHelp[];
extern const char kShowInventoryHelp[];
const char* show_socket_help();
const char* show_process_help();
const char* show_diskspace_help();
const char* show_driver_help();
const char* show_memory_help();
const char* show_ipc_stat_help();

}  // namespace tarnel
