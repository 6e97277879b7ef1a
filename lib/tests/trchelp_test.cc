/*
 * Checks that trace-file lookup follows the files present under the test root, then that the mask
 * and severity setters change the process-wide values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit.h"
#include "zel/trchelp.h"

namespace {

TEST(TraceHelpers, ExistenceAndSetters) {
  kit::Root root;
  EXPECT_EQ(zel::trcexist("tracedproc"), 0);
  root.write("/etc/trace/tracedproc.master.trc", "", 0);  // contents and mode do not matter
  EXPECT_EQ(zel::trcexist("tracedproc"), 1);
  EXPECT_EQ(zel::trcexist("tracedpro"), 0);
  EXPECT_EQ(zel::trcexist(""), 0);
  // An empty name is looked up like any other: its file is the bare suffix.
  root.write("/etc/trace/.master.trc", "");
  EXPECT_EQ(zel::trcexist(""), 1);
  root.write("/etc/trace/kestrom.zel.master.trc", "");
  EXPECT_EQ(zel::trcexist("kestrom.zel"), 1);

  zel::settrctrace(0xFFFF);
  zel::settrcseverity(zel::LOG_DEBUG);
  EXPECT_EQ(zel::__process_tracemask, 0xFFFFu);
  EXPECT_EQ(zel::__process_baseseverity, zel::LOG_DEBUG);
  EXPECT_TRUE(zel::trcPasses(0x00000020));
  // The mask stays 0xFFFF; at this base severity even an emergency message is held back.
  zel::settrcseverity(zel::LOG_NONE);
  EXPECT_FALSE(zel::trcPasses(zel::LOG_EMERG));
}

}  // namespace
