// The phone root: every absolute phone path a program touches lives under $ZEL_ROOT.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// The root directory without a trailing slash ("" when ZEL_ROOT=/). A process that
// has no usable ZEL_ROOT is stopped with a message naming the program.
const std::string& root();

// True when ZEL_ROOT names an existing directory.
bool haveRoot();

// Checks ZEL_ROOT at program start; prints why and exits 2 when it is unusable.
void requireRoot(const char* progname);

// Re-reads ZEL_ROOT (the test kit switches roots inside one process).
void resetRoot();

// Host path of a phone path: absolute paths are prefixed with the root, relative
// paths stay relative to the working directory.
std::string path(std::string_view phonePath);

// Host path of the host layer's own state for this root ("host/..." under the root).
std::string statePath(std::string_view rel);

// Creates every missing directory of a host path (mode 0755). Returns 0 or -1.
int makeDirs(std::string_view hostPath);

// Appends one line (the text as given, its line end included) to a host file, making
// the directories it needs. One write, so the lines of several processes never
// interleave. 0, or -1 with errno (a short write counts as a failure).
int appendLine(const std::string& hostPath, std::string_view line);
// Opens a host file for appending the same way (close-on-exec), for a writer that
// keeps it open. The descriptor, or -1 with errno.
int openAppend(const std::string& hostPath);

// ZEL_ROOT as another process sees it, normalised like root(); empty when it has none.
std::string rootOfProcess(int pid);

}  // namespace plat
