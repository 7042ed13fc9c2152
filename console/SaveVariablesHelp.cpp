// The help page of kalvex.io.saveVariablesToScript, as `help kalvex.io.saveVariablesToScript`
// shows it. The defaults named here are the built-in settings (refhost/services/Settings.cpp).
#include "console/SaveVariablesHelp.hpp"

namespace kalvex::console {

// Keeps the complete help page as one text compiled into the program and hands it out by
// reference. No file or setting is read for it, so the page shows the same words in every session,
// whatever defaults the user has stored. The ranges and defaults in it are plain text: the ranges
// repeat the limits in driver/CmdLineArguments.cpp (1 to 10000, 1 to 200, 32 to 256, slice
// dimensions 1 to 32), and nothing ties the two together, so a change to one needs the same change
// in the other.
const std::string& saveVariablesHelpPage() {
    // Built on the first call and kept for the rest of the run. Inside the raw literal nothing is
    // escaped, so the \d+ of the last example and all quotes appear exactly as typed, but a
    // closing parenthesis directly followed by a double quote would end the text early. The page
    // starts right after the opening parenthesis, so there is no blank first line, and the line
    // break before the closing one is the line feed that ends the last line. Indentation inside
    // the literal is printed too.
    static const std::string page = R"( kalvex.io.saveVariablesToScript  writes a script that recreates variables

 Usage
   kalvex.io.saveVariablesToScript(FILE)
   kalvex.io.saveVariablesToScript(FILE, NAME)
   kalvex.io.saveVariablesToScript(FILE, {NAME1, NAME2, ...})
   kalvex.io.saveVariablesToScript(FILE, ..., OPTION, VALUE, ...)
   [inCode, inKvd] = kalvex.io.saveVariablesToScript(...)
   kalvex.io.saveVariablesToScript FILE NAME

 FILE is the script to write (".k" is added when it is left out); its name must be a valid name
 that no saved variable has. Without names, every variable of the calling workspace is saved.
 One name may follow FILE as text, directly; several go in a cell array or are chosen with RegExp.
 A name that no variable has is an error, and so is a selection without any variable. Running
 the script (type its name, or run FILE) recreates the variables.

 Options (option names and text values in any letter case, not shortened; each at most once;
 the defaults of the limits and of the layout come from the settings
 kalvex.desktop.workspace.savevariablestoscript, see KALVEX_SETTINGS_FILE)
   'RegExp', PATTERN            saves the variables whose names match the regular expression;
                                every name given with it is then a regular expression too
   'SaveMode', MODE             'Create' (default): the script is written anew
                                'Append': the variables are added at the end of the script
                                'Update': the lines of each variable the script already assigns
                                are replaced where they stand (comments on those lines and
                                between its statements go with them; put notes on lines of
                                their own between variables to keep them), the others are added
                                at the end; a variable assigned in a block, on a line with other
                                code or among other code keeps its lines, and a warning names it
   'KVDFileVersion', V          the version of the KVD-file: 'v4', 'v6', 'v7' (default), 'v7.3'
   'MaximumArraySize', N        arrays with more elements go to the KVD-file (char arrays: more
                                than 2*N); an integer from 1 to 10000, default 1000
   'MaximumNestingLevel', N     cells, structs and objects nested deeper go to the KVD-file; an
                                integer from 1 to 200, default 20
   'MaximumTextWidth', N        the longest line of generated code, in characters; an integer
                                from 32 to 256, default 76
   'MultiDimensionalFormat', F  arrays of more than two dimensions: 'RowVector' (default) writes
                                the elements as a row reshaped to the array's size; [d1 d2] with
                                1 <= d1 < d2 <= 32 writes 2-D slices along dimensions d1 and d2

 Outputs
   inCode   the names written as code, an N-by-1 cell array (0-by-1 when none)
   inKvd    the names saved to the KVD-file, in the same form

 The KVD-file
   A value that cannot be written as code is saved to the KVD-file FILE.kvd next to the script
   (with the host's save), and the script loads it into saveVarsKvd and assigns the variable from
   it, with a comment that gives the reason. The reasons: the value or a value inside it is of a
   class that cannot be written as code (function handles, objects of classes that do not allow
   it, legacy UDD objects whose class does not opt in), has more elements than
   MaximumArraySize, is nested deeper than MaximumNestingLevel, refers to itself, or is an empty
   value of a size other than 0x0 that cannot be recreated. When every variable is written as
   code no KVD-file is made, and one of an earlier run is deleted. A warning says when the
   KVD-file is written.

 Examples
   x = [1 2; 3 4]; s.name = 'run 1'; s.f = @sin;
   kalvex.io.saveVariablesToScript('results.k')              % x as code, s in results.kvd
   [inCode, inKvd] = kalvex.io.saveVariablesToScript('results', {'x'}, 'SaveMode', 'Update')
   data1 = rand(100); data2 = 1:5000;
   kalvex.io.saveVariablesToScript('data.k', 'RegExp', '^data\d+$', 'MaximumArraySize', 10000)
)";
    // The reference stays valid until the static objects are destroyed at program exit, so a
    // caller need not copy the page.
    return page;
}

}  // namespace kalvex::console
