// Data-service calls against pronote-sim on loopback: how many function
// requests each call sends and the client-side CPU it costs (the benchmark
// thread does the HTTP exchange, encryption and mapping; the simulator's own
// work runs on its threads and is not counted in CPU time).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/data/data_service.hpp"
#include "core/pronote/native_auth.hpp"
#include "sim/school.hpp"
#include "sim/server.hpp"

namespace {

using ardelle::Json;
using ardelle::data::DataService;

// The first element of `list` whose `key` is `value`.
Json& findBy(Json& list, const char* key, const std::string& value) {
  for (auto& e : list) {
    if (e.value(key, "") == value) {
      return e;
    }
  }
  throw std::runtime_error(std::string("bench school: no ") + key + " " + value);
}

// The default school with class 4A grown to 35 students and its French service
// given 40 assignments in the first term, every student graded in each.
pronote_sim::Fixture largeGradebook() {
  pronote_sim::Fixture f = pronote_sim::Fixture::demo();
  Json s = pronote_sim::School(f.school).snapshot();
  Json& cls = findBy(s["classes"], "name", "4A");
  const std::string classId = cls["id"];
  const Json first = findBy(s["students"], "classId", classId);
  for (int i = static_cast<int>(cls["students"].size()); i < 35; ++i) {
    const std::string id = "E" + std::to_string(9001 + i);
    s["students"].push_back({{"id", id},
                             {"name", "ÉLÈVE " + std::to_string(i + 1)},
                             {"classId", classId},
                             {"arrival", first["arrival"]}});
    cls["students"].push_back(id);
  }
  std::string serviceId;
  for (const auto& sv : s["services"]) {
    if (sv.value("classId", "") == classId && sv.value("name", "") == "FRANÇAIS") {
      serviceId = sv["id"];
    }
  }
  const Json period = findBy(s["periods"], "name", "Trimestre 1");
  Json kept = Json::array();
  for (const auto& a : s["assignments"]) {
    if (a["serviceId"] != serviceId || a["periodId"] != period["id"]) {
      kept.push_back(a);
    }
  }
  const std::string start = period["start"];  // dd/mm/yyyy, a term of at least 40 days
  const pronote_sim::Day termStart{std::stoi(start.substr(6, 4)),
                                   static_cast<unsigned>(std::stoi(start.substr(3, 2))),
                                   static_cast<unsigned>(std::stoi(start.substr(0, 2)))};
  for (int k = 0; k < 40; ++k) {
    Json grades = Json::object();
    for (std::size_t j = 0; j < cls["students"].size(); ++j) {
      grades[cls["students"][j].get<std::string>()] =
          (j + static_cast<std::size_t>(k)) % 17 == 0
              ? "|1"
              : std::to_string(8 + (j * 7 + static_cast<std::size_t>(k) * 3) % 12);
    }
    const std::string date = termStart.plus(k).text();
    kept.push_back({{"id", "DB" + std::to_string(k + 1)},
                    {"serviceId", serviceId},
                    {"periodId", period["id"]},
                    {"date", date},
                    {"name", "Évaluation " + std::to_string(k + 1)},
                    {"scale", "20"},
                    {"coefficient", "1"},
                    {"publicationDate", date},
                    {"locked", true},
                    {"grades", grades}});
  }
  s["assignments"] = kept;
  f.school = s;
  return f;
}

struct SignedIn {
  std::unique_ptr<pronote_sim::Server> sim;
  std::unique_ptr<ardelle::pronote::SessionRegistry> registry;
  std::unique_ptr<ardelle::pronote::NativeAuth> auth;

  SignedIn() {
    sim = std::make_unique<pronote_sim::Server>(largeGradebook());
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

// Each benchmark keeps the reported name that the figures in README.md use.
void benchFetchGrades(benchmark::State& state) {
  const auto call = [](DataService& d) { return d.fetchGrades("4A", "FRANÇAIS", "Trimestre 1"); };
  measure(state, call);
  // What one call brought back, so the figures say which gradebook they are for.
  DataService service(*signedIn().registry);
  const Json page = call(service);
  state.counters["students"] = static_cast<double>(page.value("students", Json::array()).size());
  state.counters["assignments"] =
      static_cast<double>(page.value("assignments", Json::array()).size());
}
BENCHMARK(benchFetchGrades)->Name("BM_FetchGrades")->Unit(benchmark::kMillisecond);

void benchFetchTimetableWeek(benchmark::State& state) {
  measure(state, [](DataService& d) { return d.fetchTimetable(); });
}
BENCHMARK(benchFetchTimetableWeek)->Name("BM_FetchTimetableWeek")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
