// Client-side cost of the Pronote request channel: building, compressing and
// encrypting a function request, and decoding its answer, for 1, 10 and 100 KB
// payloads; and a full password sign-in against pronote-sim on loopback
// (round trips and wall time).
#include <benchmark/benchmark.h>

#include "core/crypto/cipher.hpp"
#include "core/crypto/compression.hpp"
#include "core/crypto/digest.hpp"
#include "core/crypto/encoding.hpp"
#include "core/pronote/channel.hpp"
#include "core/pronote/native_auth.hpp"
#include "sim/server.hpp"

namespace {

using namespace ardelle;
using namespace ardelle::pronote;

// The fixed key and IV let benchDecodeAnswer seal its answer with the same values that
// decodeAnswerBody is given in `info`.
SessionInformation sampleInformation() {
  SessionInformation info;
  info.url = "http://127.0.0.1/pronote";
  info.id = 123456;
  info.aesKey = "0123456789abcdef";
  for (std::uint8_t i = 0; i < 16; ++i) {
    info.aesIV[i] = i;
  }
  return info;
}

// A payload of about `bytes` bytes shaped like a lesson list.
Json payloadOf(size_t bytes) {
  Json list = Json::array();
  // The size is that of the list's JSON text before compression. The loop stops at the first item
  // that reaches it, so the payload ends somewhat above `bytes`. Dumping the whole list on each
  // pass is slow, but callers do it before their timed loop.
  while (list.dump().size() < bytes) {
    list.push_back({{"N", "12345#" + std::to_string(list.size())},
                    {"G", 3},
                    {"L", "Mathématiques — chapitre " + std::to_string(list.size())},
                    {"date", {{"_T", 7}, {"V", "05/03/2025 08:00:00"}}}});
  }
  return {{"data", {{"liste", list}}}, {"Signature", {{"onglet", 16}}}};
}

// Each benchmark keeps the reported name that the figures in README.md use.
void benchBuildRequest(benchmark::State& state) {
  const SessionInformation info = sampleInformation();
  const Json payload = payloadOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(wire::encodePayload(info, payload, false));
  }
  // Throughput counts the nominal plain size, 1024 bytes per iteration for the first argument, not
  // the compressed or encrypted size.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(benchBuildRequest)->Name("BM_BuildRequest")->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10);

void benchDecodeAnswer(benchmark::State& state) {
  const SessionInformation info = sampleInformation();
  const Json payload = payloadOf(static_cast<size_t>(state.range(0)));
  // The length is given explicitly because the IV's first byte is 0, which would end a C string at
  // once.
  const std::string iv(reinterpret_cast<const char*>(info.aesIV.data()), 16);
  const std::string sealed = crypto::aesCbcEncrypt(crypto::deflateRaw(payload.dump()),
                                                   crypto::md5(info.aesKey), crypto::md5(iv));
  const std::string body = Json{{"donneesSec", crypto::toHex(sealed)}}.dump();
  const ProtocolNames names = protocolNames(ServerVersion{2024, 3, 9});
  for (auto _ : state) {
    benchmark::DoNotOptimize(wire::decodeAnswerBody(info, names, body));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(benchDecodeAnswer)->Name("BM_DecodeAnswer")->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10);

void benchSignInAgainstSim(benchmark::State& state) {
  pronote_sim::Server sim;
  sim.start(0);
  SessionRegistry registry;
  NativeAuthOptions o;
  // `auth` is handed a pointer to `registry`, which is declared first and so is destroyed after
  // it.
  o.registry = &registry;
  NativeAuth auth(o);
  size_t exchanges = 0;
  for (auto _ : state) {
    // Emptied before each sign-in, so that the request count read below belongs to that sign-in
    // alone.
    sim.clearRequests();
    auth.nativeLoginCredentials(sim.baseUrl(), "demo", "demo", std::string("bench-device"));
    exchanges += sim.requests().size();
    registry.clearSessions();
  }
  // kAvgIterations divides the total by the iteration count: 60 requests over 20 sign-ins would
  // show as 3.
  state.counters["http_exchanges"] =
      benchmark::Counter(static_cast<double>(exchanges), benchmark::Counter::kAvgIterations);
  sim.stop();
}
// Real time is used because a sign-in also waits for the simulator, which this thread's CPU time
// would leave out.
BENCHMARK(benchSignInAgainstSim)
    ->Name("BM_SignInAgainstSim")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
