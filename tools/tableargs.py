"""The command line of the table tools under tools/: one optional source folder, or --help."""

import os
import sys


def write_out(text):
    """Writes text to standard output; a reader that stops early (a pipe into head) is no
    fault of the tool."""
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except BrokenPipeError:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def source_folder(usage, default):
    """The source folder named on the command line, else default. --help prints the tool's
    usage (its docstring) and ends the tool; another option, a second argument or a folder
    that is not there ends it with a message and exit code 1."""
    tool = os.path.basename(sys.argv[0])
    arguments = sys.argv[1:]
    if arguments and arguments[0] in ("-h", "--help"):
        write_out(usage.strip() + "\n")
        sys.exit(0)
    if len(arguments) > 1 or (arguments and arguments[0].startswith("-")):
        sys.stderr.write("usage: tools/%s [SOURCE_FOLDER] (--help for more)\n" % tool)
        sys.exit(1)
    folder = arguments[0] if arguments else default
    if not os.path.isdir(folder):
        sys.stderr.write("%s: %s is not a folder\n" % (tool, folder))
        sys.exit(1)
    return folder
