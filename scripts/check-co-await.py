#!/usr/bin/env python3
"""Fails on a co_await that is not the whole of one of these: a statement, the
operand of co_return, or the right side of an `=` whose left side declares or
names a variable (`auto v = co_await f(a);`, `v = co_await f(a);`).

g++ 12 miscompiles co_await elsewhere: inside a braced initialiser or the
arguments of a call or constructor, in a condition, under ?:, && or ||, or
as the operand of any other operator (`co_await f() + 1`). The program then
frees a temporary twice, hangs or crashes, and only the optimised g++ build
shows it. A label, an attribute or `(void)` may stand before a whole
statement. Usage: check-co-await.py FOLDER... (checks the C++ sources and
headers below each, prints each offence as file:line and exits 1 when there
is one).
"""
import dataclasses
import pathlib
import re
import sys

TOKEN = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"
              |(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
              |(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<word>[A-Za-z_]\w*)
  | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<punct>::|->|&&|\|\||==|!=|<=|>=|\+=|-=|\*=|/=|\|=|&=|[{}()\[\];,?:=<>.&|*!+\-/%^~#])
    """,
    re.VERBOSE | re.DOTALL,
)

# Words after which a `{` opens a block rather than a braced initialiser.
BLOCK_AFTER_WORD = {"else", "do", "try", "const", "volatile", "noexcept", "override", "mutable", "final"}
# Words that open a statement whose own parenthesised head ends before it.
HEADED = {"if", "while", "for", "switch", "catch"}
# Words after which `[` opens a lambda rather than an array's bound.
BEFORE_LAMBDA = {"return", "co_return", "co_await", "co_yield", "throw", "else", "do", "case"}
# Tokens a type or a named target may be made of, on the left of `=`.
NAMED = {"::", "<", ">", ",", "&", "&&", "*", ".", "->"}
OPENING = {")": "(", "]": "[", "}": "{"}
# Unary operators that may open co_await's operand: `co_await *task`.
PREFIX_OPERATORS = {"*", "&", "!", "~", "-", "+", "::"}
# The C++ sources and headers checked; other files are left alone.
SOURCE_SUFFIXES = {".cpp", ".cc", ".cxx", ".c++", ".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp"}
MAX_FILE_BYTES = 4 << 20


def tokens(text):
    """(kind, value, line) of every token outside comments, strings and preprocessor lines."""
    out = []
    line = 1
    position = 0
    at_line_start = True
    while position < len(text):
        if at_line_start:
            stripped = len(text) - len(text[position:].lstrip(" \t"))
            if text.startswith("#", stripped):
                # A preprocessor line (with its continuations) holds no statement.
                end = stripped
                while True:
                    end = text.find("\n", end)
                    if end == -1:
                        end = len(text)
                        break
                    if text[end - 1] != "\\":
                        break
                    end += 1
                line += text.count("\n", position, end)
                position = end
                continue
        match = TOKEN.match(text, position)
        if not match:
            out.append(("punct", text[position], line))
            position += 1
            at_line_start = False
            continue
        kind = match.lastgroup if match.lastgroup != "delim" else "string"
        if match.group("string") is not None:
            kind = "string"
        value = match.group(0)
        if kind not in ("space", "comment"):
            out.append((kind, value, line))
        newlines = value.count("\n")
        line += newlines
        at_line_start = newlines > 0 if kind in ("space", "comment") else False
        position = match.end()
    return out


def matching_open(toks, close_index):
    """Index of the bracket that the one at close_index closes, or -1."""
    close = toks[close_index][1]
    depth = 0
    for index in range(close_index, -1, -1):
        value = toks[index][1]
        if value == close:
            depth += 1
        elif value == OPENING[close]:
            depth -= 1
            if depth == 0:
                return index
    return -1


def ends_return_type_or_constraint(toks, last):
    """Whether the tokens up to `last` end a trailing return type (`-> T`) or
    a requires clause (`requires C<T> && D<T>`), after which a body follows."""
    crossed_logic = False
    back = last
    while back >= 0:
        kind, value, _ = toks[back]
        if value == "requires" or (value == "->" and not crossed_logic):
            return True
        if value == ")":
            # Only `decltype(...)` or a parenthesised constraint stands here.
            back = matching_open(toks, back) - 1
        elif kind == "word" or value in ("::", "<", ">", ",", "*", "&", "&&", "||"):
            crossed_logic = crossed_logic or value in ("&&", "||")
            back -= 1
        else:
            return False
    return False


def brace_opens_block(toks, index, labels):
    """Whether the `{` at index opens a block (a body) rather than a braced
    initialiser. `labels` holds the indices of the colons that end a label."""
    if index == 0:
        return True
    kind, value, _ = toks[index - 1]
    if value in (";", "{", "}") or value in BLOCK_AFTER_WORD:
        return True
    if value == ":":
        return index - 1 in labels
    if value in ("&", "&&"):
        # A ref-qualifier (`() const & {`) or a return type that ends in a
        # reference: no expression sets a braced list after these.
        return True
    if value in (")", "]"):
        opening = matching_open(toks, index - 1)
        before = toks[opening - 1] if opening > 0 else ("punct", ";", 0)
        if value == ")":
            # `decltype(a){...}` makes a value, unless it is a return type
            # (`-> decltype(g()) {`); after any other head a body follows.
            return before[1] != "decltype" or ends_return_type_or_constraint(toks, opening - 2)
        # `v[]{...}` and `v[2][3]{...}` initialise an array; a lambda's captures
        # or an attribute stand where no name does.
        return not (before[0] == "word" and before[1] not in BEFORE_LAMBDA) and before[1] != "]"
    if kind == "word" or value == ">":
        return ends_return_type_or_constraint(toks, index - 1)
    return False


def statement_end(toks, index):
    """Index of the `;` that ends the full expression beginning after index."""
    depth = 0
    for forward in range(index + 1, len(toks)):
        value = toks[forward][1]
        if value in ("(", "[", "{"):
            depth += 1
        elif value in (")", "]", "}"):
            depth -= 1
            if depth < 0:
                return forward
        elif value == ";" and depth == 0:
            return forward
    return len(toks)


def without_attributes(prefix):
    """The tokens of a statement after the attributes `[[...]]` that open it."""
    while len(prefix) >= 2 and prefix[0][1] == "[" and prefix[1][1] == "[":
        depth = 0
        for index, (_, value, _) in enumerate(prefix):
            depth += {"[": 1, "]": -1}.get(value, 0)
            if depth == 0:
                break
        prefix = prefix[index + 1:]
    return prefix


def allowed_prefix(prefix):
    """Whether a co_await after these tokens of its statement opens it, the
    operand of co_return, or the right side of `=` to a named variable."""
    prefix = without_attributes(prefix)
    values = [value for _, value, _ in prefix]
    if values in ([], ["co_return"], ["(", "void", ")"]):
        return True
    if len(values) < 2 or values[-1] != "=":
        return False
    depth = 0
    for kind, value, _ in prefix[:-1]:
        if value in ("(", "["):
            depth += 1
        elif value in (")", "]"):
            depth -= 1
        elif value == "{" or value == "}":
            return False
        elif depth == 0 and kind != "word" and value not in NAMED:
            return False
    return True


def is_label(statement):
    """Whether a `:` after these tokens of a statement ends a label: `case ...:`,
    `default:` or `name:`."""
    values = [value for _, value, _ in statement]
    return (values[:1] == ["case"] and "?" not in values) or (len(values) == 1 and statement[0][0] == "word")


def is_co_await(toks, index):
    """Whether the token at index is a co_await expression (not `operator co_await`)."""
    return toks[index][1] == "co_await" and (index == 0 or toks[index - 1][1] != "operator")


def awaits_one_operand(toks, index):
    """Whether the co_await at index takes all the rest of its statement as
    its operand: `co_await *f.g<T>(a)[1]` does, `co_await f() + 1` does not,
    as co_await binds tighter than any other operator after it."""
    rest = toks[index + 1:statement_end(toks, index)]
    position = 0
    while position < len(rest) and rest[position][1] in PREFIX_OPERATORS:
        position += 1
    depth = 0
    angles = 0
    for offset, (kind, value, _) in enumerate(rest[position:], start=position):
        if value in ("(", "[", "{"):
            depth += 1
        elif value in (")", "]", "}"):
            depth -= 1
        elif depth > 0 or kind in ("word", "number", "string") or value in ("::", ".", "->"):
            continue
        elif value == "<" and (angles > 0 or (offset > position and rest[offset - 1][0] == "word"
                                              and closes_template(rest, offset))):
            angles += 1
        elif value == ">" and angles > 0:
            angles -= 1
        elif angles == 0 or value not in (",", "*", "&", "&&"):
            return False
    return True


def closes_template(rest, opening):
    """Whether the `<` at `opening` has a matching `>` followed by what
    follows template arguments (a call, a brace, `::` or the end), rather
    than comparing."""
    angles = 0
    depth = 0
    for offset in range(opening, len(rest)):
        value = rest[offset][1]
        if value in ("(", "[", "{"):
            depth += 1
        elif value in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and value == "<":
            angles += 1
        elif depth == 0 and value == ">":
            angles -= 1
            if angles == 0:
                after = rest[offset + 1][1] if offset + 1 < len(rest) else ";"
                return after in ("(", "{", "::", ";")
        elif depth == 0 and value in ("&&", "||", "?"):
            return False
    return False


@dataclasses.dataclass
class Open:
    """A bracket not yet closed: a block (a body) holds statements, anything else part of an expression."""
    index: int
    block: bool
    # Where the block's current statement starts.
    statement: int


def offences(path):
    """Lines of the co_awaits in the file that are not a whole statement, co_return's
    operand or the right side of `=` to a named variable.

    One pass keeps the open brackets. Inside a parenthesis, a bracket or a
    braced initialiser any co_await is unsafe, whatever `;` stands between it
    and the opening; a lambda's body there is a block again, its statements
    starting anew."""
    text = path.read_bytes()[:MAX_FILE_BYTES].decode("utf-8", errors="replace")
    toks = tokens(text)
    stack = [Open(index=-1, block=True, statement=0)]
    labels = set()
    found = []
    for index, (_, value, line) in enumerate(toks):
        top = stack[-1]
        if value in ("(", "[", "{"):
            block = value == "{" and brace_opens_block(toks, index, labels)
            stack.append(Open(index=index, block=block, statement=index + 1))
        elif value in OPENING:
            if len(stack) == 1 or toks[top.index][1] != OPENING[value]:
                continue  # unbalanced, as across #if branches: nothing to close
            stack.pop()
            head = toks[top.index - 1][1] if top.index > 0 else ""
            headed = head in HEADED or (head == "constexpr" and toks[top.index - 2][1] == "if")
            # A closed block, or the head of `if (...)`, `for (...)` and the like, ends what stood before.
            if stack[-1].block and (top.block or headed):
                stack[-1].statement = index + 1
        elif not is_co_await(toks, index):
            if top.block and (value in (";", "else", "do") or (value == ":" and is_label(toks[top.statement:index]))):
                if value == ":":
                    labels.add(index)
                top.statement = index + 1
        elif not top.block or not allowed_prefix(toks[top.statement:index]) or not awaits_one_operand(toks, index):
            found.append(line)
    return found


def main(folders):
    bad = []
    for folder in folders:
        root = pathlib.Path(folder)
        for path in sorted(root.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file() and not path.is_symlink():
                bad.extend(f"{path}:{line}" for line in offences(path))
    for place in bad:
        print(f"{place}: co_await must be the whole statement, the whole operand of co_return "
              "or the whole right side of `=` to a named variable")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
