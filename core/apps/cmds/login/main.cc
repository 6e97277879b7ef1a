// The program entry of login and of su: the same source built under each name.
#include <string_view>

#include "login.h"
#include "zel/procentry.h"

#ifndef ZEL_LOGIN_NAME
#error "build with ZEL_LOGIN_NAME set to \"login\" or \"su\""
#endif

namespace login {
int entry(int argc, char** argv, char**) { return run(std::string_view(zel::__progname) == "login", argc, argv); }
}  // namespace login

ZEL_PROGRAM(ZEL_LOGIN_NAME, login::entry)
