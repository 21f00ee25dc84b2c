#!/usr/bin/env python3
"""Fails on a co_await that is not the whole of one of these: a statement, the
operand of co_return, or the right side of an `=` whose left side declares or
names a variable (`auto v = co_await f(a);`, `v = co_await f(a);`).

g++ 12 miscompiles co_await elsewhere: inside a braced initialiser or the
arguments of a call or constructor, in a condition, under ?:, && or ||, or
as the operand of any other operator (`co_await f() + 1`). The program then
frees a temporary twice, hangs or crashes, and only the optimised g++ build
shows it.

The check judges what the compiler reads, not the text: clang parses the
translation units of a build's compile database (compile_commands.json, which
CMake writes) and clang-query finds each co_await in them, resolved
(CoawaitExpr) or not yet resolved in a template (DependentCoawaitExpr), and
dumps the statement that holds it. On the way from the co_await up to that
statement the check steps over what the compiler adds and the source does
not spell, as clang's own IgnoreUnlessSpelledInSource does: implicit casts,
ExprWithCleanups, MaterializeTemporaryExpr, CXXBindTemporaryExpr,
ConstantExpr, and the constructor or conversion function that an implicit
conversion calls (a constructor of one argument that no cast, braced list or
declaration's parentheses spells); so `std::string s = co_await name();` is
the whole initialiser of s although a conversion sits between them. A
parenthesis, which builds nothing in either compiler, is stepped over too.
(clang-query can walk the tree that way itself, but its dump then crashes on
`catch (...)`.) Then a co_await passes only if it is:
  - a statement of a block, or the statement of a label, case, attribute, the
    branch of an if, the body of a loop or switch, or the init-statement of
    an if, switch or for; `(void)co_await x;` is a statement too;
  - the operand of co_return;
  - the `=` initialiser of a variable that a declaration statement declares
    (not a condition's variable, a lambda's capture, `T v{...}` or `T v(...)`);
    structured bindings are such variables;
  - the right side of an `=` that is itself a whole statement, whose left side
    names a variable: names, `.`, `->`, `*` and subscripts whose index is
    names, literals and arithmetic (`self->value`, `*result`, `items[i + 1]`).
A template is judged as written, not in its instances. A co_await that a
macro writes is judged at each expansion and reported where co_await stands
in the macro.

Parsing is the check's whole cost, so it parses only what can hold a
co_await: the units that read a file holding the word, as Ninja recorded when
it last built them (a unit with no current record is parsed too), as few of
them as read every such file, but every unit that reads a macro writing
co_await; and of a unity source only its sources that hold the word. A unit
of the database that the build has not compiled (the benchmarks, which the
sanitizer build lists but does not build) is judged all the same: the
preprocessor alone first tells what it reads, and a precompiled header not
built is read as text. Every co_await written in a file that a parsed unit
reads must be one clang judged; one it did not (in a branch of #if that this
build leaves out, or in a macro nothing expands) fails too, as another
compiler may read it. A file that holds a co_await and that no unit of the
database reads is named as not judged here; under CI (the variable CI is
set) it fails the run, since CI's run judges every unit its builds compile.

Usage: check-co-await.py --workers N BUILD_FOLDER SOURCE_FOLDER. Runs N
clang processes at a time (the processors ctest reserves for it). The
generated headers of the build must exist; files outside SOURCE_FOLDER, or
inside a build folder, are not judged. Prints each offence as file:line and
exits 1 when there is one.
"""
import concurrent.futures
import dataclasses
import hashlib
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

CLANG_QUERY = "clang-query-14"
# The preprocessor that tells what a unit not built reads: clang-query's own front end.
CLANG = "clang++-14"
# The nearest statement of a block that holds the co_await (the co_await itself
# when it is one) is bound as "anchor": its tree shows the co_await's parents.
# A GNU statement expression's block is part of an expression, not a block.
BLOCK = "compoundStmt(unless(hasParent(stmtExpr())))"
MATCHER = (
    "expr(anyOf(coawaitExpr(), dependentCoawaitExpr()), unless(isExpansionInSystemHeader()),"
    " unless(isInTemplateInstantiation()),"
    f" anyOf(allOf(hasParent({BLOCK}), expr().bind(\"anchor\")),"
    f" hasAncestor(stmt(hasParent({BLOCK})).bind(\"anchor\"))))"
)
QUERY_COMMANDS = [
    "set output dump",
    "enable output diag",
    f"match {MATCHER}",
]
# Warnings are the build's business; -H lists the headers each unit reads.
EXTRA_ARGUMENTS = ["-w", "-fno-caret-diagnostics", "-H"]
# A unit parses in well under a minute on a busy core; one that takes this long hangs.
UNIT_DEADLINE_SECONDS = 900
MAX_SOURCE_BYTES = 4 << 20
SOURCE_SUFFIXES = {".cpp", ".cc", ".cxx", ".c++", ".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp"}

