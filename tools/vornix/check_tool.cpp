// vornix check DIR: every problem the reader would meet in an issue folder, errors first.
#include "vornix/commands.h"
#include "vornix/folder_contents.h"
#include "vornix/issue_check.h"
#include "vornix/issue_source.h"

#include <cstdio>
#include <memory>

// Exit code 2 means that nothing was checked, because the arguments were wrong or the issue could
// not be opened; once the check has run, the code is 0 or 1 by the errors found. The report goes
// to stdout and failures to stderr, so a script can keep them apart.
int CommandCheck(const ToolArgs& args) {
    // The prefix test sends every option, --help included, to the usage text, so an issue whose
    // name starts with two dashes has to be given as ./--name.
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        std::fputs("usage: vornix check ISSUE\n"
                   "  Lists what the reader would meet in the issue ISSUE, a folder or a zip\n"
                   "  (the first folder in it holding the issue): the article store under its\n"
                   "  contents.txt (else the contents built in; the first line says which), the\n"
                   "  pictures, the music module, names that differ only in case, and the\n"
                   "  sources beside them. Exit code 0 when there is no error, 1 when there\n"
                   "  is, 2 when a zip cannot be read.\n",
                   args.size() == 1 && args[0] == "--help" ? stdout : stderr);
        return args.size() == 1 && args[0] == "--help" ? 0 : 2;
    }
    ToolIssue issue;
    std::string error;
    if (!OpenToolIssue(args[0], issue, error)) {
        std::fprintf(stderr, "vornix check: %s\n", error.c_str());
        return 2;
    }
    // The folder's own contents when it has them; a broken contents.txt is listed by the
    // source checks, and the built-in contents stand in.
    auto contents = std::make_unique<ContentsTable>();
    // The result does not stop the command: it picks the first line printed, and the check runs
    // with whichever table is now in contents.
    const ContentsOrigin origin =
        LoadFolderContents(issue.dir, *contents, error, issue.contentsShownAs);
    std::printf("%s\n", ContentsOriginLine(issue.dir, origin).c_str());
    const std::vector<IssueProblem> problems = CheckIssue(issue.dir, *contents);
    for (const IssueProblem& problem : problems) {
        std::printf("%s\n", FormatProblem(problem).c_str());
    }
    const int errors = CountProblems(problems, ProblemLevel::Error);
    const int warnings = CountProblems(problems, ProblemLevel::Warning);
    const int notes = CountProblems(problems, ProblemLevel::Note);
    std::printf("vornix check: %s: %d error(s), %d warning(s), %d note(s)\n", args[0].c_str(),
                errors, warnings, notes);
    // Warnings and notes do not count: no errors and five warnings still give 0.
    return errors == 0 ? 0 : 1;
}
