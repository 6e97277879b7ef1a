// The debug shell's command engine, for the program and the parts that plug into it
// (built-in commands, external-handler IPC).
#pragma once
#include "avl.h"
#include "cmdtext.h"
#include "console.h"
#include "engine.h"
#include "execute.h"
#include "resolve.h"
#include "seams.h"
#include "tree.h"
#include "ui.h"
