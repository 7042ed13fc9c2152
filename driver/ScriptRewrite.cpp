// Update and Append: rewriting an existing script from its layout, carrying over what is not
// regenerated.
#include "driver/ScriptRewrite.hpp"

#include "driver/CmdLineArguments.hpp"
#include "driver/KvdFallback.hpp"
#include "driver/RunReports.hpp"
#include "driver/ScriptHeader.hpp"
#include "files/PathBytes.hpp"
#include "generator/Interruption.hpp"
#include "generator/SaveOneVariable.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "generator/VariableOrder.hpp"
#include "host/interpreter.hpp"
#include "host/vxarray.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SaveVars {

namespace {

constexpr std::size_t kPieceSize = 255;
// Far beyond any script, and far enough below the largest 32-bit number that the line
// arithmetic of the rewrite (header + 5, cursor + 1) cannot overflow.
constexpr std::int32_t kLastLine = 2147483000;

std::int32_t toLine(double v) {
    if (!std::isfinite(v) || v <= 0) return 0;
    return v >= kLastLine ? kLastLine : static_cast<std::int32_t>(v);
}

void writeText(std::FILE* f, const char* text) {
    std::fputs(text, f);
    failIfWriteError(f);
}

// How the text written so far ends, so that the appended variables are separated from the
// carried text by exactly one empty line.
enum class Tail { Nothing, LineEnd, EmptyLine, MidLine };

bool isBlank(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r') return false;
    return true;
}

// Reads one line in pieces of at most 255 characters, handing each piece to `piece`. Returns
// true when the line ended with a line feed; `blank` tells whether it held only blanks and
// `length` how many characters it had.
template <class PieceFn>
bool readLine(std::FILE* in, PieceFn&& piece, bool& blank, std::size_t& length) {
    char buffer[kPieceSize];
    blank = true;
    length = 0;
    for (;;) {
        std::size_t n = 0;
        bool lineEnd = false;
        int c = 0;
        while (n < kPieceSize && (c = std::getc(in)) != EOF) {
            buffer[n++] = static_cast<char>(c);
            if (c == '\n') {
                lineEnd = true;
                break;
            }
        }
        if (n > 0) {
            const std::size_t text = lineEnd ? n - 1 : n;
            blank = blank && isBlank(buffer, text);
            length += text;
            piece(buffer, n);
        }
        if (lineEnd) return true;
        if (n < kPieceSize) return false;  // the input ended (or failed)
    }
}

int copyLinesTracked(std::FILE* out, std::int32_t first, std::int32_t last, std::FILE* in, Tail& tail) {
    if (first > last) return 0;
    int result = 0;
    for (std::int64_t line = first; line <= last; ++line) {
        if (line % 4096 == 0) stopIfInterrupted();  // a long script is copied a few MB at a time
        bool blank = true;
        std::size_t length = 0;
        bool lineEnd;
        if (out) {
            lineEnd = readLine(
                in,
                [out](const char* p, std::size_t n) {
                    if (std::fwrite(p, 1, n, out) != n) raiseError("SaveVarsKFileWriteError");
                },
                blank, length);
            if (std::ferror(in) || std::ferror(out)) raiseError("SaveVarsKFileWriteError");
            result = lineEnd ? 2 : 1;
            if (lineEnd) tail = blank ? Tail::EmptyLine : Tail::LineEnd;
            else if (length > 0) tail = Tail::MidLine;
        } else {
            lineEnd = readLine(in, [](const char*, std::size_t) {}, blank, length);
            if (std::ferror(in)) raiseError("SaveVarsKFileReadError");
        }
        // The input has ended: every further line would be empty too.
        if (!lineEnd) break;
    }
    return out ? result : 0;
}

// The old lines that stood in the place of a blanked load statement: lines holding only blanks
// are dropped, anything else (a comment someone wrote there) is carried over.
void skipBlankLines(std::FILE* out, std::int32_t first, std::int32_t last, std::FILE* in, Tail& tail) {
    for (std::int64_t line = first; line <= last; ++line) {
        std::string text;
        bool blank = true;
        std::size_t length = 0;
        const bool lineEnd = readLine(
            in, [&text](const char* p, std::size_t n) { text.append(p, n); }, blank, length);
        if (std::ferror(in)) raiseError("SaveVarsKFileReadError");
        if (!blank) {
            if (!lineEnd) text += '\n';
            writeText(out, text.c_str());
            tail = Tail::LineEnd;
        }
        if (!lineEnd) break;
    }
}

// Copies a UTF-8 byte order mark at the start of the old script to the start of the new one,
// and leaves the old script positioned after it; without a mark nothing is read.
void keepByteOrderMark(std::FILE* oldScript, std::FILE* temp) {
    const long start = std::ftell(oldScript);
    unsigned char mark[3] = {0, 0, 0};
    const std::size_t n = std::fread(mark, 1, 3, oldScript);
    if (n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
        writeText(temp, "\xEF\xBB\xBF");
        return;
    }
    if (std::ferror(oldScript) || start < 0 || std::fseek(oldScript, start, SEEK_SET) != 0)
        raiseError("SaveVarsKFileReadError");
}

LoadStatementPlace writeLoad(std::FILE* temp, const std::string& scriptName) {
    LoadStatementPlace place = writeLoadStatement(temp, scriptName);
    failIfWriteError(temp);
    return place;
}

// The end of both bodies: the load statement is kept, with the clear statement after the code,
// when the new script reads the KVD-file, and blanked otherwise; a KVD-file the new script no
// longer reads is marked for deletion.
void endLoadStatement(SaveCall& call, bool keep) {
    if (keep) {
        writeClearStatement(call.out);
        call.cleanup.announceKvdFile = true;
    } else {
        blankLoadStatement(call.out.file, call.load);
    }
}

void markKvdFileForDeletion(SaveCall& call) {
    call.cleanup.pending = true;
    call.cleanup.cleanupWarning = false;
}

void finishBody(SaveCall& call) {
    failIfWriteError(call.out.file);
    reportRunTimeProperties(call.out.runTimePropertyNames);
    reportSharedReferences(call.gen.getRefTable());
}


std::string appendBlockerText(AppendBlocker blocker) {
    switch (blocker) {
        case AppendBlocker::TopLevelReturn:
            return "it has a return statement outside every block, so code after it never runs.";
        case AppendBlocker::LocalFunctionsAtEnd:
            return "it ends with local functions, and code after them is not part of the script.";
        case AppendBlocker::UnterminatedBlockComment:
            return "it ends inside a block comment (%{ without its %}), so code after it is a comment.";
        case AppendBlocker::ClassDefinition: return "it is a class definition (classdef), not a script.";
        case AppendBlocker::FunctionFile: return "it is a function file, not a script.";
        case AppendBlocker::None: break;
    }
    return "code added at its end would not run.";
}

// Why a variable's code cannot be replaced, as the layout reader numbers the reasons.
std::string notRewritableText(std::int32_t reason) {
    switch (reason) {
        case 1: return catalogueText("SaveVarsDetailInsideControlBlock");
        case 2: return catalogueText("SaveVarsDetailChangedByOtherCode");
        case 3: return catalogueText("SaveVarsDetailAssignedTwice");
        case 5: return catalogueText("SaveVarsDetailSharedLine");
        default: return catalogueText("SaveVarsDetailInterleaved");
    }
}

// "a (reason); b (reason)" for the selected variables (with a value) that the script assigns in
// code the rewrite cannot replace; empty when there are none.
std::string notRewritableList(const SaveCall& call) {
    std::string list;
    for (const SelectedVariable& v : call.selected) {
        if (!v.value || v.foundInScript) continue;
        for (const auto& [name, reason] : call.layout.notRewritable)
            if (name == v.name) {
                if (!list.empty()) list += "; ";
                list += name + " (" + notRewritableText(reason) + ")";
            }
    }
    return list;
}

// The old closing statements that are left out, as the copy between first and last meets them:
// the lines around them are copied, theirs skipped.
int copyKeptLines(const SaveCall& call, std::FILE* out, std::int32_t first, std::int32_t last, std::FILE* in,
                  Tail& tail) {
    int result = 0;
    std::int32_t from = first;
    for (const auto& [dropFirst, dropLast] : call.layout.droppedLines) {
        if (dropLast < from || dropFirst > last) continue;
        if (dropFirst > from) result = copyLinesTracked(out, from, dropFirst - 1, in, tail);
        copyLines(nullptr, std::max(from, dropFirst), std::min(dropLast, last), in);
        from = dropLast + 1;
    }
    if (from <= last) result = copyLinesTracked(out, from, last, in, tail);
    return result;
}

}  // namespace

