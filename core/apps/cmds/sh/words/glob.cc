/*
 * Tests names against wildcard patterns and expands a word whose last path component has a
 * wildcard into sorted file names. globWord reads the directory that the word names, passes the
 * entries to globMatch and puts the hits into the caller's array as arena strings, which last
 * until arenaReset. globMatch leaves bracket lists to matchClass and remembers only the latest
 * star, which it lengthens after a mismatch.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>

#include "plat/root.h"
#include "words/arena.h"
#include "words/words.h"

namespace sh {
namespace {

// Matches one class "[...]" at *pp against c; advances *pp past it. -1 when the class
// has no closing bracket (it then never matches).
int matchClass(const char** pp, char c) {
  const char* p = *pp + 1;
  bool hit = false;
  // The scan goes on after a hit, because the caller needs the position past the closing bracket.
  while (*p != ']') {
    if (*p == '\0') return -1;
    if (*p == '\\') {
      ++p;
      if (*p == '\0') return -1;
    }
    if (*p == c) hit = true;
    ++p;
  }
  *pp = p + 1;
  return hit ? 1 : 0;
}

}  // namespace

int globMatch(const char* name, const char* pattern) {
  const char* n = name;
  const char* p = pattern;
  const char* starP = nullptr;  // pattern position after the most recent star
  const char* starN = nullptr;  // where in the name that star's match ends
  for (;;) {
    if (*p == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    // Stars at this point have been consumed above, so an ended name matches only if the pattern
    // has ended too.
    if (*n == '\0') return *p == '\0' ? 1 : 0;
    bool ok;
    const char* next = p;
    if (*p == '\0') {
      ok = false;
    } else if (*p == '?') {
      ok = true;
      ++next;
    } else if (*p == '[') {
      int r = matchClass(&next, *n);
      if (r < 0) return 0;
      ok = r == 1;
    } else if (*p == '\\') {
      if (p[1] == '\0') return 0;
      ok = p[1] == *n;
      next = p + 2;
    } else {
      ok = *p == *n;
      ++next;
    }
    if (ok) {
      p = next;
      ++n;
      continue;
    }
    if (starP == nullptr) return 0;
    // The latest star takes one more character and the rest of the pattern starts over: for abcbd
    // and "a*bd" it takes nothing, then b, then bc. Earlier stars need no retry, since the latest
    // can absorb the difference.
    n = ++starN;
    p = starP;
  }
}

int compareNames(const void* a, const void* b) {
  return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

int globWord(const char* word, int max, char** out) {
  const char* slash = std::strrchr(word, '/');
  const char* last = slash ? slash + 1 : word;
  if (std::strpbrk(word, "*?[") == nullptr) return 0;
  for (const char* c = word; c < last; ++c)
    if (*c == '*' || *c == '?' || *c == '[') {
      std::fputs("Wildcards only implemented for last filename component\n", stderr);
      return -1;
    }
  std::string dir;
  if (slash == nullptr)
    dir = ".";
  else if (slash == word)
    dir = "/";
  else
    dir.assign(word, static_cast<size_t>(slash - word));
  if (dir.size() > 255) {
    errno = ENAMETOOLONG;
    std::perror(dir.c_str());
    return -1;
  }
  std::string prefix;
  // "/" stays as it is and src becomes src/, so a match reads the way the word was typed; a bare
  // word gets no ./ in front.
  if (slash != nullptr) prefix = dir.back() == '/' ? dir : dir + "/";
  DIR* d = ::opendir(plat::path(dir).c_str());
  if (d == nullptr) {
    std::perror(dir.c_str());
    return -1;
  }
  int count = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!globMatch(e->d_name, last)) continue;
    // The test comes before storing, so exactly max matches succeed and out is never overrun.
    if (count == max) {
      std::fputs("Too many filename matches\n", stderr);
      ::closedir(d);
      return -1;
    }
    std::string full = prefix + e->d_name;
    char* s = arenaStrdup(full.c_str());
    if (s == nullptr) {
      std::fputs("No memory for filename\n", stderr);
      ::closedir(d);
      return -1;
    }
    out[count++] = s;
  }
  ::closedir(d);
  if (count == 0) {
    std::fputs("No matches\n", stderr);
    return -1;
  }
  std::qsort(out, static_cast<size_t>(count), sizeof(char*), compareNames);
  return count;
}

}  // namespace sh
