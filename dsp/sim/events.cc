/*
 * Formats events into text lines kept in the order they happened; faults are also counted, so
 * faulted() need not search the lines.
 */
#include "events.h"

#include <cstdarg>
#include <cstdio>

namespace dsp {
namespace {

std::string format(const char* fmt, va_list ap) {
  char buf[256];
  // Text beyond 255 characters is cut off, which keeps a long fault message inside the buffer.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

}  // namespace

void EventLog::add(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  lines_.push_back(format(fmt, ap));
  va_end(ap);
}

void EventLog::reg(uint32_t offset, uint32_t value) { add("reg %03x %08x", offset, value); }
void EventLog::start(uint16_t entry) { add("start %04x", entry); }
void EventLog::chunk(uint16_t address, uint32_t words) { add("chunk %04x %u", address, words); }
void EventLog::end() { add("end"); }

void EventLog::fault(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  lines_.push_back("fault " + format(fmt, ap));
  va_end(ap);
  ++faults_;
}

}  // namespace dsp
