// Messages on the inetd queues from either side: the stand-in's answer to any request,
// and the library's reading of any reply. Every text that comes out is terminated
// within its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "conf.h"
#include "serve.h"
#include "zel/inetdmsg.h"

namespace {

const inetdsim::Conf& conf() {
  static inetdsim::Conf c = [] {
    inetdsim::Conf out;
    std::string error;
    inetdsim::parseConf("state 4\nmy_name phone\nport 6 1\nhost a.example 10.0.0.1 10.0.0.2\n", &out, &error);
    return out;
  }();
  return c;
}

void terminated(const char* text, size_t width) {
  if (strnlen(text, width) == width) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t msg[zel::kInetdReqSize] = {};
  size_t n = size < sizeof msg ? size : sizeof msg;
  std::memcpy(msg, data, n);
  size_t text = n < 4 ? 0 : n - 4;

  inetdsim::Answer a = inetdsim::answer(conf(), msg, text);
  if (!a.queue.empty() && a.reply.size() < 4) std::abort();

  zel::t_dhcpInfo info = zel::decodeDhcpInfo(msg + 4);
  terminated(info.domain_name, sizeof info.domain_name);
  terminated(info.my_name, sizeof info.my_name);
  terminated(info.tftp_name, sizeof info.tftp_name);
  terminated(info.tftp_siname, sizeof info.tftp_siname);
  zel::t_dnsRsp dns = zel::decodeDnsRsp(msg);
  terminated(dns.name, sizeof dns.name);
  (void)zel::decodePortRsp(msg);
  (void)zel::decodeDynTftpRsp(msg);
  return 0;
}
