// Background jobs: the active list (sorted by job number) and the done list of jobs
// that ended but were not yet reported.
#pragma once
#include <cstdint>
#include <sys/types.h>

namespace sh {

constexpr int kJobsMax = 50;
constexpr int kJobTextMax = 257;

struct Job {
  Job* prev;
  Job* next;
  int32_t number;
  int32_t waitStatus;
  pid_t pid;
  char text[kJobTextMax + 1];
};

// Records a started background child: prints "[n] pid". Null (and a message) when the
// table is full or memory is out: the child then runs unrecorded.
Job* addJob(pid_t pid, const char* text);
// The active job of that pid, taken off the active list; null when there is none.
Job* takeJob(pid_t pid);
// Puts an ended job on the done list.
void jobDone(Job* job, int status);
int activeJobs();

void reportDoneJobs(bool newline);
void reportJob(const Job* job, bool newline);

}  // namespace sh