# Nodes that build nothing the source spells; a parenthesis only groups.
TRANSPARENT = {"ParenExpr", "ExprWithCleanups", "MaterializeTemporaryExpr", "ImplicitCastExpr",
               "CXXBindTemporaryExpr", "ConstantExpr"}
AWAITS = {"CoawaitExpr", "DependentCoawaitExpr", "CoyieldExpr"}
LITERALS = {"IntegerLiteral", "CharacterLiteral", "FloatingLiteral", "CXXBoolLiteralExpr"}
# Which child of a statement is which part of it, by the flags clang prints.
STATEMENT_PARTS = {
    "IfStmt": lambda flags: ["init"] * ("has_init" in flags) + ["condition variable"] * ("has_var" in flags)
    + ["condition", "then"] + ["else"] * ("has_else" in flags),
    "WhileStmt": lambda flags: ["condition variable"] * ("has_var" in flags) + ["condition", "body"],
    "DoStmt": lambda flags: ["body", "condition"],
    "ForStmt": lambda flags: ["init", "condition variable", "condition", "increment", "body"],
    "SwitchStmt": lambda flags: ["init"] * ("has_init" in flags) + ["condition variable"] * ("has_var" in flags)
    + ["condition", "body"],
    "CXXForRangeStmt": lambda flags: ["init", "range", "begin", "end", "condition", "increment", "loop variable",
                                      "body"],
}
STATEMENT_PARTS_HOLDING_STATEMENTS = {"init", "then", "else", "body"}

