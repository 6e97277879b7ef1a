// The builtin table: one constant row per builtin, looked up by exact name.
#pragma once

namespace sh {

using Handler = int (*)(int argc, char** argv);

struct Builtin {
  const char* name;
  const char* usage;
  const char* const* help;  // null-terminated lines, each with its own line end
  Handler handler;
  int minimum;  // word counts, the name included
  int maximum;  // 128: any
};

// The rows in table order, ended by an all-zero row.
const Builtin* builtinTable();
const Builtin* findBuiltin(const char* name);

}  // namespace sh
