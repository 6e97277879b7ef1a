// The request and reply dumps over datagrams built by python3's struct module, and
// the protocol's name tables.
#include <gtest/gtest.h>
#include <string>

#include "fixture.h"
#include "secd/secd_common.h"
#include "secd_testkit.h"

namespace {

using namespace secd;
using namespace secdtest;
using kit::py;

// Checks the text that printSecReq and printSecRep write for datagrams packed by Python, so that
// the byte layout is stated independently of the library's own encoder. The functions req and rep
// give the Python expression for a header, and a case appends the one for its body. For each case
// run evaluates the expression, captures what the dump prints and compares the whole text. The
// expected text starts from a shared heading in which head fills in the type. Further tests look
// at the hex dumps of secret fields and at the limits of the name tables.
class Dump : public ClientTest {};

// Python: a request header of process 1234, sequence 7, and a reply header to it.
std::string req(int type, int maxSec = 120) {
  // Big-endian with the padding spelled out: one type byte, three pad bytes and three 32-bit
  // numbers, 16 bytes in all. The id is the pid times 16384 plus the sequence number, here
  // 20217863.
  return "struct.pack(\">B3xIII\", " + std::to_string(type) + ", 1234 * 16384 + 7, 1234, " + std::to_string(maxSec) +
         ")";
}
// The header takes 84 bytes: type, id, status, two codes and a 64-byte text that struct fills up
// with zeros. The text argument is Python source, not the plain description.
std::string rep(int type, int status = 0, int code = 0, int sub = 0, const std::string& text = "b\"\"") {
  return "struct.pack(\">B3xIB3xII64s\", " + std::to_string(type) + ", 1234 * 16384 + 7, " + std::to_string(status) +
         ", " + std::to_string(code) + ", " + std::to_string(sub) + ", " + text + ")";
}

// Fits only the default time limit of 120; a case with another limit has to replace that line.
const std::string kReqHead =
    "BEGIN SEC REQ:\n"
    "   req-type     : %TYPE%\n"
    "   req-id       : 20217863 (pid:1234/seq:7) \n"
    "   clnt-pid     : 1234 \n"
    "   max-sec      : 120 (timeout)\n";
// Fits only a reply without an error. The sub-error reads N/A because secErr_subErrStr has no
// table for error code 0.
const std::string kRepHead =
    "BEGIN SEC REP:\n"
    "   req-type     : %TYPE%\n"
    "   req-id       : 20217863 (pid:1234/seq:7) \n"
    "   status       : 0 (OK) \n"
    "   errcode      : 0 (NONE)\n"
    "   sub-errcode  : 0 (N/A)\n"
    "   err-desc     : <>\n";

// The 6 is the length of the mark. A frame without the mark would make replace throw, since find
// returns npos.
std::string head(const std::string& frame, const std::string& type) {
  std::string h = frame;
  h.replace(h.find("%TYPE%"), 6, type);
  return h;
}

// Used for the gap in a short hex row, three blanks for each byte that is not there.
std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// The bytes member holds Python source that run evaluates, and request selects which of the two
// dumps is called. A dump of 1 asks for the hex rows as well.
struct Case {
  const char* what;
  bool request;
  std::string bytes;  // python
  std::string text;
  int dump = 0;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Names the case in a failure message. The checks do not stop the loop, so one run reports
    // every case that differs.
    SCOPED_TRACE(c.what);
    // The datagram is full of zero bytes, so its length has to come from size() and not from a
    // search for a terminator.
    std::string b = py(c.bytes);
    std::string said = out([&] {
      if (c.request)
        printSecReq(b.data(), static_cast<int>(b.size()), c.dump);
      else
        printSecRep(b.data(), static_cast<int>(b.size()), c.dump);
    });
    // Comparing the whole text also catches a line too many, and makes spelling and spacing part
    // of the expectation.
    EXPECT_EQ(said, c.text);
  }
}

