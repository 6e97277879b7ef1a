#include <gtest/gtest.h>

#include "movrik.h"

namespace {

TEST(PsRow, FieldsAndRowsPassedOver) {
  struct Case {
    const char* row;
    bool taken;
    int32_t pid;
    const char* name;
  } cases[] = {
      {"  123 co  S     0:00.01 /bin/dhcp\n", true, 123, "dhcp"},
      {"123\tco\tS\t0:00\t/usr/local/bin/kestrom.zel -x -y\n", true, 123, "kestrom.zel"},
      {"  7 ?? R 0:00 init", true, 7, "init"},              // no line end
      {"  7 ?? R 0:00 (idle)\n", true, 7, "(idle)"},        // no path at all
      {"    0 ?? R 0:00 /bin/dhcp\n", false, 0, ""},        // never kill(0)
      {"   -1 ?? R 0:00 /bin/dhcp\n", false, 0, ""},        // nor kill(-1)
      {"  abc ?? R 0:00 /bin/dhcp\n", false, 0, ""},
      {"  12 co S 0:00\n", false, 0, ""},                   // four fields
      {"  12 co S 0:00 \n", false, 0, ""},                  // the fifth is only the line end
      {"  12 co S 0:00 /bin/\n", false, 0, ""},             // no program name
      {"\n", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    int32_t pid = -5;
    std::string name;
    ASSERT_EQ(movrik::parsePsRow(c.row, pid, name), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(pid, c.pid);
    EXPECT_EQ(name, c.name);
  }
}

TEST(Names, KernelPartsAndExclusionsMatchWholeNames) {
  for (const char* k : {"fosmarn", "gelmarn", "dulmarn"}) EXPECT_TRUE(movrik::isKernelPart(k)) << k;
  // Pieces of the kernel names are not kernel parts.
  for (const char* k : {"", "marn", "gel", "gelmarn,fosmarn", "n,f", "dhcp"})
    EXPECT_FALSE(movrik::isKernelPart(k)) << k;

  for (const char* e : {"movrik", "sh", "ps", "tarnel"}) EXPECT_TRUE(movrik::isExcluded(e)) << e;
  for (const char* e : {"dhcp", "s", "mov", "zeltraced"}) EXPECT_FALSE(movrik::isExcluded(e)) << e;
}

}  // namespace
