// vornix check DIR: every problem the reader would meet in an issue folder, errors first.
#include "vornix/commands.h"
#include "vornix/folder_contents.h"
#include "vornix/issue_check.h"

#include <cstdio>
#include <memory>

int CommandCheck(const ToolArgs& args) {
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        std::fputs("usage: vornix check DIR\n"
                   "  Lists what the reader would meet in the issue folder DIR: the article\n"
                   "  store under DIR's contents.txt (else the contents built in), the\n"
                   "  pictures, the music module, and the sources beside them. Exit code 0\n"
                   "  when there is no error, else 1.\n",
                   args.size() == 1 && args[0] == "--help" ? stdout : stderr);
        return args.size() == 1 && args[0] == "--help" ? 0 : 2;
    }
    // The folder's own contents when it has them; a broken contents.txt is listed by the
    // source checks, and the built-in contents stand in.
    auto contents = std::make_unique<ContentsTable>();
    std::string ignored;
    LoadFolderContents(args[0], *contents, ignored);
    const std::vector<IssueProblem> problems = CheckIssue(args[0], *contents);
    for (const IssueProblem& problem : problems) {
        std::printf("%s\n", FormatProblem(problem).c_str());
    }
    const int errors = CountProblems(problems, ProblemLevel::Error);
    const int warnings = CountProblems(problems, ProblemLevel::Warning);
    const int notes = CountProblems(problems, ProblemLevel::Note);
    std::printf("vornix check: %s: %d error(s), %d warning(s), %d note(s)\n", args[0].c_str(),
                errors, warnings, notes);
    return errors == 0 ? 0 : 1;
}
