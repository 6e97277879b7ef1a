// brenvik, the DSP loader's entry point: pass 0 writes the image's internal-memory
// sections into the DSP through the host port, the DSP is started at the image's
// entry point, and pass 1 hands the external-memory sections to the running DSP
// program through a bounce buffer and the mailbox it publishes.
#pragma once
#include <cstdint>

namespace dsp {

// The image, and the one tried when it cannot be opened (phone paths).
constexpr const char* kWorkImage = "/flash/work.out";
constexpr const char* kFallbackImage = "/flash/dsp_cm.out";
constexpr uint32_t kImageBufSize = 220000;

// Exported: the entry point of the last image parsed (0 when none was).
extern uint16_t G_uEntryPoint;
// The mailbox words' addresses, from the base the DSP program published.
extern uint16_t uAddrExtMem, uAddrSizeInWords, uAddrLoadDone, uAddrXferEnd;

// The whole load; 0 when every step succeeded, -1 as soon as one fails.
int brenvik();

// One pass (0 internal, 1 external) over a freshly read image: 0, or -1 on any failure.
int brenkLoadCoffSections(int pass);
// Starts the DSP at G_uEntryPoint: 0, or -1 when there is no entry point.
int brenkStartExecution();

// Each writes its mailbox word through the non-incrementing data register; 0.
int brenkSetAddrExtMem(uint16_t address);
int brenkSetSizeInWords(uint16_t words);
int brenkSetLoadDoneFlag();
int brenkSetXferEndFlag();

}  // namespace dsp