// The first case has 12 bytes, four short of a header, so nothing is decoded and its hex row ends
// in 12 blanks. Another has a good header but only 4 of the 68 bytes of a lookup body, so the body
// is left out while the heading still prints. An unknown type is reported after the heading.
TEST_F(Dump, RequestsOfEveryKnownBody) {
  const std::string end = "END SEC REQ\n";
  // Numbers without a name still print, such as certificate type 4 as unknown. Empty text fields
  // become n/a, except in a delete, where an empty address stands for all entities. The last
  // number of the proxy set body is packed but does not appear in the text, and neither does the
  // authentication string of a proxy start.
  run({
      {"too short for a header", true, "struct.pack(\">B3xII\", 4, 1, 2)",
       "BEGIN SEC REQ:\n   *** null/bad req ***\n  REQ DUMP (12 b):\n * 04 00 00 00 00 00 00 01 00 00 00 02" +
           blanks(12) + "  [............]\n" + end,
       1},
      {"server lookup", true, req(4) + " + struct.pack(\">i64s\", 2, b\"qmr.lan\")",
       head(kReqHead, "4 (LOOKUP_SRVR)") + "  LOOKUP REQ:\n   srvr name     : qmr.lan\n   srvr type     : 2 (QMR)\n" + end},
      {"no time limit, no body", true, req(2, 0),
       [] {
         // The 13 characters of "120 (timeout)" are replaced, because a limit of 0 is described as
         // no timeout.
         std::string h = head(kReqHead, "2 (CTL_UPDATE)");
         return h.replace(h.find("120 (timeout)"), 13, "0 (no timeout)");
       }() + end},
      {"verify", true, req(5) + " + struct.pack(\">128s128si\", b\"/tmp/f\", b\"f.sgn\", 7)",
       head(kReqHead, "5 (VERIFY_FILE)") +
           "  VERIFY REQ:\n   file path     : /tmp/f\n   expected name : f.sgn\n   expect encr   : don't know\n" + end},
      {"set mode", true, req(1) + " + struct.pack(\">i\", 2)",
       head(kReqHead, "1 (SET_MODE)") + "  SEC MODE REQ:\n   requested mode : 2 (ENCR)\n" + end},
      {"certificate information", true, req(7) + " + struct.pack(\">i\", 4)",
       head(kReqHead, "7 (CERT_INFO)") + "  CERT INFO REQ:\n   cert type : 4 (unknown)\n" + end},
      {"add entity", true,
       req(8) + " + struct.pack(\">i20s64s128si16si\", 3, b\"10.0.0.9\", b\"\", b\"/flash/c.pem\", 1, b\"h\" * 16, 1)",
       head(kReqHead, "8 (ADD_ENTITY)") +
           "  ADD ENTITY REQ:\n   type       : 3 (HTTPS_SRVR)\n   ipAddr     : 10.0.0.9\n   dnsName    : n/a\n"
           "   certFile   : /flash/c.pem\n   certHash   : \n * 68 68 68 68 68 68 68 68 68 68 68 68 68 68 68 68  "
           "[hhhhhhhhhhhhhhhh]\n   persist    : yes\n" +
           end},
      {"delete all entities of a type", true, req(9) + " + struct.pack(\">i20s\", 9, b\"\")",
       head(kReqHead, "9 (DEL_ENTITY)") +
           "  DEL ENITYT REQ:\n   type       : 9 (unknown)\n   ipAddr     : (delete all)\n" + end},
      {"trust list item", true, req(10) + " + struct.pack(\">i\", 100)",
       head(kReqHead, "10 (CTL_ITEM)") + "  CTL ITEM REQ:\n   item index : 100\n" + end},
      {"proxy set", true, req(12) + " + struct.pack(\">20s64siii\", b\"\", b\"morq.lan\", 443, 2, 1)",
       head(kReqHead, "12 (MORQ_SET)") +
           "  MORQ SET REQ:\n   ip       : n/a\n   dns      : morq.lan\n   port     : 443\n   priority : 2\n" + end},
      {"proxy get", true, req(13) + " + struct.pack(\">i\", 3)",
       head(kReqHead, "13 (MORQ_GET)") + "  MORQ GET REQ:\n   index   : 3\n" + end},
      {"proxy start keeps its secret", true, req(14) + " + struct.pack(\">ii64s\", 2, 9, b\"s3cret-auth\")",
       head(kReqHead, "14 (MORQ_START)") +
           "  MORQ START REQ:\n   auth mode   : 2 (AUTH_LSC_PRECED)\n   init reason : 9 (UNKNOWN)\n"
           "   (to avoid exposure, auth string is not printed)\n" +
           end},
      {"random bytes", true, req(17) + " + struct.pack(\">i\", 32)",
       head(kReqHead, "17 (RAND_BYTES)") + "  GET RAND BYTES REQ:\n   num bytes : 32\n" + end},
      {"a body shorter than its record prints no body", true, req(4) + " + b\"10.0\"",
       head(kReqHead, "4 (LOOKUP_SRVR)") + end},
      {"unknown type", true, req(19), head(kReqHead, "19 (UNKNOWN)") + "   *** unknown req type *** \n" + end},
  });
}

