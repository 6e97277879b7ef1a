/*
 * Runs many software timers on one alarm. Records move between a free list and an active list
 * sorted by expiry, so the head alone decides when the alarm is due. Starting a timer takes a free
 * record, sorts it in and arms for the head; the expiry pass runs the due records from the head,
 * then requeues or frees them and arms again. The pool must be set up before a timer can start.
 */
#include "timerq.h"

#include <cstdlib>
#include <cstring>

namespace ntp {

extern const TimerSource kDaemonTimerSource;

namespace {

const TimerSource* g_source = &kDaemonTimerSource;
t_ntpTimer* g_pool = nullptr;
int g_poolSize = 0;
zel::t_list g_freeTimers;
zel::t_list g_activeTimers;

// a is later than b, across the wrap of the tick counter.
bool later(int32_t a, int32_t b) {
  // From INT32_MAX - 50 to INT32_MIN + 49 the difference is 100, so the wrapped tick is rightly
  // the later one. This holds only while the two lie less than 2^31 ticks apart.
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) > 0;
}

int32_t ticksUntil(int32_t when, int32_t now) {
  return static_cast<int32_t>(static_cast<uint32_t>(when) - static_cast<uint32_t>(now));
}

t_ntpTimer* recordOf(zel::t_listNode* node) { return static_cast<t_ntpTimer*>(node->data); }

// A handle that is not a node of the pool is nobody's timer.
bool inPool(TimerHandle handle) {
  // Only addresses are compared, so a stray handle is not read through.
  for (int i = 0; i < g_poolSize; ++i)
    if (&g_pool[i].node == handle) return true;
  return false;
}

void timerInsert(t_ntpTimer* record) {
  // The walk stops at an equal expiry, so of timers due in the same tick the newest runs first.
  zel::t_listNode* walk = g_activeTimers.first;
  while (walk != nullptr && later(record->expiry, recordOf(walk)->expiry)) walk = walk->next;
  if (walk == nullptr)
    zel::listAppend(&g_activeTimers, &record->node);
  else
    zel::listInsertBefore(&g_activeTimers, walk, &record->node);
}

void timerArm(int32_t ticks) { g_source->arm(ticks); }

}  // namespace

void setTimerSource(const TimerSource* source) { g_source = source ? source : &kDaemonTimerSource; }

int timerPoolInit(int n) {
  g_source->arm(0);
  if (n < 0) return -1;
  if (n != g_poolSize || g_pool == nullptr) {
    std::free(g_pool);
    g_pool = nullptr;
    g_poolSize = 0;
    g_pool = static_cast<t_ntpTimer*>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(t_ntpTimer)));
    if (g_pool == nullptr) return -1;
    g_poolSize = n;
  }
  std::memset(static_cast<void*>(g_pool), 0, static_cast<size_t>(g_poolSize) * sizeof(t_ntpTimer));
  zel::listInit(&g_freeTimers);
  zel::listInit(&g_activeTimers);
  for (int i = 0; i < g_poolSize; ++i) {
    g_pool[i].node.data = &g_pool[i];
    zel::listAppend(&g_freeTimers, &g_pool[i].node);
  }
  return 0;
}

TimerHandle timerStart(const struct timeval* interval, int oneShot, TimerAction callback, void* arg) {
  if (interval == nullptr || callback == nullptr) return nullptr;
  // Parts of a tick are dropped: 1.234567 s gives 100 + 23 = 123 ticks.
  int64_t wide = static_cast<int64_t>(interval->tv_usec) / 10000 + static_cast<int64_t>(interval->tv_sec) * 100;
  if (wide < 0 || wide > INT32_MAX / 2) return nullptr;  // not a span the tick order can hold
  int32_t ticks = static_cast<int32_t>(wide);
  // An empty pool returns before the alarm is touched, so the pending one stays armed.
  zel::t_listNode* node = zel::listRemoveHead(&g_freeTimers);
  if (node == nullptr) return nullptr;
  t_ntpTimer* record = recordOf(node);
  timerArm(0);
  int32_t now = g_source->now();
  record->action = callback;
  record->arg = arg;
  record->expiry = static_cast<int32_t>(static_cast<uint32_t>(now) + static_cast<uint32_t>(ticks));
  record->period = oneShot == 0 ? ticks : 0;
  record->generation++;
  timerInsert(record);
  t_ntpTimer* first = recordOf(g_activeTimers.first);
  // The head may be an older timer that is already due. Arming with 0 would cancel the alarm, so
  // the signal is raised directly instead.
  if (later(first->expiry, now))
    timerArm(ticksUntil(first->expiry, now));
  else
    g_source->fireNow();
  return node;
}

int timerCancel(TimerHandle handle) {
  if (handle == nullptr || !inPool(handle) || handle->owner != &g_activeTimers) return 0;
  // The alarm is left as it was. If it was set for this timer, it comes early, and timerExpire
  // then runs nothing and arms for the new head.
  zel::listRemove(&g_activeTimers, handle);
  zel::listAppend(&g_freeTimers, handle);
  return 1;
}

void timerExpire() {
  int32_t now = g_source->now();
  while (g_activeTimers.first != nullptr) {
    t_ntpTimer* record = recordOf(g_activeTimers.first);
    if (later(record->expiry, now)) break;
    // The record stays active during its callback, so the callback can cancel it. In a pool of
    // one, a restart there reuses this very record, and only the changed generation shows it.
    uint32_t generation = record->generation;
    record->action(record->arg);
    // The callback may have cancelled its timer, or cancelled it and started a new one
    // in the same record; either way this run is over for it.
    if (record->generation != generation || zel::listRemove(&g_activeTimers, &record->node) != 0)
      continue;
    if (record->period != 0) {
      // Counting from the old expiry keeps the phase: a 100-tick timer due at 100 but run at 150
      // is next due at 200. Run at 350, it catches up with three runs in one pass.
      record->expiry = static_cast<int32_t>(static_cast<uint32_t>(record->expiry) +
                                            static_cast<uint32_t>(record->period));
      timerInsert(record);
    } else {
      zel::listAppend(&g_freeTimers, &record->node);
    }
  }
  // The loop stops at a head later than now, so the span is above 0 and cannot act as a cancel.
  if (g_activeTimers.first != nullptr) timerArm(ticksUntil(recordOf(g_activeTimers.first)->expiry, now));
}

int timerActiveCount() { return static_cast<int>(g_activeTimers.count); }
int timerFreeCount() { return static_cast<int>(g_freeTimers.count); }

const t_ntpTimer* timerActiveAt(int index) {
  zel::t_listNode* n = g_activeTimers.first;
  while (n != nullptr && index-- > 0) n = n->next;
  return n ? recordOf(n) : nullptr;
}

}  // namespace ntp
