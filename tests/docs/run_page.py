#!/usr/bin/env python3
"""Runs the ```sh blocks of a Markdown page in order, as a reader pasting them would, and fails
naming the page's line of the first command that fails, hangs or prints other than the page says.

    run_page.py PAGE --source DIR --bin DIR [--time-limit SECONDS]

The commands run in a fresh temporary folder laid out like a clone of the source tree: its
examples/, tests/ and scripts/ lead to the source's, and build/bin/ to the folder holding the
built hud, which also comes first on PATH. Standard input is /dev/null, so a command that would
stop to ask (ffmpeg asking whether to overwrite a file) fails instead of waiting.

Each command of a block (its lines joined where a line ends in a backslash, a pipe, && or ||)
runs in a bash of its own, with pipefail, under the time limit (its whole process group killed
when the limit passes); the working folder and the exported variables carry on to the next.

HTML comments on the line before a block's fence, which a reader of the rendered page does not
see, say what to do with it:

    <!-- not run: REASON -->   a ```sh block left out (it needs a browser, builds, ...)
    <!-- file: NAME -->        the block's text is written to NAME in the current folder
    <!-- output -->            the block's lines must appear, in this order, in the output
                               (standard output and error) of the ```sh block before it;
                               a line "..." stands for any number of lines
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(`{3,})\s*([A-Za-z0-9_+-]*)\s*$")
MARKER = re.compile(r"^<!--\s*(not run|file|output)\s*(?::\s*(.*?))?\s*-->\s*$")
CONTINUES = re.compile(r"(\\|\||&&|\|\|)\s*$")


class PageError(Exception):
    """A failure tied to a line of the page."""

    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


def read_blocks(path):
    """The page's fenced blocks: (first line of the text, language, marker, marker value, lines)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    blocks = []
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        marker, value = None, None
        before = i - 1
        while before >= 0 and not lines[before].strip():
            before -= 1
        if before >= 0:
            m = MARKER.match(lines[before].strip())
            if m:
                marker, value = m.group(1), m.group(2)
        end = i + 1
        while end < len(lines) and lines[end].strip() != fence.group(1):
            end += 1
        if end == len(lines):
            raise PageError(i + 1, f"the block opened here has no closing {fence.group(1)}")
        blocks.append((i + 2, fence.group(2), marker, value, lines[i + 1:end]))
        i = end + 1
    return blocks


def commands_of(first_line, lines):
    """The block's commands, each with the page line it starts on."""
    commands = []
    current, start = [], None
    for offset, text in enumerate(lines):
        if not current and (not text.strip() or text.lstrip().startswith("#")):
            continue
        if not current:
            start = first_line + offset
        current.append(text)
        if not CONTINUES.search(text):
            commands.append((start, "\n".join(current)))
            current = []
    if current:
        commands.append((start, "\n".join(current)))
    return commands


def shown(command):
    first = command.splitlines()[0]
    return first + (" ..." if "\n" in command else "")


class Reader:
    """One reader's session: the folder, the state between commands, the output so far."""

    def __init__(self, work, env, time_limit):
        self.work = work
        self.env = env
        self.time_limit = time_limit
        self.state = os.path.join(work, ".page-state")
        os.makedirs(self.state)
        self.cwd_file = os.path.join(self.state, "cwd")
        self.env_file = os.path.join(self.state, "env")
        with open(self.cwd_file, "w") as f:
            f.write(work)
        open(self.env_file, "w").close()

    def cwd(self):
        with open(self.cwd_file) as f:
            return f.read().strip()

    def run(self, line, command):
        """Runs one command; returns its output, raises PageError when it fails or hangs."""
        script = (
            f'source "{self.env_file}"\n'
            f'cd -- "$(<"{self.cwd_file}")" || exit 125\n'
            "set -o pipefail\n"
            f"{command}\n"
            "status=$?\n"
            f'pwd > "{self.cwd_file}"; export -p > "{self.env_file}"\n'
            "exit $status\n"
        )
        process = subprocess.Popen(
            ["bash", "-c", script], cwd=self.cwd(), env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            out, _ = process.communicate(timeout=self.time_limit)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, _ = process.communicate()
            raise PageError(line, f"`{shown(command)}` did not finish within {self.time_limit:g} s"
                            + tail(out))
        finally:
            # Whatever the command left running in the background goes with it.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if process.returncode != 0:
            raise PageError(line, f"`{shown(command)}` exited with status {process.returncode}"
                            + tail(out))
        return out.decode("utf-8", "replace")


def tail(out, count=30):
    text = out.decode("utf-8", "replace") if isinstance(out, bytes) else out
    lines = text.rstrip("\n").splitlines()
    if not lines:
        return "; it printed nothing"
    return "; its output ends:\n    " + "\n    ".join(lines[-count:])


def check_output(first_line, expected, output):
    """Every expected line in order; "..." skips any number of lines, else lines follow on."""
    got = [line.rstrip() for line in output.splitlines()]
    want = [line.rstrip() for line in expected]
    position = 0
    anywhere = True  # the first expected line may stand anywhere in the output
    for offset, line in enumerate(want):
        if line == "...":
            anywhere = True
            continue
        if anywhere:
            found = next((k for k in range(position, len(got)) if got[k] == line), None)
        else:
            found = position if position < len(got) and got[position] == line else None
        if found is None:
            raise PageError(first_line + offset, f"the output does not show the line {line!r}"
                            + tail(output))
        position = found + 1
        anywhere = False


def run_page(page, source, bin_dir, time_limit):
    blocks = read_blocks(page)
    work = tempfile.mkdtemp(prefix="hud-page-")
    try:
        for folder in ("examples", "tests", "scripts"):
            os.symlink(os.path.join(source, folder), os.path.join(work, folder))
        os.makedirs(os.path.join(work, "build"))
        os.symlink(bin_dir, os.path.join(work, "build", "bin"))
        env = dict(os.environ)
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
        env["HOME"] = os.path.join(work, ".home")  # programs that keep settings keep them here
        os.makedirs(env["HOME"])
        reader = Reader(work, env, time_limit)
        last_output, ran = None, 0
        for first_line, language, marker, value, lines in blocks:
            if marker == "file":
                if not value:
                    raise PageError(first_line - 1, "the file marker names no file")
                with open(os.path.join(reader.cwd(), value), "w", encoding="utf-8") as f:
                    f.write("\n".join(lines) + "\n")
            elif marker == "output":
                if last_output is None:
                    raise PageError(first_line - 1, "an output block with no ```sh block before it")
                check_output(first_line, lines, last_output)
            elif language == "sh" and marker != "not run":
                last_output = ""
                for line, command in commands_of(first_line, lines):
                    last_output += reader.run(line, command)
                    ran += 1
        if ran == 0:
            raise PageError(1, "the page has no ```sh block to run")
        print(f"{page}: {ran} commands ran as the page says")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("page")
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--bin", required=True, help="the folder holding the built hud")
    parser.add_argument("--time-limit", type=float, default=120, help="seconds a command may take")
    args = parser.parse_args()
    try:
        run_page(args.page, os.path.realpath(args.source), os.path.realpath(args.bin),
                 args.time_limit)
    except PageError as e:
        print(f"{args.page}:{e.line}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{args.page}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
