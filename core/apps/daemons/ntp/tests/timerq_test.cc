// The timer queue against a tick clock of the test's own: every case is a list of
// steps on one fresh pool, with what each step must show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timerq.h"

namespace {

int32_t g_now = 0;
int32_t g_armed = -1;  // last arm; 0 = cancelled
int g_arms = 0;
int g_fired = 0;
std::string g_ran;
ntp::TimerHandle g_handles[26];

int32_t fakeNow() { return g_now; }
void fakeArm(int32_t ticks) {
  g_armed = ticks;
  if (ticks > 0) ++g_arms;
}
void fakeFire() { ++g_fired; }
const ntp::TimerSource kFake = {&fakeNow, &fakeArm, &fakeFire};

// Callbacks: the argument is the timer's letter; some act on the queue.
void note(void* arg) { g_ran += static_cast<char>(reinterpret_cast<intptr_t>(arg)); }
void cancelSelf(void* arg) {
  note(arg);
  ntp::timerCancel(g_handles[reinterpret_cast<intptr_t>(arg) - 'A']);
}
// Cancels its timer and starts a 5 s one-shot timer 'Z' in the record it frees.
void restartSelf(void* arg) {
  note(arg);
  ntp::timerCancel(g_handles[reinterpret_cast<intptr_t>(arg) - 'A']);
  struct timeval five = {5, 0};
  g_handles['Z' - 'A'] = ntp::timerStart(&five, 1, note, reinterpret_cast<void*>('Z'));
}

enum Op {
  START,       // letter, seconds, microseconds, one-shot (action: a = note, c = cancelSelf, r = restartSelf)
  START_NULL,  // as START, and it must give NULL
  CANCEL,      // letter; want = the result
  CANCEL_BOGUS,  // a handle that is no timer's; want = the result
  AT,          // set the tick clock
  EXPIRE,      // want = the letters run, in order
  ORDER,       // want = the active letters, in order
  DUE_IN,      // letter: its expiry minus now must be want (ticks)
  FIRED,       // signal 8 raised at once, want times so far
  ARMED,       // the last arm, in ticks
  ARMS,        // arms of a positive span so far
  FREE,        // free records
  REINIT,      // a new pool of the same size
};

struct Step {
  Op op;
  char letter = 0;
  int32_t a = 0, b = 0;
  char action = 'a';
  bool oneShot = false;
  std::string want = "";
  int32_t value = 0;
};

struct Case {
  const char* name;
  int pool;
  int32_t start;  // the tick clock at the first step
  std::vector<Step> steps;
};

Step start(char l, int32_t s, int32_t us, bool oneShot = false, char action = 'a') {
  return {START, l, s, us, action, oneShot};
}
Step want(Op op, std::string w) { return {op, 0, 0, 0, 'a', false, std::move(w)}; }
Step num(Op op, int32_t v, char l = 0) { return {op, l, 0, 0, 'a', false, "", v}; }
Step at(int32_t t) { return {AT, 0, t}; }

const Case kCases[] = {
    {"a timer of 0 s raises signal 8 at once and runs at the next expiry", 10, 1000,
     {start('A', 0, 0, true), num(FIRED, 1), num(ARMS, 0), want(EXPIRE, "A"), num(FREE, 10)}},
    {"timers of one interval started in one tick run newest first", 10, 0,
     {start('A', 1, 0), start('B', 1, 0), start('C', 1, 0), want(ORDER, "CBA"), at(100), want(EXPIRE, "CBA")}},
    {"an interval of 1.234567 s is 123 ticks", 10, 0, {start('A', 1, 234567), num(DUE_IN, 123, 'A'), num(ARMED, 123)}},
    {"the earliest timer arms the interval timer", 10, 0,
     {start('A', 5, 0), num(ARMED, 500), start('B', 2, 0, true), num(ARMED, 200), want(ORDER, "BA"), at(200),
      want(EXPIRE, "B"), num(ARMED, 300)}},
    {"a full pool gives NULL and arms nothing anew", 10, 0,
     {start('A', 1, 0), start('B', 1, 0), start('C', 1, 0), start('D', 1, 0), start('E', 1, 0), start('F', 1, 0),
      start('G', 1, 0), start('H', 1, 0), start('I', 1, 0), start('J', 1, 0), num(ARMS, 10), num(FREE, 0),
      {START_NULL, 'K', 1, 0}, num(ARMS, 10)}},
    {"a periodic timer keeps its phase", 10, 0,
     {start('A', 1, 0), at(150), want(EXPIRE, "A"), num(DUE_IN, 50, 'A'), num(ARMED, 50)}},
    {"a periodic timer already past its next expiry runs again in the same pass", 10, 0,
     {start('A', 1, 0), at(350), want(EXPIRE, "AAA"), num(DUE_IN, 50, 'A')}},
    {"a one-shot timer runs once and frees its record", 10, 0,
     {start('A', 1, 0, true), at(500), want(EXPIRE, "A"), at(1000), want(EXPIRE, ""), num(FREE, 10)}},
    {"a callback that cancels its own periodic timer stops it, and its record is freed once", 10, 0,
     {start('A', 1, 0, false, 'c'), at(100), want(EXPIRE, "A"), num(FREE, 10), at(300), want(EXPIRE, "")}},
    {"a callback that cancels its timer and starts one in the same record keeps the new expiry", 1, 0,
     {start('A', 1, 0, false, 'r'), at(100), want(EXPIRE, "A"), num(DUE_IN, 500, 'Z'), at(599), want(EXPIRE, ""),
      at(600), want(EXPIRE, "Z")}},
    {"a cancelled timer is not run, and the next expiry re-arms for the earliest left", 10, 0,
     {start('A', 1, 0), start('B', 3, 0), num(CANCEL, 1, 'A'), num(ARMED, 100), at(100), want(EXPIRE, ""),
      num(ARMED, 200), at(300), want(EXPIRE, "B")}},
    {"cancelling twice, NULL or a handle of no timer gives 0", 10, 0,
     {start('A', 1, 0), num(CANCEL, 1, 'A'), num(CANCEL, 0, 'A'), num(CANCEL_BOGUS, 0), num(FREE, 10)}},
    {"the order survives the wrap of the tick counter", 10, INT32_MAX - 50,
     {start('A', 2, 0), start('B', 1, 0, true), want(ORDER, "BA"), num(DUE_IN, 100, 'B'), at(INT32_MIN + 49),
      want(EXPIRE, "B"), at(INT32_MIN + 149), want(EXPIRE, "A"), num(DUE_IN, 200, 'A')}},
    {"a new pool discards every timer", 10, 0,
     {start('A', 1, 0), num(FREE, 9), {REINIT}, num(FREE, 10), want(ORDER, ""), at(100), want(EXPIRE, "")}},
};

class TimerQueue : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ntp::setTimerSource(&kFake); }
  void TearDown() override { ntp::setTimerSource(nullptr); }
};

