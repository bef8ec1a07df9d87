/*
 * Supplies the real clock and random source behind the two interfaces, turns random bytes into
 * UUID text, and converts between instants and wall-clock times. The conversions come in two
 * pairs: one goes through the C library and the process time zone, the other through the
 * Europe/Paris entry of the tz database. A LocalTime carries no zone, so a value must go back
 * through the pair that made it.
 */
#include "core/pronote/environment.hpp"

#include <date/tz.h>

#include <array>
#include <ctime>
#include <stdexcept>

#include "core/crypto/encoding.hpp"
#include "core/crypto/random.hpp"

namespace ardelle::pronote {
namespace {

class SystemClock final : public Clock {
 public:
  [[nodiscard]] std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
};

class OpenSslRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override { crypto::secureRandom(out.data(), out.size()); }
};

}  // namespace

std::shared_ptr<const Clock> systemClock() {
  static const auto kClock = std::make_shared<const SystemClock>();
  return kClock;
}

std::shared_ptr<RandomSource> secureRandom() {
  static const auto kRandom = std::make_shared<OpenSslRandom>();
  return kRandom;
}

std::string uuidV4(RandomSource& random) {
  std::array<std::uint8_t, 16> b{};
  random.fill(b);
  // The version digit: the low four bits stay random and the high four become 4, so 0xAB turns
  // into 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // The variant: the top two bits become binary 10, so 0xFF turns into 0xBF and the fourth group
  // starts with 8, 9, a or b.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string hex =
      crypto::toHex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

LocalTime toLocalTime(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  using namespace std::chrono;
  const auto day =
      local_days{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                 std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
  return day + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

std::chrono::system_clock::time_point fromLocalTime(LocalTime t) {
  using namespace std::chrono;
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970: one second
  // before the epoch is 23:59:59 of the previous day.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{t - day};
  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  tm.tm_hour = static_cast<int>(hms.hours().count());
  tm.tm_min = static_cast<int>(hms.minutes().count());
  tm.tm_sec = static_cast<int>(hms.seconds().count());
  // Lets mktime decide whether summer time applies on that date; a fixed 0 would move summer times
  // by the daylight offset.
  tm.tm_isdst = -1;
  return system_clock::from_time_t(mktime(&tm));
}

namespace {
const date::time_zone* paris() {
  // Looked up once. A failed lookup throws and leaves the static unset, so the next call tries
  // again.
  static const date::time_zone* zone = date::locate_zone("Europe/Paris");
  return zone;
}
}  // namespace

LocalTime parisWallClock(std::chrono::system_clock::time_point t) {
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const date::local_seconds wall = date::make_zoned(paris(), secs).get_local_time();
  return LocalTime{wall.time_since_epoch()};
}

std::chrono::system_clock::time_point parisInstant(LocalTime t) {
  // Without a choice, to_sys throws on such times. In autumn 02:30 happens twice and gives the
  // first, 00:30 UTC; in spring it is skipped and gives the moment of the change, 01:00 UTC.
  return paris()->to_sys(date::local_seconds{t.time_since_epoch()}, date::choose::earliest);
}

LocalTime parisNow(const Clock& clock) { return parisWallClock(clock.now()); }

}  // namespace ardelle::pronote
