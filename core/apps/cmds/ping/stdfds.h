// The standard descriptors of a network command.
#pragma once

namespace ping {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so that a
// socket opened next never takes one of them and console texts never go out as
// packets. False (errno set) when that cannot be done.
bool openStandardFds();

}  // namespace ping
