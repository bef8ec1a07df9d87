#pragma once
// The nine tools the language model may call, described the way the
// completion endpoint expects them, and the status line shown while each runs.
#include <string>

#include "core/common/json.hpp"

namespace ardelle::assistant {

// [{type: "function", function: {name, description, parameters}}], in order.
const Json& toolDefinitions();

// "Consultation de l'emploi du temps..." etc.; "Traitement en cours..." otherwise.
std::string toolStatusText(const std::string& name);

}  // namespace ardelle::assistant