OldScript::~OldScript() {
    if (stream_) std::fclose(stream_);
    if (fd_ >= 0) ::close(fd_);
}

namespace {

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

}  // namespace

void OldScript::read(const std::u16string& scriptPath, const char* mode) {
    path_ = files::pathBytes(scriptPath);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        const int error = errno;
        if (error == ENOENT)
            raiseError("SaveVarsKFileOpenW",
                       {scriptPath, catalogueText("SaveVarsDetailNoScriptToChange", {std::string(mode)})});
        raiseError("SaveVarsKFileOpenW", {scriptPath, std::string(std::strerror(error))});
    }
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) raiseError("SaveVarsKFileReadError");
    if (!S_ISREG(opened.st_mode)) raiseError("SaveVarsKFileOpenW", {scriptPath, catalogueText("SaveVarsDetailNotAFile")});
    auto tooLarge = [&] {
        raiseError("SaveVarsKFileOpenW",
                   {scriptPath, catalogueText("SaveVarsDetailScriptTooLarge", {kMaxExistingScriptBytes >> 20})});
    };
    if (opened.st_size > kMaxExistingScriptBytes) tooLarge();
    size_ = opened.st_size;
    modifiedNs_ = nanoseconds(opened.st_mtim);
    changedNs_ = nanoseconds(opened.st_ctim);
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
    // A regular file never blocks; reads wait for the disk again.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    text_.reserve(static_cast<std::size_t>(opened.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) raiseError("SaveVarsKFileReadError");
        if (n == 0) break;
        text_.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::int64_t>(text_.size()) > kMaxExistingScriptBytes) tooLarge();
    }
    checkUnchanged();
    stream_ = ::fmemopen(text_.data(), text_.size(), "r");
    if (!stream_) raiseOutOfMemory();
}

