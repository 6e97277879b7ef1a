// sh: the phone's interactive command shell.
#include "program/startup.h"
#include "zel/procentry.h"

ZEL_PROGRAM("sh", sh::shMain)