std::string activeLetters() {
  std::string out;
  for (int i = 0; i < ntp::timerActiveCount(); ++i)
    out += static_cast<char>(reinterpret_cast<intptr_t>(ntp::timerActiveAt(i)->arg));
  return out;
}

TEST_P(TimerQueue, Steps) {
  const Case& c = GetParam();
  g_now = c.start;
  g_armed = -1;
  g_arms = 0;
  g_fired = 0;
  ASSERT_EQ(ntp::timerPoolInit(c.pool), 0);
  EXPECT_EQ(g_armed, 0) << "the pool's start cancels a pending alarm";
  for (ntp::TimerHandle& h : g_handles) h = nullptr;
  int index = 0;
  for (const Step& s : c.steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    ntp::TimerAction action = s.action == 'c' ? cancelSelf : s.action == 'r' ? restartSelf : note;
    struct timeval tv = {s.a, s.b};
    switch (s.op) {
      case START:
        g_handles[s.letter - 'A'] = ntp::timerStart(&tv, s.oneShot, action, reinterpret_cast<void*>(s.letter));
        EXPECT_NE(g_handles[s.letter - 'A'], nullptr);
        break;
      case START_NULL:
        EXPECT_EQ(ntp::timerStart(&tv, 0, action, reinterpret_cast<void*>(s.letter)), nullptr);
        break;
      case CANCEL: EXPECT_EQ(ntp::timerCancel(g_handles[s.letter - 'A']), s.value); break;
      case CANCEL_BOGUS: {
        zel::t_listNode stray{};
        EXPECT_EQ(ntp::timerCancel(&stray), s.value);
        EXPECT_EQ(ntp::timerCancel(nullptr), s.value);
        break;
      }
      case AT: g_now = s.a; break;
      case EXPIRE:
        g_ran.clear();
        ntp::timerExpire();
        EXPECT_EQ(g_ran, s.want);
        break;
      case ORDER: EXPECT_EQ(activeLetters(), s.want); break;
      case DUE_IN: {
        const ntp::t_ntpTimer* t = nullptr;
        for (int i = 0; i < ntp::timerActiveCount(); ++i)
          if (reinterpret_cast<intptr_t>(ntp::timerActiveAt(i)->arg) == s.letter) t = ntp::timerActiveAt(i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(t->expiry) - static_cast<uint32_t>(g_now)), s.value);
        break;
      }
      case FIRED: EXPECT_EQ(g_fired, s.value); break;
      case ARMED: EXPECT_EQ(g_armed, s.value); break;
      case ARMS: EXPECT_EQ(g_arms, s.value); break;
      case FREE: EXPECT_EQ(ntp::timerFreeCount(), s.value); break;
      case REINIT: ASSERT_EQ(ntp::timerPoolInit(c.pool), 0); break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerQueue, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

}  // namespace
