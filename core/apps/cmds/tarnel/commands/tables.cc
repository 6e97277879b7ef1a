/*
 * Holds the shell's built-in commands as arrays of rows that tie the words of a command to its
 * description, help text and handler, grouped by the process or area they concern. Each array
 * carries no length and ends in a row of nulls, and builtinCommandTables strings the arrays
 * together in registration order, itself ended by a null pointer. Some help texts are constants,
 * while others come from functions called when the arrays are initialised, so the rows must not be
 * read from another file's static initialiser, where they may still be empty.
 */
#include "tables.h"

#include "core_cmds.h"
#include "debug_cmds.h"
#include "show_cmds.h"

namespace tarnel {

// Rows: command, description, help, alias target, external handler, handler. The
// registration order decides the shape of each level and so the order of every list.

const commandTableEntry coreCommands[] = {
    {"help", "Display help for a command", kHelpHelp, nullptr, nullptr, cmd_help},
    {"help commands", "Display this list", kHelpCommandsHelp, nullptr, nullptr, cmd_help_commands},
    {"debug vorsel", "Debug vorseld process", kDebugVorselHelp, nullptr, nullptr, cmd_debug_vorsel},
    {"debug ui", "Enable UI debug setting", kDebugUiHelp, nullptr, nullptr, cmd_debug_ui},
    {"debug all", "Enable/Disable all debugging", kDebugAllHelp, nullptr, nullptr, cmd_debug_all},
    {"alias", "Creates a pseudonym or shorthand for a command", kAliasHelp, nullptr, nullptr, cmd_alias},
    {"exit", "Exit the shell", kExitHelp, nullptr, nullptr, cmd_exit},
    {"history", "Displays the command history list", kHistoryHelp, nullptr, nullptr, cmd_history},
    {"cfg ui prompt", "Change prompt to a specified string", kCfgUiPromptHelp, nullptr, nullptr, cmd_cfg_ui_prompt},
    {"quit", nullptr, nullptr, "exit", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The two rows share a table but not a level: the first word puts one below "debug" and the other
// below "show", next to rows that come from other tables.
const commandTableEntry dhcpCommands[] = {
    {"debug dhcp", "Enable dhcp process debug settings", debug_dhcp_help(), nullptr, nullptr, cmd_debug_dhcp},
    {"show dhcp", "Show dhcp configuration information", kShowDhcpHelp, nullptr, nullptr, cmd_show_dhcp},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The debug row selects bits of the dulmarn trace, while the show row beside it reports sockets
// and takes its own option words.
const commandTableEntry dulmarnCommands[] = {
    {"debug dulmarn", "Enable dulmarn process debug settings", debug_dulmarn_help(), nullptr, nullptr,
     cmd_debug_dulmarn},
    {"show socket", "show socket information", show_socket_help(), nullptr, nullptr, cmd_show_socket},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const commandTableEntry pcdCommands[] = {
    {"debug pcd", "Enable pcd process debug settings", debug_pcd_help(), nullptr, nullptr, cmd_debug_pcd},
    {"show pcd", "Show pcd configuration information", kShowPcdHelp, nullptr, nullptr, cmd_show_pcd},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Three processes share this table, and only inetd among them has a show row. The null row has to
// stay last, since a reader that stops there does not reach a row placed after it.
const commandTableEntry netServicesCommands[] = {
    {"debug dns", "Enable dns process debug settings", debug_dns_help(), nullptr, nullptr, cmd_debug_dns},
    {"debug inetd", "Enable inetd process debug settings", debug_inetd_help(), nullptr, nullptr, cmd_debug_inetd},
    {"debug quorlin", "Enable quorlin process debug settings", debug_quorlin_help(), nullptr, nullptr,
     cmd_debug_quorlin},
    {"show inetd", "Show inetd configuration information", kShowInetdHelp, nullptr, nullptr, cmd_show_inetd},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const commandTableEntry initCommands[] = {
    {"debug init", "Enable init process debug settings", debug_init_help(), nullptr, nullptr, cmd_debug_init},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// "show load history" and "show ipc stat" have three words, so "load" and "ipc" are only steps on
// the way and have no row of their own. The show rows for dhcp, socket, pcd and inetd stand in the
// tables above and are registered earlier.
const commandTableEntry showCommands[] = {
    {"show version", "Display current ZEL version", kShowVersionHelp, nullptr, nullptr, cmd_show_version},
    {"show process", "shows process information", show_process_help(), nullptr, nullptr, cmd_show_process},
    {"show diskspace", "Displays disk usage statistics", show_diskspace_help(), nullptr, nullptr, cmd_show_diskspace},
    {"show driver", "Shows loaded drivers in the system", show_driver_help(), nullptr, nullptr, cmd_show_driver},
    {"show memory", "show memory usage", show_memory_help(), nullptr, nullptr, cmd_show_memory},
    {"show load history", "shows load/image history", kShowLoadHistoryHelp, nullptr, nullptr, cmd_show_load_history},
    {"show ipc stat", "shows ipc statistics", show_ipc_stat_help(), nullptr, nullptr, cmd_show_ipc_stat},
    {"show inventory", "shows unique device identifier", kShowInventoryHelp, nullptr, nullptr, cmd_show_inventory},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const commandTableEntry dspCommands[] = {
    {"debug dsp", "Enable dsp process debug settings", debug_dsp_help(), nullptr, nullptr, cmd_debug_dsp},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const commandTableEntry ntpCommands[] = {
    {"debug ntp", "Enable ntp process debug settings", debug_ntp_help(), nullptr, nullptr, cmd_debug_ntp},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The word typed and the trace name differ here: "debug process" makes movrik set the trace of
// gelmarn.
const commandTableEntry processCommands[] = {
    {"debug process", "Enable process process debug settings", debug_process_help(), nullptr, nullptr,
     cmd_debug_process},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// This command sets the base severity of the kestrom.zel trace and sends no mask. A leading "no"
// has nothing to clear, so it is answered with the help text.
const commandTableEntry jvmCommands[] = {
    {"jvm logging level", "Enable jvm process to allow individual module debugging", jvm_logging_level_help(),
     nullptr, nullptr, cmd_jvm_logging_level},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const commandTableEntry secdCommands[] = {
    {"debug secd", "Enable secure daemon debug settings ", debug_secd_help(), nullptr, nullptr, cmd_debug_secd},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The bits chosen here go to movrik under the trace name fosmarn.
const commandTableEntry flashfsCommands[] = {
    {"debug flashfs", "Enable flashfs process debug settings", debug_flashfs_help(), nullptr, nullptr,
     cmd_debug_flashfs},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// A table takes part only if it is listed here, ahead of the closing null. Moving an entry changes
// the registration order and with it the order of the lists the user sees.
const commandTableEntry* const builtinCommandTables[] = {
    coreCommands,        dhcpCommands,   dulmarnCommands, pcdCommands,
    netServicesCommands, initCommands, showCommands, dspCommands, ntpCommands, processCommands,
    jvmCommands, secdCommands, flashfsCommands, nullptr,
};

}  // namespace tarnel