void OldScript::checkUnchanged() const {
    struct stat now {}, atPath {};
    if (::fstat(fd_, &now) != 0 || ::stat(path_.c_str(), &atPath) != 0) raiseError("SaveVarsKFileReadError");
    if (now.st_size != size_ || static_cast<std::int64_t>(text_.size()) != size_ ||
        nanoseconds(now.st_mtim) != modifiedNs_ || nanoseconds(now.st_ctim) != changedNs_ ||
        atPath.st_dev != device_ || atPath.st_ino != inode_)
        raiseError("SaveVarsKFileReadError");
}

ScriptLayout readScriptLayout(const std::u16string& scriptPath) {
    OldScript old;
    old.read(scriptPath, "Update");
    return readScriptLayout(scriptPath, old.text());
}

ScriptLayout readScriptLayout(const std::u16string& scriptPath, const std::string& scriptText) {
    vxArrayPtr path(create(scriptPath));
    vxArrayPtr bytes(vxCreateNumericMatrix(1, scriptText.size(), vxUINT8_CLASS, vxREAL));
    if (!path || !bytes) raiseOutOfMemory();
    if (!scriptText.empty()) std::memcpy(vxGetData(bytes.get()), scriptText.data(), scriptText.size());
    const vxArray* inputs[] = {path.get(), bytes.get()};
    vxArray* outputs[4] = {nullptr, nullptr, nullptr, nullptr};
    struct Release {
        vxArray** out;
        ~Release() {
            for (int i = 0; i < 4; ++i) destroyArray(out[i]);
        }
    } release{outputs};
    inCallFcn(4, outputs, 2, inputs, kScriptLayoutFunction);

    ScriptLayout layout;
    std::vector<VariableCodeRange>& ranges = layout.ranges;
    const vxArray* variables = outputs[0];
    if (variables && vxIsStruct(variables) && vxGetNumberOfElements(variables) > 0) {
        const std::vector<std::string> fields = get_struct_field_names(variables);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const vxArray* v = vxGetFieldByNumber(variables, 0, static_cast<int>(f));
            if (!v || !vxIsNumeric(v) || vxGetNumberOfElements(v) < 4) raiseError("SaveVarsKFileReadError");
            VariableCodeRange r;
            r.name = fields[f];
            r.firstLine = toLine(numericElementValue(v, 0));
            r.lastLine = toLine(numericElementValue(v, 1));
            r.inCode = numericElementValue(v, 2) > 0;
            ranges.push_back(std::move(r));
        }
    }
    const vxArray* numbers = outputs[1];
    if (!numbers || !vxIsNumeric(numbers) || vxGetNumberOfElements(numbers) < 5) raiseError("SaveVarsKFileReadError");
    layout.headerLine = toLine(numericElementValue(numbers, 0));
    layout.loadLine = toLine(numericElementValue(numbers, 1));
    layout.firstCodeLine = toLine(numericElementValue(numbers, 2));
    layout.lastKeptLine = toLine(numericElementValue(numbers, 3));
    layout.endLine = toLine(numericElementValue(numbers, 4));
    if (vxGetNumberOfElements(numbers) >= 6)
        layout.appendBlocker = static_cast<AppendBlocker>(toLine(numericElementValue(numbers, 5)));
    // Output 3: lines outside the variable ranges read saveVarsKvd.
    layout.carriedTextReadsKvd = outputs[2] && vxIsLogicalScalarTrue(outputs[2]);
    // Output 4: the old clear statements left out, and the variables without a range and why.
    if (const vxArray* more = outputs[3]; more && vxIsStruct(more) && vxGetNumberOfElements(more) > 0) {
        const std::vector<std::string> parts = get_struct_field_names(more);
        auto part = [&](const char* name) -> const vxArray* {
            const auto at = std::find(parts.begin(), parts.end(), name);
            return at == parts.end() ? nullptr : vxGetFieldByNumber(more, 0, static_cast<int>(at - parts.begin()));
        };
        const vxArray* dropped = part("droppedLines");
        if (dropped && vxIsNumeric(dropped) && vxGetNumberOfElements(dropped) > 0) {
            const vxSize n = vxGetM(dropped);
            if (vxGetN(dropped) != 2) raiseError("SaveVarsKFileReadError");
            for (vxSize k = 0; k < n; ++k)
                layout.droppedLines.emplace_back(toLine(numericElementValue(dropped, k)),
                                                 toLine(numericElementValue(dropped, n + k)));
        }
        const vxArray* refused = part("notRewritable");
        if (refused && vxIsStruct(refused) && vxGetNumberOfElements(refused) > 0) {
            const std::vector<std::string> names = get_struct_field_names(refused);
            for (std::size_t f = 0; f < names.size(); ++f) {
                const vxArray* v = vxGetFieldByNumber(refused, 0, static_cast<int>(f));
                const std::int32_t reason = v && vxIsNumeric(v) && vxGetNumberOfElements(v) > 0
                                                ? toLine(numericElementValue(v, 0)) : 0;
                layout.notRewritable.emplace_back(names[f], reason);
            }
        }
    }

    // The old script is read forward exactly once, so the ranges must follow each other and
    // lie after the header and the lines before the code; anything else would copy or skip the
    // wrong lines.
    std::int32_t previous = 0;
    for (const VariableCodeRange& r : ranges) {
        if (r.firstLine <= previous || r.lastLine < r.firstLine) raiseError("SaveVarsKFileReadError");
        previous = r.lastLine;
    }
    if (layout.firstCodeLine < 1) layout.firstCodeLine = ranges.empty() ? layout.lastKeptLine + 1 : ranges[0].firstLine;
    const std::int32_t beforeCode = layout.headerLine > 0 ? layout.headerLine + 3 : 0;
    if (layout.firstCodeLine <= beforeCode) raiseError("SaveVarsKFileReadError");
    if (!ranges.empty() && ranges[0].firstLine < layout.firstCodeLine) raiseError("SaveVarsKFileReadError");
    // The lines left out lie in order between the ranges, after the lines before the code.
    std::int32_t after = layout.firstCodeLine - 1;
    auto range = ranges.begin();
    for (const auto& [first, last] : layout.droppedLines) {
        if (first <= after || last < first) raiseError("SaveVarsKFileReadError");
        while (range != ranges.end() && range->lastLine < first) ++range;
        if (range != ranges.end() && range->firstLine <= last) raiseError("SaveVarsKFileReadError");
        after = last;
    }
    const bool loadRange = std::any_of(ranges.begin(), ranges.end(),
                                       [](const VariableCodeRange& r) { return r.name == kKvdVarName; });
    if (!loadRange) layout.loadLine = 0;
    return layout;
}

