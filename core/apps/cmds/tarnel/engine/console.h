// Console output of the engine and its handlers, the pager, and the UI trace.
#pragma once
#include <cstdint>

namespace tarnel {

// The UI trace class of the engine's own functions ("debug ui").
constexpr uint32_t UI_TRACE_ENGINE = 1;

// printf-style console output: to the pager while a paged section is open on a pipe,
// else to standard output, flushed at once (handler output arrives from receive
// threads while the prompt waits). Text of any length, written in pieces of at most
// 2047 characters. Texts from outside go through "%s", never as the format.
void debug_ui_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens (begin != 0) or closes a paged section.
void debug_ui_pager(int begin);
int debug_ui_paging_active();

// Trace output of a class, to standard output (never the pager), when the class is on.
void ui_trace(uint32_t traceClass, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Switches the classes on (to exactly traceClass) or all off, and says so.
void ui_trace_enable(uint32_t traceClass, int on);

// The engine's "Entering %s" / "  Leaving %s (status = %s)" lines. Every engine
// function makes both: untraced, they cost a test of the mask and no call.
extern uint32_t uiTraceMask;
void ui_trace_entering(const char* function);
void ui_trace_leaving(const char* function, int status);
// True while the engine's own functions are traced: the test before a trace line on a
// path that runs for every typed line, so an untraced line pays no call for it.
inline bool ui_tracing() { return (uiTraceMask & UI_TRACE_ENGINE) != 0; }
inline void ui_trace_enter(const char* function) {
  if (uiTraceMask & UI_TRACE_ENGINE) ui_trace_entering(function);
}
inline void ui_trace_leave(const char* function, int status) {
  if (uiTraceMask & UI_TRACE_ENGINE) ui_trace_leaving(function, status);
}

// Formats into a buffer of its own and writes to standard output.
void print_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarnel
