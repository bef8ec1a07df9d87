/*
 * Runs one command from its argument list to an exit status: the options are parsed against a
 * table, the core is called through CoreCalls, and the result goes to console.out. The two export
 * commands check their own options, then call connect to open a session, and only then fetch and
 * convert the data. Signing in instead asks for what is missing and records the account that
 * connect picks up on later runs. Failures travel as exceptions up to runPlainCommand, which turns
 * UsageError into status 2 and other standard exceptions into 1.
 */
#include "cli/plain_commands.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

#include "cli/csv.hpp"
#include "cli/ical.hpp"
#include "cli/json_fields.hpp"
#include "cli/saved_profiles.hpp"

namespace ardelle::cli {
namespace {

// Marks a mistake in how the command was typed. It derives from std::runtime_error, so its handler
// in runPlainCommand has to stay ahead of the one for std::exception, or usage errors would end
// with status 1 and no usage line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr const char* kSignInOptions =
    "  --url URL            adresse Pronote (sinon demandée)\n"
    "  --username NOM       identifiant (sinon demandé)\n"
    "  --password MOT       mot de passe (visible des autres programmes : préférez\n"
    "                       --password-stdin ou la question posée sans écho)\n"
    "  --password-stdin     lit le mot de passe sur la première ligne de l'entrée standard\n";

constexpr const char* kConnectionOptions =
    "Compte : le compte actif enregistré (par le programme ou `ardelle-cli sign-in`),\n"
    "reconnecté avec son jeton ; ou une connexion ponctuelle, sans rien enregistrer :\n"
    "  --url URL --username NOM (--password MOT | --password-stdin)\n";

// What parseOptions accepts for one command. An option listed in neither set is refused, so a new
// one must be added here as well as read in the command's function.
struct CommandInfo {
  const char* usage;
  const char* help;
  std::set<std::string> flags;   // options without a value
  std::set<std::string> valued;  // options with a value
};

// The transparent comparator lets isPlainCommand search with a string_view without building a
// string. A command added here also needs its own branch in runPlainCommand, where any name not
// tested for runs signIn.
const std::map<std::string, CommandInfo, std::less<>>& commands() {
  static const std::map<std::string, CommandInfo, std::less<>> kTable{
      {"timetable",
       {"ardelle-cli timetable [--week AAAA-Wss] [--ics]",
        "Écrit l'emploi du temps d'une semaine (par défaut la semaine en cours) au format\n"
        "iCalendar sur la sortie standard, à l'heure de Paris ; les cours annulés y sont\n"
        "marqués annulés.\n"
        "  --week 2026-W51      la semaine ISO voulue\n"
        "  --ics                format iCalendar (le seul format, par défaut)\n",
        {"--ics", "--password-stdin"},
        {"--week", "--url", "--username", "--password"}}},
      {"grades",
       {"ardelle-cli grades --class CLASSE [--service SERVICE] [--period PÉRIODE] [--csv]",
        "Écrit les notes d'une classe au format CSV (RFC 4180, UTF-8) sur la sortie\n"
        "standard : un élève par ligne, un devoir par colonne, puis la moyenne de classe.\n"
        "  --class CLASSE       nom ou identifiant de la classe ou du groupe\n"
        "  --service SERVICE    le service, quand la classe en a plusieurs\n"
        "  --period PÉRIODE     la période (par défaut la période en cours)\n"
        "  --csv                format CSV (le seul format, par défaut)\n",
        {"--csv", "--password-stdin"},
        {"--class", "--service", "--period", "--url", "--username", "--password"}}},
      {"sign-in",
       {"ardelle-cli sign-in [--url URL] [--username NOM] [--password-stdin]",
        "Se connecte à Pronote et enregistre le compte comme le fait le programme (même\n"
        "fichier, jeton protégé) ; il devient le compte actif des deux. Les réponses non\n"
        "données en option sont demandées, le mot de passe sans écho ; sans terminal,\n"
        "elles sont lues une par ligne sur l'entrée standard.\n",
        {"--password-stdin"},
        {"--url", "--username", "--password"}}},
  };
  return kTable;
}

using Options = std::map<std::string, std::string>;

// Starts at 1 because args[0] is the command's name. Flags are stored with an empty value, and
// when an option is repeated the last one wins.
Options parseOptions(const std::vector<std::string>& args, const CommandInfo& info) {
  Options o;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits at the first '=' only, so "--password=a=b" gives the value "a=b". Cutting the name
    // here also keeps the value out of the "option inconnue" message below.
    if (auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Accepted for every command without being in its table. Parsing goes on, so an unknown option
    // after --help is still a usage error.
    if (name == "--help" || name == "-h") {
      o["--help"] = "";
      continue;
    }
    // A flag written with a value, such as "--ics=1", fails this test and the next one and is
    // refused as unknown.
    if (info.flags.contains(name) && !value) {
      o[name] = "";
    } else if (info.valued.contains(name)) {
      if (!value) {
        if (i + 1 >= args.size()) {
          throw UsageError("l'option " + name + " attend une valeur");
        }
        // Takes the next argument whatever it looks like, so a value may begin with dashes; the
        // increment keeps it from being read as an option.
        value = args[++i];
      }
      o[name] = *value;
    } else {
      // The argument itself is not repeated: it may be a mistyped password.
      throw UsageError(name.starts_with("-")
                           ? "option inconnue : " + name
                           : "argument inattendu en position " + std::to_string(i));
    }
  }
  return o;
}

// Tells an absent option (nullopt) from one given with an empty value.
std::optional<std::string> option(const Options& o, const char* name) {
  auto it = o.find(name);
  return it == o.end() ? std::nullopt : std::optional(it->second);
}

// The Thursday of an ISO week ("2026-W51"), as a date the data service reads:
// it falls inside the same Monday-to-Sunday week in every time zone.
std::string weekDate(const std::string& week) {
  // Both numbers need their full width: "2026-W5" does not match. Matching digits only also means
  // the stoi calls below cannot throw.
  static const std::regex kForm(R"((\d{4})-W(\d{2}))");
  std::smatch m;
  if (!std::regex_match(week, m, kForm)) {
    throw UsageError("semaine illisible : \"" + week + "\" (attendu : 2026-W51)");
  }
  using namespace std::chrono;
  const int y = std::stoi(m[1].str());
  const unsigned w = static_cast<unsigned>(std::stoi(m[2].str()));
  // Week 1 holds the year's first Thursday.
  const sys_days jan4{year{y} / January / 4};
  // The weekday difference is 0 to 6, so this steps back to the Monday on or before 4 January. In
  // 2026 that day is a Sunday, 6 days are taken off, and week 1 starts on 29 December 2025.
  const sys_days week1Monday = jan4 - (weekday{jan4} - Monday);
  // For 2026-W51, 29 December 2025 plus 7 * 50 + 3 = 353 days is 17 December 2026.
  const sys_days thursday = week1Monday + days{7 * (static_cast<int>(w) - 1) + 3};
  const year_month_day ymd{thursday};
  // A week belongs to the year its Thursday is in, which settles whether week 53 exists: 2026-W53
  // gives 31 December 2026 and passes, while 2027-W53 gives 6 January 2028 and is refused.
  if (w < 1 || ymd.year() != year{y}) {
    throw UsageError("la semaine " + week + " n'existe pas");
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// Builds the DTSTAMP form that CalendarOptions asks for, for example "20261216T080000Z".
// system_clock counts in UTC, so no zone conversion is needed before the Z.
std::string utcStamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  // Flooring to the day leaves now - day as the time since midnight, which hh_mm_ss splits into
  // fields.
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{now - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

// Gives the host alone, without scheme, port or path, for the right-hand side of the UIDs; "" when
// libcurl cannot parse the address.
std::string hostOf(const std::string& url) {
  struct Deleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, Deleter> u(curl_url());
  char* host = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return {};
  }
  std::string out(host);
  // The host string is a separate libcurl allocation that the handle's cleanup does not release;
  // it is copied first.
  curl_free(host);
  return out;
}

// An option on the command line wins over asking. Without a terminal, ask reads the next input
// line silently, so the order of these calls decides which line answers which question.
std::string required(Console& console, const Options& o, const char* name,
                     const std::string& question) {
  if (auto v = option(o, name)) {
    return *v;
  }
  auto answer = ask(console, question);
  if (!answer || answer->empty()) {
    // The question ends with " : ", so it serves as the start of the message: "Identifiant :
    // aucune réponse ...".
    throw UsageError(question + "aucune réponse (ou l'option " + std::string(name) + ")");
  }
  return *answer;
}

// Tries --password, then --password-stdin, then a question without echo. Callers run it after the
// username is settled, so that both can come from the same input in that order.
std::string password(Console& console, const Options& o) {
  if (auto p = option(o, "--password")) {
    console.err << "ardelle-cli: attention, un mot de passe en option est visible des autres "
                   "programmes ; préférez --password-stdin\n";
    return *p;
  }
  if (o.contains("--password-stdin")) {
    // Takes a single line and leaves the rest in console.in, where a later PIN question can read
    // its answer.
    std::string line;
    if (!std::getline(console.in, line)) {
      throw UsageError("--password-stdin : l'entrée standard est vide");
    }
    // Input with CRLF line ends leaves a '\r' after getline, which would otherwise become part of
    // the password.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    return line;
  }
  auto answer = ask(console, "Mot de passe : ", /*secret=*/true);
  if (!answer || answer->empty()) {
    throw UsageError("mot de passe manquant");
  }
  return *answer;
}

// A sign-in with address and password; Pronote's security step is answered
// as the interface does (a PIN only when Pronote asks for one).
Json signInWithPassword(CoreCalls& core, Console& console, const std::string& url,
                        const std::string& username, const std::string& pass) {
  try {
    return core.call("auth_login_credentials",
                     {{"url", url}, {"username", username}, {"password", pass}});
  } catch (const CommandFailed& e) {
    // Only this rejection means that the sign-in can go on; anything else is rethrown unchanged,
    // with its own message.
    if (e.kind() != "NativeSecurityError") {
      throw;
    }
    // The core's own state for the unfinished sign-in, handed back untouched in the second call.
    Json pending = e.rejection.value("pending", Json::object());
    Json args = {{"pending", pending}};
    // A missing member counts as true: asking for a PIN is the default, and only an explicit false
    // skips it.
    if (pending.value("shouldEnterPIN", true)) {
      auto pin = ask(console, "Code PIN de sécurité Pronote : ", /*secret=*/true);
      if (!pin || pin->empty()) {
        throw std::runtime_error("Pronote demande un code PIN de sécurité");
      }
      args["pin"] = *pin;
    }
    return core.call("auth_complete_security", args);
  }
}

// The core may report another address than the one it was given; that one is preferred, and the
// fallback serves when it is missing or empty.
std::string resultUrl(const Json& result, const std::string& fallback) {
  const std::string url = stringMember(result, "url");
  return url.empty() ? fallback : url;
}

// Signs in for a plain command; returns the Pronote address of the session.
std::string connect(CoreCalls& core, Console& console, const Options& o) {
  // With --url the session is a one-off and SavedProfiles is never created, so the store file is
  // neither read nor written.
  if (auto url = option(o, "--url")) {
    // Done before any question, so that an address the core rejects stops the command before a
    // password is typed.
    const std::string normalized =
        core.call("pronote_normalize_url", {{"url", *url}}).get<std::string>();
    const std::string username = required(console, o, "--username", "Identifiant : ");
    const std::string pass = password(console, o);
    return resultUrl(signInWithPassword(core, console, normalized, username, pass), normalized);
  }
  // Without --url these would have no effect, and the saved account would be used in place of the
  // one the user named.
  for (const char* name : {"--username", "--password", "--password-stdin"}) {
    if (o.contains(name)) {
      throw UsageError(std::string(name) + " ne va qu'avec --url");
    }
  }
  SavedProfiles saved(core);
  auto profile = saved.active();
  if (!profile) {
    throw std::runtime_error(
        "aucun compte enregistré : lancez `ardelle-cli sign-in` ou donnez --url, --username et "
        "--password-stdin");
  }
  const std::string name = stringMember(*profile, "name");
  const std::string token = saved.token(*profile);
  if (token.empty()) {
    throw std::runtime_error("le compte « " + name +
                             " » n'a pas de jeton de reconnexion : lancez `ardelle-cli sign-in`");
  }
  // SavedProfiles keeps only entries whose id is a string, so this get cannot fail.
  const std::string id = (*profile)["id"].get<std::string>();
  Json result;
  // Covers the reconnection alone, so that the advice to sign in again is given only when the
  // token was refused or could not be used.
  try {
    result =
        core.call("auth_reconnect_token", {{"url", stringMember(*profile, "pronoteUrl")},
                                           {"username", stringMember(*profile, "username")},
                                           {"token", token},
                                           {"deviceUUID", stringMember(*profile, "deviceUUID")},
                                           {"profileId", id}});
  } catch (const CommandFailed& e) {
    throw std::runtime_error("reconnexion du compte « " + name + " » impossible (" + e.what() +
                             ") : lancez `ardelle-cli sign-in`");
  }
  // What a reconnection changes, as the program stores it: Pronote hands out
  // a new token, which replaces the used one.
  Json changes = {{"userName", stringMember(result["user"], "name")},
                  {"establishment", stringMember(result["user"], "establishment")}};
  if (const Json& refresh = result.value("refreshInfo", Json()); refresh.is_object()) {
    // Empty or missing members are left out of the changes, so the merge keeps the stored values
    // for them.
    for (const char* member : {"token", "username", "deviceUUID"}) {
      if (const std::string v = stringMember(refresh, member); !v.empty()) {
        // "token" is renamed to the key of the saved record, which is also the key protectToken
        // looks for; under another name it would be stored in clear.
        changes[std::string(member) == "token" ? "pronoteToken" : member] = v;
      }
    }
  }
  // Saved before the caller fetches anything: if the fetch then fails, the replacement token is
  // already on file for the next run.
  saved.update(id, changes);
  return resultUrl(result, stringMember(*profile, "pronoteUrl"));
}

int timetable(CoreCalls& core, Console& console, const Options& o) {
  Json args = Json::object();
  // Converted before connect, so a mistyped week costs no sign-in and no token.
  if (auto week = option(o, "--week")) {
    args["date"] = weekDate(*week);
  }
  const std::string url = connect(core, console, o);
  const Json t = core.call("data_fetch_timetable", args);
  // The whole calendar is built before the first byte is written, so a course with an unreadable
  // date leaves the standard output empty.
  console.out << timetableToCalendar(t, {hostOf(url), utcStamp()}) << std::flush;
  return 0;
}

int grades(CoreCalls& core, Console& console, const Options& o) {
  // Checked ahead of connect for the same reason as the week in timetable.
  auto cls = option(o, "--class");
  if (!cls || cls->empty()) {
    throw UsageError("--class est obligatoire");
  }
  Json args = {{"class", *cls}};
  // Service and period are passed on as typed, and left out of the call when not given.
  if (auto s = option(o, "--service")) {
    args["service"] = *s;
  }
  if (auto p = option(o, "--period")) {
    args["period"] = *p;
  }
  // Called for the session it opens; the address it returns has no use in a CSV file.
  connect(core, console, o);
  console.out << gradePageToCsv(core.call("data_fetch_grades", args)) << std::flush;
  return 0;
}

int signIn(CoreCalls& core, Console& console, const Options& o) {
  SavedProfiles saved(core);  // first: an unreadable list stops everything here
  // Without a terminal the input lines are consumed in this order: address, username, password,
  // then a PIN if one is asked for.
  const std::string typed = required(console, o, "--url", "Adresse Pronote : ");
  const std::string url = core.call("pronote_normalize_url", {{"url", typed}}).get<std::string>();
  const std::string username = required(console, o, "--username", "Identifiant : ");
  const std::string pass = password(console, o);
  const Json result = signInWithPassword(core, console, url, username, pass);

  const std::string address = resultUrl(result, url);
  // Looked up by the same address that is stored below, so this is the very record that
  // SavedProfiles::record will merge into.
  const std::optional<Json> existing = saved.byUrl(address);
  const Json& user = result["user"];
  const Json refresh = result.value("refreshInfo", Json::object());
  // An existing account keeps its name. Otherwise the first non-empty candidate is taken:
  // establishment, then user's name, then the default, which is never empty.
  std::string name = existing ? stringMember(*existing, "name") : "";
  for (const std::string& candidate :
       {stringMember(user, "establishment"), stringMember(user, "name"),
        std::string(kDefaultProfileName)}) {
    if (name.empty()) {
      name = candidate;
    }
  }
  const std::string refreshedName = stringMember(refresh, "username");
  Json profile = {{"name", name},
                  {"pronoteUrl", address},
                  {"username", refreshedName.empty() ? username : refreshedName},
                  {"pronoteToken", stringMember(refresh, "token")},
                  {"deviceUUID", stringMember(refresh, "deviceUUID")},
                  {"userName", stringMember(user, "name")},
                  {"establishment", stringMember(user, "establishment")}};
  std::string navigator = stringMember(refresh, "navigatorIdentifier");
  // Written only when non-empty, so a sign-in that returns no identifier does not replace a stored
  // one with "".
  if (navigator.empty() && existing) {
    navigator = stringMember(*existing, "navigatorIdentifier");
  }
  if (!navigator.empty()) {
    profile["navigatorIdentifier"] = navigator;
  }
  // Comes before the confirmation, so a failure to save is reported without a success line.
  saved.record(profile);
  console.out << "Compte « " << name << " » enregistré (" << stringMember(user, "name") << ", "
              << address << ")";
  // Without a token the saved account cannot be used by connect, which stops and asks for a new
  // sign-in.
  if (stringMember(refresh, "token").empty()) {
    console.out << " ; Pronote n'a pas donné de jeton : il faudra se reconnecter";
  }
  console.out << ".\n" << std::flush;
  return 0;
}

}  // namespace

bool isPlainCommand(std::string_view name) { return commands().contains(name); }

// Precondition: args[0] is a name isPlainCommand accepts, because the result of find is
// dereferenced unchecked.
int runPlainCommand(const std::vector<std::string>& args, const bridge::CommandTable& table,
                    Console& console) {
  const auto& [name, info] = *commands().find(args.at(0));
  try {
    const Options o = parseOptions(args, info);
    // Answered before CoreCalls exists, so help needs neither an account nor a connection.
    if (o.contains("--help")) {
      console.out << "usage: " << info.usage << "\n\n"
                  << info.help << (name == "sign-in" ? kSignInOptions : kConnectionOptions);
      return 0;
    }
    CoreCalls core(table);
    if (name == "timetable") {
      return timetable(core, console, o);
    }
    if (name == "grades") {
      return grades(core, console, o);
    }
    return signIn(core, console, o);
  } catch (const UsageError& e) {
    console.err << "ardelle-cli " << name << ": " << e.what() << "\nusage: " << info.usage
                << "  (--help pour l'aide)\n";
    return 2;
  } catch (const std::exception& e) {
    // Messages go to console.err only, so a redirected calendar or CSV file never contains them.
    console.err << "ardelle-cli " << name << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace ardelle::cli
