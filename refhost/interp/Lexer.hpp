// The lexer of the Kalvex language. It turns source text (UTF-8) into tokens that carry their
// byte offset, line and column, and it splits a source text into statements. The lexer knows the
// language's context rules: whitespace inside [ ] and { }, the quote that is either a transpose
// or the start of a char literal, continuation lines, comments and command syntax.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvex::interp {

enum class Tok : std::uint8_t {
    EndOfInput,
    Newline,    // a line end outside ( ), or a row break inside [ ] and { }
    Semicolon,
    Comma,
    Number,     // number: its value; imaginary: i or j suffix; the literal as written is
                // source()[offset, offset + length) (tokenize and splitStatements copy it to text)
    Chars,      // '...'; text: the value (UTF-8), quotes undone
    String,     // "..."; text: the value (UTF-8), quotes undone
    Identifier,
    Keyword,    // text: the keyword
    Command,    // command syntax: text is the command name, words its arguments
    LParen, RParen, LBracket, RBracket, LBrace, RBrace,
    Plus, Minus, Star, Slash, Backslash, Caret,
    DotStar, DotSlash, DotBackslash, DotCaret,
    Quote,      // ' as complex conjugate transpose
    DotQuote,   // .'
    Assign,     // =
    EqEq, NotEq, Less, LessEq, Greater, GreaterEq,
    Amp, AmpAmp, Bar, BarBar, Tilde,
    Colon, Dot, At,
};

const char* tokenName(Tok t);

struct Token {
    Tok kind = Tok::EndOfInput;
    bool spaceBefore = false;  // whitespace (or a continuation) right before the token
    bool inMatrix = false;     // the innermost open bracket is [ or {
    std::uint16_t depth = 0;   // number of open brackets before the token
    std::uint32_t line = 1;    // 1-based
    std::uint32_t column = 1;  // 1-based, in bytes
    std::size_t offset = 0;    // byte offset of the first character
    std::size_t length = 0;    // bytes of source the token covers
    double number = 0;
    bool imaginary = false;
    std::string text;
    std::vector<std::string> words;  // Command only

    bool is(Tok k) const { return kind == k; }
    bool isKeyword(std::string_view k) const { return kind == Tok::Keyword && text == k; }
};

struct Comment {
    std::size_t offset = 0;  // of the '%' (or of the "..." of a continuation)
    std::size_t length = 0;  // up to, not including, the line end (block: through the closing "%}")
    std::uint32_t line = 1;
    std::uint32_t lastLine = 1;
    bool block = false;         // %{ ... %}
    bool unterminated = false;  // a block comment without its closing "%}": it runs to the end
    bool continuation = false;  // the text after "..."
};

// "Error in foo.k at line 3, column 5: " (or "Error at line 3, column 5: " without a file).
std::string locationPrefix(const std::string& file, std::uint32_t line, std::uint32_t column);
// Raises HostUserError(identifier, locationPrefix(...) + text).
[[noreturn]] void raiseAt(const std::string& identifier, const std::string& file, std::uint32_t line,
                          std::uint32_t column, const std::string& text);

// Streams tokens. Raises HostUserError "KALVEX:parse:..." for text that is not a token
// (unterminated quotes, characters the language does not use).
class Lexer {
public:
    // The lexer reads the text in place: it must outlive the lexer.
    explicit Lexer(std::string_view source, std::string fileName = "");

    Token next();
    // Comments met so far are appended here when set.
    void keepComments(std::vector<Comment>* sink) { comments_ = sink; }
    const std::string& fileName() const { return file_; }
    std::string_view source() const { return src_; }
    // For a stretch of text that the parser reads itself (rows of number literals, simple
    // assignments ending in a literal): where the next token starts, whether comments are being
    // kept, and going on from a later offset on the same line as if a number had been read last.
    std::size_t position() const { return pos_; }
    std::uint32_t line() const { return line_; }
    std::uint32_t column(std::size_t at) const { return columnOf(at); }  // of an offset on the current line
    bool insideBrackets() const { return !brackets_.empty(); }
    bool keepsComments() const { return comments_ != nullptr; }
    void resumeAfterNumbers(std::size_t offset);
    // Going on from a later offset where a new statement starts, outside every bracket (the
    // text skipped holds only whole statements and separators).
    void resumeAtStatementStart(std::size_t offset);
    // Starts reading at a statement that begins at offset, line and column.
    void startAt(std::size_t offset, std::uint32_t line, std::uint32_t column);
    // Whether a name at the start of a statement may begin command syntax (the default).
    void allowCommands(bool on) { commands_ = on; }
    // Whether the first word of a Command token starts with an operator ("a -1", "a /2"): such a
    // statement is an expression when the name is a variable.
    bool commandStartsWithOperator(const Token& command) const;

private:
    [[noreturn]] void fail(const char* id, const std::string& what, std::size_t at) const;
    void skipBlank(bool& space);
    bool lineIsOnly(std::size_t at, std::string_view marker) const;
    bool looksLikeCommand(std::size_t afterName) const;
    std::size_t operatorLength(std::size_t at) const;
    Token lexCommand(Token t);
    void lexNumber(Token& t);
    void lexQuoted(Token& t, char quote);
    bool quoteIsTranspose(bool space) const;
    std::uint32_t columnOf(std::size_t at) const { return static_cast<std::uint32_t>(at - lineStart_ + 1); }

    std::string_view src_;
    std::string file_;
    std::size_t pos_ = 0;
    std::size_t lineStart_ = 0;
    std::uint32_t line_ = 1;
    std::vector<char> brackets_;
    Tok prev_ = Tok::Newline;
    bool prevIsEnd_ = false;  // the previous token is the keyword end
    bool statementStart_ = true;
    bool commands_ = true;
    std::vector<Comment>* comments_ = nullptr;
};

// All tokens of a text, EndOfInput last.
std::vector<Token> tokenize(std::string_view source, std::string fileName = "");

// One statement of a source text: from its first token to its terminator.
struct StatementSpan {
    std::size_t begin = 0;  // offset of the first token
    std::size_t end = 0;    // offset just past the last token, the ';' or ',' terminator included
    std::uint32_t firstLine = 1;
    std::uint32_t lastLine = 1;
    char terminator = 0;    // ';', ',', '\n', or 0 at the end of the text
    std::vector<Token> tokens;  // the statement's tokens, terminator excluded
};

struct SourceLayout {
    std::vector<StatementSpan> statements;
    std::vector<Comment> comments;  // kept apart from the statements
};

// Splits a text into statements: several statements on one line are separated by ';' or ',',
// one statement may run over several lines by continuations or open brackets.
SourceLayout splitStatements(std::string_view source, std::string fileName = "");

}  // namespace kalvex::interp
