// The phone's view of a host wait status: signal numbers and their texts.
#pragma once

namespace sh {

// The phone's number of a host signal (the host number when the phone has none).
int phoneSignal(int hostSig);
// The platform's description text of a host signal.
const char* signalText(int hostSig);
// Records a child's end in `status`: its exit code, or for a child that is not a job
// and was killed, the signal's text and 128 plus its number (a script ends with 1).
// Returns the code, -1 when nothing was recorded.
int recordExit(int waitStatus, bool job);

}  // namespace sh