MATCH_START = re.compile(r"^Match #\d+:$")
BINDS_HERE = re.compile(r'^(?P<file>.+):(?P<line>\d+):(?P<column>\d+): note: "(?P<name>\w+)" binds here$')
BINDING = re.compile(r'^Binding for "(?P<name>\w+)":$')
TREE_LINE = re.compile(r"^(?P<prefix>(?:[| ] |[|`]-)*)(?P<text>\S.*)$")
FIRST_LOCATION = re.compile(r"<(?P<file>[^<>]+?):(?P<line>\d+):(?P<column>\d+)[,>]")
INCLUDED = re.compile(r"^\.+ (?P<file>.+)$")
UNITY_INCLUDE = re.compile(r'^#include "(?P<file>[^"]+)"$')
# clang's errors, and the tool's own when it cannot run a command.
ERROR = re.compile(r"^(?:.*: )?(?:fatal )?error: |^Error ")
# co_await as a word, outside comments and literals; `operator co_await` declares, it does not await.
SOURCE_TOKEN = re.compile(
    r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<literal>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"
              |(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
              |(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<word>[A-Za-z_]\w*)
  | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
    """,
    re.VERBOSE | re.DOTALL,
)
USAGE = "usage: check-co-await.py --workers N BUILD_FOLDER SOURCE_FOLDER"


@dataclasses.dataclass
class Node:
    """A node of clang's tree as clang-query dumps it: its kind, its address and its whole line."""
    kind: str
    address: str
    text: str
    children: list = dataclasses.field(default_factory=list)
    parent: object = None
    index: int = 0


@dataclasses.dataclass(frozen=True)
class Place:
    file: str
    line: int
    column: int


@dataclasses.dataclass
class Unit:
    """What clang-query found in one translation unit."""
    source: str
    # (where co_await is written, where the code that holds it stands, offence or None)
    judged: list
    files_read: set
    errors: list


def parse_tree(lines):
    """The root of the tree that these dump lines draw."""
    root = None
    stack = []
    for line in lines:
        match = TREE_LINE.match(line)
        if not match:
            continue
        depth = len(match.group("prefix")) // 2
        words = match.group("text").split()
        node = Node(kind=words[0], address=words[1] if len(words) > 1 and words[1].startswith("0x") else "",
                    text=match.group("text"))
        del stack[depth:]
        if stack:
            node.parent = stack[-1]
            node.index = len(stack[-1].children)
            stack[-1].children.append(node)
        else:
            root = node
        stack.append(node)
    return root


def spelled_children(node):
    """The children that the source spells: an await, a coroutine's body and co_return
    list their operand (or body) first and then what the compiler adds around it; an
    opaque value repeats a node shown elsewhere."""
    if node.kind in AWAITS or node.kind in ("CoroutineBodyStmt", "CoreturnStmt"):
        return node.children[:1]
    if node.kind == "OpaqueValueExpr":
        return []
    return node.children


def find(node, address):
    """The node of that address reached through spelled children, or None."""
    if node.address == address:
        return node
    for child in spelled_children(node):
        found = find(child, address)
        if found:
            return found
    return None


def transparent(node):
    """Whether the node builds nothing the source spells: an implicit node, a
    parenthesis, or the constructor or conversion function of an implicit
    conversion. A constructor the source calls shows as a cast, a temporary
    object, a braced list (`list`) or a declaration's `(...)`, which stays."""
    if node.kind in TRANSPARENT:
        return True
    parent = node.parent
    if node.kind == "CXXConstructExpr":
        arguments = [child for child in node.children if child.kind != "CXXDefaultArgExpr"]
        return "elidable" in flags(node) or ("list" not in flags(node) and len(arguments) == 1)
    if node.kind == "CXXMemberCallExpr":
        return parent is not None and parent.kind == "ImplicitCastExpr" and "<UserDefinedConversion>" in parent.text
    if node.kind == "MemberExpr":
        return parent is not None and parent.kind == "CXXMemberCallExpr" and transparent(parent)
    return False


def enclosing(node):
    """The node's nearest parent that the source spells, and the child of it on the way."""
    parent = node.parent
    while parent is not None and transparent(parent):
        node, parent = parent, parent.parent
    return parent, node


def spelled(node):
    """The node, or the first node below it that the source spells."""
    while transparent(node) and node.children:
        node = node.children[0]
    return node


def flags(node):
    """The words after the last quoted type of a node's line: `cinit`, `has_var`, `list`."""
    return node.text.rsplit("'", 1)[-1].split()


def operator(node):
    """The operator that a BinaryOperator, UnaryOperator or CXXOperatorCallExpr line names:
    the last quoted word made of operator signs, after the quoted types."""
    quoted = re.findall(r"'([-+*/%^&|<>=!~,\[\]()]+)'", node.text)
    return quoted[-1] if quoted else ""


def part_of(statement, child):
    """Which part of an if, while, do, for, range-for or switch the child is."""
    parts = STATEMENT_PARTS[statement.kind](flags(statement))
    return parts[child.index] if child.index < len(parts) else "?"


def is_statement(node):
    """Whether the node is the whole of a statement: in a block, after a label or
    an attribute, a branch, a body or an init-statement, or cast to void there."""
    parent, node = enclosing(node)
    if parent is None:
        return True  # the anchor, a statement of a block
    if parent.kind == "CompoundStmt":
        return parent.parent is None or parent.parent.kind != "StmtExpr"
    if parent.kind in ("LabelStmt", "DefaultStmt"):
        return True
    if parent.kind in ("CaseStmt", "AttributedStmt"):
        return node.index == len(parent.children) - 1
    if parent.kind in STATEMENT_PARTS:
        return part_of(parent, node) in STATEMENT_PARTS_HOLDING_STATEMENTS
    if parent.kind == "CStyleCastExpr" and "<ToVoid>" in parent.text:
        return is_statement(parent)
    return False


def refers_to_variable(node):
    return re.search(r" lvalue (?:Var|ParmVar|Binding) 0x", node.text) is not None


def plain_index(node):
    """Whether a subscript's index is names, literals and built-in arithmetic,
    which make no temporary and call nothing."""
    node = spelled(node)
    if node.kind in LITERALS:
        return True
    if node.kind in ("BinaryOperator", "UnaryOperator"):
        return all(plain_index(child) for child in node.children)
    return names_variable(node)


def names_variable(node):
    """Whether the left side of `=` names a variable: through names, `.`, `->`,
    `*` and plain subscripts, with no call or temporary of its own."""
    node = spelled(node)
    kind = node.kind
    if kind == "DeclRefExpr":
        return refers_to_variable(node)
    if kind in ("MemberExpr", "CXXDependentScopeMemberExpr"):
        # Its child is the object; an implicit `this` in a template shows none.
        return all(names_variable(child) for child in node.children)
    if kind in ("CXXThisExpr", "DependentScopeDeclRefExpr"):
        return True
    if kind == "UnaryOperator":
        return operator(node) == "*" and names_variable(node.children[0])
    if kind == "ArraySubscriptExpr":
        return names_variable(node.children[0]) and plain_index(node.children[1])
    if kind == "CXXOperatorCallExpr":
        # The callee, then the operands: `*p` and `p->` of a smart pointer or an optional, `v[i]`.
        operands = node.children[1:]
        if operator(node) in ("*", "->") and len(operands) == 1:
            return names_variable(operands[0])
        if operator(node) == "[]" and len(operands) == 2:
            return names_variable(operands[0]) and plain_index(operands[1])
    return False


def is_assignment(node):
    return node.kind in ("BinaryOperator", "CXXOperatorCallExpr") and operator(node) == "="


def offence(root):
    """None when the co_await stands where g++ 12 compiles it right; else where it stands."""
    if is_statement(root):
        return None
    parent, node = enclosing(root)
    if parent.kind == "CoreturnStmt" and node.index == 0:
        return None
    if parent.kind in ("VarDecl", "DecompositionDecl"):
        declaration = parent.parent
        if "cinit" in flags(parent) and declaration is not None and declaration.kind == "DeclStmt" \
                and is_statement(declaration):
            return None
        if declaration is not None and declaration.kind == "DeclStmt":
            statement, part = enclosing(declaration)
            if statement is not None and statement.kind in STATEMENT_PARTS:
                return f"the {part_of(statement, part)} of {statement.kind}"
        style = next((word for word in flags(parent) if word.endswith("init")), "initialiser")
        return f"the initialiser of {parent.kind} ({style})"
    if is_assignment(parent) and node is parent.children[-1]:
        if not is_statement(parent):
            return f"an assignment ({parent.kind}) that is part of a larger expression"
        if not names_variable(parent.children[-2]):
            return f"an assignment ({parent.kind}) to {parent.children[-2].kind}, not to a named variable"
        return None
    if parent.kind in STATEMENT_PARTS:
        return f"the {part_of(parent, node)} of {parent.kind}"
    if parent.kind == "LambdaExpr":
        return "a lambda's capture"
    if parent.kind in ("BinaryOperator", "UnaryOperator", "CompoundAssignOperator", "CXXOperatorCallExpr"):
        return f"an operand of `{operator(parent)}` ({parent.kind})"
    return parent.kind


def parse_output(stdout):
    """Each match as {binding: (tree lines, place of the note)}."""
    matches = []
    current = None
    lines = None
    for line in stdout.splitlines():
        if MATCH_START.match(line):
            current = {}
            matches.append(current)
            lines = None
            continue
        if current is None:
            continue
        if lines is not None:
            if line:
                lines.append(line)
                continue
            lines = None
        note = BINDS_HERE.match(line)
        binding = BINDING.match(line)
        if note:
            current.setdefault(note.group("name"), [[], None])[1] = Place(
                os.path.realpath(note.group("file")), int(note.group("line")), int(note.group("column")))
        elif binding:
            lines = current.setdefault(binding.group("name"), [[], None])[0]
    return matches


def judge(stdout):
    """(where co_await is written, where it is used, offence) for each real co_await in the output."""
    judged = {}
    for match in parse_output(stdout):
        if not (match.get("root", [[]])[0] and match.get("anchor", [[]])[0]):
            continue  # cut off by a crash, which fails the unit
        root = parse_tree(match["root"][0])
        anchor = parse_tree(match["anchor"][0])
        if root.address in judged:
            continue
        node = find(anchor, root.address)
        if node is None:
            continue  # the initial or final suspension the compiler adds to a coroutine lambda
        location = FIRST_LOCATION.search(root.text)
        written = Place(os.path.realpath(location.group("file")), int(location.group("line")),
                        int(location.group("column")))
        judged[root.address] = (written, match["root"][1] or written, offence(node))
    return list(judged.values())


def query_arguments(entry):
    """The compile command of a database entry as clang-query takes it after `--`,
    without its source."""
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = 0  # the arguments after this one that go with it
    for position, argument in enumerate(arguments[1:], start=1):
        if skip:
            skip -= 1
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip = 1
            continue
        if argument in ("-c", "-MD", "-MMD") or argument == entry["file"]:
            continue
        if argument == "-include" and position + 1 < len(arguments) \
                and pathlib.Path(entry["directory"], arguments[position + 1] + ".gch").exists():
            # g++'s precompiled header: clang would take the .gch beside it for its own.
            # Passed to the compiler proper, the header is read as text.
            out += ["-Xclang", "-include", "-Xclang", arguments[position + 1]]
            skip = 1
            continue
        if arguments[position:position + 3] == ["-Xclang", "-include-pch", "-Xclang"] \
                and position + 3 < len(arguments) \
                and not pathlib.Path(entry["directory"], arguments[position + 3]).exists():
            # clang's precompiled header of a target not built: the `-Xclang -include
            # -Xclang <header>` that CMake passes after it reads the header as text.
            skip = 3
            continue
        out.append(argument)
    return out + EXTRA_ARGUMENTS


def query(unit):
    """What clang-query finds in a unit: a database entry and the source to parse with its command."""
    entry, source = unit
    command = [CLANG_QUERY] + [part for text in QUERY_COMMANDS for part in ("-c", text)] + [source, "--"]
    try:
        done = subprocess.run(command + query_arguments(entry), cwd=entry["directory"], capture_output=True,
                              text=True, errors="replace", timeout=UNIT_DEADLINE_SECONDS)
    except subprocess.TimeoutExpired:
        return Unit(entry["file"], [], set(), [f"clang-query took more than {UNIT_DEADLINE_SECONDS} s"])
    except FileNotFoundError:
        return Unit(entry["file"], [], set(), [f"{CLANG_QUERY} is missing: scripts/install-deps.sh installs it"])
    errors = [line for line in done.stderr.splitlines() if ERROR.match(line)]
    if done.returncode != 0:
        errors.append(f"clang-query exited with {done.returncode}: {done.stderr.strip()[-2000:]}")
    files_read = {os.path.realpath(os.path.join(entry["directory"], source))}
    files_read |= {os.path.realpath(os.path.join(entry["directory"], match.group("file")))
                   for match in map(INCLUDED.match, done.stderr.splitlines()) if match}
    return Unit(entry["file"], judge(done.stdout), files_read, errors)


def preprocessed_reads(entry):
    """The files a unit the build has not compiled reads, as the preprocessor
    alone finds them, or None when it cannot read the unit."""
    command = [CLANG] + query_arguments(entry) + ["-E", "-o", os.devnull, entry["file"]]
    try:
        done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True, errors="replace",
                              timeout=UNIT_DEADLINE_SECONDS)
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return None
    if done.returncode != 0:
        return None  # parsed whole then, which names the error
    return {os.path.realpath(os.path.join(entry["directory"], entry["file"]))} | {
        os.path.realpath(os.path.join(entry["directory"], match.group("file")))
        for match in map(INCLUDED.match, done.stderr.splitlines()) if match}


def written_co_awaits(path):
    """(line, column, whether a preprocessor directive holds it) of each co_await
    word in a file, outside comments and literals."""
    text = path.read_bytes()[:MAX_SOURCE_BYTES].decode("latin-1")
    directive_lines = set()
    for match in re.finditer(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", text, re.MULTILINE):
        first = text.count("\n", 0, match.start()) + 1
        directive_lines.update(range(first, first + match.group(0).count("\n") + 1))
    places = []
    previous = ""
    for match in SOURCE_TOKEN.finditer(text):
        word = match.group("word")
        if word == "co_await" and previous != "operator":
            line = text.count("\n", 0, match.start()) + 1
            column = match.start() - text.rfind("\n", 0, match.start())
            places.append((line, column, line in directive_lines))
        if word:
            previous = word
    return places


def is_build_folder(folder):
    return (folder / "CMakeCache.txt").exists()


def project_file(path, source_folder, build_folders):
    """Whether the file is one of the project's own: below the sources, outside every build folder."""
    path = pathlib.Path(path)
    return (path.suffix in SOURCE_SUFFIXES and source_folder in path.parents
            and not any(folder in path.parents for folder in build_folders))


def source_files(source_folder):
    """The project's C++ files below the folder, leaving out build folders and hidden ones."""
    for folder, folders, files in os.walk(source_folder):
        folders[:] = sorted(name for name in folders
                            if not name.startswith(".") and name != "node_modules"
                            and not is_build_folder(pathlib.Path(folder, name)))
        for name in sorted(files):
            path = pathlib.Path(folder, name)
            if path.suffix in SOURCE_SUFFIXES and path.is_file() and not path.is_symlink():
                yield path


def translation_units(build_folder, source_folder, build_folders):
    """The database's entries for the project's sources and the unity sources
    that CMake writes of them; not the sources that moc, rcc and uic generate,
    nor those of libraries fetched into the build."""
    entries = json.loads((build_folder / "compile_commands.json").read_text())
    return [entry for entry in entries
            if project_file(entry["file"], source_folder, build_folders)
            or {"CMakeFiles", "Unity"} <= set(pathlib.PurePath(entry["file"]).parts)]


def object_file(entry):
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    output = next((arguments[i + 1] for i, argument in enumerate(arguments[:-1]) if argument == "-o"), None)
    return os.path.realpath(os.path.join(entry["directory"], output)) if output else None


def recorded_reads(build_folder, units, workers):
    """{object file: the files compiling it read, or None when that is not known}
    for each unit, as Ninja recorded the reads when it last built each (not
    known: no record, or a file read has changed since), or as the
    preprocessor finds them for a unit not built; None when Ninja did not
    build the folder."""
    if not (build_folder / "build.ninja").exists():
        return None
    done = subprocess.run(["ninja", "-C", str(build_folder), "-t", "deps"], capture_output=True, text=True,
                          errors="replace", timeout=UNIT_DEADLINE_SECONDS)
    records = {}
    current = None
    for line in done.stdout.splitlines():
        if line and not line[0].isspace():
            target, _, state = line.partition(": ")
            current = set() if state.endswith("(VALID)") else None
            if current is not None:
                records[os.path.realpath(build_folder / target)] = current
        elif line.strip() and current is not None:
            current.add(os.path.realpath(build_folder / line.strip()))
    changed = {}

    def modified(path):
        if path not in changed:
            changed[path] = os.stat(path).st_mtime_ns if os.path.exists(path) else None
        return changed[path]

    reads = {}
    unbuilt = []
    for unit in units:
        target = object_file(unit)
        if target is None or modified(target) is None:
            unbuilt.append(unit)
            continue
        files = records.get(target)
        current = files is not None and all(
            modified(name) is not None and modified(name) <= modified(target) for name in files)
        reads[target] = files if current else None
    reads.update(zip(map(object_file, unbuilt), in_parallel(preprocessed_reads, unbuilt, workers)))
    return reads


def read_by(unit, reads):
    """The files compiling the unit read, or None when that is not known."""
    return None if reads is None else reads[object_file(unit)]


def macro_files(written):
    """The files where a preprocessor directive, a macro, writes co_await."""
    return {name for name, places in written.items() if any(directive for _, _, directive in places)}


def chosen_units(units, reads, written):
    """The units to parse: each unit whose reads are not known or that reads a
    file where a macro writes co_await, and enough others that each file
    holding co_await and compiled here is read by one of them (what a header
    holds is the same in every unit that reads it)."""
    chosen = [unit for unit in units
              if read_by(unit, reads) is None or read_by(unit, reads) & macro_files(written)]
    uncovered = set(written).difference(*(read_by(unit, reads) or set() for unit in chosen))
    rest = [unit for unit in units if unit not in chosen]
    while rest:
        best = max(rest, key=lambda unit: len(read_by(unit, reads) & uncovered))
        if not read_by(best, reads) & uncovered:
            break
        chosen.append(best)
        rest.remove(best)
        uncovered -= read_by(best, reads)
    return chosen


def narrowed(entry, written, folder):
    """The source to parse for an entry: for a unity source that CMake wrote, a
    copy in the folder that includes only its sources holding co_await (each
    source also compiles on its own, as RUVEL_UNITY_BUILD=OFF builds them; the
    others hold nothing to judge)."""
    path = pathlib.Path(entry["file"])
    if not {"CMakeFiles", "Unity"} <= set(path.parts):
        return entry["file"]
    lines = path.read_text().splitlines()
    kept = [line for line in lines
            if not (match := UNITY_INCLUDE.match(line)) or os.path.realpath(match.group("file")) in written]
    if len(kept) == len(lines):
        return entry["file"]
    copy = pathlib.Path(folder, hashlib.sha256(str(path).encode()).hexdigest()[:16] + path.suffix)
    copy.write_text("\n".join(kept) + "\n")
    return str(copy)


def in_parallel(function, items, workers):
    """The function's result for each item, `workers` of them at a time."""
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(function, items))


def parse(units, workers):
    """What clang-query finds in each (entry, source), parsed side by side."""
    return in_parallel(query, units, workers)


def unjudged(written, results, source_folder, build_folders):
    """{file: its co_await places that no parsed unit judged}, and the verdicts."""
    verdicts = {}
    for unit in results:
        for place, used, verdict in unit.judged:
            if project_file(place.file, source_folder, build_folders):
                uses = verdicts.setdefault(place, {})
                uses[used] = uses.get(used) or verdict
    judged = {(place.file, place.line, place.column) for place in verdicts}
    missing = {name: [(line, column) for line, column, _ in places if (name, line, column) not in judged]
               for name, places in written.items()}
    return {name: places for name, places in missing.items() if places}, verdicts


def check(build_folder, source_folder, workers):
    """(offences, errors, notes) as lines to print; at most `workers` clang processes run at once."""
    build_folder = pathlib.Path(os.path.realpath(build_folder))
    source_folder = pathlib.Path(os.path.realpath(source_folder))
    build_folders = {build_folder} | {path.parent for path in source_folder.glob("*/CMakeCache.txt")}
    written = {os.path.realpath(path): places for path in source_files(source_folder)
               for places in [written_co_awaits(path)] if places}
    # Only a unit that reads a file holding co_await can hold one: a macro that
    # writes it is written in such a file too.
    units = translation_units(build_folder, source_folder, build_folders)
    reads = recorded_reads(build_folder, units, workers)
    chosen = chosen_units(units, reads, written)
    with tempfile.TemporaryDirectory() as folder:
        # A unit that reads a macro writing co_await is parsed whole: any of its sources may use it.
        sources = [unit["file"] if (read_by(unit, reads) or set()) & macro_files(written)
                   else narrowed(unit, written, folder) for unit in chosen]
        results = parse(list(zip(chosen, sources)), workers)
    # A co_await that the chosen units did not read (a branch of #if, a header
    # that only the sources left out include) may be read by another unit, whole.
    missing, _ = unjudged(written, results, source_folder, build_folders)
    whole = [unit for unit, source in zip(chosen, sources) if source == unit["file"]]
    results += parse([(unit, unit["file"]) for unit in units
                      if unit not in whole and (read_by(unit, reads) or set()) & missing.keys()], workers)
    missing, verdicts = unjudged(written, results, source_folder, build_folders)

    errors = [f"{unit.source}: {error}" for unit in results for error in unit.errors]
    offences = sorted({
        f"{used.file}:{used.line}: co_await in {verdict}"
        + (f" (written at {place.file}:{place.line})" if used != place else "")
        for place, uses in verdicts.items() for used, verdict in uses.items() if verdict})
    files_read = set().union(*(read_by(unit, reads) or set() for unit in units),
                             *(unit.files_read for unit in results))
    unread = [f"{name}: no unit of this build's compile database reads it, so its co_await is not judged"
              for name in sorted(written) if name not in files_read]
    if os.environ.get("CI"):
        # CI judges every unit its builds compile, in the build that runs this check.
        errors += [f"{line}; under CI every co_await must be judged" for line in unread]
        unread = []
    notes = unread
    errors += [f"{name}:{line}: co_await that clang did not read in this build (a branch of #if it"
               " leaves out, or a macro nothing expands): write it where every compiler reads it"
               for name, places in sorted(missing.items()) if name in files_read for line, _ in places]
    return offences, errors, notes


def main(arguments):
    if len(arguments) != 4 or arguments[0] != "--workers" or not re.fullmatch(r"[1-9]\d*", arguments[1]):
        print(USAGE, file=sys.stderr)
        return 2
    offences, errors, notes = check(arguments[2], arguments[3], int(arguments[1]))
    for note in notes:
        print(note)
    for error in errors:
        print(error)
    for place in offences:
        print(f"{place}: co_await must be the whole statement, the whole operand of co_return "
              "or the whole right side of `=` to a named variable")
    return 1 if offences or errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
