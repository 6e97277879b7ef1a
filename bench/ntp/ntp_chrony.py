#!/usr/bin/env python3
"""ntp against chronyd as a client (-x: it never touches a clock): each polls the same
chrony server, serving its local clock from a network namespace of its own, for the
same number of polls at the same interval (1/16 s: chrony's minpoll -4, and ntp's
64-second poll with its test-only tick scale of 1024). Prints each one's peak resident
memory and CPU time, and their ratios. Runs itself in a private network namespace with
CAP_SYS_TIME out of the bounding set, so nothing here can reach the host's clock or
network."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = "@CMAKE_SOURCE_DIR@"
BIN = "@ZEL_BIN_DIR@"
POLLS = int(os.environ.get("NTP_BENCH_POLLS", "200"))
CHRONYD = os.path.join(SOURCE, "build-peers/chrony/usr/sbin/chronyd")
PEER_NS = os.path.join(SOURCE, "core/apps/daemons/ntp/tests/peer_ns.sh")


def inside():
    if os.environ.get("NTP_BENCH_INSIDE"):
        return
    if not os.access(CHRONYD, os.X_OK):
        sys.exit(f"{CHRONYD} is missing: scripts/deps.sh unpacks it (make bench runs it)")
    env = dict(os.environ, NTP_BENCH_INSIDE="1")
    os.execve("/usr/bin/setpriv", ["setpriv", "--bounding-set=-sys_time", "/usr/bin/unshare", "-n", "--",
                                   sys.executable, os.path.abspath(__file__)], env)


def count(path, pattern):
    try:
        with open(path, errors="replace") as f:
            return len(re.findall(pattern, f.read(), re.M))
    except FileNotFoundError:
        return 0


def measure(name, argv, env, log, pattern):
    """Runs argv until log holds POLLS matches of pattern; its peak RSS (kB) and CPU (s)."""
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    while count(log, pattern) < POLLS:
        if proc.poll() is not None or time.monotonic() - start > 30 + POLLS:
            proc.kill()
            sys.exit(f"{name}: {count(log, pattern)} polls, then it stopped or stalled")
        time.sleep(0.05)
    wall = time.monotonic() - start
    # The peak of the program's own image: the high-water mark starts anew at exec,
    # where the rusage maximum would still count the forking python.
    with open(f"/proc/{proc.pid}/status") as f:
        peak = int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1))
    proc.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(proc.pid, 0)
    cpu = usage.ru_utime + usage.ru_stime
    print(f"{name:28s} {POLLS} polls in {wall:5.1f} s: peak RSS {peak:6d} kB, CPU {cpu * 1000:7.1f} ms")
    return peak, cpu


def main():
    inside()
    work = tempfile.mkdtemp(prefix="zb", dir="/tmp")
    server = None
    try:
        sconf = os.path.join(work, "server.conf")
        with open(sconf, "w") as f:
            f.write("port 123\nbindaddress 127.0.0.1\nlocal stratum 8\nallow 127.0.0.0/8\ncmdport 0\n"
                    f"bindcmdaddress /\npidfile {work}/server.pid\n")
        server = subprocess.Popen([PEER_NS, os.path.join(work, "server.log"), CHRONYD, "-x", "-d", "-u", "root",
                                   "-f", sconf], stdout=subprocess.PIPE, start_new_session=True)
        if server.stdout.readline().strip() != b"ready":
            sys.exit("the server's namespace did not come up")

        # ntp in a phone root of its own, with the inetd stand-in answering its network wait.
        root = os.path.join(work, "root")
        subprocess.run([os.path.join(BIN, "zelroot"), root], check=True)
        os.makedirs(os.path.join(root, "usr/local/etc"), exist_ok=True)
        with open(os.path.join(root, "usr/local/etc/ntp.conf"), "w") as f:
            f.write("server 127.0.0.1\n")
        # One trace line a poll (packets sent), as chrony writes one measurement line.
        with open(os.path.join(root, "usr/local/trace/ntp.trc"), "w") as f:
            f.write("tracemask 0x20\npersistentlevel LOG_NONE\nbaseseverity LOG_INFO\n")
        env = dict(os.environ, ZEL_ROOT=root, TZ="UTC", PATH=os.path.join(root, "bin") + ":" + os.environ["PATH"])
        env.pop("ZEL_TRACE_STDERR", None)
        inetd = subprocess.Popen([os.path.join(root, "bin/inetd")], env=env, stdout=subprocess.PIPE)
        inetd.stdout.readline()
        ours = measure("ntp", [os.path.join(root, "bin/ntp")], dict(env, ZEL_NTP_TICK_SCALE="1024"),
                       os.path.join(root, "var/log/trace.log"), r"Send pkt to 127\.0\.0\.1")
        inetd.terminate()
        inetd.wait()
        subprocess.run([os.path.join(root, "bin/zelq"), "clean"], env=env, stdout=subprocess.DEVNULL)

        cdir = os.path.join(work, "client")
        os.makedirs(cdir)
        cconf = os.path.join(cdir, "client.conf")
        with open(cconf, "w") as f:
            f.write("server 127.0.0.1 minpoll -4 maxpoll -4\nport 0\ncmdport 0\nbindcmdaddress /\n"
                    f"pidfile {cdir}/client.pid\nlogdir {cdir}\nlog measurements\n")
        theirs = measure("chronyd (client, -x)", [CHRONYD, "-x", "-d", "-u", "root", "-f", cconf], os.environ,
                         os.path.join(cdir, "measurements.log"), r"^\d{4}-\d\d-\d\d ")
        print(f"ratio ntp / chronyd: peak RSS {ours[0] / theirs[0]:.2f}, CPU {ours[1] / max(theirs[1], 1e-6):.2f}")
    finally:
        if server is not None:
            os.killpg(server.pid, signal.SIGTERM)
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
