#pragma once
// How the ENT portal in front of the instance's CAS behaves: which pages a
// sign-in passes through between the teacher page and the ticket. Set by the
// fixture, the command line (--portal) or, while the instance runs, by tests
// through /cas/_sim/portal.
#include <cstdint>
#include <string>

#include "sim/wire.hpp"

namespace pronote_sim {

struct PortalOptions {
  // The "who are you" page before the login form.
  enum class Choice : std::uint8_t {
    None,
    Links,  // one link per profile
    Forms,  // one hidden-only form per identity provider (a "where are you from" page)
  };
  // The identity provider's way back after the login form.
  enum class Relay : std::uint8_t {
    None,    // straight to the teacher page with a ticket
    Auto,    // a hidden-only form that the page submits itself
    Manual,  // a hidden-only form that waits for its button
  };
  Choice choice = Choice::None;
  Relay relay = Relay::None;
  bool consent = false;  // terms to accept by a click, at every sign-in
  bool notice = false;   // an information page with a link onwards, at every sign-in
  bool code = false;     // the login form also asks for a verification code

  // "choice=forms,relay=manual,consent,notice,code"; throws
  // std::invalid_argument naming the part it cannot read.
  static PortalOptions parse(const std::string& text);
  // Members absent from `j` keep their value in `base`; throws
  // std::invalid_argument on a member of the wrong kind.
  static PortalOptions fromJson(const Json& j, PortalOptions base);
  [[nodiscard]] Json toJson() const;
  bool operator==(const PortalOptions&) const = default;
};

}  // namespace pronote_sim