// The first case is one byte short of the 84-byte header. The second has a whole header, but 16
// bytes are too few for the 72-byte lookup body, so only the heading prints. A reply type that has
// no body of its own, such as the delete, ends right after the heading without a complaint.
TEST_F(Dump, RepliesOfEveryKnownBody) {
  const std::string end = "END SEC REP\n";
  // Lengths that cannot be right are shown as they came, but their data is not: 21 for a 20-byte
  // hash, 81 for an 80-byte subject and -1 for a serial number all print n/a. The timestamp
  // 4000000000 is above the signed 32-bit maximum of 2147483647, so it would come out negative if
  // it were printed as signed.
  run({
      {"too short for a header", false, "bytes(83)", "BEGIN SEC REP:\n   *** null/bad rep ***\n" + end},
      {"a lookup too short for its body", false, rep(4) + " + bytes(16)", head(kRepHead, "4 (LOOKUP_SRVR)") + end},
      {"lookup, fields filled to the last byte", false,
       rep(4, 1, 1, 7, "b\"E\" * 64") + " + struct.pack(\">i64si\", 1, b\"%s%n\" * 16, 9)",
       "BEGIN SEC REP:\n   req-type     : 4 (LOOKUP_SRVR)\n   req-id       : 20217863 (pid:1234/seq:7) \n"
       "   status       : 1 (FAILED) \n   errcode      : 1 (INTERNAL)\n   sub-errcode  : 7 (TIMEOUT)\n"
       "   err-desc     : <" +
           std::string(64, 'E') + ">\n  LOOKUP REP:\n   srvr name     : " + [] {
             std::string s;
             // Sixteen times four characters fill the 64-byte name and leave no room for a
             // terminator. Printing has to stop at the field's end, and the percent signs have to
             // come out as plain text instead of acting as a format.
             for (int i = 0; i < 16; ++i) s += "%s%n";
             return s;
           }() + "\n   srvr type     : 1 (TFTP)\n   lookup result : 9 (SECURE)\n" + end},
      {"trust list update", false, rep(2) + " + struct.pack(\">i\", 3)",
       head(kRepHead, "2 (CTL_UPDATE)") + "  CTL UPDATE REP:\n   update result  : 3 (unknown)\n" + end},
      {"verify", false, rep(5) + " + struct.pack(\">128s128si\", b\"/tmp/f\", b\"f.sgn\", 99)",
       head(kRepHead, "5 (VERIFY_FILE)") +
           "  VERIFY REP:\n   file path     : /tmp/f\n   expected name : f.sgn\n   vfy result    : 99 (FAILED)\n" + end},
      {"trust list information", false,
       rep(6) + " + struct.pack(\">iii20si80si64si32siI\", 1, 0, 5, b\"\", 21, b\"abc\", 3, b\"\", 0, "
                "b\"0123456789ABCDEF\", 16, 4000000000)",
       head(kRepHead, "6 (CTL_INFO)") +
           "  CTL INFO REP:\n   has CTL    : 1 (YES)\n   is valid   : 0 (NO)\n   entries    : 5\n"
           "   hash len   : 21\n   hash val   : n/a\n   signer len : 3\n   signer val : \n * 61 62 63" +
           blanks(39) +
           "  [abc]\n   issuer len : 0\n   issuer val : n/a\n   serial len : 16\n   serail val : \n"
           " * 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46  [0123456789ABCDEF]\n   timestamp  : 4000000000\n" +
           end},
      {"certificate information", false,
       rep(7) + " + struct.pack(\">iii20si80si80si32siII\", 1, 1, 1, b\"\\x01\\x02\", 2, b\"\", 81, b\"CA\", 2, "
                "b\"\", -1, 100, 4000000000)",
       head(kRepHead, "7 (CERT_INFO)") +
           "  CERT INFO REP:\n   cert type  : 1 (LSC)\n   has cert   : 1 (YES)\n   is valid   : 1 (YES)\n"
           "   hash len   : 2\n   hash val   : \n * 01 02" +
           blanks(42) +
           "  [..]\n   subject len: 81\n   subject val: n/a\n   issuer len : 2\n   issuer val : \n * 43 41" +
           blanks(42) +
           "  [CA]\n   serial len : -1\n   serial val : n/a\n   not before : 100 (seconds, gmtime)\n"
           "   not after  : 4000000000 (seconds, gmtime)\n" +
           end},
      {"trust list item", false, rep(10) + " + struct.pack(\">iii32s64si\", 4, 1, 7, b\"\", b\"\", 0)",
       head(kRepHead, "10 (CTL_ITEM)") +
           "  CTL ITEM REP:\n   item index  : 4\n   has item    : 1 (YES)\n   item type   : 7 (unknown/invalid)\n"
           "   ip address  : (n/a)\n   dns name    : (n/a)\n   has cert    : 0 (NO)\n" +
           end},
      {"proxy get", false, rep(13) + " + struct.pack(\">i20s64siii\", 2, b\"10.0.0.7\", b\"\", 8443, 1, 1)",
       head(kRepHead, "13 (MORQ_GET)") +
           "  MORQ GET REP:\n   index    : 2\n   valid    : 1\n   ip       : 10.0.0.7\n   dns      : n/a\n"
           "   port     : 8443\n   priority : 1\n" +
           end},
      {"proxy status", false, rep(16) + " + struct.pack(\">20sii\", b\"\", 16, -1)",
       head(kRepHead, "16 (MORQ_STATUS)") +
           "  MORQ STATUS REP:\n   ip      : n/a\n   status  : 16 (LSC_INSTALLED)\n   reason  : -1 (END_NA)\n" + end},
      {"random bytes keep their secret", false, rep(17) + " + struct.pack(\">i256s\", 256, b\"R\" * 256)",
       head(kRepHead, "17 (RAND_BYTES)") +
           "  GET RAND BYTES REP:\n   num bytes : 256\n   (to avoid exposure, rand data is not printed)\n" + end},
      {"no body for a delete", false, rep(3), head(kRepHead, "3 (CTL_DELETE)") + end},
      {"unknown type", false, rep(0), head(kRepHead, "0 (UNKNOWN)") + "   *** unknown rep type *** \n" + end},
  });
}

