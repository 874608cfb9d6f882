// contentsgen CONTENTS.txt OUT.cpp: compiles the contents file into the reader's
// contents table data.
#include "contents/contents_source.h"
#include "platform/narrow.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::string Literal(const std::string& bytes) {
    std::string out = "\"";
    for (char ch : bytes) {
        const std::uint8_t c = Wrap8(ch);
        if (c < 32 || c >= 127 || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x\" \"", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: contentsgen CONTENTS.txt OUT.cpp\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "contentsgen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<ContentsLine> lines;
    SourceError error;
    if (!ParseContents(text.str(), lines, error)) {
        error.file = argv[1];
        std::fprintf(stderr, "%s\n", FormatSourceError(error).c_str());
        return 1;
    }
    std::ostringstream out;
    out << "// Made by contentsgen from the issue's contents file; do not edit.\n"
        << "#include \"contents/contents_table.h\"\n\n"
        << "const ContentsSource IssueContents[] = {\n";
    for (const ContentsLine& line : lines) {
        out << "    {" << (line.isArticle ? "true" : "false") << ", " << line.row << ", "
            << Literal(line.key) << ", " << Literal(line.title) << "},\n";
    }
    out << "};\nconst int IssueContentsCount = " << lines.size() << ";\n";
    std::ofstream file(argv[2], std::ios::binary);
    file << out.str();
    return file ? 0 : 1;
}
