// vornix check: what the reader would meet in an issue folder. The article store is read with
// the reader's own line reading and looked up by the keys of the compiled-in contents and the
// hidden page; the two pictures are walked block by block and then decoded by the reader's
// loader; the music module goes through the player's own bounds. Where the folder holds the
// sources (articles/, music/vx1_mmsx.txt, contents.txt), they are checked too and compared
// with what the reader reads.
#pragma once

#include "contents/contents_table.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A note says what the reader does that the issue means it to (an intended cut).
enum class ProblemLevel { Error, Warning, Note };

struct IssueProblem {
    ProblemLevel level = ProblemLevel::Error;
    std::string file;         // relative to the issue folder, e.g. "vx1_data.dat"
    int line = 0;             // from 1, as an editor counts lines; 0 when not a line
    std::int64_t offset = -1; // the byte, for files that are not text; -1 when none
    std::string text;         // a plain sentence, UTF-8
    std::string kind;         // what problems of one kind share; empty: the text without numbers
    int alike = 0;            // problems of its kind in its file folded into this one
    int column = 0;           // from 1, with a line; 0 when not known
};

// Problems of one kind in one file beyond this many are folded into the first, which names the
// places of the next ones and counts the rest.
constexpr int FoldAbove = 3;

// Every problem found in the folder, errors first in the order found, then warnings, then
// notes, each sorted by file and place; a kind met more than FoldAbove times in a file is
// listed once.
std::vector<IssueProblem> CheckIssue(const std::filesystem::path& dir,
                                     const ContentsTable& contents);

// The parts, each adding what it finds (in no particular level order).
void CheckArticleStore(const std::filesystem::path& dir, const ContentsTable& contents,
                       std::vector<IssueProblem>& problems);
enum class PictureRole { Intro, MenuBackground };
void CheckPicture(const std::filesystem::path& dir, PictureRole role,
                  std::vector<IssueProblem>& problems);
void CheckMusicModule(const std::filesystem::path& dir, std::vector<IssueProblem>& problems);
void CheckSources(const std::filesystem::path& dir, std::vector<IssueProblem>& problems);
// Names of the folder's files that differ only in case: one warning for each set.
void CheckNameCases(const std::filesystem::path& dir, std::vector<IssueProblem>& problems);

// "file:line: error: text", "file:line:column: error: text", "file: byte N: warning: text",
// "file:line: note: text" or "file: error: text".
std::string FormatProblem(const IssueProblem& problem);
// Each problem folded into another counts too.
int CountProblems(const std::vector<IssueProblem>& problems, ProblemLevel level);
// Folds the problems of each kind in each file beyond FoldAbove into the first of them.
void FoldAlikeProblems(std::vector<IssueProblem>& problems);
