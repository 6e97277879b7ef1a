// The alias store: names for command texts, one level of expansion.
#pragma once

namespace sh {

struct Alias {
  char* name;
  char* value;
};

const Alias* findAlias(const char* name);
int doAlias(int argc, char** argv);
int doUnalias(int argc, char** argv);

}  // namespace sh
