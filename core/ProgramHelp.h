// The program's own help, as plain text: the launcher prints it without loading Qt, the
// window's arguments print it for any other mix of options.
#pragma once

namespace tessaly {

inline constexpr char kProgramHelp[] =
    "Usage: tessaly [OPTION]... [FILE|FOLDER]...\n"
    "       tessaly convert [OPTION]... [PATH]...\n"
    "       tessaly serve [OPTION]...\n"
    "\n"
    "Opens the window of the Tessaly Spreadsheet to HTML Converter. Each FILE is put in\n"
    "its job list as given, and every file in the tree of each FOLDER, as when they are\n"
    "dropped on the list.\n"
    "\n"
    "\"tessaly convert\" converts without a window: see \"tessaly convert --help\".\n"
    "\"tessaly serve\" converts what is sent to it over HTTP, with offices kept running:\n"
    "see \"tessaly serve --help\".\n"
    "\n"
    "Options:\n"
    "  -h, --help  Show this help.\n"
    "  --version   Show the version.\n"
    "  --          Take every argument after it as a FILE or FOLDER.\n"
    "\n"
    "The window also reads Qt's own options, such as -platform NAME and -style NAME.\n"
    "\n"
    "Exit status: 0 when the window was closed or the help or version was shown, 2 for\n"
    "wrong usage (then no window opens).\n";

}  // namespace tessaly