int copyLines(std::FILE* out, std::int32_t first, std::int32_t last, std::FILE* in) {
    Tail tail = Tail::Nothing;
    return copyLinesTracked(out, first, last, in, tail);
}

bool rewriteExistingScript(SaveCall& call) {
    std::FILE* const temp = call.out.file;
    std::FILE* const oldScript = call.oldScript;
    LineBuffer& lines = call.out.lines;
    const ScriptLayout& layout = call.layout;
    const std::string script = ustring_to_utf8(call.fileNames.scriptName);
    const std::int32_t header = layout.headerLine;
    const std::int32_t firstCode = layout.firstCodeLine;
    Tail tail = Tail::Nothing;

    // A byte order mark stays at the very start of the file, above the new header; the lines
    // are counted as before, the mark being part of the first one.
    keepByteOrderMark(oldScript, temp);

    // 1. The header, renewed: in place of the old one, or before the first code line.
    std::int32_t cursor;
    if (header == 0) {
        copyLinesTracked(temp, 1, firstCode - 1, oldScript, tail);
        cursor = firstCode - 1;
    } else {
        copyLinesTracked(temp, 1, header - 1, oldScript, tail);
        cursor = header + 3;
    }
    if (tail == Tail::MidLine) writeText(temp, "\n");
    writeScriptHeader(temp, lines);
    if (header != 0) copyLines(nullptr, header, header + 3, oldScript);
    tail = Tail::LineEnd;

    // 2. The load statement: directly after the header when the old one was blanked (or is
    // missing), else where the old one stands.
    bool loadWritten = false;
    if (layout.loadLine == 0) {
        call.load = writeLoad(temp, script);
        loadWritten = true;
        writeEmptyLine(temp, lines);
        tail = Tail::EmptyLine;
        if (header != 0) {
            const std::int32_t last = header + 5 < firstCode ? header + 5 : firstCode - 1;
            skipBlankLines(temp, header + 4, last, oldScript, tail);
            cursor = last;
        }
    }

    // 3. The existing KVD-file stays (and is extended rather than replaced) when the lines
    // carried over read it.
    call.freshKvd = !layout.carriedTextReadsKvd;
    int lastCopy = 0;

    // 4. Each range: the lines before it carried over, then its code.
    std::vector<SelectedVariable>& selected = call.selected;
    std::set<std::string> assignedBefore;
    for (const VariableCodeRange& range : layout.ranges) {
        copyKeptLines(call, temp, cursor + 1, range.firstLine - 1, oldScript, tail);
        if (!loadWritten && range.name == kKvdVarName) {
            if (tail == Tail::MidLine) writeText(temp, "\n");
            call.load = writeLoad(temp, script);
            loadWritten = true;
            tail = Tail::LineEnd;
            copyLines(nullptr, range.firstLine, range.lastLine, oldScript);
        } else {
            auto found = std::find_if(selected.begin(), selected.end(),
                                      [&](const SelectedVariable& v) { return v.name == range.name; });
            if (found != selected.end()) found->foundInScript = true;
            if (found != selected.end() && found->value) {
                if (tail == Tail::MidLine) writeText(temp, "\n");
                VariableCode code =
                    saveOneVariable(call.gen, found->value, found->name, call.out.runTimePropertyNames);
                protectFromHiddenFunctions(call.gen, code, assignedBefore);
                writeVariable(call.out, code);
                writeLines(temp, lines);
                tail = Tail::LineEnd;
                copyLines(nullptr, range.firstLine, range.lastLine, oldScript);
                lastCopy = 2;
            } else {
                lastCopy = copyLinesTracked(temp, range.firstLine, range.lastLine, oldScript, tail);
                // The carried code still loads this variable from the existing KVD-file: that
                // file stays and is extended rather than replaced.
                if (!range.inCode) call.freshKvd = false;
            }
        }
        if (range.name != kKvdVarName) assignedBefore.insert(range.name);
        cursor = range.lastLine;
    }

    // 5. The lines after the last range, up to the last kept line; the old closing statements
    // "clear saveVarsKvd;" are left out, wherever comments or other lines follow them.
    if (cursor + 1 <= layout.lastKeptLine) {
        const int copied = copyKeptLines(call, temp, cursor + 1, layout.lastKeptLine, oldScript, tail);
        if (copied != 0) lastCopy = copied;
    }

    // 6. The carried text ends with a complete line and an empty one.
    if (layout.lastKeptLine >= layout.endLine) {
        if (lastCopy == 2) writeText(temp, "\n");
        // The input ended first: end its last line, if it has one, then the empty line.
        if (lastCopy == 1 && tail != Tail::EmptyLine) writeText(temp, tail == Tail::MidLine ? "\n\n" : "\n");
        if (lastCopy != 0) tail = Tail::EmptyLine;
    }
    failIfWriteError(temp);
    return tail == Tail::EmptyLine;
}

