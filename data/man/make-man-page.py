#!/usr/bin/env python3
"""Writes the manual page tessaly(1). The options and the convert and serve commands' own text are
taken from the program's --help, so the page says what the program it comes with does;
the rest (the window, files, settings) is written here."""
import re
import subprocess
import sys


def roff(text):
    """Plain text as roff: backslashes and hyphens escaped, no line taken as a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\n".join("\\&" + line if line.startswith((".", "'")) else line
                     for line in text.split("\n"))


def help_of(program, *arguments):
    # No display is needed for help (and the page must not depend on one).
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"}
    result = subprocess.run([program, *arguments, "--help"], capture_output=True, text=True,
                            env=env, check=True)
    # The default of --jobs names the cores of the machine that built the page.
    return re.sub(r"(the\s+number\s+of\s+cores),\s+\d+\)", r"\1)", result.stdout)


def parse_help(text):
    """The usage lines, the text before the first list, the lists (options, arguments) as
    (term, description) pairs, and the paragraphs after the lists."""
    lines = text.rstrip("\n").split("\n")
    usage, intro, lists, after = [], [], {}, []
    i = 0
    while i < len(lines) and lines[i].strip():
        usage.append(re.sub(r"^(Usage:)?\s+", "", lines[i]))
        i += 1
    current = None
    for line in lines[i:]:
        header = re.match(r"^(Options|Arguments):$", line)
        entry = re.match(r"^  (\S(?:.*?\S)?)(?:\s{2,}(\S.*))?$", line)
        continued = re.match(r"^\s{3,}(\S.*)$", line)
        if header:
            current = header.group(1)
            lists[current] = []
        elif current and continued and lists[current]:
            term, description = lists[current][-1]
            lists[current][-1] = (term, (description + " " + continued.group(1)).strip())
        elif current and entry:
            lists[current].append((entry.group(1), entry.group(2) or ""))
        elif current and not line.strip():
            continue
        else:
            if current is not None:
                current = None
                after.append(line)
            elif not lists:
                intro.append(line)
            else:
                after.append(line)
    return usage, "\n".join(intro).strip(), lists, "\n".join(after).strip()


def paragraphs(text):
    return [" ".join(p.split("\n")) for p in re.split(r"\n\s*\n", text) if p.strip()]


def term(text):
    # "-q, --quiet" and "--out <DIR>": options bold, values italic.
    text = re.sub(r"<([^>]+)>", r"\\fI\1\\fR", roff(text))
    return re.sub(r"(\\-\\-?[A-Za-z0-9?][A-Za-z0-9\\-]*)", r"\\fB\1\\fR", text)


def option_list(items):
    return "".join(f".TP\n{term(t)}\n{roff(d)}\n" for t, d in items)


def main():
    program, version, data_folder, output = sys.argv[1:5]
    top_usage, top_intro, top_lists, top_after = parse_help(help_of(program))
    convert_usage, convert_intro, convert_lists, convert_after = parse_help(help_of(program, "convert"))
    serve_usage, serve_intro, serve_lists, serve_after = parse_help(help_of(program, "serve"))

    page = [f'.TH TESSALY 1 "" "tessaly {version}" "User Commands"',
            ".SH NAME",
            "tessaly \\- convert OpenDocument spreadsheets to HTML with LibreOffice",
            ".SH SYNOPSIS",
            ".nf"]
    page += [roff(u) for u in top_usage]
    page += [".fi", ".SH DESCRIPTION"]
    page += [f".PP\n{roff(p)}" for p in paragraphs(top_intro)]
    page += [".PP", roff(
        "The window converts the files of its job list one after the other: LibreOffice loads "
        "each document and saves it through its \"HTML (StarCalc)\" export filter. Results "
        "go into the chosen folder or beside each original. \"Load Sample/Example Files\" "
        "puts the example spreadsheets in the list; an installed Tessaly works on a copy of "
        "them in the user's data folder, so results can be saved beside them.")]
    page += [".SH OPTIONS", option_list(top_lists.get("Options", [])).rstrip("\n")]
    page += [f".PP\n{roff(p)}" for p in paragraphs(top_after) if not p.startswith("Exit status")]
    page += [".SH CONVERT", ".nf"] + [roff(u) for u in convert_usage] + [".fi"]
    page += [f".PP\n{roff(p)}" for p in paragraphs(convert_intro)]
    page += [".SS Options", option_list(convert_lists.get("Options", [])).rstrip("\n")]
    if convert_lists.get("Arguments"):
        page += [".SS Arguments", option_list(convert_lists["Arguments"]).rstrip("\n")]
    page += [f".PP\n{roff(p)}" for p in paragraphs(convert_after)]
    page += [".SH SERVE", ".nf"] + [roff(u) for u in serve_usage] + [".fi"]
    page += [f".PP\n{roff(p)}" for p in paragraphs(serve_intro)]
    page += [".SS Options", option_list(serve_lists.get("Options", [])).rstrip("\n")]
    page += [f".PP\n{roff(p)}" for p in paragraphs(serve_after)]
    page += [".SH EXIT STATUS",
             ".TP\n0\n" + roff(
                 "The window was closed, the help or version was shown, tessaly convert "
                 "converted every file (or found it up to date), or tessaly serve ended in "
                 "order."),
             ".TP\n1\n" + roff(
                 "tessaly convert: at least one file failed, or a folder could not be read. "
                 "The window: there is no display to show it on. tessaly serve: it could not "
                 "listen."),
             ".TP\n2\n" + roff("Wrong usage; nothing was opened or converted."),
             ".TP\n3\n" + roff(
                 "tessaly convert: no office could be started for the files left, so they "
                 "were not converted."),
             ".TP\n128 + \\fIN\\fR\n" + roff(
                 "Stopped by signal N: 130 for SIGINT (Ctrl+C), 143 for SIGTERM, 129 for "
                 "SIGHUP. The window closes as with its close button; tessaly convert starts "
                 "no further file and writes its report.")]
    page += [".SH ENVIRONMENT",
             ".TP\n.B TESSALY_OFFICE\n" + roff(
                 "The office program to use; else soffice on PATH, else "
                 "/usr/lib/libreoffice/program/soffice."),
             ".TP\n.B TESSALY_OFFICE_PROFILES\n" + roff("The folder of the offices' private profiles."),
             ".TP\n.B TESSALY_HEADLESS\n" + roff(
                 "1: the window's office runs headless even with a display.")]
    page += [".SH FILES",
             ".TP\n.I ~/.config/Morvane/Morvane.ini\n" + roff(
                 "The settings, in the section [Tessaly]. OfficeTimeout (default 120) is how many "
                 "seconds one office call may take before the office is replaced; "
                 "OfficeRestartAfter (default 200) after how many documents the office is "
                 "restarted; 0 switches either off."),
             ".TP\n.I ~/.cache/Tessaly/office/\n" + roff(
                 "The offices' private profiles, kept for the next run."),
             ".TP\n.I ~/.local/share/Tessaly/Samples/\n" + roff(
                 "The user's copy of the example spreadsheets, made again when the installed ones change."),
             f".TP\n.I PREFIX/{roff(data_folder)}/\n" + roff(
                 "The installed data: the example spreadsheets (Samples/) and the pointer images. "
                 "PREFIX is the folder above the program's bin/ folder: /usr for the package.")]
    page += [".SH SEE ALSO", ".BR soffice (1)"]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
