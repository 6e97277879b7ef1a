// The programs a phone runs that never have trace files of their own: its shells,
// standard commands and maintenance tools. `movrik -n` leaves them out of the
// not-controllable list. Each name stands between two underscores; this text is the
// one place the build sets them.
#pragma once

namespace movrik {

inline constexpr char kExclusions[] =
    "_movrik_,_sh_,_tarnel_,_su_,_id_,_groups_,_whoami_,_date_,_tftp_,_ping_,"
    "_fabx_,_ozk_,_memq_,_ps_,_ls_,_cat_,_echo_,_sleep_,_rm_,_cp_,"
    "_mv_,_mkdir_,_rmdir_,_ln_,_chmod_,_chown_,_touch_,_pwd_,_df_,_du_,"
    "_more_,_head_,_tail_,_grep_,_find_,_wc_,_sort_,_kill_,_sync_,_mount_,"
    "_umount_,_uname_,_hostname_,_ifconfig_,_netstat_,_route_,_arp_,_lsmod_,_insmod_,_rmmod_,"
    "_ipcs_,_ipcrm_,_dmesg_,_free_,_top_,_reboot_,_env_,_printenv_,_stty_,_tty_,"
    "_test_,_true_,_false_,_expr_,_basename_,_dirname_,_tee_,_xargs_,_sed_,_awk_,"
    "_vi_,_od_,_hexdump_,_strings_,_nice_,_time_,_movrik_,_zelq_,_tftpd_";

}  // namespace movrik
