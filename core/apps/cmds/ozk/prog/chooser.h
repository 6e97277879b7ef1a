// With no argument, the viewer offers the core files it finds in "/tmp".
#pragma once
#include "reader.h"

namespace ozk {

constexpr const char* kCoreDir = "/tmp";
constexpr size_t kChooserMax = 32;

// 0, 1 when "/tmp" cannot be read or the answer is not a listed number, or the last
// view's result.
int chooseCoreFile(Viewer& v);

}  // namespace ozk
