#include "console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "engine.h"
#include "plat/proc.h"
#include "plat/root.h"

namespace tarnel {
namespace {

char uiPrintBuffer[kPrintBufferSize];
char uiTraceBuffer[kPrintBufferSize];
char formattedBuffer[kPrintBufferSize];

void writePieces(FILE* to, const char* text, size_t len) {
  constexpr size_t kPiece = kPrintBufferSize - 1;
  while (len > 0) {
    size_t n = std::min(len, kPiece);
    std::fwrite(text, 1, n, to);
    text += n;
    len -= n;
  }
  std::fflush(to);
}

// Formats into the fixed buffer; a text that does not fit is formatted once more into a
// block of its own size, so nothing is cut and nothing is written past the buffer.
void formatAndWrite(char* buffer, FILE* to, const char* format, va_list ap) {
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(buffer, kPrintBufferSize, format, ap);
  if (n >= 0 && n < kPrintBufferSize) {
    writePieces(to, buffer, static_cast<size_t>(n));
  } else if (n >= kPrintBufferSize) {
    char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (big != nullptr) {
      std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
      writePieces(to, big, static_cast<size_t>(n));
      std::free(big);
    } else {
      writePieces(to, buffer, kPrintBufferSize - 1);
    }
  }
  va_end(again);
  buffer[0] = '\0';
}

}  // namespace

void debug_ui_print(const char* format, ...) {
  FILE* to = (uiState.pagerPipe != nullptr && debug_ui_paging_active()) ? uiState.pagerPipe : stdout;
  va_list ap;
  va_start(ap, format);
  formatAndWrite(uiPrintBuffer, to, format, ap);
  va_end(ap);
}

void debug_ui_pager(int begin) {
  if (begin) {
    if (uiState.pagingEnabled && uiState.pagerPipe == nullptr) {
      // The pipe-open runs the pager through the shell, which would not tell us that
      // the program is missing; output then stays on standard output.
      std::string more = plat::path("/bin/more");
      if (::access(more.c_str(), X_OK) == 0) uiState.pagerPipe = plat::popen(more.c_str(), "w");
    }
    ++uiState.pagerDepth;
  } else if (uiState.pagerDepth > 0) {
    if (uiState.pagingEnabled && uiState.pagerPipe != nullptr) {
      plat::pclose(uiState.pagerPipe);
      uiState.pagerPipe = nullptr;
    }
    --uiState.pagerDepth;
  }
}

int debug_ui_paging_active() { return uiState.pagingEnabled && uiState.pagerDepth > 0 ? 1 : 0; }

void ui_trace(uint32_t traceClass, const char* format, ...) {
  if ((traceClass & uiTraceMask) == 0) return;
  va_list ap;
  va_start(ap, format);
  formatAndWrite(uiTraceBuffer, stdout, format, ap);
  va_end(ap);
}

void ui_trace_enable(uint32_t traceClass, int on) {
  uiTraceMask = on ? traceClass : 0;
  debug_ui_print("UI tracing is %s.\n", on ? "enabled" : "disabled");
}

void ui_trace_entering(const char* function) { ui_trace(UI_TRACE_ENGINE, "Entering %s\n", function); }

void ui_trace_leaving(const char* function, int status) {
  ui_trace(UI_TRACE_ENGINE, "  Leaving %s (status = %s)\n", function, debug_ui_status_string(status));
}

void print_formatted(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  formatAndWrite(formattedBuffer, stdout, format, ap);
  va_end(ap);
}

}  // namespace tarnel