void readExistingScript(SaveCall& call, bool update, OldScript& old) {
    const std::u16string& scriptPath = call.fileNames.scriptPath;
    old.read(scriptPath, update ? "Update" : "Append");
    call.layout = readScriptLayout(scriptPath, old.text());
    old.checkUnchanged();
    const ScriptLayout& layout = call.layout;
    const AppendBlocker blocker = layout.appendBlocker;
    if (blocker == AppendBlocker::ClassDefinition || blocker == AppendBlocker::FunctionFile ||
        (!update && blocker != AppendBlocker::None)) {
        if (update) {
            std::string why = appendBlockerText(layout.appendBlocker);
            why.pop_back();  // the message ends the sentence
            raiseError("SaveVarsNoVariables", {scriptPath, why});
        }
        raiseError("SaveVarsAppendUnreachable", {scriptPath, appendBlockerText(layout.appendBlocker)});
    }
    if (update && layout.ranges.empty()) {
        std::string why = catalogueText("SaveVarsDetailAssignsNoVariables");
        if (!layout.notRewritable.empty()) {
            std::string list;
            for (const auto& [name, reason] : layout.notRewritable)
                list += (list.empty() ? "" : "; ") + name + " (" + notRewritableText(reason) + ")";
            why = catalogueText("SaveVarsDetailNoReplaceableCode", {list});
        }
        raiseError("SaveVarsNoVariables", {scriptPath, why});
    }
}

