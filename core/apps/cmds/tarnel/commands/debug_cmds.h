// The per-process debug commands: each maps its option words to a trace flag name of
// its process's master file and hands it to the trace records, which run movrik.
#pragma once
#include "engine.h"

namespace tarnel {

int cmd_debug_dhcp(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_pcd(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_dns(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_inetd(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_quorlin(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_dulmarn(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_init(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_dsp(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_ntp(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_process(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_flashfs(int argc, char** argv, int negated, commandNode* node);
int cmd_debug_secd(int argc, char** argv, int negated, commandNode* node);
int cmd_jvm_logging_level(int argc, char** argv, int negated, commandNode* node);

// The help texts of these commands, laid out from their option tables.
const char* debug_dhcp_help();
const char* debug_pcd_help();
const char* debug_dns_help();
const char* debug_inetd_help();
const char* debug_quorlin_help();
const char* debug_dulmarn_help();
const char* debug_init_help();
const char* debug_dsp_help();
const char* debug_ntp_help();
const char* debug_process_help();
const char* debug_flashfs_help();
const char* debug_secd_help();
const char* jvm_logging_level_help();

}  // namespace tarnel
