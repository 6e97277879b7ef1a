// The handlers of the general builtins.
#pragma once

namespace sh {

// Declares handlers of one shape, so that the builtin table can hold them as plain function
// pointers: argv[0] is the command's own name and argc counts it. dispatchCommand checks the row's
// minimum before the call, which is why a handler with a minimum of two reads argv[1] without a
// test.
int doCd(int argc, char** argv);
int doPwd(int argc, char** argv);
int doUmask(int argc, char** argv);
int doTouch(int argc, char** argv);
int doSync(int argc, char** argv);
int doWhere(int argc, char** argv);
int doExec(int argc, char** argv);
int doHelp(int argc, char** argv);
int doId(int argc, char** argv);
int doWhoami(int argc, char** argv);
int doGroups(int argc, char** argv);
int doClear(int argc, char** argv);
int doPrintenv(int argc, char** argv);
int doSetenv(int argc, char** argv);

int doLimit(int argc, char** argv);
int doUnlimit(int argc, char** argv);
int doSize(int argc, char** argv);
int doVer(int argc, char** argv);

int doLoad(int argc, char** argv);
int doSetnet(int argc, char** argv);
int doShownet(int argc, char** argv);
int doResume(int argc, char** argv);
int doShpri(int argc, char** argv);

}  // namespace sh
