/*
 * Exercises the naming rules on hostile, empty and overlong names, then the checks on the
 * automation folder.
 */
#include "host/save_target.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ardelle::host {
namespace {

TEST(SaveTarget, PlainFileNames) {
  struct Case {
    std::string given;
    std::string plain;
  };
  // "dossier/" has an empty last component, and "  ..  " is used up by trimming and dot removal.
  // Invalid UTF-8 discards the whole name, extension included.
  const std::vector<Case> cases = {
      {"Fiche de travail.pdf", "Fiche de travail.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\prof\\cours.docx", "cours.docx"},
      {"bulletin\télève\n.pdf", "bulletinélève.pdf"},
      {"  ..  ", "fichier"},
      {"", "fichier"},
      {"dossier/", "fichier"},
      {"\xff\xfe.txt", "fichier"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plainFileName(c.given), c.plain) << c.given;
  }
}

// The name is 404 bytes. ".pdf" leaves 251 for the stem, which falls inside an "é", so the cut
// moves back to 250 and the result is 254 bytes. The 300 letters have no extension or wide
// character and fill the limit exactly.
TEST(SaveTarget, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string long_name;
  for (int i = 0; i < 200; ++i) {
    long_name += "é";  // two bytes each
  }
  const std::string plain = plainFileName(long_name + ".pdf");
  EXPECT_LE(plain.size(), 255U);
  EXPECT_TRUE(plain.ends_with("é.pdf")) << plain;
  EXPECT_EQ(plainFileName(std::string(300, 'a')).size(), 255U);
}

TEST(SaveTarget, AutomationFolderMustBeAbsolute) {
  EXPECT_EQ(automationSavePath("/tmp/saves", "cours.pdf"),
            std::filesystem::path("/tmp/saves/cours.pdf"));
  EXPECT_THROW(automationSavePath(nullptr, "x"), std::invalid_argument);
  EXPECT_THROW(automationSavePath("", "x"), std::invalid_argument);
  EXPECT_THROW(automationSavePath("saves", "x"), std::invalid_argument);
}

}  // namespace
}  // namespace ardelle::host
