// What the operations share with the request protocol inside the library.
#pragma once
#include <cstdint>

#include "secd/secd_reqApi.h"

namespace secd {

// Writes a local failure into the slot's reply header as the daemon would have
// written it (status 1), sets repLen to 84 and keeps the same in the last error.
void secReq_failRecord(SecClntReq* req, int errcode, uint32_t subErr, const char* text);

// The client's sleep (see secReq_setSleep).
void secReq_sleep(int ms);

}  // namespace secd
