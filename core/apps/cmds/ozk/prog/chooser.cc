/*
 * Finds core files in the default directory and lets the user view them. Up to 32 matching names
 * are collected with their dates; none leads to the usage text, one is shown at once, and more
 * open a numbered menu that repeats until the user quits. Viewing goes through viewCoreFile with
 * one shared Viewer, so what its unwinder holds carries over from file to file.
 */
#include "chooser.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "options.h"
#include "plat/num.h"
#include "plat/progname.h"
#include "plat/root.h"

namespace ozk {
namespace {

constexpr size_t kNameMax = 127;
constexpr size_t kAnswerMax = 30;
constexpr size_t kDateMax = 63;

struct Entry {
  std::string path;  // a phone path
  std::string date;
};

// The modification time as the C library's asctime text without its newline.
std::string dateOf(const std::string& path) {
  // Stays "n/a" when stat fails, the time is 0 or it cannot be converted; the file is listed all
  // the same.
  std::string date = "n/a";
  struct stat st;
  if (::stat(plat::path(path).c_str(), &st) != 0) {
    std::printf("warn! stat() failed for %s, errno %d\n", path.c_str(), errno);
    return date;
  }
  struct tm tm;
  char buf[64];
  if (st.st_mtime != 0 && localtime_r(&st.st_mtime, &tm) != nullptr &&
      asctime_r(&tm, buf) != nullptr) {
    date.assign(buf, strnlen(buf, kDateMax));
    // Callers add their own newline after the date.
    if (!date.empty() && date.back() == '\n') date.pop_back();
  }
  return date;
}

// One answer line: its first 30 characters, the rest of the line dropped so it is never
// taken for the next answer. False at the end of the input.
bool readAnswer(std::string* answer) {
  // The prompts end without a newline and could otherwise sit in the buffer while getchar waits.
  std::fflush(stdout);
  answer->clear();
  int c;
  // Tells an empty line, which returns true with an empty answer, from the end of the input, which
  // returns false. A last line without a newline still counts as an answer.
  bool any = false;
  while ((c = std::getchar()) != EOF) {
    any = true;
    if (c == '\n') break;
    if (answer->size() < kAnswerMax) answer->push_back(static_cast<char>(c));
  }
  return any;
}

int view(Viewer& v, const Entry& e) {
  std::printf("\ncore file    : %s\n", e.path.c_str());
  std::printf("core dump at :  %s\n", e.date.c_str());
  std::printf("-----------------------------------------------\n\n");
  // A fault exits the process inside viewCoreFile, so the closing lines that callers print follow
  // a complete view.
  return viewCoreFile(v, e.path);
}

int choose(Viewer& v, const std::vector<Entry>& entries) {
  int count = static_cast<int>(entries.size());
  int result = 0;
  std::string answer;
  for (;;) {
    std::printf("\navailable core files:\n");
    for (int i = 0; i < count; ++i) {
      std::printf("  [%2d]:  %s\n", i + 1, entries[i].path.c_str());
      std::printf("         core dump at: %s\n\n", entries[i].date.c_str());
    }
    std::printf("you can view a core file by entering its number,\n");
    std::printf("or just hit <CR> key to quit\n");
    std::printf(">>> enter the number of core file to show [1-%d] : ", count);
    // Quitting here returns the last view's result, or 0 when nothing was viewed.
    if (!readAnswer(&answer) || answer.empty()) break;
    int32_t k = plat::strtol32(answer.c_str(), nullptr, 10);
    if (k < 1 || k > count) {
      std::printf("invalid core file number, should be [1-%d], try again...\n", count);
      return 1;
    }
    // The menu counts from 1, and the range check above keeps k - 1 inside the list.
    const Entry& e = entries[static_cast<size_t>(k - 1)];
    result = view(v, e);
    std::printf("end of corefile, [%2d]:  %s\n", k, e.path.c_str());
    std::printf("core dump at         :  %s\n\n", e.date.c_str());
    std::printf(">>> view another core file ?  (y/n) : [y] ");
    if (!readAnswer(&answer)) break;
    // Just pressing return means yes, the default shown in the prompt. Text other than "y" or "Y"
    // ends the loop.
    if (!answer.empty() && answer != "y" && answer != "Y") break;
  }
  std::printf("quit\n");
  return result;
}

}  // namespace

int chooseCoreFile(Viewer& v) {
  std::printf("%s %s\n", zel::__progname, kVersion);
  std::printf("\nlooking for core files in default location (%s)\n", kCoreDir);
  DIR* dir = ::opendir(plat::path(kCoreDir).c_str());
  if (dir == nullptr) {
    std::printf("error! failed to open directory %s, errno %d\n", kCoreDir, errno);
    return 1;
  }
  std::vector<Entry> entries;
  // Entries keep the order readdir gives them; they are not sorted by name or date.
  while (entries.size() < kChooserMax) {
    const struct dirent* d = ::readdir(dir);
    if (d == nullptr) break;
    size_t len = std::strlen(d->d_name);
    // ".core" may stand anywhere in the name, so "app.core.1" is taken too.
    if (len == 0 || len > kNameMax || std::strstr(d->d_name, ".core") == nullptr) continue;
    Entry e;
    e.path = std::string(kCoreDir) + "/" + d->d_name;
    e.date = dateOf(e.path);
    entries.push_back(std::move(e));
  }
  ::closedir(dir);

  if (entries.empty()) {
    std::printf("\nno core files found in default location !!\n");
    std::printf("if any alternate location is known, please try again...\n\n");
    usage();
    return 0;
  }
  std::printf("\nfound %d core file%c\n", static_cast<int>(entries.size()),
              entries.size() == 1 ? ' ' : 's');
  // Also printed when exactly 32 files exist, because the loop stops at the limit without looking
  // for another.
  if (entries.size() == kChooserMax)
    std::printf("(warn! too many core files, may have missed some...)\n");
  if (entries.size() == 1) {
    int result = view(v, entries[0]);
    std::printf("\nend of corefile :  %s\n", entries[0].path.c_str());
    std::printf("core dump at    :  %s\n\n", entries[0].date.c_str());
    return result;
  }
  return choose(v, entries);
}

}  // namespace ozk
