#pragma once
// The lesson-book editing page of a course and the record the lesson-book
// screen sends back to save it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"

namespace ardelle::teacher {

// Operation codes of a write: create, keep or modify, delete.
enum class EntityState : int { Creation = 1, Modification = 2, Deletion = 3 };

// The link of an attachment entry {N, G, L}, as the session makes it.
using AttachmentLink = std::function<std::string(const Json& entry)>;

// The lesson-book page as the screen reads it. Dates stay the server's texts.
// With `link`, every attachment also carries its `url`, so that the screen can
// download it.
Json lessonBookPageFrom(const Json& data, const AttachmentLink& link = {});
// One element of listeCahiersDeTexte.
Json lessonBookEntryFrom(const Json& element, const AttachmentLink& link = {});

struct LessonBookAttachment {
  Json id;
  int kind = 0;
  std::string name;
  int operation = 1;
};

struct LessonBookContent {
  Json id;
  int operation = 1;
  Json categoryId;
  int categoryKind = 0;
  Json educationalPath;
  Json themes = Json::array();
  std::string description;  // HTML
  std::vector<LessonBookAttachment> attachments;
};

struct LessonBookHomework {
  Json id;
  int operation = 1;
  std::string description;  // HTML
  std::string date;         // a request date text
  Json difficulty;
  Json duration;
  Json returnKind;
  Json themes = Json::array();
  std::vector<LessonBookAttachment> attachments;
  Json forAllStudents = true;
};

struct LessonBookSaveEntry {
  Json id;
  int operation = 1;
  Json published;
  Json noteNextSession;
  Json privateComment;
  std::vector<LessonBookContent> contents;
  std::vector<LessonBookHomework> homework;
};

struct UploadedFile {
  Json entityId;
  int kind = 0;
  std::string name;
  Json uploadId;
};

struct LessonBookSave {
  std::string courseId;
  int weekNumber = 0;
  std::vector<LessonBookSaveEntry> entries;
  std::vector<UploadedFile> uploadedFiles;
};
// Reads the screen's record; std::invalid_argument naming what is missing.
void from_json(const Json& j, LessonBookSave& s);

// The data member of "SaisieCahierDeTextes", members in the order Pronote expects.
Json lessonBookSaveData(const LessonBookSave& save);

struct LessonBookSaveResult {
  std::optional<std::string> contentId;
  std::optional<std::string> homeworkId;
};
void to_json(Json& j, const LessonBookSaveResult& r);
// From the whole answer (the data member's RapportSaisie or a top-level one).
LessonBookSaveResult lessonBookSaveResultFrom(const Json& response, const Json& data);

}  // namespace ardelle::teacher