TEST_F(Dump, HexDumpsNeverShowTheSecretsEither) {
  // With the dump asked for, the bytes of the authentication string and of the random
  // bytes are shown as zeros; everything else is as it came.
  std::string start = py(req(14) + " + struct.pack(\">ii64s\", 1, 2, b\"s3cret-auth\")");
  std::string said = out([&] { printSecReq(start.data(), static_cast<int>(start.size()), 1); });
  EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
  // The 88 bytes are the 16 of the header and 72 of body. The row begins with type 14 as 0E, three
  // pad bytes and the id 20217863 as 01 34 80 07, which shows that the header is not blanked.
  EXPECT_NE(said.find("  REQ DUMP (88 b):\n * 0E 00 00 00 01 34 80 07"), std::string::npos) << said;
  // This is the second row, bytes 16 to 31: mode 1 and reason 2 as sent, then the first eight
  // bytes of the authentication string as zeros.
  EXPECT_NE(said.find(" * 00 00 00 01 00 00 00 02 00 00 00 00 00 00 00 00  [................]\n"), std::string::npos)
      << said;
  std::string rand = py(rep(17) + " + struct.pack(\">i256s\", 256, b\"R\" * 256)");
  said = out([&] { printSecRep(rand.data(), static_cast<int>(rand.size()), 1); });
  EXPECT_EQ(said.find('R'), said.find("REP:")) << said;  // the only R is the heading's
  // Header 84, count 4 and random field 256 make 344 bytes, so the heading gives the full size
  // even though the contents are blanked.
  EXPECT_NE(said.find("  REP DUMP (344 b):\n"), std::string::npos);
}

// For types, statuses and proxy statuses the last known number is paired with the one after it,
// such as 18 and 19 for types, so a table that grows or shifts shows up here. The reason table
// starts at -1, which is a real entry there, while -1 is out of range for types and statuses.
TEST_F(Dump, NameTables) {
  const struct {
    const char* got;
    const char* want;
  } cases[] = {
      {secReq_typeStr(0), "UNKNOWN"},          {secReq_typeStr(18), "SEC_FILE_OP"},
      {secReq_typeStr(19), "UNKNOWN"},         {secReq_typeStr(-1), "UNKNOWN"},
      {secReq_statusStr(5), "FAILED"},         {secReq_statusStr(17), "DECR_FAILED"},
      {secReq_statusStr(18), "???"},           {secReq_statusStr(-1), "???"},
      {secReq_morqStatusStr(18), "LSC_DELETED"}, {secReq_morqStatusStr(19), "UNKNOWN"},
      {secReq_morqReasonStr(-1), "END_NA"},    {secReq_morqReasonStr(0), "END_NO_ACTION"},
      {secReq_morqReasonStr(1), "END_CERT_UPDATE"}, {secReq_morqReasonStr(2), "END_UNEXPECTED"},
  };
  // Compares the characters, since two equal names need not share one address.
  for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

}  // namespace
