/*
 * Keeps the shell's background children from start to report. addJob puts a child on the active
 * list, takeJob detaches it by pid, and jobDone queues it with its wait status until
 * reportDoneJobs prints and frees it, oldest end first. Both lists use the same prev and next
 * links, so a job must leave the active one before it joins the other.
 */
#include "dispatch/jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

#include "dispatch/status.h"

namespace sh {
namespace {

Job* g_active = nullptr;
int g_activeCount = 0;
Job* g_doneHead = nullptr;
Job* g_doneTail = nullptr;

// Leaves g_activeCount as it is; the caller lowers it.
void unlinkActive(Job* j) {
  if (j->prev) j->prev->next = j->next;
  else g_active = j->next;
  if (j->next) j->next->prev = j->prev;
  j->prev = j->next = nullptr;
}

}  // namespace

Job* addJob(pid_t pid, const char* text) {
  if (g_activeCount >= kJobsMax) {
    std::fputs("sh: background process table full\n", stdout);
    return nullptr;
  }
  Job* j = static_cast<Job*>(std::calloc(1, sizeof(Job)));
  if (j == nullptr) {
    std::fprintf(stderr, "%s: %s\n", "sh", std::strerror(ENOMEM));
    return nullptr;
  }
  j->pid = pid;
  // A new job gets the lowest free number, which keeps the list sorted: with 1, 2 and 4 active the
  // walk stops at 2 and the job becomes 3.
  if (g_active == nullptr || g_active->number != 1) {
    j->number = 1;
    j->next = g_active;
    if (g_active) g_active->prev = j;
    g_active = j;
  } else {
    Job* at = g_active;
    while (at->next != nullptr && at->next->number == at->number + 1) at = at->next;
    j->number = at->number + 1;
    j->prev = at;
    j->next = at->next;
    if (at->next) at->next->prev = j;
    at->next = j;
  }
  ++g_activeCount;
  std::printf("[%d] %d\n", j->number, static_cast<int>(pid));
  std::snprintf(j->text, sizeof j->text, "%s", text);
  return j;
}

Job* takeJob(pid_t pid) {
  for (Job* j = g_active; j != nullptr; j = j->next)
    if (j->pid == pid) {
      unlinkActive(j);
      --g_activeCount;
      return j;
    }
  return nullptr;
}

void jobDone(Job* j, int status) {
  j->waitStatus = status;
  j->prev = g_doneTail;
  j->next = nullptr;
  if (g_doneTail) g_doneTail->next = j;
  else g_doneHead = j;
  g_doneTail = j;
}

int activeJobs() { return g_activeCount; }

void reportJob(const Job* j, bool newline) {
  if (newline) std::fputs("\n", stdout);
  int st = j->waitStatus;
  // Any exit counts as Done, whatever its code.
  if (WIFEXITED(st))
    std::printf("[%d]\tDone\t\t%s\n", j->number, j->text);
  else if (WIFSIGNALED(st))
    std::printf("[%d]\t%s\t\t%s\n", j->number, signalText(WTERMSIG(st)), j->text);
  else
    std::printf("[%d]\t%s\t\t%s\n", j->number, signalText(WSTOPSIG(st)), j->text);
}

void reportDoneJobs(bool newline) {
  while (g_doneHead) {
    Job* j = g_doneHead;
    g_doneHead = j->next;
    // Without this the next jobDone would link its job behind a freed one.
    if (g_doneHead == nullptr) g_doneTail = nullptr;
    reportJob(j, newline);
    std::free(j);
  }
  std::fflush(stdout);
}

}  // namespace sh