void writeUpdateBody(SaveCall& call) {
    call.gen.getRefTable().clear();
    rewriteExistingScript(call);
    // Selected variables whose old code cannot be replaced keep their lines, and say so.
    if (const std::string list = notRewritableList(call); !list.empty())
        issueWarning("SaveVarsVariablesNotUpdated", {call.fileNames.scriptPath, list});

    const bool keepLoadStatement = !call.out.kvdNames.empty() || !call.freshKvd;
    endLoadStatement(call, keepLoadStatement);
    if (!keepLoadStatement) {
        if (!call.out.writtenNames.empty())
            markKvdFileForDeletion(call);
        else
            issueWarning("SaveVarsNoVariablesUpdated", {call.fileNames.scriptPath});
    }
    finishBody(call);
}

void writeAppendBody(SaveCall& call) {
    call.gen.getRefTable().clear();
    const bool endsWithEmptyLine = rewriteExistingScript(call);
    // Selected variables whose old code cannot be replaced keep their lines; their new code is
    // added at the end with the new variables, and runs after the old.
    if (const std::string list = notRewritableList(call); !list.empty())
        issueWarning("SaveVarsVariablesWrittenAtEnd", {call.fileNames.scriptPath, list});

    std::FILE* const temp = call.out.file;
    const bool anyNew = std::any_of(call.selected.begin(), call.selected.end(),
                                    [](const SelectedVariable& v) { return !v.foundInScript; });
    if (anyNew && !endsWithEmptyLine) writeText(temp, "\n");
    // The appended code runs after everything the old script assigns.
    std::set<std::string> assignedBefore;
    for (const VariableCodeRange& range : call.layout.ranges)
        if (range.name != kKvdVarName) assignedBefore.insert(range.name);
    writeVariables(call, assignedBefore, true);

    const bool keepLoadStatement = !call.out.kvdNames.empty() || !call.freshKvd;
    endLoadStatement(call, keepLoadStatement);
    if (!keepLoadStatement) markKvdFileForDeletion(call);
    finishBody(call);
}

}  // namespace SaveVars
