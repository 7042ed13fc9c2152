// The groups and usage lines of the built-in functions.
#include "console/FunctionCatalogue.hpp"

namespace kalvex::console {

namespace {

// Holds the fixed table from which help and which describe built-in functions. The group names are
// both the headings that overview() in Help.cpp prints and the keys it collects names under, so
// rows of one group must share a constant. functionCatalogue builds the table once, and
// catalogueEntry returns a pointer into it, or null. isInternalFunctionName looks only at the
// spelling of a name; uncataloguedFunctions combines it with the search to find what help lists
// under "Other functions".
constexpr std::string_view kMake = "Making arrays";
// Covers reading the dimensions and reshape, which rearranges the same elements. Joining or tiling
// arrays, as cat and repmat do, belongs to kMake, and tests of a shape such as isrow and isempty
// to kTests.
constexpr std::string_view kShape = "Shapes and sizes";
// Wider than its heading: besides elementwise functions and rounding it holds reductions such as
// sum and max, and functions that order or search, such as sort, find and ismember. The answer of
// which shows the heading in parentheses, as in "sum is a built-in function (Arithmetic and
// mathematics)."
constexpr std::string_view kMath = "Arithmetic and mathematics";
// Conversions to text are here and not under kText: char, string, cellstr and num2str. The same
// goes for func2str and str2func, which convert function handles, and for class, which reports a
// type instead of testing one.
constexpr std::string_view kTypes = "Types and conversion";
// A name that begins with "is" does not settle the group: isfield is under kContainers, isprop,
// ismethod and isvalid under kClasses, and ismember under kMath. A row has a single group, so a
// new test needs the same choice.
constexpr std::string_view kTests = "Tests on values";
// For comparing, changing and formatting text. fileread is under kFiles and disp under kRunning,
// while fprintf stands here beside sprintf, which takes the same kind of format.
constexpr std::string_view kText = "Text";
// Also holds cellfun and arrayfun, which apply a function to each element, and deal, which spreads
// inputs over outputs. The tests iscell and isstruct are under kTests.
constexpr std::string_view kContainers = "Cells and structs";
// delete is missing here although it takes handle objects: it serves files too, and its one row is
// under kFiles.
constexpr std::string_view kClasses = "Classes and objects";
// When a session has registered none of the names in a group, overview() skips their rows before
// it records the group, so no empty heading is printed.
constexpr std::string_view kUdd = "Legacy UDD objects";
// Covers raising an error, raising a caught one again, and issuing, silencing and reading back
// warnings.
constexpr std::string_view kErrors = "Errors and warnings";
// save and load are here and not under kSaving. The search path and the current folder belong here
// as well, and exist, which answers for variables and built-in functions too.
constexpr std::string_view kFiles = "Files and folders";
// The broadest group: running code, listing and clearing variables, showing values, the stopwatch,
// and the switches and version of the host.
constexpr std::string_view kRunning = "Running code and the workspace";
// Has a single row. helpText checks for that name ahead of the catalogue, so while the function is
// registered, help NAME gives the long page and not the usage line.
constexpr std::string_view kSaving = "Saving variables";
// These rows stand last in the table, so this heading closes the list, followed only by "Other
// functions" when there are such names.
constexpr std::string_view kConsole = "The console";

}  // namespace

// The table is const and lives until the program ends, which keeps the pointers from
// catalogueEntry valid. Adding rows after it is built could move the vector's storage and break
// them.
const std::vector<FunctionEntry>& functionCatalogue() {
    // Built on the first call and reused afterwards. Each row gives name, group and usage as views
    // of string literals, which outlive the table; a view of a temporary std::string would dangle.
    // Row order matters: a group is listed where its first registered row stands, and its names
    // follow in row order. A name must have one row, since help would list a second one that
    // catalogueEntry never reaches.
    static const std::vector<FunctionEntry> entries = {
        {"zeros", kMake, "zeros(n), zeros(m, n, ...), zeros(..., CLASS): an array of zeros"},
        {"ones", kMake, "ones(n), ones(m, n, ...), ones(..., CLASS): an array of ones"},
        {"eye", kMake, "eye(n), eye(m, n): the identity matrix"},
        {"rand", kMake, "rand(n), rand(m, n, ...): uniformly distributed random numbers in (0, 1)"},
        {"randn", kMake, "randn(n), randn(m, n, ...): normally distributed random numbers"},
        {"randi", kMake, "randi(imax, ...), randi([imin imax], ...): random integers"},
        {"rng", kMake, "rng(seed), rng('default'), s = rng: the state of the random number generator"},
        {"linspace", kMake, "linspace(a, b), linspace(a, b, n): n evenly spaced numbers from a to b (100 by default)"},
        {"colon", kMake, "colon(a, b), colon(a, step, b): the range a:b or a:step:b"},
        {"repmat", kMake, "repmat(A, m, n, ...), repmat(A, [m n ...]): copies of A tiled"},
        {"cat", kMake, "cat(dim, A, B, ...): arrays joined along dimension dim"},
        {"horzcat", kMake, "horzcat(A, B, ...): [A, B, ...]"},
        {"vertcat", kMake, "vertcat(A, B, ...): [A; B; ...]"},
        {"sparse", kMake, "sparse(A), sparse(m, n), sparse(i, j, v, m, n): a sparse matrix"},
        {"full", kMake, "full(S): the full form of a sparse array"},
        {"complex", kMake, "complex(a, b): the complex number a + bi, also when b is 0"},
        {"true", kMake, "true, true(n), true(m, n, ...): logical ones"},
        {"false", kMake, "false, false(n), false(m, n, ...): logical zeros"},
        {"pi", kMake, "pi: the ratio of a circle's circumference to its diameter"},
        {"Inf", kMake, "Inf, Inf(n), Inf(m, n, ...): positive infinity"},
        {"inf", kMake, "inf, inf(n), inf(m, n, ...): positive infinity"},
        {"NaN", kMake, "NaN, NaN(n), NaN(m, n, ...): not a number"},
        {"nan", kMake, "nan, nan(n), nan(m, n, ...): not a number"},
        {"eps", kMake, "eps, eps(x), eps(CLASS): the distance from x (1 by default) to the next larger number"},
        {"intmax", kMake, "intmax, intmax(CLASS): the largest value of an integer class (int32 by default)"},
        {"intmin", kMake, "intmin, intmin(CLASS): the smallest value of an integer class (int32 by default)"},
        {"realmax", kMake, "realmax, realmax(CLASS): the largest finite floating-point number"},
        {"realmin", kMake, "realmin, realmin(CLASS): the smallest normalised floating-point number"},
        {"flintmax", kMake, "flintmax, flintmax(CLASS): the largest consecutive integer a floating-point class holds"},
        {"newline", kMake, "newline: the line feed character"},

        {"size", kShape, "size(A), size(A, dim), [m, n, ...] = size(A): the dimensions"},
        {"numel", kShape, "numel(A): the number of elements"},
        {"ndims", kShape, "ndims(A): the number of dimensions"},
        {"length", kShape, "length(A): the largest dimension (0 for an empty array)"},
        {"reshape", kShape, "reshape(A, m, n, ...), reshape(A, [m n ...]): the elements in new dimensions"},

        {"abs", kMath, "abs(x): the absolute value or magnitude"},
        {"sign", kMath, "sign(x): -1, 0 or 1 by the sign of x"},
        {"sqrt", kMath, "sqrt(x): the square root"},
        {"exp", kMath, "exp(x): e to the power x"},
        {"log", kMath, "log(x): the natural logarithm"},
        {"floor", kMath, "floor(x): rounded towards minus infinity"},
        {"ceil", kMath, "ceil(x): rounded towards plus infinity"},
        {"round", kMath, "round(x): rounded to the nearest integer, halves away from zero"},
        {"fix", kMath, "fix(x): rounded towards zero"},
        {"mod", kMath, "mod(a, b): the remainder after division, with the sign of b"},
        {"rem", kMath, "rem(a, b): the remainder after division, with the sign of a"},
        {"real", kMath, "real(z): the real part"},
        {"imag", kMath, "imag(z): the imaginary part"},
        {"conj", kMath, "conj(z): the complex conjugate"},
        {"sum", kMath, "sum(A), sum(A, dim): the sum of the elements"},
        {"prod", kMath, "prod(A), prod(A, dim): the product of the elements"},
        {"cumsum", kMath, "cumsum(A), cumsum(A, dim): the cumulative sum"},
        {"max", kMath, "max(A), max(A, [], dim), max(A, B), [m, i] = max(...): the largest elements"},
        {"min", kMath, "min(A), min(A, [], dim), min(A, B), [m, i] = min(...): the smallest elements"},
        {"sort", kMath, "sort(A), sort(A, dim), sort(..., 'descend'), [s, i] = sort(...): the elements in order"},
        {"unique", kMath, "unique(A), [u, i, j] = unique(A): the distinct elements in order"},
        {"find", kMath, "find(X), find(X, n), [r, c] = find(X): the indices of the nonzero elements"},
        {"nnz", kMath, "nnz(X): the number of nonzero elements"},
        {"all", kMath, "all(A), all(A, dim): true when every element is nonzero"},
        {"any", kMath, "any(A), any(A, dim): true when some element is nonzero"},
        {"ismember", kMath, "ismember(A, S), [tf, loc] = ismember(A, S): which elements of A are in S"},

        {"double", kTypes, "double(x): converted to double precision"},
        {"single", kTypes, "single(x): converted to single precision"},
        {"int8", kTypes, "int8(x): converted to 8-bit integers, rounded and saturated"},
        {"uint8", kTypes, "uint8(x): converted to unsigned 8-bit integers, rounded and saturated"},
        {"int16", kTypes, "int16(x): converted to 16-bit integers, rounded and saturated"},
        {"uint16", kTypes, "uint16(x): converted to unsigned 16-bit integers, rounded and saturated"},
        {"int32", kTypes, "int32(x): converted to 32-bit integers, rounded and saturated"},
        {"uint32", kTypes, "uint32(x): converted to unsigned 32-bit integers, rounded and saturated"},
        {"int64", kTypes, "int64(x): converted to 64-bit integers, rounded and saturated"},
        {"uint64", kTypes, "uint64(x): converted to unsigned 64-bit integers, rounded and saturated"},
        {"logical", kTypes, "logical(x): true where x is nonzero"},
        {"char", kTypes, "char(x), char(C): characters from codes, or texts as the rows of a char matrix"},
        {"string", kTypes, "string(x): a string array from texts or numbers"},
        {"cellstr", kTypes, "cellstr(x): a cell array of char rows from a char matrix or strings"},
        {"num2str", kTypes, "num2str(x), num2str(x, precision), num2str(x, format): numbers as text"},
        {"typecast", kTypes, "typecast(x, CLASS): the same bytes read as another numeric class"},
        {"convertCharsToStrings", kTypes, "convertCharsToStrings(x): char rows (also inside cells) as strings"},
        {"convertStringsToChars", kTypes, "convertStringsToChars(x): strings as char rows"},
        {"func2str", kTypes, "func2str(f): the text of a function handle"},
        {"str2func", kTypes, "str2func(text): a function handle from its text ('sin', '@(x) x + 1')"},
        {"class", kTypes, "class(x): the name of the class of x"},

        {"isa", kTests, "isa(x, CLASS): true when x is of that class (or category: 'numeric', 'float', 'integer')"},
        {"isequal", kTests, "isequal(A, B, ...): true when the values are equal (NaN differs from NaN)"},
        {"isequaln", kTests, "isequaln(A, B, ...): true when the values are equal, NaN equal to NaN"},
        {"iscell", kTests, "iscell(x): true for a cell array"},
        {"iscellstr", kTests, "iscellstr(x): true for a cell array of char rows"},
        {"ischar", kTests, "ischar(x): true for a char array"},
        {"isstring", kTests, "isstring(x): true for a string array"},
        {"isstruct", kTests, "isstruct(x): true for a struct array"},
        {"islogical", kTests, "islogical(x): true for a logical array"},
        {"isnumeric", kTests, "isnumeric(x): true for an array of a numeric class"},
        {"isfloat", kTests, "isfloat(x): true for double and single arrays"},
        {"isinteger", kTests, "isinteger(x): true for arrays of an integer class"},
        {"isreal", kTests, "isreal(x): true for an array without imaginary part"},
        {"issparse", kTests, "issparse(x): true for a sparse array"},
        {"isobject", kTests, "isobject(x): true for an object of a class"},
        {"is_function_handle", kTests, "is_function_handle(x): true for a function handle"},
        {"isempty", kTests, "isempty(x): true when x has no elements"},
        {"isscalar", kTests, "isscalar(x): true for a 1-by-1 array"},
        {"isvector", kTests, "isvector(x): true for a 1-by-n or n-by-1 array"},
        {"isrow", kTests, "isrow(x): true for a 1-by-n array"},
        {"iscolumn", kTests, "iscolumn(x): true for an n-by-1 array"},
        {"ismatrix", kTests, "ismatrix(x): true for an array of two dimensions"},
        {"isfinite", kTests, "isfinite(x): true where x is neither infinite nor NaN"},
        {"isinf", kTests, "isinf(x): true where x is infinite"},
        {"isnan", kTests, "isnan(x): true where x is NaN"},
        {"iskeyword", kTests, "iskeyword(text), iskeyword: whether text is a keyword; the keywords"},
        {"isvarname", kTests, "isvarname(text): true when text is a valid variable name"},

        {"strcmp", kText, "strcmp(a, b): true when the texts are equal (element by element for cells and strings)"},
        {"strcmpi", kText, "strcmpi(a, b): strcmp ignoring the case of letters"},
        {"upper", kText, "upper(text): the letters in upper case"},
        {"lower", kText, "lower(text): the letters in lower case"},
        {"strrep", kText, "strrep(text, old, new): every old replaced by new"},
        {"strtrim", kText, "strtrim(text): without leading and trailing white space"},
        {"strsplit", kText, "strsplit(text), strsplit(text, delimiter): the parts as a cell array"},
        {"strjoin", kText, "strjoin(C), strjoin(C, delimiter): the texts of a cell array joined"},
        {"sprintf", kText, "sprintf(format, ...): formatted text"},
        {"fprintf", kText, "fprintf(format, ...), fprintf(fid, format, ...): formatted text written out"},

        {"cell", kContainers, "cell(n), cell(m, n, ...): a cell array of empty elements"},
        {"struct", kContainers, "struct, struct(field, value, ...): a struct (a cell value makes a struct array)"},
        {"fieldnames", kContainers, "fieldnames(s): the field names as a column cell array"},
        {"isfield", kContainers, "isfield(s, name): true when s has the field (element by element for a cell of names)"},
        {"rmfield", kContainers, "rmfield(s, name): s without the field"},
        {"num2cell", kContainers, "num2cell(A): each element in a cell of its own"},
        {"cellfun", kContainers, "cellfun(f, C, ..., 'UniformOutput', tf): f applied to each cell"},
        {"arrayfun", kContainers, "arrayfun(f, A, ..., 'UniformOutput', tf): f applied to each element"},
        {"deal", kContainers, "[a, b, ...] = deal(x), deal(x, y, ...): copies of the inputs to the outputs"},

        {"methods", kClasses, "methods(CLASS), methods(obj): the methods of a class"},
        {"properties", kClasses, "properties(CLASS), properties(obj): the public properties of a class"},
        {"isprop", kClasses, "isprop(obj, name): true when the object has the property"},
        {"ismethod", kClasses, "ismethod(obj, name): true when the object's class has the method"},
        {"isvalid", kClasses, "isvalid(h): false for a deleted handle object"},
        {"addprop", kClasses, "addprop(h, name): adds a dynamic property to a handle object"},

        {"defineUDDClass", kUdd, "defineUDDClass(NAME, ...): defines a legacy UDD class"},
        {"addUDDInstanceProperty", kUdd, "addUDDInstanceProperty(h, name, ...): adds a property to one UDD object"},
        {"Vantorel.CustomQGXInfo", kUdd, "Vantorel.CustomQGXInfo: the class of custom attributes of UDD properties"},

        {"error", kErrors, "error(message), error(identifier, format, ...), error(s): raises an error"},
        {"warning", kErrors, "warning(message), warning(identifier, format, ...), warning('off', identifier): issues or controls warnings"},
        {"lastwarn", kErrors, "[message, identifier] = lastwarn: the last warning"},
        {"rethrow", kErrors, "rethrow(err): raises a caught error again"},
        {"assert", kErrors, "assert(condition), assert(condition, message, ...): raises an error when the condition is false"},

        {"save", kFiles, "save FILE, save(FILE, NAMES..., '-append', '-v7'): variables to a KVD-file"},
        {"load", kFiles, "load FILE, s = load(FILE, NAMES...): variables from a KVD-file"},
        {"exist", kFiles, "exist(name), exist(name, KIND): 1 variable, 2 file, 5 built-in function, 7 folder, 0 none"},
        {"dir", kFiles, "dir, dir(PATTERN), list = dir(...): the files of a folder"},
        {"delete", kFiles, "delete(FILE), delete(h): deletes files, or handle objects"},
        {"movefile", kFiles, "movefile(source, destination): moves or renames a file"},
        {"fileparts", kFiles, "[folder, name, ext] = fileparts(path): the parts of a path"},
        {"fullfile", kFiles, "fullfile(part, ...): a path from its parts"},
        {"fileread", kFiles, "fileread(FILE): the text of a file"},
        {"tempdir", kFiles, "tempdir: the folder for temporary files"},
        {"pwd", kFiles, "pwd: the current folder"},
        {"cd", kFiles, "cd FOLDER, cd: changes or shows the current folder"},
        {"addpath", kFiles, "addpath(FOLDER, ...): adds folders to the search path"},
        {"rmpath", kFiles, "rmpath(FOLDER, ...): removes folders from the search path"},
        {"type", kFiles, "type FILE: shows the text of a file (a script named without .k)"},
        {"fschange", kFiles, "fschange(path): tells the host that a file changed"},

        {"run", kRunning, "run FILE: runs a script"},
        {"eval", kRunning, "eval(code), eval(code, catchCode): runs code given as text"},
        {"evalin", kRunning, "evalin('base' or 'caller', code): runs code in another workspace"},
        {"feval", kRunning, "feval(f, ...): calls a function by name or handle"},
        {"nargin", kRunning, "nargin: the number of inputs of the running function"},
        {"nargout", kRunning, "nargout: the number of outputs asked of the running function"},
        {"clear", kRunning, "clear, clear NAME ..., clear PATTERN*: removes variables (and cached files)"},
        {"who", kRunning, "who, who PATTERN: the names of the variables"},
        {"whos", kRunning, "whos, whos PATTERN: the variables with size, bytes and class"},
        {"disp", kRunning, "disp(x): shows a value without its name"},
        {"display", kRunning, "display(x, name): shows a value as a statement without semicolon does"},
        {"format", kRunning, "format short, format long, format: the number of decimals shown (4, 15; short by default)"},
        {"tic", kRunning, "tic, t = tic: starts a stopwatch"},
        {"toc", kRunning, "toc, toc(t): the seconds since tic"},
        {"feature", kRunning, "feature(name), feature(name, value): reads or sets a feature switch"},
        {"version", kRunning, "version: the version of the host"},

        {"kalvex.io.saveVariablesToScript", kSaving,
         "kalvex.io.saveVariablesToScript(FILE, NAMES, OPTIONS...): writes a script that recreates variables "
         "(help kalvex.io.saveVariablesToScript for the whole page)"},

        {"help", kConsole, "help, help NAME: the built-in functions by group; the help of a function, script or class"},
        {"which", kConsole, "which NAME: where a name comes from (a variable, a built-in function, a file)"},
        {"clc", kConsole, "clc: clears the console window"},
        {"exit", kConsole, "exit, exit(status): leaves the console"},
        {"quit", kConsole, "quit, quit(status): leaves the console"},
    };
    // A registered function without a row appears under "Other functions", unless its name is
    // internal or comes from a class. A row whose function is not registered is left out of the
    // list, but helpText can still give its usage line, because it asks the catalogue before the
    // run-time.
    return entries;
}

// Compares the whole name, letter case included, so "Inf" and "inf" need a row each and "INF"
// finds nothing. There is no index: a miss reads the whole table, which is fast enough only while
// the table stays small.
const FunctionEntry* catalogueEntry(std::string_view name) {
    // The loop must bind by reference. With a copy, the returned address would be that of a loop
    // variable that no longer exists.
    for (const auto& e : functionCatalogue())
        if (e.name == name) return &e;
    // Null is an ordinary answer that callers test for: helpText goes on to the run-time's
    // functions, and whichText leaves out the group.
    return nullptr;
}

// Does not ask whether the name is registered. Only the list of other functions is filtered by it;
// help NAME and which NAME still answer for an internal name.
bool isInternalFunctionName(std::string_view name) {
    // The first form needs a dot on both sides: "a.internal.b" matches, "internal.b" does not. The
    // second needs something before the underscores: "ab__" matches, "__" alone does not. The size
    // test must come before substr, because size() - 2 would wrap around for a name of one
    // character.
    return name.find(".internal.") != std::string_view::npos ||
           (name.size() > 2 && name.substr(name.size() - 2) == "__");
}

}  // namespace kalvex::console
