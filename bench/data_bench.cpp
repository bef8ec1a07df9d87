// Data-service calls against pronote-sim on loopback: how many function
// requests each call sends and the client-side CPU it costs (the benchmark
// thread does the HTTP exchange, encryption and mapping; the simulator's own
// work runs on its threads and is not counted in CPU time).
#include <benchmark/benchmark.h>

#include <memory>

#include "core/data/data_service.hpp"
#include "core/pronote/native_auth.hpp"
#include "sim/school.hpp"
#include "sim/server.hpp"

namespace {

using ardelle::data::DataService;

struct SignedIn {
  std::unique_ptr<pronote_sim::Server> sim;
  std::unique_ptr<ardelle::pronote::SessionRegistry> registry;
  std::unique_ptr<ardelle::pronote::NativeAuth> auth;

  SignedIn() {
    sim = std::make_unique<pronote_sim::Server>(pronote_sim::Fixture::demo());
    sim->start(0);
    registry = std::make_unique<ardelle::pronote::SessionRegistry>();
    ardelle::pronote::NativeAuthOptions o;
    o.registry = registry.get();
    auth = std::make_unique<ardelle::pronote::NativeAuth>(o);
    auth->nativeLoginCredentials(sim->baseUrl(), "demo", "demo", std::nullopt);
  }
  ~SignedIn() {
    registry->clearSessions();
    sim->stop();
  }
  SignedIn(const SignedIn&) = delete;
  SignedIn& operator=(const SignedIn&) = delete;
};

SignedIn& signedIn() {
  static SignedIn s;  // one sign-in for every benchmark of the run
  return s;
}

template <typename Call>
void measure(benchmark::State& state, Call call) {
  SignedIn& s = signedIn();
  DataService service(*s.registry);
  call(service);  // warm the caches, as a screen would after its first load
  const size_t before = s.sim->functionNames().size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(call(service));
  }
  const size_t sent = s.sim->functionNames().size() - before;
  state.counters["requests_per_call"] =
      benchmark::Counter(static_cast<double>(sent) / static_cast<double>(state.iterations()));
}

void BM_FetchGrades(benchmark::State& state) {
  measure(state, [](DataService& d) { return d.fetchGrades("4A", "FRANÇAIS", "Trimestre 1"); });
}
BENCHMARK(BM_FetchGrades)->Unit(benchmark::kMillisecond);

void BM_FetchTimetableWeek(benchmark::State& state) {
  measure(state, [](DataService& d) { return d.fetchTimetable(); });
}
BENCHMARK(BM_FetchTimetableWeek)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
