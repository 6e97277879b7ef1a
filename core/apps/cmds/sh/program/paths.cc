/*
 * Turns the host's working directory into the path seen inside the phone root, and resolves paths
 * purely as text, so symbolic links are not followed and the target need not exist.
 */
#include "program/paths.h"

#include <climits>
#include <unistd.h>
#include <vector>

#include "plat/root.h"

namespace sh {

std::string phoneCwd() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return {};
  std::string host = buf;
  const std::string& root = plat::root();
  if (root.empty()) return host;
  if (host == root) return "/";
  // The slash test keeps siblings out: with root /a/ph, /a/ph/bin becomes /bin, but /a/phone only
  // shares the prefix.
  if (host.size() > root.size() && host.compare(0, root.size(), root) == 0 && host[root.size()] == '/')
    return host.substr(root.size());
  // Outside the phone root there is no phone form to show.
  return host;
}

std::string phoneAbsolute(std::string_view path) {
  std::string full;
  if (!path.empty() && path[0] == '/') {
    full = path;
  } else {
    full = phoneCwd();
    full += '/';
    full += path;
  }
  // The parts are views into full, which must stay unchanged until out is built. /usr/./lib/../bin
  // leaves usr and bin.
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

}  // namespace sh
