#pragma once
// Letter-case folding for names typed by teachers and labels sent by Pronote
// (class, service, student and period names). French labels carry accented
// capitals, so ASCII-only folding would miss "ÉLÈVE" = "élève".
#include <string>
#include <string_view>

namespace ardelle::teacher {

// Lower case for ASCII and the Latin letters of French (À–Þ, Œ, Ÿ); other
// characters are kept byte for byte. Accents are not removed.
std::string lowerCase(std::string_view utf8);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace ardelle::teacher
